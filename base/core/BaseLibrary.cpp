#include "BaseLibrary.h"

#include <QFileInfo>

#include "BaseFunc.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "com_settings.h"

TBaseCommandLine ParseBaseCommandLine(const QStringList& words) {
  TBaseCommandLine c;
  const QString first = words.value(0);
  bool ok = false;
  const uint32_t window = words.value(1).toUInt(&ok, 10);
  c.playerWindow = ok ? window : 0;
  if (first == QLatin1String("hidden")) {
    c.hidden = true;
  } else if (first == QLatin1String("fromplayer")) {
    c.fromPlayer = true;
    c.library = words.value(2);
  } else {
    c.library = first;
  }
  return c;
}

QString DefaultProfileLibrary() {
  const platform::TIniFile run(RunIniPath());
  QString profile = run.ReadString(QStringLiteral("LastProfile"), QStringLiteral("LastProfileName"));
  if (profile.isEmpty() || !QFileInfo::exists(profile))
    profile = DataFolder() + QStringLiteral("Profile/Default.prf");
  TProfileStd p;
  p.Read(profile);
  return p.DefBase();
}

QString ChooseLibrary(const TBaseCommandLine& commandLine, const TBaseIni& settings) {
  if (!commandLine.library.isEmpty() || commandLine.fromPlayer) return commandLine.library;
  if (settings.OpenLastBase()) return settings.LastBaseName();
  return DefaultProfileLibrary();
}

bool TBaseLibrary::Open(const QString& fileName, QString* errorText) {
  if (errorText) errorText->clear();
  FModified = false;
  std::vector<TPlaylistEntry> entries;
  QString error;
  // A missing file is a library not saved yet; only a file that is there and
  // cannot be read is an error. The file is read on all cores, which gives the
  // same entries as one thread in a fraction of the time at a million tracks.
  if (fileName != QLatin1String(kNoLibraryName) && QFileInfo::exists(fileName))
    TTrackBase::LoadBaseParallel(fileName, entries, 0, &error);
  if (!error.isEmpty()) {
    FBFName = QString::fromLatin1(kNoLibraryName);
    FList.Assign(std::move(entries));  // what was read before the failure
    if (errorText) *errorText = error;
    return false;
  }
  FBFName = fileName;
  FList.Assign(std::move(entries));
  return true;
}

void TBaseLibrary::New() {
  FBFName = QString::fromLatin1(kNoLibraryName);
  FList.Clear();
}

QString TBaseLibrary::SaveName() const {
  if (!HasFile() || !IsXmlLibraryName(FBFName)) return {};
  return FBFName;
}

bool TBaseLibrary::SaveAs(const QString& fileName, QString* errorText) {
  if (!WriteLibraryFile(fileName, std::span<const TPlaylistEntry>(FList.Slots()),
                        std::span<const uint32_t>(FList.Order()), errorText))
    return false;
  FBFName = fileName;
  FModified = false;
  return true;
}
