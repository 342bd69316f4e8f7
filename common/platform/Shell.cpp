#include "Shell.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

#include "AtomicFile.h"

namespace platform {
namespace {

std::mutex gMutex;
QString gApplicationFolder;
QString gUserDataFolder;
QString gUserConfigFolder;

QString WithSlash(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(u'/')) return folder;
  return folder + u'/';
}

QString Overridden(const QString& value) {
  std::lock_guard lock(gMutex);
  return value;
}

void Override(QString& slot, const QString& folder) {
  std::lock_guard lock(gMutex);
  slot = WithSlash(folder);
}

QString ExecutableFolder() {
  if (QCoreApplication::instance()) return WithSlash(QCoreApplication::applicationDirPath());
  // No application object (fuzz targets, tools): ask the kernel.
  return WithSlash(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath());
}

}  // namespace

QString ApplicationFolder() {
  const QString set = Overridden(gApplicationFolder);
  return set.isEmpty() ? ExecutableFolder() : set;
}

void SetApplicationFolder(const QString& folder) { Override(gApplicationFolder, folder); }

QString UserDataFolder() {
  const QString set = Overridden(gUserDataFolder);
  return set.isEmpty() ? WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                       : set;
}

QString UserConfigFolder() {
  const QString set = Overridden(gUserConfigFolder);
  return set.isEmpty() ? WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                       : set;
}

void SetUserDataFolder(const QString& folder) { Override(gUserDataFolder, folder); }
void SetUserConfigFolder(const QString& folder) { Override(gUserConfigFolder, folder); }

QString SpecialFolder(int folderId) {
  auto standard = [](QStandardPaths::StandardLocation l) {
    return WithSlash(QStandardPaths::writableLocation(l));
  };
  switch (folderId) {
    case kFolderDesktop:
    case kFolderDesktopDir:
      return standard(QStandardPaths::DesktopLocation);
    case kFolderDocuments:
      return standard(QStandardPaths::DocumentsLocation);
    case kFolderMusic:
      return standard(QStandardPaths::MusicLocation);
    case kFolderVideos:
      return standard(QStandardPaths::MoviesLocation);
    case kFolderPictures:
      return standard(QStandardPaths::PicturesLocation);
    case kFolderAppData:
    case kFolderLocalAppData:
      return UserDataFolder();
    case kFolderProfile:
      return standard(QStandardPaths::HomeLocation);
    default:
      return {};
  }
}

int MoveToTrash(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return 2;
  // The home trash lives in the data folder, which a fresh account may not have yet.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  return QFile::moveToTrash(path) ? 0 : 5;
}

bool CopyFileReplacing(const QString& source, const QString& target) {
  QFile in(source);
  // A device or a pipe has no end to copy.
  if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) return false;
  TAtomicFileWriter out(target);
  if (!out.Open()) return false;
  struct stat st {};
  if (::fstat(in.handle(), &st) == 0) (void)::fchmod(out.Fd(), st.st_mode & 07777);
  QByteArray chunk;
  while (!in.atEnd()) {
    chunk = in.read(1 << 16);
    if (in.error() != QFileDevice::NoError || !out.Write(chunk.constData(), size_t(chunk.size())))
      return false;
  }
  return out.Commit();
}

QString VersionString() { return QStringLiteral(AIRVANE_VERSION); }

}  // namespace platform
