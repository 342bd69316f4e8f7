#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "MediaFixtures.h"
#include "SoundLib.h"
#include "SoundTestUtil.h"

using namespace airvane::sound;
using namespace airvane::sound::test;

namespace {

QString ToneFile(QTemporaryDir& dir, double seconds) {
  const QString path = dir.filePath("tone.wav");
  EXPECT_TRUE(airvane::test::EncodeAudio(path, airvane::test::MakeTone(seconds)));
  return path;
}

TEST(NullDevice, InfoAndCurrentDevice) {
  TNullDevice device(48000);
  ASSERT_TRUE(device.Opened());
  EXPECT_FALSE(Init(0, 48000));  // already open: fails harmlessly, stays current
  EXPECT_EQ(ErrorGetCode(), ErrorAlready);
  EXPECT_EQ(GetDevice(), 0);
  TOutputInfo info;
  ASSERT_TRUE(GetInfo(info));
  EXPECT_TRUE(info.nullDevice);
  EXPECT_EQ(info.sampleRate, 48000);
  EXPECT_GT(info.minBufferMs, 0);
  TDeviceInfo dev;
  ASSERT_TRUE(GetDeviceInfo(0, dev));
  EXPECT_TRUE(dev.initialised);
  EXPECT_FALSE(SetDevice(7));
  EXPECT_EQ(ErrorGetCode(), ErrorInit);
  EXPECT_FALSE(GetDeviceInfo(1000, dev));
  EXPECT_EQ(ErrorGetCode(), ErrorNoSuchDevice);
}

// On the manual clock a 1000 ms fade is half way after 500 ms and done after 1000 ms.
TEST(NullDevice, ManualClockDrivesSlides) {
  TNullDevice device;
  ASSERT_TRUE(device.Opened());
  NullUseManualClock(true);
  QTemporaryDir dir;
  const THandle h = StreamCreateFile(ToneFile(dir, 3), 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(ChannelPlay(h, false));
  EXPECT_EQ(ChannelIsActive(h), TActive::Playing);
  ASSERT_TRUE(ChannelSlideAttribute(h, TAttribute::Volume, 0, 1000));
  ASSERT_TRUE(NullAdvance(500));
  float v = -1;
  ChannelGetAttribute(h, TAttribute::Volume, v);
  EXPECT_NEAR(v, 0.5, 0.01);
  EXPECT_TRUE(ChannelIsSliding(h, TAttribute::Volume));
  EXPECT_NEAR(ChannelBytes2Seconds(h, ChannelGetPosition(h)), 0.5, 0.011);
  ASSERT_TRUE(NullAdvance(500));
  ChannelGetAttribute(h, TAttribute::Volume, v);
  EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(ChannelIsSliding(h, TAttribute::Volume));
  // Paused streams do not move; playing on to the end stops them.
  ASSERT_TRUE(ChannelPause(h));
  NullAdvance(300);
  EXPECT_NEAR(ChannelBytes2Seconds(h, ChannelGetPosition(h)), 1.0, 0.011);
  ChannelPlay(h, false);
  NullAdvance(2100);
  EXPECT_EQ(ChannelIsActive(h), TActive::Stopped);
  // Restart plays from the beginning again.
  ASSERT_TRUE(ChannelPlay(h, true));
  NullAdvance(100);
  EXPECT_NEAR(ChannelBytes2Seconds(h, ChannelGetPosition(h)), 0.1, 0.011);
  // Decode-only streams cannot be played.
  const THandle decode = StreamCreateFile(dir.filePath("tone.wav"), StreamDecode);
  EXPECT_FALSE(ChannelPlay(decode, false));
  EXPECT_EQ(ErrorGetCode(), ErrorDecodeOnly);
  StreamFree(decode);
  StreamFree(h);
}

// A stream with auto-free goes away by itself when it has played to the end.
TEST(NullDevice, AutoFreeAtTheEnd) {
  TNullDevice device;
  NullUseManualClock(true);
  QTemporaryDir dir;
  const THandle h = StreamCreateFile(ToneFile(dir, 0.2), StreamAutoFree);
  ASSERT_TRUE(ChannelPlay(h, false));
  NullAdvance(400);
  NullAdvance(10);
  EXPECT_EQ(ChannelGetLength(h), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorHandle);
}

// The real clock consumes at real-time pace.
TEST(NullDevice, PlaysAtRealTimePace) {
  TNullDevice device;
  ASSERT_TRUE(device.Opened());
  QTemporaryDir dir;
  const THandle h = StreamCreateFile(ToneFile(dir, 10), 0);
  ASSERT_TRUE(ChannelPlay(h, false));
  QThread::msleep(200);
  QElapsedTimer timer;
  timer.start();
  const double start = ChannelBytes2Seconds(h, ChannelGetPosition(h));
  QThread::msleep(2500);
  const double played = ChannelBytes2Seconds(h, ChannelGetPosition(h)) - start;
  const double elapsed = timer.nsecsElapsed() / 1e9;
  EXPECT_NEAR(played / elapsed, 1.0, 0.02);
  StreamFree(h);
}

// Global volume and a mixer played straight on the device.
TEST(NullDevice, MixerPlaysOnTheDevice) {
  TNullDevice device;
  NullUseManualClock(true);
  const THandle mixer = MixerStreamCreate(44100, 2, 0);
  ASSERT_NE(mixer, 0u);
  const THandle src = StreamCreatePush(44100, 2, StreamDecode);
  const auto tone = Tone(44100, 2, 440, 0.5, 44100);
  StreamPutData(src, tone.data(), int(tone.size() * 4), true);
  ASSERT_TRUE(MixerAddChannel(mixer, src, MixerAutoFree));
  ASSERT_TRUE(ChannelPlay(mixer, true));
  NullAdvance(250);
  EXPECT_EQ(ChannelGetPosition(src), 44100 / 4 * 8);
  float left = 0, right = 0;
  ChannelGetLevel(mixer, &left, &right);
  EXPECT_NEAR(left, 0.5, 0.01);
  ASSERT_TRUE(SetConfig(TConfig::GlobalStreamVolume, 5000));
  NullAdvance(50);
  ChannelGetLevel(mixer, &left, &right);
  EXPECT_NEAR(left, 0.25, 0.01);
  SetConfig(TConfig::GlobalStreamVolume, 10000);
  EXPECT_FALSE(SetConfig(TConfig::GlobalStreamVolume, 10001));
  StreamFree(mixer);
}

// A real device path: PortAudio through a private PulseAudio server with a null sink.
TEST(RealDevice, PlaysThroughPulseAudio) {
  if (!HaveTool("pulseaudio"))
    GTEST_SKIP() << "pulseaudio is not installed; the real device path is not tested";
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QFile::setPermissions(runtime.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  TChild server;
  ASSERT_TRUE(
      server.Start("pulseaudio",
                   {"--daemonize=no", "--exit-idle-time=-1", "-n",
                    "--load=module-null-sink sink_name=nullsink", "--load=module-native-protocol-unix"},
                   {"XDG_RUNTIME_DIR=" + runtime.path(), "HOME=" + runtime.path()}, false));
  const QString socket = runtime.filePath("pulse/native");
  QElapsedTimer wait;
  wait.start();
  while (!QFileInfo::exists(socket) && wait.elapsed() < 10000) QThread::msleep(50);
  ASSERT_TRUE(QFileInfo::exists(socket)) << "the private sound server did not start";

  const bool opened = Init(-1, 44100);
  const int code = ErrorGetCode();
  EXPECT_TRUE(opened) << "error " << code;
  if (opened) {
    TDeviceInfo info;
    EXPECT_TRUE(GetDeviceInfo(1, info));
    EXPECT_TRUE(info.initialised);
    QTemporaryDir dir;
    const THandle h = StreamCreateFile(ToneFile(dir, 1.0), 0);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(ChannelPlay(h, false));
    QElapsedTimer timer;
    timer.start();
    while (ChannelIsActive(h) == TActive::Playing && timer.elapsed() < 5000) QThread::msleep(20);
    EXPECT_EQ(ChannelIsActive(h), TActive::Stopped);
    EXPECT_EQ(ChannelGetPosition(h), ChannelGetLength(h));
    // It took about as long as the sound lasts, not far less.
    EXPECT_GT(timer.elapsed(), 700);
    // An extra output of the default host API, fed from a splitter of a decode-only mixer.
    EXPECT_GE(GetOutputDeviceCount(TOutputMethod::Default), 1);
    const THandle mixer = MixerStreamCreate(48000, 2, StreamDecode);
    // Long enough to outlast the sound server's first fill of its buffer.
    const THandle src = StreamCreateFile(ToneFile(dir, 5), StreamDecode);
    ASSERT_TRUE(MixerAddChannel(mixer, src, MixerAutoFree));
    TOutputParams out;
    out.method = TOutputMethod::Default;
    out.source = SplitStreamCreate(mixer, StreamDecode);
    out.sampleRate = 48000;
    const THandle output = OutputStart(out);
    EXPECT_NE(output, 0u) << "error " << ErrorGetCode();
    if (output) {
      TOutputInfo oi;
      EXPECT_TRUE(OutputGetInfo(output, oi));
      EXPECT_EQ(oi.sampleRate, 48000);
      // The extra output pulls the mixer at the device's pace; a sanitizer
      // build on a busy machine gets there later, so wait for it.
      QElapsedTimer pulled;
      pulled.start();
      while (ChannelBytes2Seconds(src, ChannelGetPosition(src)) <= 0.2 && pulled.elapsed() < 4000) QThread::msleep(20);
      EXPECT_GT(ChannelBytes2Seconds(src, ChannelGetPosition(src)), 0.2);
      EXPECT_TRUE(OutputStop(output));
    }
    StreamFree(out.source);
    StreamFree(mixer);
    EXPECT_TRUE(SetDevice(1));
    EXPECT_TRUE(Free());
  }
  server.Stop();
  if (oldRuntime.isEmpty())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

}  // namespace

namespace {

struct TInitCase {
  int device;
  int rate;
  int error;
};
class InitErrors : public ::testing::TestWithParam<TInitCase> {};

TEST_P(InitErrors, ReportTheCode) {
  const TInitCase c = GetParam();
  EXPECT_FALSE(Init(c.device, c.rate));
  EXPECT_EQ(ErrorGetCode(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Devices, InitErrors,
                         ::testing::Values(TInitCase{-2, 44100, ErrorNoSuchDevice},
                                           TInitCase{0, 100, ErrorSampleRate},
                                           TInitCase{0, 10000000, ErrorSampleRate},
                                           TInitCase{5000, 44100, ErrorNoSuchDevice}));

TEST(NullDevice, FreeReleasesItsStreams) {
  QTemporaryDir dir;
  const QString path = ToneFile(dir, 0.5);
  THandle h;
  {
    TNullDevice device;
    h = StreamCreateFile(path, 0);
    ASSERT_NE(h, 0u);
  }
  EXPECT_FALSE(StreamFree(h));
  EXPECT_EQ(ErrorGetCode(), ErrorHandle);
  EXPECT_FALSE(Free());
  EXPECT_EQ(ErrorGetCode(), ErrorInit);
}

}  // namespace
