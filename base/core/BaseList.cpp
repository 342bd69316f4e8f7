#include "BaseList.h"

#include <QHash>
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
  FOrder.resize(FEntries.size());
  std::iota(FOrder.begin(), FOrder.end(), 0u);
  Changed();
  FIndex.reset();
  ShowAll();
}

void TBaseList::Append(TPlaylistEntry entry) {
  WaitForBuild();
  FEntries.push_back(std::move(entry));
  FOrder.push_back(uint32_t(FEntries.size() - 1));
  FIndexes.push_back(uint32_t(FOrder.size() - 1));
  Changed();
}

void TBaseList::Replace(size_t position, TPlaylistEntry entry) {
  WaitForBuild();
  if (position >= FOrder.size()) return;
  FEntries[FOrder[position]] = std::move(entry);
  Changed();
}

size_t TBaseList::DeleteShownRows(std::vector<size_t> rows) {
  WaitForBuild();
  std::vector<bool> removed(FOrder.size(), false);
  size_t count = 0;
  for (const size_t r : rows)
    if (r < FIndexes.size() && !removed[FIndexes[r]]) {
      removed[FIndexes[r]] = true;
      ++count;
    }
  if (count == 0) return 0;
  // The kept entries move into slots in library order; newPosition maps old
  // library positions to new ones.
  std::vector<TPlaylistEntry> kept;
  kept.reserve(FOrder.size() - count);
  std::vector<uint32_t> newPosition(FOrder.size());
  for (size_t i = 0; i < FOrder.size(); ++i) {
    newPosition[i] = uint32_t(kept.size());
    if (!removed[i]) kept.push_back(std::move(FEntries[FOrder[i]]));
  }
  FEntries = std::move(kept);
  FOrder.resize(FEntries.size());
  std::iota(FOrder.begin(), FOrder.end(), 0u);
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

// The rank of every slot's text in collation order (equal texts, equal ranks).
// Each distinct text gets its sort key once; the keys are built and sorted in
// chunks on the pool, each chunk with its own collator.
std::vector<uint32_t> TextRanks(const std::vector<TPlaylistEntry>& entries, int column,
                                const QCollator& collator) {
  QHash<QString, uint32_t> ids;
  ids.reserve(qsizetype(entries.size() / 4));
  std::vector<QString> texts;
  std::vector<uint32_t> idOf(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const QString& t = SortText(entries[i], column);
    auto it = ids.constFind(t);
    if (it == ids.constEnd()) {
      it = ids.insert(t, uint32_t(texts.size()));
      texts.push_back(t);
    }
    idOf[i] = *it;
  }
  ids.clear();
  const size_t u = texts.size();
  constexpr size_t kChunk = 1 << 14;
  const size_t chunkCount = (u + kChunk - 1) / kChunk;
  std::vector<std::vector<QCollatorSortKey>> keys(chunkCount);
  std::vector<std::vector<uint32_t>> sorted(chunkCount);
  std::vector<size_t> chunkIds(chunkCount);
  std::iota(chunkIds.begin(), chunkIds.end(), size_t(0));
  const auto key = [&](uint32_t id) -> const QCollatorSortKey& { return keys[id / kChunk][id % kChunk]; };
  const auto less = [&](uint32_t a, uint32_t b) { return key(a).compare(key(b)) < 0; };
  QtConcurrent::blockingMap(chunkIds, [&](size_t c) {
    QCollator local(collator);
    local.setCaseSensitivity(Qt::CaseInsensitive);
    const size_t end = std::min(u, (c + 1) * kChunk);
    keys[c].reserve(end - c * kChunk);
    for (size_t i = c * kChunk; i < end; ++i) keys[c].push_back(local.sortKey(texts[i]));
  });
  QtConcurrent::blockingMap(chunkIds, [&](size_t c) {
    const size_t end = std::min(u, (c + 1) * kChunk);
    sorted[c].resize(end - c * kChunk);
    std::iota(sorted[c].begin(), sorted[c].end(), uint32_t(c * kChunk));
    std::sort(sorted[c].begin(), sorted[c].end(), less);
  });
  // Merge the sorted chunks pairwise, the pairs of a round in parallel.
  while (sorted.size() > 1) {
    std::vector<size_t> pairs(sorted.size() / 2);
    std::iota(pairs.begin(), pairs.end(), size_t(0));
    std::vector<std::vector<uint32_t>> merged(pairs.size() + sorted.size() % 2);
    QtConcurrent::blockingMap(pairs, [&](size_t p) {
      const auto &a = sorted[2 * p], &b = sorted[2 * p + 1];
      merged[p].resize(a.size() + b.size());
      std::merge(a.begin(), a.end(), b.begin(), b.end(), merged[p].begin(), less);
    });
    if (sorted.size() % 2) merged.back() = std::move(sorted.back());
    sorted = std::move(merged);
  }
  std::vector<uint32_t> rankOfId(u);
  if (u) {
    const std::vector<uint32_t>& byKey = sorted.front();
    uint32_t rank = 0;
    for (size_t i = 0; i < u; ++i) {
      if (i > 0 && key(byKey[i - 1]).compare(key(byKey[i])) != 0) ++rank;
      rankOfId[byKey[i]] = rank;
    }
  }
  for (uint32_t& id : idOf) id = rankOfId[id];
  return idOf;
}

}  // namespace

void TBaseList::SortByColumn(int column, const QCollator& collator) {
  WaitForBuild();
  ResetFilter();
  FDirection = -FDirection;
  if (column < 0 || column >= kListColumnCount) return;
  // The key of every slot, then the slots sorted by key: a sort of plain numbers.
  std::vector<std::pair<int64_t, uint32_t>> keyed(FOrder.size());
  if (IsTextColumn(column)) {
    const std::vector<uint32_t> ranks = TextRanks(FEntries, column, collator);
    for (size_t i = 0; i < FOrder.size(); ++i) keyed[i] = {ranks[FOrder[i]], FOrder[i]};
  } else {
    for (size_t i = 0; i < FOrder.size(); ++i)
      keyed[i] = {SortNumber(FEntries[FOrder[i]], column), FOrder[i]};
  }
  // Equal keys keep no particular order (the slot is no part of the comparison).
  if (FDirection > 0)
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  else
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) FOrder[i] = keyed[i].second;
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
  for (const TPlaylistEntry& e : FEntries) {
    t.ms += e.time;
    t.unknown = t.unknown || e.time == 0;
  }
  return t;
}

TDurationTotal TBaseList::RowsTotal(std::span<const TRowRange> ranges) const {
  TDurationTotal t;
  for (const TRowRange& r : ranges)
    for (size_t row = r.first; row <= r.last && row < FIndexes.size(); ++row) {
      const uint32_t time = At(FIndexes[row]).time;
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
