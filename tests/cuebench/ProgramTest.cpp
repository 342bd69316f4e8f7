// The program itself: without a display it says so in one line.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

TEST(CuebenchProgram, WithoutADisplayItSaysSoInOneLine) {
  const QString program = qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-cuebench";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, {"/nonexistent.mp3"});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
  EXPECT_TRUE(err.contains("display")) << err.toStdString();
  EXPECT_FALSE(err.contains("qt.qpa")) << err.toStdString();
}

}  // namespace
