#include "Languages.h"

#include <QLocale>
#include <exception>

#include "RegistryStore.h"

QString LanguageCodeForInstallerValue(const QString& value) {
  static const struct {
    int number;
    const char* code;
  } table[] = {{1049, "RU"}, {1033, "EN"}, {1036, "FR"}, {1058, "UA"}, {1048, "RO"},
               {1031, "DE"}, {1034, "ES"}, {2070, "PT"}, {2074, "SR"}, {1040, "IT"},
               {1045, "PL"}, {1051, "SK"}, {1055, "TR"}, {1026, "BG"}, {1044, "NO"}};
  bool ok = false;
  const int number = value.trimmed().toInt(&ok);
  if (ok)
    for (const auto& row : table)
      if (row.number == number) return QLatin1String(row.code);
  return QStringLiteral("EN");
}

int WindowsLanguageNumber(const QString& localeLanguage) {
  static const struct {
    const char* language;
    int number;
  } table[] = {{"ru", 1049}, {"en", 1033}, {"fr", 1036}, {"uk", 1058}, {"ro", 1048}, {"de", 1031},
               {"es", 1034}, {"pt", 2070}, {"sr", 2074}, {"it", 1040}, {"pl", 1045}, {"sk", 1051},
               {"tr", 1055}, {"bg", 1026}, {"nb", 1044}, {"nn", 1044}, {"no", 1044}};
  const QString lang = localeLanguage.toLower();
  for (const auto& row : table)
    if (lang == QLatin1String(row.language)) return row.number;
  return 0;
}

bool ResolveLanguageCode(QString& langDir) {
  if (langDir != QStringLiteral("/")) return false;
  try {
    // Read only: the local-machine store lives in the read-only program folder.
    QString value;
    bool found = false;
    if (auto key = platform::TRegistryKey::Open(platform::TRegRoot::LocalMachine,
                                                QLatin1String(kInstallerUninstallKey), false)) {
      found = key->ValueExists(QLatin1String(kInstallerLanguageValue));
      if (found) value = key->ReadString(QLatin1String(kInstallerLanguageValue));
    }
    if (!found) {
      const int number = WindowsLanguageNumber(QLocale().name().section(u'_', 0, 0));
      if (number != 0) value = QString::number(number);
    }
    langDir = LanguageCodeForInstallerValue(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
