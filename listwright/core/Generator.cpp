#include "Generator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

#include "BaseFunc.h"
#include "M3u.h"
#include "MeasureDuration.h"

namespace {

// Passes of a segment's fill loop in a row that place nothing before the
// segment is given up: with a budget between MinTime and FindTime and only
// candidates far too long, the loop would otherwise never end.
constexpr int kMaxIdlePasses = 1000;
// A run places no more items than this.
constexpr int kMaxOutput = 10000;
constexpr double kBestSentinel = 10000000;

QString FileNameOnly(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return cut < 0 ? path : path.mid(cut + 1);
}

int NumberOr0(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? v : 0;
}

// Artists are one artist whatever their case; file names are names on a
// file system that tells case apart, so two of them differing in case are two tracks.
QString ArtistKey(const QString& text) { return text.trimmed().toCaseFolded(); }
QString FileKey(const QString& text) { return text.trimmed(); }

QString Clock(int64_t ms, bool hours) {
  const int64_t s = std::max<int64_t>(ms, 0) / 1000;
  return hours ? QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60))
               : QString::asprintf("%.2d:%.2d", int(s / 60), int(s % 60));
}

double Minutes(uint64_t ms) { return double(ms) / 60000.0; }

}  // namespace

void AdTimeFromName(const QString& path, int& hour, int& minute) {
  const QString name = FileNameOnly(path);
  hour = NumberOr0(name.mid(0, 2));
  minute = NumberOr0(name.mid(3, 2));
}

std::vector<TAd> BuildAdTable(const QStringList& lines) {
  std::vector<TAd> table;
  for (const QString& line : lines) {
    if (line.isEmpty() || !QFileInfo(line).isFile()) continue;
    TAd ad;
    ad.name = line;
    AdTimeFromName(line, ad.h, ad.M);
    uint64_t ms = 0;
    for (const TPlaylistEntry& e : ReadListFile(line, nullptr)) ms += e.time;
    ad.duration = int(ms / 60000);
    table.push_back(ad);
  }
  return table;
}

TMinuteMap BuildMinuteMap(const std::vector<TPlaylistEntry>& timeSignals, const std::vector<TAd>& ads) {
  TMinuteMap map{};
  for (const TPlaylistEntry& e : timeSignals) {
    const int minute = 60 * NumberOr0(FileNameOnly(e.filename).left(2));
    if (minute >= 0 && minute <= 1440) map[size_t(minute)] = 128;
  }
  // Bits 0-6 hold the record number; a record beyond 127 would spill into the
  // time-signal bit, so it gets no mark.
  for (size_t i = 0; i < ads.size() && i < 127; ++i) {
    const int minute = 60 * ads[i].h + ads[i].M;
    if (minute >= 0 && minute <= 1440) map[size_t(minute)] |= uint8_t(i + 1);
  }
  return map;
}

void TCandidatePool::Assign(std::vector<TPlaylistEntry> entries) {
  FEntries = std::move(entries);
  Reset();
}

void TCandidatePool::Reset() {
  FOrder.resize(FEntries.size());
  for (size_t i = 0; i < FOrder.size(); ++i) FOrder[i] = uint32_t(i);
}

void TCandidatePool::ApplyCommentFilter(const QString& comments) {
  QStringList pieces;
  for (const QString& piece : comments.split(u',')) {
    const QString p = piece.trimmed();
    if (!p.isEmpty()) pieces << p;
  }
  size_t kept = 0;
  for (const uint32_t index : FOrder) {
    const QString& comment = FEntries[index].comment;
    bool hit = false;
    for (const QString& p : pieces)
      if (comment.contains(p, Qt::CaseInsensitive)) {
        hit = true;
        break;
      }
    if (hit) FOrder[kept++] = index;
  }
  FOrder.resize(kept);
}

void TCandidatePool::Shuffle(TRandom& random) {
  for (size_t a = FOrder.size(); a-- > 1;) std::swap(FOrder[size_t(random.Below(int(a + 1)))], FOrder[a]);
}

QString FormatDeviation(double minutes) {
  const double whole = std::trunc(std::fabs(minutes));
  const int seconds = int(std::trunc((std::fabs(minutes) - whole) * 60.0));
  // Without the sign a deviation of less than a minute below the schedule
  // ("-0.5") would read as one above it.
  const char* sign = whole == 0 && seconds == 0 ? "" : minutes < 0 ? "-" : "+";
  return QString::asprintf("%s%.2d:%.2d", sign, int(whole), seconds);
}

const char* PlacementName(TPlacement rule) {
  switch (rule) {
    case TPlacement::Music:
      return "music";
    case TPlacement::Fitting:
      return "fitting";
    case TPlacement::Rotation:
      return "rotation";
    case TPlacement::Jingle:
      return "jingle";
    case TPlacement::TimeSignal:
      return "time_signal";
    case TPlacement::Advertising:
      return "advertising";
  }
  return "music";
}

QString ExplainLine(const TPlacedItem& item) {
  QJsonObject o;
  o.insert(QStringLiteral("start"), Clock(item.startMs, true));
  o.insert(QStringLiteral("length"), Clock(item.entry.time, false));
  o.insert(QStringLiteral("ms"), qint64(item.entry.time));
  o.insert(QStringLiteral("artist"), item.entry.artist.trimmed());
  o.insert(QStringLiteral("title"), item.entry.title.trimmed());
  o.insert(QStringLiteral("display"), GeneratorDisplayText(item.entry));
  o.insert(QStringLiteral("file"), item.entry.filename.trimmed());
  o.insert(QStringLiteral("rule"), QLatin1String(PlacementName(item.rule)));
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

TMeasure DecoderMeasure() {
  return [](const QString& path) { return uint32_t(std::max<int32_t>(MeasureDuration(path), 0)); };
}

std::vector<TPlaylistEntry> ReadListFile(const QString& path, const TMeasure& measure) {
  std::vector<TPlaylistEntry> entries = ReadM3u(path);
  for (TPlaylistEntry& e : entries) {
    if (IsStreamUrl(e.filename)) continue;
    e.filename = QDir::cleanPath(e.filename);
    if (e.time == 0 && measure && QFileInfo(e.filename).isFile()) e.time = measure(e.filename);
  }
  return entries;
}

TTraceSink StdoutTrace() {
  return [](const QString& line) {
    const QByteArray bytes = line.toUtf8();
    (void)std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    (void)std::fputc('\n', stdout);
  };
}

TGenerator::TGenerator() : FTrace(StdoutTrace()), FMeasure(DecoderMeasure()) {}

int TGenerator::LoadCandidates(const QString& libraryPath, bool* read, QString* errorText) {
  std::vector<TPlaylistEntry> list;
  const bool ok = TTrackBase::LoadBase(libraryPath, list, errorText);
  if (read) *read = ok;
  SetCandidates(std::move(list));
  return FPool.Count();
}

void TGenerator::SetCandidates(std::vector<TPlaylistEntry> entries) {
  // Only the tag texts, the duration and the file name take part; the rest of
  // each record is blanked as in a fresh candidate.
  for (TPlaylistEntry& e : entries) {
    TPlaylistEntry blank;
    blank.title = std::move(e.title);
    blank.artist = std::move(e.artist);
    blank.album = std::move(e.album);
    blank.year = std::move(e.year);
    blank.comment = std::move(e.comment);
    blank.genre = std::move(e.genre);
    blank.filename = std::move(e.filename);
    blank.time = e.time;
    e = std::move(blank);
  }
  FPool.Assign(std::move(entries));
}

void TGenerator::ClearUsed() {
  FUsedFiles.clear();
  FUsedArtists.clear();
}

bool TGenerator::TrackOk(int pos) {
  FLastTrackOk = !(FDontRepeatTracks && FUsedFiles.contains(FileKey(FPool.At(pos).filename)));
  return FLastTrackOk;
}

bool TGenerator::ArtistOk(int pos) {
  const QString& artist = FPool.At(pos).artist;
  if (FTrace) FTrace(artist);
  const QString key = ArtistKey(artist);
  const bool result = !(FDontRepeatArtists && FUsedArtists.contains(key));
  if (result) {
    FUsedArtists.insert(key);
    if (FTrace) FTrace(QStringLiteral("** Accepted: ") + artist);
  }
  FLastArtistOk = result;
  return result;
}

void TGenerator::MarkUsed(int pos) { FUsedFiles.insert(FileKey(FPool.At(pos).filename)); }

void TGenerator::Append(const TPlaylistEntry& entry, TPlacement rule) {
  if (FOutput.capacity() == FOutput.size()) {
    FOutput.reserve(FOutput.size() + 32);
    FOutputRules.reserve(FOutput.capacity());
  }
  FOutput.push_back(entry);
  FOutputRules.push_back(rule);
  FOutputMs += entry.time;
}

void TGenerator::ShuffleJingles() {
  for (size_t a = FJingles.size(); a-- > 1;)
    std::swap(FJingles[size_t(FRandom.Below(int(a + 1)))], FJingles[a]);
}

bool TGenerator::JinglePick(int order) {
  ++FJingleIndex;
  if (FJingleIndex > int(FJingles.size()) - 1) {
    FJingleIndex = 0;
    if (order == kOrderRandom) ShuffleJingles();
  }
  if (FJingles.empty()) return false;
  Append(FJingles[size_t(FJingleIndex)], TPlacement::Jingle);
  return true;
}

const TPlaylistEntry& TGenerator::RotationPick(int order) {
  int index = 0;
  if (order == kOrderRandom) {
    index = FShuffle.GetNum(false);
  } else {
    index = FRotationIndex + 1;
    if (index >= int(FRotation.size())) index = 0;
  }
  if (index < 0 || index >= int(FRotation.size())) index = 0;
  FRotationIndex = index;
  return FRotation[size_t(index)];
}

void TGenerator::CommonStart(const TGenParams& params, bool timeMode) {
  if (params.rotation)
    FRotation = ReadListFile(params.rotationFile, FMeasure);
  else if (timeMode)
    FRotation.clear();
  if (params.jingles) FJingles = ReadListFile(params.jingleFile, FMeasure);
  if (timeMode) {
    FTimeSignals =
        params.timeSignal ? ReadListFile(params.timeSignalFile, FMeasure) : std::vector<TPlaylistEntry>{};
    FAds = params.ads ? BuildAdTable(params.adFiles) : std::vector<TAd>{};
  }
  FRandom.Reseed();
  FShuffle.Init(int(FRotation.size()));
  if (params.jingleOrder == kOrderRandom) ShuffleJingles();
  FJingleIndex = -1;
  FRotationIndex = -1;
  FOutput.clear();
  FOutputRules.clear();
  FOutputMs = 0;
  if (params.commentFilter) FPool.ApplyCommentFilter(params.comment);
  FPool.Shuffle(FRandom);
}

bool TGenerator::Save(const QString& outFile, const QStringList& lines) {
  FSaveError.clear();
  return SaveM3uLines(outFile, lines, &FSaveError);
}

TRunResult TGenerator::GenerateByCount(const QString& outFile, int target, const TGenParams& params) {
  CommonStart(params, false);
  const int jingleEvery = std::max(1, params.jingleEvery);
  const int rotationEvery = std::max(1, params.rotationEvery);
  int T = target;
  int p = 0, a = 0, n = 0, j = 0, i = 0;
  while (!FPool.Empty()) {
    ++j;
    const int count = FPool.Count();
    for (int tries = 0; tries < 2 * count; ++tries) {
      if (++i >= count) {
        i = 0;
        FPool.Shuffle(FRandom);
      }
      if (TrackOk(i) && ArtistOk(i)) break;
    }
    // A candidate whose artist was refused is not placed either: the list
    // then stays short of its target rather than repeat an artist.
    if (!FLastTrackOk || !FLastArtistOk) break;
    MarkUsed(i);
    Append(FPool.At(i), TPlacement::Music);
    ++p, ++a, ++n;
    if (params.jingles && n % jingleEvery == 0 && p < T && JinglePick(params.jingleOrder)) ++p, ++T;
    if (params.rotation && a % rotationEvery == 0 && p < T && !FRotation.empty()) {
      Append(RotationPick(params.rotationOrder), TPlacement::Rotation);
      ++p, ++n;
    }
    if (params.jingles && n % jingleEvery == 0 && p < T && FJingleIndex == -1 &&
        JinglePick(params.jingleOrder))
      ++p, ++T;
    if (p >= T || j >= 2 * T) break;
  }
  QStringList lines{QString::fromLatin1(kM3uHeader)};
  WriteM3uEntries(lines, std::span<const TPlaylistEntry>(FOutput));
  TRunResult result;
  result.written = Save(outFile, lines);
  result.ok = result.written && p >= T;
  return result;
}

TRunResult TGenerator::GenerateByTime(const QString& outFile, int startHour, int minutes,
                                      const TGenParams& params) {
  CommonStart(params, true);
  QStringList lines = QFile::exists(outFile) ? ReadM3uLines(outFile) : QStringList{};
  if (lines.isEmpty()) lines << QString::fromLatin1(kM3uHeader);

  TMinuteMap map = BuildMinuteMap(FTimeSignals, FAds);
  const bool fixedEvents = params.timeSignal || params.ads;
  const int jingleEvery = std::max(1, params.jingleEvery);
  const int rotationEvery = std::max(1, params.rotationEvery);
  const TGenOptions& o = FOptions;

  TRunResult result;
  int q = 60 * startHour;
  double R = minutes;
  double S = 0;
  double P = FCarried;
  int p = 0, a = 0, n = 0;
  double D = 0, lastDeviation = 0, failedBudget = 0;
  bool failure = false;
  int lastJingleMark = 0, lastRotationMark = 0;

  do {
    TSegmentReport seg;
    seg.blockStart = FOutput.size();
    seg.startMinute = q;
    if (q >= 0 && q <= 1440 && params.timeSignal && (map[size_t(q)] & 128)) {
      if (!FTimeSignals.empty()) {
        const QString hour = QString::asprintf("%.2d", (q + 2) / 60);
        const TPlaylistEntry* pick = &FTimeSignals.front();
        for (const TPlaylistEntry& e : FTimeSignals)
          if (FileNameOnly(e.filename).left(2) == hour) pick = &e;
        Append(*pick, TPlacement::TimeSignal);
        ++p;
      }
      map[size_t(q)] &= 127;
    }
    if (q >= 0 && q <= 1440 && params.ads && map[size_t(q)] != 0) {
      const size_t record = map[size_t(q)] & 127;
      if (record >= 1 && record <= FAds.size())
        for (const TPlaylistEntry& e : ReadListFile(FAds[record - 1].name, FMeasure)) {
          Append(e, TPlacement::Advertising);
          ++p;
        }
      map[size_t(q)] = 0;
    }

    double V = 0;
    if (fixedEvents) {
      int m = std::max(q, 0);
      while (m < 1440 && map[size_t(m)] == 0) ++m;
      V = m - q;
      if (V == 0) R = 0;
      R -= V;
      if (R < 0) V += R;
      q = m;
    } else {
      V = R;
      R = 0;
    }
    seg.nominal = V;
    V -= P - S;
    S += seg.nominal;
    seg.budget = V;
    seg.firstEntry = FOutput.size();

    if (FPool.Empty()) failure = true;
    int k = 0;
    int idlePasses = 0;
    while (!failure && V > 0 && !FPool.Empty()) {
      const size_t before = FOutput.size();
      double best = kBestSentinel;
      int bestIndex = 0;
      if (o.MinTime >= V && FRandom.Below(3) == 0) break;
      bool endSegment = false;
      if (!(o.MinTime * 0.77 >= V)) {
        const int count = FPool.Count();
        const int64_t limit = int64_t(count) + o.TryCount;
        bool found = false;
        // Set when the last special search found nothing and fell back to the
        // first candidate, whose length was never looked at.
        bool fallback = false;
        for (int64_t t = 0; t < limit;) {
          if (++k >= count) {
            k = 0;
            FPool.Shuffle(FRandom);
          }
          const int64_t kLen = (int64_t(FPool.At(k).time) + int64_t(o.CfadeLen) * 1000) / 60000;
          if (o.FindTime > V && double(kLen) - V >= 2) {
            for (int r = 0; r < o.FindTry; ++r) {
              const int x = FRandom.Below(count);
              if (TrackOk(x) && ArtistOk(x)) {
                const double len = double(FPool.At(x).time / 60000);
                if (len - V <= best) {
                  best = len - V;
                  bestIndex = x;
                }
              }
            }
            fallback = best == kBestSentinel;
            k = bestIndex;
          } else {
            fallback = false;
          }
          ++t;
          if (TrackOk(k) && ArtistOk(k)) {
            found = true;
            break;
          }
        }
        if (!found) {
          failure = true;
          break;
        }
        if (!fallback && (best == kBestSentinel || best <= 2)) {
          V -= (double(FPool.At(k).time) + double(o.CfadeLen) * 1000.0) / 60000.0;
          MarkUsed(k);
          Append(FPool.At(k), best == kBestSentinel ? TPlacement::Music : TPlacement::Fitting);
          ++p, ++a, ++n;
          if (p > kMaxOutput) endSegment = true;
        }
      }
      if (!endSegment && params.jingles && n % jingleEvery == 0 && lastJingleMark != n) {
        if (JinglePick(params.jingleOrder)) {
          ++p;
          V -= Minutes(FOutput.back().time);
        }
        if (V > 2 || FRandom.Below(2) != 0)
          lastJingleMark = n;
        else
          endSegment = true;
      }
      if (!endSegment && V <= 0.1) endSegment = true;
      if (!endSegment && params.rotation && a % rotationEvery == 0 && V > 2 && !FRotation.empty() &&
          a != lastRotationMark) {
        const TPlaylistEntry& item = RotationPick(params.rotationOrder);
        lastRotationMark = a;
        Append(item, TPlacement::Rotation);
        ++p, ++n;
        V -= Minutes(item.time);
        if (V <= 2 && FRandom.Below(2) == 0) endSegment = true;
      }
      if (!endSegment && V <= 0.1) endSegment = true;
      if (!endSegment && params.jingles && n % jingleEvery == 0 && FJingleIndex == -1 &&
          lastJingleMark != n) {
        if (JinglePick(params.jingleOrder)) {
          ++p;
          V -= Minutes(FOutput.back().time);
        }
        if (V > 2 || FRandom.Below(2) != 0)
          lastJingleMark = n;
        else
          endSegment = true;
      }
      if (endSegment) break;
      if (FOutput.size() == before) {
        if (++idlePasses >= kMaxIdlePasses) failure = true;
      } else {
        idlePasses = 0;
      }
    }
    seg.remaining = V;
    seg.endEntry = FOutput.size();
    result.segments.push_back(seg);
    if (failure) {
      failedBudget = V;
      break;
    }
    P = Minutes(FOutputMs);
    lastDeviation = P - S;
    if (std::fabs(lastDeviation) > std::fabs(D)) D = lastDeviation;
  } while (R > 0);

  if (!failure) {
    FCarried = D;
    WriteM3uEntries(lines, std::span<const TPlaylistEntry>(FOutput));
  }
  const bool saved = Save(outFile, lines);
  result.written = saved && !failure;
  result.ok = saved && !failure;
  result.deviation = failure ? failedBudget : lastDeviation;
  return result;
}

TGenResult TGenerator::Generate(const TGenRequest& request, const QString& outFile) {
  TGenResult result;
  QFile::remove(outFile);
  QDir().mkpath(QFileInfo(outFile).absolutePath());
  FDontRepeatArtists = request.dontRepeatArtists;
  FDontRepeatTracks = request.dontRepeatTracks;
  FOptions = request.options;
  ClearUsed();
  result.candidateCount = LoadCandidates(request.libraryPath, &result.libraryRead, &result.libraryError);

  int64_t clock = request.mode == 2 ? int64_t(request.startHour) * 3600000 : 0;
  auto record = [&](TRunResult run) {
    result.ok = run.ok;
    ++result.runs;
    if (!FSaveError.isEmpty()) result.errorText = FSaveError;
    if (run.written)
      for (size_t i = 0; i < FOutput.size(); ++i) {
        result.items.push_back({clock, FOutput[i], FOutputRules[i]});
        clock += FOutput[i].time;
      }
    result.runResults.push_back(std::move(run));
  };
  if (request.mode != 2) {
    record(GenerateByCount(outFile, request.count, request.params));
    return result;
  }
  FCarried = 0;
  const int h = request.startHour;
  const int d = request.minutes;
  result.hasDeviation = true;
  if (h * 60 + d <= 1440) {
    record(GenerateByTime(outFile, h, d, request.params));
  } else {
    record(GenerateByTime(outFile, h, 1440 - h * 60, request.params));
    // The day after midnight continues the same file with the same used
    // lists; it is not generated when the part before midnight failed, since
    // the file would then hold the second part alone.
    if (result.ok) {
      FPool.Reset();
      record(GenerateByTime(outFile, 0, d - (1440 - h * 60), request.params));
    }
  }
  result.deviation = result.runResults.back().deviation;
  return result;
}
