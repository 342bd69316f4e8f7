#pragma once
// The playback channel: opens one source, prepares it (tempo, silence cut,
// gain stage), plays it through the main mixer or on its own, fades, seeks,
// applies effects, and tells its owner when the track ends and when it passes
// three time labels before the end. Also the silence analysis of a file.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "AudioDsp.h"
#include "AudioInit.h"
#include "AudioTypes.h"
#include "BaseType.h"
#include "MediaSources.h"
#include "SoundLib.h"

class QTimer;

// Where the channel's exception texts go (caption, text). Windowed programs
// install one that shows a message box; the default writes to stderr.
using TAudioErrorReporter = std::function<void(const QString& caption, const QString& text)>;
TAudioErrorReporter SetAudioErrorReporter(TAudioErrorReporter reporter);
void ReportAudioError(const QString& caption, const QString& text);

// Receives the channel's notifications on the channel's thread. The answer 1
// sets the latch the notification belongs to.
class TAudioOwner {
 public:
  virtual ~TAudioOwner() = default;
  virtual int32_t AudioNotify(uint32_t message, int64_t wParam, int64_t lParam) = 0;
};

// Block size and pre-scan rule of the silence analysis: the music library
// pre-scans every file and reads the head in blocks of 16 384 samples; the
// track tool pre-scans only files of up to 20 MiB and reads blocks of 32 768.
enum class TSilenceVariant { Library, TrackTool };

inline constexpr int64_t SilencePrescanLimit = 20971520;

// Leading and trailing silence of a file, independent of any playing channel.
// Leaves st unchanged and returns false when the file cannot be decoded.
// bytesPerSecond, when given, receives the decoded stream's bytes per second,
// for exact conversions of the byte values.
bool GetSilenceTimeOf(const QString& fileName, TSilenceVariant variant, double threshold, double thresholdEnd,
                      TSilenceData& st, int64_t* bytesPerSecond = nullptr);

class TAudioEngine {
 public:
  using THandle = airvane::sound::THandle;

  // owner may be null: notifications then get the answer 0.
  explicit TAudioEngine(TAudioOwner* owner);
  ~TAudioEngine();
  TAudioEngine(const TAudioEngine&) = delete;
  TAudioEngine& operator=(const TAudioEngine&) = delete;

  // Opens the source; the outcome is in ErrCode and PlayerState (psPaused when loaded).
  void CreateChannel(const QString& FileName, const TPlaylistEntry* Ref_T);
  // Builds the output channel from chan; 0, or -1 after a reported exception.
  int FinishChannelInit();
  void Play();
  void Pause();
  void Stop();

  bool FadeIn(int ms, int SlideTo);
  void FadeOut();
  int GetGainVolume();
  void SetGainVolume(int Vol);

  void SetAttribute(TChanAttributes attrib, float value);
  // Analyses CurFileName with the player's thresholds.
  void GetSilenceTime(TSilenceData& st, TSilenceVariant variant = TSilenceVariant::Library);
  int GetSongPos();
  void SetSongPos(int64_t SongPos);
  THandle GetOutputChannel() const { return Channel; }

  void SetReverb();
  void DelReverb();
  void UpdReverbParam();
  void SetEcho();
  void DelEcho();
  void UpdEchoParam();
  void SetEcho2();
  void DelEcho2();
  void UpdEcho2();
  void SetComp();
  void DelComp();
  void UpdComp();
  void SetAutoAmp();
  void DelAutoAmp();
  void UpdAutoAmp();
  void AddEqualizer();
  void DelEqualizer();
  void UpdEqualizer();
  void UpdateEq(int band, int pos);

  // The 50 ms watch step; the timer calls it, tests may call it directly.
  void ATimerTimer();
  // Stops or restarts the 50 ms timer (tests step ATimerTimer themselves).
  void SetWatchTimerEnabled(bool enabled);

  int32_t EngineState() const { return PlayerState; }
  bool Sliding();
  uint32_t SpeakerPos() const { return FSpeakerPos; }
  void SetSpeakerPos(uint32_t Value);
  bool VideoNow() const { return vid_chan != 0; }
  bool IsNetworkStream() const { return NetNow; }
  bool StopFlag() const { return FStopFlag; }
  int32_t StreamID() const { return FStreamID; }
  void SetStreamID(int32_t id) { FStreamID = id; }
  // The stream player of the current stream source, null for other sources.
  TStreamPlayer* StreamPlayer() const { return NetStrm.get(); }
  bool LineNow() const { return FLineNow; }
  THandle SourceChannel() const { return chan; }
  const AUTOAMPSTUFF& AutoAmpState() const { return *AutoAmp2; }

 private:
  int32_t Notify(uint32_t message, int64_t wParam, int64_t lParam);
  void SendLabel(int label);
  THandle SpeakerTarget() const;
  // Internet streams and the line input (AudioEngineStream.cpp).
  bool OpenStream(const QString& FileName, uint32_t flags);
  bool OpenLineInput(uint32_t flags);
  void StreamReady(int errCode);
  void StreamWatch(int64_t& position, int64_t& end);
  int StreamSongPos() const;
  void StopSources();
  // Video files (AudioEngineVideo.cpp).
  bool OpenVideo(const QString& FileName, uint32_t flags);

  THandle Channel = 0;
  THandle chan = 0;
  int32_t vid_chan = 0;
  TAudioOwner* AppHWND = nullptr;
  TPeakEqParam EQ;
  THandle HEqFx = 0;
  THandle HPreAmp = 0;
  bool FLineNow = false;
  bool NetNow = false;
  uint32_t NetStartTime = 0;
  THandle hAutoAmp = 0;
  std::unique_ptr<QTimer> ATimer;
  bool FLAG_MIX = true;
  bool FLAG_FADE = true;
  bool FLAG_VT = true;
  bool FStopFlag = false;
  int32_t PlayerState = psStopped;
  std::mutex FAutoAmpLock;  // the owner resets the state the mixer thread runs on

 protected:
  int32_t FStreamID = 0;

 public:
  bool CutSilence = false;
  TSilenceData SilenceData;
  int32_t Freq = 0;

 private:
  uint32_t FSpeakerPos = 0;

 public:
  bool UseMixer = false;
  int32_t GetSongLen = 0;
  int32_t DeviceIDX = 1;
  int32_t ErrCode = 0;
  QString CurFileName;
  bool IsReverb = false;
  TReverbParam Reverb;
  THandle hRv = 0;
  bool IsEcho = false;
  TEchoParam Echo;
  THandle hEc = 0;
  bool IsComp = false;
  TCompressorParam Comp;
  THandle hComp = 0;
  bool IsAutoAmp = false;
  FX_AUTOAMPPRESET AutoAmp;
  std::unique_ptr<AUTOAMPSTUFF> AutoAmp2;
  bool IsEcho2 = false;
  TEcho2Param Echo2;
  THandle HEcho2 = 0;
  bool IsEqualizer = false;
  TEqPreset CurPreset{};
  int32_t FStrmStallTime = 0;
  int64_t FStrmPrevPos = 0;
  std::unique_ptr<TPreampData> PreAmp;
  int32_t FadeOutTime = 0;
  bool FadedOut = false;
  std::array<float, 3> TimeLabels{};
  bool Allow_Decode = true;

 private:
  std::unique_ptr<TStreamPlayer> NetStrm;
  std::unique_ptr<TLineInput> FLineIn;
  std::unique_ptr<TVideoPlayer> FVideo;
  bool FPlayPending = false;  // Play came while the stream was still connecting
};
