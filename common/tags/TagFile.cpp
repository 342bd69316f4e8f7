#include "TagFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include "AtomicFile.h"
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tagio {
namespace {

constexpr int64_t kHeadCache = 16384;
constexpr int64_t kTailCache = 8192;
constexpr int64_t kCopyChunk = 1 << 20;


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
  TFd fd(::open(EncodeFileName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    FOpenError = errno;
    return false;
  }
  return Open(std::move(fd));
}

bool TFileSource::Open(TFd fd) {
  FHeadLoaded = FTailLoaded = false;
  FHead.clear();
  FTail.clear();
  FSize = 0;
  FModifiedMSecs = 0;
  FFd.Reset();
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    FOpenError = fd.Valid() ? errno : EBADF;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    FOpenError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  FOpenError = 0;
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
  if (fileName.isEmpty() || ::stat(EncodeFileName(fileName).constData(), &st) != 0) return TExistence::Missing;
  return S_ISREG(st.st_mode) ? TExistence::File : TExistence::Other;
}

bool FileExists(const QString& fileName) { return Existence(fileName) == TExistence::File; }

int64_t FileSize(const QString& fileName) {
  struct stat st {};
  if (::stat(EncodeFileName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

namespace {

thread_local QString lastEditError;

// How long a writer waits for another one to finish with the same file.
constexpr int kLockWaitMs = 30000;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Files whose names QFile::encodeName cannot carry (names that are not valid
// UTF-8) are replaced here the same way the platform's atomic writer does it:
// a fresh name in the same folder, created exclusively without following a
// link, flushed, renamed over the target.
class TRawAtomicWriter {
 public:
  explicit TRawAtomicWriter(QByteArray target) : FTarget(std::move(target)) {}
  ~TRawAtomicWriter() {
    if (FFd.Valid()) FFd.Reset();
    if (!FTemp.isEmpty()) ::unlink(FTemp.constData());
  }
  bool Open(const struct stat& old) {
    const qsizetype slash = FTarget.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : FTarget.left(std::max<qsizetype>(slash, 1));
    const QByteArray name = FTarget.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QByteArray path =
          folder + "/." + name + "." + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
      TFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd.Valid()) {
        (void)::fchmod(fd.Get(), old.st_mode & 07777);
        (void)!::fchown(fd.Get(), old.st_uid, old.st_gid);
        FFd = std::move(fd);
        FTemp = path;
        return true;
      }
      if (errno != EEXIST) return Fail("Cannot create a file beside", errno);
    }
    return Fail("Cannot create a file beside", EEXIST);
  }
  bool Write(const char* data, int64_t size) {
    while (size > 0) {
      const ssize_t n = ::write(FFd.Get(), data, size_t(size));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail("Cannot write", n < 0 ? errno : ENOSPC);
      data += n;
      size -= n;
    }
    return true;
  }
  bool Commit() {
    if (::fsync(FFd.Get()) != 0) return Fail("Cannot write", errno);
    if (::close(FFd.Release()) != 0) return Fail("Cannot write", errno);
    if (::rename(FTemp.constData(), FTarget.constData()) != 0) return Fail("Cannot replace", errno);
    FTemp.clear();
    return true;
  }
  QString ErrorText() const { return FError; }

 private:
  bool Fail(const char* what, int errorNumber) {
    FError = QStringLiteral("%1 \"%2\": %3")
                 .arg(QLatin1String(what), DecodeFileName(FTarget), QString::fromLocal8Bit(strerror(errorNumber)));
    return false;
  }
  QByteArray FTarget;
  QByteArray FTemp;
  TFd FFd;
  QString FError;
};

// Decodes one UTF-8 sequence at p (n bytes left); its length, or 0 when invalid.
int Utf8Sequence(const unsigned char* p, qsizetype n, char32_t& cp) {
  const unsigned char c = p[0];
  int len;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

QString DecodeFileName(QByteArrayView native) {
  QString out;
  out.reserve(native.size());
  auto p = reinterpret_cast<const unsigned char*>(native.data());
  const qsizetype n = native.size();
  for (qsizetype i = 0; i < n;) {
    char32_t cp = 0;
    const int len = Utf8Sequence(p + i, n - i, cp);
    if (len == 0) {
      out.append(QChar(char16_t(0xDC00 + p[i])));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out.append(QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10))));
      out.append(QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))));
    } else {
      out.append(QChar(char16_t(cp)));
    }
    i += len;
  }
  return out;
}

QByteArray EncodeFileName(const QString& fileName) {
  const qsizetype n = fileName.size();
  // Without surrogates every code unit encodes on its own, so the name's
  // UTF-8 is what the walk below would give; it runs for every file a scan reads.
  const char16_t* units = reinterpret_cast<const char16_t*>(fileName.constData());
  if (std::none_of(units, units + n, [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }))
    return fileName.toUtf8();
  QByteArray out;
  out.reserve(fileName.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = fileName.at(i).unicode();
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && fileName.at(i + 1).unicode() >= 0xDC00 &&
        fileName.at(i + 1).unicode() <= 0xDFFF) {
      out.append(QString(fileName.constData() + i, 2).toUtf8());
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.append(char(u - 0xDC00));
    } else {
      out.append(QString(QChar(u)).toUtf8());
    }
  }
  return out;
}

QString ErrorCause(int errorNumber) {
  switch (errorNumber) {
    case EACCES:
    case EPERM:
      return QStringLiteral("permission denied");
    case EROFS:
      return QStringLiteral("read-only file system");
    case EISDIR:
      return QStringLiteral("is a folder");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("no such file");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return QStringLiteral("disk full");
    case ELOOP:
      return QStringLiteral("too many levels of links");
    default:
      return QString::fromLocal8Bit(strerror(errorNumber));
  }
}

QString LastEditError() { return lastEditError; }
void SetLastEditError(const QString& text) { lastEditError = text; }

bool TLockedFile::Fail(const QString& text) {
  FError = text;
  return false;
}

bool TLockedFile::FailErrno(const QString& what, int errorNumber) {
  return Fail(QStringLiteral("%1: %2").arg(what, ErrorCause(errorNumber)));
}

bool TLockedFile::Open(const QString& fileName) {
  FFileName = fileName;
  FError.clear();
  FFd.Reset();
  const QByteArray native = EncodeFileName(fileName);
  if (native.isEmpty()) return FailErrno(fileName, ENOENT);
  // A link is followed once, here: every later step works on the file itself.
  FTarget = native;
  struct stat link {};
  if (::lstat(native.constData(), &link) != 0) return FailErrno(fileName, errno);
  if (S_ISLNK(link.st_mode)) {
    char* real = ::realpath(native.constData(), nullptr);
    if (!real) return FailErrno(fileName, errno);
    FTarget = QByteArray(real);
    ::free(real);
  }
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    TFd fd(::open(FTarget.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return FailErrno(fileName, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return FailErrno(fileName, errno);
    if (S_ISDIR(st.st_mode)) return FailErrno(fileName, EISDIR);
    if (!S_ISREG(st.st_mode)) return Fail(QStringLiteral("%1: not a regular file").arg(fileName));
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return FailErrno(fileName, errno);
      if (waited.elapsed() > kLockWaitMs)
        return Fail(QStringLiteral("%1: another program keeps writing the file").arg(fileName));
      ::usleep(1000);
    }
    // A writer before us may have replaced the file while we waited: lock the new one.
    struct stat now {};
    if (::stat(FTarget.constData(), &now) != 0) return FailErrno(fileName, errno);
    if (!SameFile(now, st)) continue;
    TFd readFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
    if (!readFd.Valid() || !FSource.Open(std::move(readFd))) return FailErrno(fileName, errno ? errno : EIO);
    FFd = std::move(fd);
    return true;
  }
}

bool TLockedFile::WriteInPlace(int64_t pos, const QByteArray& bytes, const QByteArray& oldBytes, int64_t oldSize) {
  TFd fd(::open(FTarget.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return FailErrno(FFileName, errno);
  struct stat locked {}, opened {};
  if (::fstat(FFd.Get(), &locked) != 0 || ::fstat(fd.Get(), &opened) != 0 || !SameFile(locked, opened))
    return Fail(QStringLiteral("%1: the file changed while it was written").arg(FFileName));
  const int64_t newEnd = pos + bytes.size();
  // Space for a longer file is taken first, without changing its size, so a full disk fails here.
  if (newEnd > oldSize && ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, off_t(oldSize), off_t(newEnd - oldSize)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return FailErrno(FFileName, errno);
  // One write call: the region is either the old or the new bytes.
  ssize_t n;
  do {
    n = ::pwrite(fd.Get(), bytes.constData(), size_t(bytes.size()), off_t(pos));
  } while (n < 0 && errno == EINTR);
  const int writeError = n < 0 ? errno : EFBIG;
  if (n == bytes.size() && ::fsync(fd.Get()) == 0) return true;
  const int failure = n == bytes.size() ? errno : writeError;
  // Put the old bytes back, and the old length.
  if (n > 0) {
    [[maybe_unused]] const ssize_t back = ::pwrite(fd.Get(), oldBytes.constData(), size_t(oldBytes.size()), off_t(pos));
  }
  if (newEnd > oldSize) {
    [[maybe_unused]] const int cut = ::ftruncate(fd.Get(), off_t(oldSize));
  }
  return FailErrno(FFileName, failure);
}

bool TLockedFile::Rewrite(const TFileEdit& edit, int64_t headEnd, int64_t tailStart, int64_t size) {
  struct stat old {};
  ::fstat(FFd.Get(), &old);
  const QString targetName = DecodeFileName(FTarget);
  const bool qtCarries = QFile::encodeName(targetName) == FTarget;
  TAtomicFileWriter qtWriter(targetName);
  TRawAtomicWriter rawWriter(FTarget);
  const TSink out = [&](const char* data, int64_t n) {
    return qtCarries ? qtWriter.Write(data, size_t(n)) : rawWriter.Write(data, n);
  };
  auto error = [&] { return qtCarries ? qtWriter.ErrorText() : rawWriter.ErrorText(); };
  if (!(qtCarries ? qtWriter.Open() : rawWriter.Open(old))) return Fail(error());
  bool ok = out(edit.headSet ? edit.head.constData() : nullptr, edit.headSet ? edit.head.size() : 0);
  if (ok && edit.middle) {
    ok = edit.middle(FSource, headEnd, tailStart, out);
  } else if (ok) {
    QByteArray buffer(qsizetype(std::min<int64_t>(kCopyChunk, std::max<int64_t>(1, tailStart - headEnd))),
                      Qt::Uninitialized);
    for (int64_t at = headEnd; ok && at < tailStart;) {
      const int64_t n = std::min<int64_t>(buffer.size(), tailStart - at);
      ok = FSource.ReadAt(at, n, buffer.data()) && out(buffer.constData(), n);
      at += n;
    }
  }
  if (ok && edit.tailSet) ok = out(edit.tail.constData(), edit.tail.size());
  (void)size;
  if (ok) ok = qtCarries ? qtWriter.Commit() : rawWriter.Commit();
  if (!ok) {
    const QString text = error();
    return Fail(text.isEmpty() ? QStringLiteral("%1: cannot be read").arg(FFileName) : text);
  }
  return true;
}

bool TLockedFile::Apply(const TFileEdit& edit) {
  if (!FFd.Valid()) return Fail(QStringLiteral("%1: not open").arg(FFileName));
  const int64_t size = FSource.Size();
  const int64_t headEnd = edit.headSet ? edit.headEnd : 0;
  const int64_t tailStart = edit.tailSet ? edit.tailStart : size;
  if (headEnd < 0 || tailStart > size || headEnd > tailStart)
    return Fail(QStringLiteral("%1: the tags overlap").arg(FFileName));
  QByteArray oldHead, oldTail;
  if (edit.headSet && !FSource.ReadAt(0, headEnd, oldHead)) return FailErrno(FFileName, EIO);
  if (edit.tailSet && !FSource.ReadAt(tailStart, size - tailStart, oldTail)) return FailErrno(FFileName, EIO);
  const bool headChanged = edit.headSet && edit.head != oldHead;
  const bool tailChanged = edit.tailSet && edit.tail != oldTail;
  if (!edit.middle && !headChanged && !tailChanged) return true;

  // A file without write permission for its owner gets it, as the read-only
  // attribute is cleared elsewhere; a failed write takes it back.
  struct stat st {};
  if (::fstat(FFd.Get(), &st) != 0) return FailErrno(FFileName, errno);
  const bool madeWritable = !(st.st_mode & S_IWUSR);
  if (madeWritable && ::fchmod(FFd.Get(), (st.st_mode & 07777) | S_IWUSR) != 0) return FailErrno(FFileName, errno);
  // A new copy renamed over the file needs only the folder's permission: the
  // file's own is checked, so that nobody replaces a file they may not write.
  if (::faccessat(AT_FDCWD, FTarget.constData(), W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    if (madeWritable) (void)::fchmod(FFd.Get(), st.st_mode & 07777);
    return FailErrno(FFileName, error);
  }
  bool ok;
  if (!edit.middle && headChanged && !tailChanged && edit.head.size() == headEnd)
    ok = WriteInPlace(0, edit.head, oldHead, size);
  else if (!edit.middle && tailChanged && !headChanged && edit.tail.size() >= oldTail.size())
    ok = WriteInPlace(tailStart, edit.tail, oldTail, size);
  else
    ok = Rewrite(edit, headEnd, tailStart, size);
  if (!ok && madeWritable) (void)::fchmod(FFd.Get(), st.st_mode & 07777);
  return ok;
}

bool EditFile(const QString& fileName, const std::function<bool(TSource&, TFileEdit&)>& compose) {
  TLockedFile file;
  if (!file.Open(fileName)) {
    SetLastEditError(file.ErrorText());
    return false;
  }
  TFileEdit edit;
  if (!compose(file.Source(), edit)) {
    SetLastEditError(QStringLiteral("%1: the tag cannot be written without loss").arg(fileName));
    return false;
  }
  const bool ok = file.Apply(edit);
  SetLastEditError(ok ? QString() : file.ErrorText());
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
