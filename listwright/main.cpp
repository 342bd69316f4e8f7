// airvane-listwright [LIBRARY [hidden [PRESET]]]
// The playlist generator. With "hidden" it generates from the preset without
// showing anything and reports through its exit code (0 success, 1 failure).
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "DataFolder.h"
#include "ListwrightMain.h"
#include "Translation.h"
#include "com_settings.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const bool hidden = arguments.value(1) == QLatin1String("hidden");
  // An unattended run started by a scheduler on a play-out machine may have no
  // display server at all; it shows nothing, so it needs none.
  if (hidden && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Playlist Generator"));
  if (!hidden)
    SetInitErrorReporter(
        [](const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("Error"), text); });
  InitDataFolder();
  InitProcessSettings();
  LoadSharedMessages(TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang.ini")));

  TListwrightWnd window(arguments);
  if (hidden) {
    window.FormShow();
    return window.ExitCode();
  }
  window.show();
  const int code = app.exec();
  return code != 0 ? code : window.ExitCode();
}
