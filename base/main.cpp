// airvane-base [LIBRARY | fromplayer WINDOW LIBRARY | hidden [WINDOW]]
// The music library. "hidden" starts it without showing the window; the
// player shows it later with WM_BASE_SHOW.
#include <QApplication>
#include <cstdio>

#include "BaseMain.h"
#include "CommandLine.h"
#include "DataFolder.h"
#include "QtTranslations.h"
#include "ShellWidgets.h"
#include "Translation.h"
#include "WidgetCaption.h"
#include "com_settings.h"

// The player starts the library "hidden" too: that window is shown later, so
// every form needs a display.
const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-base"),
    QStringLiteral("[LIBRARY | fromplayer HANDLE LIBRARY | hidden HANDLE]"),
    QStringLiteral("The music library: builds and keeps library files of tracks, edits their tags and exports\n"
                   "them to the player or to playlists."),
    {},
    true,
    {}};

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  const QStringList arguments = ProgramArguments(argc, argv);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Music Library"));
  SetInitErrorReporter(ShowInitErrorBox);
  SetCaptionWriter(WriteWidgetCaption);
  InitDataFolder();
  InitProcessSettings();
  LoadSharedMessages(TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang.ini")));
  LoadQtTranslations(SystemIni().GetLangDir());

  TBase_main_window window(arguments);
  if (!window.CommandLine().hidden) window.show();
  return app.exec();
}
