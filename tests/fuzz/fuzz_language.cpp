// Translation files through their readers: the strings of a section and the shared
// message table from arbitrary bytes on disk. Every text is at most 2047 characters
// and a missing key keeps its built-in text.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "Translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = fuzz::Folder("fuzz_language") + QStringLiteral("/lang_g.ini");
  fuzz::WriteFile(file, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  const TTranslationStrings strings(file);
  for (int i = 0; i < 5; ++i)
    if (strings.Text(i, QStringLiteral("built in")).size() > 2047) std::abort();
  // No INI key holds "=".
  if (strings.Text(QStringLiteral("a=b"), QStringLiteral("kept")) != QStringLiteral("kept")) std::abort();
  LoadSharedMessages(file);
  for (int i = 0; i < kSharedMessageCount; ++i)
    if (SharedMessage(i).size() > 2047) std::abort();
  return 0;
}
