#include "FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

TReadResult ReadWholeFile(const QString& fileName, QByteArray& bytes, qint64 maxBytes, QString* errorText) {
  bytes.clear();
  auto fail = [&](const QString& reason) {
    if (errorText) *errorText = QStringLiteral("\"%1\" %2").arg(fileName, reason);
    return TReadResult::Failed;
  };
  auto systemReason = [](int e) {
    return QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(strerror(e)));
  };
  if (fileName.isEmpty()) return TReadResult::Missing;
  // Non-blocking, so that opening a pipe does not wait for a writer.
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return TReadResult::Missing;
    return fail(systemReason(e));
  }
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(systemReason(errno));
  if (S_ISDIR(st.st_mode)) return fail(QStringLiteral("is a folder"));
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("is not a regular file"));
  const QString tooLarge = QStringLiteral("is larger than %1 MB").arg(maxBytes >> 20 ? maxBytes >> 20 : 1);
  if (st.st_size > maxBytes) return fail(tooLarge);
  // The file may grow while it is read: never take in more than the limit.
  bytes.resize(qsizetype(st.st_size) + 1);
  qsizetype done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done > maxBytes) {
        bytes.clear();
        return fail(tooLarge);
      }
      bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(done) * 2 + 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      bytes.clear();
      return fail(systemReason(e));
    }
    if (n == 0) break;
    done += n;
  }
  if (done > maxBytes) {
    bytes.clear();
    return fail(tooLarge);
  }
  bytes.resize(done);
  return TReadResult::Read;
}

}  // namespace platform
