// The APEv2 footer and item reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "APETag.h"
#include "TagFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  tagio::TMemorySource source(bytes);
  TAPETag tag;
  tag.ReadFromSource(source);
  (void)tag.SeekField(QStringLiteral("CueIn"));
  tag.EditField(QStringLiteral("CueIn"), 1500);
  (void)tag.ComposeTag();
  return 0;
}
