#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include "DataFolder.h"
#include "IniFile.h"
#include "RegistryStore.h"
#include "Shell.h"
#include "ZwPosSave.h"

using platform::TRegRoot;

namespace {

// A window reduced to its geometry, counting how often it was moved.
struct TFakeWindow {
  QRect rect{10, 20, 300, 200};
  int moves = 0;
  TZwWindow Access() {
    return {[this] { return rect; },
            [this](const QRect& r) {
              rect = r;
              ++moves;
            }};
  }
};

class ZwPosSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    platform::SetApplicationFolder(FDir.filePath("prog"));
    platform::SetRegistryFolder(TRegRoot::CurrentUser, FDir.filePath("config"));
    platform::SetRegistryFolder(TRegRoot::LocalMachine, FDir.filePath("machine"));
  }
  void TearDown() override {
    platform::SetApplicationFolder({});
    platform::SetRegistryFolder(TRegRoot::CurrentUser, {});
    platform::SetRegistryFolder(TRegRoot::LocalMachine, {});
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir FDir;
};

TEST_F(ZwPosSaveTest, SavePosBeforeRestorePosWritesNothing) {
  for (TSaveLocation location : {TSaveLocation::IniFile, TSaveLocation::Reg}) {
    TFakeWindow window;
    TZwPosSave store(window.Access());
    store.SaveLocation = location;
    store.IniFileName = FDir.filePath("pos.ini");
    EXPECT_FALSE(store.MayWrite());
    EXPECT_FALSE(store.SavePos());
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("pos.ini")));
    EXPECT_FALSE(QFileInfo::exists(platform::RegistryFile(TRegRoot::CurrentUser)));
  }
}

TEST_F(ZwPosSaveTest, PositionsRoundTripInAnIniFile) {
  const QString file = FDir.filePath("Cuebench.ini");
  TFakeWindow first;
  TZwPosSave save(first.Access());
  save.IniFileName = file;
  save.RestorePos();  // nothing stored yet: the window keeps its place
  EXPECT_EQ(first.rect, QRect(10, 20, 300, 200));
  EXPECT_EQ(first.moves, 0);
  first.rect = QRect(-5, 40, 640, 480);
  ASSERT_TRUE(save.SavePos());
  EXPECT_EQ(Read(file), QByteArray("[Software\\MyProgram]\r\nX=-5\r\nY=40\r\nW=640\r\nH=480\r\n"));

  TFakeWindow second;
  TZwPosSave restore(second.Access());
  restore.IniFileName = file;
  restore.RestorePos();
  EXPECT_EQ(second.rect, QRect(-5, 40, 640, 480));
}

TEST_F(ZwPosSaveTest, MissingIniValuesKeepTheCurrentOnes) {
  const QString file = FDir.filePath("video.ini");
  ASSERT_TRUE(platform::TIniFile(file).WriteInteger("Software\\MyProgram", "W", 800));
  TFakeWindow window;
  TZwPosSave store(window.Access());
  store.IniFileName = file;
  store.RestorePos();
  EXPECT_EQ(window.rect, QRect(10, 20, 800, 200));
}

TEST_F(ZwPosSaveTest, ARelativeIniFileNameIsInTheDataFolder) {
  TFakeWindow window;
  TZwPosSave store(window.Access());
  EXPECT_EQ(store.IniFileName, "AppWindowPos.ini");
  store.RestorePos();
  ASSERT_TRUE(QDir().mkpath(DataFolder()));
  ASSERT_TRUE(store.SavePos());
  EXPECT_TRUE(QFileInfo::exists(FDir.filePath("prog/AppWindowPos.ini")));
}

TEST_F(ZwPosSaveTest, PositionsRoundTripInTheRegistryStoreAs16LittleEndianBytes) {
  for (TRegRoot root : {TRegRoot::CurrentUser, TRegRoot::LocalMachine}) {
    TFakeWindow first;
    TZwPosSave save(first.Access());
    save.SaveLocation = TSaveLocation::Reg;
    save.RootKey = root;
    save.Key = "Software\\Airvane\\Video";
    save.RestorePos();
    EXPECT_EQ(first.moves, 0);
    first.rect = QRect(1, -2, 258, 100);
    ASSERT_TRUE(save.SavePos());
    auto key = platform::TRegistryKey::Open(root, "software\\airvane\\video", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadBinary("PosData"), QByteArray("\x01\0\0\0\xFE\xFF\xFF\xFF\x02\x01\0\0\x64\0\0\0", 16));

    TFakeWindow second;
    TZwPosSave restore(second.Access());
    restore.SaveLocation = TSaveLocation::Reg;
    restore.RootKey = root;
    restore.Key = "Software\\Airvane\\Video";
    restore.RestorePos();
    EXPECT_EQ(second.rect, QRect(1, -2, 258, 100));
  }
  // A value of the wrong length sets nothing.
  auto key = platform::TRegistryKey::Open(TRegRoot::CurrentUser, "Short", true);
  ASSERT_TRUE(key && key->WriteBinary("PosData", QByteArray(12, '\x01')));
  TFakeWindow window;
  TZwPosSave store(window.Access());
  store.SaveLocation = TSaveLocation::Reg;
  store.Key = "Short";
  store.RestorePos();
  EXPECT_EQ(window.moves, 0);
}

// The library's base.ini: the settings object's component text, then the
// position section, which the INI reader finds past the component text.
TEST_F(ZwPosSaveTest, ABaseIniWithComponentTextCarriesThePositionSection) {
  const QString file = FDir.filePath("base.ini");
  const QByteArray component =
      "object TBaseIni\r\n  LastVolume = 100\r\n  LastBaseName = '---'\r\n  Col_List = <\r\n    item\r\n"
      "      Width = 120\r\n    end>\r\nend\r\n";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(component + "[WindowPos]\r\nX=100\r\nY=50\r\nW=1024\r\nH=700\r\n");
  }
  QWidget widget;
  widget.setGeometry(0, 0, 200, 100);
  TZwPosSave store(ZwWidgetWindow(&widget));
  store.Key = "WindowPos";
  store.IniFileName = file;
  store.RestorePos();
  EXPECT_EQ(widget.x(), 100);
  EXPECT_EQ(widget.y(), 50);
  EXPECT_EQ(widget.width(), 1024);
  EXPECT_EQ(widget.height(), 700);
  widget.move(110, 60);
  ASSERT_TRUE(store.SavePos());
  EXPECT_EQ(Read(file), component + "[WindowPos]\r\nX=110\r\nY=60\r\nW=1024\r\nH=700\r\n");
}

}  // namespace
