#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "VideoPlayer.h"
#include "VideoTestFiles.h"

namespace snd = airvane::sound;
using namespace videotest;

TEST(FitPictureSize, KeepsTheDisplayProportionsInsideTheArea) {
  struct TCase {
    QSize area, frame;
    int sarNum, sarDen;
    QSize want;
  } cases[] = {
      {{426, 286}, {320, 240}, 0, 1, {381, 286}},   // 4:3 in a wider window: full height
      {{800, 200}, {320, 240}, 1, 1, {267, 200}},   // very wide window
      {{400, 400}, {320, 240}, 2, 1, {400, 150}},   // pixels twice as wide: 8:3
      {{400, 400}, {720, 576}, 16, 15, {400, 300}}, // PAL 4:3 stored as 5:4
      {{1920, 1080}, {1920, 1080}, 1, 1, {1920, 1080}},
      {{0, 100}, {320, 240}, 1, 1, {}},             // no area yet
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FitPictureSize(c.area, c.frame, c.sarNum, c.sarDen), c.want)
        << c.area.width() << "x" << c.area.height() << " sar " << c.sarNum << ":" << c.sarDen;
}

class VideoPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Decode-only sound read by the test itself: its position is what was taken.
    snd::NullUseManualClock(true);
    snd::Init(0, 44100, 0);
  }
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(FDir.isValid());
  }
  QString Fixture(const char* name, bool (*make)(const QString&)) {
    const QString path = FDir.filePath(name);
    EXPECT_TRUE(make(path)) << name;
    return path;
  }
  static QString BarsFile() {
    static QTemporaryDir dir;
    static const QString path = dir.filePath("bars.mp4");
    static const bool made = MakeBarsThenBlue(path);
    return made ? path : QString();
  }
  // Takes ms of the video's sound, as a mixer playing it would.
  static int TakeSound(snd::THandle chan, int ms, float* peak = nullptr) {
    std::vector<float> buf(size_t(44100) * 2 * size_t(ms) / 1000);
    int taken = 0;
    float loud = 0;
    WaitFor([&] {
      const int got = snd::ChannelGetData(chan, buf.data() + taken / 4, int(buf.size() * 4) - taken);
      if (got > 0) {
        for (int i = 0; i < got / 4; ++i) loud = std::max(loud, std::fabs(buf[size_t(taken / 4 + i)]));
        taken += got;
      }
      return taken >= int(buf.size() * 4);
    });
    if (peak) *peak = loud;
    return taken / 8 * 1000 / 44100;
  }
  QTemporaryDir FDir;
  TRecordingSink FSink;
};

TEST_F(VideoPlayerTest, AFileWithoutSoundFailsWith2005AndATextSaysWhy) {
  const QString path = Fixture("silent.mp4", MakePictureOnly);
  EXPECT_EQ(VideoOpen(path, snd::StreamDecode, &FSink, 0), 0u);
  EXPECT_EQ(VideoLastError(), VideoErrNoSound);
  EXPECT_EQ(VideoLastErrorText(), "the file has no sound stream");
  // Picture only, when asked for: it opens.
  const uint32_t h = VideoOpen(path, snd::StreamDecode, &FSink, VideoOpenNoSound);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(VideoGetAudioChannel(h), 0u);
  VideoClose(h);
}

TEST_F(VideoPlayerTest, AFileThatIsNoVideoFailsWithItsReason) {
  const QString path = FDir.filePath("junk.mp4");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  EXPECT_EQ(VideoOpen(path, snd::StreamDecode, &FSink, 0), 0u);
  EXPECT_EQ(VideoLastError(), VideoErrRender);
  EXPECT_FALSE(VideoLastErrorText().isEmpty());
}

TEST_F(VideoPlayerTest, TheFirstPictureIsShownOnOpenAndASeekShowsTheNewPlace) {
  const QString path = BarsFile();
  ASSERT_FALSE(path.isEmpty());
  const uint32_t h = VideoOpen(path, snd::StreamDecode, &FSink, 0);
  ASSERT_NE(h, 0u) << VideoLastErrorText().toStdString();
  EXPECT_NEAR(double(VideoGetLength(h)), 4000, 60);
  ASSERT_TRUE(WaitFor([&] { return !FSink.pts.empty(); }));
  EXPECT_EQ(FSink.last.size(), QSize(320, 240));
  EXPECT_TRUE(LooksLikeBars(FSink.last));
  EXPECT_EQ(FSink.pts.front(), 0);

  VideoSetPosition(h, 3000);
  ASSERT_TRUE(WaitFor([&] { return FSink.pts.back() >= 3000; }));
  EXPECT_LT(FSink.pts.back(), 3000 + 40);  // the picture at the place, not the key frame before it
  EXPECT_TRUE(LooksBlue(FSink.last));
  EXPECT_NEAR(double(VideoGetPosition(h)), 3000, 3);
  // The sound of the old place (silence) was dropped: what comes now is the tone.
  float peak = 0;
  TakeSound(VideoGetAudioChannel(h), 200, &peak);
  EXPECT_GT(peak, 0.05f);  // the tone is at -18 dB
  VideoClose(h);
}

TEST_F(VideoPlayerTest, PicturesFollowTheSoundThatWasTakenAndLateOnesAreDropped) {
  const QString path = BarsFile();
  ASSERT_FALSE(path.isEmpty());
  const uint32_t h = VideoOpen(path, snd::StreamDecode, &FSink, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(VideoPlay(h));
  ASSERT_TRUE(WaitFor([&] { return !FSink.pts.empty(); }));
  EXPECT_EQ(FSink.pts.size(), 1u);  // nothing more before the sound moves

  const snd::THandle chan = VideoGetAudioChannel(h);
  for (int step = 0; step < 5; ++step) {
    const int ms = step == 2 ? 1000 : 100;  // one long jump: the pictures in between are late
    TakeSound(chan, ms);
    const int64_t clock = VideoGetPosition(h);
    // The picture for the clock: the one due last (40 ms a frame).
    ASSERT_TRUE(WaitFor([&] { return FSink.pts.back() > clock - 40; })) << "step " << step;
    EXPECT_LE(FSink.pts.back(), clock) << "step " << step;
  }
  EXPECT_NEAR(double(VideoGetPosition(h)), 1400, 30);
  const TVideoStats stats = VideoPlayerOf(h)->Stats();
  EXPECT_GE(stats.dropped, 15);  // most of the second jumped over
  for (size_t i = 1; i < FSink.pts.size(); ++i) EXPECT_GT(FSink.pts[i], FSink.pts[i - 1]);

  // Paused, the pictures stand still whatever is decoded.
  ASSERT_TRUE(VideoPause(h));
  const size_t shown = FSink.pts.size();
  TakeSound(chan, 200);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(FSink.pts.size(), shown);
  VideoClose(h);
}

TEST_F(VideoPlayerTest, WidePixelsAreShownWide) {
  const QString path = Fixture("wide.mp4", MakeWidePixels);
  FSink.area = QSize(400, 400);
  const uint32_t h = VideoOpen(path, snd::StreamDecode, &FSink, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(WaitFor([&] { return !FSink.pts.empty(); }));
  EXPECT_EQ(FSink.last.size(), QSize(400, 150));
  EXPECT_TRUE(LooksLikeBars(FSink.last));

  // The window grew: later pictures are scaled to it.
  FSink.area = QSize(800, 800);
  VideoHandleMessage(&FSink);
  VideoSetPosition(h, 500);
  ASSERT_TRUE(WaitFor([&] { return FSink.pts.back() >= 500; }));
  EXPECT_EQ(FSink.last.size(), QSize(800, 300));
  VideoClose(h);
}

TEST_F(VideoPlayerTest, UnknownAndClosedHandlesDoNothing) {
  for (const uint32_t h : {0u, 77u}) {
    EXPECT_FALSE(VideoPlay(h));
    EXPECT_FALSE(VideoPause(h));
    EXPECT_EQ(VideoGetLength(h), -1);
    EXPECT_EQ(VideoGetPosition(h), -1);
    EXPECT_EQ(VideoGetAudioChannel(h), 0u);
    VideoSetPosition(h, 100);
    VideoClose(h);
  }
  const QString path = BarsFile();
  ASSERT_FALSE(path.isEmpty());
  const uint32_t h = VideoOpen(path, snd::StreamDecode, &FSink, 0);
  ASSERT_NE(h, 0u);
  VideoClose(h);
  EXPECT_FALSE(VideoPlay(h));
  EXPECT_EQ(VideoGetPosition(h), -1);
  // The handle is free again for the next file.
  EXPECT_EQ(VideoOpen(path, snd::StreamDecode, &FSink, 0), h);
  VideoClose(h);
}
