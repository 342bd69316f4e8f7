#pragma once
// File access shared by the tag units: a read source that keeps the head and
// the tail of a file in memory (tag reading touches nothing else), and the
// two ways a tag is stored back without ever leaving damaged audio behind.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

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

// Gives the owner write permission when the file lacks it (the read-only
// attribute of other systems). False when that fails.
bool MakeWritable(const QString& fileName);

// Replaces everything from offset cut to the end of the file with tail. The
// new tail is written completely before the file is cut shorter; when a write
// fails, the old bytes are put back, so the file stays as it was wherever the
// file system allows it.
bool ReplaceTail(const QString& fileName, int64_t cut, const QByteArray& tail);

// Writes data over the first bytes of the file without changing its size.
bool OverwriteHead(const QString& fileName, const QByteArray& data);

// Rebuilds the file as head followed by its own bytes from offset keepFrom to
// the end, through the file name + "~": the new file is written completely and
// flushed before it replaces the original in one rename. A failure removes
// the "~" file and leaves the original untouched.
bool RewriteHead(const QString& fileName, const QByteArray& head, int64_t keepFrom);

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
