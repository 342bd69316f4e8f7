// The ID3v2 header and frame walk over arbitrary bytes, and a save's composition.
#include <cstddef>
#include <cstdint>

#include "ID3v1.h"
#include "ID3v2.h"
#include "TagFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  tagio::TMemorySource source(bytes);
  TID3v2 tag;
  tag.ReadFromSource(source);
  (void)tag.Title().size();
  TTagInfo info;
  if (TID3v2::ReadTagInfo(source, info, true)) {
    for (const QByteArray& frame : info.Frame) (void)TID3v2::DecodeText(frame);
    (void)tag.ComposeFrames(info);
  }
  TID3v1Fields v1;
  ReadID3v1(source, v1);
  return 0;
}
