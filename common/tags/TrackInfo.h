#pragma once
// The single entry point through which the programs read and write the tag
// text and the suite's custom fields of an audio file. Safe to call from
// several threads at once; writes of one file, from any thread or program,
// take turns.
#include <QStringList>
#include <cstdint>

#include "BaseType.h"

// Reader flags.
enum : int {
  rfCustomFields = 1,  // after the standard fields, also read the custom fields
  rfCustomOnly = 2,    // skip the standard fields; read the custom fields
  rfKeepEntry = 4,     // do not reset the record first
};

// Writer flags.
enum : int {
  wfMerge = 1,         // standard fields empty in the record keep the file's values (ID3 only)
  wfCustomFields = 2,  // after the standard fields, write the 14 custom fields
  wfRemoveCustom = 4,  // write no standard fields; remove the custom fields
  wfCustomOnly = 8,    // write no standard fields; write the 14 custom fields
};

// True when standard tag text was found. infoText, when given, receives the
// one-line technical description as legacy code page bytes (at least 201 bytes).
bool ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, char* infoText, int flags);

// What a read learnt of the file itself, for callers that would otherwise
// open or stat it once more (a library scan).
struct TTrackFileStatus {
  bool opened = false;  // the name led to a regular file that was opened for reading
  int openError = 0;    // the error number of the failed open
  int64_t size = 0;     // in bytes, when opened
};
// The same, filling status.
bool ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, char* infoText, int flags, TTrackFileStatus& status);

// Field bits of TTrackWriteOptions: the six standard fields, then the 14
// custom fields in the order of the custom field table.
enum : uint32_t {
  tfTitle = 1u << 0,
  tfArtist = 1u << 1,
  tfAlbum = 1u << 2,
  tfYear = 1u << 3,
  tfComment = 1u << 4,
  tfGenre = 1u << 5,
  tfStandardFields = 0x3Fu,
  tfBPM = 1u << 6,
  tfRating = 1u << 7,
  tfGender = 1u << 8,
  tfLanguage = 1u << 9,
  tfDateLastPlayed = 1u << 10,
  tfPlayCount = 1u << 11,
  tfIntro = 1u << 12,
  tfOutro = 1u << 13,
  tfCueIn = 1u << 14,
  tfCueOut = 1u << 15,
  tfFadeIn = 1u << 16,
  tfFadeOut = 1u << 17,
  tfMixPoint = 1u << 18,
  tfTrackLen = 1u << 19,
  tfCustomFields = 0xFFFC0u,
  tfAllFields = 0xFFFFFu,
};

struct TTrackWriteOptions {
  // The fields the write stores; the others keep what the file holds.
  uint32_t fields = tfAllFields;
  // Texts beyond the record's fields (ReplayGain values, say), stored under
  // these names in the file's own tag: ID3v2 user text frames, Vorbis
  // comments, APEv2 items, WMA attributes. Each replaces what the tag holds
  // under its name, letter case aside; an empty value removes it. Never the
  // suite's custom fields: their names are refused.
  std::vector<std::pair<QString, QString>> extraTexts = {};
};

// What a write did, for callers that report it.
struct TTrackWriteReport {
  bool noStandardTag = false;  // the file's format keeps no standard tag here (WAV, M4A, WavPack, ...)
  QStringList problems;        // each step that failed, with its reason
  QStringList droppedFrames;   // frames of an older ID3v2 tag that have no version 4 counterpart
};

// False when writing the standard fields failed, or a requested custom-field
// step. The whole change is made in one step under an exclusive lock on the
// file: afterwards the file holds either all of it or, when the result is
// false, exactly what it held before (a step that cannot be done stops the
// others too; the reasons go to the report). Of the fields,
// only those whose value differs from what the file holds are written; every
// other frame, comment, attribute and item stays as stored.
bool WriteTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags);
// The same, storing only the fields of options and filling report.
bool WriteTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags, const TTrackWriteOptions& options,
                    TTrackWriteReport* report);

// For worker threads that read the tags of many files (a library scan): gives
// the calling thread a file-descriptor table of its own, so its opens and
// closes stop contending with every other thread's on the one table lock of
// the process. Descriptors the thread opens afterwards are invisible to other
// threads and the other way round, so call it only on threads of one's own
// that open, use and close their files themselves (not on pooled threads that
// run other code). False when the system refused; the thread then simply keeps
// sharing the table.
bool UsePrivateFileTable();
