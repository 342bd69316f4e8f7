// bench_basestats [ENTRIES [FOLDER]]
// Prints each figure beside its peer measured in the same run:
//   statistics of the library (every figure)  vs  loading that library file
//   multi-track tag edit of 1 000 MP3 files   vs  mutagen writing the same fields
//   mini player start to the first sound      vs  a bare stream started on the open device
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <random>

#include "AudioEngine.h"
#include "BaseFunc.h"
#include "BaseList.h"
#include "BaseStats.h"
#include "BaseTagEdit.h"
#include "DataFolder.h"
#include "PulseSink.h"
#include "Shell.h"
#include "TrackInfo.h"
#include "com_settings.h"
#include "frm_miniplayer.h"

namespace snd = airvane::sound;
using airvane::sound::test::TPulseSink;
using airvane::sound::test::TRecordedSound;

namespace {

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void Row(const char* what, double value, const char* unit, const char* peer, double peerValue,
         const char* peerUnit) {
  std::printf("%-44s %10.1f %-7s | %-40s %10.1f %-7s | ratio %.2f\n", what, value, unit, peer, peerValue, peerUnit,
              peerValue > 0 ? value / peerValue : 0.0);
}

std::vector<TPlaylistEntry> Generate(size_t n) {
  std::mt19937_64 rng(7);
  auto pick = [&](uint64_t k) { return rng() % k; };
  const char* genres[] = {"Rock", "rock", "Pop", "Jazz", "Blues", "ROCK", "Dance", "Classical", "Folk", ""};
  std::vector<TPlaylistEntry> entries;
  entries.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    TPlaylistEntry e;
    e.artist = QStringLiteral("Artist %1").arg(pick(40000));
    if (pick(3) == 0) e.artist = e.artist.toUpper();
    e.title = QStringLiteral("Title %1").arg(i);
    e.album = QStringLiteral("Album %1").arg(pick(90000));
    e.year = QString::number(1950 + pick(75));
    e.genre = QString::fromLatin1(genres[pick(10)]);
    e.filename = QStringLiteral("/music/%1/%2.mp3").arg(pick(5000)).arg(i);
    e.time = uint32_t(pick(50) == 0 ? 0 : 60000 + pick(400000));
    e.size = int64_t(2000000 + pick(9000000));
    entries.push_back(std::move(e));
  }
  return entries;
}

void Statistics(size_t count, const QString& folder) {
  const QString file = folder + QStringLiteral("/stats%1.xml").arg(count);
  if (!QFileInfo::exists(file)) {
    const std::vector<TPlaylistEntry> entries = Generate(count);
    WriteLibraryFile(file, std::span<const TPlaylistEntry>(entries));
  }
  std::vector<TPlaylistEntry> loaded;
  TTrackBase::LoadBase(file, loaded);  // the page cache
  loaded.clear();
  QElapsedTimer t;
  t.start();
  TTrackBase::LoadBase(file, loaded);
  const double loadMs = Ms(t);
  TBaseList list;
  list.Assign(std::move(loaded));
  const std::atomic<bool> run{false};
  double best = 1e30, snapshotMs = 0;
  TStatFigures f;
  for (int round = 0; round < 3; ++round) {
    t.start();
    const TStatSnapshot s = TakeStatSnapshot(list);
    const double snap = Ms(t);
    TStatFigures figures;
    ComputeQuickFigures(s, figures, run);
    figures.fileSize = FileSizeText(TotalKilobytes(s.sizes, run));
    const double all = Ms(t);
    if (all < best) {
      best = all;
      snapshotMs = snap;
      f = figures;
    }
  }
  std::printf("statistics of %zu entries: artists %s, genre %s, year %s, shortest %s, size %s\n", count,
              qPrintable(f.artists), qPrintable(f.genre), qPrintable(f.year), qPrintable(f.shortest),
              qPrintable(f.fileSize));
  Row("statistics, every figure (snapshot incl.)", best, "ms", "LoadBase of the same library", loadMs, "ms");
  Row("  of which the snapshot on the window thread", snapshotMs, "ms", "LoadBase of the same library", loadMs,
      "ms");
}

const char* const kMutagenWrite = R"PY(
import sys, time
from mutagen.id3 import ID3, TALB
from mutagen.apev2 import APEv2, APENoHeaderError
files = sys.argv[2:]
start = time.perf_counter()
for f in files:
    t = ID3(f)
    t.add(TALB(encoding=3, text=sys.argv[1]))
    t.save(f)
    try:
        a = APEv2(f)
    except APENoHeaderError:
        a = APEv2()
    a['Rating'] = '7'
    a.save(f)
print(time.perf_counter() - start)
)PY";

const char* const kMutagenTag = R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON
for i, f in enumerate(sys.argv[1:]):
    t = ID3()
    for frame, text in ((TIT2, 'Title %d' % i), (TPE1, 'Artist'), (TALB, 'Old'), (TDRC, '1999'), (TCON, 'Pop')):
        t.add(frame(encoding=3, text=text))
    t.save(f, v2_version=3)
)PY";

void TagEdit(const QString& folder) {
  const QString dir = folder + "/tagedit";
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  const QString first = dir + "/0.mp3";
  if (QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=440:duration=2", "-c:a",
                                   "libmp3lame", "-b:a", "128k", first}) != 0) {
    std::printf("tag edit: ffmpeg is missing\n");
    return;
  }
  QStringList files{first};
  for (int i = 1; i < 1000; ++i) {
    files << dir + QStringLiteral("/%1.mp3").arg(i);
    QFile::copy(first, files.back());
  }
  QProcess::execute("/usr/bin/python3", QStringList{"-c", kMutagenTag} + files);
  std::vector<TPlaylistEntry> entries;
  for (const QString& f : files) {
    TPlaylistEntry e;
    ReadTrackInfo(f, e, nullptr, rfCustomFields);
    entries.push_back(e);
  }
  TBaseList list;
  list.Assign(std::move(entries));
  std::vector<size_t> rows(files.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
  QElapsedTimer t;
  t.start();
  const TTagEditOutcome ours =
      ApplyTagEdit(list, rows, TagEditorRecord({}, {}, QStringLiteral("New album"), {}, {}, {}, 7, 0, {}));
  const double oursS = Ms(t) / 1000;
  QProcess py;
  py.start("/usr/bin/python3", QStringList{"-c", kMutagenWrite, "Peer album"} + files);
  py.waitForFinished(600000);
  const double peerS = py.readAllStandardOutput().trimmed().toDouble();
  std::printf("tag edit: %zu of %lld files written, %zu entries changed\n", ours.written,
              static_cast<long long>(files.size()), ours.changed);
  Row("multi-track edit (album + rating)", files.size() / oursS, "files/s", "mutagen writing the same fields",
      peerS > 0 ? files.size() / peerS : 0, "files/s");
}

// Seconds from the moment the recording stood at `at` to the first frame above the level.
double Onset(const TRecordedSound& s, double at) {
  const size_t from = size_t(at * 48000);
  const size_t on = s.FirstAbove(0, 0.05f, from);
  return on >= s.Frames() ? -1 : double(on - from) / 48000;
}

void MiniPlayerStart(const QString& folder) {
  TPulseSink sink;
  const QString why = sink.Start();
  if (!why.isEmpty()) {
    std::printf("mini player start: %s\n", qPrintable(why));
    return;
  }
  const QString tone = folder + "/start.wav";
  QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", "2", "sine", "440", "vol", "0.5"});
  SystemIni().SetMainDev(1);
  SystemIni().SetMixerFreq(48000);
  TBaseIni settings;
  TFrmMiniPlayer::ShowNotice = [](QWidget*, const QString&, const QString& text) {
    std::printf("  no output: %s\n", qPrintable(text));
  };
  if (!sink.StartRecording()) return;
  std::vector<double> first, later, bare;
  std::vector<double> marks;
  for (int i = 0; i < 6; ++i) {
    marks.push_back(sink.RecordedSeconds());
    {
      TFrmMiniPlayer player(settings);
      player.SetFN(tone);
      player.show();
      QTest::qWait(700);
      player.close();
    }
    QTest::qWait(300);
  }
  // The device's own latency: a bare stream played on the device the player left open.
  std::vector<double> bareMarks;
  for (int i = 0; i < 6; ++i) {
    bareMarks.push_back(sink.RecordedSeconds());
    const snd::THandle s = snd::StreamCreateFile(tone, 0);
    snd::ChannelPlay(s, true);
    QTest::qWait(700);
    snd::StreamFree(s);
    QTest::qWait(300);
  }
  TRecordedSound sound;
  sound.samples = sink.StopRecording();
  snd::TOutputInfo info;
  snd::GetInfo(info);
  for (size_t i = 0; i < marks.size(); ++i) (i == 0 ? first : later).push_back(Onset(sound, marks[i]) * 1000);
  for (const double m : bareMarks) bare.push_back(Onset(sound, m) * 1000);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  };
  std::printf("mini player start (device reports %d ms latency, %d ms minimum buffer):\n", info.latencyMs,
              info.minBufferMs);
  Row("  first opening: click to first sound", first.front(), "ms", "bare stream on the open device", median(bare),
      "ms");
  Row("  later openings (median of 5)", median(later), "ms", "bare stream on the open device", median(bare), "ms");
  TAudioInit::UnloadBass();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath() + "/bench_basestats";
  QDir().mkpath(folder + "/prog");
  platform::SetApplicationFolder(folder + "/prog/");
  platform::SetUserDataFolder(folder + "/user");
  InitDataFolder();
  InitProcessSettings();
  std::printf("%-44s %10s %-7s | %-40s %10s\n", "figure", "value", "", "peer", "value");
  Statistics(count, folder);
  TagEdit(folder);
  MiniPlayerStart(folder);
  return 0;
}
