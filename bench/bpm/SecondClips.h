#pragma once
// A second family of clips of a known tempo, made independently of the first
// (MusicClips.h): other instruments (a pitch-swept kick, a noise snare, a plucked
// string, detuned pads, a filtered saw bass), other patterns and other tempo
// curves, in the same four kinds. The detector's weights are fitted on both
// families, so that neither one's way of making music is all it knows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "MusicClips.h"

namespace airvane::sound::clips::second {

namespace detail {

inline constexpr int kRate = 22050;
inline constexpr double kLen = 30.0;
using TSamples = std::vector<float>;

struct TRng {
  std::mt19937 g;
  explicit TRng(unsigned s) : g(s) {}
  double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
  double N(double s) { return std::normal_distribution<double>(0, s)(g); }
  int I(int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); }
};

inline void Add(TSamples& b, double t, const TSamples& s, double gain) {
  const long at = long(t * kRate);
  for (size_t i = 0; i < s.size(); ++i)
    if (at + long(i) >= 0 && at + long(i) < long(b.size())) b[size_t(at + long(i))] += float(s[i] * gain);
}

inline TSamples Kick(TRng& r) {
  TSamples s(size_t(0.35 * kRate));
  double ph = 0, f0 = r.U(110, 170), f1 = r.U(40, 55);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    const double f = f1 + (f0 - f1) * std::exp(-t * 30);
    ph += 2 * M_PI * f / kRate;
    s[i] = float(std::sin(ph) * std::exp(-t * 9));
  }
  return s;
}
inline TSamples Snare(TRng& r) {
  TSamples s(size_t(0.2 * kRate));
  double prev = 0, ph = 0;
  const double tone = r.U(170, 230);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    const double n = r.U(-1, 1);
    const double hp = n - prev;
    prev = n;
    ph += 2 * M_PI * tone / kRate;
    s[i] = float((0.7 * hp + 0.4 * std::sin(ph)) * std::exp(-t * 22));
  }
  return s;
}
inline TSamples Hat(TRng& r, double decay) {
  TSamples s(size_t(0.12 * kRate));
  double p1 = 0, p2 = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    const double n = r.U(-1, 1);
    const double hp = n - 2 * p1 + p2;
    p2 = p1, p1 = n;
    s[i] = float(0.25 * hp * std::exp(-t * decay));
  }
  return s;
}
// A plucked string (Karplus-Strong).
inline TSamples Pluck(TRng& r, double freq, double seconds) {
  TSamples s(size_t(seconds * kRate));
  const size_t n = std::max<size_t>(2, size_t(kRate / freq));
  std::vector<double> line(n);
  for (double& x : line) x = r.U(-1, 1);
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t k = i % n;
    const double y = 0.497 * (line[k] + line[(k + 1) % n]);
    s[i] = float(line[k]);
    line[k] = y;
  }
  return s;
}
// A soft pad: a few detuned triangles with slow attack.
inline TSamples Pad(const std::vector<double>& freqs, double seconds, double attack) {
  TSamples s(size_t(seconds * kRate));
  for (double f : freqs)
    for (int d = -1; d <= 1; ++d) {
      const double ff = f * (1 + 0.003 * d);
      for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double ph = std::fmod(t * ff, 1.0);
        const double tri = 4 * std::abs(ph - 0.5) - 1;
        const double env = std::min(1.0, t / attack) * std::min(1.0, (seconds - t) / 0.1);
        s[i] += float(0.08 * tri * env);
      }
    }
  return s;
}
inline TSamples Bass(double freq, double seconds) {
  TSamples s(size_t(seconds * kRate));
  double lp = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    const double saw = 2 * std::fmod(t * freq, 1.0) - 1;
    lp += 0.08 * (saw - lp);
    const double env = std::min(1.0, t / 0.005) * std::exp(-t * 3) * std::min(1.0, (seconds - t) / 0.02);
    s[i] = float(lp * env);
  }
  return s;
}

inline double Midi(int m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

// The mean tempo of the beats placed inside the clip.
inline double MeanBpm(const std::vector<double>& t) {
  size_t n = 0;
  double sum = 0;
  for (size_t i = 1; i < t.size() && t[i] <= kLen; ++i) sum += t[i] - t[i - 1], ++n;
  return 60.0 / (sum / double(n));
}

// Beat times over the clip: tempo bpm, curve 0 steady, 1 sine drift, 2 ramp;
// returns the times of beats (quarter notes) and the mean tempo of them.
inline std::vector<double> Beats(TRng& r, double bpm, int curve, double& truth) {
  std::vector<double> t{r.U(0.05, 0.4)};
  const double period = r.U(8, 20);
  while (t.back() < kLen + 2) {
    const double x = t.back() / kLen;
    double k = 1;
    if (curve == 1) k = 1 + 0.02 * std::sin(2 * M_PI * t.back() / period);
    if (curve == 2) k = 0.98 + 0.04 * x;
    t.push_back(t.back() + 60.0 / (bpm * k));
  }
  truth = MeanBpm(t);
  return t;
}
// The time of beat position p (in beats, fractional) on the beat grid.
inline double At(const std::vector<double>& beats, double p) {
  const size_t i = size_t(p);
  if (i + 1 >= beats.size()) return 1e9;
  return beats[i] + (p - double(i)) * (beats[i + 1] - beats[i]);
}

// The clip made of out, brought to a common level.
inline TClip Finished(TKind kind, std::string style, double truth, TSamples out) {
  float peak = 1e-6f;
  for (float x : out) peak = std::max(peak, std::abs(x));
  for (float& x : out) x *= 0.8f / peak;
  TClip clip;
  clip.kind = kind;
  clip.style = std::move(style);
  clip.bpm = truth;
  clip.sampleRate = kRate;
  clip.samples = std::move(out);
  return clip;
}

}  // namespace detail

// The clip of kind and seed, 30 s at 22 050 Hz, tempo drawn evenly in the range.
inline TClip Make(TKind kind, unsigned seed) {
  using namespace detail;
  const int kindIndex = int(kind);
  TRng r(seed * 7919u + unsigned(kindIndex) * 104729u);
  const double bpm = r.U(MinBpm, MaxBpm);
  double truth = 0;
  TSamples out(size_t(kLen * kRate));
  const TSamples kick = Kick(r), snare = Snare(r), hat = Hat(r, 60), openHat = Hat(r, 12);
  const auto hum = [&](double t) { return t + r.N(0.008); };
  const int root = 36 + r.I(0, 11);
  const int prog[4] = {0, r.I(3, 5) + 2, 7, r.I(8, 10)};
  std::string style;
  if (kind == TKind::Drift) {  // humanised, the tempo drifting along a sine or a ramp
    const auto beats = Beats(r, bpm, r.I(1, 2), truth);
    style = "drift";
    for (size_t b = 0; b + 1 < beats.size(); ++b) {
      const int inBar = int(b % 4);
      if (inBar == 0 || inBar == 2 || (r.U(0, 1) < 0.2)) Add(out, hum(beats[b]), kick, r.U(0.8, 1.0));
      if (inBar == 1 || inBar == 3) Add(out, hum(beats[b]), snare, r.U(0.6, 0.9));
      for (double h : {0.0, 0.5}) Add(out, hum(At(beats, double(b) + h)), hat, r.U(0.3, 0.6));
      const int chord = prog[(b / 4) % 4];
      Add(out, hum(beats[b]), Bass(Midi(root + chord), (beats[b + 1] - beats[b]) * 0.8), 0.5);
    }
  } else if (kind == TKind::Syncopated) {  // syncopated
    const auto beats = Beats(r, bpm, 0, truth);
    const int pattern = r.I(0, 3);
    const char* names[] = {"funk16", "onedrop", "dembow", "break"};
    style = names[pattern];
    for (size_t bar = 0; 4 * bar + 4 < beats.size(); ++bar) {
      const double b0 = double(4 * bar);
      std::vector<double> k, s, h;
      if (pattern == 0)
        k = {0, 0.75, 2.5, 3.25}, s = {1, 3},
        h = {0, .25, .5, .75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75, 3, 3.25, 3.5, 3.75};
      if (pattern == 1) k = {2}, s = {2}, h = {0.5, 1.5, 2.5, 3.5};
      if (pattern == 2) k = {0, 1, 2, 3}, s = {0.75, 1.5, 2.75, 3.5}, h = {};
      if (pattern == 3) k = {0, 1.75, 2.5}, s = {1, 3, 3.75}, h = {0, .5, 1, 1.5, 2, 2.5, 3, 3.5};
      for (double p : k) Add(out, hum(At(beats, b0 + p)), kick, r.U(0.8, 1));
      for (double p : s) Add(out, hum(At(beats, b0 + p)), snare, r.U(0.6, 0.9));
      for (double p : h) Add(out, hum(At(beats, b0 + p)), hat, r.U(0.2, 0.5));
      if (pattern == 1)
        for (double p : {0.5, 1.5, 2.5, 3.5})  // off-beat skank chords
          Add(out, hum(At(beats, b0 + p)),
              Pad({Midi(root + 24), Midi(root + 28), Midi(root + 31)}, 0.12, 0.005), 0.8);
      const int chord = prog[bar % 4];
      for (double p : {0.0, 1.5, 2.0, 3.5})
        Add(out, hum(At(beats, b0 + p)), Bass(Midi(root + chord), 0.25 * (At(beats, b0 + 1) - At(beats, b0))),
            0.45);
    }
  } else if (kind == TKind::Tonal) {  // bass and chords, little or no percussion
    const auto beats = Beats(r, bpm, r.I(0, 1), truth);
    const bool shaker = r.U(0, 1) < 0.5;
    const int feel = r.I(0, 2);
    style = std::string(feel == 0   ? "pads+pluck"
                        : feel == 1 ? "stabs"
                                    : "arpeggio") +
            (shaker ? "+shaker" : "");
    for (size_t b = 0; b + 1 < beats.size(); ++b) {
      const double len = beats[b + 1] - beats[b];
      const int chord = prog[(b / 4) % 4];
      const std::vector<double> notes = {Midi(root + 24 + chord), Midi(root + 28 + chord),
                                         Midi(root + 31 + chord)};
      if (b % 4 == 0 && feel == 0) Add(out, beats[b], Pad(notes, 4 * len, 0.15), 1.0);
      if (feel == 1 && (b % 2 == 0)) Add(out, hum(beats[b]), Pad(notes, 0.6 * len, 0.01), 1.0);
      if (feel == 1 && (b % 4 == 1))
        Add(out, hum(At(beats, double(b) + 0.5)), Pad(notes, 0.4 * len, 0.01), 0.8);
      if (feel == 0 || feel == 2) {
        const int steps = feel == 2 ? 2 : 1;
        for (int k = 0; k < steps; ++k)
          Add(out, hum(At(beats, double(b) + double(k) / steps)),
              Pluck(r, notes[size_t((b * steps + size_t(k)) % 3)] * 2, 0.5), 0.5);
      }
      Add(out, hum(beats[b]), Bass(Midi(root + chord + (b % 2 ? 7 : 0)), len * 0.9), 0.6);
      if (shaker) Add(out, hum(At(beats, double(b) + 0.5)), hat, 0.12);
    }
  } else {  // 3/4
    const auto beats = Beats(r, bpm, r.I(0, 1), truth);
    const bool jazz = r.U(0, 1) < 0.5;
    style = jazz ? "jazz waltz" : "waltz";
    for (size_t b = 0; b + 1 < beats.size(); ++b) {
      const int inBar = int(b % 3);
      const double len = beats[b + 1] - beats[b];
      const int chord = prog[(b / 3) % 4];
      const std::vector<double> notes = {Midi(root + 24 + chord), Midi(root + 28 + chord),
                                         Midi(root + 31 + chord)};
      if (inBar == 0) {
        Add(out, hum(beats[b]), Bass(Midi(root + chord), len * 0.9), 0.7);
        Add(out, hum(beats[b]), kick, jazz ? 0.4 : 0.8);
      } else {
        Add(out, hum(beats[b]), Pad(notes, len * 0.5, 0.008), 0.9);
        if (!jazz) Add(out, hum(beats[b]), hat, 0.35);
      }
      if (jazz) {
        Add(out, hum(beats[b]), openHat, 0.25);
        if (inBar == 1) Add(out, hum(At(beats, double(b) + 0.66)), openHat, 0.15);
      }
    }
  }
  return Finished(kind, std::move(style), truth, std::move(out));
}

}  // namespace airvane::sound::clips::second
