// The settings text reader on arbitrary bytes, into the objects with the most
// kinds of keys. Whatever a file left in an object, the writer's text of it must
// read back without error and, once read, change nothing.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "SettingsStream.h"
#include "com_settings.h"

namespace {

// Reads text into the object; the writer's text must always read back.
void ReadBack(QObject& object, const QByteArray& text) {
  QString error;
  if (!LoadSettingsObjectFromText(object, text, &error)) {
    std::fprintf(stderr, "written text does not read back: %s\n%s\n", qPrintable(error), text.constData());
    std::abort();
  }
}

template <class TSettings>
void Check(const QByteArray& input) {
  TSettings object;
  LoadSettingsObjectFromText(object, input);
  // The first pass may still round a floating-point value to its 16 written
  // digits; from then on the text is stable.
  ReadBack(object, SettingsObjectToText(object));
  const QByteArray written = SettingsObjectToText(object);
  ReadBack(object, written);
  if (SettingsObjectToText(object) != written) {
    std::fprintf(stderr, "reading the written text changed the object\n%s\n", written.constData());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  Check<TProfileStd>(input);
  Check<TSystemIni>(input);
  return 0;
}
