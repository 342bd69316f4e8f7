#include "AudioEngine.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QTimer>
#include <cmath>
#include <exception>
#include <limits>

#include "DecodeStream.h"
#include "FileTypes.h"
#include "SilenceScan.h"
#include "com_settings.h"

namespace snd = airvane::sound;

namespace {

// A decode-only stream of the sound library as the silence scan's source.
class TStreamSource : public TSilenceSource {
 public:
  explicit TStreamSource(snd::THandle stream) : FStream(stream) {}
  int64_t LengthBytes() override { return std::max<int64_t>(snd::ChannelGetLength(FStream), 0); }
  bool IsActive() override { return snd::ChannelIsActive(FStream) != snd::TActive::Stopped; }
  int64_t Read(float* buffer, int64_t maxBytes) override {
    return snd::ChannelGetData(FStream, buffer,
                               int(std::min<int64_t>(maxBytes, std::numeric_limits<int>::max())));
  }
  bool Seek(int64_t bytePos) override { return snd::ChannelSetPosition(FStream, bytePos); }
  double BytesToSeconds(int64_t bytes) override { return snd::ChannelBytes2Seconds(FStream, bytes); }

 private:
  snd::THandle FStream;
};

bool FxTempoOn() { return SysIni && SysIni->FXTempo(); }

void ReportToStderr(const QString& caption, const QString& text) {
  qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
}

TAudioErrorReporter FReporter = ReportToStderr;

void ShowException(const QString& text, const QString& caption) { FReporter(caption, text); }

int Truncate(double value) {
  if (!(value > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(value < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(value);
}

}  // namespace

TAudioErrorReporter SetAudioErrorReporter(TAudioErrorReporter reporter) {
  TAudioErrorReporter previous = FReporter;
  FReporter = reporter ? std::move(reporter) : TAudioErrorReporter(ReportToStderr);
  return previous;
}

void ReportAudioError(const QString& caption, const QString& text) { FReporter(caption, text); }

bool GetSilenceTimeOf(const QString& fileName, TSilenceVariant variant, double threshold, double thresholdEnd,
                      TSilenceData& st, int64_t* bytesPerSecond) {
  uint32_t flags = snd::StreamDecode;
  if (variant == TSilenceVariant::Library || QFileInfo(fileName).size() <= SilencePrescanLimit)
    flags |= snd::StreamPrescan;
  const TStreamHolder stream(OpenDecodeStream(fileName, flags));
  if (!stream.Get()) return false;
  TStreamSource source(stream.Get());
  TSilenceScanOptions options;
  options.headBlockFloats = variant == TSilenceVariant::Library ? 16384 : 32768;
  options.threshold = threshold;
  options.thresholdEnd = thresholdEnd;
  ScanSilence(source, options, st);
  if (bytesPerSecond) *bytesPerSecond = std::max<int64_t>(snd::ChannelSeconds2Bytes(stream.Get(), 1.0), 0);
  return true;
}

TAudioEngine::TAudioEngine(TAudioOwner* owner)
    : ATimer(std::make_unique<QTimer>()),
      AutoAmp2(std::make_unique<AUTOAMPSTUFF>()),
      PreAmp(std::make_unique<TPreampData>()) {
  AppHWND = owner;
  ATimer->setInterval(50);
  QObject::connect(ATimer.get(), &QTimer::timeout, [this] { ATimerTimer(); });
  // A thread without an event loop (a worker that only analyses) cannot run timers.
  if (QAbstractEventDispatcher::instance()) ATimer->start();
}

TAudioEngine::~TAudioEngine() {
  ATimer->stop();
  snd::SetDevice(DeviceIDX);
  Stop();
}

void TAudioEngine::SetWatchTimerEnabled(bool enabled) {
  if (enabled)
    ATimer->start();
  else
    ATimer->stop();
}

int32_t TAudioEngine::Notify(uint32_t message, int64_t wParam, int64_t lParam) {
  return AppHWND ? AppHWND->AudioNotify(message, wParam, lParam) : 0;
}

void TAudioEngine::CreateChannel(const QString& FileName, const TPlaylistEntry* Ref_T) {
  try {
    snd::SetDevice(DeviceIDX);
    // A channel still open goes first, with its effects, as Stop would do it.
    if (Channel || chan) Stop();
    CurFileName = FileName;
    NetNow = false;
    const QFileInfo info(FileName);
    FLineNow = info.fileName().toLower() == QLatin1String("line.in");
    uint32_t flags = FSpeakerPos;
    if ((UseMixer || FxTempoOn()) && Allow_Decode) flags = snd::StreamDecode;
    chan = Channel = 0;
    SilenceData = TSilenceData{};

    const bool video = IsVideoFile(FileName);
    bool useCues = false;
    if (CutSilence && !video && ("." + info.suffix().toLower()) != QLatin1String(".cda")) {
      if (Ref_T && (Ref_T->CueIn >= 0 || Ref_T->CueOut >= 0)) {
        useCues = true;
        SilenceData.start_sec = Ref_T->CueIn >= 0 ? float(Ref_T->CueIn / 1000.0) : 0.0f;
        SilenceData.end_sec = Ref_T->CueOut >= 1 ? float(Ref_T->CueOut / 1000.0) : -1.0f;
      } else {
        GetSilenceTime(SilenceData);
      }
    }

    if (FLineNow || IsStreamUrl(FileName)) {
      if (FLineNow ? OpenLineInput(flags) : OpenStream(FileName, flags)) {
        if (!NetNow) ErrCode = FinishChannelInit();
        if (ErrCode == 0) PlayerState = psPaused;
      }
      return;
    }
    if (video) {
      if (OpenVideo(FileName, flags)) {
        ErrCode = FinishChannelInit();
        if (ErrCode == 0) PlayerState = psPaused;
      }
      return;
    }

    chan = snd::StreamCreateFile(FileName, flags);
    if (PlayerIni().HideVideoWindowOnAudioTrack()) HideVideoWindow();
    if (!chan) {
      ErrCode = snd::ErrorGetCode();
      return;
    }
    const int64_t lengthBytes = std::max<int64_t>(snd::ChannelGetLength(chan), 0);
    const double lengthSec = std::max(snd::ChannelBytes2Seconds(chan, lengthBytes), 0.0);
    GetSongLen = Truncate(lengthSec * 1000);

    if (useCues) {
      if (SilenceData.end_sec < 0) SilenceData.end_sec = float(lengthSec);
      SilenceData.end_sec = std::max(float(lengthSec) - SilenceData.end_sec, 0.0f);
      auto bytes = [this](double sec) { return std::max<int64_t>(snd::ChannelSeconds2Bytes(chan, sec), 0); };
      SilenceData.start_bytes = bytes(SilenceData.start_sec);
      SilenceData.end_bytes = bytes(SilenceData.end_sec);
      SilenceData.length_bytes = bytes(lengthSec);
    }

    if (!NetNow) ErrCode = FinishChannelInit();
    if (ErrCode == 0) PlayerState = psPaused;
  } catch (const std::exception& e) {
    ShowException("Exception: " + QString::fromUtf8(e.what()) + "\r\nFunc: AudioEnginePlay", "Exception");
  }
}

int TAudioEngine::FinishChannelInit() {
  try {
    if (!FLineNow && !VideoNow()) {
      Channel = 0;
      if (FxTempoOn() && Allow_Decode) {
        try {
          Channel = snd::TempoCreate(chan, UseMixer ? uint32_t(snd::StreamDecode) : FSpeakerPos);
        } catch (...) {
          Channel = 0;
        }
      }
      if (!Channel) Channel = chan;
    }
    if (!Channel) return snd::ErrorGetCode();

    snd::TChannelInfo info;
    if (snd::ChannelGetInfo(chan, info)) Freq = info.sampleRate;
    snd::ChannelSetPosition(Channel, SilenceData.start_bytes);
    TPreampData* preamp = PreAmp.get();
    HPreAmp = snd::ChannelSetDsp(
        Channel,
        [preamp](float* samples, int frames, int channels) {
          ApplyGainStage(samples, size_t(frames) * size_t(channels), *preamp);
        },
        48);
    // The mixer takes only decode-only channels; a channel opened for direct
    // playback stays outside it and plays by itself.
    snd::MixerAddChannel(MainMixer, Channel, snd::MixerDownmix | snd::MixerAutoFree | snd::MixerPaused);
    return 0;
  } catch (const std::exception& e) {
    ShowException("Exception: " + QString::fromUtf8(e.what()) + "\r\nFunc: AudioEnginePlay", "Exception");
    return -1;
  }
}

void TAudioEngine::Play() {
  if (NetNow && !Channel && NetStrm) {
    FPlayPending = true;  // done when the stream is ready
    return;
  }
  if (UseMixer)
    snd::MixerChannelFlags(Channel, 0, snd::MixerPaused);
  else
    snd::ChannelPlay(Channel, false);
  ErrCode = snd::ErrorGetCode();
  if (UseMixer && snd::ChannelIsActive(MainMixer) != snd::TActive::Playing)
    snd::ChannelSetPosition(MainMixer, 0);
  if (FVideo) FVideo->Play();
  PlayerState = ErrCode != 0 ? psStopped : psPlaying;
  FLAG_MIX = FLAG_FADE = FLAG_VT = false;
}

void TAudioEngine::Pause() {
  FPlayPending = false;
  if (UseMixer)
    snd::MixerChannelFlags(Channel, snd::MixerPaused, snd::MixerPaused);
  else
    snd::ChannelPause(Channel);
  if (FVideo) FVideo->Pause();
  PlayerState = Channel != 0 || VideoNow() ? psPaused : psStopped;
}

void TAudioEngine::Stop() {
  try {
    FStopFlag = true;
    snd::SetDevice(DeviceIDX);
    DelAutoAmp();
    DelEcho2();
    DelEcho();
    DelReverb();
    PlayerState = psStopped;
    if (!VideoNow()) FadedOut = false;
    // The picture goes first, so nothing feeds the sound while it is freed.
    if (FVideo) FVideo->Close();
    FVideo.reset();
    if (Channel) {
      if (HEqFx) snd::ChannelRemoveFx(Channel, HEqFx);
      HEqFx = 0;
      snd::ChannelStop(Channel);
      if (UseMixer) snd::MixerRemoveChannel(Channel);
      snd::StreamFree(Channel);
    } else if (chan) {
      // With an output channel the source went with it: it was the same stream,
      // or the tempo stream freed it.
      snd::ChannelStop(chan);
      snd::StreamFree(chan);
    }
    Channel = chan = 0;
    vid_chan = 0;
    StopSources();
    HPreAmp = hAutoAmp = hRv = hEc = hComp = HEcho2 = 0;
    // The compressor went with the channel: the next channel gets its own.
    IsComp = false;
  } catch (const std::exception& e) {
    ShowException("ERROR: AudioEngine.Stop (" + QString::fromUtf8(e.what()) + ")", "Error");
  }
}

int TAudioEngine::GetSongPos() {
  if (FLineNow) return 0;
  if (NetNow) return StreamSongPos();
  if (FVideo) return Truncate(double(std::max<int64_t>(FVideo->PositionMs(), 0)));
  if (PlayerState == psStopped || PlayerState == psEnded) return 0;
  const int64_t bytes = snd::ChannelGetPosition(chan);
  if (bytes < 0) return 0;
  return std::max(Truncate(snd::ChannelBytes2Seconds(chan, bytes) * 1000), 0);
}

void TAudioEngine::SetSongPos(int64_t SongPos) {
  if (FLineNow || NetNow) return;
  if (FVideo) {
    FVideo->SetPositionMs(SongPos);
    return;
  }
  snd::ChannelSetPosition(chan, snd::ChannelSeconds2Bytes(chan, double(SongPos) / 1000));
}

int TAudioEngine::GetGainVolume() {
  float value = 0;
  if (!snd::ChannelGetAttribute(Channel, snd::TAttribute::Volume, value)) return -1;
  return Truncate(double(value) * 100);
}

void TAudioEngine::SetGainVolume(int Vol) {
  const float volume = float(Vol) / 100;
  if (Sliding()) snd::ChannelSlideAttribute(Channel, snd::TAttribute::Volume, volume, 0);
  snd::ChannelSetAttribute(Channel, snd::TAttribute::Volume, volume);
}

bool TAudioEngine::FadeIn(int ms, int SlideTo) {
  // A fade of 0 ms sets the volume at once and is then no longer running.
  if (ms < 0) ms = 1;
  if (ms > 60000) ms = 60000;
  return snd::ChannelSlideAttribute(Channel, snd::TAttribute::Volume, float(SlideTo) / 100, ms) && Sliding();
}

void TAudioEngine::FadeOut() {
  FadedOut = FStopFlag = true;
  if (VideoNow()) {
    Stop();  // a video stops at once
    return;
  }
  snd::ChannelSlideAttribute(Channel, snd::TAttribute::Volume, 0, FadeOutTime);
}

bool TAudioEngine::Sliding() { return snd::ChannelIsSliding(Channel, snd::TAttribute::Volume); }

void TAudioEngine::SetAttribute(TChanAttributes attrib, float value) {
  switch (attrib) {
    case caPan:
      snd::ChannelSetAttribute(Channel, snd::TAttribute::Pan, value / 100);
      break;
    case caTempo:
      snd::ChannelSetAttribute(Channel, snd::TAttribute::Tempo, value);
      break;
    case caPitch:
      snd::ChannelSetAttribute(Channel, snd::TAttribute::TempoPitch, value);
      break;
    case caFreq:
      snd::ChannelSetAttribute(Channel, snd::TAttribute::TempoFrequency, value);
      break;
  }
}

TAudioEngine::THandle TAudioEngine::SpeakerTarget() const { return UseMixer ? MainMixer : Channel; }

void TAudioEngine::SetSpeakerPos(uint32_t Value) {
  FSpeakerPos = Value;
  const THandle target = SpeakerTarget();
  const uint32_t current = snd::ChannelFlags(target, 0, 0);
  if (current == 0xFFFFFFFFu) return;
  snd::ChannelFlags(target, (current & ~uint32_t(snd::SpeakerMask)) | Value, snd::SpeakerMask);
}

void TAudioEngine::GetSilenceTime(TSilenceData& st, TSilenceVariant variant) {
  const TPlayerIni& player = PlayerIni();
  GetSilenceTimeOf(CurFileName, variant, player.Threshold(), player.ThresholdEnd(), st);
}

// ---------------------------------------------------------------- effects
//
// An effect counts as on only once it was added, so a set routine called before
// the channel exists can be repeated later; the second echo is the exception and
// is marked on whatever the library answered.

void TAudioEngine::SetReverb() {
  if (IsReverb) return;
  hRv = snd::ChannelSetFx(Channel, snd::TEffectType::Reverb, 49);
  if (!hRv) return;
  IsReverb = true;
  UpdReverbParam();
}

void TAudioEngine::DelReverb() {
  IsReverb = false;
  if (hRv) snd::ChannelRemoveFx(Channel, hRv);
  hRv = 0;
}

void TAudioEngine::UpdReverbParam() {
  if (!IsReverb || !hRv) return;
  snd::TReverbParams p;
  p.inputGainDb = Reverb.fInGain;
  p.reverbMixDb = Reverb.fReverbMix;
  p.reverbTimeMs = Reverb.fReverbTime;
  p.highFreqRtRatio = Reverb.fHighFreqRTRatio;
  snd::FxSetParameters(hRv, p);
}

void TAudioEngine::SetEcho() {
  if (IsEcho) return;
  hEc = snd::ChannelSetFx(Channel, snd::TEffectType::Echo, 49);
  if (!hEc) return;
  IsEcho = true;
  UpdEchoParam();
}

void TAudioEngine::DelEcho() {
  IsEcho = false;
  if (hEc) snd::ChannelRemoveFx(Channel, hEc);
  hEc = 0;
}

void TAudioEngine::UpdEchoParam() {
  if (!IsEcho || !hEc) return;
  snd::TEchoParams p;
  p.wetDryMix = Echo.fWetDryMix;
  p.feedback = Echo.fFeedback;
  p.leftDelayMs = Echo.fLeftDelay;
  p.rightDelayMs = Echo.fRightDelay;
  p.panDelay = Echo.lPanDelay != 0;
  snd::FxSetParameters(hEc, p);
}

void TAudioEngine::SetEcho2() {
  if (IsEcho2) return;
  HEcho2 = snd::ChannelSetFx(Channel, snd::TEffectType::Echo2, 49);
  IsEcho2 = true;  // marked on even when the effect could not be added
  UpdEcho2();
}

void TAudioEngine::DelEcho2() {
  IsEcho2 = false;
  if (HEcho2) snd::ChannelRemoveFx(Channel, HEcho2);
  HEcho2 = 0;
}

void TAudioEngine::UpdEcho2() {
  if (!IsEcho2 || !HEcho2) return;
  snd::TEcho2Params p;
  p.dryMix = Echo2.fDryMix;
  p.wetMix = Echo2.fWetMix;
  p.feedback = Echo2.fFeedback;
  p.delaySeconds = Echo2.fDelay;
  p.channels = Echo2.lChannel;
  snd::FxSetParameters(HEcho2, p);
}

void TAudioEngine::SetComp() {
  if (IsComp) return;
  hComp = snd::ChannelSetFx(Channel, snd::TEffectType::Compressor, 100);
  if (!hComp) return;
  IsComp = true;
  UpdComp();
}

void TAudioEngine::DelComp() {
  IsComp = false;
  if (hComp) snd::ChannelRemoveFx(Channel, hComp);
  hComp = 0;
}

void TAudioEngine::UpdComp() {
  if (!IsComp || !hComp) return;
  Comp.lChannel = -1;
  snd::TCompressorParams p;
  p.gainDb = Comp.fGain;
  p.thresholdDb = Comp.fThreshold;
  p.ratio = Comp.fRatio;
  p.attackMs = Comp.fAttack;
  p.releaseMs = Comp.fRelease;
  p.channels = Comp.lChannel;
  snd::FxSetParameters(hComp, p);
}

void TAudioEngine::UpdAutoAmp() {
  std::lock_guard lock(FAutoAmpLock);
  ResetAutoAmp(*AutoAmp2, AutoAmp);
}

void TAudioEngine::SetAutoAmp() {
  if (IsAutoAmp) return;
  {
    std::lock_guard lock(FAutoAmpLock);
    AutoAmp2->delay_b = Truncate(double(std::max<int64_t>(snd::ChannelSeconds2Bytes(Channel, 1.0), 0)) *
                                 double(AutoAmp2->delay));
  }
  AUTOAMPSTUFF* state = AutoAmp2.get();
  std::mutex* lock = &FAutoAmpLock;
  hAutoAmp = snd::ChannelSetDsp(
      Channel,
      [state, lock](float* samples, int frames, int channels) {
        std::lock_guard guard(*lock);
        ApplyAutoAmp(*state, samples, size_t(frames) * size_t(channels));
      },
      100);
  IsAutoAmp = hAutoAmp != 0;
}

void TAudioEngine::DelAutoAmp() {
  IsAutoAmp = false;
  if (hAutoAmp) snd::ChannelRemoveDsp(Channel, hAutoAmp);
  hAutoAmp = 0;
}

namespace {

int EqBandCount() {
  if (!SysIni) return 0;
  return std::min({int(SysIni->BandsNum()), SysIni->EQBands().Count(), int(std::tuple_size_v<TEqPreset>)});
}

}  // namespace

void TAudioEngine::AddEqualizer() {
  if (HEqFx) return;
  HEqFx = snd::ChannelSetFx(Channel, snd::TEffectType::PeakEq, 60);
  if (!HEqFx) return;
  for (int band = 0; band < EqBandCount(); ++band) {
    EQ.lBand = band;
    EQ.fBandwidth = SysIni->Bandwidth();
    EQ.fQ = 0;
    EQ.fGain = 0;
    EQ.lChannel = -1;
    EQ.fCenter = float(SysIni->EQBands().Items(band).CenterFreq());
    snd::TPeakEqParams p;
    p.band = EQ.lBand;
    p.bandwidthOctaves = EQ.fBandwidth;
    p.q = EQ.fQ;
    p.centreHz = EQ.fCenter;
    p.gainDb = EQ.fGain;
    p.channels = EQ.lChannel;
    snd::FxSetParameters(HEqFx, p);
  }
}

void TAudioEngine::DelEqualizer() {
  if (HEqFx) snd::ChannelRemoveFx(Channel, HEqFx);
  HEqFx = 0;
}

void TAudioEngine::UpdateEq(int band, int pos) {
  if (band < 0 || band >= int(CurPreset.size())) return;
  CurPreset[size_t(band)] = pos;
  if (!HEqFx) return;
  snd::TPeakEqParams p;
  p.band = band;
  if (!snd::FxGetParameters(HEqFx, p)) return;
  p.gainDb = float(pos);
  EQ.lBand = band;
  EQ.fGain = p.gainDb;
  snd::FxSetParameters(HEqFx, p);
}

void TAudioEngine::UpdEqualizer() {
  for (int band = 0; band < EqBandCount(); ++band) UpdateEq(band, CurPreset[size_t(band)]);
}

// ---------------------------------------------------------------- watch timer

void TAudioEngine::SendLabel(int label) {
  const int64_t self = int64_t(reinterpret_cast<intptr_t>(this));
  switch (label) {
    case 1:
      if (Notify(WM_AE_LABEL, self, 1) == 1) FLAG_MIX = true;
      break;
    case 2:
      if (Notify(WM_AE_LABEL, self, 2) == 1) FLAG_FADE = true;
      break;
    default:
      if (Notify(WM_AE_LABEL, self, FLAG_MIX ? -3 : 3) == 1) FLAG_VT = true;
      break;
  }
}

void TAudioEngine::ATimerTimer() {
  if (FLineNow && !(FLineIn && FLineIn->WithEffects())) return;
  const int64_t self = int64_t(reinterpret_cast<intptr_t>(this));
  if (PlayerState == psPlaying) {
    int64_t position = 0;
    int64_t end = 0;
    if (NetNow) {
      StreamWatch(position, end);
    } else {
      position = GetSongPos();
      // The end is truncated as a whole; truncating the cut alone lands a millisecond late.
      end = Truncate(double(GetSongLen) - double(SilenceData.end_sec) * 1000);
    }
    if (position >= end || snd::ChannelIsActive(Channel) == snd::TActive::Stopped) {
      PlayerState = psEnded;
      if (!FLAG_MIX && Notify(WM_AE_END, self, 0) == 1) FLAG_MIX = true;
    }
    const auto remaining = double(end - position);
    if (remaining <= double(TimeLabels[0]) && !FLAG_MIX) SendLabel(1);
    if (remaining <= double(TimeLabels[1]) && !FLAG_FADE) SendLabel(2);
    if ((remaining <= double(TimeLabels[2]) || PlayerState == psEnded) && !FLAG_VT) SendLabel(3);
    if (FadedOut && !Sliding()) {
      if (!FLAG_MIX) SendLabel(1);
      if (!FLAG_VT) SendLabel(3);
      Stop();
    }
  }
  if (FadedOut && !Sliding() && (PlayerState == psPlaying || PlayerState == psEnded) && FStopFlag) Stop();
}
