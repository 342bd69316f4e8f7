// airvane-cuebench FILE
// The track tool: edits the tags, the per-track fields and the cue points of
// one audio file. Exit code 1 after OK wrote the file, else 0.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "CommandLine.h"
#include "CuebenchMain.h"
#include "DataFolder.h"
#include "TagMessages.h"
#include "com_settings.h"

const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-cuebench"),
    QStringLiteral("FILE"),
    QStringLiteral("The track tool: tags, per-track fields, waveform, cue points and tempo of one audio file.\n"
                   "Exit code 1 after the changes were saved, 0 otherwise."),
    {},
    true,
    {}};

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  const QStringList arguments = ProgramArguments(argc, argv);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Airvane Cuebench"));
  SetInitErrorReporter(
      [](const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("Error"), text); });
  SetTagMessageReporter([](const QString& text, const QString& caption) {
    QMessageBox::critical(QApplication::activeWindow(), caption, text);
  });
  InitDataFolder();
  InitProcessSettings();

  int code = 0;
  {
    TForm2 window(arguments);
    window.show();
    code = app.exec();
    code = code != 0 ? code : window.ExitCode();
  }
  return code;
}
