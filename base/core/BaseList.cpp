#include "BaseList.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>

#include "ListColumns.h"

QString FormatTotal(const TDurationTotal& total) {
  QString text = FormatHourMinSec(total.ms);
  if (total.unknown) text += QLatin1Char('+');
  return text;
}

void TBaseList::Changed() { ++FGeneration; }

void TBaseList::ShowAll() {
  FIndexes.resize(FList2.size());
  std::iota(FIndexes.begin(), FIndexes.end(), 0u);
  FFiltered = false;
  FLastFilter = {};
}

void TBaseList::Assign(std::vector<TPlaylistEntry> entries) {
  FList2 = std::move(entries);
  Changed();
  FIndex.reset();
  ShowAll();
}

void TBaseList::Append(TPlaylistEntry entry) {
  FList2.push_back(std::move(entry));
  FIndexes.push_back(uint32_t(FList2.size() - 1));
  Changed();
}

void TBaseList::Replace(size_t position, TPlaylistEntry entry) {
  if (position >= FList2.size()) return;
  FList2[position] = std::move(entry);
  Changed();
}

size_t TBaseList::DeleteShownRows(std::vector<size_t> rows) {
  std::vector<bool> removed(FList2.size(), false);
  size_t count = 0;
  for (const size_t r : rows)
    if (r < FIndexes.size() && !removed[FIndexes[r]]) {
      removed[FIndexes[r]] = true;
      ++count;
    }
  if (count == 0) return 0;
  // New library position of every kept entry.
  std::vector<uint32_t> newPosition(FList2.size());
  size_t kept = 0;
  for (size_t i = 0; i < FList2.size(); ++i) {
    newPosition[i] = uint32_t(kept);
    if (!removed[i]) {
      if (kept != i) FList2[kept] = std::move(FList2[i]);
      ++kept;
    }
  }
  FList2.resize(kept);
  size_t out = 0;
  for (const uint32_t pos : FIndexes)
    if (!removed[pos]) FIndexes[out++] = newPosition[pos];
  FIndexes.resize(out);
  Changed();
  // A kept filter result names the old positions; the shown rows above are current.
  FLastFilter = {};
  return count;
}

std::shared_ptr<const TSearchIndex> TBaseList::SearchIndex() {
  if (!FIndex || FIndexGeneration != FGeneration) {
    FIndex = TSearchIndex::Build(FList2);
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

template <class TKey>
void SortOrder(std::vector<uint32_t>& order, int direction, const TKey& key) {
  if (direction > 0)
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  else
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(b) < key(a); });
}

const QString& SortText(const TPlaylistEntry& e, int column) {
  switch (column) {
    case lcArtist:
      return e.artist;
    case lcTitle:
      return e.title;
    case lcAlbum:
      return e.album;
    case lcYear:
      return e.year;
    case lcGenre:
      return e.genre;
    case lcComment:
      return e.comment;
    case lcFileName:
      return e.filename;
    case lcDateAdded:
      return e.DateAdded;
    case lcBPM:
      return e.BPM;
    default:
      return e.Language;
  }
}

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

}  // namespace

void TBaseList::SortByColumn(int column, const QCollator& collator) {
  ResetFilter();
  FDirection = -FDirection;
  if (column < 0 || column >= kListColumnCount) return;
  const size_t n = FList2.size();
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  if (IsTextColumn(column)) {
    // Sort keys once per entry, built in chunks on the pool, each chunk with its
    // own collator (a collator is not shared between threads).
    constexpr size_t kChunk = 1 << 15;
    std::vector<std::vector<QCollatorSortKey>> chunks((n + kChunk - 1) / kChunk);
    std::vector<size_t> chunkIds(chunks.size());
    std::iota(chunkIds.begin(), chunkIds.end(), size_t(0));
    QtConcurrent::blockingMap(chunkIds, [&](size_t c) {
      QCollator local(collator);
      local.setCaseSensitivity(Qt::CaseInsensitive);
      const size_t end = std::min(n, (c + 1) * kChunk);
      chunks[c].reserve(end - c * kChunk);
      for (size_t i = c * kChunk; i < end; ++i)
        chunks[c].push_back(local.sortKey(SortText(FList2[i], column)));
    });
    const auto key = [&](uint32_t i) -> const QCollatorSortKey& { return chunks[i / kChunk][i % kChunk]; };
    if (FDirection > 0)
      std::sort(order.begin(), order.end(),
                [&](uint32_t a, uint32_t b) { return key(a).compare(key(b)) < 0; });
    else
      std::sort(order.begin(), order.end(),
                [&](uint32_t a, uint32_t b) { return key(b).compare(key(a)) < 0; });
  } else {
    std::vector<int64_t> numbers(n);
    for (size_t i = 0; i < n; ++i) numbers[i] = SortNumber(FList2[i], column);
    SortOrder(order, FDirection, [&](uint32_t i) { return numbers[i]; });
  }
  std::vector<TPlaylistEntry> sorted;
  sorted.reserve(n);
  for (const uint32_t i : order) sorted.push_back(std::move(FList2[i]));
  FList2 = std::move(sorted);
  const bool indexCurrent = FIndex && FIndexGeneration == FGeneration;
  Changed();
  if (indexCurrent) {
    FIndex = FIndex->Reordered(order);
    FIndexGeneration = FGeneration;
  }
}

TDurationTotal TBaseList::LibraryTotal() const {
  TDurationTotal t;
  for (const TPlaylistEntry& e : FList2) {
    t.ms += e.time;
    t.unknown = t.unknown || e.time == 0;
  }
  return t;
}

TDurationTotal TBaseList::RowsTotal(std::span<const TRowRange> ranges) const {
  TDurationTotal t;
  for (const TRowRange& r : ranges)
    for (size_t row = r.first; row <= r.last && row < FIndexes.size(); ++row) {
      const uint32_t time = FList2[FIndexes[row]].time;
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
