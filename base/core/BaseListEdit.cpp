// Changes of many entries at once: one wait for the index build and one new
// generation however many entries change.
#include "BaseList.h"

void TBaseList::AppendMany(std::vector<TPlaylistEntry> entries) {
  if (entries.empty()) return;
  WaitForBuild();
  const size_t first = FEntries.size();
  if (FEntries.empty()) {
    // An empty library takes the vector itself as its slots: no record moves.
    FEntries = std::move(entries);
  } else {
    FEntries.reserve(first + entries.size());
    for (TPlaylistEntry& e : entries) FEntries.push_back(std::move(e));
  }
  const size_t count = FEntries.size() - first;
  FOrder.reserve(FOrder.size() + count);
  FIndexes.reserve(FIndexes.size() + count);
  FTimes.reserve(FTimes.size() + count);
  for (size_t slot = first; slot < FEntries.size(); ++slot) {
    FTimes.push_back(FEntries[slot].time);
    FOrder.push_back(uint32_t(slot));
    FIndexes.push_back(uint32_t(FOrder.size() - 1));
  }
  Changed();
}

void TBaseList::SetTimes(std::span<const std::pair<uint32_t, uint32_t>> positionTimes) {
  if (positionTimes.empty()) return;
  WaitForBuild();
  for (const auto& [position, time] : positionTimes)
    if (position < FOrder.size()) {
      FEntries[FOrder[position]].time = time;
      FTimes[FOrder[position]] = time;
    }
  Changed();
}

void TBaseList::ReplaceMany(std::vector<std::pair<uint32_t, TPlaylistEntry>> positionEntries) {
  if (positionEntries.empty()) return;
  WaitForBuild();
  for (auto& [position, entry] : positionEntries)
    if (position < FOrder.size()) {
      FTimes[FOrder[position]] = entry.time;
      FEntries[FOrder[position]] = std::move(entry);
    }
  Changed();
}

size_t TBaseList::RemoveShownRows(std::span<const size_t> rows) {
  WaitForBuild();
  constexpr uint32_t kGone = UINT32_MAX;
  std::vector<uint32_t> newSlot(FEntries.size(), 0);
  size_t count = 0;
  for (const size_t r : rows) {
    if (r >= FIndexes.size()) continue;
    uint32_t& mark = newSlot[FOrder[FIndexes[r]]];
    if (mark == kGone) continue;
    mark = kGone;
    ++count;
  }
  if (count == 0) return 0;
  // Slots keep their relative order; every kept entry moves down at most.
  uint32_t out = 0;
  for (size_t slot = 0; slot < FEntries.size(); ++slot) {
    if (newSlot[slot] == kGone) continue;
    if (out != slot) {
      FEntries[out] = std::move(FEntries[slot]);
      FTimes[out] = FTimes[slot];
    }
    newSlot[slot] = out++;
  }
  FEntries.resize(out);
  FTimes.resize(out);
  // Library positions: the kept ones in their order, mapped to their new slots.
  std::vector<uint32_t> newPosition(FOrder.size(), kGone);
  uint32_t position = 0;
  for (size_t i = 0; i < FOrder.size(); ++i) {
    const uint32_t slot = newSlot[FOrder[i]];
    if (slot == kGone) continue;
    newPosition[i] = position;
    FOrder[position++] = slot;
  }
  FOrder.resize(position);
  size_t shown = 0;
  for (const uint32_t pos : FIndexes)
    if (newPosition[pos] != kGone) FIndexes[shown++] = newPosition[pos];
  FIndexes.resize(shown);
  Changed();
  FLastFilter = {};
  return count;
}
