#pragma once
// The maintenance commands over the shown rows of the library, without a
// window: duplicates, entries of files no longer on disk, tags read again,
// entries removed together with their files. Entries hidden by a filter are
// never examined and stay.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "BaseLibrary.h"
#include "BaseList.h"

using TRowProgress = std::function<void(size_t done, size_t total)>;

// Shown rows whose file name equals (exactly, letter case counts) that of an
// earlier shown row, ascending; the first of each name stays. nullopt when
// cancel was set before the end: then nothing is to be removed.
std::optional<std::vector<size_t>> DuplicateRows(const TBaseList& list, const std::atomic<bool>& cancel,
                                                 const TRowProgress& onProgress = {});

// True when the entry's name is a file on disk, or a stream address (which
// names no file and is kept).
bool EntryFileExists(const QString& fileName);
// Shown rows whose entry names no existing file, ascending; examined on all cores.
std::vector<size_t> MissingRows(const TBaseList& list, const TRowProgress& onProgress = {});

// Whether the fields a library file keeps are equal (the others are not saved).
bool SameStoredFields(const TPlaylistEntry& a, const TPlaylistEntry& b);
// Update info from tags over the shown rows (each entry read again as the
// track tool's refresh reads it, EntryReadAgain); returns how many entries changed
// in what the library file keeps.
size_t UpdateInfoFromTags(TBaseList& list, const std::atomic<bool>& cancel, const TRowProgress& onProgress = {});
// The same over the library; a change sets the modified mark.
size_t UpdateLibraryInfo(TBaseLibrary& library, const std::atomic<bool>& cancel,
                         const TRowProgress& onProgress = {});

// Removes the entries of the shown rows whose files moveToTrash moved (true);
// an entry whose file could not be moved stays and its file is listed in kept.
struct TDeleteFilesResult {
  size_t removed = 0;
  QStringList kept;
};
TDeleteFilesResult DeleteRowsAndFiles(TBaseList& list, const std::vector<size_t>& rows,
                                      const std::function<bool(const QString&)>& moveToTrash);
// The desktop's trash; false when there is none or the file could not be moved.
bool MoveFileToTrash(const QString& fileName);
