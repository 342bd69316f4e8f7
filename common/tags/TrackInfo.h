#pragma once
// The single entry point through which the programs read and write the tag
// text and the suite's custom fields of an audio file. Safe to call from
// several threads at once on different files.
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

// False when writing the standard fields failed.
bool WriteTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags);

// For worker threads that read the tags of many files (a library scan): gives
// the calling thread a file-descriptor table of its own, so its opens and
// closes stop contending with every other thread's on the one table lock of
// the process. Descriptors the thread opens afterwards are invisible to other
// threads and the other way round, so call it only on threads of one's own
// that open, use and close their files themselves (not on pooled threads that
// run other code). False when the system refused; the thread then simply keeps
// sharing the table.
bool UsePrivateFileTable();
