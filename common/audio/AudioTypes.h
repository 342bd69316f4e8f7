#pragma once
// Records and constants shared by the output initialisation and the playback
// channel: silence analysis results, gain stage and automatic gain state,
// effect parameter records, player states and the owner notifications.
#include <array>
#include <atomic>
#include <cstdint>

// Result of the silence analysis of a source. The byte values count bytes of
// the decoded 32-bit float stream (all channels interleaved).
struct TSilenceData {
  float start_sec = 0;  // seconds of leading silence
  float end_sec = 0;    // seconds of trailing silence
  // In 64 bits: a decoded float stream passes 4 GiB after 3.1 hours at 48 kHz stereo.
  int64_t start_bytes = 0;   // leading silence, bytes
  int64_t end_bytes = 0;     // trailing silence, bytes
  int64_t length_bytes = 0;  // decoded length, bytes
};

// Decibel offsets the gain stage adds up; the sum is clamped to -31 .. +31.
// The owner changes them while the mixer thread reads them, hence atomics.
struct TPreampData {
  std::atomic<int32_t> Gain{0};
  std::atomic<int32_t> Mute{0};
  std::atomic<int32_t> Mic{0};
  std::atomic<int32_t> Add{0};
};

// Preset of the automatic gain routine (linear levels, rate per step, delay in seconds).
struct FX_AUTOAMPPRESET {
  float target_lev = 0;
  float quiet_lev = 0;
  float rate = 0;
  float delay = 0;
};

// Running state of the automatic gain routine.
struct AUTOAMPSTUFF {
  float gain = 0;
  int32_t delay_b = 0;  // compared against the per-sample counters
  int32_t count = 0;
  int32_t quiet = 0;
  float high = 0;
  float target_lev = 0;
  float quiet_lev = 0;
  float rate = 0;
  float delay = 0;
};

enum TChanAttributes { caPan, caTempo, caPitch, caFreq };

enum : int32_t {
  psStopped = 1001,
  psPlaying = 1002,
  psPaused = 1003,  // paused, or loaded and not yet started
  psEnded = 1004,
};

// Notifications to the owner; wParam is the channel unless stated.
enum : uint32_t {
  WM_AE_END = 1134,       // lParam 0
  WM_AE_LABEL = 1144,     // lParam 1, 2, 3 or -3
  WM_AE_NETSTATE = 1154,  // wParam 5, lParam the stream identifier
};

// Effect parameter records, in the units the effects take.
struct TReverbParam {
  float fInGain = 0;
  float fReverbMix = 0;
  float fReverbTime = 1000;
  float fHighFreqRTRatio = 0.001f;
};

struct TEchoParam {
  float fWetDryMix = 50;
  float fFeedback = 50;
  float fLeftDelay = 500;
  float fRightDelay = 500;
  int32_t lPanDelay = 0;
};

struct TEcho2Param {
  float fDryMix = 1;
  float fWetMix = 0.5f;
  float fFeedback = 0.5f;
  float fDelay = 0.5f;
  int32_t lChannel = -1;
};

struct TCompressorParam {
  float fGain = 0;
  float fThreshold = -15;
  float fRatio = 3;
  float fAttack = 10;
  float fRelease = 200;
  int32_t lChannel = -1;
};

struct TPeakEqParam {
  int32_t lBand = 0;
  float fBandwidth = 2.5f;
  float fQ = 0;
  float fCenter = 1000;
  float fGain = 0;
  int32_t lChannel = -1;
};

// Gain of each equaliser band, dB.
using TEqPreset = std::array<int32_t, 12>;
