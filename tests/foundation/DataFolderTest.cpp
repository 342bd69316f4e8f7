#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DataFolder.h"
#include "Shell.h"

namespace {

// A program folder and a home of their own for each test.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FProgram = FDir.filePath("prog") + "/";
    FShare = FDir.filePath("home/share") + "/";
    ASSERT_TRUE(QDir().mkpath(FProgram));
    platform::SetApplicationFolder(FProgram);
    platform::SetUserDataFolder(FShare);
    FPrevious = SetInitErrorReporter([this](const QString& text) { FReports << text; });
    Write(FProgram + "autoexec.ini", "; autoexec\r\n");
    Write(FProgram + "system.ini", "object TSystemIni\r\nend\r\n");
    Write(FProgram + "line.in", "");
    Write(FProgram + "Presets/Generator/Default.prs", "[Options]\r\nCount=10\r\n");
    Write(FProgram + "Presets/top.txt", "top");
  }
  void TearDown() override {
    SetInitErrorReporter(FPrevious);
    platform::SetApplicationFolder({});
    platform::SetUserDataFolder({});
    ResetDataFolder();
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  void SetUid(const QByteArray& uid) { Write(FProgram + "uid.ini", "[Settings]\r\nUID=" + uid + "\r\n"); }

  QTemporaryDir FDir;
  QString FProgram, FShare;
  QStringList FReports;
  TInitErrorReporter FPrevious;
};

TEST_F(DataFolderTest, WithoutAnIdentifierTheProgramFolderHoldsTheData) {
  EXPECT_EQ(DataFolder(), FProgram);  // before start-up
  EXPECT_TRUE(InitDataFolder());
  EXPECT_EQ(ProgramFolder(), FProgram);
  EXPECT_EQ(DataFolder(), FProgram);
  EXPECT_EQ(InstanceId(), QString());
  EXPECT_EQ(RunIniPath(), FProgram + "Profile/run.ini");
  EXPECT_FALSE(QFileInfo::exists(FShare));
  EXPECT_TRUE(FReports.isEmpty());

  Write(FProgram + "uid.ini", "[Settings]\r\nOther=1\r\n");  // a uid.ini without UID
  EXPECT_TRUE(InitDataFolder());
  EXPECT_EQ(DataFolder(), FProgram);
}

TEST_F(DataFolderTest, TheFirstStartOfAnInstanceCreatesAndSeedsItsFolder) {
  SetUid("2");
  EXPECT_TRUE(InitDataFolder());
  const QString data = FShare + "Tenvik/Airvane_2/";
  EXPECT_EQ(DataFolder(), data);
  EXPECT_EQ(InstanceId(), "2");
  EXPECT_EQ(RunIniPath(), data + "Profile/run.ini");
  for (const char* sub : {"Profile", "Playlist", "Database", "Log"})
    EXPECT_TRUE(QFileInfo(data + sub).isDir()) << sub;
  EXPECT_EQ(Read(data + "Presets/Generator/Default.prs"), "[Options]\r\nCount=10\r\n");
  EXPECT_EQ(Read(data + "Presets/top.txt"), "top");
  EXPECT_EQ(Read(data + "autoexec.ini"), "; autoexec\r\n");
  EXPECT_EQ(Read(data + "system.ini"), "object TSystemIni\r\nend\r\n");
  EXPECT_TRUE(QFileInfo::exists(data + "line.in"));
  EXPECT_TRUE(FReports.isEmpty());
}

TEST_F(DataFolderTest, LaterStartsCopyNothingButAMissingLineIn) {
  SetUid("2");
  ASSERT_TRUE(InitDataFolder());
  const QString data = DataFolder();
  Write(data + "system.ini", "changed");
  QFile::remove(data + "autoexec.ini");
  QFile::remove(data + "line.in");
  Write(FProgram + "Presets/Generator/New.prs", "new");
  EXPECT_TRUE(InitDataFolder());
  EXPECT_EQ(Read(data + "system.ini"), "changed");
  EXPECT_FALSE(QFileInfo::exists(data + "autoexec.ini"));
  EXPECT_FALSE(QFileInfo::exists(data + "Presets/Generator/New.prs"));
  EXPECT_TRUE(QFileInfo::exists(data + "line.in"));

  // A changed line.in is never overwritten.
  Write(data + "line.in", "mine");
  EXPECT_TRUE(InitDataFolder());
  EXPECT_EQ(Read(data + "line.in"), "mine");
}

TEST_F(DataFolderTest, AFolderThatCannotBeCreatedIsReportedAndStartUpGoesOn) {
  SetUid("7");
  Write(FDir.filePath("home/blocker"), "a file where a folder should be");
  platform::SetUserDataFolder(FDir.filePath("home/blocker"));
  const QString data = FDir.filePath("home/blocker") + "/Tenvik/Airvane_7/";
  EXPECT_FALSE(InitDataFolder());
  ASSERT_EQ(FReports.size(), 1);
  EXPECT_EQ(FReports[0], "Init error: (Cannot create folder \"" + data + "\")");
  EXPECT_EQ(DataFolder(), data);
}

TEST_F(DataFolderTest, APresetThatCannotBeCopiedStopsTheSeedingWithTheCopyError) {
  SetUid("3");
  ASSERT_TRUE(QFile::link(FProgram + "nowhere", FProgram + "Presets/Generator/Broken.prs"));
  EXPECT_FALSE(InitDataFolder());
  const QString data = FShare + "Tenvik/Airvane_3/";
  ASSERT_EQ(FReports.size(), 1);
  EXPECT_EQ(FReports[0],
            QStringLiteral("Init error: (Cannot copy \"%1\" to \"%2\")")
                .arg(FProgram + "Presets/Generator/Broken.prs", data + "Presets/Generator/Broken.prs"));
  // The rest of the stage is skipped; line.in is still restored.
  EXPECT_FALSE(QFileInfo::exists(data + "autoexec.ini"));
  EXPECT_TRUE(QFileInfo::exists(data + "line.in"));
}

TEST_F(DataFolderTest, AnIdentifierCannotReachOutsideThePerUserFolder) {
  SetUid("../../escape");
  EXPECT_TRUE(InitDataFolder());
  EXPECT_EQ(DataFolder(), FShare + "Tenvik/Airvane_.._.._escape/");
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("home/escape")));
}

TEST_F(DataFolderTest, TheDefaultReporterWritesToStandardError) {
  SetInitErrorReporter({});
  SetUid("9");
  Write(FDir.filePath("home/blocker"), "");
  platform::SetUserDataFolder(FDir.filePath("home/blocker"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(InitDataFolder());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Init error: (Cannot create folder"), std::string::npos) << err;
}

}  // namespace
