#pragma once
// Playlist generation by rules: a number of music tracks (count mode) or a
// length of time from a given hour (time mode), with rotation items, jingles,
// hourly time signals and advertising blocks, from a candidate pool drawn from
// a library file. No window: the generator window collects the parameters and
// shows the result.
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "BaseType.h"
#include "rnd_gen.h"

// Tuning of the fitting, from the generator's options file.
struct TGenOptions {
  int MinTime = 2;     // minutes of a segment that may stay unfilled
  int FindTime = 5;    // remaining minutes below which the special fitting search runs
  int TryCount = 100;  // extra tries of the candidate search
  int FindTry = 50;    // random candidates of one special search
  int CfadeLen = 0;    // crossfade in seconds, consumed by every music track
};

// Order of the rotation and jingle lists.
enum : int { kOrderRandom = 1, kOrderList = 2 };

struct TGenParams {
  bool rotation = false;
  int rotationOrder = kOrderRandom;
  int rotationEvery = 1;
  QString rotationFile;

  bool jingles = false;
  int jingleOrder = kOrderRandom;
  int jingleEvery = 1;
  QString jingleFile;

  // Time mode only.
  bool timeSignal = false;
  QString timeSignalFile;
  bool ads = false;
  QStringList adFiles;  // one advertising playlist per line of the advertising list

  bool commentFilter = false;
  QString comment;  // comma-separated pieces, any of which selects a candidate
};

// One advertising playlist: its start time comes from its file name ("07-30 morning.m3u").
struct TAd {
  int h = 0;
  int M = 0;
  QString name;
  int duration = 0;  // whole minutes of the playlist
};

// Hour and minute of an advertising playlist: the numbers in characters 1-2 and
// 4-5 of the file name without folder, 0 where not a number.
void AdTimeFromName(const QString& path, int& hour, int& minute);
// Records for the lines whose file exists, in line order.
std::vector<TAd> BuildAdTable(const QStringList& lines);

// Minute of the day 0..1440 -> bit 7 a time signal, bits 0-6 the 1-based index
// of an advertising record.
using TMinuteMap = std::array<uint8_t, 1441>;
TMinuteMap BuildMinuteMap(const std::vector<TPlaylistEntry>& timeSignals, const std::vector<TAd>& ads);

// The pool of music candidates: the library entries and, over them, the order
// of the candidates (filtered and shuffled as an index vector, so a million
// entries are never copied around).
class TCandidatePool {
 public:
  // Takes the library; the pool becomes every entry in library order.
  void Assign(std::vector<TPlaylistEntry> entries);
  // A fresh pool from the entries already held.
  void Reset();
  int Count() const { return int(FOrder.size()); }
  bool Empty() const { return FOrder.empty(); }
  const TPlaylistEntry& At(int pos) const { return FEntries[FOrder[size_t(pos)]]; }
  size_t LibrarySize() const { return FEntries.size(); }

  // Keeps the candidates whose comment contains any of the comma-separated
  // pieces (trimmed, empty ones dropped), without regard to case.
  void ApplyCommentFilter(const QString& comments);
  // Fisher-Yates from the top.
  void Shuffle(TRandom& random);

 private:
  std::vector<TPlaylistEntry> FEntries;
  std::vector<uint32_t> FOrder;
};

// What one time-mode segment was given and what it used, for the deviation
// display and for checking the fitting.
struct TSegmentReport {
  int startMinute = 0;    // minute of the day the segment starts at
  double nominal = 0;     // minutes between the fixed events
  double budget = 0;      // after the correction by the deviation so far
  double remaining = 0;   // budget left when the segment ended (negative: overrun)
  size_t firstEntry = 0;  // output index of the segment's first filled item
  size_t endEntry = 0;    // one past its last
  size_t blockStart = 0;  // output index of the fixed items placed before it
};

struct TRunResult {
  bool ok = false;
  bool written = false;  // the run's items reached the result file
  double deviation = 0;  // the value the deviation label shows (time mode)
  std::vector<TSegmentReport> segments;
};

// The rule that placed an item of the result.
enum class TPlacement : uint8_t { Music, Fitting, Rotation, Jingle, TimeSignal, Advertising };
// "music", "fitting", "rotation", "jingle", "time_signal", "advertising".
const char* PlacementName(TPlacement rule);

// One item as it went into the result file, for showing and explaining it.
struct TPlacedItem {
  // Time mode: from midnight before the start hour (past 24 hours after a
  // generation that crosses midnight). Count mode: from the playlist's start.
  int64_t startMs = 0;
  TPlaylistEntry entry;
  TPlacement rule = TPlacement::Music;
};

// One JSON object on one line: start ("hh:mm:ss", the time of day), length
// ("mm:ss"), ms, artist, title, display, file, rule.
QString ExplainLine(const TPlacedItem& item);

// An auxiliary playlist (rotation, jingles, time signals, advertising) as the
// generator uses it: the entries of the file, relative parts of their paths
// resolved ("a/../b" is "b"), and the length of every file entry without one
// (a list written by hand has no "#EXTINF" lines) measured with measure.
using TMeasure = std::function<uint32_t(const QString& path)>;
std::vector<TPlaylistEntry> ReadListFile(const QString& path, const TMeasure& measure);
// Decodes the file for its length; 0 when it cannot be decoded.
TMeasure DecoderMeasure();

// The whole of one press of Generate.
struct TGenRequest {
  QString libraryPath;
  int mode = 1;  // 1 count of tracks, 2 amount of time
  int count = 1;
  int startHour = 0;
  int minutes = 1;
  bool dontRepeatTracks = false;
  bool dontRepeatArtists = false;
  TGenOptions options;
  TGenParams params;
};

struct TGenResult {
  bool ok = false;
  int candidateCount = 0;
  bool hasDeviation = false;
  double deviation = 0;
  int runs = 0;
  QString errorText;         // set when the result file could not be written
  bool libraryRead = false;  // the library file was found and read
  QString libraryError;      // why not, when it was not
  std::vector<TRunResult> runResults;
  std::vector<TPlacedItem> items;  // what the result file holds, in order
};

// "%.2d:%.2d": the whole minutes (truncated) and the seconds of the fraction,
// after a "+" or "-" when the value is not zero to the second.
QString FormatDeviation(double minutes);

using TTraceSink = std::function<void(const QString& line)>;
// Writes each line to standard output (write errors are ignored).
TTraceSink StdoutTrace();

class TGenerator {
 public:
  TGenerator();

  // Loads the library file into a fresh candidate pool; the candidate count.
  // False in *read (with errorText) when the file could not be read.
  int LoadCandidates(const QString& libraryPath, bool* read = nullptr, QString* errorText = nullptr);
  // A pool from entries at hand (tests, benchmarks).
  void SetCandidates(std::vector<TPlaylistEntry> entries);
  TCandidatePool& Pool() { return FPool; }

  void ClearUsed();
  void SetDontRepeatTracks(bool on) { FDontRepeatTracks = on; }
  void SetDontRepeatArtists(bool on) { FDontRepeatArtists = on; }
  void SetOptions(const TGenOptions& options) { FOptions = options; }
  const TGenOptions& Options() const { return FOptions; }
  void SetFixedSeed(std::optional<uint64_t> seed) { FRandom.SetFixedSeed(seed); }
  void SetTrace(TTraceSink sink) { FTrace = std::move(sink); }
  // How entries of auxiliary lists without a length are measured.
  void SetMeasure(TMeasure measure) { FMeasure = std::move(measure); }
  // Deviation handed from the first to the second run of a generation that
  // crosses midnight.
  double CarriedDeviation() const { return FCarried; }
  void SetCarriedDeviation(double minutes) { FCarried = minutes; }

  // One run each; the file is written also when the run fails.
  TRunResult GenerateByCount(const QString& outFile, int target, const TGenParams& params);
  TRunResult GenerateByTime(const QString& outFile, int startHour, int minutes, const TGenParams& params);

  // Deletes the output file, creates its folder, loads the library and runs
  // count mode, or time mode once or (across midnight) twice.
  TGenResult Generate(const TGenRequest& request, const QString& outFile);

  // Items placed by the last run, in order, and the rule that placed each.
  const std::vector<TPlaylistEntry>& Output() const { return FOutput; }
  const std::vector<TPlacement>& OutputRules() const { return FOutputRules; }
  QString LastSaveError() const { return FSaveError; }

 private:
  bool TrackOk(int pos);
  bool ArtistOk(int pos);
  void MarkUsed(int pos);
  void CommonStart(const TGenParams& params, bool timeMode);
  void Append(const TPlaylistEntry& entry, TPlacement rule);
  bool JinglePick(int order);
  const TPlaylistEntry& RotationPick(int order);
  void ShuffleJingles();
  bool Save(const QString& outFile, const QStringList& lines);

  TCandidatePool FPool;
  TRandom FRandom;
  TShuffle FShuffle{FRandom};
  TGenOptions FOptions;
  TTraceSink FTrace;
  TMeasure FMeasure;

  bool FDontRepeatTracks = false;
  bool FDontRepeatArtists = false;
  QSet<QString> FUsedFiles;    // trimmed file names, compared exactly
  QSet<QString> FUsedArtists;  // case-folded trimmed artists
  bool FLastTrackOk = true;
  bool FLastArtistOk = true;

  std::vector<TPlaylistEntry> FRotation;
  std::vector<TPlaylistEntry> FJingles;
  std::vector<TPlaylistEntry> FTimeSignals;
  std::vector<TAd> FAds;
  int FJingleIndex = -1;
  int FRotationIndex = -1;

  std::vector<TPlaylistEntry> FOutput;
  std::vector<TPlacement> FOutputRules;
  uint64_t FOutputMs = 0;
  double FCarried = 0;
  QString FSaveError;
};
