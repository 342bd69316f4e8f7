#include "ToolRun.h"

#include <QFile>
#include <QProcessEnvironment>

namespace airvane::test {

TToolRun RunTool(const QString& program, const QStringList& args, const QString& home, int timeoutMs) {
  TToolRun run;
  // A bare name is a program of the program folder (the test main sets it when ctest did not).
  const QString path = program.startsWith(QLatin1Char('/'))
                           ? program
                           : qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + QLatin1Char('/') + program;
  if (!QFile::exists(path)) return run;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  p.setProcessEnvironment(env);
  p.start(path, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.finished = true;
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

}  // namespace airvane::test
