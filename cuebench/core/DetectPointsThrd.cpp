#include "DetectPointsThrd.h"

#include "AudioEngine.h"
#include "DecodeStream.h"
#include "SoundLib.h"

namespace snd = airvane::sound;

std::optional<TPointProposal> ProposeStartEnd(const TSilenceData& st, int64_t bytesPerSecond) {
  if (bytesPerSecond <= 0) return std::nullopt;
  const double bps = double(bytesPerSecond);
  TPointProposal p;
  p.LengthSec = double(st.length_bytes) / bps;
  p.StartSec = double(st.start_bytes) / bps;
  p.EndSec = double(int64_t(st.length_bytes) - int64_t(st.end_bytes)) / bps;
  return p;
}

std::optional<TPointProposal> DetectStartEnd(const QString& fileName, double threshold, double thresholdEnd) {
  TSilenceData st;
  int64_t bytesPerSecond = 0;
  if (!GetSilenceTimeOf(fileName, TSilenceVariant::TrackTool, threshold, thresholdEnd, st, &bytesPerSecond))
    return std::nullopt;
  return ProposeStartEnd(st, bytesPerSecond);
}

namespace {

// Thrown from the progress routine to leave the detector early; the detector
// keeps its buffers in owning containers, so unwinding through it frees them.
struct TBpmCancelled {};

// The one call of the detector. When the sound library offers a way to cancel
// the detection, it replaces the throwing progress routine here.
double RunBpmDetector(snd::THandle stream, double lengthSec, const TBpmProgressFn& progress,
                      const std::atomic<bool>& cancel) {
  return snd::BpmDecodeGet(stream, 0.0, lengthSec, 0, 0, 0, [&](double percent) {
    if (cancel.load(std::memory_order_relaxed)) throw TBpmCancelled{};
    if (progress) progress(percent);
  });
}

}  // namespace

TBpmResult DetectBpm(const QString& fileName, const TBpmProgressFn& progress,
                     const std::atomic<bool>& cancel) {
  TBpmResult r;
  const TStreamHolder stream(OpenDecodeStream(fileName, snd::StreamDecode));
  if (!stream.Get()) {
    r.ErrorCode = snd::ErrorGetCode();
    return r;
  }
  const int64_t bytes = snd::ChannelGetLength(stream.Get());
  const double lengthSec = bytes > 0 ? snd::ChannelBytes2Seconds(stream.Get(), bytes) : 0.0;
  try {
    r.Bpm = RunBpmDetector(stream.Get(), lengthSec > 0 ? lengthSec : 0.0, progress, cancel);
  } catch (const TBpmCancelled&) {
    r.Cancelled = true;
    return r;
  }
  r.ErrorCode = r.Bpm < 0 ? snd::ErrorGetCode() : 0;
  r.Ok = r.Bpm >= 0;
  return r;
}

QString BpmText(double bpm) { return QString::asprintf("%.0f", bpm); }
