#include "SilenceScan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Bytes of leading silence: up to the first sample above the threshold, then
// back to where the sound first rises above a quarter of it.
int64_t LeadingSilence(TSilenceSource& source, const TSilenceScanOptions& options) {
  std::vector<float> block(size_t(std::max(options.headBlockFloats, 1)));
  const int64_t blockBytes = int64_t(block.size()) * 4;
  const double quarter = options.threshold * 0.25;
  int64_t start = 0;
  while (source.IsActive()) {
    const int64_t got = std::max<int64_t>(source.Read(block.data(), blockBytes), 0);
    const int64_t n = got / 4;
    int64_t i = 0;
    while (i < n && !(double(std::fabs(block[size_t(i)])) > options.threshold)) ++i;
    start += 4 * i;
    if (i < n) {
      while (i > 0 && double(std::fabs(block[size_t(i)])) > quarter) {
        --i;
        start -= 4;
      }
      break;
    }
    // A stream that keeps answering with nothing would never end the scan.
    if (got == 0) break;
  }
  return start;
}

}  // namespace

void ScanSilence(TSilenceSource& source, const TSilenceScanOptions& options, TSilenceData& st) {
  int64_t total = std::max<int64_t>(source.LengthBytes(), 0);
  const int64_t start = LeadingSilence(source, options);
  st.start_bytes = start;
  st.start_sec = float(source.BytesToSeconds(start));

  constexpr int64_t tailBytes = int64_t(SilenceTailBlockFloats) * 4;
  std::vector<float> block(SilenceTailBlockFloats);
  int64_t pos = total;
  int64_t result = start;
  while (pos > result) {
    pos = std::max<int64_t>(pos - tailBytes, 0);
    if (!source.Seek(pos)) pos = result = total;  // reading goes on wherever the decoder is
    const int64_t got = source.Read(block.data(), tailBytes);
    if (got < 0) {
      result = total;
      break;
    }
    int64_t i = got / 4;
    while (i > 0 && double(std::fabs(block[size_t(i - 1)])) <= options.thresholdEnd) --i;
    if (i == 0 && got > 0) continue;  // the whole block is quiet: look at the one before
    if (got == 0) pos += tailBytes;
    result = pos + 4 * i;
    break;
  }
  if (total < result) total = result;
  st.end_bytes = total - result;
  st.length_bytes = total;
  st.end_sec = float(source.BytesToSeconds(total - result));
}
