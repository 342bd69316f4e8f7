#pragma once
// The wire form of the message bus (MessageBus.h), apart so that tests and fuzz
// targets can speak and parse it: frames on an endpoint's socket and the endpoint
// record beside it.
//
// Frame: magic "AVB1", kind (1 send, 2 post), msg, wParam, lParam, hasData, dataTag,
// length, bytes; little-endian. A sent frame is answered with one 32-bit integer,
// a posted one is not. A connection may carry any number of frames back to back.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "MessageBus.h"

namespace platform {

inline constexpr uint8_t kBusSend = 1;
inline constexpr uint8_t kBusPost = 2;
inline constexpr uint32_t kMaxBusData = 16 * 1024 * 1024;

struct TBusFrame {
  uint8_t kind = kBusSend;
  TBusMessage message;
};

QByteArray EncodeBusFrame(const TBusFrame& frame);

// Collects the bytes of one connection as they arrive and hands out its frames
// in order, also several from one read and one split over many reads.
class TBusFrameReader {
 public:
  enum class TNext {
    Frame,     // frame holds the next frame
    NeedMore,  // no complete frame yet
    Bad,       // not a frame: the connection is to be dropped
  };
  void Append(const QByteArray& bytes);
  TNext Next(TBusFrame& frame);
  // Bytes of a frame that has begun but not ended.
  bool HasPartial() const { return FOffset < FBuffer.size(); }

 private:
  QByteArray FBuffer;
  qsizetype FOffset = 0;
};

// The record of an endpoint ("<handle>.ep"): creation stamp, owner's process id and
// title, one per line (the title may hold further line breaks).
struct TEndpointRecord {
  qint64 stamp = 0;
  qint64 pid = 0;
  QString title;
};
QByteArray EncodeEndpointRecord(const TEndpointRecord& record);
// nullopt when the text is not such a record (no process id, a number out of range).
std::optional<TEndpointRecord> ParseEndpointRecord(const QByteArray& text);

}  // namespace platform
