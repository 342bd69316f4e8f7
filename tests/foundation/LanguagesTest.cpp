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
  } cases[] = {{"1049", "RU"}, {"1033", "EN"}, {"1036", "FR"}, {"1058", "UA"}, {"1048", "RO"}, {"1031", "DE"},
               {"1034", "ES"}, {"2070", "PT"}, {"2074", "SR"}, {"1040", "IT"}, {"1045", "PL"}, {"1051", "SK"},
               {"1055", "TR"}, {"1026", "BG"}, {"1044", "NO"}, {"1053", "EN"}, {"", "EN"},     {"abc", "EN"}};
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
