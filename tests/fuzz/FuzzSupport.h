#pragma once
// A private folder for fuzz targets that need files, removed at exit.
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <string>

namespace fuzz {

inline const QString& Folder(const char* name) {
  static const QString path = [name] {
    std::string pattern = std::string("/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    static std::string created = pattern;
    std::atexit([] { QDir(QString::fromStdString(created)).removeRecursively(); });
    return QString::fromStdString(pattern);
  }();
  return path;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
}

}  // namespace fuzz
