// bench_generator [TRACKS]
// A day of playlist (1440 minutes, a time signal every hour, advertising at
// half past, rotation and jingles) and a 10 000-track count-mode list from a
// generated library of TRACKS entries (default 1 000 000). Each figure is
// printed beside the time TTrackBase::LoadBase takes to load that library,
// measured in the same run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "BaseFunc.h"
#include "Generator.h"
#include "M3u.h"

namespace {

std::vector<TPlaylistEntry> MakeLibrary(int tracks) {
  std::vector<TPlaylistEntry> list(static_cast<size_t>(tracks));
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < tracks; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    TPlaylistEntry& e = list[size_t(i)];
    e.artist = QStringLiteral("Artist %1").arg(i % 50000);
    e.title = QStringLiteral("Title %1").arg(i);
    e.album = QStringLiteral("Album %1").arg(i % 80000);
    e.genre = QStringLiteral("Pop");
    e.year = QStringLiteral("1999");
    e.comment = (i % 7) ? QStringLiteral("rotation ok") : QStringLiteral("delit");
    e.filename = QStringLiteral("/srv/music/%1/%2 - Title %3.mp3").arg(i % 1000).arg(e.artist).arg(i);
    e.time = uint32_t(150000 + x % 150000);
    e.size = 5000000;
    e.DateAdded = QStringLiteral("2026-01-01 10:00:00");
  }
  return list;
}

bool WriteList(const QString& path, const QString& stem, int count, uint32_t ms) {
  std::vector<TPlaylistEntry> entries;
  for (int i = 0; i < count; ++i) {
    TPlaylistEntry e;
    e.filename = QStringLiteral("/srv/aux/%1%2.mp3").arg(stem).arg(i);
    e.time = ms;
    entries.push_back(e);
  }
  QStringList lines{QString::fromLatin1(kM3uHeader)};
  WriteM3uEntries(lines, std::span<const TPlaylistEntry>(entries));
  return SaveM3uLines(path, lines);
}

double Seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tracks = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const QString library = dir.filePath("Base.xml");
  {
    const std::vector<TPlaylistEntry> lib = MakeLibrary(tracks);
    if (!WriteLibraryFile(library, std::span<const TPlaylistEntry>(lib))) return 1;
  }
  // Hourly clockItems named by their hour, spots at half past every hour.
  std::vector<TPlaylistEntry> clockItems;
  QStringList clockLines{QString::fromLatin1(kM3uHeader)};
  for (int h = 0; h < 24; ++h) {
    TPlaylistEntry e;
    e.filename = dir.filePath(QStringLiteral("%1 clock.mp3").arg(h, 2, 10, QChar(u'0')));
    e.time = 8000;
    clockItems.push_back(e);
  }
  WriteM3uEntries(clockLines, std::span<const TPlaylistEntry>(clockItems));
  SaveM3uLines(dir.filePath("clock.m3u"), clockLines);
  QStringList ads;
  for (int h = 0; h < 24; ++h) {
    const QString f = dir.filePath(QStringLiteral("%1-30 spots.m3u").arg(h, 2, 10, QChar(u'0')));
    WriteList(f, QStringLiteral("spot%1_").arg(h), 3, 30000);
    ads << f;
  }
  WriteList(dir.filePath("rot.m3u"), QStringLiteral("rot"), 20, 200000);
  WriteList(dir.filePath("jin.m3u"), QStringLiteral("jin"), 10, 7000);

  TGenParams params;
  params.rotation = true;
  params.rotationEvery = 4;
  params.rotationFile = dir.filePath("rot.m3u");
  params.jingles = true;
  params.jingleEvery = 2;
  params.jingleFile = dir.filePath("jin.m3u");
  params.timeSignal = true;
  params.timeSignalFile = dir.filePath("clock.m3u");
  params.ads = true;
  params.adFiles = ads;

  // The trace goes where a scheduler would send it.
  FILE* sink = std::fopen("/dev/null", "w");
  auto trace = [sink](const QString& line) {
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), sink);
    std::fputc('\n', sink);
  };

  const int rounds = 3;
  double load = 1e9, prepare = 1e9, day = 1e9, count = 1e9;
  size_t dayItems = 0, countItems = 0;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    std::vector<TPlaylistEntry> list;
    TTrackBase::LoadBase(library, list);
    load = std::min(load, Seconds(t));
    if (int(list.size()) != tracks) return 1;

    TGenerator gen;
    gen.SetTrace(trace);
    gen.SetFixedSeed(uint64_t(r) + 1);
    gen.SetDontRepeatTracks(true);
    t.restart();
    gen.SetCandidates(std::move(list));
    prepare = std::min(prepare, Seconds(t));

    t.restart();
    const TRunResult d = gen.GenerateByTime(dir.filePath("day.m3u"), 0, 1440, params);
    day = std::min(day, Seconds(t));
    dayItems = gen.Output().size();
    ok = ok && d.ok;

    gen.Pool().Reset();
    gen.ClearUsed();
    t.restart();
    const TRunResult c = gen.GenerateByCount(dir.filePath("count.m3u"), 10000, params);
    count = std::min(count, Seconds(t));
    countItems = gen.Output().size();
    ok = ok && c.ok;
  }
  std::fclose(sink);

  std::printf("library: %d tracks (best of %d rounds)\n", tracks, rounds);
  auto row = [&](const QString& what, double seconds) {
    std::printf("%-44s %8.3f s   ratio %.3f of LoadBase\n", qPrintable(what), seconds, seconds / load);
  };
  std::printf("%-44s %8.3f s\n", "peer: LoadBase of the library file", load);
  row(QStringLiteral("candidate pool from the loaded entries"), prepare);
  row(QStringLiteral("time mode, 1440 minutes (%1 items)").arg(dayItems), day);
  row(QStringLiteral("count mode, 10000 tracks (%1 items)").arg(countItems), count);
  std::printf("%s\n", ok ? "both runs succeeded" : "a run FAILED");
  return ok ? 0 : 1;
}
