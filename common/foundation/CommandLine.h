#pragma once
// The command-line conventions every executable of the suite keeps:
//   --help, -h     the usage on standard output, exit 0
//   --version      "<program> <project version>" on standard output, exit 0
//   an option the program does not declare
//                  "<program>: unknown option '<it>'" and the usage line on
//                  standard error, exit 2
//   a window program without a display
//                  one line on standard error, exit 1 (in place of the
//                  toolkit's abort), unless the arguments ask for a run that
//                  shows nothing (displayNotNeeded)
// and no toolkit warning about a missing XDG_RUNTIME_DIR (a scheduler's
// environment has none; the message bus has its own fallback folder).
//
// One call, first thing in main(), before the Q*Application exists:
//
//   static const TCommandLineSpec kCommandLine{
//       "airvane-tags", "[options] FILE...", "Reads and writes the tags of audio files.",
//       {{"--write", "", "write the tags given"}, {"--set", "FIELD=TEXT", "set one field"}},
//       false, {}};  // every member given: the build warns about missing ones
//   if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
//
// Window programs set needsDisplay (and displayNotNeeded for their unattended
// forms). The call only checks; it changes no argument, so the program's own
// parser (QCommandLineParser or a loop) reads argv as before. An option that
// takes a value may be given as "--name VALUE" or "--name=VALUE"; "--" ends
// the options; "-" alone is an ordinary argument.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct TCommandLineOption {
  QString name;       // "--data"; a one-letter alias ("-d") is an option of its own
  QString valueName;  // "DIR" when the option takes a value, empty for a switch
  QString help;
};

struct TCommandLineSpec {
  QString program;   // "airvane-listwright"
  QString synopsis;  // what follows the program name in the usage line
  QString description;
  std::vector<TCommandLineOption> options;  // --help and --version are always there
  bool needsDisplay = false;
  // The arguments (without the program name) of a run that needs no display.
  std::function<bool(const QStringList& arguments)> displayNotNeeded;
};

// The arguments after the program name, decoded from the local encoding.
QStringList ProgramArguments(int argc, char** argv);

// The exit code when the process is to end now (help, version, unknown
// option, no display), after printing what the conventions say; nullopt to go on.
std::optional<int> HandleCommandLine(int argc, char** argv, const TCommandLineSpec& spec);

// "Usage: <program> <synopsis>".
QString UsageLine(const TCommandLineSpec& spec);
// The whole --help text.
QString HelpText(const TCommandLineSpec& spec);
// The first option of arguments that the spec does not declare; empty when none.
QString UnknownOption(const QStringList& arguments, const TCommandLineSpec& spec);
// Whether a window can be opened: DISPLAY naming a local X server whose socket
// answers (a remote one is taken on trust), a Wayland socket, or a Qt platform
// chosen through QT_QPA_PLATFORM.
bool DisplayAvailable();
