#pragma once
// Editing the tags of library tracks, without a window: the values of the
// multi-track tag editor written into every selected file, and an entry read
// again from its file after the track tool has edited it.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "BaseType.h"

class TBaseList;

// The entry read again from its file (tag and custom fields), keeping its file
// name, date added, size and duration; artist and title from the file name
// when the trimmed tag gives neither. Equals current when nothing changed.
TPlaylistEntry EntryReadAgain(const TPlaylistEntry& current);
// Reads the entry at a library position again; true when what the library
// file keeps of it changed (the library then differs from its file).
bool RefreshEntry(TBaseList& list, size_t position);

// The record the tag editor confirms: its six texts and the language as typed,
// Rating and Gender as item indexes (0 = the empty item).
TPlaylistEntry TagEditorRecord(const QString& artist, const QString& title, const QString& album,
                               const QString& year, const QString& genre, const QString& comment, int rating,
                               int gender, const QString& language);

// What is written into one file for the editor's record: each text the user
// typed, every other standard field as the file holds it, the file's custom
// fields with Language, Gender and Rating replaced when the user chose one.
// current is the file's entry as ReadTrackInfo (standard and custom fields) gives it.
TPlaylistEntry MergeTagEdit(const TPlaylistEntry& edited, const TPlaylistEntry& current);
// The fields of the write: the texts typed and the custom fields; a field left
// empty is not written at all, whatever the file's format.
uint32_t TagEditFields(const TPlaylistEntry& edited);

struct TTagEditOutcome {
  size_t written = 0;
  size_t changed = 0;     // entries that read differently afterwards
  QStringList failed;     // files whose tags could not be written
};
// Writes the record into the file of every shown row, going on after a file
// that fails (failed lists them in row order); each entry is read again from
// its file afterwards. The files are written on all cores; progress, when
// given, is called for each entry as it is taken back into the list.
TTagEditOutcome ApplyTagEdit(TBaseList& list, const std::vector<size_t>& rows, const TPlaylistEntry& edited,
                             const std::function<void(size_t done, size_t total)>& progress = {});

// How the track tool is started for one file: its program in the program
// folder, the file as its only argument (never through a shell), the program
// folder as the current folder.
struct TTrackToolLaunch {
  QString program;
  QStringList arguments;
  QString workingFolder;
};
TTrackToolLaunch TrackToolLaunch(const QString& fileName);
// The track tool's exit code after the user saved.
inline constexpr int kTrackToolSaved = 1;
