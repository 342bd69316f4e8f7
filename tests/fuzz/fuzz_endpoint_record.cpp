// Endpoint records of the message bus folder on arbitrary bytes: what parses must
// encode and parse back to the same record.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MessageBusFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto record = platform::ParseEndpointRecord(bytes);
  if (!record) return 0;
  if (record->pid <= 0) std::abort();
  const auto again = platform::ParseEndpointRecord(platform::EncodeEndpointRecord(*record));
  if (!again || again->stamp != record->stamp || again->pid != record->pid || again->title != record->title)
    std::abort();
  return 0;
}
