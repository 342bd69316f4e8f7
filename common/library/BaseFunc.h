#pragma once
// The library file: the "TracksList" XML document (read and written) and the
// legacy ".dfs" record file (read only).
#include <QString>
#include <concepts>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "BaseType.h"

class TTrackBase {
 public:
  // Loads a library chosen by the extension of FN (compared without regard to case):
  // ".xml" is the TracksList document, ".dfs" the legacy record file; any other
  // extension gives no entries. List is cleared first and the entries are appended
  // in file order. The result: for ".dfs" always true (a missing or unreadable file
  // gives the entries read so far); for ".xml" true when the file was read, false
  // when it is missing or cannot be read; false for other extensions. When
  // errorText is given it receives a message the caller can show for a file that
  // could not be read (it stays empty otherwise). Malformed XML is not an error: every
  // Track element that can be recognised is taken, the rest is skipped.
  static bool LoadBase(const QString& FN, std::vector<TPlaylistEntry>& List, QString* errorText = nullptr);

  // The same loaders over bytes already in memory (no file access).
  static void ParseXml(const char* data, size_t size, std::vector<TPlaylistEntry>& List);
  // The file loader's block by block reading over bytes in memory, with blocks of
  // blockSize bytes; gives the same entries as ParseXml.
  static void ParseXmlInBlocks(const char* data, size_t size, size_t blockSize,
                               std::vector<TPlaylistEntry>& List);
  static void ParseDfs(const char* data, size_t size, std::vector<TPlaylistEntry>& List);

  // LoadBase with the XML parsed on several threads (0 = one per core), each over
  // a run of whole Track tags, filling the list in place; the same entries in the
  // same order. A document where a comment, CDATA section or instruction runs
  // across a split is parsed on one thread. Each thread reads its part of the file
  // itself, twice (to count its tags, then to fill their entries), and no copy of the
  // whole file is made; a file that cannot be read, or changes meanwhile, is loaded
  // by LoadBase instead, which says what happened.
  static bool LoadBaseParallel(const QString& FN, std::vector<TPlaylistEntry>& List, int threads = 0,
                               QString* errorText = nullptr);
  static void ParseXmlParallel(const char* data, size_t size, int threads, std::vector<TPlaylistEntry>& List);
};

// The entry at a position of the sequence to write.
using TEntryAt = std::function<const TPlaylistEntry&(size_t)>;

// Writes the entries, in the order given, as a TracksList document (UTF-8 with
// byte-order mark, CR LF line ends). The file is replaced only once the new content
// is completely on disk: on any failure the old file stays as it was, false is
// returned and errorText (when given) says why. A name ending in ".dfs" is refused,
// since the loader would read XML under that name as binary records (see
// XmlLibraryName).
bool WriteLibraryFile(const QString& fileName, size_t count, const TEntryAt& entryAt,
                      QString* errorText = nullptr);

inline bool WriteLibraryFile(const QString& fileName, std::span<const TPlaylistEntry> entries,
                             QString* errorText = nullptr) {
  return WriteLibraryFile(
      fileName, entries.size(), [&](size_t i) -> const TPlaylistEntry& { return entries[i]; }, errorText);
}

inline bool WriteLibraryFile(const QString& fileName, std::span<const TPlaylistEntry* const> entries,
                             QString* errorText = nullptr) {
  return WriteLibraryFile(
      fileName, entries.size(), [&](size_t i) -> const TPlaylistEntry& { return *entries[i]; }, errorText);
}

// entries[order[0]], entries[order[1]], ...: a sorted or filtered view over one vector.
template <std::integral TIndex>
bool WriteLibraryFile(const QString& fileName, std::span<const TPlaylistEntry> entries,
                      std::span<const TIndex> order, QString* errorText = nullptr) {
  return WriteLibraryFile(
      fileName, order.size(),
      [&](size_t i) -> const TPlaylistEntry& { return entries[static_cast<size_t>(order[i])]; }, errorText);
}

// The name under which a library opened as fileName is saved: names ending in
// ".xml" (any case) are kept, a ".dfs" extension is replaced by ".xml", and any other
// name gets ".xml" appended, so the saved file always loads back as XML. Save uses
// this name and behaves as Save As when it differs from the opened one.
QString XmlLibraryName(const QString& fileName);
bool IsXmlLibraryName(const QString& fileName);
bool IsDfsLibraryName(const QString& fileName);
