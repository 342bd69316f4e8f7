#pragma once
// The tempo detector behind BpmDetect and BpmDecodeGet, fed block by block.
//
// Onsets: a short-time spectrum (about 46 ms, hop about 12 ms, on the input
// brought under 32 kHz) of log-compressed magnitudes; the flux (what rose since
// two frames before, against the neighbouring bins so a vibrato is no onset)
// is averaged per band, and the bands are summed with equal weight. A second
// envelope holds only the bands under 180 Hz (kick and bass), which mark the
// bars; a third, the bands under 2800 Hz, leaves out the cymbals between beats.
//
// Tempo: the first two envelopes, their slow trend removed, are autocorrelated
// as they arrive (windows of a few seconds, each normalised, so a loud chorus
// does not outweigh a quiet verse). A bounded sample of the third (windows of
// 8 s spread over the input, at most 64) is kept for beat patterns: the
// envelope folded at a period, window by window. Nothing else grows with the
// length of the input.
// At the end every beat period in range is scored by the comb of its multiples
// with a prior over the usual tempos; then the best period, its double, half,
// thirds and three halves are weighed as the beat by what the metre implies
// (the lags at their fractions and multiples in both envelopes, the onsets
// half-way and a third of the way between beats, a bar of two or three), with
// weights fitted on the benchmark's tuning clips, never on those it reports.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace airvane::sound::detail {

class TTempoAnalyser {
 public:
  TTempoAnalyser(int sampleRate, int minBpm, int maxBpm);
  ~TTempoAnalyser();
  TTempoAnalyser(const TTempoAnalyser&) = delete;
  TTempoAnalyser& operator=(const TTempoAnalyser&) = delete;

  void Add(const float* mono, std::size_t frames);
  // The tempo in BPM; -1 when the input is too short or silent (Silent() tells which).
  double Finish();
  bool Silent() const;
  // Bytes held; they stop growing after some minutes of input.
  std::size_t MemoryBytes() const;

  // The candidates Finish weighed, with their features, for the benchmark's tuning mode.
  struct TCandidate {
    double bpm = 0, score = 0;
    std::vector<double> features;
  };
  const std::vector<TCandidate>& Candidates() const { return FCandidates; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
  std::vector<TCandidate> FCandidates;
  std::vector<double> FLags[2];  // the normalised autocorrelations, from Finish
};

}  // namespace airvane::sound::detail
