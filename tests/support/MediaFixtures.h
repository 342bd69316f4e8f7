#pragma once
// Audio fixtures made at test time: signals built in memory, encoded to real
// files through the FFmpeg libraries, and decoded back for sample comparisons.
#include <QString>
#include <vector>

namespace airvane::test {

struct TSignal {
  int sampleRate = 44100;
  int channels = 2;
  std::vector<float> samples;  // interleaved
  double Seconds() const { return channels && sampleRate ? double(samples.size()) / channels / sampleRate : 0; }
};

// A sine tone; amplitude is linear (1.0 = full scale).
TSignal MakeTone(double seconds, double freq = 440.0, double amplitude = 0.5, int sampleRate = 44100,
                 int channels = 2);
// Digital silence.
TSignal MakeSilence(double seconds, int sampleRate = 44100, int channels = 2);
// Appends b to a (same rate and channel count).
void Append(TSignal& a, const TSignal& b);

struct TEncodeOptions {
  int bitRate = 0;  // bits per second; 0 = codec default (128 kbit/s for lossy codecs)
  bool vbr = false;  // MP3: variable bit rate (quality 4) instead of constant
};

// Encodes the signal to path; codec and container follow the extension:
// .mp3 (LAME), .ogg/.oga (Vorbis), .opus, .flac, .wav (16-bit PCM), .wma (WMA v2),
// .m4a/.mp4/.aac (AAC), .mp2, .ac3, .wv (WavPack), .tta. Returns false and fills
// error when the file could not be written.
bool EncodeAudio(const QString& path, const TSignal& signal, QString* error = nullptr,
                 const TEncodeOptions& options = {});

// Decodes every audio sample of the file's first audio stream as interleaved float.
bool DecodeAudio(const QString& path, TSignal& out, QString* error = nullptr);

// Writes a 16-bit PCM WAV file byte by byte (no FFmpeg), for exact header tests.
bool WriteWav16(const QString& path, const TSignal& signal);

}  // namespace airvane::test
