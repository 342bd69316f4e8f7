// Tag writes that nothing can half-do: a kill at any moment, two writers at
// once, a planted link, a folder that cannot be written and a full disk leave
// the file either as it was or as written, never a mixture. The test binary
// runs itself as the writing child.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <csignal>
#include <thread>
#include <cstdio>

#include "TagFile.h"
#include "TagFixtures.h"
#include "TrackInfo.h"

using namespace tagtest;

namespace {

constexpr char kChildVariable[] = "AIRVANE_TAG_WRITING_CHILD";

// What a version of the test writes: the title only (the ID3v2, Vorbis, FLAC
// or WMA header), one custom field only (the APEv2 tag at the end), both, or
// a title so long in one version that the comment header takes more Ogg
// pages (every later page is renumbered).
enum TMode { mdTitle, mdCustom, mdBoth, mdPages };

bool WriteVersion(const QString& path, int version, TMode mode) {
  TPlaylistEntry e;
  e.hastag = true;
  e.title = version ? QStringLiteral("Title BBBB") : QStringLiteral("Title AAAA");
  if (mode == mdPages && version) e.title = QString(70000, QLatin1Char('p'));
  e.CueIn = version ? 2000 : 1000;
  if (mode == mdPages) mode = mdTitle;
  TTrackWriteOptions options;
  options.fields = mode == mdTitle ? tfTitle : mode == mdCustom ? uint32_t(tfCueIn) : tfTitle | tfCueIn;
  const int flags = mode == mdTitle ? 0 : mode == mdCustom ? wfCustomOnly : wfCustomFields;
  return WriteTrackInfo(path, e, flags, options, nullptr);
}

struct TKillCase {
  const char* ext;
  TMode mode;
};

std::string CaseName(const ::testing::TestParamInfo<TKillCase>& info) {
  const char* modes[] = {"title", "custom", "both", "pages"};
  return std::string(info.param.ext) + "_" + modes[info.param.mode];
}

// The two settled states of a file that is written with version 0 and 1 in turn.
bool SettledVersions(const QString& path, TMode mode, QByteArray& zero, QByteArray& one) {
  if (!WriteVersion(path, 0, mode) || !WriteVersion(path, 1, mode) || !WriteVersion(path, 0, mode)) return false;
  zero = ReadAll(path);
  if (!WriteVersion(path, 1, mode)) return false;
  one = ReadAll(path);
  if (!WriteVersion(path, 0, mode)) return false;
  return ReadAll(path) == zero && zero != one;
}

class TagKillSafety : public ::testing::TestWithParam<TKillCase> {};

}  // namespace

// The child: writes the two versions in turn until it is killed.
TEST(TagKillChild, WritesUntilKilled) {
  const QString spec = qEnvironmentVariable(kChildVariable);
  if (spec.isEmpty()) GTEST_SKIP() << "runs only as the child of TagKillSafety";
  const QString path = spec.section(QLatin1Char('|'), 0, 0);
  const TMode mode = TMode(spec.section(QLatin1Char('|'), 1, 1).toInt());
  std::fputs("writing\n", stdout);
  std::fflush(stdout);
  for (;;) {
    ASSERT_TRUE(WriteVersion(path, 1, mode));
    ASSERT_TRUE(WriteVersion(path, 0, mode));
  }
}

TEST_P(TagKillSafety, KilledWriteLeavesTheOldOrTheNewFile) {
  const TKillCase c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("f.%1").arg(c.ext));
  ASSERT_TRUE(MakeAudio(path, c.ext, 1.0));
  QByteArray zero, one;
  ASSERT_TRUE(SettledVersions(path, c.mode, zero, one));
  int seen[2] = {0, 0};
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, path + QLatin1Char('|') + QString::number(int(c.mode)));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TagKillChild.WritesUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("writing\n") && child.state() == QProcess::Running) {
      child.waitForReadyRead(10000);
      out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("writing\n")) << out.toStdString();
    QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardOutput().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QByteArray now = ReadAll(path);
    if (now == zero)
      ++seen[0];
    else if (now == one)
      ++seen[1];
    else
      ADD_FAILURE() << "a file of " << now.size() << " bytes that is neither version";
  }
  EXPECT_EQ(seen[0] + seen[1], kRounds);
}

INSTANTIATE_TEST_SUITE_P(Formats, TagKillSafety,
                         ::testing::Values(TKillCase{"mp3", mdTitle}, TKillCase{"mp3", mdCustom},
                                           TKillCase{"mp3", mdBoth}, TKillCase{"ogg", mdTitle},
                                           TKillCase{"ogg", mdBoth}, TKillCase{"ogg", mdPages},
                                           TKillCase{"flac", mdTitle},
                                           TKillCase{"flac", mdBoth}, TKillCase{"wma", mdBoth},
                                           TKillCase{"wav", mdCustom}),
                         CaseName);

namespace {

QString ToolPath() {
  const QString dir = qEnvironmentVariable("AIRVANE_PROGRAM_DIR");
  return (dir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin" : dir) + "/airvane-tags";
}

}  // namespace

// Two writers of one file at once take turns: the file ends as one write after
// the other, whichever came first, and never loses a change of either.
TEST(TagConcurrentWriters, TwoToolsAtOnceGiveOneResultThenTheOther) {
  if (!QFile::exists(ToolPath())) GTEST_FAIL() << "airvane-tags not built at " << ToolPath().toStdString();
  for (const char* ext : {"mp3", "flac"}) {
    SCOPED_TRACE(ext);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.%1").arg(ext));
    ASSERT_TRUE(MakeAudio(path, ext));
    const QByteArray original = ReadAll(path);
    const std::vector<float> audio = Decoded(path);
    const QStringList first = {"write", path, "--set", "title=First", "--set", "CueIn=111"};
    const QStringList second = {"write", path, "--set", "artist=Second", "--set", "CueIn=222"};
    for (int round = 0; round < 12; ++round) {
      ASSERT_TRUE(WriteAll(path, original));
      QProcess a, b;
      a.start(ToolPath(), first);
      b.start(ToolPath(), second);
      ASSERT_TRUE(a.waitForFinished(30000) && b.waitForFinished(30000));
      ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
      ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
      TPlaylistEntry e;
      ReadTrackInfo(path, e, nullptr, rfCustomFields);
      EXPECT_EQ(e.title, "First");
      EXPECT_EQ(e.artist, "Second");
      EXPECT_TRUE(e.CueIn == 111 || e.CueIn == 222) << e.CueIn;
    }
    EXPECT_EQ(Decoded(path), audio);
  }
}

// Threads of one program (a library editor and a track tool) take turns as well.
TEST(TagConcurrentWriters, ThreadsOfOneProcessTakeTurns) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.mp3");
  ASSERT_TRUE(MakeAudio(path, "mp3"));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        TPlaylistEntry e;
        e.hastag = true;
        e.PlayCount = 1;
        // Each thread owns one field; no write may lose another's.
        QString TPlaylistEntry::*fields[] = {&TPlaylistEntry::title, &TPlaylistEntry::artist,
                                             &TPlaylistEntry::album, &TPlaylistEntry::comment};
        const uint32_t bits[] = {tfTitle, tfArtist, tfAlbum, tfComment};
        e.*fields[t] = QStringLiteral("thread %1 write %2").arg(t).arg(i);
        TTrackWriteOptions options;
        options.fields = bits[t];
        if (!WriteTrackInfo(path, e, 0, options, nullptr)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  TPlaylistEntry e;
  ReadTrackInfo(path, e, nullptr, 0);
  EXPECT_EQ(e.title, "thread 0 write 14");
  EXPECT_EQ(e.artist, "thread 1 write 14");
  EXPECT_EQ(e.album, "thread 2 write 14");
  EXPECT_EQ(e.comment, "thread 3 write 14");
}

// A planted "name~" (the temporary name of earlier versions) is never written
// through, in any format; a write through a link replaces the file it names.
TEST(TagSafeWrites, PlantedTildeLinksAndLinkedTargets) {
  for (const char* ext : {"mp3", "ogg", "flac", "wma", "wav"}) {
    SCOPED_TRACE(ext);
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.%1").arg(ext));
    const QString link = dir.filePath(QStringLiteral("link.%1").arg(ext));
    const QString victim = dir.filePath("victim");
    ASSERT_TRUE(MakeAudio(real, ext));
    ASSERT_TRUE(WriteAll(victim, "precious"));
    ASSERT_TRUE(QFile::link(victim, real + "~"));
    ASSERT_TRUE(QFile::link(victim, link + "~"));
    ASSERT_TRUE(QFile::link(real, link));
    // A long title changes the page count of an Ogg comment header and outgrows every padding.
    TPlaylistEntry e;
    e.hastag = true;
    e.title = QString(QByteArray(ext) == "ogg" ? 70000 : 3000, QLatin1Char('t'));
    e.CueIn = 5;
    ASSERT_TRUE(WriteTrackInfo(link, e, wfCustomFields));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(victim), "precious");
    TPlaylistEntry back;
    ReadTrackInfo(real, back, nullptr, rfCustomFields);
    EXPECT_EQ(back.CueIn, 5);
    if (QByteArray(ext) != "wav") {
      EXPECT_EQ(back.title, e.title);
    }
  }
}

namespace {

// Runs the write in a child process without the rights of root (who may write
// anywhere), as the nobody user: 1 when it succeeded, 0 when it failed, -1
// when the child could not drop its rights.
int WriteAsNobody(const QString& path, TPlaylistEntry e, int flags) {
  if (::geteuid() != 0) return WriteTrackInfo(path, e, flags) ? 1 : 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(WriteTrackInfo(path, e, flags) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return WEXITSTATUS(status) == 0 ? 1 : 0;
}

}  // namespace

// A folder that cannot be written: a write that needs a new copy fails and
// leaves the file as it was; one that fits in place still succeeds.
TEST(TagSafeWrites, ReadOnlyFolderLeavesTheFileAsItWas) {
  for (const char* ext : {"mp3", "ogg", "flac", "wma"}) {
    SCOPED_TRACE(ext);
    QTemporaryDir dir;
    // The user without rights must reach the folder.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    const QString folder = dir.filePath("ro");
    const QString path = folder + QStringLiteral("/f.%1").arg(ext);
    ASSERT_TRUE(MakeAudio(path, ext));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QByteArray before = ReadAll(path);
    TPlaylistEntry e;
    e.hastag = true;
    e.title = QString(5000, QLatin1Char('x'));  // outgrows any room in the file
    e.CueIn = 7;
    EXPECT_EQ(WriteAsNobody(path, e, wfCustomFields), 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // What fits in place needs no new file beside it.
    EXPECT_EQ(WriteAsNobody(path, e, wfCustomOnly), 1);
    TPlaylistEntry back;
    ReadTrackInfo(path, back, nullptr, rfCustomFields);
    EXPECT_EQ(back.CueIn, 7);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

// A file the writer may not write is not replaced, even in a folder it may write.
TEST(TagSafeWrites, ReadOnlyFileOfAnotherUserLeavesTheFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user: runs as root, writing as nobody";
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
  const QString path = dir.filePath("f.mp3");
  ASSERT_TRUE(MakeAudio(path, "mp3"));
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
  const QByteArray before = ReadAll(path);
  TPlaylistEntry e;
  e.hastag = true;
  e.title = "Not yours";
  e.CueIn = 3;
  EXPECT_EQ(WriteAsNobody(path, e, wfCustomFields), 0);
  EXPECT_EQ(WriteAsNobody(path, e, wfCustomOnly), 0);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(QFileInfo(path).ownerId(), 0u);
}

// A full disk, for every format and for both ways of writing.
TEST(TagSafeWrites, FullDiskLeavesTheFileAsItWas) {
  for (const char* ext : {"mp3", "ogg", "flac", "wma", "wav"}) {
    for (const bool grow : {false, true}) {
      SCOPED_TRACE(std::string(ext) + (grow ? " rewrite" : " append"));
      QTemporaryDir dir;
      const QString path = dir.filePath(QStringLiteral("f.%1").arg(ext));
      ASSERT_TRUE(MakeAudio(path, ext));
      const QByteArray before = ReadAll(path);
      TPlaylistEntry e;
      e.hastag = true;
      e.title = QString(grow ? 20000 : 1, QLatin1Char('n'));
      e.Language = QString(grow ? 10 : 20000, QLatin1Char('l'));
      TTrackWriteOptions options;
      options.fields = grow ? tfTitle | tfLanguage : uint32_t(tfLanguage);
      TTrackWriteReport report;
      {
        TFileSizeLimit limit(rlim_t(before.size() + 16));
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(WriteTrackInfo(path, e, grow ? wfCustomFields : wfCustomOnly, options, &report));
      }
      EXPECT_EQ(ReadAll(path), before);
      EXPECT_FALSE(report.problems.isEmpty());
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
  }
}

// Files too short for any tag hold none and take one; a write that names no
// standard field adds no empty standard tag.
TEST(TagSafeWrites, TinyFilesTakeTheirFirstTag) {
  QTemporaryDir dir;
  for (const int size : {0, 1, 32, 127}) {
    SCOPED_TRACE(size);
    const QString path = dir.filePath("tiny.mp3");
    ASSERT_TRUE(WriteAll(path, AudioBytes(size)));
    TPlaylistEntry e;
    e.hastag = true;
    e.CueIn = 1234;
    TTrackWriteOptions options;
    options.fields = tfCueIn;
    ASSERT_TRUE(WriteTrackInfo(path, e, wfCustomFields, options, nullptr));
    const QByteArray after = ReadAll(path);
    EXPECT_TRUE(after.startsWith(AudioBytes(size)));
    EXPECT_FALSE(after.startsWith("ID3"));
    EXPECT_FALSE(after.contains(QByteArray("TAG\0", 4)));
    TPlaylistEntry back;
    ReadTrackInfo(path, back, nullptr, rfCustomFields);
    EXPECT_EQ(back.CueIn, 1234);
  }
}
