#pragma once
// The two detections of the track tool: the automatic start and end of the
// music from the silence analysis, and the tempo.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "AudioTypes.h"

// The proposed start (where the music comes out of the leading silence) and
// end (where the trailing silence begins), seconds from the start, and the
// length they were measured against; all three from one decode.
struct TPointProposal {
  double StartSec = 0;
  double EndSec = 0;
  double LengthSec = 0;
};

// The proposal for a silence analysis result; none without a byte rate.
std::optional<TPointProposal> ProposeStartEnd(const TSilenceData& st, int64_t bytesPerSecond);

// Analyses the file with the track tool's rules (pre-scan only up to 20 MiB,
// head blocks of 32 768 floats); none when it cannot be decoded.
std::optional<TPointProposal> DetectStartEnd(const QString& fileName, double threshold, double thresholdEnd);

// The tempo of a whole file. cancel is polled while it runs; a cancelled run
// gives Cancelled and no value.
struct TBpmResult {
  bool Ok = false;
  bool Cancelled = false;
  double Bpm = -1;
  int ErrorCode = 0;  // the sound library's code when not Ok
};
using TBpmProgressFn = std::function<void(double percent)>;
TBpmResult DetectBpm(const QString& fileName, const TBpmProgressFn& progress,
                     const std::atomic<bool>& cancel);

// The BPM field's text: no decimals ("%.0f"), so 127.6 shows as 128.
QString BpmText(double bpm);
