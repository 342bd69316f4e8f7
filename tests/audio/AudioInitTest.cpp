#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AudioInit.h"
#include "com_settings.h"

namespace snd = airvane::sound;

TEST(AudioInit, WithoutSettingsUsesItsOwnDefaults) {
  snd::NullUseManualClock(true);
  TAudioInit::AudioInit(nullptr);
  ASSERT_NE(SysIni, nullptr);
  EXPECT_TRUE(OwnsSysIni);
  EXPECT_FALSE(SysIni->Lg());
  EXPECT_EQ(snd::GetConfig(snd::TConfig::LogVolumeCurve), 0);
  EXPECT_EQ(PreAmpTable[-31], 0.00001);
  EXPECT_DOUBLE_EQ(PreAmpTable[0], 1.0);

  TSystemIni own;
  own.SetLg(true);
  TAudioInit::AudioInit(&own);
  EXPECT_EQ(SysIni, &own);
  EXPECT_FALSE(OwnsSysIni);
  EXPECT_EQ(snd::GetConfig(snd::TConfig::LogVolumeCurve), 1);
  TAudioInit::AudioInit(nullptr);
  EXPECT_EQ(snd::GetConfig(snd::TConfig::LogVolumeCurve), 0);
}

TEST(AudioInit, BufferLengthRules) {
  struct TCase {
    bool autoSize, known;
    int minBuffer, configured, expected;
  };
  const TCase cases[] = {
      {true, true, 40, 1000, 140},
      {false, true, 40, 1000, 1000},
      {true, false, 40, 700, 700},  // the device could not tell its minimum
      {false, false, 0, 250, 250},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TAudioInit::BufferLengthMs(c.autoSize, c.known, c.minBuffer, c.configured), c.expected);

  // Through the device: the no-sound device with the automatic size off takes BufferLength.
  TAudioInit::AudioInit(nullptr);
  SysIni->SetBufferLength(1000);
  SysIni->SetBufferAutoSize(false);
  TAudioInit::InitDevice(0, 0);
  EXPECT_EQ(snd::GetConfig(snd::TConfig::BufferMs), 1000);
  EXPECT_EQ(AppWnd, 0u);
  SysIni->SetBufferAutoSize(true);
  TAudioInit::InitDevice(0, 77);
  snd::TOutputInfo info;
  ASSERT_TRUE(snd::GetInfo(info));
  EXPECT_EQ(snd::GetConfig(snd::TConfig::BufferMs), info.minBufferMs + 100);
  EXPECT_EQ(AppWnd, 77u);
  SysIni->SetBufferAutoSize(false);
}

TEST(AudioInit, OutputChannelsAndParameters) {
  const TAudioInit::TChannelPair pair = TAudioInit::OutputChannelOrder(5, 4);
  EXPECT_EQ(pair.first, 4);
  EXPECT_EQ(pair.joined, 5);

  TOutputDevice jack;
  jack.SetMethod(2);
  jack.SetDeviceIdx(1);
  jack.SetChan1(5);
  jack.SetChan2(4);
  jack.SetSampleFreq(44100);
  snd::TOutputParams params;
  ASSERT_TRUE(TAudioInit::OutputParamsFor(jack, 42, params));
  EXPECT_EQ(params.method, snd::TOutputMethod::Jack);
  EXPECT_EQ(params.firstChannel, 4);
  EXPECT_EQ(params.secondChannel, 5);
  EXPECT_EQ(params.sampleRate, 44100);
  EXPECT_EQ(params.source, 42u);

  TOutputDevice alsa;
  alsa.SetMethod(1);
  alsa.SetDeviceIdx(3);
  alsa.SetBufSize(30);
  ASSERT_TRUE(TAudioInit::OutputParamsFor(alsa, 7, params));
  EXPECT_EQ(params.method, snd::TOutputMethod::AlsaHw);
  EXPECT_EQ(params.device, 3);
  EXPECT_EQ(params.bufferMs, 30);

  TOutputDevice own;
  own.SetMethod(0);
  EXPECT_FALSE(TAudioInit::OutputParamsFor(own, 7, params));
}

TEST(AudioInit, AllOutputsWithoutMainSplitter) {
  snd::NullUseManualClock(true);
  TAudioInit::AudioInit(nullptr);
  SysIni->SetMainDev(0);
  SysIni->OutputDevices().Clear();
  TOutputDevice& onNull = SysIni->OutputDevices().Add();  // the library's own layer, no-sound device
  onNull.SetMethod(0);
  onNull.SetDeviceIdx(0);
  onNull.SetSampleFreq(48000);
  TOutputDevice& missing = SysIni->OutputDevices().Add();
  missing.SetMethod(0);
  missing.SetDeviceIdx(999);
  missing.SetSampleFreq(48000);
  TOutputDevice& other = SysIni->OutputDevices().Add();
  other.SetMethod(7);                                   // unknown method: nothing
  TOutputDevice& alsa = SysIni->OutputDevices().Add();  // no such hardware here
  alsa.SetMethod(1);
  alsa.SetDeviceIdx(99);
  alsa.SetSampleFreq(48000);
  TOutputDevice& jack = SysIni->OutputDevices().Add();
  jack.SetMethod(2);
  jack.SetDeviceIdx(99);
  jack.SetChan1(1);
  jack.SetChan2(0);

  TAudioInit::InitDevice(0, 0);
  TAudioInit::InitMixerChannel(0, false);
  TAudioInit::InitAllOutputs();
  ASSERT_EQ(OutChannels.size(), 6u);
  ASSERT_EQ(OutVolumes.size(), 6u);
  ASSERT_EQ(OutErrors.size(), 6u);
  EXPECT_EQ(OutChannels[0], 0u);  // MainDev 0: no main splitter
  EXPECT_NE(OutChannels[1], 0u);
  EXPECT_EQ(OutErrors[1], 0u);
  EXPECT_EQ(OutChannels[2], 0u);
  EXPECT_NE(OutErrors[2], 0u);
  EXPECT_EQ(OutChannels[3], 0u);
  EXPECT_EQ(OutErrors[3], 0u);
  EXPECT_EQ(OutVolumes[1], 0);
  // Outputs of their own that cannot open keep nothing but their error.
  for (size_t k : {4u, 5u}) {
    EXPECT_EQ(OutChannels[k], 0u) << k;
    EXPECT_EQ(OutVolumes[k], 0) << k;
    EXPECT_NE(OutErrors[k], 0u) << k;
  }

  // The extra output on the no-sound device plays the decode-only main mixer.
  snd::NullAdvance(100);
  EXPECT_GT(snd::ChannelGetPosition(OutChannels[1]), 0);

  SysIni->OutputDevices().Clear();
  SysIni->SetMainDev(1);
  TAudioInit::InitMixerChannel(0, true);
}

// Opening the mixer and the outputs again replaces what the last call made:
// the mini player does it on every opening, and nothing may pile up.
TEST(AudioInit, InitialisingAgainFreesWhatItReplaces) {
  snd::NullUseManualClock(true);
  TAudioInit::AudioInit(nullptr);
  SysIni->SetMainDev(0);
  SysIni->OutputDevices().Clear();
  TOutputDevice& onNull = SysIni->OutputDevices().Add();
  onNull.SetMethod(0);
  onNull.SetDeviceIdx(0);
  onNull.SetSampleFreq(48000);
  TAudioInit::InitDevice(0, 0);
  TAudioInit::InitMixerChannel(0, false);
  const snd::THandle firstMixer = MainMixer;
  TAudioInit::InitAllOutputs();
  const snd::THandle firstSplit = OutChannels[1];
  ASSERT_NE(firstSplit, 0u);
  TAudioInit::InitMixerChannel(0, false);
  EXPECT_NE(MainMixer, firstMixer);
  EXPECT_EQ(snd::ChannelIsActive(firstMixer), snd::TActive::Stopped);
  EXPECT_EQ(snd::ErrorGetCode(), snd::ErrorHandle) << "the replaced mixer is still there";
  TAudioInit::InitAllOutputs();
  EXPECT_NE(OutChannels[1], 0u);
  EXPECT_NE(OutChannels[1], firstSplit);
  snd::ChannelIsActive(firstSplit);
  EXPECT_EQ(snd::ErrorGetCode(), snd::ErrorHandle) << "the replaced splitter is still there";
  snd::NullAdvance(100);
  EXPECT_GT(snd::ChannelGetPosition(OutChannels[1]), 0);  // the new one plays

  SysIni->OutputDevices().Clear();
  SysIni->SetMainDev(1);
  TAudioInit::InitMixerChannel(0, true);
}

TEST(AudioInit, LowPassFilterFollowsTheSetting) {
  snd::NullUseManualClock(true);
  TAudioInit::AudioInit(nullptr);
  TAudioInit::InitDevice(0, 0);
  PlayerIni().SetUseLPF(false);
  TAudioInit::InitMixerChannel(0, true);
  EXPECT_EQ(LpfHandle, 0u);
  TAudioInit::AddLPF();
  EXPECT_EQ(LpfHandle, 0u);

  PlayerIni().SetUseLPF(true);
  PlayerIni().SetLPFCutOffFreq(12000);
  TAudioInit::AddLPF();
  const snd::THandle first = LpfHandle;
  ASSERT_NE(first, 0u);
  snd::TLowPassParams params;
  ASSERT_TRUE(snd::FxGetParameters(first, params));
  EXPECT_FLOAT_EQ(params.cutoffHz, 12000);
  EXPECT_FLOAT_EQ(params.resonance, 1.0f);

  PlayerIni().SetLPFCutOffFreq(8000);
  TAudioInit::AddLPF();
  EXPECT_EQ(LpfHandle, first);  // updated, not added again
  ASSERT_TRUE(snd::FxGetParameters(first, params));
  EXPECT_FLOAT_EQ(params.cutoffHz, 8000);

  PlayerIni().SetUseLPF(false);
  TAudioInit::AddLPF();
  EXPECT_EQ(LpfHandle, 0u);
  EXPECT_FALSE(snd::FxGetParameters(first, params));
  PlayerIni().SetLPFCutOffFreq(15000);
}

TEST(AudioInit, PluginsOfAFolder) {
  QTemporaryDir dir;
  for (const char* name : {"libairvane-aac.so", "libairvane-midi.so", "readme.txt", "other.so.txt"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QStringList tried;
  TAudioInit::SetPluginLoader([&](const QString& path) {
    tried.append(QFileInfo(path).fileName());
    return true;
  });
  MidiSoundFont.clear();
  TAudioInit::EnumPlugins(dir.path());
  ASSERT_NE(PluginNames, nullptr);
  EXPECT_EQ(*PluginNames, QStringList({"libairvane-aac.so", "libairvane-midi.so"}));
  EXPECT_EQ(tried, QStringList({"libairvane-aac.so", "libairvane-midi.so"}));
  EXPECT_EQ(MidiSoundFont, QDir(dir.path()).absoluteFilePath("ChoriumRevA.SF2"));

  // The sound font rule matches the MIDI plug-in's name exactly.
  QTemporaryDir mixed;
  QFile f(mixed.filePath("libAirvane-MIDI.so"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  MidiSoundFont.clear();
  TAudioInit::EnumPlugins(mixed.path());
  EXPECT_EQ(*PluginNames, QStringList({"libAirvane-MIDI.so"}));
  EXPECT_TRUE(MidiSoundFont.isEmpty());

  // A loader that fails or throws skips the file silently.
  TAudioInit::SetPluginLoader([](const QString& path) -> bool {
    if (path.endsWith("libairvane-aac.so")) throw std::runtime_error("bad plug-in");
    return false;
  });
  TAudioInit::EnumPlugins(dir.path());
  EXPECT_TRUE(PluginNames->isEmpty());

  // This platform's own loader loads none: its decoder needs no plug-ins.
  TAudioInit::SetPluginLoader({});
  TAudioInit::EnumPlugins(dir.path());
  EXPECT_TRUE(PluginNames->isEmpty());
  PluginNames.reset();
}

TEST(AudioInit, ExtraOutputVolumesByHandleKind) {
  snd::NullUseManualClock(true);
  TAudioInit::AudioInit(nullptr);
  TAudioInit::InitDevice(0, 0);
  const snd::THandle source = snd::MixerStreamCreate(48000, 2, snd::StreamDecode);
  const snd::THandle split = snd::SplitStreamCreate(source, snd::StreamDecode);
  const snd::THandle other = snd::SplitStreamCreate(source, snd::StreamDecode);
  ASSERT_NE(split, 0u);
  const snd::THandle fx = snd::ChannelSetFx(other, snd::TEffectType::Volume, 1);
  ASSERT_NE(fx, 0u);
  const std::vector<int64_t> saved = OutVolumes;
  // Slot 0 (the main output) is never touched; a negative value is a stream, a positive an effect.
  OutVolumes = {-int64_t(split), -int64_t(split), int64_t(fx)};
  SetOutputVolumes(40);
  float volume = 0;
  ASSERT_TRUE(snd::ChannelGetAttribute(split, snd::TAttribute::Volume, volume));
  EXPECT_FLOAT_EQ(volume, 0.4f);
  snd::TVolumeParams params;
  ASSERT_TRUE(snd::FxGetParameters(fx, params));
  EXPECT_FLOAT_EQ(params.volume, 0.4f);
  EXPECT_EQ(params.channel, 0);
  OutVolumes = {-int64_t(split), 0};
  SetOutputVolumes(100);
  ASSERT_TRUE(snd::ChannelGetAttribute(split, snd::TAttribute::Volume, volume));
  EXPECT_FLOAT_EQ(volume, 0.4f);
  OutVolumes = saved;
  snd::StreamFree(split);
  snd::StreamFree(other);
  snd::StreamFree(source);
}

TEST(AudioInit, UnloadFreesTheDevice) {
  snd::NullUseManualClock(true);
  TAudioInit::AudioInit(nullptr);
  TAudioInit::InitDevice(0, 0);
  TAudioInit::InitMixerChannel(0, true);
  const snd::THandle mixer = MainMixer;
  ASSERT_EQ(snd::ChannelIsActive(mixer), snd::TActive::Playing);
  TAudioInit::UnloadBass();
  EXPECT_NE(snd::ChannelIsActive(mixer), snd::TActive::Playing);
  // The next user opens it again.
  TAudioInit::InitDevice(0, 0);
  TAudioInit::InitMixerChannel(0, true);
  EXPECT_EQ(snd::ChannelIsActive(MainMixer), snd::TActive::Playing);
}
