#pragma once
// The music library's model, without widgets: the complete library `List2`
// (which owns the entries), the shown list as the library positions of its rows
// (`Indexes`; the row r shows At(Indexes[r]), so the two can never fall out of
// step), the filter, the column sort and the totals.
//
// The entries stay where they were loaded; the library order is a vector of
// their slots, so a sort moves 4-byte numbers, not records.
//
// Every change that moves, adds or removes entries raises the generation; a
// filter pass carries the generation it ran on and its result is taken only
// while the library is still that generation. Passes read a TSearchIndex that
// they share, never the entries, so no command can free what a pass reads.
// All members are called on one thread (the window's); only RunFilter over
// the index returned by SearchIndex() may run elsewhere.
#include <QCollator>
#include <QFuture>
#include <memory>
#include <span>
#include <vector>

#include "BaseType.h"
#include "SearchIndex.h"

// A duration total: the sum and whether some entry had an unknown (0) duration,
// which makes the sum a lower bound.
struct TDurationTotal {
  int64_t ms = 0;
  bool unknown = false;
  bool operator==(const TDurationTotal&) const = default;
};
// "%d:%.2d:%.2d", with "+" appended for a lower bound.
QString FormatTotal(const TDurationTotal& total);

// A run of selected rows, first..last inclusive.
struct TRowRange {
  size_t first = 0;
  size_t last = 0;
};

class TBaseList {
 public:
  TBaseList() = default;
  ~TBaseList();
  TBaseList(const TBaseList&) = delete;
  TBaseList& operator=(const TBaseList&) = delete;

  // The complete library: its length and the entry at a library position.
  size_t Count() const { return FOrder.size(); }
  const TPlaylistEntry& At(size_t position) const { return FEntries[FOrder[position]]; }
  // The entries in their slots and the slot of each library position, for
  // writing the library without copying it.
  const std::vector<TPlaylistEntry>& Slots() const { return FEntries; }
  const std::vector<uint32_t>& Order() const { return FOrder; }

  // The shown list: its length, its entries and their library positions.
  size_t ShownCount() const { return FIndexes.size(); }
  const TPlaylistEntry& Shown(size_t row) const { return At(FIndexes[row]); }
  const std::vector<uint32_t>& Indexes() const { return FIndexes; }
  // True while a filter pass's result is shown (also when it matched everything).
  bool IsFiltered() const { return FFiltered; }
  uint64_t Generation() const { return FGeneration; }

  // Replaces the whole library (open, new, clear) and shows all of it.
  void Assign(std::vector<TPlaylistEntry> entries);
  void Clear() { Assign({}); }
  // Appends to the library and to the shown list, also under a filter that the
  // entry would not match (the filter is not run again).
  void Append(TPlaylistEntry entry);
  // Replaces the entry at a library position (tags read again).
  void Replace(size_t position, TPlaylistEntry entry);
  // Many changes as one (a scan, the count pass, maintenance): appends in
  // order, sets durations, replaces entries at library positions.
  void AppendMany(std::vector<TPlaylistEntry> entries);
  void SetTimes(std::span<const std::pair<uint32_t, uint32_t>> positionTimes);
  void ReplaceMany(std::vector<std::pair<uint32_t, TPlaylistEntry>> positionEntries);
  // Removes the entries of the given shown rows from the library; the other
  // shown rows stay shown, in order. The slots are compacted in place, so
  // deleting a tenth of a million entries costs about one pass over the kept
  // ones. Rows may come in any order; repeats and rows out of range are
  // ignored. Returns the number removed.
  size_t RemoveShownRows(std::span<const size_t> rows);

  // The index for filter passes over the current generation (built when the
  // library changed since the last one, or taken from the build under way).
  std::shared_ptr<const TSearchIndex> SearchIndex();
  // Starts building the index on the thread pool, so a library shows before
  // its index is ready. The build reads the entries; every command that
  // changes them waits for it first.
  void BuildSearchIndexAsync();
  // Shows a pass's rows; false (nothing changes) when it ran on another generation.
  bool ApplyFilter(TFilterResult result);
  // Runs a pass here and shows it.
  void Filter(const TFilterTexts& texts);
  // Shows the whole library again.
  void ResetFilter();
  // The last pass shown (for narrowing the next one); nullptr after a reset.
  const TFilterResult* LastFilter() const { return FFiltered ? &FLastFilter : nullptr; }

  // Resets the filter, negates the shared direction (first click: ascending) and
  // sorts the library by the column's comparison; the sorted order becomes the
  // library order. The sort is not stable.
  void SortByColumn(int column, const QCollator& collator);
  int SortDirection() const { return FDirection; }

  TDurationTotal LibraryTotal() const;
  // Sum over the shown rows of the ranges.
  TDurationTotal RowsTotal(std::span<const TRowRange> ranges) const;

 private:
  void Changed();
  void ShowAll();
  void WaitForBuild();

  std::vector<TPlaylistEntry> FEntries;  // List2's records, in load order
  std::vector<uint32_t> FOrder;          // library position -> slot in FEntries
  std::vector<uint32_t> FTimes;          // FEntries[slot].time, compact for the totals
  std::vector<uint32_t> FIndexes;
  bool FFiltered = false;
  uint64_t FGeneration = 1;
  int FDirection = -1;
  std::shared_ptr<const TSearchIndex> FIndex;  // for FIndexGeneration
  uint64_t FIndexGeneration = 0;
  QFuture<std::shared_ptr<const TSearchIndex>> FBuild;  // for FBuildGeneration
  uint64_t FBuildGeneration = 0;
  TFilterResult FLastFilter;
};

// The row the Enter key moves to after the first selected row: the next row,
// the last row when that is the last, row 0 when nothing was selected; -1 for
// an empty list.
long NextRowAfter(long firstSelected, size_t rowCount);
