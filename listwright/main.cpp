// airvane-listwright [--explain] [LIBRARY [hidden [PRESET]]]
// The playlist generator. With "hidden" it generates from the preset without
// showing anything and reports through its exit code (0 success, 1 failure,
// with the cause on standard error); --explain prints each generated item as
// a JSON line.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "CommandLine.h"
#include "DataFolder.h"
#include "ListwrightMain.h"
#include "QtTranslations.h"
#include "Translation.h"
#include "com_settings.h"

namespace {

const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-listwright"),
    QStringLiteral("[--explain] [LIBRARY [hidden [PRESET]]]"),
    QStringLiteral(
        "The playlist generator. LIBRARY is the default library file. With \"hidden\" it generates\n"
        "the playlist of PRESET (a preset of the data folder's Presets/Generator, without \".prs\")\n"
        "into the data folder's Temp/Stack.m3u without a window, and exits with 0 on success and 1\n"
        "on failure, naming the cause on standard error."),
    {{QStringLiteral("--explain"),
      {},
      QStringLiteral("print each generated item (start, length, artist, title, file, rule) as a JSON line")}},
    true,
    [](const QStringList& arguments) {
      QStringList positional;
      for (const QString& a : arguments)
        if (a != QLatin1String("--explain")) positional << a;
      return positional.value(1) == QLatin1String("hidden");
    }};

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  QStringList arguments;
  bool explain = false;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QLatin1String("--explain"))
      explain = true;
    else
      arguments << a;
  }
  const bool hidden = arguments.value(1) == QLatin1String("hidden");
  // An unattended run started by a scheduler on a play-out machine may have no
  // display server at all; it shows nothing, so it needs none.
  if (hidden && !DisplayAvailable()) qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Playlist Generator"));
  if (!hidden)
    SetInitErrorReporter(
        [](const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("Error"), text); });
  InitDataFolder();
  InitProcessSettings();
  LoadSharedMessages(TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang.ini")));
  if (!hidden) LoadQtTranslations(SystemIni().GetLangDir());

  TListwrightWnd window(arguments);
  window.SetExplain(explain);
  if (hidden) {
    window.FormShow();
    return window.ExitCode();
  }
  window.show();
  const int code = app.exec();
  return code != 0 ? code : window.ExitCode();
}
