// The library file loader over arbitrary bytes: whole, block by block, and with
// each tag that the writer's quick reading would take made to begin with two
// blanks, which leaves its attributes to the general reading; all must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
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
  std::string general(text, textSize);
  const std::string from = "<Track title=\"", to = "<Track  title=\"";
  for (size_t at = general.find(from); at != std::string::npos; at = general.find(from, at + to.size()))
    general.replace(at, from.size(), to);
  std::vector<TPlaylistEntry> slow;
  TTrackBase::ParseXml(general.data(), general.size(), slow);
  if (whole != slow) std::abort();
  return 0;
}
