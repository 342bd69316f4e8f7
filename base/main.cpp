// airvane-base [LIBRARY | fromplayer WINDOW LIBRARY | hidden [WINDOW]]
// The music library. "hidden" starts it without showing the window; the
// player shows it later with WM_BASE_SHOW.
#include <QApplication>
#include <cstdio>

#include "BaseMain.h"
#include "DataFolder.h"
#include "ShellWidgets.h"
#include "Translation.h"
#include "WidgetCaption.h"
#include "com_settings.h"

int main(int argc, char** argv) {
  // Without a display server the window system cannot start; say so plainly
  // rather than with the toolkit's abort.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "airvane-base: a display is needed (no DISPLAY or WAYLAND_DISPLAY is set)\n");
    return 1;
  }
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Music Library"));
  SetInitErrorReporter(ShowInitErrorBox);
  SetCaptionWriter(WriteWidgetCaption);
  InitDataFolder();
  InitProcessSettings();
  LoadSharedMessages(TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang.ini")));

  TBase_main_window window(arguments);
  if (!window.CommandLine().hidden) window.show();
  return app.exec();
}
