// The M3U reader over arbitrary bytes (without reading the tags of the files it
// names), and the generator's writer over what it read.
#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "M3u.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QStringList lines = SplitM3uLines(DecodeM3uText(bytes));
  const auto entries = ParseM3uLines(lines, QStringLiteral("/lists"));
  if (entries.size() > size_t(lines.size())) std::abort();
  QStringList out;
  WriteM3uEntries(out, entries);
  if (out.size() != qsizetype(entries.size()) * 2) std::abort();
  return 0;
}
