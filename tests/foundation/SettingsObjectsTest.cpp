// The settings classes: their defaults, a round trip of every key through a
// file, the category copy rule and the process-wide objects.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "DataFolder.h"
#include "Languages.h"
#include "SettingsStream.h"
#include "Shell.h"
#include "com_settings.h"

namespace {

// Gives every stored key a value its constructor did not, items of collections included.
void ChangeEveryKey(QObject& object, int seed) {
  const QMetaObject* meta = object.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty prop = meta->property(i);
    if (!prop.isStored()) continue;
    const QVariant value = prop.read(&object);
    const int step = seed + i;
    if (prop.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
      QObject* nested = value.value<QObject*>();
      ASSERT_NE(nested, nullptr) << prop.name();
      if (auto* list = qobject_cast<TSettingsCollection*>(nested)) {
        for (int k = 0; k < list->Count(); ++k) ChangeEveryKey(list->ItemAt(k), step + k);
        ChangeEveryKey(list->AddItem(), step + 100);
      } else {
        ChangeEveryKey(*nested, step);
      }
      continue;
    }
    if (prop.isEnumType()) {
      const QMetaEnum e = prop.enumerator();
      int32_t raw = 0;
      std::memcpy(&raw, value.constData(), sizeof raw);
      raw = prop.isFlagType() ? raw ^ e.value(0)
                              : e.value((e.keysToValue(e.valueToKey(raw)) + 1) % e.keyCount());
      ASSERT_TRUE(prop.write(&object, QVariant(prop.metaType(), &raw))) << prop.name();
      continue;
    }
    QVariant changed;
    switch (prop.metaType().id()) {
      case QMetaType::Bool:
        changed = !value.toBool();
        break;
      case QMetaType::Int:
        changed = value.toInt() + 7 + step;
        break;
      case QMetaType::UInt:
        changed = value.toUInt() + 7u + uint(step);
        break;
      case QMetaType::Float:
        changed = value.toFloat() + 0.25f * float(step);
        break;
      case QMetaType::Double:
        changed = value.toDouble() + 0.125 * step;
        break;
      case QMetaType::QString:
        changed = value.toString() + QStringLiteral("x'\u00e9\u0436\r\n") + QString::number(step);
        break;
      default:
        FAIL() << "unexpected key type " << prop.typeName() << " of " << prop.name();
    }
    ASSERT_TRUE(prop.write(&object, changed)) << prop.name();
  }
}

template <class TSettings>
void ExpectRoundTrip(const char* name) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath(QStringLiteral("settings.ini"));
  TSettings changed;
  ChangeEveryKey(changed, 1);
  QString error;
  ASSERT_TRUE(SaveSettingsObject(changed, fileName, &error)) << name << ": " << error.toStdString();
  const QByteArray text = SettingsObjectToText(changed);
  ASSERT_NE(text, SettingsObjectToText(TSettings())) << name;
  // Every string character outside ASCII travels as a code: the file is plain ASCII.
  for (char c : text) ASSERT_GE(c, 0) << name;

  TSettings loaded;
  EXPECT_TRUE(LoadSettingsObject(loaded, fileName)) << name;
  EXPECT_EQ(SettingsObjectToText(loaded), text) << name;
}

// Runs a test with the program folder (and so the data folder) in a temporary folder.
class TTempDataFolder {
 public:
  TTempDataFolder() {
    platform::SetApplicationFolder(FDir.path() + u'/');
    ResetDataFolder();
  }
  ~TTempDataFolder() {
    platform::SetApplicationFolder({});
    ResetDataFolder();
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }

 private:
  QTemporaryDir FDir;
};

}  // namespace

TEST(SettingsObjects, EveryKeyOfEveryClassSurvivesAFile) {
  ExpectRoundTrip<TSystemIni>("TSystemIni");
  ExpectRoundTrip<TPlayerIni>("TPlayerIni");
  ExpectRoundTrip<TProfile>("TProfile");
  ExpectRoundTrip<TProfileStd>("TProfileStd");
  ExpectRoundTrip<TBaseIni>("TBaseIni");
}

TEST(SettingsObjects, SystemIniWithOnlyALanguageKeepsEveryOtherDefault) {
  TSystemIni ini;
  ASSERT_TRUE(LoadSettingsObjectFromText(ini, "object TSystemIni\r\n  LangDir = 'EN'\r\nend\r\n"));
  EXPECT_EQ(ini.LangDir(), QStringLiteral("EN"));
  EXPECT_EQ(ini.StationName(), QStringLiteral("station name here..."));
  EXPECT_EQ(ini.BufferLength(), 1000);
  EXPECT_EQ(ini.MixerFreq(), 48000);
  EXPECT_EQ(ini.MainDev(), 1);
  EXPECT_EQ(ini.SecondDev(), 2);
  EXPECT_EQ(ini.RecSrc(), -2);
  EXPECT_EQ(ini.MicMusicVol(), -15);
  EXPECT_FLOAT_EQ(ini.Bandwidth(), 2.5f);
  EXPECT_TRUE(ini.FirstRun());
  EXPECT_FALSE(ini.DisableFP());
  EXPECT_EQ(ini.OutputDevices().Count(), 0);
  ASSERT_EQ(ini.EQBands().Count(), 12);
  const int32_t centres[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 18000, 20000};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ini.EQBands().Items(i).CenterFreq(), centres[i]);
  // The written file shows the defaults the player expects.
  const QByteArray text = SettingsObjectToText(TSystemIni());
  EXPECT_TRUE(text.contains("  Bandwidth = 2.500000000000000000\r\n"));
  EXPECT_TRUE(text.contains("  DisableFP = False\r\nend\r\n"));
  EXPECT_FALSE(text.contains("Tag"));
}

TEST(SettingsObjects, StoredDisableFPWinsOverTheComputedDefault) {
  TSystemIni ini;
  ASSERT_TRUE(LoadSettingsObjectFromText(ini, "object TSystemIni\r\n  DisableFP = True\r\nend\r\n"));
  EXPECT_TRUE(ini.DisableFP());
}

TEST(SettingsObjects, CyrillicStationNameIsStoredAsCodes) {
  TSystemIni ini;
  ini.SetStationName(QStringLiteral("\u0420\u0430\u0434\u0438\u043e 1"));
  const QByteArray text = SettingsObjectToText(ini);
  EXPECT_TRUE(text.contains("  StationName = #1056#1072#1076#1080#1086' 1'\r\n"));
  for (char c : text) ASSERT_GE(c, 0);
  TSystemIni back;
  ASSERT_TRUE(LoadSettingsObjectFromText(back, text));
  EXPECT_EQ(back.StationName(), ini.StationName());
}

TEST(SettingsObjects, PlayerIniDefaults) {
  TTempDataFolder folder;
  TPlayerIni ini;
  EXPECT_DOUBLE_EQ(ini.Threshold(), 0.0177827941);
  EXPECT_DOUBLE_EQ(ini.ThresholdEnd(), 0.0070794578438);
  EXPECT_DOUBLE_EQ(ini.MicPrebuffer(), 0.09);
  EXPECT_EQ(ini.NowPlayingVis(), TPlayerIni::visSpectrum);
  EXPECT_EQ(ini.sReportFolder(), DataFolder() + QStringLiteral("Report"));
  EXPECT_EQ(ini.XMLExportFileName(), DataFolder() + QStringLiteral("nowplaying.txt"));
  EXPECT_TRUE(ini.SAPath().startsWith(DataFolder()));
  EXPECT_EQ(ini.BroadcastTitleFormat(), QStringLiteral("%artist - %title"));
  EXPECT_EQ(ini.iFTPPort(), 21);
  const QByteArray text = SettingsObjectToText(ini);
  EXPECT_TRUE(text.contains("  Threshold = 0.017782794100000000\r\n"));
  EXPECT_TRUE(text.contains("  MicPrebuffer = 0.090000000000000000\r\n"));
  EXPECT_TRUE(text.contains("  BOutputs = <>\r\n"));
  EXPECT_TRUE(text.contains("  NowPlayingVis = visSpectrum\r\nend\r\n"));

  TBroadcastOutput output;
  EXPECT_TRUE(output.sServer().endsWith(QStringLiteral(":8000")));
  EXPECT_EQ(output.sPassword(), TBroadcastOutput::DefaultPassword());
  EXPECT_EQ(output.iSampleRate(), 44100);
}

TEST(SettingsObjects, EachPlayerIniDrawsItsOwnUid) {
  QSet<int32_t> seen;
  for (int i = 0; i < 20; ++i) {
    TPlayerIni ini;
    EXPECT_GE(ini.UID(), 0);
    EXPECT_LE(ini.UID(), 99999);
    seen.insert(ini.UID());
  }
  EXPECT_GT(seen.size(), 1);
}

TEST(SettingsObjects, ProfileDefaults) {
  TTempDataFolder folder;
  TProfileStd profile;
  EXPECT_EQ(profile.HotKeys().Values(),
            (QList<int32_t>{0, 80, 83, 78, 66, 82, 77, 84, 32, 13, 188, 190, 1, 1, 119}));
  EXPECT_EQ(profile.EqPreset().Values(), QList<int32_t>(12, 0));
  ASSERT_EQ(profile.PlaylistTabs().Count(), 2);
  EXPECT_EQ(profile.PlaylistTabs().Items(0).Caption(), QStringLiteral("Main"));
  EXPECT_EQ(profile.PlaylistTabs().Items(1).Caption(), QStringLiteral("Temp"));
  EXPECT_EQ(profile.MainFont().Name(), QStringLiteral("Tahoma"));
  EXPECT_EQ(profile.MainFont().Size(), 8);
  EXPECT_EQ(profile.MainFont().Color(), clBlack);
  EXPECT_EQ(SettingsObjectToText(profile).count("Font.Color = clBlack\r\n"), 2);  // NotesFont copies MainFont
  EXPECT_EQ(profile.enc_outdir(), DataFolder() + QStringLiteral("Temp/Encoder"));
  EXPECT_EQ(profile.DefBase(), DataFolder() + QStringLiteral("Database/Base.xml"));
  EXPECT_EQ(profile.Jingles().Count(), 10);
  EXPECT_EQ(profile.JinglVolume(), 100);

  const TFileTypesArray& types = profile.FileTypes();
  ASSERT_EQ(types.Count(), 4);
  const struct {
    const char* id;
    const char* name;
    int32_t color;
  } expected[] = {{"Type0", "Type 0", clBlack},
                  {"Type1", "Type 1", clBlack},
                  {"Commercial", "Commercial", 8816262},
                  {"Jingle", "Jingle", clNavy}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(types.Items(i).Id(), QLatin1String(expected[i].id));
    EXPECT_EQ(types.Items(i).Name(), QLatin1String(expected[i].name));
    EXPECT_EQ(types.Items(i).Color(), expected[i].color);
  }
}

TEST(SettingsObjects, EmptyJingleListKeepsTheConstructorSlots) {
  TProfileStd profile;
  profile.Jingles().Items(3).SetValue(QStringLiteral("kept"));
  // The class named in the header is not checked: a TProfile file reads into a TProfileStd.
  ASSERT_TRUE(
      LoadSettingsObjectFromText(profile, "object TProfile\r\n  Jingles = <>\r\n  JVol = 2\r\nend\r\n"));
  EXPECT_EQ(profile.Jingles().Count(), 10);
  EXPECT_EQ(profile.Jingles().Items(3).Value(), QStringLiteral("kept"));
  EXPECT_EQ(profile.JVol(), 2);
}

TEST(SettingsObjects, MissingProfileLeavesTheDefaultLibrary) {
  TTempDataFolder folder;
  TProfileStd profile;
  EXPECT_FALSE(profile.Read(folder.Path(QStringLiteral("Profile/Default.prf"))));
  EXPECT_EQ(profile.DefBase(), DataFolder() + QStringLiteral("Database/Base.xml"));
}

TEST(SettingsObjects, ColumnsGiveTheirWidthsAndOrder) {
  TBaseIni ini;
  const int32_t widths[] = {120, 80, 200};
  const int32_t order[] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) {
    TMyColumn& column = ini.Col_List().Add();
    column.SetWidth(widths[i]);
    column.SetIdx(order[i]);
    column.SetVersion(i == 0 ? 1 : 0);
  }
  const QByteArray text = SettingsObjectToText(ini);
  EXPECT_EQ(text.count("Version = 1"), 1);
  EXPECT_FALSE(text.contains("Version = 0"));
  TBaseIni back;
  ASSERT_TRUE(LoadSettingsObjectFromText(back, text));
  EXPECT_EQ(back.Col_List().GetWidthArray(), (QList<int32_t>{120, 80, 200}));
  EXPECT_EQ(back.Col_List().GetOrderArray(), (QList<int32_t>{0, 2, 1}));
}

TEST(SettingsObjects, CopyingACategoryTakesOnlyMixAndFades) {
  TPlFileType source;
  source.SetName(QStringLiteral("Source"));
  source.SetId(QStringLiteral("S"));
  source.SetColor(clRed);
  source.SetAmp(-6);
  source.SetMix(1.5f);
  source.SetFadeOut(2.5f);
  source.SetFadeIn(0.5f);
  source.SetIsMix(true);
  source.SetIsFadeOut(true);
  source.SetIsFadeIn(true);
  TFileTypesArray types;
  TPlFileType& target = types.Items(2);
  target.Assign(source);
  EXPECT_EQ(target.Name(), QStringLiteral("Commercial"));
  EXPECT_EQ(target.Id(), QStringLiteral("Commercial"));
  EXPECT_EQ(target.Color(), 8816262);
  EXPECT_EQ(target.Amp(), 0);
  EXPECT_FLOAT_EQ(target.Mix(), 1.5f);
  EXPECT_FLOAT_EQ(target.FadeOut(), 2.5f);
  EXPECT_FLOAT_EQ(target.FadeIn(), 0.5f);
  EXPECT_TRUE(target.IsMix());
  EXPECT_TRUE(target.IsFadeOut());
  EXPECT_TRUE(target.IsFadeIn());

  TMyColumn column;
  EXPECT_THROW(target.Assign(column), TAssignError);
  // Items of other classes copy every key.
  TMyColumn a;
  a.SetWidth(10);
  a.SetVersion(1);
  TMyColumn b;
  b.Assign(a);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Version(), 1);
  TCartPanelSetItem panel;
  panel.CartItems().Add().SetTitle(QStringLiteral("Jingle A"));
  TCartPanelSetItem panelCopy;
  panelCopy.Assign(panel);
  ASSERT_EQ(panelCopy.CartItems().Count(), 1);
  EXPECT_EQ(panelCopy.CartItems().Items(0).Title(), QStringLiteral("Jingle A"));
}

TEST(SettingsObjects, ProcessSettingsComeFromTheDataFolder) {
  TTempDataFolder folder;
  ASSERT_TRUE(InitDataFolder());
  // Missing files leave the defaults.
  InitProcessSettings();
  EXPECT_EQ(SystemIni().BufferLength(), 1000);
  EXPECT_DOUBLE_EQ(PlayerIni().Threshold(), 0.0177827941);

  TSystemIni system;
  system.SetBufferLength(500);
  system.SetLangDir(QStringLiteral("DE"));
  ASSERT_TRUE(system.Save());
  TPlayerIni player;
  player.SetThreshold(0.25);
  ASSERT_TRUE(player.Save());
  EXPECT_TRUE(QFile::exists(folder.Path(QStringLiteral("system.ini"))));
  EXPECT_TRUE(QFile::exists(folder.Path(QStringLiteral("player.ini"))));

  TSystemIni& before = SystemIni();
  before.SetPriority(9);  // not in the file: back to the default
  InitProcessSettings();
  EXPECT_EQ(&SystemIni(), &before);
  EXPECT_EQ(before.Priority(), 2);
  EXPECT_EQ(SystemIni().BufferLength(), 500);
  EXPECT_DOUBLE_EQ(PlayerIni().Threshold(), 0.25);
  EXPECT_EQ(PlayerIni().UID(), player.UID());
  // A chosen language is returned as it is.
  EXPECT_EQ(SystemIni().GetLangDir(), QStringLiteral("DE"));
  InitProcessSettings();  // afresh for the tests after this one
}

TEST(SettingsObjects, UnchosenLanguageIsResolvedOnceInMemory) {
  TTempDataFolder folder;
  TSystemIni ini;
  ASSERT_EQ(ini.LangDir(), QStringLiteral("/"));
  QString expected = QStringLiteral("/");
  ASSERT_TRUE(ResolveLanguageCode(expected));
  EXPECT_EQ(ini.GetLangDir(), expected);
  EXPECT_EQ(ini.LangDir(), expected);
  EXPECT_FALSE(QFile::exists(folder.Path(QStringLiteral("system.ini"))));
}
