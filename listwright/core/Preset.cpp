#include "Preset.h"

#include <QDir>
#include <QFileInfo>

#include "IniFile.h"

using platform::TIniFile;

namespace {

const QString kStep1 = QStringLiteral("Step1");
const QString kStep2 = QStringLiteral("Step2");
const QString kStep3 = QStringLiteral("Step3");
const QString kStep4 = QStringLiteral("Step4");
const QString kStep5 = QStringLiteral("Step5");
const QString kStep6 = QStringLiteral("Step6");
const QString kOptions = QStringLiteral("Options");

QString ListsKey(int piece) {
  return piece == 0 ? QStringLiteral("Lists") : QStringLiteral("Lists%1").arg(piece);
}

}  // namespace

QStringList SplitAdLists(const QStringList& lines) {
  QString text;
  for (const QString& line : lines) text += line + u'?';
  QStringList pieces;
  pieces << text.left(kAdListPiece);
  for (qsizetype at = kAdListPiece; at < text.size(); at += kAdListPiece)
    pieces << text.mid(at, kAdListPiece);
  return pieces;
}

QStringList JoinAdLists(const QString& text) {
  QStringList lines = text.split(u'?');
  lines.removeLast();  // the text after the last "?"
  return lines;
}

TGenPreset ReadPreset(const QString& fileName) {
  TGenPreset p;
  if (fileName.isEmpty()) return p;
  const TIniFile ini(fileName);
  p.type = ini.ReadInteger(kStep1, "Type", 1);
  p.count = ini.ReadInteger(kStep1, "Count", 1);
  p.startTime = ini.ReadInteger(kStep1, "StartTime", 1);
  p.isStartTime = ini.ReadBool(kStep1, "IsStartTime", false);
  p.trackSrc = ini.ReadInteger(kStep1, "TrackSrc", 0);
  p.basePath = ini.ReadString(kStep1, "BasePath");
  p.selectType = ini.ReadInteger(kStep2, "Type", 1);
  p.dontRepeat = ini.ReadBool(kStep2, "DontRepeat", false);
  p.comment = ini.ReadString(kStep2, "Comment");
  p.noRepeatArtists = ini.ReadBool(kStep2, "NoRepeatArtists", false);
  p.isRotation = ini.ReadBool(kStep3, "IsRotation", false);
  p.rotationType = ini.ReadInteger(kStep3, "Type", 1);
  p.rotationNumTrack = ini.ReadInteger(kStep3, "NumTrack", 1);
  p.rotationPlayList = ini.ReadString(kStep3, "PlayList");
  p.isJingles = ini.ReadBool(kStep4, "IsJingles", false);
  p.jingleType = ini.ReadInteger(kStep4, "Type", 1);
  p.jingleNumTrack = ini.ReadInteger(kStep4, "NumTrack", 1);
  p.jinglePlayList = ini.ReadString(kStep4, "PlayList");
  p.isClock = ini.ReadBool(kStep5, "IsClock", false);
  p.clockPlayList = ini.ReadString(kStep5, "PlayList");
  p.isAds = ini.ReadBool(kStep6, "IsAds", false);
  QString text = ini.ReadString(kStep6, ListsKey(0));
  for (int piece = 1; ini.ValueExists(kStep6, ListsKey(piece)); ++piece)
    text += ini.ReadString(kStep6, ListsKey(piece));
  p.adLists = JoinAdLists(text);
  return p;
}

bool WritePreset(const QString& fileName, const TGenPreset& p, QString* errorText) {
  TIniFile ini(fileName);
  ini.BeginUpdate();
  bool ok = true;
  auto str = [&](const QString& s, const QString& k, const QString& v) {
    ok = ini.WriteString(s, k, v) && ok;
  };
  auto num = [&](const QString& s, const QString& k, int v) { ok = ini.WriteInteger(s, k, v) && ok; };
  auto flag = [&](const QString& s, const QString& k, bool v) { ok = ini.WriteBool(s, k, v) && ok; };
  num(kStep1, "Type", p.type);
  num(kStep1, "Count", p.count);
  num(kStep1, "StartTime", p.startTime);
  flag(kStep1, "IsStartTime", p.isStartTime);
  num(kStep1, "TrackSrc", p.trackSrc != 0 ? 1 : 0);
  str(kStep1, "BasePath", p.basePath);
  num(kStep2, "Type", p.selectType == 2 ? 2 : 1);
  flag(kStep2, "DontRepeat", p.dontRepeat);
  str(kStep2, "Comment", p.comment);
  flag(kStep2, "NoRepeatArtists", p.noRepeatArtists);
  flag(kStep3, "IsRotation", p.isRotation);
  num(kStep3, "Type", p.rotationType);
  num(kStep3, "NumTrack", p.rotationNumTrack);
  str(kStep3, "PlayList", p.rotationPlayList);
  flag(kStep4, "IsJingles", p.isJingles);
  num(kStep4, "Type", p.jingleType);
  num(kStep4, "NumTrack", p.jingleNumTrack);
  str(kStep4, "PlayList", p.jinglePlayList);
  flag(kStep5, "IsClock", p.isClock);
  str(kStep5, "PlayList", p.clockPlayList);
  flag(kStep6, "IsAds", p.isAds);
  const QStringList pieces = SplitAdLists(p.adLists);
  for (int i = 0; i < pieces.size(); ++i) str(kStep6, ListsKey(i), pieces[i]);
  // Pieces of a longer list saved before would otherwise be read as part of this one.
  for (int i = int(pieces.size()); ini.ValueExists(kStep6, ListsKey(i)); ++i)
    ini.DeleteKey(kStep6, ListsKey(i));
  ok = ini.EndUpdate() && ok;
  if (!ok && errorText) *errorText = QStringLiteral("Cannot write the preset file \"%1\"").arg(fileName);
  return ok;
}

bool IsValidPresetName(const QString& name) {
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20) return false;
  return true;
}

QString PresetFileName(const QString& presetFolder, const QString& name) {
  if (!IsValidPresetName(name)) return {};
  QString folder = presetFolder;
  if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
  return folder + name + QStringLiteral(".prs");
}

QStringList ListPresets(const QString& presetFolder) {
  QStringList names;
  const QDir dir(presetFolder);
  // Only names ending exactly in ".prs" (so "Default.prs.1" stays out), the
  // extension compared without regard to case as the platform's pattern does.
  for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted))
    if (file.endsWith(QStringLiteral(".prs"), Qt::CaseInsensitive)) names << file.left(file.size() - 4);
  return names;
}

QString ExistingPresetFile(const QString& presetFolder, const QString& name) {
  const QString exact = PresetFileName(presetFolder, name);
  if (exact.isEmpty() || QFileInfo(exact).isFile()) return exact;
  // The list matches the extension without regard to case, as the platform
  // the presets come from does; a name it shows must open the same file.
  const QDir dir(presetFolder);
  const QString wanted = name + QStringLiteral(".prs");
  for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted))
    if (file.size() == wanted.size() && file.startsWith(name) &&
        file.endsWith(QStringLiteral(".prs"), Qt::CaseInsensitive))
      return dir.filePath(file);
  return {};
}

TGenSettings ReadGenSettings(const QString& fileName) {
  TGenSettings s;
  const TIniFile ini(fileName);
  s.options.MinTime = ini.ReadInteger(kOptions, "MinTime", 2);
  s.options.FindTime = ini.ReadInteger(kOptions, "FindTime", 5);
  s.options.TryCount = ini.ReadInteger(kOptions, "TryCount", 100);
  s.options.FindTry = ini.ReadInteger(kOptions, "FindTry", 50);
  s.options.CfadeLen = ini.ReadInteger(kOptions, "CfadeLen", 0);
  s.lastPreset = ini.ReadString(kOptions, "LastPreset");
  return s;
}

bool WriteGenSettings(const QString& fileName, const TGenSettings& s, QString* errorText) {
  TIniFile ini(fileName);
  ini.BeginUpdate();
  bool ok = ini.WriteInteger(kOptions, "MinTime", s.options.MinTime);
  ok = ini.WriteInteger(kOptions, "FindTime", s.options.FindTime) && ok;
  ok = ini.WriteInteger(kOptions, "TryCount", s.options.TryCount) && ok;
  ok = ini.WriteInteger(kOptions, "FindTry", s.options.FindTry) && ok;
  ok = ini.WriteInteger(kOptions, "CfadeLen", s.options.CfadeLen) && ok;
  ok = ini.WriteString(kOptions, "LastPreset", s.lastPreset) && ok;
  ok = ini.EndUpdate() && ok;
  if (!ok && errorText) *errorText = QStringLiteral("Cannot write the options file \"%1\"").arg(fileName);
  return ok;
}
