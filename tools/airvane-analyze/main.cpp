// airvane-analyze: batch analysis of audio files for station engineers.
//
//   airvane-analyze [--bpm] [--loudness] [--write-replaygain] [--threshold LIN] [--threshold-end LIN] [--write-cues] FILE|FOLDER...
//
// Prints one JSON object per file and line, in the order given: the measured
// duration, the leading and trailing silence as the track tool detects it and,
// with --bpm, the tempo; with --loudness, the programme loudness of the whole
// file (integrated LUFS, range LU, sample peak dBFS, true peak dBTP), which
// --write-replaygain also stores as ReplayGain track gain and peak in the tag.
// --write-cues stores the proposed start and end as the
// CueIn and CueOut custom fields of files that have neither yet, and reports
// "written" only when they read back. Files are read in parallel, as many at once
// as the cores and the memory allow; a file that cannot be read is reported with
// its cause and the rest go on. A folder that holds no media file, or a folder that
// cannot be listed, is reported too. File names that are not valid UTF-8 are
// analysed like any other and carried exactly in "fileBytes" (JsonFileName.h).
// Exit status: 0 all files analysed, 1 any file failed, 2 bad command line.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "AudioEngine.h"
#include "CommandLine.h"
#include "DataFolder.h"
#include "DecodeStream.h"
#include "FileTypes.h"
#include "JsonFileName.h"
#include "Loudness.h"
#include "ReplayGain.h"
#include "MeasureDuration.h"
#include "NativeFileName.h"
#include "SoundLib.h"
#include "TrackInfo.h"
#include "com_settings.h"

namespace snd = airvane::sound;

namespace {

struct TOptions {
  bool bpm = false;
  bool loudness = false;
  bool writeReplayGain = false;
  bool writeCues = false;
  double threshold = 0;
  double thresholdEnd = 0;
  int64_t maxMemory = 0;    // bytes the analyses may take together; 0: half the available memory
  QList<QByteArray> files;  // as given, native bytes
};

struct TResult {
  QJsonObject json;
  bool failed = false;
};

// One line of the output: a file to analyse, or a folder problem to report.
struct TItem {
  QByteArray path;
  QString error;  // set: reported as is, nothing analysed
};

void Usage(FILE* to) {
  std::fputs(
      "usage: airvane-analyze [--bpm] [--loudness] [--write-replaygain] [--threshold LIN] [--threshold-end LIN] [--write-cues] "
      "[--max-memory MB]\n"
      "                       FILE|FOLDER...\n"
      "  --bpm                 also detect the tempo\n"
      "  --loudness            also measure the loudness of the whole file (EBU R128)\n"
      "  --write-replaygain    measure the loudness and store ReplayGain track gain and peak in the file's tag\n"
      "  --threshold LIN       leading silence threshold, linear amplitude (default: player.ini Threshold)\n"
      "  --threshold-end LIN   trailing silence threshold (default: player.ini ThresholdEnd)\n"
      "  --write-cues          store start and end as CueIn/CueOut in files that have neither\n"
      "  --max-memory MB       memory the files analysed at once may take together\n"
      "                        (default: half the available memory)\n"
      "Folders are searched recursively for media files.\n",
      to);
}

// A float as its shortest text, so 1.2f prints as 1.2 and not 1.2000000476837158.
double ShortestFloat(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double out = 0;
  std::from_chars(text, end, out);
  return out;
}

bool ParseLevel(const QString& text, double& value) {
  bool ok = false;
  value = text.toDouble(&ok);
  return ok && value >= 0 && value <= 1;
}

// Arguments as bytes: a file name is not text and must reach the file system as given.
std::optional<TOptions> ParseArguments(int argc, char** argv) {
  TOptions options;
  options.threshold = PlayerIni().Threshold();
  options.thresholdEnd = PlayerIni().ThresholdEnd();
  bool filesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (filesOnly || !a.startsWith("--")) {
      options.files.append(a);
    } else if (a == "--") {
      filesOnly = true;
    } else if (a == "--bpm") {
      options.bpm = true;
    } else if (a == "--loudness") {
      options.loudness = true;
    } else if (a == "--write-replaygain") {
      options.loudness = options.writeReplayGain = true;
    } else if (a == "--write-cues") {
      options.writeCues = true;
    } else if (a == "--threshold" || a == "--threshold-end") {
      double level = 0;
      if (i + 1 >= argc || !ParseLevel(QString::fromLocal8Bit(argv[i + 1]), level)) {
        std::fprintf(stderr, "airvane-analyze: %s needs a linear level between 0 and 1\n", a.constData());
        return std::nullopt;
      }
      (a == "--threshold" ? options.threshold : options.thresholdEnd) = level;
      ++i;
    } else if (a == "--max-memory") {
      bool ok = false;
      const qlonglong mb = i + 1 < argc ? QByteArray(argv[i + 1]).toLongLong(&ok) : 0;
      if (!ok || mb <= 0) {
        std::fputs("airvane-analyze: --max-memory needs a number of megabytes\n", stderr);
        return std::nullopt;
      }
      options.maxMemory = int64_t(mb) << 20;
      ++i;
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "airvane-analyze: unknown option %s\n", a.constData());
      return std::nullopt;
    }
  }
  if (options.files.isEmpty()) return std::nullopt;
  return options;
}

QString ErrnoText(int e) { return QString::fromLocal8Bit(strerror(e)).toLower(); }

QByteArray JoinPath(const QByteArray& folder, const char* name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool HasMediaExtension(const QByteArray& path) {
  const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
  const qsizetype dot = base.lastIndexOf('.');
  return dot > 0 && IsMediaExtension(QString::fromLatin1(base.mid(dot)).toLower());
}

// Walks a folder tree by its native names, hidden ones included, without following
// links to folders. Media files go to found; a folder that cannot be listed becomes
// an item of its own; other files are counted.
void ScanFolder(const QByteArray& folder, std::vector<TItem>& found, std::vector<TItem>& problems,
                int64_t& skipped) {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) {
    problems.push_back({folder, QStringLiteral("cannot list folder: %1").arg(ErrnoText(errno))});
    return;
  }
  std::vector<QByteArray> subfolders;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const QByteArray path = JoinPath(folder, e->d_name);
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir)
      subfolders.push_back(path);
    else if (HasMediaExtension(path))
      found.push_back({path, {}});
    else
      ++skipped;
    errno = 0;
  }
  if (errno != 0)
    problems.push_back({folder, QStringLiteral("cannot list folder: %1").arg(ErrnoText(errno))});
  ::closedir(dir);
  for (const QByteArray& sub : subfolders) ScanFolder(sub, found, problems, skipped);
}

// Items in argument order; folders contribute their media files sorted by name, then
// whatever could not be listed. A folder without any media file is reported.
std::vector<TItem> ExpandFiles(const QList<QByteArray>& arguments) {
  std::vector<TItem> out;
  for (const QByteArray& arg : arguments) {
    struct stat st {};
    if (::stat(arg.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      out.push_back({arg, {}});
      continue;
    }
    std::vector<TItem> found, problems;
    int64_t skipped = 0;
    ScanFolder(arg, found, problems, skipped);
    std::sort(found.begin(), found.end(), [](const TItem& a, const TItem& b) { return a.path < b.path; });
    if (skipped > 0)
      std::fprintf(stderr, "airvane-analyze: %s: %lld files without a media extension left out\n",
                   arg.constData(), (long long)skipped);
    if (found.empty() && problems.empty()) out.push_back({arg, QStringLiteral("no media files in folder")});
    out.insert(out.end(), found.begin(), found.end());
    out.insert(out.end(), problems.begin(), problems.end());
  }
  return out;
}

// Why a file cannot be analysed at all, in the user's words; empty when it can be opened.
QString OpenProblem(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0)
    return errno == ENOENT ? QStringLiteral("no such file") : ErrnoText(errno);
  if (S_ISDIR(st.st_mode)) return QStringLiteral("is a folder");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
  if (::access(path.constData(), R_OK) != 0) return ErrnoText(errno);
  return {};
}

// Why a write of the file's tags failed, as far as the file system tells.
QString WriteProblem(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) == 0 &&
      (::access(path.constData(), W_OK) != 0 || (st.st_mode & 0222) == 0))
    return ErrnoText(EACCES);
  const QByteArray folder =
      path.contains('/') ? path.left(std::max<qsizetype>(1, path.lastIndexOf('/'))) : ".";
  struct statvfs fs {};
  if (::statvfs(folder.constData(), &fs) == 0 && fs.f_bavail == 0) return QStringLiteral("disk full");
  if (::access(folder.constData(), W_OK) != 0) return QStringLiteral("folder: %1").arg(ErrnoText(errno));
  return QStringLiteral("the file could not be written");
}

// Milliseconds of a byte count, truncated; exact in integers, so a 6.2 s end
// does not become 6199 ms through float rounding.
int32_t BytesToMs(int64_t bytes, int64_t bytesPerSecond) {
  return bytesPerSecond > 0 ? int32_t(std::clamp<int64_t>(bytes * 1000 / bytesPerSecond, 0, INT32_MAX)) : 0;
}

// "kept" when the file has a start or end already, "written" when both read back as
// stored; otherwise the reason the points are not in the file.
QString WriteCues(const QString& file, const QByteArray& native, const TSilenceData& st,
                  int64_t bytesPerSecond, QString& problem) {
  TPlaylistEntry entry;
  ReadTrackInfo(file, entry, nullptr, rfCustomOnly);
  if (entry.CueIn >= 0 || entry.CueOut >= 0) return QStringLiteral("kept");
  const int32_t cueIn = BytesToMs(st.start_bytes, bytesPerSecond);
  const int32_t cueOut = BytesToMs(int64_t(st.length_bytes) - int64_t(st.end_bytes), bytesPerSecond);
  entry.CueIn = cueIn;
  entry.CueOut = cueOut;
  if (!WriteTrackInfo(file, entry, wfCustomOnly)) {
    problem = QStringLiteral("cue points not stored: %1").arg(WriteProblem(native));
    return QStringLiteral("failed");
  }
  TPlaylistEntry back;
  ReadTrackInfo(file, back, nullptr, rfCustomOnly);
  if (back.CueIn != cueIn || back.CueOut != cueOut) {
    problem = QStringLiteral("cue points not stored: they do not read back from the file");
    return QStringLiteral("failed");
  }
  return QStringLiteral("written");
}

// Values to a hundredth; a value the signal does not define (too short,
// silent) is null, never a number.
QJsonObject LoudnessJson(const snd::TLoudness& loudness) {
  auto value = [](const std::optional<double>& v) {
    return v ? QJsonValue(std::round(*v * 100.0) / 100.0) : QJsonValue(QJsonValue::Null);
  };
  QJsonObject o;
  o["integrated"] = value(loudness.integrated);
  o["range"] = value(loudness.range);
  o["samplePeak"] = value(loudness.samplePeak);
  o["truePeak"] = value(loudness.truePeak);
  return o;
}

TResult Analyse(const TItem& item, const TOptions& options) {
  TResult result;
  PutJsonFileName(result.json, QStringLiteral("file"), item.path);
  auto fail = [&](const QString& why) {
    result.json["error"] = why;
    result.failed = true;
    return result;
  };
  if (!item.error.isEmpty()) return fail(item.error);
  const QString problem = OpenProblem(item.path);
  if (!problem.isEmpty()) return fail(problem);
  platform::TNativeFileName name;
  if (!name.Open(item.path))
    return fail(QStringLiteral("cannot reach the file: %1").arg(ErrnoText(name.ErrorNumber())));
  const QString file = name.Path();
  TSilenceData st;
  int64_t bytesPerSecond = 0;
  if (!GetSilenceTimeOf(file, TSilenceVariant::TrackTool, options.threshold, options.thresholdEnd, st,
                        &bytesPerSecond)) {
    const int code = snd::ErrorGetCode();
    return fail(QString("cannot decode: %1 (%2)").arg(BassErrorText(code)).arg(code));
  }
  result.json["durationMs"] = MeasureDuration(file);
  QJsonObject silence;
  silence["start_sec"] = ShortestFloat(st.start_sec);
  silence["end_sec"] = ShortestFloat(st.end_sec);
  silence["start_bytes"] = qint64(st.start_bytes);
  silence["end_bytes"] = qint64(st.end_bytes);
  silence["length_bytes"] = qint64(st.length_bytes);
  result.json["silence"] = silence;
  if (options.bpm) {
    const snd::THandle stream = OpenDecodeStream(file, 0);
    const double lengthSec = bytesPerSecond > 0 ? double(st.length_bytes) / double(bytesPerSecond) : 0;
    const double bpm = stream ? snd::BpmDecodeGet(stream, 0, lengthSec, 0, 0, snd::BpmFreeSource) : -1;
    result.json["bpm"] = bpm;
    if (bpm < 0) {
      result.json["error"] = QStringLiteral("tempo detection failed");
      result.failed = true;
    }
  }
  if (options.loudness) {
    snd::TLoudness loudness;
    if (snd::MeasureFileLoudness(file, loudness)) {
      result.json["loudness"] = LoudnessJson(loudness);
      if (options.writeReplayGain) {
        // The peak is the true peak, so a player that limits by it never clips
        // between samples.
        QJsonObject rg;
        if (!loudness.integrated || !loudness.truePeak) {
          rg["result"] = QStringLiteral("not measured");
        } else {
          const double gain = ReplayGainOf(*loudness.integrated);
          const double peak = std::pow(10.0, *loudness.truePeak / 20.0);
          rg["gain"] = ReplayGainText(gain);
          rg["peak"] = ReplayPeakText(peak);
          QString why;
          if (WriteReplayGain(file, gain, peak, &why)) {
            rg["result"] = QStringLiteral("written");
          } else {
            rg["result"] = QStringLiteral("failed");
            result.json["error"] = QStringLiteral("replaygain: %1").arg(why);
            result.failed = true;
          }
        }
        result.json["replaygain"] = rg;
      }
    } else {
      const int code = snd::ErrorGetCode();
      result.json["error"] = QString("loudness: cannot decode: %1 (%2)").arg(BassErrorText(code)).arg(code);
      result.failed = true;
    }
  }
  if (options.writeCues) {
    QString why;
    const QString what = WriteCues(file, item.path, st, bytesPerSecond, why);
    result.json["cues"] = what;
    if (what == QLatin1String("failed")) {
      result.json["error"] = why;
      result.failed = true;
    }
  }
  return result;
}

// Memory the analyses take together, handed out to the workers: a worker waits until
// its file's share fits, except when nothing runs (a file larger than the whole budget
// is still analysed, alone).
class TMemoryBudget {
 public:
  explicit TMemoryBudget(int64_t total) : FTotal(total) {}
  void Acquire(int64_t amount) {
    std::unique_lock lock(FMutex);
    FFree.wait(lock, [&] { return FUsed == 0 || FUsed + amount <= FTotal; });
    FUsed += amount;
  }
  void Release(int64_t amount) {
    {
      std::lock_guard lock(FMutex);
      FUsed -= amount;
    }
    FFree.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FFree;
  const int64_t FTotal;
  int64_t FUsed = 0;
};

int64_t AvailableMemory() {
  QFile meminfo(QStringLiteral("/proc/meminfo"));
  if (meminfo.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
      if (!line.startsWith("MemAvailable:")) continue;
      const QList<QByteArray> parts = line.simplified().split(' ');
      if (parts.size() >= 2) return parts[1].toLongLong() * 1024;
    }
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? int64_t(pages) * size : int64_t(1) << 30;
}

// What one analysis may hold at its peak, erring on the large side. Decoders and the
// silence scan take a bounded amount; opening a file may buffer a good part of it
// (two thirds of a large file's size measured at worst); the tempo detection holds the
// whole track as mono samples, 4 bytes per sample at 48 kHz, for a length estimated
// from the file size at the lowest common bit rate (32 kbit/s).
int64_t MemoryShare(const QByteArray& path, const TOptions& options) {
  constexpr int64_t kBase = int64_t(64) << 20;
  struct stat st {};
  if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return kBase;
  int64_t share = kBase + int64_t(st.st_size) / 3 * 2;
  if (options.bpm) {
    const int64_t seconds = int64_t(st.st_size) / 4000 + 1;
    share += std::min<int64_t>(seconds, 6 * 3600) * 48000 * 4;
  }
  return share;
}

}  // namespace

const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-analyze"),
    QStringLiteral("[--bpm] [--loudness] [--write-replaygain] [--threshold LIN] [--threshold-end LIN] [--write-cues] [--max-memory MB] "
                   "FILE|FOLDER..."),
    QStringLiteral("Duration, leading and trailing silence, tempo and loudness of audio files, as JSON lines.\n"
                   "Folders are searched recursively for media files."),
    {{QStringLiteral("--bpm"), {}, QStringLiteral("also detect the tempo")},
     {QStringLiteral("--loudness"), {}, QStringLiteral("also measure the loudness of the whole file (EBU R128)")},
     {QStringLiteral("--write-replaygain"), {},
      QStringLiteral("measure the loudness and store ReplayGain track gain and peak in the file's own tag")},
     {QStringLiteral("--threshold"), QStringLiteral("LIN"),
      QStringLiteral("leading silence threshold, linear amplitude (default: player.ini Threshold)")},
     {QStringLiteral("--threshold-end"), QStringLiteral("LIN"),
      QStringLiteral("trailing silence threshold (default: player.ini ThresholdEnd)")},
     {QStringLiteral("--write-cues"), {}, QStringLiteral("store start and end as CueIn/CueOut in files that have neither")},
     {QStringLiteral("--max-memory"), QStringLiteral("MB"),
      QStringLiteral("memory the files analysed at once may take together (default: half the available memory)")}},
    false,
    {}};

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  QCoreApplication app(argc, argv);
  // Standard error carries the progress line; decoder chatter about odd files
  // would tear it up, and every failure is reported in the file's own line.
  av_log_set_level(AV_LOG_QUIET);
  InitDataFolder();
  InitProcessSettings();
  const std::optional<TOptions> parsed = ParseArguments(argc, argv);
  if (!parsed) {
    Usage(stderr);
    return 2;
  }
  const TOptions& options = *parsed;
  const std::vector<TItem> items = ExpandFiles(options.files);
  const qsizetype count = qsizetype(items.size());
  snd::Init(0, 48000, 0);

  // Workers take files in order; the main thread prints each result as soon as
  // it and all before it are done, so the output keeps the input order.
  std::vector<std::optional<TResult>> results(items.size());
  std::mutex lock;
  std::condition_variable ready;
  std::atomic<qsizetype> next{0};
  TMemoryBudget budget(options.maxMemory > 0 ? options.maxMemory : AvailableMemory() / 2);
  const int workers = std::max(1, std::min<int>(QThread::idealThreadCount(), int(count)));
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (qsizetype i = next++; i < count; i = next++) {
        const int64_t share = MemoryShare(items[size_t(i)].path, options);
        budget.Acquire(share);
        TResult r = Analyse(items[size_t(i)], options);
        budget.Release(share);
        std::lock_guard guard(lock);
        results[size_t(i)] = std::move(r);
        ready.notify_one();
      }
    });
  }

  const bool progress = isatty(STDERR_FILENO);
  bool anyFailed = false;
  for (qsizetype i = 0; i < count; ++i) {
    TResult r;
    {
      std::unique_lock guard(lock);
      ready.wait(guard, [&] { return results[size_t(i)].has_value(); });
      r = std::move(*results[size_t(i)]);
      results[size_t(i)].reset();
    }
    anyFailed |= r.failed;
    if (progress) std::fputs("\r\033[K", stderr);
    std::fputs(QJsonDocument(r.json).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (progress && i + 1 < count) {
      const QByteArray& path = items[size_t(i + 1)].path;
      std::fprintf(stderr, "[%lld/%lld] %s", (long long)(i + 1), (long long)count,
                   path.mid(path.lastIndexOf('/') + 1).constData());
    }
  }
  for (std::thread& t : pool) t.join();
  if (progress) std::fputs("\r\033[K", stderr);
  return anyFailed ? 1 : 0;
}
