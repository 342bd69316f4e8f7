#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "BaseType.h"
#include "MessageBus.h"
#include "PlayerLink.h"

namespace {

// The player stand-in in a private bus folder, so endpoints of tests running
// beside this one cannot answer in its place.
class TPlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FRuntime.isValid() && FData.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
    ASSERT_EQ(platform::BusFolder(), FRuntime.path() + "/airvane/") << "the bus folder was fixed before the test";
    const QString exe = qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-player";
    ASSERT_TRUE(QFile::exists(exe)) << exe.toStdString();
    FPlayer.setProgram(exe);
    FPlayer.setArguments({"--data", FData.path(), "--title", "Airvane Player (stand-in)"});
    FPlayer.start();
    ASSERT_TRUE(FPlayer.waitForStarted(5000));
    ASSERT_TRUE(ReadLineStartingWith("ready ", &FReadyLine));
    FHandle = FReadyLine.mid(6).trimmed().toUInt();
    ASSERT_NE(FHandle, 0u);
  }
  void TearDown() override {
    FPlayer.kill();
    FPlayer.waitForFinished(3000);
  }

  bool ReadLineStartingWith(const QString& prefix, QString* line = nullptr, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
      while (FPlayer.canReadLine()) {
        const QString l = QString::fromUtf8(FPlayer.readLine()).trimmed();
        FSeen << l;
        if (l.startsWith(prefix)) {
          if (line) *line = l;
          return true;
        }
      }
      FPlayer.waitForReadyRead(100);
    }
    return false;
  }

  void WriteHandoff(const QString& relative, const QString& text) {
    const QString path = FData.path() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xFF\xFE", 2);
    f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  }

  QTemporaryDir FRuntime, FData;
  QProcess FPlayer;
  QString FReadyLine;
  QStringList FSeen;
  platform::THandle FHandle = 0;
};

}  // namespace

TEST(PlayerLink, LibraryHandoffParameterCarriesTheInsertionMode) {
  EXPECT_EQ(LibraryHandoffParam(imToEnd), 65537);
  EXPECT_EQ(LibraryHandoffParam(imAfterPlaying), 131073);
  EXPECT_EQ(LibraryHandoffParam(imAfterCursor), 196609);
  EXPECT_NE(kPlayerLivenessValue, kGeneratorLivenessValue);
}

TEST_F(TPlayerFixture, ExportReachesTheKnownPlayerWithItsHandoffFile) {
  platform::THandle player = FHandle;
  const bool ok = ExportToPlayer(player, imAfterPlaying, [&] {
    WriteHandoff(kLibraryHandoffFile, "#EXTM3U\r\n#EXTINF:215,Abba - Waterloo\r\n/music/Abba - Waterloo.mp3\r\n");
    return true;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(player, FHandle);
  QString line;
  ASSERT_TRUE(ReadLineStartingWith("playlist-ready", &line)) << FSeen.join('\n').toStdString();
  EXPECT_EQ(line, "playlist-ready library mode 2");
  ASSERT_TRUE(ReadLineStartingWith("entries ", &line));
  EXPECT_TRUE(line.startsWith("entries 1 ")) << line.toStdString();
  ASSERT_TRUE(ReadLineStartingWith("entry ", &line));
  EXPECT_EQ(line, "entry 215|||/music/Abba - Waterloo.mp3");
}

TEST_F(TPlayerFixture, ExportFindsThePlayerByTitleWhenTheStoredHandleIsStale) {
  platform::THandle player = 0;
  EXPECT_TRUE(ExportToPlayer(player, imToEnd, [] { return true; }));
  EXPECT_EQ(player, FHandle);
  QString line;
  ASSERT_TRUE(ReadLineStartingWith("playlist-ready", &line));
  EXPECT_EQ(line, "playlist-ready library mode 1");
  // A failed hand-off write stops the export before anything is sent.
  EXPECT_FALSE(ExportToPlayer(player, imToEnd, [] { return false; }));
}

TEST_F(TPlayerFixture, LivenessAndCopyDataAnswers) {
  int32_t answer = 0;
  ASSERT_TRUE(platform::SendBusMessage(FHandle, WM_GEN_ACTIVATE, 0, 0, kPlayerQueryTimeoutMs, &answer));
  EXPECT_EQ(answer, kPlayerLivenessValue);
  EXPECT_TRUE(SendCopyData(FHandle, QString::fromUtf8("open: 2 (Невозможно открыть)"), 1));
  QString line;
  ASSERT_TRUE(ReadLineStartingWith("copydata", &line));
  EXPECT_EQ(line, QString::fromUtf8("copydata 1 open: 2 (Невозможно открыть)"));
  EXPECT_EQ(FindPlayerWindow(), FHandle);
}

TEST(PlayerLink, CopyDataSendsTheTextWithItsZeroAndTwoBytesMore) {
  platform::TMessageEndpoint ep("copy-data receiver");
  QByteArray got;
  uint32_t tag = 0;
  ep.SetHandler([&](const platform::TBusMessage& m) -> int32_t {
    got = m.data;
    tag = m.dataTag;
    return 1;
  });
  ASSERT_TRUE(SendCopyData(ep.Handle(), "abc", 7));
  EXPECT_EQ(tag, 7u);
  ASSERT_EQ(got.size(), (3 + 2) * 2);
  EXPECT_EQ(got, QByteArray("a\0b\0c\0\0\0\0\0", 10));
}
