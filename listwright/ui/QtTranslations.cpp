#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString QtLocaleOfLanguage(const QString& langCode) {
  static const struct {
    const char* code;
    const char* locale;
  } kTable[] = {{"RU", "ru"}, {"EN", "en"}, {"FR", "fr"}, {"UA", "uk"}, {"RO", "ro"},
                {"DE", "de"}, {"ES", "es"}, {"PT", "pt"}, {"SR", "sr"}, {"IT", "it"},
                {"PL", "pl"}, {"SK", "sk"}, {"TR", "tr"}, {"BG", "bg"}, {"NO", "nb"}};
  for (const auto& e : kTable)
    if (langCode.compare(QLatin1String(e.code), Qt::CaseInsensitive) == 0) return QLatin1String(e.locale);
  return {};
}

bool LoadQtTranslations(const QString& langCode) {
  const QString locale = QtLocaleOfLanguage(langCode);
  if (locale.isEmpty() || locale == u"en" || !QCoreApplication::instance()) return false;
  // Owned by the application, which keeps it installed for its whole life.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}
