// The built program: without a display, started hidden by the player and
// shown through its endpoint by the player stand-in.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "BaseFixtures.h"
#include "PlayerLink.h"

using namespace basetest;

namespace {

class BaseProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FEnv = QProcessEnvironment::systemEnvironment();
    FEnv.insert("XDG_DATA_HOME", FDir.filePath("xdg"));
    FEnv.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
    FEnv.insert("XDG_RUNTIME_DIR", FDir.filePath("run"));  // a bus of our own
    QDir().mkpath(FDir.filePath("run"));
    QFile::setPermissions(FDir.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  void TearDown() override {
    if (FBase.state() != QProcess::NotRunning) {
      FBase.kill();
      FBase.waitForFinished(5000);
    }
  }
  // Runs the player stand-in with the given arguments; its standard output.
  QString Player(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(FEnv);
    p.start(BuiltProgramDir() + "/airvane-player", arguments);
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished();
      return "timed out";
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  QTemporaryDir FDir;
  QProcessEnvironment FEnv;
  QProcess FBase;
};

}  // namespace

TEST_F(BaseProgramTest, WithoutADisplayItSaysSoInOneLine) {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) FEnv.remove(v);
  FBase.setProcessEnvironment(FEnv);
  FBase.start(BuiltProgramDir() + "/airvane-base", {});
  ASSERT_TRUE(FBase.waitForFinished(10000));
  EXPECT_EQ(FBase.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(FBase.exitCode(), 1);
  const QString err = QString::fromUtf8(FBase.readAllStandardError());
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
  EXPECT_TRUE(err.startsWith("airvane-base: no display")) << err.toStdString();
}

TEST_F(BaseProgramTest, StartedHiddenItIsShownByThePlayersMessage) {
  FEnv.insert("QT_QPA_PLATFORM", "offscreen");
  FBase.setProcessEnvironment(FEnv);
  FBase.start(BuiltProgramDir() + "/airvane-base", {"hidden", "7"});
  ASSERT_TRUE(FBase.waitForStarted(10000));
  QString list;
  for (int i = 0; i < 100 && !list.contains(kBaseEndpointTitle); ++i) {
    QThread::msleep(50);
    list = Player({"--list"});
  }
  ASSERT_TRUE(list.contains(kBaseEndpointTitle)) << list.toStdString();
  // The player's search for its own window never takes the library for it.
  EXPECT_FALSE(list.contains(kProductName)) << list.toStdString();
  EXPECT_EQ(Player({"--show-base"}), QString("answer %1").arg(kBaseShownValue));
  EXPECT_EQ(Player({"--show-base"}), QString("answer %1").arg(kBaseWasVisibleValue));
  EXPECT_EQ(FBase.state(), QProcess::Running);
}
