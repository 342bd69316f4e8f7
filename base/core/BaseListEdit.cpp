// Changes of many entries at once: one wait for the index build and one new
// generation however many entries change.
#include "BaseList.h"

void TBaseList::AppendMany(std::vector<TPlaylistEntry> entries) {
  if (entries.empty()) return;
  WaitForBuild();
  FEntries.reserve(FEntries.size() + entries.size());
  FOrder.reserve(FOrder.size() + entries.size());
  FIndexes.reserve(FIndexes.size() + entries.size());
  for (TPlaylistEntry& e : entries) {
    FEntries.push_back(std::move(e));
    FOrder.push_back(uint32_t(FEntries.size() - 1));
    FIndexes.push_back(uint32_t(FOrder.size() - 1));
  }
  Changed();
}

void TBaseList::SetTimes(std::span<const std::pair<uint32_t, uint32_t>> positionTimes) {
  if (positionTimes.empty()) return;
  WaitForBuild();
  for (const auto& [position, time] : positionTimes)
    if (position < FOrder.size()) FEntries[FOrder[position]].time = time;
  Changed();
}

void TBaseList::ReplaceMany(std::vector<std::pair<uint32_t, TPlaylistEntry>> positionEntries) {
  if (positionEntries.empty()) return;
  WaitForBuild();
  for (auto& [position, entry] : positionEntries)
    if (position < FOrder.size()) FEntries[FOrder[position]] = std::move(entry);
  Changed();
}
