#include "com_settings.h"

#include <QRandomGenerator>
#include <QSysInfo>

#include "DataFolder.h"
#include "Languages.h"
#include "SettingsStream.h"

// ---- Collections ---------------------------------------------------------------

void TIntegerArr::AddValues(const QList<int32_t>& values) {
  for (int32_t value : values) Add().SetValue(value);
}

QList<int32_t> TIntegerArr::Values() const {
  QList<int32_t> values;
  for (int i = 0; i < Count(); ++i) values << Items(i).Value();
  return values;
}

QList<int32_t> TMyColumns::GetWidthArray() const {
  QList<int32_t> widths;
  for (int i = 0; i < Count(); ++i) widths << Items(i).Width();
  return widths;
}

QList<int32_t> TMyColumns::GetOrderArray() const {
  QList<int32_t> order;
  for (int i = 0; i < Count(); ++i) order << Items(i).Idx();
  return order;
}

TBroadcastOutput::TBroadcastOutput()
    : FsServer(QSysInfo::machineHostName() + QStringLiteral(":8000")), FsPassword(DefaultPassword()) {}

QString TBroadcastOutput::DefaultPassword() { return QStringLiteral("pinwheel"); }

// ---- system.ini ----------------------------------------------------------------

TSystemIni::TSystemIni() {
  for (int32_t hz : {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 18000, 20000})
    FEQBands->Add().SetCenterFreq(hz);
}

QString TSystemIni::FileName() { return DataFolder() + QStringLiteral("system.ini"); }

bool TSystemIni::Read() { return LoadSettingsObject(*this, FileName()); }

bool TSystemIni::Save(QString* error) const { return SaveSettingsObject(*this, FileName(), error); }

QString TSystemIni::GetLangDir() {
  QString langDir = FLangDir;
  if (ResolveLanguageCode(langDir)) FLangDir = langDir;
  return FLangDir;
}

// ---- player.ini ----------------------------------------------------------------

TPlayerIni::TPlayerIni()
    : FsReportFolder(DataFolder() + QStringLiteral("Report")),
      FXMLExportFileName(DataFolder() + QStringLiteral("nowplaying.txt")),
      FUID(int32_t(QRandomGenerator::global()->bounded(100000))),
      FSAPath(DataFolder() + QStringLiteral("Stream Archive/%y/%m/%d_%t")) {}

QString TPlayerIni::FileName() { return DataFolder() + QStringLiteral("player.ini"); }

bool TPlayerIni::Read() { return LoadSettingsObject(*this, FileName()); }

bool TPlayerIni::Save(QString* error) const { return SaveSettingsObject(*this, FileName(), error); }

// ---- profile files -------------------------------------------------------------

TProfile::TProfile() : Fenc_outdir(DataFolder() + QStringLiteral("Temp/Encoder")) {
  FMainFont->SetName(QStringLiteral("Tahoma"));
  FMainFont->SetSize(8);
  FMainFont->SetColor(clBlack);
  FMainFont->SetStyle({});
  FNotesFont->Assign(*FMainFont);
  FEqPreset->AddValues(::QList<int32_t>(12, 0));
  for (const char* caption : {"Main", "Temp"}) {
    TPlaylistTab& tab = FPlaylistTabs->Add();
    tab.SetCaption(QString::fromLatin1(caption));
    tab.SetTabType(0);
  }
  FHotKeys->AddValues({0, 80, 83, 78, 66, 82, 77, 84, 32, 13, 188, 190, 1, 1, 119});
}

bool TProfile::Read(const QString& fileName) { return LoadSettingsObject(*this, fileName); }

bool TProfile::Save(const QString& fileName, QString* error) const {
  return SaveSettingsObject(*this, fileName, error);
}

TProfileStd::TProfileStd() : FDefBase(DataFolder() + QStringLiteral("Database/Base.xml")) {
  for (int i = 0; i < 10; ++i) FJingles->Add();
}

// ---- base.ini ------------------------------------------------------------------

QString TBaseIni::FileName() { return DataFolder() + QStringLiteral("base.ini"); }

bool TBaseIni::Read() { return LoadSettingsObject(*this, FileName()); }

bool TBaseIni::Save(QString* error) const { return SaveSettingsObject(*this, FileName(), error); }

// ---- process-wide objects ------------------------------------------------------

namespace {

std::unique_ptr<TPlayerIni>& PlayerIniSlot() {
  static std::unique_ptr<TPlayerIni> slot;
  return slot;
}

std::unique_ptr<TSystemIni>& SystemIniSlot() {
  static std::unique_ptr<TSystemIni> slot;
  return slot;
}

// Starting afresh keeps the objects themselves, so references handed out earlier stay valid.
template <class TSettings>
TSettings& Fresh(std::unique_ptr<TSettings>& slot) {
  if (!slot) {
    slot = std::make_unique<TSettings>();
  } else {
    const TSettings defaults;
    AssignSettings(defaults, *slot);
    slot->setObjectName({});
  }
  return *slot;
}

}  // namespace

void InitProcessSettings() {
  Fresh(PlayerIniSlot()).Read();
  Fresh(SystemIniSlot()).Read();
}

TPlayerIni& PlayerIni() {
  if (!PlayerIniSlot()) PlayerIniSlot() = std::make_unique<TPlayerIni>();
  return *PlayerIniSlot();
}

TSystemIni& SystemIni() {
  if (!SystemIniSlot()) SystemIniSlot() = std::make_unique<TSystemIni>();
  return *SystemIniSlot();
}
