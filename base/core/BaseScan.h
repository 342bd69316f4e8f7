#pragma once
// Adding files to the library, without a window: which names are taken (the
// media extensions, the audio and video choices), the recursive folder scan,
// the entries made from the tags of the files, and the count pass that
// measures durations.
//
// Tags and durations are read on all cores by threads of this unit's own; the
// calling thread waits and runs a progress callback every few tens of
// milliseconds (a window pumps its events there, a tool prints). A cancel flag
// set from that callback (or any thread) stops a run within one item per core.
// The entries are appended in the order the scan found them, so a run gives
// the library a single-threaded run would give.
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

#include "BaseLibrary.h"
#include "BaseList.h"

// extension includes its dot (".mp3"); it must equal one of the media
// extensions (letter case aside), not merely be part of one.
bool IsMediaExtensionExact(QStringView extension);
// The extension of the file name (from its last dot) equals a video extension.
bool IsVideoNameExact(const QString& fileName);
// The extension of a name from its last dot on, empty without one. A dot in a
// folder name does not count.
QStringView NameExtension(const QString& fileName);

// "Add audio files" and "Add video files".
struct TTypeChoice {
  bool audio = true;
  bool video = false;
};
// With both chosen every media file passes; with neither none does.
bool PassesTypeCheck(const QString& path, TTypeChoice choice);

// A file the scan found: its path and its size (-1 when the scan did not
// learn it; the add then takes it from the file).
struct TCandidate {
  QString path;
  int64_t size = -1;
};

// What a scan skipped.
struct TScanReport {
  // Names that the file-name codec cannot give back as they are on disk (not
  // valid UTF-8): no path to them would name the same file.
  QStringList unencodable;
  QStringList unreadableFolders;
};

// Called as the scan enters each folder (and every few thousand entries) with
// the folder and the number of candidates so far; the place to pump events.
using TScanCallback = std::function<void(const QString& folder, size_t found)>;

// Appends the media files of the folder tree to candidates, depth first, each
// folder in the order the file system returns its entries. Hidden entries are
// included; links to folders are followed, but every folder (device and
// inode) is entered once, so a loop ends at its first repetition. Stops as
// soon as cancel is set; the candidates found so far stay.
void ScanFolder(const QString& folder, std::vector<TCandidate>& candidates, const std::atomic<bool>& cancel,
                const TScanCallback& onFolder = {}, TScanReport* report = nullptr);

// Runs work(i) for every i below count on all cores, on threads of its own
// (with a private file table when privateFiles is set: only for work that
// opens, uses and closes its files itself), while the calling thread runs
// onProgress(done) about every 20 ms and once at the end. Once cancel is set
// no new item starts. Returns the length of the prefix of items that all ran.
size_t RunOnAllCores(size_t count, const std::function<void(size_t)>& work, const std::atomic<bool>& cancel,
                     const std::function<void(size_t done)>& onProgress, bool privateFiles = false);

struct TAddOptions {
  TTypeChoice types;
  bool skipKnown = true;     // "Do not add files already in library"
  bool noEmptyTags = false;  // files without a tag are not added
};

// "yyyy-MM-dd hh:mm:ss" of the local time now.
QString DateAddedNow();

// The entry AddFile makes of a file, from what the reader gave: the tag texts
// trimmed, artist and title from the file name when the tag gave neither (all
// names from the file name when there was no tag), DateAdded, the path, the
// size, time 0. False when the file is not taken (no tag and noEmptyTags).
bool MakeAddedEntry(const QString& path, int64_t size, bool tagFound, bool noEmptyTags, TPlaylistEntry& read,
                    const QString& dateAdded);

struct TAddResult {
  size_t examined = 0;      // candidates looked at before the end or a cancel
  size_t passedType = 0;    // of those, the ones the type check let through
  size_t added = 0;
  size_t duplicates = 0;    // already in the library
  size_t withoutTag = 0;    // not added: no tag and noEmptyTags
  QStringList unreadable;   // could not be opened; added with names from the file name
  bool cancelled = false;
};

// The file names of the whole library, hidden entries too, for the duplicate check.
QSet<QString> LibraryFileNames(const TBaseList& list);

// Adds the candidates to the library in their order. The duplicate check (with
// skipKnown) is against known, which the caller builds once per add
// (LibraryFileNames; files added by this run are not in it). Cancelled, the
// entries of every candidate before the first one not read are added.
TAddResult AddCandidates(TBaseList& list, const std::vector<TCandidate>& candidates, const TAddOptions& options,
                         const QSet<QString>& known, const std::atomic<bool>& cancel,
                         const std::function<void(size_t done, size_t total)>& onProgress = {});

// Add folder: the scan of folder and the reading of the files it finds run at
// once, the scan on the calling thread (onFolder pumps its events) and the
// reading on all cores, and the entries are appended in the order the scan
// found them. scanCancel stops the scan (what it found is still read);
// addCancel stops the reading, and the entries of every file before the first
// one not read are added. onProgress runs on the calling thread after the scan.
TAddResult ScanAndAdd(TBaseList& list, const QString& folder, const TAddOptions& options, const QSet<QString>& known,
                      const std::atomic<bool>& scanCancel, const std::atomic<bool>& addCancel,
                      const TScanCallback& onFolder = {},
                      const std::function<void(size_t done, size_t total)>& onProgress = {},
                      TScanReport* report = nullptr);

// A duration as the count pass stores it, for any library entry: a local file
// (an absolute path naming a regular file) is measured; a stream address gets
// the minutes written after it; any other name (a protocol such as "pipe:",
// a relative or missing path) gives 0 and is never handed to a decoder.
uint32_t EntryDuration(const QString& fileName);

struct TCountResult {
  size_t measured = 0;
  size_t changed = 0;  // durations that differ from what the entries held
  bool cancelled = false;
};

// The count pass over the shown rows: every row, or with onlyNew the rows of
// unknown duration. Durations measured before a cancel are kept.
TCountResult CountAllTime(TBaseList& list, bool onlyNew, const std::atomic<bool>& cancel,
                          const std::function<void(size_t done, size_t total)>& onProgress = {});
// The count pass over the library's shown rows; durations that changed set
// the modified mark, so they are saved.
TCountResult CountLibraryTime(TBaseLibrary& library, bool onlyNew, const std::atomic<bool>& cancel,
                              const std::function<void(size_t done, size_t total)>& onProgress = {});
