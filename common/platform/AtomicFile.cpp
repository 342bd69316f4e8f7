#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace {

QString ErrnoText(int errorNumber) { return QString::fromLocal8Bit(strerror(errorNumber)); }

}  // namespace

TAtomicFileWriter::TAtomicFileWriter(const QString& fileName) : FFileName(fileName) {}

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Fail(const QString& what, int errorNumber) {
  if (FFailed) return;
  FFailed = true;
  FError = QStringLiteral("%1 \"%2\": %3").arg(what, FFileName, ErrnoText(errorNumber));
}

void TAtomicFileWriter::Discard() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTempPath.isEmpty()) {
    ::unlink(FTempPath.constData());
    FTempPath.clear();
  }
}

bool TAtomicFileWriter::Open() {
  Discard();
  FFailed = false;
  FError.clear();
  // A link is followed, so the file it points to is replaced and the link stays.
  QFileInfo info(FFileName);
  const QString target =
      info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
  FTarget = QFile::encodeName(target);
  const QFileInfo targetInfo(target);
  const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
  const QByteArray name = QFile::encodeName(targetInfo.fileName());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray suffix = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    QByteArray path = folder + "/." + name + "." + suffix + ".tmp";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FFd = fd;
      FTempPath = path;
      struct stat old {};
      if (::stat(FTarget.constData(), &old) == 0) {
        // The replacement keeps the permissions (and, where allowed, the owner) of the old file.
        (void)::fchmod(fd, old.st_mode & 07777);
        (void)!::fchown(fd, old.st_uid, old.st_gid);
      }
      return true;
    }
    if (errno != EEXIST) {
      Fail(QStringLiteral("Cannot create a file beside"), errno);
      return false;
    }
  }
  Fail(QStringLiteral("Cannot create a file beside"), EEXIST);
  return false;
}

bool TAtomicFileWriter::Write(const void* data, size_t size) {
  if (FFailed) return false;
  if (FFd < 0) {
    Fail(QStringLiteral("Cannot write"), EBADF);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(FFd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(QStringLiteral("Cannot write"), errno);
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool TAtomicFileWriter::Commit() {
  if (FFailed) {
    Discard();
    return false;
  }
  if (FFd < 0) {
    Fail(QStringLiteral("Cannot write"), EBADF);
    return false;
  }
  if (::fsync(FFd) != 0) {
    Fail(QStringLiteral("Cannot write"), errno);
    Discard();
    return false;
  }
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0) {
    Fail(QStringLiteral("Cannot write"), errno);
    Discard();
    return false;
  }
  if (::rename(FTempPath.constData(), FTarget.constData()) != 0) {
    Fail(QStringLiteral("Cannot replace"), errno);
    Discard();
    return false;
  }
  FTempPath.clear();
  // The rename itself reaches the disk with the folder's entry list.
  const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(FTarget)).absolutePath());
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool WriteFileAtomic(const QString& fileName, const char* data, size_t size, QString* errorText) {
  TAtomicFileWriter writer(fileName);
  const bool ok = writer.Open() && writer.Write(data, size) && writer.Commit();
  if (!ok && errorText) *errorText = writer.ErrorText();
  return ok;
}
