// The library's adding and maintenance against their peers, side by side in
// one run (warm cache; run by hand, never by CI):
//   1. Add folder (the scan with the tags read on all cores meanwhile) over N small tagged MP3 files in
//      nested folders, in files per second, beside the bound of the same run
//      (the same walk, then stat and a read of the first 16 KB and the last
//      8 KB of each file on all cores) and beside a single-threaded TagLib scan.
//   2. The count pass over the same files (Xing headers), files per second,
//      beside TagLib reading the lengths on one core; a sample of durations
//      against ffprobe.
//   3. Remove duplicates and Remove entries for non-existent files over
//      1 000 000 entries, beside a bare stat loop over the same names on all cores.
//   4. Deleting 100 000 selected entries of 1 000 000, beside a bare
//      compaction of the same records.
// Usage: bench_basescan [file count, default 100000]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>

#include "BaseMaintenance.h"
#include "BaseScan.h"

namespace {

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of a few runs: the warm figure, free of a one-off stall.
double Best(int runs, const std::function<void()>& f) {
  double best = 1e99;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(f));
  return best;
}

QByteArray SyncSafe(uint32_t v) {
  const char b[4] = {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
  return QByteArray(b, 4);
}

QByteArray Frame(const char* id, const QString& text) {
  const QByteArray content = QByteArray(1, '\x03') + text.toUtf8();  // UTF-8 (version 2.4)
  return QByteArray(id, 4) + SyncSafe(uint32_t(content.size())) + QByteArray(2, '\0') + content;
}

QByteArray Id3(int i) {
  const QByteArray frames = Frame("TIT2", QStringLiteral("Title %1").arg(i)) +
                            Frame("TPE1", QStringLiteral("Artist %1").arg(i % 977)) +
                            Frame("TALB", QStringLiteral("Album %1").arg(i % 101)) + Frame("TDRC", "1999");
  return QByteArray("ID3\x04\x00\x00", 6) + SyncSafe(uint32_t(frames.size())) + frames;
}

void Walk(const QByteArray& dir, std::vector<QByteArray>& out) {
  DIR* d = ::opendir(dir.constData());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const QByteArray p = dir + '/' + e->d_name;
    if (e->d_type == DT_DIR)
      Walk(p, out);
    else
      out.push_back(p);
  }
  ::closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
  QTemporaryDir dir;
  const QString base = dir.filePath("base.mp3");
  if (QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1.5", "-c:a",
                                   "libmp3lame", "-b:a", "32k", "-id3v2_version", "0", "-write_id3v1", "0", base}) != 0) {
    std::fprintf(stderr, "bench_basescan: ffmpeg is needed to make the files\n");
    return 1;
  }
  QFile bf(base);
  bf.open(QIODevice::ReadOnly);
  const QByteArray audio = bf.readAll();
  const QString root = dir.filePath("music");
  for (int i = 0; i < n; ++i) {
    const QString folder = QStringLiteral("%1/%2/%3").arg(root).arg(i % 20).arg(i / 20 % 50);
    if (i < 1000) QDir().mkpath(folder);
    QFile f(QStringLiteral("%1/%2 - Song %3.mp3").arg(folder).arg(i % 977).arg(i));
    f.open(QIODevice::WriteOnly);
    f.write(Id3(i) + audio);
  }
  std::printf("%d tagged MP3 files of %lld bytes in 1000 folders, %u cores\n\n", n,
              (long long)(audio.size() + Id3(0).size()), std::thread::hardware_concurrency());

  // 1. Add folder.
  const std::atomic<bool> never{false};
  size_t added = 0;
  // As the window adds a folder: the scan and the reading at once.
  auto addFolder = [&] {
    TBaseList list;
    added = ScanAndAdd(list, root, {}, {}, never, never).added;
  };
  addFolder();  // warms the cache
  const double ours = Best(3, addFolder);
  const double bound = Best(3, [&] {
    std::vector<QByteArray> files;
    Walk(QFile::encodeName(root), files);
    std::atomic<int64_t> sum{0};
    RunOnAllCores(
        files.size(),
        [&](size_t i) {
          char head[16384], tail[8192];
          struct stat st {};
          const int fd = ::open(files[i].constData(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) return;
          ::fstat(fd, &st);
          int64_t got = ::pread(fd, head, sizeof head, 0);
          if (st.st_size > int64_t(sizeof head)) got += ::pread(fd, tail, sizeof tail, std::max<int64_t>(0, st.st_size - int64_t(sizeof tail)));
          ::close(fd);
          sum += got + head[0];
        },
        never, {}, true);
  });
  std::vector<TCandidate> scanned;
  const double scanOnly = Best(3, [&] {
    scanned.clear();
    ScanFolder(root, scanned, never);
  });
  const double addOnly = Best(3, [&] {
    TBaseList list;
    AddCandidates(list, scanned, {}, {}, never);
  });
  if (qEnvironmentVariableIsSet("BENCH_ONLY_ADD")) {
    std::printf("scan %.3f s, tags %.3f s, bound %.3f s\n", scanOnly, addOnly, bound);
    return 0;
  }
  std::vector<QByteArray> files;
  Walk(QFile::encodeName(root), files);
  size_t taglibTitles = 0;
  const double taglib = Seconds([&] {
    for (const QByteArray& f : files) {
      TagLib::FileRef ref(f.constData(), false);
      if (!ref.isNull() && ref.tag() && !ref.tag()->title().isEmpty()) ++taglibTitles;
    }
  });
  std::printf("1. Add folder, %zu entries\n", added);
  std::printf("   ours (scan and tags at once, all cores) %7.0f files/s\n", n / ours);
  std::printf("   bound (walk + stat + 16K/8K, all cores) %7.0f files/s   ours takes %.2fx the bound (goal <= 1.5)\n",
              n / bound, ours / bound);
  std::printf("   the scan alone (one thread) %.3f s, the tags alone (all cores) %.3f s, at once %.3f s\n", scanOnly,
              addOnly, ours);
  std::printf("   TagLib, one core (%zu titles)        %9.0f files/s   ours is %.1fx faster (goal >= 10)\n\n",
              taglibTitles, n / taglib, taglib / ours);

  // 2. The count pass.
  TBaseList counted;
  {
    std::vector<TCandidate> c;
    ScanFolder(root, c, never);
    AddCandidates(counted, c, {}, {}, never);
  }
  TCountResult cr;
  const double count = Seconds([&] { cr = CountAllTime(counted, false, never); });
  size_t taglibLengths = 0;
  const size_t sample = std::min<size_t>(files.size(), 20000);
  const double taglibCount = Seconds([&] {
    for (size_t i = 0; i < sample; ++i) {
      TagLib::FileRef ref(files[i].constData(), true, TagLib::AudioProperties::Fast);
      if (!ref.isNull() && ref.audioProperties() && ref.audioProperties()->lengthInMilliseconds() > 0) ++taglibLengths;
    }
  });
  double worst = 0;
  for (size_t i = 0; i < counted.Count(); i += std::max<size_t>(1, counted.Count() / 10)) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
                            counted.At(i).filename});
    probe.waitForFinished();
    const double ms = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble() * 1000;
    worst = std::max(worst, std::abs(ms - double(counted.At(i).time)));
  }
  std::printf("2. Count pass, %zu measured\n", cr.measured);
  std::printf("   ours (all cores)                      %9.0f files/s   (goal >= 10000)\n", cr.measured / count);
  std::printf("   TagLib lengths, one core (%zu files) %9.0f files/s   ours is %.1fx faster\n", sample,
              sample / taglibCount, (sample / taglibCount) > 0 ? (cr.measured / count) / (sample / taglibCount) : 0);
  std::printf("   largest difference from ffprobe over 10 files: %.1f ms (goal <= 50)\n\n", worst);

  // 3. Maintenance over a million entries: each file ten times, a tenth missing.
  std::vector<TPlaylistEntry> million(1000000);
  for (size_t i = 0; i < million.size(); ++i) {
    million[i].filename = QFile::decodeName(files[i % files.size()]);
    if (i % 10 == 9) million[i].filename += QStringLiteral(".gone");
  }
  TBaseList big;
  big.Assign(million);
  std::vector<QByteArray> names(million.size());
  for (size_t i = 0; i < million.size(); ++i) names[i] = QFile::encodeName(million[i].filename);
  const double statLoop = Best(3, [&] {
    std::vector<uint8_t> gone(names.size());
    RunOnAllCores(
        names.size(),
        [&](size_t i) {
          struct stat st {};
          gone[i] = ::stat(names[i].constData(), &st) != 0;
        },
        never, {});
  });
  size_t dupes = 0, missing = 0;
  const double dupesTime = Best(3, [&] { dupes = DuplicateRows(big, never)->size(); });
  const double missingTime = Best(3, [&] { missing = MissingRows(big).size(); });
  std::printf("3. Maintenance over %zu entries\n", million.size());
  std::printf("   bare stat loop, all cores             %9.3f s\n", statLoop);
  std::printf("   Remove duplicates (%zu found)         %9.3f s   %.2fx the stat loop (goal <= 1 s, <= 1.5x)\n", dupes,
              dupesTime, dupesTime / statLoop);
  std::printf("   Remove non-existent (%zu found)       %9.3f s   %.2fx the stat loop (goal <= 1 s, <= 1.5x)\n\n",
              missing, missingTime, missingTime / statLoop);

  // 4. Deleting a tenth of a million selected rows.
  std::vector<size_t> rows;
  for (size_t r = 0; r < million.size(); r += 10) rows.push_back(r);
  double deleteTime = 1e99, compactTime = 1e99;
  for (int run = 0; run < 3; ++run) {
    TBaseList del;
    del.Assign(million);
    deleteTime = std::min(deleteTime, Seconds([&] { del.RemoveShownRows(rows); }));
    std::vector<TPlaylistEntry> copy = million;
    compactTime = std::min(compactTime, Seconds([&] {
      size_t out = 0;
      for (size_t i = 0; i < copy.size(); ++i)
        if (i % 10 != 0) copy[out++] = std::move(copy[i]);
      copy.resize(out);
    }));
  }
  std::printf("4. Deleting %zu of %zu entries\n", rows.size(), million.size());
  std::printf("   ours (in place)                       %9.3f s   (goal <= 0.2 s)\n", deleteTime);
  std::printf("   bare compaction of the records        %9.3f s   ours takes %.2fx\n", compactTime, deleteTime / compactTime);
  return 0;
}
