// Generator presets through their reader, from arbitrary bytes on disk, and what was
// read written and read again: the second reading equals the first.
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
  const QString copy = folder + QStringLiteral("/copy.prs");
  QFile::remove(copy);
  if (!WritePreset(copy, preset)) return 0;  // texts an INI value cannot hold
  const TGenPreset again = ReadPreset(copy);
  // The advertising lists are stored cut into pieces; compare what the reader makes of them.
  TGenPreset a = preset, b = again;
  a.adLists = JoinAdLists(SplitAdLists(a.adLists).join(QString()));
  b.adLists = JoinAdLists(SplitAdLists(b.adLists).join(QString()));
  if (!(a == b)) std::abort();
  return 0;
}
