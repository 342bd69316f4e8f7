#pragma once
// The toolkit's own texts (file dialogs, message box buttons, context menus)
// in the language of the suite's translation files.
#include <QString>

// The Qt locale name of a suite language code ("RU" -> "ru", "UA" -> "uk",
// "NO" -> "nb"); empty for an unknown code.
QString QtLocaleOfLanguage(const QString& langCode);
// Installs the toolkit's translation for the language in the running
// application; false when there is none (English needs none).
bool LoadQtTranslations(const QString& langCode);
