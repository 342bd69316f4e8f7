#pragma once
// File access shared by the tag units: a read source that keeps the head and
// the tail of a file in memory (tag reading touches nothing else), and the
// locked, all-or-nothing edit through which every tag is stored back.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>

namespace tagio {

// An owned POSIX file descriptor.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
  TFd& operator=(TFd&& other) noexcept;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  void Reset();
  // Gives up ownership; the caller closes the descriptor.
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd = -1;
};

// Random access to the bytes of one file or of a buffer.
class TSource {
 public:
  virtual ~TSource() = default;
  virtual int64_t Size() const = 0;
  // Exactly len bytes at pos; false when fewer are there or the read fails.
  virtual bool ReadAt(int64_t pos, int64_t len, char* out) = 0;
  bool ReadAt(int64_t pos, int64_t len, QByteArray& out);
  // Exactly len bytes at pos without a copy where the source holds them in
  // memory, else read into scratch. The view lasts as long as the source and
  // scratch stay untouched. False as ReadAt.
  bool View(int64_t pos, int64_t len, QByteArray& scratch, QByteArrayView& out);

 protected:
  // The bytes at pos when they are in memory (loading a cache if need be),
  // else nullptr; the range is inside the source.
  virtual const char* Held(int64_t /*pos*/, int64_t /*len*/) { return nullptr; }
};

class TMemorySource final : public TSource {
 public:
  // The bytes are not copied: they must outlive the source.
  explicit TMemorySource(QByteArrayView data) : FData(data) {}
  explicit TMemorySource(QByteArray&&) = delete;
  using TSource::ReadAt;
  int64_t Size() const override { return FData.size(); }
  bool ReadAt(int64_t pos, int64_t len, char* out) override;

 private:
  const char* Held(int64_t pos, int64_t) override { return FData.data() + pos; }
  QByteArrayView FData;
};

// A regular file opened read-only. The first and the last few kilobytes are
// read once, on first use; reads elsewhere go to the file.
class TFileSource final : public TSource {
 public:
  // False when the path is not a readable regular file.
  bool Open(const QString& fileName);
  // Takes over a descriptor already open for reading; false when it is not a regular file.
  bool Open(TFd fd);
  // The error number of the last failed Open (0 after a success).
  int OpenError() const { return FOpenError; }
  bool IsOpen() const { return FFd.Valid(); }
  using TSource::ReadAt;
  int64_t Size() const override { return FSize; }
  bool ReadAt(int64_t pos, int64_t len, char* out) override;
  // The last write of the file as it stood when opened, in milliseconds since
  // the epoch, UTC: taken from the same status call that checked the file.
  int64_t ModifiedMSecs() const { return FModifiedMSecs; }

 private:
  const char* Held(int64_t pos, int64_t len) override;
  bool Load(QByteArray& cache, int64_t start, int64_t len, bool& loaded);
  TFd FFd;
  int64_t FSize = 0;
  int64_t FModifiedMSecs = 0;
  int FOpenError = 0;
  QByteArray FHead;
  QByteArray FTail;
  int64_t FTailStart = 0;
  bool FHeadLoaded = false;
  bool FTailLoaded = false;
};

enum class TExistence { Missing, File, Other };
TExistence Existence(const QString& fileName);
bool FileExists(const QString& fileName);   // a regular file
int64_t FileSize(const QString& fileName);  // -1 when it cannot be read

// File names hold any bytes; valid UTF-8 is decoded as such, and each byte
// of an invalid sequence becomes the lone surrogate U+DC80 + (byte - 0x80), so
// a name decodes and encodes back to the same bytes (the scheme other
// systems call "surrogateescape"). Names that are valid UTF-8 give what
// QFile::decodeName and QFile::encodeName give.
QString DecodeFileName(QByteArrayView native);
QByteArray EncodeFileName(const QString& fileName);

// The bytes written by the next output step of a file edit.
using TSink = std::function<bool(const char* data, int64_t size)>;

// A change to a file: its first headEnd bytes replaced by head, and its bytes
// from tailStart to the end replaced by tail; what lies between is copied, or
// rewritten by middle when that is given.
struct TFileEdit {
  bool headSet = false;
  int64_t headEnd = 0;
  QByteArray head;
  bool tailSet = false;
  int64_t tailStart = 0;
  QByteArray tail;
  std::function<bool(TSource& source, int64_t from, int64_t to, const TSink& out)> middle;

  void SetHead(int64_t end, QByteArray bytes) {
    headSet = true;
    headEnd = end;
    head = std::move(bytes);
  }
  void SetTail(int64_t start, QByteArray bytes) {
    tailSet = true;
    tailStart = start;
    tail = std::move(bytes);
  }
};

// One tag write of one file from start to end: the file a name leads to
// (links followed) is opened and an exclusive advisory lock (flock) is held
// on it until the object goes, so that two writers of the same file, in this
// process or another, take turns. Everything a write reads comes from
// Source(), read under the lock.
class TLockedFile {
 public:
  TLockedFile() = default;
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;

  // False, with ErrorText(), when the name leads to no regular file that can be read.
  bool Open(const QString& fileName);
  TFileSource& Source() { return FSource; }
  // Makes the change in one step. Unchanged regions are not written; when
  // only one region changes and the file does not shrink, that region is
  // written in place with a single write; otherwise the whole new file is
  // composed beside the old one and renamed over it. A failure leaves the
  // file byte for byte as it was.
  bool Apply(const TFileEdit& edit);
  QString ErrorText() const { return FError; }

 private:
  bool Fail(const QString& text);
  bool FailErrno(const QString& what, int errorNumber);
  bool WriteInPlace(int64_t pos, const QByteArray& bytes, const QByteArray& oldBytes, int64_t oldSize);
  bool Rewrite(const TFileEdit& edit, int64_t headEnd, int64_t tailStart, int64_t size);

  QString FFileName;
  QByteArray FTarget;  // the regular file itself, links resolved
  TFd FFd;
  TFileSource FSource;
  QString FError;
};

// Locks the file, lets compose describe the change from what the file now
// holds, and applies it. compose returning false writes nothing. The reason
// of a failure goes to LastEditError().
bool EditFile(const QString& fileName, const std::function<bool(TSource&, TFileEdit&)>& compose);
// The reason the calling thread's last failed file edit gave, empty after a success.
QString LastEditError();
void SetLastEditError(const QString& text);

// The cause of an error number in the words the command-line tools use:
// "permission denied", "is a folder", "not a regular file", "disk full", ...
QString ErrorCause(int errorNumber);

// Text trimmed of leading and trailing blanks and control characters.
QString TrimControl(const QString& text);
QByteArray TrimControl(const QByteArray& text);
QByteArrayView TrimControl(QByteArrayView text);

inline uint32_t Le32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline uint16_t Le16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return uint16_t(b[0] | b[1] << 8);
}
inline uint32_t Be32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
void PutLe32(QByteArray& out, uint32_t v);

// Reads exactly len bytes at pos, retrying short reads; false on an error or end of file.
bool PReadAll(int fd, char* out, int64_t len, int64_t pos);

// "Mono" for one channel, "Stereo" for two, "Unknown" otherwise.
QString ChannelCountText(int channels);

}  // namespace tagio
