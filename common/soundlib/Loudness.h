#pragma once
// Programme loudness as broadcasters measure it: K-weighted, gated integrated
// loudness (ITU-R BS.1770-4 / EBU R128), loudness range (EBU Tech 3342), sample
// peak and true peak (4x oversampled below 96 kHz, Tech 3341).
//
// TLoudnessMeter is fed interleaved float frames block by block, of any block
// size, at the stream's own rate and channel count; it keeps one energy value
// per 100 ms, so a file of any length costs a few kilobytes an hour. Results
// are valid only once a whole 400 ms gating block has been measured and passed
// the gates; a silent or too short signal gives no value (the optionals stay
// empty), never -inf or a made-up number. Not thread-safe: one meter per
// thread.
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace airvane::sound {

struct TLoudness {
  std::optional<double> integrated;  // LUFS
  std::optional<double> range;       // LU
  std::optional<double> samplePeak;  // dBFS
  std::optional<double> truePeak;    // dBTP
};

// The K-weighting pre-filter and high-pass of BS.1770 as one biquad pair,
// designed for the stream's own sample rate.
struct TBiquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
TBiquad KWeightingShelf(int sampleRate);
// The state of one channel's two K-weighting biquads (direct form II transposed).
struct TKFilterState {
  double s1 = 0, s2 = 0, h1 = 0, h2 = 0;
};
TBiquad KWeightingHighPass(int sampleRate);

// The channel weights of BS.1770 for a channel count in FFmpeg's default order:
// 5.1 (FL FR FC LFE SL SR) gives 1, 1, 1, 0, 1.41, 1.41; every other layout
// weighs each channel 1 except the LFE of 7.1 (index 3).
std::vector<double> LoudnessChannelWeights(int channels);

class TLoudnessMeter {
 public:
  TLoudnessMeter(int sampleRate, int channels, bool truePeak = true);

  // frames = interleaved.size() / channels; a partial frame at the end is ignored.
  void Feed(std::span<const float> interleaved);
  TLoudness Result() const;

 private:
  void FinishSubBlock();
  void PeaksOfBlock(std::span<const float> interleaved, std::int64_t frames);
  void PeaksOfStretches(const float* x, std::int64_t frames);
  void KWeightBlock(const float* x, std::int64_t frames);

  int FRate;
  int FChannels;
  bool FTruePeak;
  TBiquad FShelf, FHighPass;
  std::vector<double> FWeights;
  std::vector<TKFilterState> FState;  // per channel
  std::int64_t FSubBlockFrames;  // 100 ms
  std::int64_t FSubBlockFill = 0;
  std::vector<double> FSubBlockSum;  // per channel, K-weighted squares of the running 100 ms
  std::vector<double> FSubBlocks;    // weighted mean-square energy of each finished 100 ms
  double FSamplePeak = 0;
  double FTruePeakValue = 0;
  int FOversample = 1;
  bool FWideKernels = false;
  // The interpolator's phases folded on their mirror symmetry (see DesignInterpolator).
  std::vector<float> FPeakTaps;
  int FTaps = 0;                  // per phase; 0 when the true peak is not measured
  double FInterpolationGain = 1;  // the largest value the interpolator can reach for a full-scale input
  std::vector<float> FHistory;    // the last FTaps - 1 frames, interleaved, for the interpolator
  std::vector<float> FStitch;     // FHistory followed by the start of a block
  std::vector<float> FFinite;     // a block with its non-finite samples silenced
};

namespace detail {
// Which inner loops a meter constructed from now on uses: Best takes the
// 256-bit ones where the processor has AVX2, Portable the SSE2/plain ones
// everywhere. Both give the same results within float rounding; tests compare them.
enum class TLoudnessKernels { Best, Portable };
void SelectLoudnessKernels(TLoudnessKernels kernels);
bool WideLoudnessKernelsAvailable();
}  // namespace detail

// Decodes the whole file through the sound library and measures it. False when
// the file cannot be decoded (the error code is the sound library's) or when
// cancel became true.
bool MeasureFileLoudness(const QString& path, TLoudness& result, const std::atomic<bool>* cancel = nullptr);

}  // namespace airvane::sound
