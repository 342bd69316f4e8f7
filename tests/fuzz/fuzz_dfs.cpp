// The legacy ".dfs" record loader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BaseFunc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<TPlaylistEntry> list;
  TTrackBase::ParseDfs(reinterpret_cast<const char*>(data), size, list);
  if (list.size() != size / 492) std::abort();
  return 0;
}
