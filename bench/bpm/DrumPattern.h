#pragma once
// Synthetic drum patterns of a known tempo: kick on beats 1 and 3, snare on 2
// and 4, hi-hat on every eighth (optionally swung), optionally over noise.
// Used by the BPM benchmark and the BPM tests, so both measure the same thing.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace airvane::sound::drums {

struct TPattern {
  double bpm = 120;
  double seconds = 30;
  int sampleRate = 44100;
  double swing = 0;          // 0 = straight eighths; 0.33 = the off-beat hat at two thirds of the beat
  double noise = 0;          // level of white noise added (linear, 0..1)
  bool fourOnFloor = false;  // kick on every beat
  unsigned seed = 1;
};

// Mono samples of the pattern.
inline std::vector<float> Render(const TPattern& p) {
  const int rate = p.sampleRate;
  const std::size_t n = std::size_t(p.seconds * rate);
  std::vector<float> out(n, 0.0f);
  std::mt19937 rng(p.seed);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  const double beat = 60.0 / p.bpm;
  auto addKick = [&](double t, float gain) {
    const std::size_t start = std::size_t(t * rate);
    double phase = 0;
    for (std::size_t i = 0; i < std::size_t(0.25 * rate) && start + i < n; ++i) {
      const double tt = double(i) / rate;
      const double f = 50 + 100 * std::exp(-tt * 30);  // falling pitch
      phase += 2 * M_PI * f / rate;
      out[start + i] += gain * float(std::sin(phase) * std::exp(-tt * 12));
    }
  };
  auto addSnare = [&](double t, float gain) {
    const std::size_t start = std::size_t(t * rate);
    for (std::size_t i = 0; i < std::size_t(0.18 * rate) && start + i < n; ++i) {
      const double tt = double(i) / rate;
      const float body = float(std::sin(2 * M_PI * 190 * tt) * std::exp(-tt * 25));
      out[start + i] += gain * (0.5f * body + 0.6f * uni(rng) * float(std::exp(-tt * 20)));
    }
  };
  auto addHat = [&](double t, float gain) {
    const std::size_t start = std::size_t(t * rate);
    float prev = 0;
    for (std::size_t i = 0; i < std::size_t(0.05 * rate) && start + i < n; ++i) {
      const double tt = double(i) / rate;
      const float w = uni(rng);
      const float hp = w - prev;  // crude high-pass: hats are bright
      prev = w;
      out[start + i] += gain * 0.5f * hp * float(std::exp(-tt * 80));
    }
  };
  const int beats = int(p.seconds / beat) + 1;
  for (int b = 0; b < beats; ++b) {
    const double t = b * beat;
    if (p.fourOnFloor || b % 2 == 0) addKick(t, 0.8f);
    if (b % 2 == 1) addSnare(t, 0.6f);
    addHat(t, 0.35f);
    addHat(t + beat * (0.5 + p.swing * 0.5), 0.25f);
  }
  if (p.noise > 0)
    for (float& v : out) v += float(p.noise) * uni(rng);
  return out;
}

// The benchmark's sweep: 30 tempos from 60 to 180 BPM, every third swung,
// every fourth over noise, every fifth four-on-the-floor.
inline std::vector<TPattern> Sweep(double seconds = 30) {
  std::vector<TPattern> list;
  for (int i = 0; i < 30; ++i) {
    TPattern p;
    p.bpm = 60 + i * (120.0 / 29.0);
    p.bpm = std::round(p.bpm * 10) / 10;
    p.seconds = seconds;
    p.swing = i % 3 == 1 ? 0.33 : 0;
    p.noise = i % 4 == 2 ? 0.08 : 0;
    p.fourOnFloor = i % 5 == 3;
    p.seed = unsigned(100 + i);
    list.push_back(p);
  }
  return list;
}

}  // namespace airvane::sound::drums
