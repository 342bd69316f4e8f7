#pragma once
// Fixture files and the FFmpeg silencedetect oracle shared by the audio tests.
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "MediaFixtures.h"

namespace audiotest {

// 1.2 s of digital silence, a 5 s tone at half scale, 3.4 s of digital silence.
airvane::test::TSignal PaddedTone(int sampleRate = 48000, int channels = 2, double lead = 1.2,
                                  double tone = 5, double tail = 3.4);
// A square wave at half scale: no sample is quiet.
airvane::test::TSignal Square(double seconds, int sampleRate = 48000, int channels = 2);
// Silence, then a linear rise from 0 to 2 x peak over riseSeconds, then a tone
// at half scale and silence again.
airvane::test::TSignal RisingFade(double peak, double riseSeconds, int sampleRate = 48000);

// Writes the signal, failing the calling test when it cannot.
QString Write(const QTemporaryDir& dir, const QString& name, const airvane::test::TSignal& signal);

struct TDetected {
  double leadSec = 0;  // silence from the start (0 when the file starts loud)
  double tailSec = 0;  // silence up to the end (0 when the file ends loud)
};
// Runs ffmpeg's silencedetect filter twice (one threshold per end) with a
// minimum duration of 50 ms. Empty when ffmpeg is not installed or failed.
std::optional<TDetected> SilenceDetect(const QString& file, double threshold, double thresholdEnd,
                                       double durationSec);

}  // namespace audiotest
