#pragma once
// Replacing a file so that a crash, a kill or a full disk never leaves it damaged:
// the new content goes to a temporary file in the target's folder, is flushed to
// disk and then renamed over the old file in one step.
//
// The temporary file has a fresh unpredictable name (".<name>.<random>.tmp"), is
// created exclusively and never through a link, so a planted or stale file of that
// name is never written through. A target that is a symbolic link is followed: the
// file it points to is replaced and the link stays. A target that exists but is not
// a regular file, or is read-only, is refused.
//
// Each writer holds an advisory lock on its own temporary file until it is renamed or
// removed. Opening a writer removes the temporary files of the same target that no
// writer holds (left by a writer that was killed), so they do not pile up.
#include <QByteArray>
#include <QString>
#include <cstddef>

class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(const QString& fileName);
  ~TAtomicFileWriter();  // a writer that was not committed removes its temporary file
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Creates the temporary file. False (with ErrorText) when the target cannot be
  // replaced: the folder is not writable, the target is read-only or not a regular file.
  bool Open();
  // The first failure is kept; later writes then do nothing.
  bool Write(const void* data, size_t size);
  // Flushes the temporary file to disk and renames it over the target. The old
  // file is untouched unless this returns true.
  bool Commit();
  QString ErrorText() const { return FError; }
  // The errno of the first failure (ENOSPC for a full disk, EACCES, ...), 0 without one.
  int ErrorNumber() const { return FErrorNumber; }
  // The temporary file's descriptor between Open and Commit (for writers that copy
  // ranges of another file into it), else -1. Writes through it bypass Write().
  int Fd() const { return FFd; }
  // The file that Commit replaces: the target with its links followed (native bytes).
  QByteArray TargetPath() const { return FTarget; }

 private:
  void Fail(const QString& what, int errorNumber);
  void Discard();

  QString FFileName;
  QByteArray FTarget;
  QByteArray FTempPath;
  int FFd = -1;
  bool FFailed = false;
  int FErrorNumber = 0;
  QString FError;
};

// The whole content in one call; errorText (when given) receives the reason of a failure.
bool WriteFileAtomic(const QString& fileName, const char* data, size_t size, QString* errorText = nullptr);

// Removes the temporary files of TAtomicFileWriter for target (native bytes, links
// already followed) that no writer holds; returns how many were removed.
int RemoveStaleTemporaryFiles(const QByteArray& target);

// A whole-file advisory lock (flock) for a read-modify-write of one file by several
// processes or threads: while an exclusive lock is held no other TFileLock of that
// file is granted. The lock is taken on the file a link points to, and it stays
// valid across a TAtomicFileWriter::Commit of that file by its holder: a waiting
// locker finds the file replaced and locks the new one. Release the lock only after
// the commit.
class TFileLock {
 public:
  enum class TMode { Shared, Exclusive };
  TFileLock() = default;
  ~TFileLock() { Unlock(); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // Waits for the lock; false (with ErrorText) when the file cannot be opened.
  bool Lock(const QString& fileName, TMode mode = TMode::Exclusive);
  // As Lock, but false at once (ErrorNumber EWOULDBLOCK) when another holder has it.
  bool TryLock(const QString& fileName, TMode mode = TMode::Exclusive);
  void Unlock();
  bool IsLocked() const { return FFd >= 0; }
  QString ErrorText() const { return FError; }
  int ErrorNumber() const { return FErrorNumber; }

 private:
  bool Acquire(const QString& fileName, TMode mode, bool wait);
  int FFd = -1;
  int FErrorNumber = 0;
  QString FError;
};
