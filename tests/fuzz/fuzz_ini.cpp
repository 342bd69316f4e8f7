// The INI reader on arbitrary bytes, and a write into the parsed file: the
// written value must read back and no other section may change.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IniFile.h"

namespace {

const QString& FuzzFile() {
  static const QString path = [] {
    char folder[] = "/tmp/fuzz_ini_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    static std::string created = folder;
    std::atexit([] { QDir(QString::fromStdString(created)).removeRecursively(); });
    return QString::fromLocal8Bit(folder) + QStringLiteral("/f.ini");
  }();
  return path;
}

QStringList Snapshot(const platform::TIniFile& ini, const QString& skip) {
  QStringList all;
  for (const QString& section : ini.ReadSections()) {
    if (section.compare(skip, Qt::CaseInsensitive) == 0) continue;
    all << u'[' + section + u']';
    for (const QString& line : ini.ReadSectionValues(section)) {
      all << line;
      ini.ReadInteger(section, line.section(u'=', 0, 0), 0);
    }
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  platform::ParseIniBytes(bytes);

  const QString& path = FuzzFile();
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
  }
  const QString section = QStringLiteral("fz");
  const QString value = QStringLiteral(" v\u00e9 \u0416 ");
  QStringList before;
  {
    platform::TIniFile ini(path);
    before = Snapshot(ini, section);
    if (!ini.WriteString(section, QStringLiteral("k"), value)) std::abort();
  }
  const platform::TIniFile again(path);
  if (again.ReadString(section, QStringLiteral("k")) != value) std::abort();
  if (Snapshot(again, section) != before) std::abort();
  return 0;
}
