// The legacy code page belongs to the installation: the first start stores
// the one in use, later starts use the stored one whatever their locale.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CodePage.h"
#include "IniFile.h"

TEST(InstallationCodePage, TheFirstStartStoresItAndLaterStartsUseIt) {
  QTemporaryDir dir;
  const QString file = dir.filePath("codepage.ini");
  // First start on a Russian desktop.
  platform::SetAnsiCodePage("CP1251");
  EXPECT_EQ(platform::UseInstallationCodePage(file), QByteArray("CP1251"));
  EXPECT_EQ(platform::TIniFile(file).ReadString("Settings", "CodePage"), QStringLiteral("CP1251"));

  // A later run under the C locale, and one with another AIRVANE_CODEPAGE.
  const QByteArray savedEnv = qgetenv("AIRVANE_CODEPAGE");
  for (const char* env : {"", "CP1250"}) {
    if (*env)
      qputenv("AIRVANE_CODEPAGE", env);
    else
      qunsetenv("AIRVANE_CODEPAGE");
    platform::SetAnsiCodePage("CP1252");
    EXPECT_EQ(platform::UseInstallationCodePage(file), QByteArray("CP1251")) << env;
    EXPECT_EQ(platform::AnsiToUnicode(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")), QStringLiteral("Привет"))
        << env;
  }
  if (savedEnv.isEmpty())
    qunsetenv("AIRVANE_CODEPAGE");
  else
    qputenv("AIRVANE_CODEPAGE", savedEnv);

  // A file that cannot be written keeps the code page in use.
  platform::SetAnsiCodePage("CP1252");
  EXPECT_EQ(platform::UseInstallationCodePage(dir.filePath("no/such/folder/codepage.ini")),
            QByteArray("CP1252"));
  platform::SetAnsiCodePage({});
}
