#pragma once
// The library's statistics, without a window. The window's thread takes a
// snapshot (the few fields the figures need, its own copies), and a worker
// computes every figure from it alone, so nothing the worker reads can be
// changed or freed by the library meanwhile. Each phase polls a stop flag
// every few thousand entries and returns early when it is set.
#include <QLocale>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "BaseType.h"

class TBaseList;

// The text of a figure not computed yet, and of one there is nothing for.
inline constexpr const char* kStatWait = "<wait>";
inline constexpr const char* kStatUnknown = "<unknown>";
// The size of one entry record that the database size figure counts.
inline constexpr int kEntryRecordBytes = 112;

struct TStatSnapshot {
  std::vector<uint32_t> times;  // ms, in library order
  std::vector<int64_t> sizes;
  std::vector<QString> years, genres, artists;
  uint64_t generation = 0;  // of the library the snapshot was taken from
  size_t Count() const { return times.size(); }
};
TStatSnapshot TakeStatSnapshot(const TBaseList& list);

// Whole seconds of a duration: ms / 1000 rounded to the nearest, halves to even.
int64_t RoundedSeconds(uint32_t ms);
// "%d sec (%.2d:%.2d min)".
QString DurationText(int64_t seconds);

// Shortest, longest and average track by whole seconds. Entries of 0 seconds
// are neither the shortest nor counted in the average; ties keep the earlier.
struct TDurationStats {
  int64_t shortest = 0, longest = 0, average = 0;
  long shortestAt = -1, longestAt = -1;  // library positions; -1: no such track
  bool zeros = false;                    // some entry counts as 0 seconds
};
TDurationStats ComputeDurations(std::span<const uint32_t> times, const std::atomic<bool>& stop);
// The three duration texts, each with " *" when zeros is set.
QString ShortestText(const TDurationStats& d);
QString LongestText(const TDurationStats& d);
QString AverageText(const TDurationStats& d);

// The most frequent non-blank text (exact texts; lower-cased first when asked).
// Equal counts go to the text that sorts first without regard to letter case,
// then by the exact text, so "abc" and "ABC" stay apart. kStatUnknown when
// every text is blank (empty or only blanks).
QString MostPopular(std::span<const QString> texts, bool lowerCase, const std::atomic<bool>& stop);
// Number of different artists: non-blank names, trimmed, without regard to
// letter case.
int64_t CountArtists(std::span<const QString> artists, const std::atomic<bool>& stop);

// Sum of size / 1024 over the entries; progress gets each new whole percentage.
double TotalKilobytes(std::span<const int64_t> sizes, const std::atomic<bool>& stop,
                      const std::function<void(int percent)>& progress = {});
// "%.0n KB (%.2f GB)": kilobytes with group separators, gigabytes with two decimals.
QString FileSizeText(double kilobytes, const QLocale& locale = QLocale());
// "%.2f KB" of count x 112 / 1024.
QString DatabaseSizeText(size_t count, const QLocale& locale = QLocale());

// The lines of the track information box, CR LF between them, values trimmed.
QString TrackInfoText(const TPlaylistEntry& entry);

// Every figure the worker computes. Texts not reached before a stop stay kStatWait.
struct TStatFigures {
  QString shortest = kStatWait, longest = kStatWait, average = kStatWait;
  QString genre = kStatWait, year = kStatWait, artists = kStatWait, fileSize = kStatWait;
  long shortestAt = -1, longestAt = -1;
};
// The figures of the duration, genre, year and artist phase (the three text
// figures on all cores at once).
void ComputeQuickFigures(const TStatSnapshot& snapshot, TStatFigures& figures, const std::atomic<bool>& stop);
