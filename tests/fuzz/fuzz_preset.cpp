// Generator presets through their reader, from arbitrary bytes on disk, then written
// and read again: the writer normalises (a selection type is stored as 1 or 2), so a
// second write of what was read back must change nothing.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "Preset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString folder = fuzz::Folder("fuzz_preset");
  const QString file = folder + QStringLiteral("/news.prs");
  fuzz::WriteFile(file, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  const TGenPreset preset = ReadPreset(file);
  const QString first = folder + QStringLiteral("/first.prs");
  const QString second = folder + QStringLiteral("/second.prs");
  QFile::remove(first);
  QFile::remove(second);
  if (!WritePreset(first, preset)) return 0;  // texts an INI value cannot hold
  const TGenPreset once = ReadPreset(first);
  if (!WritePreset(second, once)) std::abort();
  if (!(ReadPreset(second) == once)) std::abort();
  return 0;
}
