#include "BaseList.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <numeric>

#include "ListColumns.h"

QString FormatTotal(const TDurationTotal& total) {
  QString text = FormatHourMinSec(total.ms);
  if (total.unknown) text += QLatin1Char('+');
  return text;
}

TBaseList::~TBaseList() { WaitForBuild(); }

void TBaseList::Changed() { ++FGeneration; }

void TBaseList::WaitForBuild() {
  if (!FBuild.isValid()) return;
  std::shared_ptr<const TSearchIndex> built = FBuild.result();
  FBuild = {};
  // Entries change only after this wait, so the build saw its generation.
  if (FBuildGeneration == FGeneration) {
    FIndex = std::move(built);
    FIndexGeneration = FBuildGeneration;
  }
}

void TBaseList::BuildSearchIndexAsync() {
  WaitForBuild();
  if (FIndex && FIndexGeneration == FGeneration) return;
  FBuildGeneration = FGeneration;
  FBuild = QtConcurrent::run(
      [entries = &FEntries, order = FOrder] { return TSearchIndex::Build(*entries, order); });
}

void TBaseList::ShowAll() {
  FIndexes.resize(FOrder.size());
  std::iota(FIndexes.begin(), FIndexes.end(), 0u);
  FFiltered = false;
  FLastFilter = {};
}

void TBaseList::Assign(std::vector<TPlaylistEntry> entries) {
  WaitForBuild();
  FEntries = std::move(entries);
  FTimes.resize(FEntries.size());
  for (size_t i = 0; i < FEntries.size(); ++i) FTimes[i] = FEntries[i].time;
  FOrder.resize(FEntries.size());
  std::iota(FOrder.begin(), FOrder.end(), 0u);
  Changed();
  FIndex.reset();
  ShowAll();
}

void TBaseList::Append(TPlaylistEntry entry) {
  WaitForBuild();
  FTimes.push_back(entry.time);
  FEntries.push_back(std::move(entry));
  FOrder.push_back(uint32_t(FEntries.size() - 1));
  FIndexes.push_back(uint32_t(FOrder.size() - 1));
  Changed();
}

void TBaseList::Replace(size_t position, TPlaylistEntry entry) {
  WaitForBuild();
  if (position >= FOrder.size()) return;
  FTimes[FOrder[position]] = entry.time;
  FEntries[FOrder[position]] = std::move(entry);
  Changed();
}


std::shared_ptr<const TSearchIndex> TBaseList::SearchIndex() {
  WaitForBuild();
  if (!FIndex || FIndexGeneration != FGeneration) {
    FIndex = TSearchIndex::Build(FEntries, FOrder);
    FIndexGeneration = FGeneration;
  }
  return FIndex;
}

bool TBaseList::ApplyFilter(TFilterResult result) {
  if (result.generation != FGeneration) return false;
  FIndexes = result.rows;
  FFiltered = true;
  FLastFilter = std::move(result);
  return true;
}

void TBaseList::Filter(const TFilterTexts& texts) {
  ApplyFilter(RunFilter(SearchIndex(), FGeneration, FoldedPatterns(texts), LastFilter()));
}

void TBaseList::ResetFilter() { ShowAll(); }

namespace {

int64_t SortNumber(const TPlaylistEntry& e, int column) {
  switch (column) {
    case lcTime:
      return e.time;
    case lcSize:
      return e.size;
    case lcRating:
      return e.Rating;
    case lcGender:
      return e.Gender;
    default:
      return e.PlayCount;
  }
}

// The slots ordered by the column's text (ascending, equal texts in no
// particular order). Sort keys are built once per entry; the slots are then
// split into buckets by sampled splitters and the buckets sorted, all on the
// pool, each task with its own collator.
std::vector<uint32_t> SlotsByText(const std::vector<TPlaylistEntry>& entries, int column,
                                  const QCollator& collator) {
  const size_t n = entries.size();
  constexpr size_t kChunk = 1 << 14;
  const size_t chunkCount = (n + kChunk - 1) / kChunk;
  std::vector<std::vector<QCollatorSortKey>> keys(chunkCount);
  std::vector<size_t> chunkIds(chunkCount);
  std::iota(chunkIds.begin(), chunkIds.end(), size_t(0));
  QtConcurrent::blockingMap(chunkIds, [&](size_t c) {
    QCollator local(collator);
    local.setCaseSensitivity(Qt::CaseInsensitive);
    const size_t end = std::min(n, (c + 1) * kChunk);
    keys[c].reserve(end - c * kChunk);
    for (size_t i = c * kChunk; i < end; ++i) keys[c].push_back(local.sortKey(*TextField(entries[i], column)));
  });
  const auto key = [&](uint32_t slot) -> const QCollatorSortKey& {
    return keys[slot / kChunk][slot % kChunk];
  };
  const auto less = [&](uint32_t a, uint32_t b) { return key(a).compare(key(b)) < 0; };

  // Splitters from an evenly spaced sample.
  constexpr size_t kBuckets = 128;
  std::vector<uint32_t> splitters;
  if (n > kBuckets * 4) {
    std::vector<uint32_t> sample;
    for (size_t i = 0; i < kBuckets * 8; ++i) sample.push_back(uint32_t(i * n / (kBuckets * 8)));
    std::sort(sample.begin(), sample.end(), less);
    for (size_t b = 1; b < kBuckets; ++b) splitters.push_back(sample[b * 8]);
  }
  std::vector<uint8_t> bucketOf(n);
  QtConcurrent::blockingMap(chunkIds, [&](size_t c) {
    const size_t end = std::min(n, (c + 1) * kChunk);
    for (size_t i = c * kChunk; i < end; ++i)
      bucketOf[i] = uint8_t(std::upper_bound(splitters.begin(), splitters.end(), uint32_t(i), less) -
                            splitters.begin());
  });
  std::vector<size_t> start(kBuckets + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start[bucketOf[i] + 1];
  for (size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
  std::vector<uint32_t> sorted(n);
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) sorted[fill[bucketOf[i]]++] = uint32_t(i);
  std::vector<size_t> buckets(kBuckets);
  std::iota(buckets.begin(), buckets.end(), size_t(0));
  QtConcurrent::blockingMap(buckets, [&](size_t b) {
    std::sort(sorted.begin() + ptrdiff_t(start[b]), sorted.begin() + ptrdiff_t(start[b + 1]), less);
  });
  return sorted;
}

// The slots in library order sorted by the column's number, ascending. The
// keys are gathered slot by slot (one streaming pass over the entries); 32-bit
// keys go with their slot into one 64-bit word sorted by its upper half in two
// radix passes, 64-bit sizes by a comparison sort.
std::vector<uint32_t> SlotsByNumber(const std::vector<TPlaylistEntry>& entries,
                                    const std::vector<uint32_t>& times, const std::vector<uint32_t>& order,
                                    int column) {
  const size_t n = order.size();
  std::vector<uint32_t> result(n);
  if (column == lcSize) {
    std::vector<int64_t> sizeOf(entries.size());
    for (size_t s = 0; s < entries.size(); ++s) sizeOf[s] = entries[s].size;
    std::vector<std::pair<int64_t, uint32_t>> keyed(n);
    for (size_t i = 0; i < n; ++i) keyed[i] = {sizeOf[order[i]], order[i]};
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < n; ++i) result[i] = keyed[i].second;
    return result;
  }
  std::vector<uint32_t> keyOf;
  if (column != lcTime) {
    // Signed values: flipping the sign bit orders them as unsigned words.
    keyOf.resize(entries.size());
    for (size_t s = 0; s < entries.size(); ++s)
      keyOf[s] = uint32_t(SortNumber(entries[s], column)) ^ 0x80000000u;
  }
  const std::vector<uint32_t>& keys = column == lcTime ? times : keyOf;
  std::vector<uint64_t> packed(n), scratch(n);
  for (size_t i = 0; i < n; ++i) packed[i] = uint64_t(keys[order[i]]) << 32 | order[i];
  for (const int shift : {32, 48}) {
    std::vector<size_t> count(65537, 0);
    for (const uint64_t v : packed) ++count[((v >> shift) & 0xFFFF) + 1];
    for (size_t b = 0; b < 65536; ++b) count[b + 1] += count[b];
    for (const uint64_t v : packed) scratch[count[(v >> shift) & 0xFFFF]++] = v;
    packed.swap(scratch);
  }
  for (size_t i = 0; i < n; ++i) result[i] = uint32_t(packed[i]);
  return result;
}

}  // namespace

void TBaseList::SortByColumn(int column, const QCollator& collator) {
  WaitForBuild();
  ResetFilter();
  FDirection = -FDirection;
  if (column < 0 || column >= kListColumnCount) return;
  if (IsTextColumn(column)) {
    FOrder = SlotsByText(FEntries, column, collator);
    if (FDirection < 0) std::reverse(FOrder.begin(), FOrder.end());
  } else {
    FOrder = SlotsByNumber(FEntries, FTimes, FOrder, column);
    if (FDirection < 0) std::reverse(FOrder.begin(), FOrder.end());
  }
  const bool indexCurrent = FIndex && FIndexGeneration == FGeneration;
  Changed();
  ShowAll();
  if (indexCurrent) {
    FIndex = FIndex->WithOrder(FOrder);
    FIndexGeneration = FGeneration;
  }
}

TDurationTotal TBaseList::LibraryTotal() const {
  TDurationTotal t;
  for (const uint32_t time : FTimes) {
    t.ms += time;
    t.unknown = t.unknown || time == 0;
  }
  return t;
}

TDurationTotal TBaseList::RowsTotal(std::span<const TRowRange> ranges) const {
  TDurationTotal t;
  for (const TRowRange& r : ranges)
    for (size_t row = r.first; row <= r.last && row < FIndexes.size(); ++row) {
      const uint32_t time = FTimes[FOrder[FIndexes[row]]];
      t.ms += time;
      t.unknown = t.unknown || time == 0;
    }
  return t;
}

long NextRowAfter(long firstSelected, size_t rowCount) {
  if (rowCount == 0) return -1;
  if (firstSelected < 0) return 0;
  return std::min<long>(firstSelected + 1, long(rowCount) - 1);
}
