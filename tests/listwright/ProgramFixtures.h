#pragma once
// A temporary program folder (the read-only files of the installation) for
// running the generator window and program against their own data.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "BaseFunc.h"
#include "PrivateInstance.h"
#include "GenFixtures.h"

namespace lwtest {

// The built program folder, where the executables are.
inline QString BuiltProgramDir() {
  const QString env = qEnvironmentVariable("AIRVANE_PROGRAM_DIR");
  return env.isEmpty() ? QStringLiteral(LW_PROGRAM_DIR) : env;
}

// The installation files of the source tree.
inline QString DistDir() { return QStringLiteral(LW_SOURCE_DIR) + QStringLiteral("/dist"); }

using airvane::test::CopyTree;

// A library file of generated tracks.
inline bool WriteLibrary(const QString& path, const TLibraryShape& shape) {
  const std::vector<TPlaylistEntry> lib = MakeLibrary(shape);
  return WriteLibraryFile(path, std::span<const TPlaylistEntry>(lib));
}

// Runs a program to its end, up to timeoutMs; the exit code, or -1 when it
// did not end in time (it is killed then).
inline int RunProgram(QProcess& process, const QString& program, const QStringList& arguments,
                      int timeoutMs = 60000) {
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return -2;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

}  // namespace lwtest
