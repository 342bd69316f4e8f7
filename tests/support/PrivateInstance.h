#pragma once
// A program folder and a user folder of the test's own, so that the instance's
// settings and data folder never reach the user's; undone when it goes.
// Header-only: it needs the foundation, which only some test programs link.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "DataFolder.h"
#include "IniFile.h"
#include "Shell.h"

namespace airvane::test {

// Copies every file below from (hidden ones too) to the same place below to,
// replacing what is there.
inline bool CopyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    if (!QFile::copy(file, target)) return false;
  }
  return true;
}

class TPrivateInstance {
 public:
  TPrivateInstance() = default;
  TPrivateInstance(const TPrivateInstance&) = delete;
  TPrivateInstance& operator=(const TPrivateInstance&) = delete;
  ~TPrivateInstance() {
    if (!FStarted) return;
    platform::SetApplicationFolder({});
    platform::SetUserDataFolder({});
    ResetDataFolder();
  }

  // The program folder below root, created, with a trailing slash. What the
  // instance copies into its data folder (Presets) or reads (Lang) goes there
  // before Start.
  QString Program(const QString& root) {
    FRoot = root;
    FProgram = QDir(root).filePath("prog") + QLatin1Char('/');
    QDir().mkpath(FProgram);
    return FProgram;
  }

  // Names the instance in uid.ini, points the program and user folders below
  // root and creates the data folder from the program folder.
  bool Start(const QString& uid) {
    if (FProgram.isEmpty()) return false;
    {
      platform::TIniFile ini(FProgram + "uid.ini");
      if (!ini.WriteString("Settings", "UID", uid)) return false;
    }
    FStarted = true;
    platform::SetApplicationFolder(FProgram);
    platform::SetUserDataFolder(QDir(FRoot).filePath("user"));
    ResetDataFolder();
    InitDataFolder();
    return true;
  }

 private:
  QString FRoot, FProgram;
  bool FStarted = false;
};

}  // namespace airvane::test
