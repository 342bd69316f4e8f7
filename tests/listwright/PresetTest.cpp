// Preset files and the options file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "GenFixtures.h"
#include "IniFile.h"
#include "Preset.h"

namespace {

QStringList LongAdList(int totalChars) {
  // Lines of 99 characters plus the "?" each: 30 lines give 3000 characters.
  QStringList lines;
  int chars = 0;
  for (int i = 0; chars < totalChars; ++i) {
    const QString line =
        QStringLiteral("/ads/%1-30 spots.m3u").arg(i % 24, 2, 10, QChar(u'0')).leftJustified(99, u'x');
    lines << line;
    chars += int(line.size()) + 1;
  }
  return lines;
}

TGenPreset Sample() {
  TGenPreset p;
  p.type = 2;
  p.count = 180;
  p.startTime = 7;
  p.isStartTime = true;
  p.trackSrc = 1;
  p.basePath = QStringLiteral("/data/Database/Base.xml");
  p.selectType = 2;
  p.dontRepeat = true;
  p.comment = QStringLiteral("rock, pop");
  p.noRepeatArtists = false;
  p.isRotation = true;
  p.rotationType = 2;
  p.rotationNumTrack = 4;
  p.rotationPlayList = QStringLiteral("/lists/rotation.m3u");
  p.isJingles = true;
  p.jingleType = 1;
  p.jingleNumTrack = 2;
  p.jinglePlayList = QStringLiteral("/lists/jin.m3u");
  p.isClock = true;
  p.clockPlayList = QStringLiteral("/lists/clock.m3u");
  p.isAds = true;
  p.adLists = LongAdList(3000);
  return p;
}

}  // namespace

TEST(PresetTest, RoundTripKeepsEveryKeyAndCutsTheAdvertisingListIntoPieces) {
  QTemporaryDir dir;
  const QString file = dir.filePath("news.prs");
  const TGenPreset p = Sample();
  ASSERT_EQ(p.adLists.size(), 30);
  ASSERT_TRUE(WritePreset(file, p));
  EXPECT_EQ(ReadPreset(file), p);

  const platform::TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("Step6", "Lists").size(), 2000);
  EXPECT_EQ(ini.ReadString("Step6", "Lists1").size(), 1000);
  EXPECT_FALSE(ini.ValueExists("Step6", "Lists2"));
  EXPECT_TRUE(ini.ReadString("Step6", "Lists1").endsWith(u'?'));

  // Key order as the player's own copies of these files have it.
  const struct {
    const char* section;
    QStringList keys;
  } order[] = {
      {"Step1", {"Type", "Count", "StartTime", "IsStartTime", "TrackSrc", "BasePath"}},
      {"Step2", {"Type", "DontRepeat", "Comment", "NoRepeatArtists"}},
      {"Step3", {"IsRotation", "Type", "NumTrack", "PlayList"}},
      {"Step4", {"IsJingles", "Type", "NumTrack", "PlayList"}},
      {"Step5", {"IsClock", "PlayList"}},
      {"Step6", {"IsAds", "Lists", "Lists1"}},
  };
  QStringList sections;
  for (const auto& o : order) {
    EXPECT_EQ(ini.ReadSection(o.section), o.keys) << o.section;
    sections << QString::fromLatin1(o.section);
  }
  EXPECT_EQ(ini.ReadSections(), sections);
}

TEST(PresetTest, AShorterListLeavesNoPiecesOfTheLongerOneBehind) {
  QTemporaryDir dir;
  const QString file = dir.filePath("p.prs");
  TGenPreset p = Sample();
  ASSERT_TRUE(WritePreset(file, p));
  p.adLists = {QStringLiteral("/ads/08-30 spots.m3u")};
  ASSERT_TRUE(WritePreset(file, p));
  EXPECT_EQ(ReadPreset(file).adLists, p.adLists);
  EXPECT_FALSE(platform::TIniFile(file).ValueExists("Step6", "Lists1"));
}

TEST(PresetTest, MissingFileAndMissingKeysReadAsDefaults) {
  QTemporaryDir dir;
  EXPECT_EQ(ReadPreset(dir.filePath("none.prs")), TGenPreset{});
  const QString file = dir.filePath("partial.prs");
  {
    platform::TIniFile ini(file);
    ASSERT_TRUE(ini.WriteInteger("Step1", "Count", 20000));
    ASSERT_TRUE(ini.WriteString("Step6", "Lists", "a.m3u?b.m3u?tail"));
  }
  const TGenPreset p = ReadPreset(file);
  EXPECT_EQ(p.count, 20000);  // the controls clamp it, not the reader
  EXPECT_EQ(p.type, 1);
  EXPECT_EQ(p.adLists, (QStringList{"a.m3u", "b.m3u"}));  // text after the last "?" is dropped
}

TEST(PresetTest, PresetNamesStayInsideTheirFolder) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {{"news", true}, {"", true},      {"Morning show 07-10", true}, {"../escape", false},
               {"a/b", false}, {"a\\b", false}, {"tab\there", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidPresetName(QString::fromUtf8(c.name)), c.valid) << c.name;
    EXPECT_EQ(PresetFileName("/d/Presets/Generator", QString::fromUtf8(c.name)).isEmpty(), !c.valid)
        << c.name;
  }
  EXPECT_EQ(PresetFileName("/d/Presets/Generator/", ""), QStringLiteral("/d/Presets/Generator/.prs"));
}

TEST(PresetTest, ListShowsOnlyPresetFilesWithoutTheirExtension) {
  QTemporaryDir dir;
  for (const char* f : {"news.prs", ".prs", "Default.prs.1", "old.prs.bak", "Night.PRS", "readme.txt"}) {
    QFile file(dir.filePath(QString::fromLatin1(f)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QStringList names = ListPresets(dir.path());
  names.sort();
  EXPECT_EQ(names, (QStringList{"", "Night", "news"}));

  // Every name the list shows opens its own file, whatever the extension's case.
  const struct {
    const char* name;
    const char* file;  // empty: no preset of that name
  } cases[] = {{"news", "news.prs"}, {"", ".prs"}, {"Night", "Night.PRS"}, {"night", ""},
               {"Default", ""},      {"old", ""},  {"../news", ""}};
  for (const auto& c : cases) {
    const QString found = ExistingPresetFile(dir.path(), QString::fromUtf8(c.name));
    const QString expected = *c.file ? dir.filePath(QString::fromLatin1(c.file)) : QString();
    EXPECT_EQ(found, expected) << c.name;
  }
}

TEST(GenSettingsTest, MissingFileGivesDefaultsAndValuesRoundTrip) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Listwright.ini");
  const TGenSettings defaults = ReadGenSettings(file);
  EXPECT_EQ(defaults.options.MinTime, 2);
  EXPECT_EQ(defaults.options.FindTime, 5);
  EXPECT_EQ(defaults.options.TryCount, 100);
  EXPECT_EQ(defaults.options.FindTry, 50);
  EXPECT_EQ(defaults.options.CfadeLen, 0);
  EXPECT_TRUE(defaults.lastPreset.isEmpty());

  TGenSettings s;
  s.options.MinTime = 4;
  s.options.FindTime = 9;
  s.options.TryCount = 12300;
  s.options.FindTry = 77;
  s.options.CfadeLen = 3;
  s.lastPreset = QStringLiteral("Утро");
  ASSERT_TRUE(WriteGenSettings(file, s));
  const TGenSettings back = ReadGenSettings(file);
  EXPECT_EQ(back.options.MinTime, 4);
  EXPECT_EQ(back.options.FindTime, 9);
  EXPECT_EQ(back.options.TryCount, 12300);
  EXPECT_EQ(back.options.FindTry, 77);
  EXPECT_EQ(back.options.CfadeLen, 3);
  EXPECT_EQ(back.lastPreset, s.lastPreset);
  EXPECT_EQ(platform::TIniFile(file).ReadSection("Options"),
            (QStringList{"MinTime", "FindTime", "TryCount", "FindTry", "CfadeLen", "LastPreset"}));
}
