// airvane-cuebench FILE
// The track tool: edits the tags, the per-track fields and the cue points of
// one audio file. Exit code 1 after OK wrote the file, else 0.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "CuebenchMain.h"
#include "DataFolder.h"
#include "TagMessages.h"
#include "com_settings.h"

int main(int argc, char** argv) {
  // A window program: without a display say so in one line rather than let
  // the toolkit abort with its own text.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fputs("airvane-cuebench: no display (DISPLAY or WAYLAND_DISPLAY is not set)\n", stderr);
    return 1;
  }
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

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
