#pragma once
// The user-interface language: a two-letter folder name under "Lang/".
#include <QString>

// The installer's uninstall key in the local-machine registry store and its value.
inline constexpr const char* kInstallerUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Airvane";
inline constexpr const char* kInstallerLanguageValue = "NSIS:Language";

// A langDir other than "/" is the chosen language and stays as it is (false).
// "/" (not chosen yet) is resolved from the installer language in the registry
// store when present, else from the Windows language number of the session
// locale's language, and langDir is set to the code (true). Errors leave langDir
// as it was (false).
bool ResolveLanguageCode(QString& langDir);

// The code of an installer language number ("1049" -> "RU"); "EN" for anything else.
QString LanguageCodeForInstallerValue(const QString& value);
// The Windows language number for a locale's two-letter language ("ru" -> 1049);
// 0 when the table has none.
int WindowsLanguageNumber(const QString& localeLanguage);
