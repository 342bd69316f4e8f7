#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AudioEngine.h"
#include "IcyServer.h"
#include "NetAudio.h"
#include "StreamTestUtil.h"
#include "com_settings.h"

namespace snd = airvane::sound;
using airvane::test::TIcyRoute;
using airvane::test::TIcyServer;
using streamtest::Settle;
using streamtest::WaitFor;

namespace {

// Records every notification of the channel and of its stream player.
class TEngineOwner : public TAudioOwner {
 public:
  std::vector<std::pair<uint32_t, int64_t>> events;
  int32_t AudioNotify(uint32_t message, int64_t wParam, int64_t) override {
    events.emplace_back(message, message == WM_AE_NETSTATE ? wParam : 0);
    return 0;
  }
  int Count(uint32_t message, int64_t netEvent = 0) const {
    return int(std::count(events.begin(), events.end(), std::make_pair(message, netEvent)));
  }
};

// The channel on the no-sound device with its manual clock: the mixer plays
// only when the test advances it, and the test steps the watch timer itself.
class EngineStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    snd::NullUseManualClock(true);
    if (!SysIni) TAudioInit::AudioInit(nullptr);
    TAudioInit::InitDevice(0, 0);
    snd::SetDevice(0);
    TAudioInit::InitMixerChannel(0, true);
    RegisterMediaSources();
    PlayerIni().SetStreamRestartTimeoutMS(50);
  }
  void SetUp() override {
    FMp3 = streamtest::Mp3Tone();
    ASSERT_FALSE(FMp3.isEmpty());
    FEngine = std::make_unique<TAudioEngine>(&FOwner);
    FEngine->UseMixer = true;
    FEngine->DeviceIDX = 0;
    FEngine->SetWatchTimerEnabled(false);
  }
  void TearDown() override { FEngine.reset(); }

  bool WaitStarted(int count = 1) {
    return WaitFor([&] { return FOwner.Count(WM_AE_NETSTATE, nsStarted) >= count; });
  }
  // Plays 50 ms and runs one watch step, as the timer would.
  void Tick() {
    snd::NullAdvance(50);
    FEngine->ATimerTimer();
    QCoreApplication::processEvents();
  }
  int TicksUntilEnded(int bound) {
    for (int i = 0; i < bound; ++i) {
      Tick();

      if (FEngine->EngineState() == psEnded) return i + 1;
    }
    return -1;
  }
  // The manual clock plays faster than the network delivers: play only what
  // has arrived, until nothing more came for a while (the server stalled or
  // closed) or the channel ended. Returns the ticks played.
  int PlayUntilDry() {
    int ticks = 0;
    QElapsedTimer dry;
    dry.start();
    while (dry.elapsed() < 500 && ticks < 2000 && FEngine->EngineState() == psPlaying) {
      // Once the end is marked the queue no longer reports its size (-1).
      if (snd::StreamPutData(FEngine->SourceChannel(), nullptr, 0) != 0) {
        Tick();
        ++ticks;
        dry.restart();
      } else {
        QCoreApplication::processEvents();
        QThread::msleep(5);
      }
    }
    return ticks;
  }
  float MixerPeak() {
    float left = 0, right = 0;
    snd::ChannelGetLevel(MainMixer, &left, &right);
    return std::max(left, right);
  }

  TIcyServer FServer;
  TEngineOwner FOwner;
  std::unique_ptr<TAudioEngine> FEngine;
  QByteArray FMp3;
};

TEST_F(EngineStreamTest, PlayWhileConnectingIsDoneWhenReady) {
  TIcyRoute route;
  route.body = FMp3;
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  FEngine->CreateChannel(FServer.Url("/stream"), nullptr);
  EXPECT_EQ(FEngine->ErrCode, 0);
  EXPECT_EQ(FEngine->EngineState(), psPaused);
  EXPECT_TRUE(FEngine->IsNetworkStream());
  FEngine->Play();  // the preview button, pressed before the stream is there
  EXPECT_EQ(FEngine->ErrCode, 0);
  ASSERT_TRUE(WaitStarted());
  EXPECT_EQ(FEngine->EngineState(), psPlaying);
  EXPECT_NE(FEngine->GetOutputChannel(), 0u);
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_GT(snd::ChannelGetPosition(FEngine->SourceChannel()), 0);
  EXPECT_GT(MixerPeak(), 0.1f);  // the tone is audible on the output
  EXPECT_EQ(FOwner.Count(WM_AE_END), 0);
}

TEST_F(EngineStreamTest, FailedConnectionNeverReportsStarted) {
  FEngine->CreateChannel(QString("http://127.0.0.1:%1/stream").arg(TIcyServer::RefusingPort()), nullptr);
  FEngine->Play();
  ASSERT_TRUE(WaitFor([&] { return FOwner.Count(WM_AE_NETSTATE, nsFailed) == 1; }));
  Settle();
  EXPECT_EQ(FOwner.Count(WM_AE_NETSTATE, nsStarted), 0);
  EXPECT_EQ(FEngine->ErrCode, 2);
  EXPECT_EQ(FEngine->EngineState(), psStopped);
  EXPECT_EQ(FEngine->GetOutputChannel(), 0u);
}

TEST_F(EngineStreamTest, AStalledServerEndsTheChannelAfterTheStallTime) {
  TIcyRoute route;
  route.body = FMp3;
  route.stallAfter = 48000;  // 3 s, more than the buffer, then silence on the line
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  FEngine->CreateChannel(FServer.Url("/stream"), nullptr);
  FEngine->Play();
  ASSERT_TRUE(WaitStarted());
  EXPECT_GT(PlayUntilDry(), 40);  // the 3 s that came
  ASSERT_EQ(FEngine->EngineState(), psPlaying);
  const int ticks = TicksUntilEnded(400);
  ASSERT_GT(ticks, 0);
  EXPECT_GE(ticks, 130);  // not before 6.5 s of standstill
  EXPECT_EQ(FOwner.Count(WM_AE_END), 1);
}

TEST_F(EngineStreamTest, TheEndOfTheStreamEndsTheChannel) {
  TIcyRoute route;
  route.body = FMp3;  // 4 s, then the server closes
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  FEngine->CreateChannel(FServer.Url("/stream"), nullptr);
  FEngine->Play();
  ASSERT_TRUE(WaitStarted());
  const int ticks = PlayUntilDry();
  EXPECT_EQ(FEngine->EngineState(), psEnded);
  // Ended with the data (80 ticks of sound), not by the stall rule.
  EXPECT_GT(ticks, 70);
  EXPECT_LT(ticks, 100);
  EXPECT_EQ(FOwner.Count(WM_AE_END), 1);
}

TEST_F(EngineStreamTest, StopWhileConnectingEndsTheWorker) {
  TIcyRoute route;
  route.silent = true;
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  FEngine->CreateChannel(FServer.Url("/stream"), nullptr);
  FEngine->Play();
  ASSERT_TRUE(WaitFor([&] { return FServer.Requests("/stream") == 1; }));
  FEngine->Stop();
  EXPECT_EQ(FEngine->EngineState(), psStopped);
  ASSERT_NE(FEngine->StreamPlayer(), nullptr);
  EXPECT_TRUE(WaitFor([&] { return FEngine->StreamPlayer()->CanDestroy(); }));
  Settle();
  EXPECT_EQ(FOwner.Count(WM_AE_NETSTATE, nsStarted), 0);
  EXPECT_EQ(FOwner.Count(WM_AE_NETSTATE, nsReady), 0);
  EXPECT_EQ(FEngine->EngineState(), psStopped);
}

TEST_F(EngineStreamTest, AStreamOpensAgainAfterAStop) {
  TIcyRoute route;
  route.body = FMp3;
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  FEngine->CreateChannel(FServer.Url("/stream"), nullptr);
  FEngine->Play();
  ASSERT_TRUE(WaitStarted());
  FEngine->Stop();
  FEngine->CreateChannel(FServer.Url("/stream"), nullptr);
  FEngine->Play();
  ASSERT_TRUE(WaitStarted(2));
  EXPECT_EQ(FEngine->EngineState(), psPlaying);
  EXPECT_EQ(FServer.Requests("/stream"), 2);
}

TEST_F(EngineStreamTest, AFileAfterAStreamOpensAsAFile) {
  TIcyRoute route;
  route.body = FMp3;
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  FEngine->CreateChannel(FServer.Url("/stream"), nullptr);
  ASSERT_TRUE(WaitStarted());
  FEngine->Stop();
  QTemporaryDir dir;
  const QString file = dir.filePath("tone.wav");
  ASSERT_TRUE(airvane::test::EncodeAudio(file, airvane::test::MakeTone(1.0)));
  FEngine->CreateChannel(file, nullptr);
  EXPECT_EQ(FEngine->ErrCode, 0);
  EXPECT_FALSE(FEngine->IsNetworkStream());
  EXPECT_EQ(FEngine->EngineState(), psPaused);
  EXPECT_NE(FEngine->GetOutputChannel(), 0u);
  EXPECT_EQ(FEngine->GetSongLen, 1000);
}

TEST_F(EngineStreamTest, AStreamEntryCarriesItsLength) {
  TIcyRoute route;
  route.body = FMp3;
  FServer.AddRoute("/stream", route);
  ASSERT_TRUE(FServer.Start());
  FEngine->CreateChannel(FServer.Url("/stream") + " 2", nullptr);
  EXPECT_EQ(FEngine->GetSongLen, 120000);
  ASSERT_TRUE(WaitStarted());
  EXPECT_EQ(FEngine->GetSongLen, 120000);
  EXPECT_EQ(FServer.RequestPaths().front(), "/stream");
}

// A line input that hands out push streams, as a capture component would.
class TFakeLineInput : public TLineInput {
 public:
  bool WithEffects() const override { return true; }
  int Start(uint32_t flags) override {
    FChannel = snd::StreamCreatePush(48000, 2, flags);
    if (!FChannel) return snd::ErrorGetCode();
    // Opened with a little silence, as the capture component does.
    const std::vector<float> opening(960, 0.0f);
    snd::StreamPutData(FChannel, opening.data(), int(opening.size() * 4));
    return 0;
  }
  void Stop() override { FChannel = 0; }
  snd::THandle Channel() const override { return FChannel; }
  snd::THandle FChannel = 0;
};

TEST_F(EngineStreamTest, LineInputOpensWhereTheMachineHasOne) {
  QString reported;
  const TAudioErrorReporter previous =
      SetAudioErrorReporter([&](const QString&, const QString& text) { reported = text; });
  RegisterLineInput({});
  FEngine->CreateChannel("/some/where/LINE.IN", nullptr);
  EXPECT_EQ(FEngine->ErrCode, 3);
  EXPECT_EQ(reported, "Line input: 3 (can't find a free sound driver)");
  EXPECT_EQ(FEngine->EngineState(), psStopped);

  RegisterLineInput([] { return std::make_unique<TFakeLineInput>(); });
  TAudioEngine engine(&FOwner);
  engine.UseMixer = true;
  engine.DeviceIDX = 0;
  engine.CreateChannel("line.in", nullptr);
  EXPECT_EQ(engine.ErrCode, 0);
  EXPECT_TRUE(engine.LineNow());
  EXPECT_EQ(engine.EngineState(), psPaused);
  EXPECT_NE(engine.GetOutputChannel(), 0u);
  EXPECT_EQ(engine.GetSongLen, 5999999);
  engine.Stop();
  RegisterLineInput({});
  SetAudioErrorReporter(previous);
}

TEST_F(EngineStreamTest, AFadedOutLineInputStops) {
  RegisterLineInput([] { return std::make_unique<TFakeLineInput>(); });
  TAudioEngine engine(&FOwner);
  engine.UseMixer = true;
  engine.DeviceIDX = 0;
  engine.SetWatchTimerEnabled(false);
  engine.CreateChannel("line.in", nullptr);
  RegisterLineInput({});
  ASSERT_EQ(engine.EngineState(), psPaused);
  engine.Play();
  ASSERT_EQ(engine.EngineState(), psPlaying);
  engine.FadeOutTime = 100;
  engine.FadeOut();
  for (int i = 0; i < 10 && engine.EngineState() == psPlaying; ++i) {
    snd::NullAdvance(50);
    engine.ATimerTimer();
  }
  EXPECT_EQ(engine.EngineState(), psStopped);
  EXPECT_EQ(engine.GetOutputChannel(), 0u);
}

}  // namespace
