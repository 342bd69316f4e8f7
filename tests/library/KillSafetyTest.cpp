// A save that is killed at any moment leaves either the old or the new library,
// complete. The test binary runs itself as the saving child.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

#include "BaseFunc.h"
#include "LibraryTestUtil.h"

namespace {

constexpr char kChildVariable[] = "AIRVANE_LIBRARY_SAVING_CHILD";
constexpr int kRounds = 10;

std::vector<TPlaylistEntry> Version(int version) {
  std::vector<TPlaylistEntry> entries;
  for (int i = 0; i < 10000; ++i) {
    TPlaylistEntry e = SampleEntry(i + version * 7);
    e.comment = QStringLiteral("version %1").arg(version);
    entries.push_back(e);
  }
  return entries;
}

// The child: saves the two versions in turn until it is killed.
TEST(LibraryKillChild, SavesUntilKilled) {
  const QString target = qEnvironmentVariable(kChildVariable);
  if (target.isEmpty()) GTEST_SKIP() << "runs only as the child of LibraryKillSafety";
  const auto old = Version(1);
  const auto next = Version(2);
  std::fputs("saving\n", stdout);
  std::fflush(stdout);
  for (;;) {
    ASSERT_TRUE(WriteLibraryFile(target, next));
    ASSERT_TRUE(WriteLibraryFile(target, old));
  }
}

TEST(LibraryKillSafety, KilledSaveLeavesOldOrNewLibrary) {
  QTemporaryDir dir;
  const QString target = dir.filePath("Base.xml");
  ASSERT_TRUE(WriteLibraryFile(dir.filePath("old.xml"), Version(1)));
  ASSERT_TRUE(WriteLibraryFile(dir.filePath("new.xml"), Version(2)));
  const QByteArray old = ReadBytes(dir.filePath("old.xml"));
  const QByteArray next = ReadBytes(dir.filePath("new.xml"));
  ASSERT_NE(old, next);
  ASSERT_TRUE(WriteBytes(target, old));

  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, target);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LibraryKillChild.SavesUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("saving\n") && child.state() == QProcess::Running) {
      child.waitForReadyRead(10000);
      out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("saving\n")) << out.toStdString();
    QThread::msleep(QRandomGenerator::global()->bounded(2, 120));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardOutput().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QByteArray now = ReadBytes(target);
    if (now == old)
      ++sawOld;
    else if (now == next)
      ++sawNew;
    else
      ADD_FAILURE() << "a damaged library of " << now.size() << " bytes";
  }
  EXPECT_EQ(sawOld + sawNew, kRounds);
  // What is there loads completely.
  std::vector<TPlaylistEntry> list;
  ASSERT_TRUE(TTrackBase::LoadBase(target, list));
  EXPECT_EQ(list.size(), 10000u);
}

}  // namespace
