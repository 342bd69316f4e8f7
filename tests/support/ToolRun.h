#pragma once
// Runs one of the suite's command-line tools from the program folder as a user
// would, with its home, data and configuration folders inside a test folder,
// so it never reads or writes the machine's own.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace airvane::test {

struct TToolRun {
  bool finished = false;  // false: not built, or killed after the time-out
  int exitCode = -1;      // -1 when it did not end normally
  QByteArray out;
  QByteArray err;
};

// program: a name in the program folder, or an absolute path.
TToolRun RunTool(const QString& program, const QStringList& args, const QString& home, int timeoutMs = 120000);

}  // namespace airvane::test
