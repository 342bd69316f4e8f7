#pragma once
// Generator presets (INI files "<name>.prs" in the generator preset folder)
// and the generator's options file.
#include <QString>
#include <QStringList>

#include "Generator.h"

// The keys of one preset, with the defaults a missing key reads as.
struct TGenPreset {
  // Step1
  int type = 1;  // 1 count of tracks, 2 amount of time
  int count = 1;
  int startTime = 1;
  bool isStartTime = false;
  int trackSrc = 0;  // 0 the default library, otherwise the file in basePath
  QString basePath;
  // Step2
  int selectType = 1;  // 2 = select by comments
  bool dontRepeat = false;
  QString comment;
  bool noRepeatArtists = false;
  // Step3
  bool isRotation = false;
  int rotationType = 1;
  int rotationNumTrack = 1;
  QString rotationPlayList;
  // Step4
  bool isJingles = false;
  int jingleType = 1;
  int jingleNumTrack = 1;
  QString jinglePlayList;
  // Step5
  bool isClock = false;
  QString clockPlayList;
  // Step6
  bool isAds = false;
  QStringList adLists;  // one advertising playlist per line

  bool operator==(const TGenPreset&) const = default;
};

// A missing file reads as all defaults.
TGenPreset ReadPreset(const QString& fileName);
// Writes every key in the preset file order; false (and errorText) when the
// file could not be written.
bool WritePreset(const QString& fileName, const TGenPreset& preset, QString* errorText = nullptr);

// The advertising list as stored: every line followed by "?", cut into pieces
// of 2000 characters (the INI reader cuts longer values).
QStringList SplitAdLists(const QStringList& lines);
QStringList JoinAdLists(const QString& text);

inline constexpr int kAdListPiece = 2000;

// A preset name names a file in the preset folder and nothing else: no folder
// separators, no control characters. The empty name is allowed (file ".prs").
bool IsValidPresetName(const QString& name);
// presetFolder + name + ".prs"; empty when the name is not valid.
QString PresetFileName(const QString& presetFolder, const QString& name);
// Names of the "*.prs" files in the folder, each without its extension.
QStringList ListPresets(const QString& presetFolder);
// The file of an existing preset: presetFolder + name + ".prs", else the file
// of the folder that the list shows under that name, its extension in another
// case ("Night.PRS"); empty when there is none or the name is not valid.
QString ExistingPresetFile(const QString& presetFolder, const QString& name);

// The options file, section "Options".
struct TGenSettings {
  TGenOptions options;
  QString lastPreset;
};
TGenSettings ReadGenSettings(const QString& fileName);
bool WriteGenSettings(const QString& fileName, const TGenSettings& settings, QString* errorText = nullptr);
