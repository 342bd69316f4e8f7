#include "BaseTagEdit.h"

#include <QtConcurrent/QtConcurrentMap>

#include "BaseList.h"
#include "BaseMaintenance.h"
#include "DataFolder.h"
#include "TrackInfo.h"

TPlaylistEntry EntryReadAgain(const TPlaylistEntry& current) {
  TPlaylistEntry e;
  ReadTrackInfo(current.filename, e, nullptr, rfCustomFields);
  e.filename = current.filename;
  e.DateAdded = current.DateAdded;
  e.size = current.size;
  e.time = current.time;
  // The reader does not measure the audio: the bit rate stays as known.
  e.bitrate = current.bitrate;
  if (e.title.trimmed().isEmpty() && e.artist.trimmed().isEmpty())
    SplitArtistTitle(e.filename, e.artist, e.title);
  return e;
}

bool RefreshEntry(TBaseList& list, size_t position) {
  if (position >= list.Count()) return false;
  TPlaylistEntry again = EntryReadAgain(list.At(position));
  if (again == list.At(position)) return false;
  const bool changed = !SameStoredFields(again, list.At(position));
  list.Replace(position, std::move(again));
  return changed;
}

TPlaylistEntry TagEditorRecord(const QString& artist, const QString& title, const QString& album,
                               const QString& year, const QString& genre, const QString& comment, int rating,
                               int gender, const QString& language) {
  TPlaylistEntry t;
  t.hastag = true;
  t.tagtype = ttTag;
  t.artist = artist;
  t.title = title;
  t.album = album;
  t.year = year;
  t.genre = genre;
  t.comment = comment;
  t.Language = language;
  t.Rating = rating;
  t.Gender = gender;
  return t;
}

TPlaylistEntry MergeTagEdit(const TPlaylistEntry& edited, const TPlaylistEntry& current) {
  // The file's own values, custom fields included; then what the user typed.
  TPlaylistEntry p = current;
  p.hastag = true;
  auto take = [](QString& field, const QString& typed) {
    if (!typed.isEmpty()) field = typed;
  };
  take(p.title, edited.title);
  take(p.artist, edited.artist);
  take(p.album, edited.album);
  take(p.year, edited.year);
  take(p.comment, edited.comment);
  take(p.genre, edited.genre);
  take(p.Language, edited.Language);
  if (edited.Gender != 0) p.Gender = edited.Gender;
  if (edited.Rating != 0) p.Rating = edited.Rating;
  return p;
}

uint32_t TagEditFields(const TPlaylistEntry& edited) {
  uint32_t fields = tfCustomFields;
  if (!edited.title.isEmpty()) fields |= tfTitle;
  if (!edited.artist.isEmpty()) fields |= tfArtist;
  if (!edited.album.isEmpty()) fields |= tfAlbum;
  if (!edited.year.isEmpty()) fields |= tfYear;
  if (!edited.comment.isEmpty()) fields |= tfComment;
  if (!edited.genre.isEmpty()) fields |= tfGenre;
  return fields;
}

TTagEditOutcome ApplyTagEdit(TBaseList& list, const std::vector<size_t>& rows, const TPlaylistEntry& edited,
                             const std::function<void(size_t done, size_t total)>& progress) {
  TTagEditOutcome outcome;
  const TTrackWriteOptions options{TagEditFields(edited)};
  // Library positions and the entries as they are; refreshing changes no position.
  std::vector<size_t> positions;
  std::vector<TPlaylistEntry> before;
  for (const size_t row : rows)
    if (row < list.ShownCount()) {
      positions.push_back(list.Indexes()[row]);
      before.push_back(list.At(positions.back()));
    }
  // Each file is read, written and read again on its own; the writer is safe
  // on several files at once (and locks a file named twice), so the files go
  // on all cores. The list itself changes only here, afterwards.
  struct TDone {
    bool written = false;
    TPlaylistEntry again;
  };
  std::vector<TDone> done(positions.size());
  std::vector<size_t> order(positions.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  QtConcurrent::blockingMap(order, [&](size_t k) {
    const QString& fileName = before[k].filename;
    TPlaylistEntry current;
    ReadTrackInfo(fileName, current, nullptr, rfCustomFields);
    TPlaylistEntry p = MergeTagEdit(edited, current);
    done[k].written = WriteTrackInfo(fileName, p, wfMerge | wfCustomFields, options, nullptr);
    done[k].again = EntryReadAgain(before[k]);
  });
  for (size_t k = 0; k < positions.size(); ++k) {
    if (done[k].written)
      ++outcome.written;
    else
      outcome.failed << before[k].filename;
    if (done[k].again != before[k]) {
      if (!SameStoredFields(done[k].again, before[k])) ++outcome.changed;
      list.Replace(positions[k], std::move(done[k].again));
    }
    if (progress) progress(k + 1, positions.size());
  }
  return outcome;
}

TTrackToolLaunch TrackToolLaunch(const QString& fileName) {
  const QString folder = ProgramFolder();
  return {folder + QStringLiteral("airvane-cuebench"), {fileName}, folder};
}
