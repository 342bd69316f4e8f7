#include "BaseMaintenance.h"

#include <sys/stat.h>

#include <QFile>
#include <QHash>

#include "BaseScan.h"
#include "BaseTagEdit.h"
#include "M3u.h"
#include "Shell.h"
#include "TrackInfo.h"

std::optional<std::vector<size_t>> DuplicateRows(const TBaseList& list, const std::atomic<bool>& cancel,
                                                 const TRowProgress& onProgress) {
  const size_t n = list.ShownCount();
  QSet<QString> seen;
  seen.reserve(qsizetype(n));
  std::vector<size_t> rows;
  for (size_t r = 0; r < n; ++r) {
    if ((r & 0xFFFF) == 0) {
      if (onProgress) onProgress(r, n);
      if (cancel.load()) return std::nullopt;
    }
    const QString& name = list.Shown(r).filename;
    const qsizetype before = seen.size();
    seen.insert(name);
    if (seen.size() == before) rows.push_back(r);
  }
  if (onProgress) onProgress(n, n);
  if (cancel.load()) return std::nullopt;
  return rows;
}

bool EntryFileExists(const QString& fileName) {
  if (IsStreamUrl(fileName)) return true;
  struct stat st {};
  return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<size_t> MissingRows(const TBaseList& list, const TRowProgress& onProgress) {
  const size_t n = list.ShownCount();
  std::vector<uint8_t> missing(n, 0);
  const std::atomic<bool> never{false};
  RunOnAllCores(
      n, [&](size_t r) { missing[r] = !EntryFileExists(list.Shown(r).filename); }, never,
      [&](size_t done) { if (onProgress) onProgress(done, n); });
  std::vector<size_t> rows;
  for (size_t r = 0; r < n; ++r)
    if (missing[r]) rows.push_back(r);
  return rows;
}

bool SameStoredFields(const TPlaylistEntry& a, const TPlaylistEntry& b) {
  return a.title == b.title && a.artist == b.artist && a.album == b.album && a.year == b.year &&
         a.comment == b.comment && a.genre == b.genre && a.filename == b.filename && a.time == b.time &&
         a.size == b.size && a.bitrate == b.bitrate && a.DateAdded == b.DateAdded && a.BPM == b.BPM &&
         a.Rating == b.Rating && a.Language == b.Language && a.Gender == b.Gender && a.PlayCount == b.PlayCount;
}

size_t UpdateInfoFromTags(TBaseList& list, const std::atomic<bool>& cancel, const TRowProgress& onProgress) {
  const size_t n = list.ShownCount();
  std::vector<std::optional<TPlaylistEntry>> read(n);
  RunOnAllCores(
      n,
      [&](size_t r) {
        TPlaylistEntry e = EntryReadAgain(list.Shown(r));
        if (!SameStoredFields(e, list.Shown(r))) read[r] = std::move(e);
      },
      cancel, [&](size_t done) { if (onProgress) onProgress(done, n); }, true);
  std::vector<std::pair<uint32_t, TPlaylistEntry>> changes;
  for (size_t r = 0; r < n; ++r)
    if (read[r]) changes.emplace_back(list.Indexes()[r], std::move(*read[r]));
  const size_t count = changes.size();
  list.ReplaceMany(std::move(changes));
  return count;
}

size_t UpdateLibraryInfo(TBaseLibrary& library, const std::atomic<bool>& cancel, const TRowProgress& onProgress) {
  const size_t changed = UpdateInfoFromTags(library.List(), cancel, onProgress);
  if (changed > 0) library.SetModified(true);
  return changed;
}

TDeleteFilesResult DeleteRowsAndFiles(TBaseList& list, const std::vector<size_t>& rows,
                                      const std::function<bool(const QString&)>& moveToTrash) {
  TDeleteFilesResult result;
  std::vector<size_t> gone;
  for (const size_t r : rows) {
    if (r >= list.ShownCount()) continue;
    const QString& name = list.Shown(r).filename;
    if (moveToTrash(name))
      gone.push_back(r);
    else
      result.kept << name;
  }
  result.removed = list.RemoveShownRows(gone);
  return result;
}

bool MoveFileToTrash(const QString& fileName) {
  return platform::MoveToTrash(fileName) == 0;
}
