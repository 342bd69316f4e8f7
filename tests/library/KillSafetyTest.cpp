// A save that is killed at any moment leaves either the old or the new file,
// complete, and the temporary files of killed saves do not pile up. Every writer of
// the suite's own files is tried: library, playlist, settings object, INI file. The
// test binary runs itself as the saving child.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <functional>

#include "BaseFunc.h"
#include "IniFile.h"
#include "LibraryTestUtil.h"
#include "M3u.h"
#include "SettingsStream.h"
#include "com_settings.h"

namespace {

constexpr char kChildVariable[] = "AIRVANE_KILL_SAFETY_CHILD";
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

struct TWriter {
  const char* name;
  const char* fileName;
  // Writes version 1 or 2 of the file.
  std::function<bool(const QString& target, int version)> write;
};

const std::vector<TWriter>& Writers() {
  static const std::vector<TWriter> writers = {
      {"library", "Base.xml",
       [](const QString& target, int version) { return WriteLibraryFile(target, Version(version)); }},
      {"playlist", "Stack.m3u",
       [](const QString& target, int version) {
         const auto entries = Version(version);
         return SavePlaylist(target, std::span<const TPlaylistEntry>(entries));
       }},
      {"settings", "base.ini",
       [](const QString& target, int version) {
         TBaseIni settings;
         settings.SetLastBaseName(QString(200000, QChar(u'a' + version)));
         return SaveSettingsObject(settings, target);
       }},
      {"ini", "Listwright.ini",
       [](const QString& target, int version) {
         platform::TIniFile ini(target);
         ini.BeginUpdate();
         for (int i = 0; i < 3000; ++i)
           ini.WriteString(QStringLiteral("Section%1").arg(i % 20), QStringLiteral("Key%1").arg(i),
                           QStringLiteral("value %1 of version %2").arg(i).arg(version));
         return ini.EndUpdate();
       }},
  };
  return writers;
}

// The child: saves the two versions in turn until it is killed.
TEST(KillSafetyChild, SavesUntilKilled) {
  const QString task = qEnvironmentVariable(kChildVariable);
  if (task.isEmpty()) GTEST_SKIP() << "runs only as the child of KillSafety";
  const QString name = task.section(u':', 0, 0);
  const QString target = task.section(u':', 1);
  const TWriter* writer = nullptr;
  for (const TWriter& w : Writers())
    if (name == QLatin1String(w.name)) writer = &w;
  ASSERT_NE(writer, nullptr);
  std::fputs("saving\n", stdout);
  std::fflush(stdout);
  for (;;) {
    ASSERT_TRUE(writer->write(target, 2));
    ASSERT_TRUE(writer->write(target, 1));
  }
}

TEST(KillSafety, KilledSavesLeaveTheOldOrNewFileAndNoPileOfTemporaryFiles) {
  for (const TWriter& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    QTemporaryDir dir;
    QTemporaryDir references;
    const QString target = dir.filePath(writer.fileName);
    // The versions as a save without a kill writes them.
    ASSERT_TRUE(writer.write(references.filePath("1"), 1));
    ASSERT_TRUE(writer.write(references.filePath("2"), 2));
    const QByteArray old = ReadBytes(references.filePath("1"));
    const QByteArray next = ReadBytes(references.filePath("2"));
    ASSERT_NE(old, next);
    ASSERT_TRUE(WriteBytes(target, old));

    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(kChildVariable, QLatin1String(writer.name) + u':' + target);
      child.setProcessEnvironment(env);
      child.setProcessChannelMode(QProcess::SeparateChannels);
      child.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=KillSafetyChild.SavesUntilKilled"});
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
        ADD_FAILURE() << "a damaged file of " << now.size() << " bytes";
    }
    EXPECT_EQ(sawOld + sawNew, kRounds);
    if (QLatin1String(writer.name) == QLatin1String("library")) {
      // What is there loads completely.
      std::vector<TPlaylistEntry> list;
      ASSERT_TRUE(TTrackBase::LoadBase(target, list));
      EXPECT_EQ(list.size(), 10000u);
    }
    // Each save removes what the killed one before it left: at most the last one's remains.
    const QDir::Filters all = QDir::Files | QDir::Hidden | QDir::System;
    EXPECT_LE(QDir(dir.path()).entryList(all).size(), 2)
        << QDir(dir.path()).entryList(all).join(' ').toStdString();
    // The INI file writes nothing when nothing changed, so version 2 goes first:
    // whichever version the kills left, one of these saves replaces the file.
    ASSERT_TRUE(writer.write(target, 2));
    ASSERT_TRUE(writer.write(target, 1));
    EXPECT_EQ(QDir(dir.path()).entryList(all), QStringList{writer.fileName});
    EXPECT_EQ(ReadBytes(target), old);
  }
}

}  // namespace
