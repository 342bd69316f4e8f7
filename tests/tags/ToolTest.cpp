// Runs the built airvane-tags executable on fixtures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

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

TRun RunTool(const QStringList& args) {
  QProcess p;
  p.start(ToolPath(), args);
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

  ASSERT_TRUE(QDir(FDir.path()).mkdir("c.mp3~"));
  const QString blocked = FDir.filePath("c.mp3");
  ASSERT_TRUE(WriteAll(blocked, AudioBytes(500)));
  const TRun failed = RunTool({"write", blocked, "--set", "title=x"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.contains("An error occured while saving tag information!"))
      << failed.err.constData();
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
      {"read", "--bogus", FMp3},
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
  EXPECT_EQ(ReadAll(FMp3), before);
}

TEST_F(Tool, RemoveCustomDropsTheApeTag) {
  const QByteArray head = ReadAll(FMp3).left(4300);
  const TRun r = RunTool({"remove-custom", FMp3});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  EXPECT_EQ(ReadAll(FMp3), head);
}
