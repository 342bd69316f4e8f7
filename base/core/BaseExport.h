#pragma once
// Taking tracks out of the library, without a window: the rows an export
// takes, the playlist, the hand-off to the player and copying files to a
// folder.
#include <QString>
#include <span>
#include <vector>

#include "BaseList.h"
#include "MessageBus.h"

// The selected shown rows in row order; every shown row when none is selected.
std::vector<size_t> TakenRows(size_t shownCount, std::span<const TRowRange> selected);
// The entries of those rows.
std::vector<const TPlaylistEntry*> TakenEntries(const TBaseList& list, const std::vector<size_t>& rows);

// The insertion mode of the radio group: 1 "To the end of playlist", else 2
// "After playing track", else 3 (also when none is checked).
int32_t InsertionModeOf(bool toEnd, bool afterPlaying);

enum class TExportResult {
  Delivered,   // hand-off written, 1129 posted to a live player
  NotWritten,  // the hand-off file could not be written; nothing was sent
  NoPlayer,    // written, but no player answered; nothing was sent
};

// Export to player: the hand-off file (its folder created when missing), the
// liveness query to playerWindow, the search for a live player when that one
// does not answer with the player's value (playerWindow becomes the one
// found), then 1129 with wParam 1 and lParam mode * 65536 + 1.
TExportResult ExportEntriesToPlayer(platform::THandle& playerWindow, int32_t mode, const QString& handoffFile,
                                    std::span<const TPlaylistEntry* const> entries, QString* errorText = nullptr);

enum class TCopyResult {
  Copied,
  Exists,    // a file of that name is in the folder and overwriting is off
  SameFile,  // the target is the source itself (same device and inode)
  Failed,
};
// Copies the file into the folder under its own name; the target is replaced
// only when overwrite is set, and always through a temporary file, so a
// failed copy leaves it as it was.
TCopyResult CopyFileToFolder(const QString& source, const QString& folder, bool overwrite);
