#include "DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <mutex>

#include "BaseType.h"
#include "CodePage.h"
#include "IniFile.h"
#include "Shell.h"

namespace {

std::mutex gMutex;
bool gInitDone = false;
QString gDataFolder;
QString gInstanceId;
TInitErrorReporter gReporter;

void Report(const QString& text) {
  TInitErrorReporter reporter;
  {
    std::lock_guard lock(gMutex);
    reporter = gReporter;
  }
  if (reporter) {
    reporter(text);
  } else {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
  }
}

// The identifier names a folder of its own: separators in it would reach elsewhere.
QString FolderSafeId(QString id) {
  for (QChar& c : id)
    if (c == u'/' || c == u'\\' || c == QChar(0)) c = u'_';
  return id;
}

void MakeFolder(const QString& path) {
  if (!QDir().mkpath(path)) throw EFileCopyError(QStringLiteral("Cannot create folder \"%1\"").arg(path));
}

void CopySeedFile(const QString& programFolder, const QString& dataFolder, const QString& name) {
  const QString from = programFolder + name;
  const QString to = dataFolder + name;
  if (!QFileInfo::exists(from)) return;
  if (!platform::CopyFileReplacing(from, to))
    throw EFileCopyError(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(from, to));
}

// First start of an instance: the folder tree and the seed copies.
void SeedDataFolder(const QString& programFolder, const QString& dataFolder) {
  MakeFolder(dataFolder);
  for (const char* sub : {"Profile", "Playlist", "Database", "Log"})
    MakeFolder(dataFolder + QLatin1String(sub));
  CopyFolder(programFolder + QStringLiteral("Presets"), dataFolder + QStringLiteral("Presets"), true, true);
  CopySeedFile(programFolder, dataFolder, QStringLiteral("autoexec.ini"));
  CopySeedFile(programFolder, dataFolder, QStringLiteral("system.ini"));
}

}  // namespace

QString ProgramFolder() { return platform::ApplicationFolder(); }

QString DataFolder() {
  {
    std::lock_guard lock(gMutex);
    if (gInitDone) return gDataFolder;
  }
  return ProgramFolder();
}

QString InstanceId() {
  std::lock_guard lock(gMutex);
  return gInstanceId;
}

QString RunIniPath() { return DataFolder() + QStringLiteral("Profile/run.ini"); }

TInitErrorReporter SetInitErrorReporter(TInitErrorReporter reporter) {
  std::lock_guard lock(gMutex);
  std::swap(gReporter, reporter);
  return reporter;
}

bool InitDataFolder() {
  const QString programFolder = ProgramFolder();
  const QString id = platform::TIniFile(programFolder + QStringLiteral("uid.ini"))
                         .ReadString(QStringLiteral("Settings"), QStringLiteral("UID"));
  QString dataFolder = programFolder;
  bool ok = true;
  if (!id.isEmpty()) {
    dataFolder = platform::UserDataFolder() + QStringLiteral("Tenvik/Airvane_") + FolderSafeId(id) + u'/';
    if (!QFileInfo(dataFolder).isDir()) {
      try {
        SeedDataFolder(programFolder, dataFolder);
      } catch (const EFileCopyError& e) {
        Report(QStringLiteral("Init error: (") + e.Message() + u')');
        ok = false;
      } catch (const std::exception& e) {
        Report(QStringLiteral("Init error: (") + QString::fromLocal8Bit(e.what()) + u')');
        ok = false;
      }
    }
    // The line input pseudo-track comes back when deleted; a changed one stays.
    const QString lineIn = dataFolder + QStringLiteral("line.in");
    if (!QFileInfo::exists(lineIn) && QFileInfo::exists(programFolder + QStringLiteral("line.in")))
      platform::CopyFileReplacing(programFolder + QStringLiteral("line.in"), lineIn);
  }
  // A preset saved from a Russian desktop reads the same in a run that a
  // scheduler starts under the C locale.
  platform::UseInstallationCodePage(dataFolder + QStringLiteral("codepage.ini"));
  std::lock_guard lock(gMutex);
  gInstanceId = id;
  gDataFolder = dataFolder;
  gInitDone = true;
  return ok;
}

void ResetDataFolder() {
  std::lock_guard lock(gMutex);
  gInitDone = false;
  gDataFolder.clear();
  gInstanceId.clear();
}
