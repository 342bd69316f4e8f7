#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "AudioEngine.h"
#include "AudioErrors.h"
#include "DataFolder.h"
#include "Shell.h"
#include "ScreenSaver.h"
#include "ScreenSaverFake.h"
#include "VideoTestFiles.h"
#include "com_settings.h"
#include "frm_VideoWindow.h"

namespace snd = airvane::sound;
using namespace videotest;

namespace {

// With AIRVANE_VIDEO_PNG_DIR set, the window's pictures are kept there to be looked at.
void KeepPng(const QImage& image, const char* name) {
  const QString dir = qEnvironmentVariable("AIRVANE_VIDEO_PNG_DIR");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath(QString::fromLatin1(name) + ".png"));
}

// A video player that knows no length, over a sound stream of a known one.
class TNoLengthPlayer : public TVideoPlayer {
 public:
  explicit TNoLengthPlayer(QString sound) : FSound(std::move(sound)) {}
  int Open(const QString&, uint32_t flags) override {
    FChan = snd::StreamCreateFile(FSound, flags);
    return FChan ? 0 : 2004;
  }
  snd::THandle AudioChannel() const override { return FChan; }
  int64_t LengthMs() override { return -1; }
  int64_t PositionMs() override { return 0; }
  void SetPositionMs(int64_t) override {}
  bool Play() override { return true; }
  bool Pause() override { return true; }
  void Close() override {}
  void ShowWindow(const TVideoWindowRequest&) override {}

 private:
  QString FSound;
  snd::THandle FChan = 0;
};

}  // namespace

// The channel on the no-sound device with its manual clock, through the main
// mixer, the pictures in the process's video window.
class EngineVideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The window keeps its position in the data folder: a folder of the test's own.
    static QTemporaryDir programDir;
    platform::SetApplicationFolder(programDir.path());
    ResetDataFolder();
    snd::NullUseManualClock(true);
    if (!SysIni) TAudioInit::AudioInit(nullptr);
    TAudioInit::InitDevice(0, 0);
    snd::SetDevice(0);
    TAudioInit::InitMixerChannel(0, true);
  }
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    RegisterVideoOutput();
    FEngine = std::make_unique<TAudioEngine>(nullptr);
    FEngine->UseMixer = true;
    FEngine->DeviceIDX = 0;
    FEngine->SetWatchTimerEnabled(false);
  }
  void TearDown() override {
    FEngine.reset();
    if (VideoWindow()) VideoWindow()->resize(426, 286);
  }
  static QString Bars() {
    static QTemporaryDir dir;
    static const QString path = dir.filePath("bars.mp4");
    static const bool made = MakeBarsThenBlue(path);
    return made ? path : QString();
  }
  // Plays ms on the no-sound device and runs the watch step, as the timer would.
  void Play(int ms) {
    for (int done = 0; done < ms; done += 50) {
      snd::NullAdvance(50);
      FEngine->ATimerTimer();
      QCoreApplication::processEvents();
    }
  }
  std::unique_ptr<TAudioEngine> FEngine;
};

TEST_F(EngineVideoTest, AVideoPlaysInTheWindowFromTheStartAfterASeekAndAfterAResize) {
  const QString path = Bars();
  ASSERT_FALSE(path.isEmpty());
  FEngine->CreateChannel(path, nullptr);
  ASSERT_EQ(FEngine->ErrCode, 0) << BassErrorText(FEngine->ErrCode).toStdString();
  ASSERT_EQ(FEngine->EngineState(), psPaused);
  EXPECT_TRUE(FEngine->VideoNow());
  EXPECT_NEAR(FEngine->GetSongLen, 4000, 60);
  TVideoWindowFrm* w = VideoWindow();
  ASSERT_TRUE(w->isVisible());  // shown for videos by default
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  ASSERT_TRUE(WaitFor([&] { return !w->CurrentPicture().isNull(); }));
  QImage shot = w->grab().toImage();
  KeepPng(shot, "start");
  EXPECT_EQ(w->PictureRect(), QRect(22, 0, 381, 286));
  EXPECT_TRUE(LooksLikeBars(shot.copy(w->PictureRect())));

  // The sound goes through the mixer: the clock is what the mixer played.
  FEngine->Play();
  EXPECT_EQ(FEngine->EngineState(), psPlaying);
  Play(500);
  EXPECT_NEAR(FEngine->GetSongPos(), 500, 60);

  FEngine->SetSongPos(3000);
  ASSERT_TRUE(WaitFor([&] { return LooksBlue(w->CurrentPicture()); }));
  Play(200);
  EXPECT_NEAR(FEngine->GetSongPos(), 3200, 60);
  shot = w->grab().toImage();
  KeepPng(shot, "seek");
  EXPECT_TRUE(LooksBlue(shot.copy(w->PictureRect())));
  EXPECT_EQ(shot.pixel(5, 143), qRgb(0, 0, 0));  // the bar beside the picture

  FEngine->SetSongPos(1000);
  w->resize(640, 240);
  ASSERT_TRUE(WaitFor([&] { return w->CurrentPicture().size() == QSize(320, 240); }));
  QCoreApplication::processEvents();
  shot = w->grab().toImage();
  KeepPng(shot, "resize");
  EXPECT_EQ(w->PictureRect(), QRect(160, 0, 320, 240));
  EXPECT_TRUE(LooksLikeBars(shot.copy(w->PictureRect())));

  // To the end: the channel ends with its sound.
  FEngine->SetSongPos(3800);
  ASSERT_TRUE(WaitFor([&] {
    Play(50);  // the sound plays as it arrives from the decoder
    return FEngine->EngineState() == psEnded;
  }));
  EXPECT_GE(FEngine->GetSongPos(), 3900);
  FEngine->Stop();
  EXPECT_FALSE(FEngine->VideoNow());
  EXPECT_EQ(FEngine->SourceChannel(), 0u);
}

TEST_F(EngineVideoTest, AVideoWithoutSoundFailsWith2005AndItsText) {
  QTemporaryDir dir;
  const QString path = dir.filePath("silent.mp4");
  ASSERT_TRUE(MakePictureOnly(path));
  FEngine->CreateChannel(path, nullptr);
  EXPECT_EQ(FEngine->ErrCode, 2005);
  EXPECT_EQ(FEngine->EngineState(), psStopped);
  EXPECT_EQ(BassErrorText(2005), "the video has no sound stream");
}

TEST_F(EngineVideoTest, ALengthTheContainerDoesNotKnowIsTheSoundsLength) {
  QTemporaryDir dir;
  const QString wav = dir.filePath("tone.wav");
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "sine=d=2:r=44100", wav}));
  TVideoSupport fake;
  fake.create = [wav] { return std::make_unique<TNoLengthPlayer>(wav); };
  RegisterVideoPlayer(fake);
  FEngine->CreateChannel(dir.filePath("clip.mp4"), nullptr);
  ASSERT_EQ(FEngine->ErrCode, 0);
  EXPECT_NEAR(FEngine->GetSongLen, 2000, 5);
  FEngine->Play();
  Play(200);
  EXPECT_EQ(FEngine->EngineState(), psPlaying);  // not ended at once
  RegisterVideoOutput();
}

TEST_F(EngineVideoTest, FadeOutStopsAVideoAtOnceAndAnAudioTrackMayHideTheWindow) {
  const QString path = Bars();
  ASSERT_FALSE(path.isEmpty());
  FEngine->CreateChannel(path, nullptr);
  ASSERT_EQ(FEngine->ErrCode, 0);
  FEngine->Play();
  FEngine->FadeOut();
  EXPECT_EQ(FEngine->EngineState(), psStopped);
  EXPECT_FALSE(FEngine->VideoNow());

  QTemporaryDir dir;
  const QString wav = dir.filePath("tone.wav");
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "sine=d=1:r=44100", wav}));
  ASSERT_TRUE(VideoWindow()->isVisible());
  PlayerIni().SetHideVideoWindowOnAudioTrack(true);
  FEngine->CreateChannel(wav, nullptr);
  PlayerIni().SetHideVideoWindowOnAudioTrack(false);
  EXPECT_EQ(FEngine->ErrCode, 0);
  EXPECT_FALSE(VideoWindow()->isVisible());
}

TEST_F(EngineVideoTest, TheVideoSettingsDecideHowTheWindowIsShown) {
  const QString path = Bars();
  ASSERT_FALSE(path.isEmpty());
  TPlayerIni& player = PlayerIni();
  TVideoWindowFrm* w = VideoWindow();
  struct TCase {
    bool show, fullscreen, onTop;
    int monitor;
    bool shown, full;
  } cases[] = {
      {false, false, false, 0, false, false},  // not shown at all
      {true, false, false, 0, true, false},
      {false, true, false, 3, true, true},     // full screen on monitor 3 of 1: the window's own
      {true, false, true, 0, true, false},     // kept on top
  };
  for (const TCase& c : cases) {
    w->hide();
    player.SetbShowVideoWindow(c.show);
    player.SetbVideoGoFullscreen(c.fullscreen);
    player.SetbVideoWindowAlwaysTop(c.onTop);
    player.SetiVideoMonitorNum(c.monitor);
    FEngine->CreateChannel(path, nullptr);
    ASSERT_EQ(FEngine->ErrCode, 0);
    EXPECT_EQ(w->isVisible(), c.shown) << c.show << c.fullscreen;
    EXPECT_EQ(w->IsFullscreen(), c.full);
    if (c.full) {
      EXPECT_EQ(w->geometry(), w->screen()->geometry());
    }
    if (c.onTop) {
      EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    }
    FEngine->Stop();
    w->ExitFullscreen();
  }
  player.SetbShowVideoWindow(true);
  player.SetbVideoGoFullscreen(false);
  player.SetbVideoWindowAlwaysTop(false);
  player.SetiVideoMonitorNum(0);
}

TEST_F(EngineVideoTest, TheScreenSaverIsHeldOffOnlyWhileAVideoPlays) {
  screensavertest::TPrivateBus bus;
  const QString address = bus.Start();
  if (address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  const QString path = Bars();
  ASSERT_FALSE(path.isEmpty());
  QThread serviceThread;
  serviceThread.start();
  screensavertest::TFakeScreenSaver service;
  service.moveToThread(&serviceThread);
  QDBusConnection serviceBus = QDBusConnection::connectToBus(address, "engine-screensaver");
  ASSERT_TRUE(serviceBus.registerService("org.freedesktop.ScreenSaver"));
  ASSERT_TRUE(serviceBus.registerObject("/org/freedesktop/ScreenSaver", &service, QDBusConnection::ExportAllSlots));
  ScreenSaverInhibit().UseBus(QDBusConnection::connectToBus(address, "engine-player"));

  FEngine->CreateChannel(path, nullptr);
  ASSERT_EQ(FEngine->ErrCode, 0);
  EXPECT_EQ(service.inhibits, 0);  // loaded, not playing
  FEngine->Play();
  EXPECT_EQ(service.inhibits, 1);
  EXPECT_TRUE(ScreenSaverInhibit().Holding());
  FEngine->Pause();
  EXPECT_EQ(service.uninhibits, 1);
  FEngine->Play();
  FEngine->Play();  // playing already: still one hold
  EXPECT_EQ(service.inhibits, 2);
  FEngine->Stop();
  EXPECT_EQ(service.uninhibits, 2);
  EXPECT_FALSE(ScreenSaverInhibit().Holding());

  // An audio track holds nothing.
  QTemporaryDir dir;
  const QString wav = dir.filePath("tone.wav");
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "sine=d=1:r=44100", wav}));
  FEngine->CreateChannel(wav, nullptr);
  FEngine->Play();
  EXPECT_EQ(service.inhibits, 2);
  FEngine->Stop();

  ScreenSaverInhibit().UseBus(QDBusConnection::sessionBus());
  serviceBus.unregisterObject("/org/freedesktop/ScreenSaver");
  QDBusConnection::disconnectFromBus("engine-screensaver");
  QDBusConnection::disconnectFromBus("engine-player");
  serviceThread.quit();
  serviceThread.wait();
}
