#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "IniFile.h"
#include "RegistryStore.h"
#include "Shell.h"

using namespace platform;

namespace {

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    SetApplicationFolder(FDir.filePath("prog"));
    SetUserConfigFolder(FDir.filePath("config"));
  }
  void TearDown() override {
    SetApplicationFolder({});
    SetUserConfigFolder({});
    SetRegistryFolder(TRegRoot::LocalMachine, {});
    SetRegistryFolder(TRegRoot::CurrentUser, {});
  }
  QTemporaryDir FDir;
};

TEST_F(RegistryStoreTest, RootsLiveInTheProgramFolderAndThePerUserConfigFolder) {
  EXPECT_EQ(RegistryFile(TRegRoot::LocalMachine), FDir.filePath("prog/registry.ini"));
  EXPECT_EQ(RegistryFile(TRegRoot::CurrentUser), FDir.filePath("config/Tenvik/registry.ini"));
  SetRegistryFolder(TRegRoot::CurrentUser, FDir.filePath("elsewhere"));
  EXPECT_EQ(RegistryFile(TRegRoot::CurrentUser), FDir.filePath("elsewhere/registry.ini"));
}

TEST_F(RegistryStoreTest, KeysAreSectionsAndValuesAreKeys) {
  EXPECT_FALSE(TRegistryKey::Open(TRegRoot::CurrentUser, "Software\\Airvane", false));
  EXPECT_FALSE(QFile::exists(RegistryFile(TRegRoot::CurrentUser)));
  auto key = TRegistryKey::Open(TRegRoot::CurrentUser, "Software\\Airvane", true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("Name", "Studio 1"));
  ASSERT_TRUE(key->WriteInteger("Count", -3));
  const QByteArray bytes("\x01\x00\xFF\x7F", 4);
  ASSERT_TRUE(key->WriteBinary("Blob", bytes));

  // Paths and names are case-insensitive, as in the registry.
  auto again = TRegistryKey::Open(TRegRoot::CurrentUser, "SOFTWARE\\airvane", false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ReadString("name"), "Studio 1");
  EXPECT_EQ(again->ReadInteger("COUNT", 0), -3);
  EXPECT_EQ(again->ReadBinary("Blob"), bytes);
  EXPECT_FALSE(again->ReadBinary("Name"));  // a string is no binary value
  EXPECT_FALSE(again->ReadBinary("Missing"));
  ASSERT_TRUE(again->DeleteValue("Name"));
  EXPECT_FALSE(key->ValueExists("Name"));
  EXPECT_EQ(TIniFile(RegistryFile(TRegRoot::CurrentUser)).ReadString("Software\\Airvane", "Blob"),
            "hex:01,00,ff,7f");
  // The other root is a separate store.
  EXPECT_FALSE(TRegistryKey::Open(TRegRoot::LocalMachine, "Software\\Airvane", false));
}

TEST_F(RegistryStoreTest, CreatingAKeyFailsWhereTheStoreCannotBeWritten) {
  QFile blocker(FDir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SetRegistryFolder(TRegRoot::LocalMachine, FDir.filePath("file/sub"));
  EXPECT_FALSE(TRegistryKey::Open(TRegRoot::LocalMachine, "Software\\X", true));
}

}  // namespace
