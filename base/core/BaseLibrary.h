#pragma once
// The library the window works on: the list model, the file it came from (the
// name "---" means none) and the modified mark; the command line of the program
// and the choice of the library to open at start.
#include <QString>
#include <QStringList>

#include "BaseList.h"
#include "MessageBus.h"

class TBaseIni;

inline constexpr const char* kNoLibraryName = "---";

// The words after the program name:
//   (none)                                  the library chosen by the settings
//   LIBRARY                                 that library
//   fromplayer WINDOW LIBRARY               started by the player with its window and library
//   hidden [WINDOW]                         not shown at start; the library is chosen at the first showing
// The second word, read as a decimal number (0 when absent or not one), is the
// player's window in every form. Words are compared case-sensitively.
struct TBaseCommandLine {
  bool hidden = false;
  bool fromPlayer = false;
  QString library;  // the library the command line names; empty when it names none
  platform::THandle playerWindow = 0;
};
TBaseCommandLine ParseBaseCommandLine(const QStringList& words);

// The default library of the current profile: DefBase of the profile that
// run.ini names (Profile/Default.prf of the data folder when it names none or a
// missing file).
QString DefaultProfileLibrary();
// The library to open: the command line's, else LastBaseName when OpenLastBase
// is set, else the profile's default library.
QString ChooseLibrary(const TBaseCommandLine& commandLine, const TBaseIni& settings);

class TBaseLibrary {
 public:
  TBaseList& List() { return FList; }
  const TBaseList& List() const { return FList; }

  QString BFName() const { return FBFName; }
  bool HasFile() const { return FBFName != QLatin1String(kNoLibraryName); }
  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }

  // Replaces the library by the file's entries and clears the modified mark. A
  // missing file, "---" and a name that is neither ".xml" nor ".dfs" give an
  // empty library under that name. A file that exists but cannot be read gives
  // the entries read before the failure under the name "---" (so Save can never
  // overwrite the file with less than it holds) and false with the reason in
  // errorText.
  bool Open(const QString& fileName, QString* errorText = nullptr);
  // An empty library without a file; the modified mark stays as it was.
  void New();
  // The name Save writes to: empty when Save must ask for one (no file yet, or
  // a ".dfs" library, which is saved as XML under a name chosen by the user).
  QString SaveName() const;
  // Writes the library to fileName, which becomes its name, and clears the
  // modified mark; on failure nothing changes and errorText says why.
  bool SaveAs(const QString& fileName, QString* errorText = nullptr);

 private:
  TBaseList FList;
  QString FBFName = QString::fromLatin1(kNoLibraryName);
  bool FModified = false;
};
