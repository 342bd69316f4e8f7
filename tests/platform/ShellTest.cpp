#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Shell.h"

using namespace platform;

namespace {

// Points HOME and the data folder into a temporary folder so the trash is private.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const QByteArray& value)
      : FName(name), FOld(qgetenv(name)), FHad(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~TScopedEnv() {
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

 private:
  const char* FName;
  QByteArray FOld;
  bool FHad;
};

TEST(Shell, FoldersEndWithASlashAndCanBeMoved) {
  EXPECT_EQ(ApplicationFolder(), QCoreApplication::applicationDirPath() + "/");
  SetApplicationFolder("/tmp/prog");
  EXPECT_EQ(ApplicationFolder(), "/tmp/prog/");
  SetApplicationFolder({});
  EXPECT_EQ(ApplicationFolder(), QCoreApplication::applicationDirPath() + "/");

  QTemporaryDir dir;
  TScopedEnv data("XDG_DATA_HOME", dir.filePath("share").toLocal8Bit());
  EXPECT_EQ(UserDataFolder(), dir.filePath("share") + "/");
  EXPECT_EQ(SpecialFolder(kFolderAppData), dir.filePath("share") + "/");
  SetUserDataFolder(dir.filePath("over"));
  EXPECT_EQ(SpecialFolder(kFolderAppData), dir.filePath("over") + "/");
  SetUserDataFolder({});
  EXPECT_TRUE(UserConfigFolder().endsWith('/'));
  EXPECT_EQ(SpecialFolder(12345), QString());
  EXPECT_EQ(VersionString(), QStringLiteral(AIRVANE_VERSION));
}

TEST(Shell, MoveToTrashPutsFilesAndFoldersInTheFreedesktopTrash) {
  QTemporaryDir dir;
  TScopedEnv home("HOME", dir.path().toLocal8Bit());
  TScopedEnv data("XDG_DATA_HOME", dir.filePath("share").toLocal8Bit());
  QFile f(dir.filePath("song.mp3"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.close();
  ASSERT_TRUE(QDir().mkpath(dir.filePath("folder/inner")));

  EXPECT_EQ(MoveToTrash(dir.filePath("song.mp3")), 0);
  EXPECT_EQ(MoveToTrash(dir.filePath("folder")), 0);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("song.mp3")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("folder")));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("share/Trash/files/song.mp3")));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("share/Trash/files/folder/inner")));
  EXPECT_EQ(MoveToTrash(dir.filePath("song.mp3")), 2);
}

TEST(Shell, CopyFileReplacingReplacesAndNeverLeavesAHalfTarget) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("a", "new content");
  write("b", "old");
  ASSERT_TRUE(CopyFileReplacing(dir.filePath("a"), dir.filePath("b")));
  QFile b(dir.filePath("b"));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  EXPECT_EQ(b.readAll(), QByteArray("new content"));
  b.close();
  EXPECT_FALSE(CopyFileReplacing(dir.filePath("missing"), dir.filePath("b")));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  EXPECT_EQ(b.readAll(), QByteArray("new content"));
  EXPECT_FALSE(CopyFileReplacing(dir.filePath("a"), dir.filePath("nofolder/b")));
}

}  // namespace
