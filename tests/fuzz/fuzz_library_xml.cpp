// The library file loader over arbitrary bytes: whole and block by block, which
// must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BaseFunc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t textSize = size - 1;
  std::vector<TPlaylistEntry> whole;
  TTrackBase::ParseXml(text, textSize, whole);
  std::vector<TPlaylistEntry> blocks;
  TTrackBase::ParseXmlInBlocks(text, textSize, size_t(data[0]) + 1, blocks);
  if (whole != blocks) std::abort();
  return 0;
}
