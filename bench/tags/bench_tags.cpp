// Files per second of ReadTrackInfo against TagLib on the same files in the
// same run. Both read the same things: the standard fields (title, artist,
// album, year, genre, comment) and the suite's 14 custom fields from the APEv2
// tag; TagLib, which reads the APEv2 tag of an MP3 but not of the other
// formats, opens those a second time through its APE reader. Rows:
//   tags only          ours without the technical line, TagLib without audio properties
//   with properties    ours with the technical line (MPEG/WAV header, stream info),
//                      TagLib with audio properties (Fast)
//   all cores          every core, with a private file table per worker for both
//                      readers, and without it for both
//   scan path          the music library's add-folder path as it runs: walk the
//                      folder, stat each file, read its tags, one thread
//   cold cache         every file's cached pages dropped before each run
//                      (posix_fadvise DONTNEED on each file: only our files, the
//                      shared machine's cache stays), 18 KB and 4 MB files
// A third reader only opens, reads 24 KB and closes each file: no reader that
// opens every file can beat it.
// Usage: bench_tags [mp3 file count, default 5000] [files per other format, default 1000]
// The files (about 900 MB with the default counts) go to a temporary folder in the current folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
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
QByteArray Mp3File(int i, int audioFrames = 40) {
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
  for (int k = 0; k < audioFrames; ++k) file += frame;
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

const char* const CustomKeys[] = {"BPM",       "Rating",  "Gender",   "Language", "AVLastPlayed",
                                  "PlayCount", "Intro",   "Outro",    "CueIn",    "CueOut",
                                  "FadeIn",    "FadeOut", "MixPoint", "TrackLen"};

using TReader = std::function<size_t(const QString&)>;

// Reads every file through reader on the given number of threads; seconds taken.
double TimeReads(const std::vector<QString>& files, int threads, const TReader& reader, size_t& checksum,
                 bool privateTable = true) {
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
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        if (privateTable) UsePrivateFileTable();
        work();
      });
    for (auto& th : pool) th.join();
  }
  checksum = sum.load();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t Length(const TPlaylistEntry& e) {
  return size_t(e.title.size() + e.artist.size() + e.album.size() + e.year.size() + e.genre.size() +
                e.comment.size() + e.BPM.size() + e.Language.size() + e.DateLastPlayed.size()) +
         size_t(e.Rating > 0) + size_t(e.Gender > 0) + size_t(e.PlayCount > 0) + size_t(e.Intro > 0) +
         size_t(e.Outro > 0) + size_t(e.CueIn > 0) + size_t(e.CueOut > 0) + size_t(e.FadeIn > 0) +
         size_t(e.FadeOut > 0) + size_t(e.MixPoint > 0) + size_t(e.TrackLen > 0);
}

size_t OurRead(const QString& path) {
  TPlaylistEntry e;
  ReadTrackInfo(path, e, nullptr, rfCustomFields);
  return Length(e);
}

size_t OurReadWithInfo(const QString& path) {
  TPlaylistEntry e;
  char info[256];
  ReadTrackInfo(path, e, info, rfCustomFields);
  return Length(e) + std::strlen(info);
}

size_t ApeItems(const TagLib::APE::Tag* ape) {
  if (!ape) return 0;
  size_t n = 0;
  const auto& items = ape->itemListMap();
  for (const char* key : CustomKeys) {
    auto it = items.find(TagLib::String(key).upper());
    if (it != items.end()) n += it->second.toString().size() > 0 ? 1 : 0;
  }
  return n;
}

size_t TagLibRead(const QString& path, bool properties) {
  const QByteArray name = QFile::encodeName(path);
  TagLib::FileRef ref(name.constData(), properties, TagLib::AudioProperties::Fast);
  if (ref.isNull() || !ref.tag()) return 0;
  const TagLib::Tag* t = ref.tag();
  size_t n = t->title().size() + t->artist().size() + t->album().size() + t->genre().size() +
             t->comment().size() + (t->year() ? 4 : 0);
  if (properties && ref.audioProperties()) n += size_t(ref.audioProperties()->bitrate() > 0);
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
    n += ApeItems(mpeg->APETag());
  } else {
    // The other formats' readers do not look for an APEv2 tag; its own reader does.
    TagLib::APE::File ape(name.constData(), false);
    n += ApeItems(ape.APETag());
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

// Drops the cached pages of every file (clean pages go; nothing else is touched).
void DropCached(const std::vector<QString>& files) {
  for (const QString& f : files) {
    const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Best of a few alternating rounds (or the median, cold), so every reader sees the same machine state.
void Compare(const char* format, const char* label, const std::vector<QString>& files, int threads,
             const TReader& ours, const TReader& theirs, bool privateTable = true, bool cold = false) {
  std::vector<double> a, b, c;
  size_t sumOurs = 0, sumTheirs = 0, sumBare = 0;
  for (int round = 0; round < 3; ++round) {
    if (cold) DropCached(files);
    a.push_back(TimeReads(files, threads, ours, sumOurs, privateTable));
    if (cold) DropCached(files);
    b.push_back(TimeReads(files, threads, theirs, sumTheirs, privateTable));
    if (cold) DropCached(files);
    c.push_back(TimeReads(files, threads, OpenReadClose, sumBare, privateTable));
  }
  for (auto* v : {&a, &b, &c}) std::sort(v->begin(), v->end());
  // Warm: the best round; cold: the median, every round being cold.
  const std::size_t pick = cold ? 1 : 0;
  const double oursRate = files.size() / a[pick], theirsRate = files.size() / b[pick];
  const double bareRate = files.size() / c[pick];
  std::printf(
      "%-5s %-28s %2d thr  ours %8.0f/s  TagLib %8.0f/s  ratio %5.2fx  open+read+close %8.0f/s (ours at "
      "%3.0f%%)%s\n",
      format, label, threads, oursRate, theirsRate, oursRate / theirsRate, bareRate,
      100.0 * oursRate / bareRate, sumOurs == 0 || sumTheirs == 0 ? "   (a reader found no text!)" : "");
  std::fflush(stdout);
}

// The music library's add-folder path: walk, stat, read tags; one thread.
double ScanFolder(const QString& folder, const TReader& reader, size_t& files) {
  const auto start = std::chrono::steady_clock::now();
  files = 0;
  size_t sum = 0;
  QDirIterator it(folder, {"*.mp3", "*.ogg", "*.flac", "*.wma"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) continue;
    sum += reader(path) + size_t(st.st_size > 0);
    ++files;
  }
  if (sum == 0) std::printf("(the scan found no text)\n");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int mp3Count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
  const int otherCount = argc > 2 ? std::max(0, atoi(argv[2])) : 1000;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  // On the disk, not in a memory file system, so the cold rows read from the device.
  QTemporaryDir dir(QDir::currentPath() + "/bench_tags_XXXXXX");
  if (!dir.isValid()) return 1;
  const TReader tagsOurs = OurRead, tagsTheirs = [](const QString&p) { return TagLibRead(p, false); };
  const TReader propsOurs = OurReadWithInfo,
                propsTheirs = [](const QString&p) { return TagLibRead(p, true); };

  std::vector<QString> mp3;
  QDir().mkpath(dir.filePath("small"));
  for (int i = 0; i < mp3Count; ++i) {
    const QString path = dir.filePath(QStringLiteral("small/%1.mp3").arg(i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(Mp3File(i)) < 0) return 1;
    mp3.push_back(path);
  }
  std::printf(
      "%d MP3 files of %lld bytes with ID3v2.3 and APEv2 tags; %d cores; files/s, higher is better; ratio = "
      "ours / TagLib\n\n",
      mp3Count, static_cast<long long>(QFileInfo(mp3.front()).size()), cores);
  size_t warm = 0;
  TimeReads(mp3, cores, tagsOurs, warm);
  TimeReads(mp3, cores, tagsTheirs, warm);
  Compare("mp3", "tags only", mp3, 1, tagsOurs, tagsTheirs);
  Compare("mp3", "with properties", mp3, 1, propsOurs, propsTheirs);
  Compare("mp3", "tags only, private tables", mp3, cores, tagsOurs, tagsTheirs, true);
  Compare("mp3", "tags only, shared table", mp3, cores, tagsOurs, tagsTheirs, false);

  // The other formats: one encoded file per format, tagged by our writer and copied.
  std::vector<QString> all = mp3;
  for (const char* ext : {"ogg", "flac", "wma"}) {
    if (otherCount == 0) break;
    const QString source = dir.filePath(QStringLiteral("source.%1").arg(ext));
    if (!airvane::test::EncodeAudio(source, airvane::test::MakeTone(0.5))) {
      std::printf("%-5s could not be encoded; skipped\n", ext);
      continue;
    }
    std::vector<QString> files;
    QDir().mkpath(dir.filePath(ext));
    for (int i = 0; i < otherCount; ++i) {
      const QString path = dir.filePath(QStringLiteral("%1/%2.%1").arg(ext).arg(i));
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
    QFile::remove(source);
    all.insert(all.end(), files.begin(), files.end());
    TimeReads(files, cores, tagsOurs, warm);
    TimeReads(files, cores, tagsTheirs, warm);
    Compare(ext, "tags only", files, 1, tagsOurs, tagsTheirs);
    Compare(ext, "with properties", files, 1, propsOurs, propsTheirs);
    Compare(ext, "tags only, private tables", files, cores, tagsOurs, tagsTheirs, true);
    Compare(ext, "tags only, shared table", files, cores, tagsOurs, tagsTheirs, false);
  }

  // The scan path over the whole folder, as the music library's add-folder runs it.
  {
    double ours = 1e9, theirs = 1e9;
    size_t n = 0;
    for (int round = 0; round < 3; ++round) {
      ours = std::min(ours, ScanFolder(dir.path(), tagsOurs, n));
      theirs = std::min(theirs, ScanFolder(dir.path(), tagsTheirs, n));
    }
    std::printf(
        "\nscan path (walk, stat, read; 1 thread) over %zu files: ours %.0f/s, TagLib %.0f/s, ratio "
        "%.2fx\n\n",
        n, n / ours, n / theirs, theirs / ours);
  }

  // Cold cache: small files and files of 4 MB.
  std::vector<QString> big;
  QDir().mkpath(dir.filePath("big"));
  const int bigCount = std::max(20, mp3Count / 25);
  for (int i = 0; i < bigCount; ++i) {
    const QString path = dir.filePath(QStringLiteral("big/%1.mp3").arg(i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(Mp3File(i, 4 * 1024 * 1024 / 417)) < 0) return 1;
    big.push_back(path);
  }
  std::printf(
      "cold cache: each file's cached pages dropped before every run (posix_fadvise DONTNEED; the\n"
      "machine-wide drop_caches is left alone on this shared machine); median of three cold runs\n");
  Compare("mp3", "cold, 18 KB files", mp3, 1, tagsOurs, tagsTheirs, true, true);
  Compare("mp3", "cold, 18 KB files", mp3, cores, tagsOurs, tagsTheirs, true, true);
  std::printf("%d MP3 files of %lld bytes:\n", bigCount,
              static_cast<long long>(QFileInfo(big.front()).size()));
  Compare("mp3", "cold, 4 MB files", big, 1, tagsOurs, tagsTheirs, true, true);
  Compare("mp3", "cold, 4 MB files", big, cores, tagsOurs, tagsTheirs, true, true);
  Compare("mp3", "warm, 4 MB files", big, 1, tagsOurs, tagsTheirs);
  return 0;
}
