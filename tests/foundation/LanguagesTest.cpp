#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "IniFile.h"
#include "Languages.h"
#include "RegistryStore.h"
#include "Shell.h"

namespace {

class LanguagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    platform::SetApplicationFolder(FDir.path());
    FLocale = QLocale();
  }
  void TearDown() override {
    platform::SetApplicationFolder({});
    QLocale::setDefault(FLocale);
  }
  void SetInstallerLanguage(const QString& value) {
    ASSERT_TRUE(platform::TIniFile(platform::RegistryFile(platform::TRegRoot::LocalMachine))
                    .WriteString(kInstallerUninstallKey, kInstallerLanguageValue, value));
  }
  QTemporaryDir FDir;
  QLocale FLocale;
};

TEST_F(LanguagesTest, AChosenLanguageIsKeptAndTheStoreIsNotConsulted) {
  SetInstallerLanguage("1049");
  QString lang = "DE";
  EXPECT_FALSE(ResolveLanguageCode(lang));
  EXPECT_EQ(lang, "DE");
}

TEST_F(LanguagesTest, TheInstallerLanguageDecidesWhenNoneWasChosen) {
  struct {
    const char* value;
    const char* code;
  } cases[] = {{"1044", "NO"}, {"1053", "EN"}, {"1049", "RU"}, {"1058", "UA"}, {"2070", "PT"},
               {"2074", "SR"}, {"1026", "BG"}, {"", "EN"},     {"abc", "EN"}};
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));  // must not matter
  for (const auto& c : cases) {
    SetInstallerLanguage(c.value);
    QString lang = "/";
    EXPECT_TRUE(ResolveLanguageCode(lang)) << c.value;
    EXPECT_EQ(lang, c.code) << c.value;
  }
}

TEST_F(LanguagesTest, WithoutAnInstallerValueTheSessionLanguageDecides) {
  struct {
    QLocale::Language language;
    const char* code;
  } cases[] = {{QLocale::Russian, "RU"},         {QLocale::German, "DE"},   {QLocale::Ukrainian, "UA"},
               {QLocale::NorwegianBokmal, "NO"}, {QLocale::Japanese, "EN"}, {QLocale::English, "EN"}};
  for (const auto& c : cases) {
    QLocale::setDefault(QLocale(c.language));
    QString lang = "/";
    EXPECT_TRUE(ResolveLanguageCode(lang));
    EXPECT_EQ(lang, c.code) << QLocale(c.language).name().toStdString();
  }
  // Reading the program folder's store never creates it.
  EXPECT_FALSE(QFile::exists(platform::RegistryFile(platform::TRegRoot::LocalMachine)));
  EXPECT_EQ(WindowsLanguageNumber("nn"), 1044);
  EXPECT_EQ(WindowsLanguageNumber("xx"), 0);
  EXPECT_EQ(LanguageCodeForInstallerValue(" 1036 "), "FR");
}

}  // namespace
