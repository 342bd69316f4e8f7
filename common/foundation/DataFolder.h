#pragma once
// Process-wide folders of the suite and the start-up steps that choose and seed
// the data folder of this installation instance.
//
// The program folder holds the read-only installation files (Lang/, Presets/,
// uid.ini and the seed copies of autoexec.ini, system.ini and line.in). An
// installation whose uid.ini names an identifier keeps its writable files in the
// per-user folder UserDataFolder() + "Tenvik/Airvane_" + identifier + "/"; one
// without keeps them in the program folder.
#include <QString>
#include <functional>

// Folder of the executable with a trailing '/'. Tests move it with
// platform::SetApplicationFolder (Shell.h).
QString ProgramFolder();
// The data folder with a trailing '/'; the program folder until InitDataFolder ran.
QString DataFolder();
// Instance identifier read by InitDataFolder (uid.ini [Settings] UID); empty when none.
QString InstanceId();
// DataFolder() + "Profile/run.ini".
QString RunIniPath();

// Shows the text of a start-up failure; the programs install one that shows a
// message box with the caption "Error". The default writes the text to stderr.
using TInitErrorReporter = std::function<void(const QString& text)>;
// Returns the previous reporter; an empty function restores the default.
TInitErrorReporter SetInitErrorReporter(TInitErrorReporter reporter);

// Reads uid.ini, chooses the data folder and, on the first start of an instance,
// creates it with Profile/, Playlist/, Database/, Log/, a copy of the program
// folder's Presets tree, autoexec.ini and system.ini; restores a missing line.in
// on every start. A failure in the seeding stage skips its rest and reports
// "Init error: (" + message + ")"; start-up continues either way. Returns false
// when that report was made. May be called again (tests, a moved program folder).
bool InitDataFolder();

// Forgets what InitDataFolder chose, so DataFolder() is the program folder again (tests).
void ResetDataFolder();
