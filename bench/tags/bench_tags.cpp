// Files per second of ReadTrackInfo (flags 1, as airvane-tags reads) against
// TagLib's FileRef on the same files in the same run, on one core and on all
// cores. A third reader only opens, reads and closes each file: no reader that
// opens every file can beat it, and on many cores the kernel's descriptor
// table of the process, locked by every open and close, sets its rate.
// Usage: bench_tags [mp3 file count, default 5000] [files per other format, default 1000]
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "MediaFixtures.h"
#include "TrackInfo.h"

namespace {

QByteArray SyncSafe(uint32_t v) {
  const char b[4] = {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
  return QByteArray(b, 4);
}

QByteArray Frame3(const char* id, const QByteArray& content) {
  const uint32_t n = uint32_t(content.size());
  const char size[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return QByteArray(id, 4) + QByteArray(size, 4) + QByteArray(2, '\0') + content;
}

QByteArray Utf16(const QString& text) {
  QByteArray out("\x01\xFF\xFE", 3);
  out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return out + QByteArray(2, '\0');
}

QByteArray Le32(uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return QByteArray(b, 4);
}

// An MP3 as taggers leave them: an ID3v2.3 tag with padding, CBR frames, an
// APEv2 tag with the suite's custom fields.
QByteArray Mp3File(int i) {
  const QString n = QString::number(i);
  QByteArray frames = Frame3("TIT2", Utf16("Title number " + n)) + Frame3("TPE1", Utf16("Artist " + n)) +
                      Frame3("TALB", Utf16("Album " + QString::number(i / 10))) +
                      Frame3("TYER", QByteArray("\0") + QByteArray::number(1970 + i % 50)) +
                      Frame3("TCON", QByteArray("\0(17)Rock", 9)) +
                      Frame3("COMM", QByteArray("\x01"
                                                "eng\xFF\xFE\0\0",
                                                8) +
                                         Utf16("A comment " + n).mid(1)) +
                      Frame3("TRCK", QByteArray("\0") + QByteArray::number(i % 20 + 1));
  frames.resize(frames.size() + 1024, '\0');
  QByteArray file = QByteArray("ID3\x03\0\0", 6) + SyncSafe(uint32_t(frames.size())) + frames;
  QByteArray frame(417, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xFB);
  frame[2] = char(0x90);
  frame[3] = char(0x00);
  for (int k = 0; k < 40; ++k) file += frame;
  const std::pair<const char*, QByteArray> items[] = {
      {"BPM", "120"},         {"Rating", "3"},
      {"Gender", "1"},        {"Language", "English"},
      {"PlayCount", "12"},    {"Intro", "1500"},
      {"Outro", "-1"},        {"CueIn", QByteArray::number(i)},
      {"CueOut", "200000"},   {"FadeIn", "-1"},
      {"FadeOut", "3000"},    {"MixPoint", "5000"},
      {"TrackLen", "210000"}, {"AVLastPlayed", "2024-01-01 10:00:00"}};
  QByteArray body;
  for (const auto& [key, value] : items) body += Le32(uint32_t(value.size())) + Le32(0) + key + '\0' + value;
  const uint32_t size = uint32_t(body.size() + 32);
  auto part = [&](uint32_t flags) {
    return QByteArray("APETAGEX") + Le32(2000) + Le32(size) + Le32(uint32_t(std::size(items))) + Le32(flags) +
           QByteArray(8, '\0');
  };
  return file + part(0xA0000000u) + body + part(0x80000000u);
}

// Reads every file through reader on the given number of threads; seconds taken.
double TimeReads(const std::vector<QString>& files, int threads,
                 const std::function<size_t(const QString&)>& reader, size_t& checksum) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> sum{0};
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    size_t local = 0;
    for (size_t i; (i = next.fetch_add(1)) < files.size();) local += reader(files[i]);
    sum += local;
  };
  if (threads <= 1) {
    work();
  } else {
    // Workers as a library scan runs them, each with its own file table, for
    // both readers alike.
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        UsePrivateFileTable();
        work();
      });
    for (auto& th : pool) th.join();
  }
  checksum = sum.load();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t OurRead(const QString& path) {
  TPlaylistEntry e;
  ReadTrackInfo(path, e, nullptr, rfCustomFields);
  return size_t(e.title.size() + e.artist.size() + e.album.size() + e.comment.size()) + size_t(e.CueIn > 0);
}

size_t TagLibRead(const QString& path) {
  TagLib::FileRef ref(QFile::encodeName(path).constData());
  if (ref.isNull() || !ref.tag()) return 0;
  const TagLib::Tag* t = ref.tag();
  size_t n = t->title().size() + t->artist().size() + t->album().size() + t->comment().size();
  // The custom fields live in the APE tag; TagLib's MPEG file exposes it.
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
    if (TagLib::APE::Tag* ape = mpeg->APETag()) {
      const auto& items = ape->itemListMap();
      auto it = items.find("CUEIN");
      if (it != items.end()) n += size_t(it->second.toString().toInt() > 0);
    }
  }
  return n;
}

// The bytes a tag reader needs of a small file, and nothing done with them.
size_t OpenReadClose(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st {};
  char buffer[24576];
  size_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const ssize_t got = ::pread(fd, buffer, std::min<size_t>(sizeof buffer, size_t(st.st_size)), 0);
    n = got > 0 ? size_t(got) : 0;
  }
  ::close(fd);
  return n;
}

// Best of a few alternating rounds, so every reader sees the same machine state.
void Compare(const char* label, const std::vector<QString>& files, int threads) {
  double ours = 1e9, theirs = 1e9, bare = 1e9;
  size_t sumOurs = 0, sumTheirs = 0, sumBare = 0;
  for (int round = 0; round < 3; ++round) {
    ours = std::min(ours, TimeReads(files, threads, OurRead, sumOurs));
    theirs = std::min(theirs, TimeReads(files, threads, TagLibRead, sumTheirs));
    bare = std::min(bare, TimeReads(files, threads, OpenReadClose, sumBare));
  }
  const double oursRate = files.size() / ours, theirsRate = files.size() / theirs;
  const double bareRate = files.size() / bare;
  std::printf(
      "%-6s %2d thread%s  ReadTrackInfo %8.0f files/s   TagLib %8.0f files/s   ratio %.2fx   "
      "open+read+close alone %8.0f files/s (ReadTrackInfo at %.0f%%)%s\n",
      label, threads, threads == 1 ? " " : "s", oursRate, theirsRate, oursRate / theirsRate, bareRate,
      100.0 * oursRate / bareRate, sumOurs == 0 || sumTheirs == 0 ? "   (a reader found no text!)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int mp3Count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
  const int otherCount = argc > 2 ? std::max(0, atoi(argv[2])) : 1000;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  std::vector<QString> mp3;
  for (int i = 0; i < mp3Count; ++i) {
    const QString path = dir.filePath(QStringLiteral("%1.mp3").arg(i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(Mp3File(i)) < 0) return 1;
    mp3.push_back(path);
  }
  std::printf("%d MP3 files with ID3v2.3 and APEv2 tags, warm cache, %d cores\n", mp3Count, cores);
  size_t warm = 0;
  TimeReads(mp3, cores, OurRead, warm);
  TimeReads(mp3, cores, TagLibRead, warm);
  Compare("mp3", mp3, 1);
  Compare("mp3", mp3, cores);

  // The other formats: one encoded file per format, tagged by our writer and copied.
  for (const char* ext : {"ogg", "flac", "wma"}) {
    if (otherCount == 0) break;
    const QString source = dir.filePath(QStringLiteral("source.%1").arg(ext));
    if (!airvane::test::EncodeAudio(source, airvane::test::MakeTone(0.5))) {
      std::printf("%-6s could not be encoded; skipped\n", ext);
      continue;
    }
    std::vector<QString> files;
    for (int i = 0; i < otherCount; ++i) {
      const QString path = dir.filePath(QStringLiteral("%1.%2").arg(i).arg(ext));
      QFile::copy(source, path);
      TPlaylistEntry e;
      e.hastag = true;
      e.title = QStringLiteral("Title number %1").arg(i);
      e.artist = QStringLiteral("Artist %1").arg(i);
      e.album = QStringLiteral("Album");
      e.comment = QStringLiteral("A comment");
      e.CueIn = 100 + i;
      WriteTrackInfo(path, e, wfCustomFields);
      files.push_back(path);
    }
    TimeReads(files, cores, OurRead, warm);
    TimeReads(files, cores, TagLibRead, warm);
    Compare(ext, files, 1);
    Compare(ext, files, cores);
  }
  return 0;
}
