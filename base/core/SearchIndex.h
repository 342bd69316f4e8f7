#pragma once
// The texts the filter boxes match, folded once per library: for each of the
// eight filtered fields one contiguous block of upper-cased UTF-8 text, entries
// separated by a NUL byte, with the offset of every entry. A filter keystroke is
// then a memmem scan over one block, and a keystroke that only narrows the
// patterns rescans just the entries of the current result.
//
// An index is immutable once built and shared through shared_ptr, so a filter
// pass running on a worker thread keeps the blocks it reads alive whatever the
// library does meanwhile; the pass never touches the entries themselves.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BaseType.h"

// The filter boxes Edit1..Edit8 in order, and the field each one matches.
enum TFilterField : int {
  ffTitle = 0,
  ffArtist,
  ffAlbum,
  ffYear,
  ffGenre,
  ffComment,
  ffTime,  // the duration as the Time column shows it
  ffFileName,
  kFilterFieldCount
};
using TFilterTexts = std::array<QString, kFilterFieldCount>;

// The text an entry offers to a filter field, before folding.
QString FilterFieldText(const TPlaylistEntry& entry, TFilterField field);

// Upper-cases text as the filter compares it (the user's locale's rules) and
// appends it as UTF-8. NUL characters become blanks so no match can span entries.
void AppendFolded(const QString& text, std::string& out);
std::string Folded(const QString& text);

class TSearchIndex {
 public:
  // Folds the filtered fields of all entries; the fields are built in parallel.
  // order[i] is the entry at library position i (empty: the entries' own order).
  static std::shared_ptr<const TSearchIndex> Build(const std::vector<TPlaylistEntry>& entries,
                                                   const std::vector<uint32_t>& order = {});

  // The same blocks for the same entries in another library order. No text is copied.
  std::shared_ptr<const TSearchIndex> WithOrder(const std::vector<uint32_t>& order) const;

  size_t Count() const { return FCount; }
  // Folded text of the entry at a library position.
  std::string_view Text(TFilterField field, uint32_t position) const;

  // Library positions, ascending, of the entries whose field contains the folded
  // pattern; candidates (ascending positions) limit the scan when given. A large
  // scan runs on the global thread pool, the caller's thread taking part.
  std::vector<uint32_t> Find(TFilterField field, std::string_view pattern) const;
  std::vector<uint32_t> Narrow(TFilterField field, std::string_view pattern,
                               const std::vector<uint32_t>& candidates) const;

 private:
  struct TBlock {
    std::string text;
    std::vector<uint32_t> offsets;  // Count() + 1 entries; entry k is [offsets[k], offsets[k+1] - 1)
  };
  static std::vector<uint32_t> FindIn(const TBlock& b, size_t from, size_t to, std::string_view pattern);

  std::shared_ptr<const std::array<TBlock, kFilterFieldCount>> FBlocks;
  // Blocks are laid out in the order of the entries' slots. While that is
  // the library order (FIdentity) the two maps are empty: a block entry is
  // its library position, and a million entries save 8 MB.
  size_t FCount = 0;
  std::vector<uint32_t> FBlockOf;     // library position -> block entry
  std::vector<uint32_t> FPositionOf;  // block entry -> library position
  bool FIdentity = true;
};

// One filter pass: what the boxes held and the library generation it ran on.
struct TFilterResult {
  uint64_t generation = 0;
  std::array<std::string, kFilterFieldCount> patterns;  // folded box texts
  bool active = false;                                  // some box held text
  std::vector<uint32_t> rows;                           // library positions in library order
};

// Folded patterns of the boxes.
std::array<std::string, kFilterFieldCount> FoldedPatterns(const TFilterTexts& texts);

// Runs a pass over index. When previous ran on the same generation and every
// new pattern contains the previous pattern of its box, only previous's rows
// are examined. Safe to run on any thread.
TFilterResult RunFilter(const std::shared_ptr<const TSearchIndex>& index, uint64_t generation,
                        const std::array<std::string, kFilterFieldCount>& patterns,
                        const TFilterResult* previous = nullptr);
