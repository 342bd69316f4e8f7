// Runs the built airvane-tags executable on fixtures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OggFlacWmaTestKit.h"
#include "TagFile.h"

#include "APETag.h"
#include "TagFixtures.h"
#include "TrackInfo.h"

using namespace tagtest;

namespace {

struct TRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

QString ToolPath() {
  const QString dir = qEnvironmentVariable("AIRVANE_PROGRAM_DIR");
  return (dir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin" : dir) + "/airvane-tags";
}

// Runs the tool, or with program arguments (first the program) another program.
TRun RunTool(const QStringList& args, const QStringList& shell = {}) {
  QProcess p;
  if (shell.isEmpty())
    p.start(ToolPath(), args);
  else
    p.start("/bin/sh", shell);
  TRun r;
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFile::exists(ToolPath())) GTEST_FAIL() << "airvane-tags not built at " << ToolPath().toStdString();
    FMp3 = FDir.filePath("a.mp3");
    ASSERT_TRUE(WriteAll(FMp3, Id3v2Tag(3, Frame(3, "TIT2", Utf16Text("Tïtle \"q\"")), 300) +
                                   AudioBytes(4000) + ApeTag({{"CueIn", "1500"}, {"Other", "x"}})));
  }
  QTemporaryDir FDir;
  QString FMp3;
};

}  // namespace

TEST_F(Tool, ReadPrintsOneJsonObjectPerFileWithEveryField) {
  const QString wav = FDir.filePath("b.wav");
  ASSERT_TRUE(WriteAll(wav, AudioBytes(100)));
  const TRun r = RunTool({"read", FMp3, wav});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  const QStringList keys = {"file",           "result",    "hastag",   "tagtype",  "title",    "artist",
                            "album",          "year",      "comment",  "genre",    "filename", "time",
                            "size",           "bitrate",   "BPM",      "Rating",   "Gender",   "DateAdded",
                            "DateLastPlayed", "PlayCount", "Intro",    "Outro",    "CueIn",    "CueOut",
                            "FadeIn",         "FadeOut",   "MixPoint", "Language", "TrackLen"};
  QStringList found;
  static const QRegularExpression key("[{,]\"([A-Za-z]+)\":");
  for (auto it = key.globalMatch(QString::fromUtf8(lines[0])); it.hasNext();) found << it.next().captured(1);
  EXPECT_EQ(found, keys);

  const QJsonObject mp3 = QJsonDocument::fromJson(lines[0]).object();
  EXPECT_EQ(mp3["file"].toString(), FMp3);
  EXPECT_TRUE(mp3["result"].toBool());
  EXPECT_EQ(mp3["tagtype"].toInt(), 2);
  EXPECT_EQ(mp3["title"].toString(), QString::fromUtf8("Tïtle \"q\""));
  EXPECT_EQ(mp3["CueIn"].toInt(), 1500);
  EXPECT_EQ(mp3["Intro"].toInt(), -1);
  const QJsonObject w = QJsonDocument::fromJson(lines[1]).object();
  EXPECT_FALSE(w["result"].toBool());

  const TRun flags0 = RunTool({"read", "--flags", "0", FMp3});
  EXPECT_EQ(QJsonDocument::fromJson(flags0.out).object()["CueIn"].toInt(), 0);
}

TEST_F(Tool, MissingFilesAreReportedByName) {
  const QString missing = FDir.filePath("gone.mp3");
  const TRun read = RunTool({"read", FMp3, missing});
  EXPECT_EQ(read.exitCode, 1);
  EXPECT_EQ(read.out.count('\n'), 2);
  EXPECT_TRUE(read.err.contains(missing.toUtf8())) << read.err.constData();
  const TRun write = RunTool({"write", missing, "--set", "title=x"});
  EXPECT_EQ(write.exitCode, 1);
  EXPECT_TRUE(write.err.contains(missing.toUtf8()));
  EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(Tool, WriteSetsFieldsAndReportsTheWritersResult) {
  const TRun r = RunTool({"write", FMp3, "--set", "artist=Ärtist", "--set", "CueIn=2500", "--set",
                          "BPM=", "--set", "comment=a=b"});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  TPlaylistEntry e;
  ASSERT_TRUE(ReadTrackInfo(FMp3, e, nullptr, rfCustomFields));
  EXPECT_EQ(e.title, QString::fromUtf8("Tïtle \"q\""));  // kept from the read
  EXPECT_EQ(e.artist, QString::fromUtf8("Ärtist"));
  EXPECT_EQ(e.comment, "a=b");
  EXPECT_EQ(e.CueIn, 2500);
  TAPETag tag;
  tag.ReadFromFile(FMp3);
  EXPECT_EQ(tag.SeekField("Other"), "x");

}

TEST_F(Tool, WriteChangesOnlyWhatItsSetOptionsName) {
  // A title edit adds no other frame, and no APEv2 tag to a file without one.
  const QString mp3 = FDir.filePath("plain.mp3");
  ASSERT_TRUE(WriteAll(mp3, Id3v2Tag(3, Frame(3, "TPE1", Latin1Text("Who")), 200) + AudioBytes(3000)));
  const TRun r = RunTool({"write", mp3, "--set", "title=New"});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QByteArray after = ReadAll(mp3);
  for (const char* id : {"TALB", "TYER", "TCON", "COMM", "TCOM"}) EXPECT_FALSE(after.left(200).contains(id)) << id;
  EXPECT_FALSE(after.contains("APETAGEX"));
  TPlaylistEntry e;
  ASSERT_TRUE(ReadTrackInfo(mp3, e, nullptr, rfCustomFields));
  EXPECT_EQ(e.title, "New");
  EXPECT_EQ(e.artist, "Who");

  // Custom fields: only the one named changes.
  ASSERT_EQ(RunTool({"write", FMp3, "--set", "Intro=250"}).exitCode, 0);
  TAPETag tag;
  tag.ReadFromFile(FMp3);
  EXPECT_EQ(tag.SeekField("Intro"), "250");
  EXPECT_EQ(tag.SeekField("CueIn"), "1500");
  EXPECT_EQ(tag.FindField("Rating"), nullptr);
  EXPECT_EQ(tag.FindField("TrackLen"), nullptr);
}

TEST_F(Tool, FormatsWithoutAStandardTagAreNamed) {
  const QString wav = FDir.filePath("b.wav");
  ASSERT_TRUE(WriteAll(wav, AudioBytes(400)));
  const TRun title = RunTool({"write", wav, "--set", "title=x"});
  EXPECT_EQ(title.exitCode, 1);
  EXPECT_TRUE(title.err.contains("stores no standard tag")) << title.err.constData();
  EXPECT_EQ(ReadAll(wav), AudioBytes(400));
  const TRun cue = RunTool({"write", wav, "--set", "CueIn=10"});
  EXPECT_EQ(cue.exitCode, 0) << cue.err.constData();
  TPlaylistEntry e;
  ReadTrackInfo(wav, e, nullptr, rfCustomFields);
  EXPECT_EQ(e.CueIn, 10);
}

TEST_F(Tool, MessagesNameTheRealCause) {
  const QString script = FDir.filePath("run.sh");
  ASSERT_TRUE(WriteAll(script, "#!/bin/sh\necho hi\n"));
  ASSERT_TRUE(QDir(FDir.path()).mkdir("folder.mp3"));
  const QString pipe = FDir.filePath("pipe.mp3");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  struct TCase {
    QStringList args;
    const char* cause;
  };
  const TCase cases[] = {
      {{"write", script, "--set", "title=x"}, "not a media file"},
      {{"write", FDir.filePath("folder.mp3"), "--set", "title=x"}, "is a folder"},
      {{"read", FDir.filePath("folder.mp3")}, "is a folder"},
      {{"read", pipe}, "not a regular file"},
      {{"remove-custom", FDir.filePath("gone.mp3")}, "no such file"},
  };
  for (const TCase& c : cases) {
    const TRun r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.cause)) << c.args.join(' ').toStdString() << ": " << r.err.constData();
  }
  EXPECT_EQ(ReadAll(script), "#!/bin/sh\necho hi\n");
  if (::geteuid() != 0) {
    // Root reads anything; others are told.
    const QString locked = FDir.filePath("locked.mp3");
    ASSERT_TRUE(WriteAll(locked, AudioBytes(100)));
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    const TRun r = RunTool({"read", locked});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("permission denied")) << r.err.constData();
  }
}

TEST_F(Tool, NamesThatAreNotUtf8AreReadAndWritten) {
  const QByteArray raw = QFile::encodeName(FDir.path()) + "/caf\xe9 \xff.mp3";
  {
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // A tag without room: the write makes a new file beside the old one.
    const QByteArray bytes = Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Old"))) + AudioBytes(500);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
  }
  const QString name = tagio::DecodeFileName(raw);
  EXPECT_EQ(tagio::EncodeFileName(name), raw);
  // The name reaches the tool byte for byte through a shell (a QString argument would not carry it).
  auto onRawName = [&](const QString& command) {
    return RunTool({}, {"-c", "f=$(printf '%s/caf\\351 \\377.mp3' \"$1\"); exec \"$2\" " + command, "sh", FDir.path(),
                        ToolPath()});
  };
  const TRun w = onRawName("write \"$f\" --set title=Neu");
  ASSERT_EQ(w.exitCode, 0) << w.err.constData();
  const TRun r = onRawName("read \"$f\"");
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  // The bytes of the name travel as escapes that decode back to them.
  EXPECT_TRUE(r.out.contains("caf\\udce9 \\udcff.mp3")) << r.out.constData();
  // And exactly, as every tool of the suite gives such a name.
  const QByteArray bytesField = "\"fileBytes\":\"" + raw.toBase64() + "\"";
  EXPECT_TRUE(r.out.contains(bytesField)) << r.out.constData();
  EXPECT_TRUE(r.out.contains("\"title\":\"Neu\""));
  TPlaylistEntry e;
  ASSERT_TRUE(ReadTrackInfo(name, e, nullptr, 0));
  EXPECT_EQ(e.title, "Neu");
  // No temporary file is left beside them (counted by the system: Qt's
  // listing passes over names it cannot decode).
  int entries = 0;
  if (DIR* d = ::opendir(QFile::encodeName(FDir.path()).constData())) {
    while (const dirent* ent = ::readdir(d)) entries += ent->d_name[0] != '.' || std::strlen(ent->d_name) > 2;
    ::closedir(d);
  }
  EXPECT_EQ(entries, 2);
  if (!tagkit::HaveMutagen()) {
    ::unlink(raw.constData());
    GTEST_SKIP() << "python3-mutagen is not installed for /usr/bin/python3";
  }
  // Another program finds the file by the name in the JSON output.
  const tagkit::TRun py = tagkit::Mutagen(
      "import sys, json, os\n"
      "from mutagen.id3 import ID3\n"
      "name = os.fsencode(json.loads(sys.argv[1])['file'])\n"
      "sys.stdout.write(ID3(name)['TIT2'].text[0])",
      {QString::fromUtf8(r.out.trimmed())});
  EXPECT_EQ(py.out, "Neu") << py.err.constData();
  ::unlink(raw.constData());
}

TEST_F(Tool, BadArgumentsGiveStatusTwoAndOneLine) {
  const QStringList cases[] = {
      {},
      {"frobnicate", FMp3},
      {"read"},
      {"write", FMp3, "--set", "nosuchfield=1"},
      {"write", FMp3, "--set", "CueIn=abc"},
      {"write", FMp3, "--set", "novalue"},
      {"write", FMp3, "--set"},
      {"write", "--set", "title=x"},
      {"read", "--flags", "x", FMp3},
  };
  const QByteArray before = ReadAll(FMp3);
  for (const QStringList& args : cases) {
    const TRun r = RunTool(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_GE(r.err.count('\n'), 1) << args.join(' ').toStdString();
    if (!args.isEmpty()) {
      EXPECT_EQ(r.err.count('\n'), 1) << args.join(' ').toStdString();
    }
  }
  // An option the tool does not know: the cause and the usage line, as every executable of the suite does.
  const TRun unknown = RunTool({"read", "--bogus", FMp3});
  EXPECT_EQ(unknown.exitCode, 2);
  const QStringList lines = QString::fromUtf8(unknown.err).split(QLatin1Char(0x0a), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << unknown.err.toStdString();
  EXPECT_TRUE(lines[0].contains("--bogus")) << unknown.err.toStdString();
  EXPECT_TRUE(lines[1].startsWith("Usage: airvane-tags")) << unknown.err.toStdString();
  EXPECT_EQ(ReadAll(FMp3), before);
}

TEST_F(Tool, RemoveCustomDropsOnlyTheCustomItems) {
  const QByteArray head = ReadAll(FMp3).left(4300);
  const TRun r = RunTool({"remove-custom", FMp3});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  EXPECT_EQ(ReadAll(FMp3), head + ApeTag({{"Other", "x"}}));
}
