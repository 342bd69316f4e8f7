#pragma once
// Synthetic music clips of a known tempo, harder than the drum patterns: four
// kinds (a band whose tempo drifts with human timing, syncopated grooves of
// several styles, bass and chords with little or no percussion, 3/4 time).
// Every clip is made from a seed; its truth is the mean tempo of the beats
// placed, whatever the instruments play on them. Used by the BPM benchmark and
// (a few clips) by the BPM tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace airvane::sound::clips {

enum class TKind { Drift, Syncopated, Tonal, Triple };
inline constexpr TKind AllKinds[] = {TKind::Drift, TKind::Syncopated, TKind::Tonal, TKind::Triple};

// Tempos of the clips, drawn evenly: the detector's default range.
inline constexpr double MinBpm = 60, MaxBpm = 180;

inline const char* KindName(TKind k) {
  switch (k) {
    case TKind::Drift:
      return "drifting tempo";
    case TKind::Syncopated:
      return "syncopated";
    case TKind::Tonal:
      return "bass and chords";
    case TKind::Triple:
      return "3/4 time";
  }
  return "";
}

struct TClip {
  TKind kind = TKind::Drift;
  std::string style;
  double bpm = 0;  // mean tempo of the placed beats
  int sampleRate = 44100;
  std::vector<float> samples;  // mono
};

namespace detail {

// Sound sources added into a mono buffer at a time in seconds.
class TSynth {
 public:
  TSynth(double seconds, int rate, unsigned seed)
      : FRate(rate), FOut(std::size_t(seconds * rate), 0.0f), FRandom(seed) {}

  std::vector<float>& Out() { return FOut; }
  std::mt19937& Random() { return FRandom; }
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(FRandom); }
  double Normal(double sigma) { return std::normal_distribution<double>(0, sigma)(FRandom); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

  // A tone of a few partials: attack, exponential decay (faster for higher
  // partials), a short release at the end of its duration.
  struct TTone {
    double attack = 0.004, decay = 3, decayPerPartial = 1, release = 0.03;
    int partials = 6;
    double tilt = 1.2;  // partial h has 1 / h^tilt
    double detune = 0;  // cents, for a second slightly detuned voice
  };
  void Tone(double t, double duration, double freq, double gain, const TTone& k) {
    if (t < 0 || freq <= 0) return;
    const std::size_t start = std::size_t(t * FRate);
    const std::size_t len = std::size_t((duration + k.release) * FRate);
    const int voices = k.detune > 0 ? 2 : 1;
    for (int v = 0; v < voices; ++v) {
      const double f0 = freq * (v == 0 ? 1.0 : std::pow(2.0, k.detune / 1200));
      for (int h = 1; h <= k.partials; ++h) {
        const double f = f0 * h;
        if (f > FRate * 0.45) break;
        const double amp = gain / std::pow(double(h), k.tilt) / voices;
        const double w = 2 * M_PI * f / FRate;
        const double cw = std::cos(w), sw = std::sin(w);
        double re = 1, im = 0;
        const double dec = std::exp(-(k.decay + k.decayPerPartial * (h - 1)) / FRate);
        double env = 1;
        for (std::size_t i = 0; i < len && start + i < FOut.size(); ++i) {
          const double tt = double(i) / FRate;
          double shape = env;
          if (tt < k.attack) shape *= tt / k.attack;
          if (tt > duration) shape *= std::max(0.0, 1 - (tt - duration) / k.release);
          FOut[start + i] += float(amp * shape * im);
          const double nre = re * cw - im * sw;
          im = re * sw + im * cw;
          re = nre;
          env *= dec;
        }
      }
    }
  }
  void Kick(double t, double gain) {
    if (t < 0) return;
    const std::size_t start = std::size_t(t * FRate);
    const double drop = Uniform(20, 40), base = Uniform(45, 60);
    double phase = 0;
    for (std::size_t i = 0; i < std::size_t(0.3 * FRate) && start + i < FOut.size(); ++i) {
      const double tt = double(i) / FRate;
      phase += 2 * M_PI * (base + 90 * std::exp(-tt * drop)) / FRate;
      FOut[start + i] += float(gain * std::sin(phase) * std::exp(-tt * 10));
    }
  }
  // Filtered noise: bright (hat, shaker, ride) or mid (snare), decay per second.
  void Noise(double t, double length, double gain, double decay, double attack, double brightness,
             double tone = 0, double toneFreq = 0) {
    if (t < 0) return;
    const std::size_t start = std::size_t(t * FRate);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    float prev = 0, low = 0;
    for (std::size_t i = 0; i < std::size_t(length * FRate) && start + i < FOut.size(); ++i) {
      const double tt = double(i) / FRate;
      const float w = uni(FRandom);
      low += 0.3f * (w - low);
      const float bright = w - prev;
      prev = w;
      const double n = brightness * bright + (1 - brightness) * low * 2;
      double env = std::exp(-tt * decay);
      if (tt < attack) env *= tt / attack;
      const double body = tone > 0 ? tone * std::sin(2 * M_PI * toneFreq * tt) * std::exp(-tt * 30) : 0;
      FOut[start + i] += float(gain * (n * env + body));
    }
  }
  void Snare(double t, double g) { Noise(t, 0.2, g, 22, 0.001, 0.5, 0.6, Uniform(170, 220)); }
  void Hat(double t, double g) { Noise(t, 0.06, g * 0.6, 70, 0.0005, 1.0); }
  void OpenHat(double t, double g) { Noise(t, 0.3, g * 0.5, 12, 0.001, 1.0); }
  void Ride(double t, double g) {
    Noise(t, 0.5, g * 0.35, 6, 0.001, 1.0);
    Tone(t, 0.4, 3100, g * 0.05, TTone{0.001, 8, 0, 0.05, 2, 1});
  }
  void Shaker(double t, double g) { Noise(t, 0.07, g * 0.5, 50, 0.012, 1.0); }
  void Rim(double t, double g) {
    Tone(t, 0.05, Uniform(1600, 2000), g * 0.5, TTone{0.0005, 60, 10, 0.01, 2, 1});
    Noise(t, 0.02, g * 0.3, 200, 0.0005, 0.8);
  }
  void Cowbell(double t, double g) {
    Tone(t, 0.2, 560, g * 0.3, TTone{0.001, 14, 2, 0.02, 3, 1.5});
    Tone(t, 0.2, 840, g * 0.2, TTone{0.001, 14, 2, 0.02, 3, 1.5});
  }

  // Mixes to a peak of 0.8 over a faint noise floor.
  void Finish() {
    float peak = 0;
    for (float v : FOut) peak = std::max(peak, std::abs(v));
    const float scale = peak > 0 ? 0.8f / peak : 1.0f;
    std::normal_distribution<float> floor(0, 0.0003f);
    for (float& v : FOut) v = v * scale + floor(FRandom);
  }

 private:
  int FRate;
  std::vector<float> FOut;
  std::mt19937 FRandom;
};

inline double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12); }

// The beats of the clip: a tempo drifting by up to +-drift around bpm (a slow
// sine or a ramp), or steady when drift is 0.
inline std::vector<double> Beats(TSynth& s, double bpm, double drift, double seconds) {
  std::vector<double> beats;
  const int shape = s.Pick(3);
  const double period = s.Uniform(12, 40), phase = s.Uniform(0, 2 * M_PI);
  const double sign = s.Pick(2) ? 1 : -1;
  double t = s.Uniform(0.05, 0.5);
  while (t < seconds + 2) {
    beats.push_back(t);
    double f = 0;
    if (shape == 0) f = std::sin(2 * M_PI * t / period + phase);
    if (shape == 1) f = sign * (2 * t / seconds - 1);
    if (shape == 2) f = 0.6 * std::sin(2 * M_PI * t / period + phase) + 0.4 * std::sin(2 * M_PI * t / 7.3);
    t += 60.0 / (bpm * (1 + drift * f));
  }
  return beats;
}

// The time of a position given in beats (fractions between two beats are linear).
inline double At(const std::vector<double>& beats, double pos) {
  const std::size_t b = std::size_t(std::max(0.0, pos));
  if (b + 1 >= beats.size()) return 1e9;
  return beats[b] + (pos - double(b)) * (beats[b + 1] - beats[b]);
}

inline double MeanBpm(const std::vector<double>& beats, double seconds) {
  std::size_t n = 0;
  while (n < beats.size() && beats[n] <= seconds) ++n;
  return n > 1 ? 60.0 * double(n - 1) / (beats[n - 1] - beats[0]) : 0;
}

// Chord progressions as scale-degree roots in a major or minor key.
inline std::vector<std::array<int, 4>> Progression(TSynth& s, int key) {
  static const int majors[][4] = {{0, 7, 9, 5}, {0, 5, 7, 0}, {0, 9, 5, 7}, {2, 7, 0, 9}};
  const int* p = majors[s.Pick(4)];
  std::vector<std::array<int, 4>> chords;
  for (int i = 0; i < 4; ++i) {
    const int root = key + p[i];
    const bool minor = p[i] == 9 || p[i] == 2 || p[i] == 4;
    chords.push_back({root, root + (minor ? 3 : 4), root + 7, root + (s.Pick(2) ? 12 : (minor ? 10 : 11))});
  }
  return chords;
}

}  // namespace detail

// One clip of the given kind. Styles and tempos vary with the seed.
inline TClip Make(TKind kind, unsigned seed, double seconds = 30, int rate = 44100) {
  using namespace detail;
  TSynth s(seconds, rate, seed * 7919u + unsigned(kind) * 104729u);
  TClip clip;
  clip.kind = kind;
  clip.sampleRate = rate;
  const double bpm = s.Uniform(MinBpm, MaxBpm);
  const double drift = kind == TKind::Drift ? 0.02 : 0;
  const std::vector<double> beats = Beats(s, bpm, drift, seconds);
  clip.bpm = MeanBpm(beats, seconds);
  const double jitter = kind == TKind::Drift ? s.Uniform(0.008, 0.018) : s.Uniform(0.002, 0.008);
  const int metre = kind == TKind::Triple ? 3 : 4;
  const int bars = int(beats.size()) / metre;
  const int key = 40 + s.Pick(12);
  const auto chords = Progression(s, key);
  const int chordBars = 1 + s.Pick(2);  // bars per chord
  // Humanised time and level of a position in beats.
  auto when = [&](double pos) { return At(beats, pos) + s.Normal(jitter); };
  auto vel = [&](double g) { return g * std::clamp(1 + s.Normal(0.12), 0.6, 1.4); };
  auto chordOf = [&](int bar) { return chords[std::size_t((bar / chordBars) % 4)]; };
  const double beatSec = 60.0 / bpm;

  TSynth::TTone piano{0.003, 2.5, 1.2, 0.05, 7, 1.1};
  TSynth::TTone bass{0.005, 2.0, 1.5, 0.04, 5, 1.0};
  TSynth::TTone pluck{0.002, 5, 2, 0.03, 6, 1.0};
  TSynth::TTone pad{0.25, 0.2, 0.3, 0.3, 4, 1.3, 7};
  TSynth::TTone organ{0.004, 1, 0.2, 0.02, 4, 0.8};

  // A strummed chord: notes staggered low to high (down) or high to low (up).
  auto strum = [&](double pos, double dur, const std::array<int, 4>& c, double g, bool up) {
    const double t = when(pos);
    for (int i = 0; i < 4; ++i) {
      const int k = up ? 3 - i : i;
      s.Tone(t + 0.012 * i, dur, Midi(c[std::size_t(k)] + 12), vel(g), pluck);
    }
  };
  auto chord = [&](double pos, double dur, const std::array<int, 4>& c, double g, const TSynth::TTone& tone) {
    const double t = when(pos);
    for (int n : c) s.Tone(t + s.Uniform(0, 0.008), dur, Midi(n + 12), vel(g), tone);
  };
  auto bassNote = [&](double pos, double dur, int note, double g) {
    s.Tone(when(pos), dur, Midi(note - 12), vel(g), bass);
  };
  // A melody of random chord and scale notes on some eighths, for a little irregularity.
  auto melody = [&](double g) {
    for (int bar = 0; bar < bars; ++bar) {
      const auto c = chordOf(bar);
      for (int e = 0; e < metre * 2; ++e)
        if (s.Uniform(0, 1) < 0.35) {
          const int note = c[std::size_t(s.Pick(4))] + 24 + (s.Pick(3) == 0 ? 2 : 0);
          s.Tone(when(bar * metre + e * 0.5), beatSec * s.Uniform(0.3, 1.0), Midi(note), vel(g), piano);
        }
    }
  };

  switch (kind) {
    case TKind::Drift: {
      static const char* styles[] = {"rock", "pop", "disco", "ballad"};
      const int style = s.Pick(4);
      clip.style = styles[style];
      for (int bar = 0; bar < bars; ++bar) {
        const double b0 = bar * 4.0;
        const auto c = chordOf(bar);
        for (int q = 0; q < 4; ++q) {
          const double p = b0 + q;
          if (style == 2 || q == 0 || q == 2 || (style == 0 && q == 2 && s.Pick(2)))
            s.Kick(when(p), vel(0.8));
          if (style == 0 && s.Pick(4) == 0) s.Kick(when(p + 0.5), vel(0.6));
          if (q % 2 == 1) s.Snare(when(p), vel(style == 3 ? 0.35 : 0.6));
          if (style == 2) {
            s.Hat(when(p), vel(0.2));
            s.OpenHat(when(p + 0.5), vel(0.3));
          } else if (style == 3) {
            s.Hat(when(p), vel(0.15));
          } else {
            s.Hat(when(p), vel(0.3));
            s.Hat(when(p + 0.5), vel(0.2));
          }
          bassNote(p, beatSec * 0.45, c[0], 0.5);
          if (style != 3) bassNote(p + 0.5, beatSec * 0.4, c[q == 3 ? 2 : 0], 0.35);
        }
        if (style == 3) {
          for (int q = 0; q < 4; ++q) chord(b0 + q, beatSec * 0.9, c, 0.12, piano);
        } else if (style == 1) {
          chord(b0, beatSec * 4, c, 0.15, pad);
          for (int q = 0; q < 8; ++q) strum(b0 + q * 0.5, beatSec * 0.4, c, 0.1, q % 2 == 1);
        } else {
          for (int q = 0; q < 4; ++q) chord(b0 + q + (style == 2 ? 0.5 : 0), beatSec * 0.4, c, 0.12, organ);
        }
      }
      if (s.Pick(2)) melody(0.12);
      break;
    }
    case TKind::Syncopated: {
      static const char* styles[] = {"funk", "one drop", "bossa", "breakbeat", "son", "dembow"};
      const int style = s.Pick(6);
      clip.style = styles[style];
      // Sixteenth steps per bar of each voice.
      struct TGroove {
        std::vector<int> kick, snare, hat, rim, bass, stab;
      };
      static const TGroove grooves[] = {
          {{0, 3, 10},
           {4, 12, 7, 15},
           {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
           {},
           {0, 3, 6, 10, 11},
           {2, 6, 9, 14}},
          {{8}, {}, {0, 2, 4, 6, 8, 10, 12, 14}, {8}, {2, 3, 6, 10, 11}, {2, 6, 10, 14}},
          {{0, 6, 8, 14},
           {},
           {0, 2, 4, 6, 8, 10, 12, 14},
           {0, 3, 6, 10, 13},
           {0, 6, 8, 14},
           {0, 3, 6, 10, 12}},
          {{0, 2, 10}, {4, 12, 7, 9}, {0, 2, 4, 6, 8, 10, 12, 14}, {}, {0, 10, 11}, {}},
          {{0, 8}, {}, {0, 4, 8, 12}, {0, 6, 12}, {6, 12}, {0, 3, 6, 8, 11, 14}},
          {{0, 4, 8, 12}, {3, 6, 11, 14}, {}, {}, {0, 3, 8, 11}, {3, 11}},
      };
      const TGroove& g = grooves[style];
      for (int bar = 0; bar < bars; ++bar) {
        const double b0 = bar * 4.0;
        const auto c = chordOf(bar);
        for (int k : g.kick) s.Kick(when(b0 + k / 4.0), vel(0.8));
        for (std::size_t i = 0; i < g.snare.size(); ++i)
          s.Snare(when(b0 + g.snare[i] / 4.0), vel(i < 2 ? 0.6 : 0.2));  // after the first two: ghost notes
        for (int k : g.hat) s.Hat(when(b0 + k / 4.0), vel(k % 4 == 0 ? 0.25 : 0.15));
        for (int k : g.rim) s.Rim(when(b0 + k / 4.0), vel(0.35));
        if (style == 4) s.Cowbell(when(b0 + (bar % 2) * 2), vel(0.3));
        for (int k : g.bass) bassNote(b0 + k / 4.0, beatSec * 0.35, c[k >= 8 ? 2 : 0], 0.5);
        for (int k : g.stab)
          if (style == 2)
            strum(b0 + k / 4.0, beatSec * 0.3, c, 0.1, false);
          else
            chord(b0 + k / 4.0, beatSec * 0.2, c, 0.1, style == 0 ? pluck : organ);
      }
      if (s.Pick(2)) melody(0.1);
      break;
    }
    case TKind::Tonal: {
      static const char* styles[] = {"piano ballad", "walking bass", "fingerpicking", "pad and bass",
                                     "strumming"};
      const int style = s.Pick(5);
      clip.style = styles[style];
      const bool shaker = s.Pick(3) == 0;  // weak percussion in a third of them
      for (int bar = 0; bar < bars; ++bar) {
        const double b0 = bar * 4.0;
        const auto c = chordOf(bar);
        switch (style) {
          case 0:
            bassNote(b0, beatSec * 1.9, c[0], 0.5);
            bassNote(b0 + 2, beatSec * 1.9, c[2], 0.4);
            for (int q = 0; q < 4; ++q) chord(b0 + q, beatSec * 0.95, c, q == 0 ? 0.16 : 0.11, piano);
            break;
          case 1: {
            const int walk[4] = {c[0], c[1], c[2], c[0] + (s.Pick(2) ? 10 : 11)};
            for (int q = 0; q < 4; ++q) bassNote(b0 + q, beatSec * 0.9, walk[q], 0.55);
            chord(b0, beatSec * 0.6, c, 0.12, piano);
            chord(b0 + 1.5, beatSec * 0.3, c, 0.1, piano);
            if (s.Pick(2)) chord(b0 + 3, beatSec * 0.4, c, 0.1, piano);
            break;
          }
          case 2: {
            const int order[8] = {0, 2, 1, 3, 2, 1, 3, 2};
            bassNote(b0, beatSec * 1.9, c[0], 0.45);
            bassNote(b0 + 2, beatSec * 1.9, c[2], 0.4);
            for (int e = 0; e < 8; ++e)
              s.Tone(when(b0 + e * 0.5), beatSec * 0.9, Midi(c[std::size_t(order[e])] + 12), vel(0.14),
                     pluck);
            break;
          }
          case 3:
            chord(b0, beatSec * 4, c, 0.16, pad);
            bassNote(b0, beatSec * 1.4, c[0], 0.55);
            bassNote(b0 + 1.5, beatSec * 0.4, c[0], 0.4);
            bassNote(b0 + 2, beatSec * 0.9, c[2], 0.45);
            bassNote(b0 + 3, beatSec * 0.9, c[0] + 12, 0.35);
            break;
          default: {
            static const double strokes[] = {0, 1, 1.5, 2.5, 3, 3.5};
            for (double st : strokes) strum(b0 + st, beatSec * 0.45, c, 0.14, st != std::floor(st));
            bassNote(b0, beatSec * 1.5, c[0], 0.4);
            bassNote(b0 + 2, beatSec * 1.5, c[2], 0.35);
          }
        }
        if (shaker)
          for (int e = 0; e < 8; ++e) s.Shaker(when(b0 + e * 0.5), vel(e % 2 ? 0.04 : 0.06));
      }
      if (s.Pick(2)) melody(0.12);
      break;
    }
    case TKind::Triple: {
      static const char* styles[] = {"waltz", "jazz waltz", "3/4 ballad", "3/4 arpeggio"};
      const int style = s.Pick(4);
      clip.style = styles[style];
      for (int bar = 0; bar < bars; ++bar) {
        const double b0 = bar * 3.0;
        const auto c = chordOf(bar);
        switch (style) {
          case 0:
            bassNote(b0, beatSec * 0.9, bar % 2 ? c[2] : c[0], 0.55);
            chord(b0 + 1, beatSec * 0.5, c, 0.1, organ);
            chord(b0 + 2, beatSec * 0.5, c, 0.1, organ);
            break;
          case 1:
            bassNote(b0, beatSec * 0.9, c[0], 0.5);
            bassNote(b0 + 1, beatSec * 0.9, c[2], 0.4);
            bassNote(b0 + 2, beatSec * 0.9, c[1], 0.4);
            s.Ride(when(b0), vel(0.3));
            s.Ride(when(b0 + 1), vel(0.25));
            s.Ride(when(b0 + 1 + 2.0 / 3), vel(0.15));
            s.Ride(when(b0 + 2), vel(0.25));
            chord(b0 + 1.5, beatSec * 0.4, c, 0.1, piano);
            break;
          case 2:
            s.Kick(when(b0), vel(0.7));
            s.Snare(when(b0 + 2), vel(0.45));
            for (int e = 0; e < 6; ++e) s.Hat(when(b0 + e * 0.5), vel(e % 2 ? 0.12 : 0.2));
            bassNote(b0, beatSec * 2.8, c[0], 0.5);
            chord(b0, beatSec * 3, c, 0.12, pad);
            break;
          default: {
            const int order[6] = {0, 1, 2, 3, 2, 1};
            bassNote(b0, beatSec * 2.9, c[0], 0.5);
            for (int e = 0; e < 6; ++e)
              s.Tone(when(b0 + e * 0.5), beatSec * 0.8, Midi(c[std::size_t(order[e])] + 12), vel(0.13),
                     pluck);
          }
        }
      }
      if (s.Pick(2)) melody(0.1);
      break;
    }
  }
  s.Finish();
  clip.samples = std::move(s.Out());
  return clip;
}

// perKind clips of every kind from seeds firstSeed, firstSeed + 1, ...
inline std::vector<std::pair<TKind, unsigned>> Set(unsigned firstSeed, int perKind) {
  std::vector<std::pair<TKind, unsigned>> list;
  for (TKind k : AllKinds)
    for (int i = 0; i < perKind; ++i) list.emplace_back(k, firstSeed + unsigned(i));
  return list;
}

}  // namespace airvane::sound::clips
