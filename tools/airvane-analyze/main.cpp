// airvane-analyze: batch analysis of audio files for station engineers.
//
//   airvane-analyze [--bpm] [--loudness] [--threshold LIN] [--threshold-end LIN] [--write-cues] FILE|FOLDER...
//
// Prints one JSON object per file and line, in the order given: the measured
// duration, the leading and trailing silence as the track tool detects it and,
// with --bpm, the tempo; with --loudness, the programme loudness of the whole
// file (integrated LUFS, range LU, sample peak dBFS, true peak dBTP). --write-cues stores the proposed start and end as the
// CueIn and CueOut custom fields of files that have neither yet. Files are read
// in parallel; a file that cannot be read is reported and the rest go on. Exit
// status: 0 all files analysed, 1 any file failed, 2 bad command line.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "AudioEngine.h"
#include "DataFolder.h"
#include "DecodeStream.h"
#include "FileTypes.h"
#include "Loudness.h"
#include "MeasureDuration.h"
#include "SoundLib.h"
#include "TrackInfo.h"
#include "com_settings.h"

namespace snd = airvane::sound;

namespace {

struct TOptions {
  bool bpm = false;
  bool loudness = false;
  bool writeCues = false;
  double threshold = 0;
  double thresholdEnd = 0;
  QStringList files;
};

struct TResult {
  QJsonObject json;
  bool failed = false;
};

void Usage(FILE* to) {
  std::fputs(
      "usage: airvane-analyze [--bpm] [--loudness] [--threshold LIN] [--threshold-end LIN] [--write-cues] "
      "FILE|FOLDER...\n"
      "  --bpm                 also detect the tempo\n"
      "  --loudness            also measure the loudness of the whole file (EBU R128)\n"
      "  --threshold LIN       leading silence threshold, linear amplitude (default: player.ini Threshold)\n"
      "  --threshold-end LIN   trailing silence threshold (default: player.ini ThresholdEnd)\n"
      "  --write-cues          store start and end as CueIn/CueOut in files that have neither\n"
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

std::optional<TOptions> ParseArguments(const QStringList& args) {
  TOptions options;
  options.threshold = PlayerIni().Threshold();
  options.thresholdEnd = PlayerIni().ThresholdEnd();
  bool filesOnly = false;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (filesOnly || !a.startsWith("--")) {
      options.files.append(a);
    } else if (a == "--") {
      filesOnly = true;
    } else if (a == "--bpm") {
      options.bpm = true;
    } else if (a == "--loudness") {
      options.loudness = true;
    } else if (a == "--write-cues") {
      options.writeCues = true;
    } else if (a == "--threshold" || a == "--threshold-end") {
      double level = 0;
      if (i + 1 >= args.size() || !ParseLevel(args[i + 1], level)) {
        std::fprintf(stderr, "airvane-analyze: %s needs a linear level between 0 and 1\n", qPrintable(a));
        return std::nullopt;
      }
      (a == "--threshold" ? options.threshold : options.thresholdEnd) = level;
      ++i;
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "airvane-analyze: unknown option %s\n", qPrintable(a));
      return std::nullopt;
    }
  }
  if (options.files.isEmpty()) return std::nullopt;
  return options;
}

// Files in argument order; folders contribute their media files, sorted.
QStringList ExpandFiles(const QStringList& arguments) {
  QStringList out;
  for (const QString& arg : arguments) {
    const QFileInfo info(arg);
    if (!info.isDir()) {
      out.append(arg);
      continue;
    }
    QStringList found;
    QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString suffix = QFileInfo(path).suffix();
      if (!suffix.isEmpty() && IsMediaExtension("." + suffix.toLower())) found.append(path);
    }
    found.sort();
    out.append(found);
  }
  return out;
}

// Milliseconds of a byte count, truncated; exact in integers, so a 6.2 s end
// does not become 6199 ms through float rounding.
int32_t BytesToMs(int64_t bytes, int64_t bytesPerSecond) {
  return bytesPerSecond > 0 ? int32_t(std::clamp<int64_t>(bytes * 1000 / bytesPerSecond, 0, INT32_MAX)) : 0;
}

QString WriteCues(const QString& file, const TSilenceData& st, int64_t bytesPerSecond) {
  TPlaylistEntry entry;
  ReadTrackInfo(file, entry, nullptr, rfCustomOnly);
  if (entry.CueIn >= 0 || entry.CueOut >= 0) return QStringLiteral("kept");
  entry.CueIn = BytesToMs(st.start_bytes, bytesPerSecond);
  entry.CueOut = BytesToMs(int64_t(st.length_bytes) - int64_t(st.end_bytes), bytesPerSecond);
  return WriteTrackInfo(file, entry, wfCustomOnly) ? QStringLiteral("written") : QStringLiteral("failed");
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

TResult Analyse(const QString& file, const TOptions& options) {
  TResult result;
  result.json["file"] = file;
  TSilenceData st;
  int64_t bytesPerSecond = 0;
  if (!QFileInfo(file).isFile()) {
    result.json["error"] = QStringLiteral("no such file");
    result.failed = true;
    return result;
  }
  if (!GetSilenceTimeOf(file, TSilenceVariant::TrackTool, options.threshold, options.thresholdEnd, st,
                        &bytesPerSecond)) {
    const int code = snd::ErrorGetCode();
    result.json["error"] = QString("cannot decode: %1 (%2)").arg(BassErrorText(code)).arg(code);
    result.failed = true;
    return result;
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
    } else {
      const int code = snd::ErrorGetCode();
      result.json["error"] = QString("loudness: cannot decode: %1 (%2)").arg(BassErrorText(code)).arg(code);
      result.failed = true;
    }
  }
  if (options.writeCues) {
    const QString what = WriteCues(file, st, bytesPerSecond);
    result.json["cues"] = what;
    if (what == QLatin1String("failed")) result.failed = true;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Standard error carries the progress line; decoder chatter about odd files
  // would tear it up, and every failure is reported in the file's own line.
  av_log_set_level(AV_LOG_QUIET);
  InitDataFolder();
  InitProcessSettings();
  const std::optional<TOptions> parsed = ParseArguments(app.arguments());
  if (!parsed) {
    Usage(stderr);
    return 2;
  }
  const TOptions& options = *parsed;
  const QStringList files = ExpandFiles(options.files);
  snd::Init(0, 48000, 0);

  // Workers take files in order; the main thread prints each result as soon as
  // it and all before it are done, so the output keeps the input order.
  std::vector<std::optional<TResult>> results(size_t(files.size()));
  std::mutex lock;
  std::condition_variable ready;
  std::atomic<qsizetype> next{0};
  const int workers = std::max(1, std::min<int>(QThread::idealThreadCount(), int(files.size())));
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (qsizetype i = next++; i < files.size(); i = next++) {
        TResult r = Analyse(files[i], options);
        std::lock_guard guard(lock);
        results[size_t(i)] = std::move(r);
        ready.notify_one();
      }
    });
  }

  const bool progress = isatty(STDERR_FILENO);
  bool anyFailed = false;
  for (qsizetype i = 0; i < files.size(); ++i) {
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
    if (progress && i + 1 < files.size())
      std::fprintf(stderr, "[%lld/%lld] %s", (long long)(i + 1), (long long)files.size(),
                   qPrintable(QFileInfo(files[i + 1]).fileName()));
  }
  for (std::thread& t : pool) t.join();
  if (progress) std::fputs("\r\033[K", stderr);
  return anyFailed ? 1 : 0;
}
