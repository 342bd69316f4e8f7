#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include "AudioErrors.h"
#include "CodePage.h"
#include "IcyServer.h"
#include "NetAudio.h"
#include "StreamTestUtil.h"

namespace snd = airvane::sound;
using airvane::test::TIcyRoute;
using airvane::test::TIcyServer;
using streamtest::Settle;
using streamtest::TRecorder;
using streamtest::WaitFor;

namespace {

// A stream player on a loopback server. The channel's part is played by the
// test: the ready callback takes the decode-only stream, which the waits drain
// as a mixer would.
class NetStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snd::NullUseManualClock(true);
    snd::Init(0, 48000, 0);
    snd::SetDevice(0);
    FMp3 = streamtest::Mp3Tone();
    ASSERT_FALSE(FMp3.isEmpty());
  }
  void TearDown() override {
    FPlayer.reset();
    if (FTaken) snd::StreamFree(FTaken);
  }

  TNetStreamPlay& Open(const QString& url, int bufferMs = 500) {
    FPlayer = std::make_unique<TNetStreamPlay>(&FOwner);
    FOwner.player = FPlayer.get();
    FPlayer->SetUrl(url);
    FPlayer->SetFlags(snd::StreamDecode);
    FPlayer->SetBufferMs(bufferMs);
    FPlayer->SetRestartTimeoutMs(50);
    FPlayer->SetReadyCallback([this](int errCode) {
      FCallbacks.push_back(errCode);
      FCallbackThread = QThread::currentThread();
      if (errCode == 0) FTaken = FPlayer->Chan();
    });
    FPlayer->CreateStream();
    return *FPlayer;
  }
  // Pulls what the channel would play, so the worker keeps reading.
  void Drain() {
    if (!FTaken) return;
    float buffer[4096];
    while (snd::ChannelGetData(FTaken, buffer, sizeof buffer) > 0) {
    }
  }
  bool WaitEvent(int64_t netEvent, int count = 1) {
    return WaitFor([&] { return FOwner.Count(netEvent) >= count; }, 15000, [this] { Drain(); });
  }

  TIcyServer FServer;
  TRecorder FOwner;
  std::unique_ptr<TNetStreamPlay> FPlayer;
  std::vector<int> FCallbacks;
  QThread* FCallbackThread = nullptr;
  snd::THandle FTaken = 0;
  QByteArray FMp3;
};

struct TNameCase {
  const char* name;
  std::vector<QByteArray> headers;
  QString station;
  QString bitrate;
};

class StationNameTest : public NetStreamTest, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(StationNameTest, NameAndBitrateFromTheHeaders) {
  TIcyRoute route;
  route.headers = GetParam().headers;
  route.body = FMp3;
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  TNetStreamPlay& p = Open(FServer.Url("/stream"));
  ASSERT_TRUE(WaitEvent(nsReady));
  EXPECT_EQ(p.StrName(), GetParam().station);
  EXPECT_EQ(p.Bitrate(), GetParam().bitrate);
  EXPECT_TRUE(p.ReadyChan());
  EXPECT_EQ(p.ErrCode(), 0);
  EXPECT_EQ(FCallbacks, std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(
    Headers, StationNameTest,
    ::testing::Values(
        TNameCase{"NameAndBitrate", {"icy-name:Radio One", "icy-br:128"}, "Radio One", "128"},
        TNameCase{"DescriptionAlone", {"icy-description:Hits"}, "Hits", ""},
        TNameCase{"NameWinsOverDescription", {"icy-description:Hits", "icy-name:Radio One"}, "Radio One", ""},
        TNameCase{"AnyCaseTrimmed", {"ICY-NAME:   Padded  ", "Icy-Br: 64 "}, "Padded", "64"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetStreamTest, TitlesFollowTheMetadataInOrder) {
  platform::SetAnsiCodePage("CP1251");
  // Titles far enough apart for the reader's look-ahead, as on a real station.
  TIcyRoute route;
  route.body = streamtest::Mp3Tone(12);
  route.metaInt = 4000;
  route.titles = {
      {0, "StreamTitle='Artist - Song';StreamUrl='';"},
      {52000, "StreamTitle='Rock; Roll';StreamUrl='';"},
      {100000,
       "StreamTitle='\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe - \xd0\x93\xd1\x80\xd1\x83\xd0\xbf\xd0\xbf\xd0"
       "\xb0 \xd0\xba\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb8';"},
      {148000, "StreamTitle='\xc0\xf0\xe8\xff - \xd8\xf2\xe8\xeb\xfc';"}};
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  Open(FServer.Url("/stream"));
  EXPECT_TRUE(WaitEvent(nsTitle, 4));
  platform::SetAnsiCodePage({});
  const std::vector<QString> expected = {"Artist - Song", "Rock; Roll",
                                         QString::fromUtf8("Кино - Группа крови"),
                                         QString::fromUtf8("Ария - Штиль")};
  EXPECT_EQ(FOwner.Texts(nsTitle), expected);
}

TEST_F(NetStreamTest, ReadyFollowsBufferingAndNamesAndTheFirstTitle) {
  TIcyRoute route;
  route.headers = {"icy-name:Radio One"};
  route.body = FMp3;
  route.metaInt = 2000;  // the first title comes well inside the buffer
  route.titles = {{0, "StreamTitle='First';"}};
  route.bytesPerSecond = 32000;  // twice real time, so the buffer fills in steps
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  Open(FServer.Url("/stream"));
  ASSERT_TRUE(WaitEvent(nsReady));
  // The events in the order the owner saw them, ready last.
  std::vector<int64_t> order;
  for (const auto& e : FOwner.events)
    if (order.empty() || order.back() != e.wParam) order.push_back(e.wParam);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), nsReady);
  const auto pos = [&](int64_t ev) { return std::find(order.begin(), order.end(), ev) - order.begin(); };
  EXPECT_LT(pos(nsNames), pos(nsReady));
  EXPECT_LT(pos(nsTitle), pos(nsReady));

  // Buffering is announced on change only, rising, and cleared when ready.
  std::vector<QString> buffer;
  for (const QString& s : FOwner.Texts(nsStatus))
    if (s.startsWith("Buffer: ")) buffer.push_back(s);
  ASSERT_GE(buffer.size(), 2u);
  for (size_t i = 1; i < buffer.size(); ++i) {
    EXPECT_NE(buffer[i], buffer[i - 1]);
    EXPECT_GT(buffer[i].mid(8).chopped(1).toInt(), buffer[i - 1].mid(8).chopped(1).toInt());
  }
  EXPECT_GT(buffer.back().mid(8).chopped(1).toInt(), 75);
  EXPECT_EQ(FOwner.Texts(nsStatus).back(), "");
  EXPECT_EQ(FCallbackThread, QThread::currentThread());
}

struct TPlaylistServe {
  const char* name;
  QByteArray path;
  QByteArray contentType;
  QByteArray body;  // %1 = the stream address
};

class PlaylistAnswerTest : public NetStreamTest, public ::testing::WithParamInterface<TPlaylistServe> {};

TEST_P(PlaylistAnswerTest, FollowedToItsFirstStream) {
  TIcyRoute stream;
  stream.body = FMp3;
  stream.headers = {"icy-name:Behind The List"};
  FServer.AddRoute("/live", stream);
  ASSERT_TRUE(FServer.Start());
  TIcyRoute list;
  list.statusLine = "HTTP/1.0 200 OK";
  list.contentType = GetParam().contentType;
  list.body = QString::fromLatin1(GetParam().body).arg(FServer.Url("/live")).toUtf8();
  FServer.AddRoute(GetParam().path, list);
  TNetStreamPlay& p = Open(FServer.Url(QString::fromLatin1(GetParam().path)));
  ASSERT_TRUE(WaitEvent(nsReady));
  EXPECT_EQ(p.StrName(), "Behind The List");
  EXPECT_EQ(FServer.Requests(GetParam().path), 1);
  EXPECT_EQ(FServer.Requests("/live"), 1);
  EXPECT_EQ(FServer.Requests("/second"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PlaylistAnswerTest,
    ::testing::Values(
        TPlaylistServe{"Pls", "/radio", "audio/x-scpls",
                       "[playlist]\nNumberOfEntries=2\nFile1=%1\nFile2=http://127.0.0.1:1/second\n"},
        TPlaylistServe{"M3u", "/radio.m3u", "audio/x-mpegurl",
                       "#EXTM3U\n#EXTINF:-1,Radio\n%1\nhttp://127.0.0.1:1/second\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetStreamTest, APlaylistSentAsPlainTextIsFollowed) {
  TIcyRoute stream;
  stream.body = FMp3;
  stream.headers = {"icy-name:Behind The Text"};
  FServer.AddRoute("/live", stream);
  ASSERT_TRUE(FServer.Start());
  TIcyRoute list;
  list.statusLine = "HTTP/1.0 200 OK";
  list.contentType = "text/plain";
  list.body = "[playlist]\nFile1=" + FServer.Url("/live").toUtf8() + "\n";
  FServer.AddRoute("/listen", list);
  TNetStreamPlay& p = Open(FServer.Url("/listen"));
  ASSERT_TRUE(WaitEvent(nsReady));
  EXPECT_EQ(p.StrName(), "Behind The Text");
  EXPECT_EQ(FServer.Requests("/listen"), 1);
}

// Windows Media servers send the stream itself under the ASX type; the ASF
// content description names the station.
TEST_F(NetStreamTest, AWindowsMediaStreamUnderTheAsxType) {
  if (!streamtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  const QString path = dir.filePath("live.asf");
  ASSERT_EQ(
      QProcess::execute("ffmpeg", {"-v", "quiet", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=3:sample_rate=44100", "-ac", "2", "-c:a",
                                   "wmav2", "-b:a", "128k", "-metadata", "title=WM Station", path}),
      0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TIcyRoute route;
  route.statusLine = "HTTP/1.0 200 OK";
  route.contentType = "video/x-ms-asf";
  route.body = f.readAll();
  FServer.AddRoute("/wm", route);
  ASSERT_TRUE(FServer.Start());
  TNetStreamPlay& p = Open(FServer.Url("/wm"));
  ASSERT_TRUE(WaitEvent(nsReady));
  EXPECT_TRUE(p.MmsStream());
  EXPECT_EQ(p.StrName(), "WM Station");
  EXPECT_EQ(p.Bitrate(), "128");
  EXPECT_EQ(FServer.Requests("/wm"), 1);
}

TEST_F(NetStreamTest, RefusedTwiceFailsWithTheReason) {
  TNetStreamPlay& p = Open(QString("http://127.0.0.1:%1/stream").arg(TIcyServer::RefusingPort()));
  ASSERT_TRUE(WaitEvent(nsFailed));
  Settle();
  EXPECT_EQ(p.ErrCode(), 2);
  EXPECT_EQ(BassErrorText(p.ErrCode()), "can't open the file/invalid server address");
  EXPECT_EQ(FOwner.Count(nsFailed), 1);
  EXPECT_EQ(FOwner.Count(nsReady), 0);
  EXPECT_EQ(FCallbacks, std::vector<int>{2});
  EXPECT_TRUE(p.Stopped());
  EXPECT_TRUE(WaitFor([&] { return p.CanDestroy(); }));
}

TEST_F(NetStreamTest, AFailingServerIsAskedTwice) {
  ASSERT_TRUE(FServer.Start());  // no route: every request gets 404
  TNetStreamPlay& p = Open(FServer.Url("/gone"));
  ASSERT_TRUE(WaitEvent(nsFailed));
  EXPECT_EQ(FServer.Requests("/gone"), 2);
  EXPECT_EQ(p.ErrCode(), 2);
}

TEST_F(NetStreamTest, StopWhileBufferingEndsWithoutReady) {
  TIcyRoute route;
  route.body = FMp3;
  route.stallAfter = 6000;  // well short of the buffer
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  TNetStreamPlay& p = Open(FServer.Url("/stream"), 2000);
  ASSERT_TRUE(WaitFor([&] {
    for (const QString& s : FOwner.Texts(nsStatus))
      if (s.startsWith("Buffer: ")) return true;
    return false;
  }));
  EXPECT_NE(p.Chan(), 0u);
  p.SetStopFlag(true);
  EXPECT_EQ(p.Chan(), 0u);  // freed at once
  EXPECT_TRUE(WaitFor([&] { return p.CanDestroy(); }));
  Settle();
  EXPECT_EQ(FOwner.Count(nsReady), 0);
  EXPECT_EQ(FOwner.Count(nsFailed), 0);
  EXPECT_TRUE(FCallbacks.empty());
}

TEST_F(NetStreamTest, StopDuringConnectEndsTheWorker) {
  TIcyRoute route;
  route.silent = true;  // takes the request, never answers
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  TNetStreamPlay& p = Open(FServer.Url("/stream"));
  ASSERT_TRUE(WaitFor([&] { return FServer.Requests("/stream") == 1; }));
  p.SetStopFlag(true);
  EXPECT_TRUE(WaitFor([&] { return p.CanDestroy(); }));
  Settle();
  EXPECT_EQ(FOwner.Count(nsFailed), 0);
  EXPECT_EQ(FOwner.Count(nsReady), 0);
  EXPECT_TRUE(FCallbacks.empty());
  EXPECT_EQ(FServer.Requests("/stream"), 1);
}

TEST_F(NetStreamTest, DestroyedWhileBufferingNeverCallsBack) {
  TIcyRoute route;
  route.body = FMp3;
  route.stallAfter = 6000;
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  Open(FServer.Url("/stream"), 2000);
  ASSERT_TRUE(WaitFor([&] { return FOwner.Count(nsStatus) > 0; }));
  FPlayer.reset();  // waits for its worker
  Settle();
  EXPECT_TRUE(FCallbacks.empty());
  EXPECT_EQ(FOwner.Count(nsReady), 0);
}

TEST_F(NetStreamTest, AddressIsSentPercentEncoded) {
  TIcyRoute route;
  route.body = FMp3;
  const QByteArray encoded = "/%D1%80%D0%B0%D0%B4%D0%B8%D0%BE%20%D1%8D%D1%84%D0%B8%D1%80";
  FServer.AddRoute(encoded, route);
  ASSERT_TRUE(FServer.Start());
  platform::SetAnsiCodePage("CP1251");
  Open(FServer.Url(QString::fromUtf8("/радио эфир")));
  const bool ready = WaitEvent(nsReady);
  platform::SetAnsiCodePage({});
  EXPECT_TRUE(ready);
  ASSERT_FALSE(FServer.RequestPaths().empty());
  EXPECT_EQ(FServer.RequestPaths().front(), encoded);
}

TEST_F(NetStreamTest, StreamEndReachesTheChannel) {
  TIcyRoute route;
  route.body = FMp3;  // the server closes after the body
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  TNetStreamPlay& p = Open(FServer.Url("/stream"));
  ASSERT_TRUE(WaitEvent(nsReady));
  EXPECT_FALSE(p.Stopped());
  EXPECT_TRUE(WaitFor([&] { return p.Stopped(); }, 15000, [this] { Drain(); }));
  EXPECT_TRUE(WaitFor([&] { return p.CanDestroy(); }));
}

TEST_F(NetStreamTest, ReadsNoFurtherThanTheBufferAhead) {
  TIcyRoute route;
  route.body = streamtest::Mp3Tone(12);  // sent as fast as it is read
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  TNetStreamPlay& p = Open(FServer.Url("/stream"), 500);
  ASSERT_TRUE(WaitFor([&] { return FOwner.Count(nsReady) == 1; }));
  Settle(300);  // nobody plays: the worker must wait, not queue the whole stream
  const int64_t bufferBytes = int64_t(44100) / 2 * 2 * 4;
  const int64_t oneFrame = 1152 * 2 * 4;
  EXPECT_LE(snd::StreamPutData(p.Chan(), nullptr, 0), bufferBytes + oneFrame);
  EXPECT_FALSE(p.CanDestroy());
}

// Ogg streams carry the title as a Vorbis comment; a chained stream changes it.
TEST_F(NetStreamTest, OggTitleIsTheTitleComment) {
  if (!streamtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  QByteArray body;
  int serial = 1000;
  for (const char* title : {"Erste", "Zweite"}) {
    const QString path = dir.filePath(QString("%1.ogg").arg(title));
    const int rc =
        QProcess::execute("ffmpeg", {"-v", "quiet", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2", "-c:a",
                                     "libvorbis", "-serial_offset", QString::number(serial), "-metadata",
                                     "SUBTITLE=Wrong", "-metadata", QString("TITLE=%1").arg(title), path});
    ASSERT_EQ(rc, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    body += f.readAll();
    serial += 1000;
  }
  TIcyRoute route;
  route.statusLine = "HTTP/1.0 200 OK";
  route.contentType = "application/ogg";
  route.body = body;
  FServer.AddRoute("/stream.ogg", route);
  ASSERT_TRUE(FServer.Start());
  Open(FServer.Url("/stream.ogg"));
  ASSERT_TRUE(WaitEvent(nsReady));
  ASSERT_FALSE(FOwner.Texts(nsTitle).empty());
  EXPECT_EQ(FOwner.Texts(nsTitle).front(), "Erste");
  EXPECT_TRUE(WaitEvent(nsTitle, 2));
  EXPECT_EQ(FOwner.Texts(nsTitle), (std::vector<QString>{"Erste", "Zweite"}));
}

}  // namespace
