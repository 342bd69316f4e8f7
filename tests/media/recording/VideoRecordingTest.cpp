// The picture's clock on a real device: what a listener hears lags what the
// mixer has taken by the device's queue, and the picture follows the heard sound.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "AudioEngine.h"
#include "PulseSink.h"
#include "VideoTestFiles.h"
#include "com_settings.h"
#include "frm_VideoWindow.h"

namespace snd = airvane::sound;
using airvane::sound::test::TPulseSink;

TEST(VideoOnADevice, ThePictureClockIsTheHeardSoundNotWhatWasDecoded) {
  if (!videotest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TPulseSink sink;
  const QString why = sink.Start();
  if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
  QTemporaryDir dir;
  const QString path = dir.filePath("bars.mp4");
  ASSERT_TRUE(videotest::MakeBarsThenBlue(path, "mpeg4"));

  TAudioInit::AudioInit(nullptr);
  SysIni->SetMixerFreq(48000);
  TAudioInit::InitDevice(1, 0);
  ASSERT_EQ(snd::GetDevice(), 1) << "the PulseAudio device did not open: " << snd::ErrorGetCode();
  TAudioInit::InitMixerChannel(0, true);
  RegisterVideoOutput();
  {
    TAudioEngine engine(nullptr);
    engine.UseMixer = true;
    engine.DeviceIDX = 1;
    engine.CreateChannel(path, nullptr);
    ASSERT_EQ(engine.ErrCode, 0);
    engine.Play();
    ASSERT_TRUE(videotest::WaitFor([&] { return engine.GetSongPos() > 800; }));
    const snd::THandle chan = engine.SourceChannel();
    std::vector<int> lags;
    for (int i = 0; i < 20; ++i) {
      const int64_t taken = snd::ChannelGetPosition(chan);
      const int heard = engine.GetSongPos();
      lags.push_back(int(snd::ChannelBytes2Seconds(chan, taken) * 1000) - heard);
      videotest::WaitFor([] { return false; }, 20);
    }
    std::sort(lags.begin(), lags.end());
    const int median = lags[lags.size() / 2];
    // The device's ring alone holds two render blocks (20 ms).
    std::printf("lag of the heard sound behind the mixer: median %d ms\n", median);
    EXPECT_GE(median, 10) << "the clock runs on what was decoded";
    EXPECT_LE(median, 1000);
    // The picture on screen is the one of the heard sound, never one ahead of it.
    const TVideoStats stats = VideoPlayerOf(1) ? VideoPlayerOf(1)->Stats() : TVideoStats{};
    EXPECT_GT(stats.presented, 10);
    EXPECT_LE(stats.lastPtsMs, engine.GetSongPos() + 40);
    engine.Stop();
  }
  snd::StreamFree(MainMixer);
  MainMixer = 0;
  TAudioInit::UnloadBass();
}
