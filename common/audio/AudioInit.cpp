#include "AudioInit.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "FileTypes.h"
#include "com_settings.h"

namespace snd = airvane::sound;

TSystemIni* SysIni = nullptr;
bool OwnsSysIni = false;
uint32_t AppWnd = 0;
snd::THandle MainMixer = 0;
snd::THandle LpfHandle = 0;
std::unique_ptr<QStringList> PluginNames;
QString MidiSoundFont;
std::vector<uint32_t> OutChannels;
std::vector<int64_t> OutVolumes;
std::vector<uint32_t> OutErrors;

namespace {

// The settings object this unit created itself; freed at exit.
std::unique_ptr<TSystemIni> FOwnedSysIni;
// Outputs started by InitAllOutputs, stopped by UnloadBass.
std::vector<snd::THandle> FOutputs;

bool LoadNoPlugin(const QString&) { return false; }
TAudioInit::TPluginLoader FPluginLoader = LoadNoPlugin;

// Stops the outputs of an earlier InitAllOutputs and frees the streams that
// fed them, so opening the outputs again replaces them instead of adding more.
void ReleaseOutputs() {
  for (const snd::THandle out : FOutputs) snd::OutputStop(out);
  FOutputs.clear();
  for (size_t k = 0; k < OutChannels.size(); ++k) {
    if (OutChannels[k]) snd::StreamFree(OutChannels[k]);
    if (k < OutVolumes.size() && OutVolumes[k] < 0) snd::StreamFree(snd::THandle(-OutVolumes[k]));
  }
  std::fill(OutChannels.begin(), OutChannels.end(), 0);
  std::fill(OutVolumes.begin(), OutVolumes.end(), 0);
  std::fill(OutErrors.begin(), OutErrors.end(), 0);
}

TSystemIni& Sys() {
  if (!SysIni) TAudioInit::AudioInit(nullptr);
  return *SysIni;
}

}  // namespace

void TAudioInit::AudioInit(TSystemIni* si) {
  SysIni = si;
  OwnsSysIni = false;
  if (!si) {
    if (!FOwnedSysIni) FOwnedSysIni = std::make_unique<TSystemIni>();
    SysIni = FOwnedSysIni.get();
    OwnsSysIni = true;
  }
  snd::SetConfig(snd::TConfig::LogVolumeCurve, SysIni->Lg() ? 1 : 0);
  PreAmpTable.Build();
  snd::SetConfig(snd::TConfig::FloatDsp, 1);
  snd::SetConfig(snd::TConfig::UpdateThreads, 2);
}

int TAudioInit::BufferLengthMs(bool autoSize, bool infoKnown, int minBufferMs, int bufferLength) {
  return autoSize && infoKnown ? minBufferMs + 100 : bufferLength;
}

TAudioInit::TChannelPair TAudioInit::OutputChannelOrder(int chan1, int chan2) {
  return {std::min(chan1, chan2), std::max(chan1, chan2)};
}

void TAudioInit::InitDevice(int idx, uint32_t appWnd) {
  AppWnd = appWnd;
  TSystemIni& sys = Sys();
  const bool autoSize = sys.BufferAutoSize();
  snd::Init(idx, sys.MixerFreq(), snd::InitSpeakers | (autoSize ? snd::InitLatency : 0u));
  snd::TOutputInfo info;
  const bool known = autoSize && snd::GetInfo(info);
  snd::SetConfig(snd::TConfig::BufferMs,
                 BufferLengthMs(autoSize, known, info.minBufferMs, sys.BufferLength()));
}

void TAudioInit::InitMixerChannel(uint32_t flags, bool noDecode) {
  // The mixer it replaces goes, with the channels still in it and its filter.
  if (MainMixer) snd::StreamFree(MainMixer);
  MainMixer =
      snd::MixerStreamCreate(Sys().MixerFreq(), 2, flags | (noDecode ? 0u : uint32_t(snd::StreamDecode)));
  snd::ChannelPlay(MainMixer, true);
  LpfHandle = 0;
  AddLPF();
}

void TAudioInit::AddLPF() {
  const TPlayerIni& player = PlayerIni();
  if (LpfHandle == 0 && player.UseLPF()) {
    LpfHandle = snd::ChannelSetFx(MainMixer, snd::TEffectType::LowPass, 1000);
  } else if (LpfHandle != 0 && !player.UseLPF()) {
    snd::ChannelRemoveFx(MainMixer, LpfHandle);
    LpfHandle = 0;
  }
  if (LpfHandle != 0) {
    snd::TLowPassParams params;
    params.resonance = 1.0f;
    params.cutoffHz = float(player.LPFCutOffFreq());
    params.channels = -1;
    snd::FxSetParameters(LpfHandle, params);
  }
}

void TAudioInit::InitAllOutputs() {
  TSystemIni& sys = Sys();
  ReleaseOutputs();
  snd::Init(0, sys.MixerFreq(), 0);
  snd::SetDevice(sys.MainDev());
  const auto& devices = sys.OutputDevices();
  const size_t slotCount = size_t(devices.Count()) + 1;
  OutChannels.resize(slotCount, 0);
  OutVolumes.resize(slotCount, 0);
  OutErrors.resize(slotCount, 0);
  const uint32_t software = sys.DisableHWMix() ? uint32_t(snd::StreamSoftware) : 0u;

  if (sys.MainDev() != 0) {
    OutChannels[0] = snd::SplitStreamCreate(MainMixer, 0);
    snd::ChannelPlay(OutChannels[0], true);
  }

  for (int i = 0; i < devices.Count(); ++i) {
    const TOutputDevice& dev = devices.Items(i);
    const size_t k = size_t(i) + 1;
    switch (dev.Method()) {
      case 0: {
        snd::TDeviceInfo info;
        snd::GetDeviceInfo(dev.DeviceIdx(), info);
        if (!info.initialised && !snd::Init(dev.DeviceIdx(), dev.SampleFreq(), snd::InitSpeakers)) {
          OutErrors[k] = uint32_t(snd::ErrorGetCode());
          continue;
        }
        snd::SetDevice(dev.DeviceIdx());
        OutChannels[k] = snd::SplitStreamCreate(MainMixer, dev.Speakers() | software);
        snd::ChannelPlay(OutChannels[k], true);
        break;
      }
      case 1: {
        // An output of its own with a mixer in front, so the device runs at its
        // own rate; the volume is the attribute of the splitter feeding it.
        const snd::THandle split =
            snd::SplitStreamCreate(MainMixer, dev.Speakers() | uint32_t(snd::StreamDecode));
        const int rate = dev.SampleFreq() > 0 ? dev.SampleFreq() : sys.MixerFreq();
        // All of the device's channels, so a rear or centre assignment can land
        // on them; one the device cannot give fails with its own error.
        snd::TDeviceInfo hw;
        const int channels =
            snd::GetOutputDeviceInfo(snd::TOutputMethod::AlsaHw, dev.DeviceIdx(), hw) && hw.outputChannels > 2
                ? hw.outputChannels
                : 2;
        const snd::THandle mixer = snd::MixerStreamCreate(rate, channels, snd::StreamDecode);
        const bool added = split && mixer && snd::MixerAddChannel(mixer, split, 0);
        snd::TOutputParams params;
        OutputParamsFor(dev, mixer, params);
        params.sampleRate = rate;
        params.channels = channels;
        const snd::THandle out = added ? snd::OutputStart(params) : 0;
        if (!out) {
          OutErrors[k] = uint32_t(snd::ErrorGetCode());
          snd::StreamFree(mixer);
          snd::StreamFree(split);
          continue;
        }
        FOutputs.push_back(out);
        OutChannels[k] = mixer;
        OutVolumes[k] = -int64_t(split);
        break;
      }
      case 2: {
        const snd::THandle split = snd::SplitStreamCreate(MainMixer, snd::StreamDecode);
        const snd::THandle volume = snd::ChannelSetFx(split, snd::TEffectType::Volume, 1);
        snd::TOutputParams params;
        OutputParamsFor(dev, split, params);
        const snd::THandle out = split ? snd::OutputStart(params) : 0;
        if (!out) {
          OutErrors[k] = uint32_t(snd::ErrorGetCode());
          snd::StreamFree(split);
          continue;
        }
        FOutputs.push_back(out);
        OutChannels[k] = split;
        OutVolumes[k] = int64_t(volume);
        break;
      }
      default:
        break;
    }
  }
}

bool TAudioInit::OutputParamsFor(const TOutputDevice& dev, uint32_t source, snd::TOutputParams& params) {
  params = snd::TOutputParams{};
  params.device = dev.DeviceIdx();
  params.sampleRate = dev.SampleFreq();
  params.channels = 2;
  params.source = source;
  switch (dev.Method()) {
    case 1:
      params.method = snd::TOutputMethod::AlsaHw;
      params.bufferMs = dev.BufSize();
      return true;
    case 2: {
      params.method = snd::TOutputMethod::Jack;
      const TChannelPair pair = OutputChannelOrder(dev.Chan1(), dev.Chan2());
      params.firstChannel = pair.first;
      params.secondChannel = pair.joined;
      return true;
    }
    default:
      return false;
  }
}

void TAudioInit::SetPluginLoader(TPluginLoader loader) {
  FPluginLoader = loader ? std::move(loader) : LoadNoPlugin;
}

void TAudioInit::EnumPlugins(const QString& path) {
  PluginNames = std::make_unique<QStringList>();
  const QDir dir(path);
  const QFileInfoList hits =
      dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& hit : hits) {
    try {
      if (!FPluginLoader(hit.absoluteFilePath())) continue;
      PluginNames->append(hit.fileName());
      if (hit.fileName() == QLatin1String(kMidiPluginName))
        MidiSoundFont = dir.absoluteFilePath("ChoriumRevA.SF2");
    } catch (...) {
      // One bad plug-in must not end the search.
    }
  }
}

QString TAudioInit::GetDialogFilter() { return ::GetDialogFilter(); }

void TAudioInit::UnloadBass() {
  ReleaseOutputs();
  snd::Stop();
  snd::Free();
}

void SetOutputVolumes(int level) {
  const float volume = float(level) / 100;
  for (size_t k = 1; k < OutVolumes.size(); ++k) {
    const int64_t v = OutVolumes[k];
    if (v > 0) {
      snd::TVolumeParams params;
      params.channel = 0;
      params.volume = volume;
      snd::FxSetParameters(snd::THandle(v), params);
    } else if (v < 0) {
      snd::ChannelSetAttribute(snd::THandle(-v), snd::TAttribute::Volume, volume);
    }
  }
}
