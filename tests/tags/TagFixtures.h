#pragma once
// Byte-built tag structures and small encoded audio files for the tag tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "MediaFixtures.h"

namespace tagtest {

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray Be32(uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(b, 4);
}

inline QByteArray Le32(uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return QByteArray(b, 4);
}

inline QByteArray SyncSafe(uint32_t v) {
  const char b[4] = {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
  return QByteArray(b, 4);
}

// A version 3 or 4 frame (sizes big-endian for 3, synchronisation-safe for 4).
inline QByteArray Frame(int version, const char* id, const QByteArray& content, char flags2 = 0) {
  QByteArray out(id, 4);
  out += version == 4 ? SyncSafe(uint32_t(content.size())) : Be32(uint32_t(content.size()));
  out += '\0';
  out += flags2;
  return out + content;
}

// A version 2 frame.
inline QByteArray Frame2(const char* id, const QByteArray& content) {
  const uint32_t n = uint32_t(content.size());
  QByteArray out(id, 3);
  out += char(n >> 16);
  out += char(n >> 8);
  out += char(n);
  return out + content;
}

inline QByteArray Latin1Text(const char* text) { return QByteArray(1, '\0') + QByteArray(text); }

inline QByteArray Utf16Text(const QString& text) {
  QByteArray out("\x01\xFF\xFE", 3);
  for (QChar c : text) {
    out += char(c.unicode() & 0xFF);
    out += char(c.unicode() >> 8);
  }
  return out + QByteArray(2, '\0');
}

inline QByteArray Utf8Text(const QString& text) { return QByteArray(1, '\x03') + text.toUtf8(); }

// An ID3v2 tag of the given total size (header included; 0 = no padding).
inline QByteArray Id3v2Tag(int version, const QByteArray& frames, int totalSize = 0) {
  QByteArray body = frames;
  if (totalSize > 0) body.resize(totalSize - 10, '\0');
  QByteArray out("ID3", 3);
  out += char(version);
  out += QByteArray(2, '\0');
  out += SyncSafe(uint32_t(body.size()));
  return out + body;
}

// A 128-byte ID3v1 block.
inline QByteArray Id3v1Block(const char* title, const char* artist, const char* album, const char* year,
                             const char* comment, uint8_t genre) {
  QByteArray b(128, '\0');
  auto put = [&](int at, const char* text, int width) {
    const int n = std::min<int>(width, int(qstrlen(text)));
    b.replace(at, n, QByteArray(text, n));
  };
  b.replace(0, 3, "TAG");
  put(3, title, 30);
  put(33, artist, 30);
  put(63, album, 30);
  put(93, year, 4);
  put(97, comment, 30);
  b[127] = char(genre);
  return b;
}

// An APEv2 tag: header (when asked), items, footer.
inline QByteArray ApeTag(std::initializer_list<std::pair<QByteArray, QByteArray>> items,
                         bool withHeader = true, uint32_t version = 2000) {
  QByteArray body;
  for (const auto& [key, value] : items) body += Le32(uint32_t(value.size())) + Le32(0) + key + '\0' + value;
  const uint32_t size = uint32_t(body.size() + 32);
  auto part = [&](uint32_t flags) {
    return QByteArray("APETAGEX") + Le32(version) + Le32(size) + Le32(uint32_t(items.size())) + Le32(flags) +
           QByteArray(8, '\0');
  };
  return (withHeader ? part(0xA0000000u) : QByteArray()) + body + part(withHeader ? 0x80000000u : 0);
}

// Stand-in audio bytes that no tag reader mistakes for a tag.
inline QByteArray AudioBytes(int n) {
  QByteArray out(n, '\0');
  for (int i = 0; i < n; ++i) out[i] = char('a' + i % 23);
  return out;
}

// A short real MP3 (LAME, constant bit rate), encoded once per process and copied.
inline bool MakeMp3(const QString& path, double seconds = 0.3) {
  static QTemporaryDir cache;
  const QString source = cache.filePath(QStringLiteral("tone-%1.mp3").arg(int(seconds * 1000)));
  if (!QFile::exists(source) &&
      !airvane::test::EncodeAudio(source, airvane::test::MakeTone(seconds, 440, 0.4, 44100, 2)))
    return false;
  QFile::remove(path);
  return QFile::copy(source, path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// A short real file of another format, encoded once per process and copied.
inline bool MakeAudio(const QString& path, const QString& extension, double seconds = 0.3) {
  static QTemporaryDir cache;
  const QString source = cache.filePath(QStringLiteral("tone-%1.%2").arg(int(seconds * 1000)).arg(extension));
  if (!QFile::exists(source) &&
      !airvane::test::EncodeAudio(source, airvane::test::MakeTone(seconds, 440, 0.4, 44100, 2)))
    return false;
  QFile::remove(path);
  return QFile::copy(source, path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

inline std::vector<float> Decoded(const QString& path) {
  airvane::test::TSignal signal;
  if (!airvane::test::DecodeAudio(path, signal)) return {};
  return signal.samples;
}

// Limits the size of every file this process writes, like a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    FActive = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  bool Active() const { return FActive; }

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
  bool FActive = false;
};

}  // namespace tagtest
