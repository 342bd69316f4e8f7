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
  snd::TBpmOptions options;
  options.progress = [&](double percent) {
    if (progress) progress(percent);
  };
  options.cancel = &cancel;
  r.Bpm = snd::BpmDecodeGet(stream.Get(), 0.0, lengthSec > 0 ? lengthSec : 0.0, 0, options);
  const int code = r.Bpm < 0 ? snd::ErrorGetCode() : 0;
  if (code == snd::ErrorBpmCancelled || cancel.load(std::memory_order_relaxed)) {
    r.Cancelled = true;
    return r;
  }
  r.ErrorCode = code;
  r.Ok = r.Bpm >= 0;
  return r;
}

QString BpmText(double bpm) { return QString::asprintf("%.0f", bpm); }
