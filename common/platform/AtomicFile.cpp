#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

QString ErrnoText(int errorNumber) { return QString::fromLocal8Bit(strerror(errorNumber)); }

// The temporary name keeps room for its prefix and suffix within the name limit.
constexpr qsizetype kMaxStem = 200;
// generate64() in base 36 has at most 13 digits.
constexpr qsizetype kMaxRandom = 13;

QByteArray Folder(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArray(".");
  return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray BaseName(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

QByteArray Join(const QByteArray& folder, const QByteArray& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// ".<name>.": what every temporary file of a target starts with.
QByteArray TempPrefix(const QByteArray& target) { return '.' + BaseName(target).left(kMaxStem) + '.'; }

bool IsTempNameOf(const char* entry, const QByteArray& prefix) {
  const size_t n = std::strlen(entry);
  const size_t p = size_t(prefix.size());
  if (n < p + 1 + 4 || std::memcmp(entry, prefix.constData(), p) != 0 ||
      std::strcmp(entry + n - 4, ".tmp") != 0)
    return false;
  const size_t digits = n - p - 4;
  if (digits > size_t(kMaxRandom)) return false;
  for (size_t i = p; i < p + digits; ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file path names once its symbolic links are followed; it need not exist.
// False with errorNumber set on a link loop or an unreadable link.
bool FollowLinks(QByteArray path, QByteArray& out, int& errorNumber) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    if (n < 0) {
      errorNumber = errno;
      return false;
    }
    QByteArray link(buffer, n);
    path = link.startsWith('/') ? link : Join(Folder(path), link);
  }
  errorNumber = ELOOP;
  return false;
}

// Removes one temporary file when no writer holds its lock and it is still the file
// that was locked (not renamed away and replaced meanwhile).
bool RemoveIfUnheld(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {
  }, now{};
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.constData(), &now) == 0 && SameFile(held, now))
    removed = ::unlink(path.constData()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

int RemoveStaleTemporaryFiles(const QByteArray& target) {
  const QByteArray folder = Folder(target);
  const QByteArray prefix = TempPrefix(target);
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return 0;
  QList<QByteArray> found;
  while (const dirent* e = ::readdir(dir))
    if (IsTempNameOf(e->d_name, prefix)) found.append(Join(folder, e->d_name));
  ::closedir(dir);
  int removed = 0;
  for (const QByteArray& path : found) removed += RemoveIfUnheld(path) ? 1 : 0;
  return removed;
}

TAtomicFileWriter::TAtomicFileWriter(const QString& fileName) : FFileName(fileName) {}

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Fail(const QString& what, int errorNumber) {
  if (FFailed) return;
  FFailed = true;
  FErrorNumber = errorNumber;
  FError = QStringLiteral("%1 \"%2\": %3").arg(what, FFileName, ErrnoText(errorNumber));
}

void TAtomicFileWriter::Discard() {
  // Removed while still locked, so no cleaner can mistake it for another's.
  if (!FTempPath.isEmpty()) {
    ::unlink(FTempPath.constData());
    FTempPath.clear();
  }
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
}

bool TAtomicFileWriter::Open() {
  Discard();
  FFailed = false;
  FErrorNumber = 0;
  FError.clear();
  int linkError = 0;
  if (FFileName.isEmpty()) {
    Fail(QStringLiteral("Cannot create"), ENOENT);
    return false;
  }
  if (!FollowLinks(QFile::encodeName(QFileInfo(FFileName).absoluteFilePath()), FTarget, linkError)) {
    Fail(QStringLiteral("Cannot replace"), linkError);
    return false;
  }
  struct stat old {};
  const bool exists = ::stat(FTarget.constData(), &old) == 0;
  if (exists) {
    if (!S_ISREG(old.st_mode)) {
      FFailed = true;
      FErrorNumber = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
      FError = S_ISDIR(old.st_mode)
                   ? QStringLiteral("Cannot replace \"%1\": it is a folder").arg(FFileName)
                   : QStringLiteral("Cannot replace \"%1\": it is not a regular file").arg(FFileName);
      return false;
    }
    // Replacing is writing: a file its owner made read-only stays, also for root.
    if (::access(FTarget.constData(), W_OK) != 0 || (old.st_mode & 0222) == 0) {
      Fail(QStringLiteral("Cannot write"), EACCES);
      return false;
    }
  }
  RemoveStaleTemporaryFiles(FTarget);
  const QByteArray folder = Folder(FTarget);
  const QByteArray prefix = TempPrefix(FTarget);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray suffix = QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    const QByteArray path = Join(folder, prefix + suffix + ".tmp");
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(QStringLiteral("Cannot create a file beside"), errno);
      return false;
    }
    // Between open and lock another writer's clean-up may have taken the fresh file
    // for a leftover and removed it: then it is not ours to use.
    struct stat mine {
    }, there{};
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::fstat(fd, &mine) != 0 || ::lstat(path.constData(), &there) != 0 || !SameFile(mine, there)) {
      ::close(fd);
      continue;
    }
    FFd = fd;
    FTempPath = path;
    if (exists) {
      // The replacement keeps the permissions (and, where allowed, the owner) of the old file.
      (void)::fchmod(fd, old.st_mode & 07777);
      (void)!::fchown(fd, old.st_uid, old.st_gid);
    }
    return true;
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
  if (::rename(FTempPath.constData(), FTarget.constData()) != 0) {
    Fail(QStringLiteral("Cannot replace"), errno);
    Discard();
    return false;
  }
  FTempPath.clear();
  // The rename itself reaches the disk with the folder's entry list.
  const int dirFd = ::open(Folder(FTarget).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  // The lock on the temporary file ends only now, when its name is gone.
  const int fd = FFd;
  FFd = -1;
  ::close(fd);
  return true;
}

bool WriteFileAtomic(const QString& fileName, const char* data, size_t size, QString* errorText) {
  TAtomicFileWriter writer(fileName);
  const bool ok = writer.Open() && writer.Write(data, size) && writer.Commit();
  if (!ok && errorText) *errorText = writer.ErrorText();
  return ok;
}

bool TFileLock::Lock(const QString& fileName, TMode mode) { return Acquire(fileName, mode, true); }

bool TFileLock::TryLock(const QString& fileName, TMode mode) { return Acquire(fileName, mode, false); }

void TFileLock::Unlock() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

bool TFileLock::Acquire(const QString& fileName, TMode mode, bool wait) {
  Unlock();
  FErrorNumber = 0;
  FError.clear();
  const QByteArray path = QFile::encodeName(fileName);
  auto fail = [&](int errorNumber, const QString& reason) {
    FErrorNumber = errorNumber;
    FError = QStringLiteral("Cannot lock \"%1\": %2").arg(fileName, reason);
    return false;
  };
  const int operation = (mode == TMode::Exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  for (;;) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno, ErrnoText(errno));
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return fail(EINVAL, QStringLiteral("it is not a regular file"));
    }
    int rc;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int e = errno;
      ::close(fd);
      return fail(e, ErrnoText(e));
    }
    // A holder that replaced the file meanwhile leaves the lock on the old one.
    struct stat now {};
    if (::stat(path.constData(), &now) == 0 && SameFile(held, now)) {
      FFd = fd;
      return true;
    }
    ::close(fd);
  }
}
