#include "BaseExport.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "M3u.h"
#include "PlayerLink.h"
#include "Shell.h"

std::vector<size_t> TakenRows(size_t shownCount, std::span<const TRowRange> selected) {
  std::vector<size_t> rows;
  for (const TRowRange& r : selected)
    for (size_t row = r.first; row <= r.last && row < shownCount; ++row) rows.push_back(row);
  if (selected.empty()) {
    rows.resize(shownCount);
    for (size_t i = 0; i < shownCount; ++i) rows[i] = i;
  }
  return rows;
}

std::vector<const TPlaylistEntry*> TakenEntries(const TBaseList& list, const std::vector<size_t>& rows) {
  std::vector<const TPlaylistEntry*> entries;
  entries.reserve(rows.size());
  for (const size_t r : rows)
    if (r < list.ShownCount()) entries.push_back(&list.Shown(r));
  return entries;
}

int32_t InsertionModeOf(bool toEnd, bool afterPlaying) {
  return toEnd ? imToEnd : afterPlaying ? imAfterPlaying : imAfterCursor;
}


TExportResult ExportEntriesToPlayer(platform::THandle& playerWindow, int32_t mode, const QString& handoffFile,
                                    std::span<const TPlaylistEntry* const> entries, QString* errorText) {
  QDir().mkpath(QFileInfo(handoffFile).absolutePath());
  if (!SavePlaylist(handoffFile, entries, errorText, [](const QString&) {})) return TExportResult::NotWritten;
  if (!AnswersAsPlayer(playerWindow)) {
    const platform::THandle found = FindPlayerWindow();
    if (!found) {
      if (errorText) *errorText = QStringLiteral("No player answers");
      return TExportResult::NoPlayer;
    }
    playerWindow = found;
  }
  platform::PostBusMessage(playerWindow, WM_PLAYLIST_READY, kHandoffFromLibrary, LibraryHandoffParam(mode));
  return TExportResult::Delivered;
}

TCopyResult CopyFileToFolder(const QString& source, const QString& folder, bool overwrite) {
  QString target = folder;
  if (!target.endsWith(u'/')) target += u'/';
  target += QFileInfo(source).fileName();
  struct stat from {}, to {};
  if (::stat(QFile::encodeName(source).constData(), &from) != 0 || !S_ISREG(from.st_mode))
    return TCopyResult::Failed;
  if (::stat(QFile::encodeName(target).constData(), &to) == 0) {
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) return TCopyResult::SameFile;
    if (!overwrite) return TCopyResult::Exists;
  }
  return platform::CopyFileReplacing(source, target) ? TCopyResult::Copied : TCopyResult::Failed;
}
