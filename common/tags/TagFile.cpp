#include "TagFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace tagio {
namespace {

constexpr int64_t kHeadCache = 16384;
constexpr int64_t kTailCache = 8192;
constexpr int64_t kCopyChunk = 1 << 20;

QByteArray NativeName(const QString& fileName) { return QFile::encodeName(fileName); }

bool PWriteAll(int fd, const char* data, int64_t len, int64_t pos) {
  while (len > 0) {
    const ssize_t n = ::pwrite(fd, data, size_t(len), off_t(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= n;
    pos += n;
  }
  return true;
}

bool IsBlankOrControl(uint32_t c) { return c <= 0x20; }

}  // namespace

TFd::~TFd() { Reset(); }

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) {
    Reset();
    FFd = other.FFd;
    other.FFd = -1;
  }
  return *this;
}

void TFd::Reset() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

bool TSource::ReadAt(int64_t pos, int64_t len, QByteArray& out) {
  if (len < 0 || pos < 0 || len > Size() - pos) return false;
  out.resize(qsizetype(len));
  if (ReadAt(pos, len, out.data())) return true;
  out.clear();
  return false;
}

bool TSource::View(int64_t pos, int64_t len, QByteArray& scratch, QByteArrayView& out) {
  if (len < 0 || pos < 0 || len > Size() - pos) return false;
  if (len == 0) {
    out = QByteArrayView();
    return true;
  }
  if (const char* held = Held(pos, len)) {
    out = QByteArrayView(held, len);
    return true;
  }
  if (!ReadAt(pos, len, scratch)) return false;
  out = QByteArrayView(scratch);
  return true;
}

bool TMemorySource::ReadAt(int64_t pos, int64_t len, char* out) {
  if (pos < 0 || len < 0 || pos > FData.size() || len > FData.size() - pos) return false;
  if (len) std::memcpy(out, FData.data() + pos, size_t(len));
  return true;
}

bool TFileSource::Open(const QString& fileName) {
  FFd.Reset();
  FHeadLoaded = FTailLoaded = false;
  FHead.clear();
  FTail.clear();
  FSize = 0;
  FModifiedMSecs = 0;
  // Non-blocking, so that a named pipe given for a file cannot hang the caller.
  TFd fd(::open(NativeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FSize = st.st_size;
  FModifiedMSecs = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  FFd = std::move(fd);
  return true;
}

bool TFileSource::Load(QByteArray& cache, int64_t start, int64_t len, bool& loaded) {
  if (loaded) return !cache.isNull();
  loaded = true;
  cache.resize(qsizetype(len));
  if (len == 0 || PReadAll(FFd.Get(), cache.data(), len, start)) return true;
  cache = QByteArray();
  return false;
}

const char* TFileSource::Held(int64_t pos, int64_t len) {
  if (!FFd.Valid()) return nullptr;
  if (FSize <= kHeadCache + kTailCache) {
    // A small file is read whole, once.
    return Load(FHead, 0, FSize, FHeadLoaded) ? FHead.constData() + pos : nullptr;
  }
  if (pos + len <= kHeadCache)
    return Load(FHead, 0, kHeadCache, FHeadLoaded) ? FHead.constData() + pos : nullptr;
  FTailStart = FSize - kTailCache;
  if (pos >= FTailStart)
    return Load(FTail, FTailStart, kTailCache, FTailLoaded) ? FTail.constData() + (pos - FTailStart)
                                                            : nullptr;
  return nullptr;
}

bool TFileSource::ReadAt(int64_t pos, int64_t len, char* out) {
  if (!FFd.Valid() || pos < 0 || len < 0 || pos > FSize || len > FSize - pos) return false;
  if (len == 0) return true;
  if (const char* held = Held(pos, len)) {
    std::memcpy(out, held, size_t(len));
    return true;
  }
  // A range that a cache covers fails with its cache; only the rest of a large file is read in place.
  if (FSize <= kHeadCache + kTailCache || pos + len <= kHeadCache || pos >= FSize - kTailCache) return false;
  return PReadAll(FFd.Get(), out, len, pos);
}

TExistence Existence(const QString& fileName) {
  struct stat st {};
  if (fileName.isEmpty() || ::stat(NativeName(fileName).constData(), &st) != 0) return TExistence::Missing;
  return S_ISREG(st.st_mode) ? TExistence::File : TExistence::Other;
}

bool FileExists(const QString& fileName) { return Existence(fileName) == TExistence::File; }

int64_t FileSize(const QString& fileName) {
  struct stat st {};
  if (::stat(NativeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

bool MakeWritable(const QString& fileName) {
  const QByteArray name = NativeName(fileName);
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool ReplaceTail(const QString& fileName, int64_t cut, const QByteArray& tail) {
  TFd fd(::open(NativeName(fileName).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int64_t oldSize = st.st_size;
  if (cut < 0 || cut > oldSize) return false;
  QByteArray oldTail(qsizetype(oldSize - cut), Qt::Uninitialized);
  if (!PReadAll(fd.Get(), oldTail.data(), oldTail.size(), cut)) return false;
  const int64_t newSize = cut + tail.size();
  if (newSize > oldSize) {
    // Reserve the space first, so a full disk fails before anything changed.
    if (::fallocate(fd.Get(), 0, off_t(oldSize), off_t(newSize - oldSize)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
      return false;
  }
  bool ok = PWriteAll(fd.Get(), tail.constData(), tail.size(), cut) &&
            ::ftruncate(fd.Get(), off_t(newSize)) == 0 && ::fsync(fd.Get()) == 0;
  if (!ok) {
    PWriteAll(fd.Get(), oldTail.constData(), oldTail.size(), cut);
    if (::ftruncate(fd.Get(), off_t(oldSize)) != 0) return false;
  }
  return ok;
}

bool OverwriteHead(const QString& fileName, const QByteArray& data) {
  TFd fd(::open(NativeName(fileName).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < data.size()) return false;
  return PWriteAll(fd.Get(), data.constData(), data.size(), 0) && ::fsync(fd.Get()) == 0;
}

bool RewriteHead(const QString& fileName, const QByteArray& head, int64_t keepFrom) {
  // A link is followed, so the rename replaces the file it names, not the link.
  const QFileInfo info(fileName);
  const QString target = info.isSymLink() ? info.canonicalFilePath() : fileName;
  if (target.isEmpty()) return false;
  const QByteArray name = NativeName(target);
  const QByteArray tempName = NativeName(target + QLatin1Char('~'));
  TFd src(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!src.Valid()) return false;
  struct stat st {};
  if (::fstat(src.Get(), &st) != 0 || !S_ISREG(st.st_mode) || keepFrom < 0 || keepFrom > st.st_size)
    return false;
  const mode_t mode = (st.st_mode & 07777) | S_IWUSR | S_IRUSR;
  bool ok = false;
  {
    TFd dst(::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!dst.Valid()) return false;
    ok = ::fchmod(dst.Get(), mode) == 0 && PWriteAll(dst.Get(), head.constData(), head.size(), 0);
    // Keep the owner where the process may (it may not unless privileged).
    if (ok && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
      [[maybe_unused]] const int chowned = ::fchown(dst.Get(), st.st_uid, st.st_gid);
    }
    QByteArray buffer(qsizetype(std::min<int64_t>(kCopyChunk, std::max<int64_t>(1, st.st_size - keepFrom))),
                      Qt::Uninitialized);
    int64_t in = keepFrom;
    int64_t out = head.size();
    while (ok && in < st.st_size) {
      const int64_t n = std::min<int64_t>(buffer.size(), st.st_size - in);
      ok = PReadAll(src.Get(), buffer.data(), n, in) && PWriteAll(dst.Get(), buffer.constData(), n, out);
      in += n;
      out += n;
    }
    ok = ok && ::fsync(dst.Get()) == 0;
    if (::close(dst.Release()) != 0) ok = false;
  }
  if (ok) ok = ::rename(tempName.constData(), name.constData()) == 0;
  if (!ok) ::unlink(tempName.constData());
  return ok;
}

QString TrimControl(const QString& text) {
  qsizetype b = 0, e = text.size();
  while (b < e && IsBlankOrControl(text.at(b).unicode())) ++b;
  while (e > b && IsBlankOrControl(text.at(e - 1).unicode())) --e;
  return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

QByteArray TrimControl(const QByteArray& text) {
  qsizetype b = 0, e = text.size();
  while (b < e && IsBlankOrControl(uint8_t(text.at(b)))) ++b;
  while (e > b && IsBlankOrControl(uint8_t(text.at(e - 1)))) --e;
  return text.mid(b, e - b);
}

QByteArrayView TrimControl(QByteArrayView text) {
  qsizetype b = 0, e = text.size();
  while (b < e && IsBlankOrControl(uint8_t(text.at(b)))) ++b;
  while (e > b && IsBlankOrControl(uint8_t(text.at(e - 1)))) --e;
  return text.sliced(b, e - b);
}

void PutLe32(QByteArray& out, uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.append(b, 4);
}

bool PReadAll(int fd, char* out, int64_t len, int64_t pos) {
  while (len > 0) {
    const ssize_t n = ::pread(fd, out, size_t(len), off_t(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    len -= n;
    pos += n;
  }
  return true;
}

QString ChannelCountText(int channels) {
  switch (channels) {
    case 1:
      return QStringLiteral("Mono");
    case 2:
      return QStringLiteral("Stereo");
    default:
      return QStringLiteral("Unknown");
  }
}

}  // namespace tagio
