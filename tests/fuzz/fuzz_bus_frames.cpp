// Message bus frames as a connection delivers them: arbitrary bytes cut into reads
// of sizes taken from the input. A cut of the same bytes into other reads must give
// the same frames; the frames take no more bytes than arrived, and their encoding
// reads back as the same frames.
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MessageBusFrames.h"

namespace {

struct TOutcome {
  QList<QByteArray> frames;
  bool bad = false;
};

TOutcome Feed(const QByteArray& bytes, uint8_t cutSeed) {
  TOutcome out;
  platform::TBusFrameReader reader;
  qsizetype at = 0;
  uint32_t state = cutSeed * 2654435761u + 1;
  while (at < bytes.size() && !out.bad) {
    state = state * 1103515245u + 12345u;
    const qsizetype piece = cutSeed == 0 ? bytes.size() : qsizetype(1 + (state >> 16) % 64);
    reader.Append(bytes.mid(at, piece));
    at += piece;
    for (;;) {
      platform::TBusFrame frame;
      const auto next = reader.Next(frame);
      if (next == platform::TBusFrameReader::TNext::NeedMore) break;
      if (next == platform::TBusFrameReader::TNext::Bad) {
        out.bad = true;
        break;
      }
      if (frame.message.data.size() > qsizetype(platform::kMaxBusData)) std::abort();
      out.frames.append(platform::EncodeBusFrame(frame));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  const TOutcome whole = Feed(bytes, 0);
  const TOutcome cut = Feed(bytes, data[0] | 1);
  if (whole.frames != cut.frames || whole.bad != cut.bad) std::abort();
  QByteArray joined;
  for (const QByteArray& f : whole.frames) joined += f;
  if (joined.size() > bytes.size()) std::abort();
  const TOutcome again = Feed(joined, 0);
  if (again.bad || again.frames != whole.frames) std::abort();
  return 0;
}
