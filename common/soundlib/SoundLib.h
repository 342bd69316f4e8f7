#pragma once
// The sound library: output devices, decoding and playback streams, mixer and
// splitter, attributes and slides, DSP callbacks and effects, tempo and BPM.
//
// Every object is reached through a 32-bit handle (0 = none). Calls that fail
// return false, 0 or -1 and leave an error code for the calling thread, read
// with ErrorGetCode() right after the call; a successful call sets it to 0.
//
// Samples are always 32-bit float, interleaved, at the stream's own rate and
// channel count, so one sample = 4 bytes and a frame = 4 x channels bytes.
// Lengths and positions are counted in those bytes.
//
// Threads: every call may be made from any thread. Device opening may take a
// moment; no call waits for an audio callback longer than one render block.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

struct AVIOContext;

namespace airvane::sound {

using THandle = std::uint32_t;

// ---------------------------------------------------------------- errors

enum TErrorCode : int {
  ErrorNone = 0,
  ErrorFileOpen = 2,   // cannot open the file / address
  ErrorDriver = 3,     // no free sound driver
  ErrorHandle = 5,     // invalid handle
  ErrorFormat = 6,     // unsupported sample format
  ErrorPosition = 7,   // position outside the stream
  ErrorInit = 8,       // the device has not been initialised
  ErrorAlready = 14,   // already initialised / already added
  ErrorNotAudio = 19,  // not a channel of the kind asked for
  ErrorIllegalParam = 20,
  ErrorNoSuchDevice = 23,  // illegal device number
  ErrorDecodeOnly = 24,    // the operation is not allowed on a decode-only channel
  ErrorSampleRate = 25,    // illegal sample rate
  ErrorNotFileStream = 27,
  ErrorNotAvailable = 37,  // requested data / feature not available
  ErrorFileFormat = 41,    // unsupported file format
  ErrorSpeaker = 42,       // unavailable speaker
  ErrorCodec = 44,         // codec not available
  ErrorEnded = 45,         // the channel has ended
  ErrorUnknown = -1,
};

// The error code of the last call made by this thread.
int ErrorGetCode();

// ---------------------------------------------------------------- flags

// Flags are plain 32-bit masks, so the groups combine freely with |.

// Speaker assignment: which channels of a multichannel device a stereo (or
// mono) stream plays on. One pair, optionally only its left or right half
// (the stream is then folded to mono). 0 = the device's normal mapping.
using TSpeakerFlags = std::uint32_t;
inline constexpr std::uint32_t SpeakerFront = 1u << 24;  // channels 1-2
inline constexpr std::uint32_t SpeakerRear = 2u << 24;   // channels 5-6 of 5.1 / 7.1 (3-4 on a quad device)
inline constexpr std::uint32_t SpeakerCenterLfe = 3u << 24;  // channels 3-4
inline constexpr std::uint32_t SpeakerRear2 = 4u << 24;      // channels 7-8
inline constexpr std::uint32_t SpeakerPairMask = 7u << 24;   // the bits 24-26
inline constexpr std::uint32_t SpeakerLeft = 1u << 28;       // only the left channel of the pair
inline constexpr std::uint32_t SpeakerRight = 2u << 28;      // only the right channel of the pair
inline constexpr std::uint32_t SpeakerHalfMask = 3u << 28;
inline constexpr std::uint32_t SpeakerMask = SpeakerPairMask | SpeakerHalfMask;

// Stream creation flags.
using TStreamFlags = std::uint32_t;
inline constexpr std::uint32_t StreamDecode =
    1u << 0;  // decode only: pulled with ChannelGetData or by a mixer/splitter/tempo stream
inline constexpr std::uint32_t StreamPrescan =
    1u << 1;  // scan the whole file at open: exact length (VBR) and exact seeking
inline constexpr std::uint32_t StreamAutoFree = 1u
                                                << 2;  // free the stream when playback ends or it is stopped
inline constexpr std::uint32_t StreamMono = 1u << 3;   // fold to mono
inline constexpr std::uint32_t StreamLoop = 1u << 4;   // restart at the end
inline constexpr std::uint32_t StreamSoftware =
    1u << 5;  // no hardware mixing (accepted for compatibility; always software here)
// the speaker bits of TSpeakerFlags may be added

// Flags of a channel inside a mixer (MixerAddChannel and MixerChannelFlags).
using TMixerChannelFlags = std::uint32_t;
inline constexpr std::uint32_t MixerDownmix =
    1u << 8;  // fold or spread the channels onto the mixer's channel count
inline constexpr std::uint32_t MixerAutoFree =
    1u << 9;  // free the channel together with the mixer / when it ends
inline constexpr std::uint32_t MixerPaused = 1u
                                             << 10;  // the channel contributes nothing and does not advance
inline constexpr std::uint32_t MixerNoRampIn = 1u << 11;  // start without the 2 ms ramp
// the speaker bits of TSpeakerFlags may be added

// Mixer creation flags (MixerStreamCreate): StreamDecode, the speaker bits and:
using TMixerFlags = std::uint32_t;
inline constexpr std::uint32_t MixerEndWhenEmpty =
    1u << 12;  // end when no channel is left (default: play silence)

enum class TActive : int { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

// ---------------------------------------------------------------- configuration

enum class TConfig : int {
  BufferMs,            // playback buffer in milliseconds (10..5000; default 500): how far each file
                       // stream decodes ahead; devices themselves queue two update periods
  UpdatePeriodMs,      // render block period in milliseconds (5..100; default 10)
  UpdateThreads,       // threads (1..8, default 1) one mix block may use: a mixer with many
                       // channels shares them out over that many cores (at most 4 are used)
  LogVolumeCurve,      // 0 = linear volume curve (default), 1 = logarithmic
  GlobalStreamVolume,  // 0..10000 (default 10000), applied to every stream played on a device
  FloatDsp,            // accepted, DSP always receives float samples
};
bool SetConfig(TConfig option, int value);
int GetConfig(TConfig option);  // -1 on error

// ---------------------------------------------------------------- devices

// Device numbers: 0 = the no-sound device (a null output that consumes at
// real-time pace on a timer thread); -1 = the default output; 1, 2, ... the
// outputs of the default host API, 1 being the system's default output.
struct TDeviceInfo {
  QString name;
  QString driver;        // host API and device name as the system knows it
  bool enabled = false;  // can be opened
  bool isDefault = false;
  bool initialised = false;
  int outputChannels = 0;
  int defaultSampleRate = 0;
};

using TInitFlags = std::uint32_t;
inline constexpr std::uint32_t InitSpeakers =
    1u << 0;  // open all channels of the device, so speaker assignment can use them
inline constexpr std::uint32_t InitLatency = 1u << 1;  // measure the latency (TOutputInfo::latencyMs)
inline constexpr std::uint32_t InitMono = 1u << 2;

struct TOutputInfo {
  int sampleRate = 0;
  int channels = 0;     // output channels (speakers)
  int minBufferMs = 0;  // the shortest buffer that plays without gaps
  int latencyMs = 0;
  bool nullDevice = false;
};

// Opens a device and makes it the calling thread's current device. Opening a
// device that is already open fails with ErrorAlready and still makes it current.
bool Init(int device, int sampleRate, std::uint32_t flags = 0);
bool Free();                 // closes the current device and frees its streams
bool SetDevice(int device);  // current device of the calling thread (ErrorInit when not open)
int GetDevice();             // -1 with ErrorInit when none
bool GetDeviceInfo(int device, TDeviceInfo& info);  // false with ErrorNoSuchDevice past the last
bool GetInfo(TOutputInfo& info);                    // of the current device
bool Start();                                       // resume output of the current device
bool Stop();                                        // stop all its streams
bool Pause();                                       // pause its output

// The no-sound device's clock. Real time by default; with the manual clock the
// device only consumes when NullAdvance is called, synchronously, so timing
// behaviour (slides, positions) is tested without waiting.
void NullUseManualClock(bool manual);
// Renders ms milliseconds on the open no-sound device (manual clock only).
bool NullAdvance(int ms);

// Extra outputs fed from a decode-only stream (typically a splitter of a
// mixer): every output runs on its own device with its own rate and channels.
enum class TOutputMethod : int {
  Default = 0,  // the default host API (same numbering as Init)
  AlsaHw = 1,   // ALSA hardware devices, opened directly
  Jack = 2,     // JACK, with explicit channel numbers
};
struct TOutputParams {
  TOutputMethod method = TOutputMethod::Default;
  int device = -1;         // index within the method's list (GetOutputDeviceInfo); -1 = its default
  int sampleRate = 0;      // 0 = the source's rate
  int channels = 2;        // channels opened on the device
  int bufferMs = 0;        // 0 = TConfig::BufferMs
  int firstChannel = -1;   // JACK: device channel (0-based) of the source's left channel; -1 = 0
  int secondChannel = -1;  // JACK: channel of the right; -1 = firstChannel + 1
  THandle source = 0;      // decode-only stream pulled by the output
};
int GetOutputDeviceCount(TOutputMethod method);
bool GetOutputDeviceInfo(TOutputMethod method, int index, TDeviceInfo& info);
THandle OutputStart(const TOutputParams& params);  // opens and starts; 0 on failure
bool OutputStop(THandle output);                   // stops and closes; the source stays
bool OutputGetInfo(THandle output, TOutputInfo& info);

// ---------------------------------------------------------------- streams

// Opens a file as a stream on the current device. Every format FFmpeg can
// decode is accepted (the sound of video containers too). File, URL and I/O
// streams decode ahead (by TConfig::BufferMs) on a worker of their own, and
// seeks are served there: a device's render thread never waits for a decoder
// (a stream whose data is late is silent alone), any other reader does.
THandle StreamCreateFile(const QString& path, std::uint32_t flags);
// A stream over a caller's I/O context (memory, a network reader); the
// context must outlive the stream. Seekable when the context is.
THandle StreamCreateIo(AVIOContext* io, std::uint32_t flags);
// A stream over a URL FFmpeg's protocols open (http, https, ...). Blocks
// while connecting (at most 15 s without an answer): call it off the UI
// thread. No pre-scan; ChannelSetPosition fails with ErrorNotFileStream when
// the server cannot seek. Unreachable or refusing servers give ErrorFileOpen.
THandle StreamCreateUrl(const QString& url, std::uint32_t flags);
// A push stream: the caller feeds samples with StreamPutData.
THandle StreamCreatePush(int sampleRate, int channels, std::uint32_t flags);
// Appends bytes of float samples; end = no more data will come (the stream ends
// once the queue is drained). Returns the bytes queued, -1 on error.
std::int64_t StreamPutData(THandle stream, const float* samples, int bytes, bool end = false);
// Drops what a push stream holds (and its end mark); its position starts at 0
// again, and a mixer playing it starts afresh (a seek of the feeder).
bool StreamClearData(THandle stream);
bool StreamFree(THandle stream);  // any stream kind: file, push, mixer, splitter, tempo

enum class TStreamKind : int { File = 1, Push, Mixer, Splitter, Tempo, Url };
struct TChannelInfo {
  int sampleRate = 0;
  int channels = 0;
  std::uint32_t flags = 0;
  TStreamKind kind = TStreamKind::File;
  QString codec;   // FFmpeg decoder name for file streams
  QString format;  // FFmpeg container name for file streams
  std::int64_t fileBytes = 0;
};
bool ChannelGetInfo(THandle channel, TChannelInfo& info);

// Length in bytes: exact with StreamPrescan (and for formats that state their
// length exactly), an estimate otherwise; -1 with ErrorNotAvailable when unknown.
std::int64_t ChannelGetLength(THandle channel);
double ChannelBytes2Seconds(THandle channel, std::int64_t bytes);    // < 0 on error
std::int64_t ChannelSeconds2Bytes(THandle channel, double seconds);  // frame aligned; -1 on error
std::int64_t ChannelGetPosition(THandle channel);  // decoded bytes; for played streams what has been output
bool ChannelSetPosition(THandle channel, std::int64_t bytes);  // lands on that frame
// The position now leaving the speaker, in bytes of the channel: its position
// less what the mixers, splitters, the device's queue and the driver still
// hold before it is heard. For a channel no device plays, its position.
std::int64_t ChannelGetHeardPosition(THandle channel);

// Pulls decoded samples from a decode-only channel (not one inside a mixer).
// Returns the bytes delivered (a multiple of 4; fewer than asked only at the end),
// 0 at the end, -1 on error.
int ChannelGetData(THandle channel, float* buffer, int bytes);
// The last samples output by a playing channel or mixer, for level meters.
int ChannelGetLevel(THandle channel, float* peakLeft, float* peakRight);

bool ChannelPlay(THandle channel, bool restart);
bool ChannelPause(THandle channel);
bool ChannelStop(THandle channel);
TActive ChannelIsActive(THandle channel);
// Changes flags under mask; returns the new flags, or 0xFFFFFFFF on error.
std::uint32_t ChannelFlags(THandle channel, std::uint32_t flags, std::uint32_t mask);

// ---------------------------------------------------------------- attributes

enum class TAttribute : int {
  Volume,          // 0..1 linear (with TConfig::LogVolumeCurve the curve is logarithmic)
  Pan,             // -1 (left) .. +1 (right)
  Frequency,       // playback sample rate in Hz; 0 = the stream's own rate
  Tempo,           // tempo streams: change in per cent (-95 .. +5000)
  TempoPitch,      // tempo streams: pitch change in semitones (-60 .. +60)
  TempoFrequency,  // tempo streams: sample rate of the source in Hz (rate change with pitch)
};
bool ChannelSetAttribute(THandle channel, TAttribute attribute, float value);
bool ChannelGetAttribute(THandle channel, TAttribute attribute, float& value);
// Slides the attribute to value over ms milliseconds of the channel's output
// (so a slide follows the device clock, also the no-sound device's manual one).
bool ChannelSlideAttribute(THandle channel, TAttribute attribute, float value, int ms);
bool ChannelIsSliding(THandle channel, TAttribute attribute);

// ---------------------------------------------------------------- DSP and effects

// Called on the render thread with a block of float samples (interleaved,
// frames x channels) that it may change in place. Must not block or allocate,
// and must not call this library: the channel is locked while it runs.
using TDspProc = std::function<void(float* samples, int frames, int channels)>;
// Higher priority runs first. Effects and DSP procedures share one chain.
THandle ChannelSetDsp(THandle channel, TDspProc proc, int priority);
bool ChannelRemoveDsp(THandle channel, THandle dsp);

enum class TEffectType : int {
  PeakEq = 1,  // peaking equaliser, any number of bands (TPeakEqParams)
  Reverb,      // TReverbParams
  Echo,        // TEchoParams
  Echo2,       // TEcho2Params
  Compressor,  // TCompressorParams
  Volume,      // TVolumeParams
  LowPass,     // TLowPassParams
};
THandle ChannelSetFx(THandle channel, TEffectType type, int priority);
bool ChannelRemoveFx(THandle channel, THandle fx);
bool FxReset(THandle fx);  // clears delay lines and filter state

// Channel masks: -1 = all channels, else bit n = channel n.
struct TPeakEqParams {
  int band = 0;                // band index; a new index adds a band
  float bandwidthOctaves = 1;  // used when q is 0
  float q = 0;
  float centreHz = 1000;
  float gainDb = 0;  // -15 .. +15
  int channels = -1;
};
struct TReverbParams {
  float inputGainDb = 0;           // -96 .. 0
  float reverbMixDb = 0;           // -96 .. 0
  float reverbTimeMs = 1000;       // 0.001 .. 3000
  float highFreqRtRatio = 0.001f;  // 0.001 .. 0.999
};
struct TEchoParams {
  float wetDryMix = 50;      // 0 .. 100 per cent wet
  float feedback = 50;       // 0 .. 100 per cent
  float leftDelayMs = 500;   // 1 .. 2000
  float rightDelayMs = 500;  // 1 .. 2000
  bool panDelay = false;     // swap the delays between the channels on each repeat
};
struct TEcho2Params {
  float dryMix = 1;           // linear
  float wetMix = 0.5f;        // linear
  float feedback = 0.5f;      // -1 .. 1
  float delaySeconds = 0.5f;  // 0 .. 6
  int channels = -1;
};
struct TCompressorParams {
  float gainDb = 0;  // make-up gain
  float thresholdDb = -15;
  float ratio = 3;  // >= 1
  float attackMs = 10;
  float releaseMs = 200;
  int channels = -1;
};
struct TVolumeParams {
  int channel = 0;   // 0 = all channels, n = channel n (1-based)
  float volume = 1;  // linear
};
struct TLowPassParams {
  float resonance = 0.707f;  // Q
  float cutoffHz = 2000;
  int channels = -1;
};
bool FxSetParameters(THandle fx, const TPeakEqParams& params);
bool FxSetParameters(THandle fx, const TReverbParams& params);
bool FxSetParameters(THandle fx, const TEchoParams& params);
bool FxSetParameters(THandle fx, const TEcho2Params& params);
bool FxSetParameters(THandle fx, const TCompressorParams& params);
bool FxSetParameters(THandle fx, const TVolumeParams& params);
bool FxSetParameters(THandle fx, const TLowPassParams& params);
// PeakEq: params.band selects the band to read.
bool FxGetParameters(THandle fx, TPeakEqParams& params);
bool FxGetParameters(THandle fx, TReverbParams& params);
bool FxGetParameters(THandle fx, TEchoParams& params);
bool FxGetParameters(THandle fx, TEcho2Params& params);
bool FxGetParameters(THandle fx, TCompressorParams& params);
bool FxGetParameters(THandle fx, TVolumeParams& params);
bool FxGetParameters(THandle fx, TLowPassParams& params);

// ---------------------------------------------------------------- mixer and splitter

// A mixer stream: mixes decode-only channels (converted to its rate and
// channel count). Played on the current device, or decode-only (StreamDecode)
// to be pulled by splitters or outputs.
THandle MixerStreamCreate(int sampleRate, int channels, std::uint32_t flags);
bool MixerAddChannel(THandle mixer, THandle channel, std::uint32_t flags);
bool MixerRemoveChannel(THandle channel);
// Changes mixer flags of a channel under mask; returns the new flags or 0xFFFFFFFF.
std::uint32_t MixerChannelFlags(THandle channel, std::uint32_t flags, std::uint32_t mask);
THandle MixerChannelGetMixer(THandle channel);  // 0 when not in a mixer

// A splitter: a stream fed the same samples as its source (a decode-only
// stream, typically a mixer). Several splitters of one source each get every
// sample; the source is pulled once. Played on the current device unless
// StreamDecode is given; the speaker bits place it on a multichannel device.
THandle SplitStreamCreate(THandle source, std::uint32_t flags);

// ---------------------------------------------------------------- tempo and BPM

// A tempo stream over a decode-only source: tempo, pitch and rate change
// through the attributes Tempo, TempoPitch and TempoFrequency. Freeing it frees the source.
THandle TempoCreate(THandle source, std::uint32_t flags);
THandle TempoGetSource(THandle tempo);

using TBpmFlags = std::uint32_t;
inline constexpr std::uint32_t BpmFreeSource = 1u << 0;  // free the source stream when done
// Progress in per cent (0..100), called on the calling thread.
using TBpmProgress = std::function<void(double percent)>;
// The detection was stopped through TBpmOptions::cancel.
inline constexpr int ErrorBpmCancelled = 100;
struct TBpmOptions {
  int minBpm = 0, maxBpm = 0;  // 0 = the default range 60..180
  TBpmProgress progress;
  // Another thread may set it; the detection then ends within a few
  // milliseconds with -1 and ErrorBpmCancelled.
  const std::atomic<bool>* cancel = nullptr;
};
// Detects the tempo of a decode-only stream between two times (seconds; end 0 = the end).
// minBpm/maxBpm 0 = the default range 60..180 (the result is folded into the range).
// Returns the BPM, or -1 on error: ErrorNotAvailable when there is too little
// sound to tell (under two seconds, or digital silence). The stream is decoded
// block by block; the memory used does not grow with its length.
double BpmDecodeGet(THandle stream, double startSec, double endSec, int minBpm, int maxBpm,
                    std::uint32_t flags, const TBpmProgress& progress = {});
double BpmDecodeGet(THandle stream, double startSec, double endSec, std::uint32_t flags,
                    const TBpmOptions& options);
// The same detector over mono samples in memory.
double BpmDetect(const float* mono, std::int64_t frames, int sampleRate, int minBpm = 0, int maxBpm = 0,
                 const TBpmProgress& progress = {});
double BpmDetect(const float* mono, std::int64_t frames, int sampleRate, const TBpmOptions& options);

}  // namespace airvane::sound
