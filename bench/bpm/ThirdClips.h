#pragma once
// A third family of clips of a known tempo, in the same four kinds, made apart
// from the other two (a noise thud and a clap, metallic hats, an FM electric
// piano, walking bass, swung eighths, clave, samba, half-time and afrobeat
// grooves, a tempo that wanders at random). The detector is never fitted on it:
// it shows how the detector does on music it has not been shaped on.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SecondClips.h"

namespace airvane::sound::clips::third {

namespace detail {

using namespace second::detail;

// A clap: three quick noise bursts then a tail.
inline TSamples Clap(TRng& r) {
  TSamples s(size_t(0.25 * kRate));
  double prev = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    const double n = r.U(-1, 1), hp = n - prev;
    prev = n;
    double env = 0;
    for (double o : {0.0, 0.011, 0.022})
      if (t >= o) env += std::exp(-(t - o) * 120);
    env += 0.5 * std::exp(-t * 14);
    s[i] = float(0.5 * hp * env);
  }
  return s;
}
// A thud: low-passed noise and a click.
inline TSamples Thud(TRng& r) {
  TSamples s(size_t(0.3 * kRate));
  double lp = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    lp += 0.03 * (r.U(-1, 1) - lp);
    s[i] = float((8 * lp + (i < 40 ? 0.6 : 0)) * std::exp(-t * 12));
  }
  return s;
}
// A metallic hat: a few square waves at odd ratios.
inline TSamples Metal(double decay) {
  TSamples s(size_t(0.15 * kRate));
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    double v = 0;
    for (double f : {3140.0, 4470.0, 5530.0, 6810.0}) v += std::fmod(t * f, 1.0) < 0.5 ? 1 : -1;
    s[i] = float(0.05 * v * std::exp(-t * decay));
  }
  return s;
}
// An FM electric piano note.
inline TSamples Ep(double f, double seconds) {
  TSamples s(size_t(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    const double mod = 1.5 * std::exp(-t * 6) * std::sin(2 * M_PI * f * 1.0 * t);
    s[i] = float(0.2 * std::sin(2 * M_PI * f * t + mod) * std::exp(-t * 2.5) *
                 std::min(1.0, (seconds - t) / 0.03));
  }
  return s;
}
// Beats with a random-walk tempo (+-2 %).
inline std::vector<double> WalkBeats(TRng& r, double bpm, double& truth) {
  std::vector<double> t{r.U(0.05, 0.4)};
  double k = 1;
  while (t.back() < kLen + 2) {
    k = std::clamp(k + r.N(0.004), 0.98, 1.02);
    t.push_back(t.back() + 60.0 / (bpm * k));
  }
  truth = MeanBpm(t);
  return t;
}

}  // namespace detail

// The clip of kind and seed, 30 s at 22 050 Hz, tempo drawn evenly in the range.
inline TClip Make(TKind kind, unsigned seed) {
  using namespace detail;
  TRng r(seed * 15485863u + unsigned(int(kind)) * 32452843u);
  const double bpm = r.U(MinBpm, MaxBpm);
  double truth = 0;
  TSamples out(size_t(kLen * kRate));
  const TSamples thud = Thud(r), clap = Clap(r), hat = Metal(50), ride = Metal(8);
  const auto hum = [&](double t) { return t + r.N(0.006); };
  const int root = 38 + r.I(0, 11);
  const int prog[4] = {0, 5, r.I(7, 9), 3};
  std::string style;
  if (kind == TKind::Drift) {  // drifting: a random walk, swung eighths
    const auto beats = WalkBeats(r, bpm, truth);
    const double swing = r.U(0.55, 0.67);
    style = "swing walk";
    for (size_t b = 0; b + 1 < beats.size(); ++b) {
      if (b % 2 == 0) Add(out, hum(beats[b]), thud, 0.9);
      if (b % 2 == 1) Add(out, hum(beats[b]), clap, 0.7);
      Add(out, hum(beats[b]), ride, 0.4);
      Add(out, hum(At(beats, double(b) + swing)), ride, 0.25);
      const int chord = prog[(b / 4) % 4];
      Add(out, hum(beats[b]),
          Bass(Midi(root + chord + (b % 4 == 2 ? 7 : 0)), (beats[b + 1] - beats[b]) * 0.7), 0.5);
    }
  } else if (kind == TKind::Syncopated) {  // syncopated
    const auto beats = Beats(r, bpm, 0, truth);
    const int pattern = r.I(0, 3);
    const char* names[] = {"clave", "samba", "trap", "afro"};
    style = names[pattern];
    for (size_t bar = 0; 4 * bar + 4 < beats.size(); ++bar) {
      const double b0 = double(4 * bar);
      std::vector<double> k, s, h;
      if (pattern == 0)
        k = {0, 1.5, 3}, s = {0, 0.75, 1.5, 2.5, 3}, h = {0, 1, 2, 3};  // son clave on the clap
      if (pattern == 1)
        k = {0, 1, 2, 3}, s = {0.5, 1.75, 2.5, 3.25},
        h = {0, .25, .5, .75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75, 3, 3.25, 3.5, 3.75};
      if (pattern == 2)
        k = {0, 0.75, 2.75}, s = {2},
        h = {0, .5, 1, 1.25, 1.5, 2, 2.5, 3, 3.125, 3.25, 3.375, 3.5};  // half-time
      if (pattern == 3) k = {0, 2.5}, s = {1, 3}, h = {0.5, 1, 1.5, 2.5, 3, 3.5, 3.75};
      for (double p : k) Add(out, hum(At(beats, b0 + p)), thud, 0.9);
      for (double p : s) Add(out, hum(At(beats, b0 + p)), clap, 0.6);
      for (double p : h) Add(out, hum(At(beats, b0 + p)), hat, 0.35);
      const int chord = prog[bar % 4];
      for (double p : {0.0, 0.75, 2.0, 2.5})
        Add(out, hum(At(beats, b0 + p)), Bass(Midi(root + chord), 0.4 * (At(beats, b0 + 1) - At(beats, b0))),
            0.5);
    }
  } else if (kind == TKind::Tonal) {  // electric piano and walking bass, no drums
    const auto beats = WalkBeats(r, bpm, truth);
    const bool offbeat = r.U(0, 1) < 0.5;
    style = offbeat ? "ep offbeat" : "ep comp";
    for (size_t b = 0; b + 1 < beats.size(); ++b) {
      const double len = beats[b + 1] - beats[b];
      const int chord = prog[(b / 4) % 4];
      const int walk[4] = {0, 4, 7, 9};
      Add(out, hum(beats[b]), Bass(Midi(root + chord + walk[b % 4]), len * 0.85), 0.7);
      const double at = offbeat ? double(b) + 0.5 : double(b) + (b % 2 ? 0.5 : 0);
      if (offbeat || b % 2 == 0 || b % 4 == 1)
        for (int v : {24, 28, 31, 34})
          Add(out, hum(At(beats, at)), Ep(Midi(root + chord + v), len * 0.45), 0.5);
    }
  } else {  // 3/4
    const auto beats = Beats(r, bpm, r.I(0, 2), truth);
    const bool ballad = r.U(0, 1) < 0.5;
    style = ballad ? "3/4 ballad eighths" : "viennese";
    for (size_t b = 0; b + 1 < beats.size(); ++b) {
      const int inBar = int(b % 3);
      const double len = beats[b + 1] - beats[b];
      const int chord = prog[(b / 3) % 4];
      if (inBar == 0) Add(out, hum(beats[b]), Bass(Midi(root + chord), len * 0.9), 0.8);
      if (ballad) {
        for (double h : {0.0, 0.5})
          Add(out, hum(At(beats, double(b) + h)),
              Ep(Midi(root + chord + 24 + (inBar * 2 + int(h * 2)) % 3 * 4), len * 0.6), 0.6);
      } else if (inBar > 0) {
        const double early = inBar == 1 ? -0.06 * len : 0;
        for (int v : {24, 28, 31})
          Add(out, hum(beats[b] + early), Ep(Midi(root + chord + v), len * 0.4), 0.5);
        Add(out, hum(beats[b] + early), hat, 0.2);
      }
    }
  }
  return Finished(kind, std::move(style), truth, std::move(out));
}

}  // namespace airvane::sound::clips::third
