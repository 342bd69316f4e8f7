#pragma once
// Replacing a file so that a crash, a kill or a full disk never leaves it damaged:
// the new content goes to a temporary file in the same folder, is flushed to disk
// and then renamed over the old file in one step.
#include <QByteArray>
#include <QString>
#include <cstddef>

class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(const QString& fileName);
  ~TAtomicFileWriter();  // a writer that was not committed removes its temporary file
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Creates the temporary file. False when the folder is not writable.
  bool Open();
  // The first failure is kept; later writes then do nothing.
  bool Write(const void* data, size_t size);
  // Flushes the temporary file to disk and renames it over the target. The old
  // file is untouched unless this returns true.
  bool Commit();
  QString ErrorText() const { return FError; }

 private:
  void Fail(const QString& what, int errorNumber);
  void Discard();

  QString FFileName;
  QByteArray FTarget;
  QByteArray FTempPath;
  int FFd = -1;
  bool FFailed = false;
  QString FError;
};

// The whole content in one call; errorText (when given) receives the reason of a failure.
bool WriteFileAtomic(const QString& fileName, const char* data, size_t size, QString* errorText = nullptr);
