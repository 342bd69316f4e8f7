// The command line, the choice of the library at start, and opening and saving
// a library file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BaseFunc.h"
#include "BaseLibrary.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "Shell.h"
#include "com_settings.h"

TEST(BaseCommandLine, FourForms) {
  const struct {
    QStringList words;
    bool hidden, fromPlayer;
    const char* library;
    platform::THandle window;
  } cases[] = {
      {{}, false, false, "", 0},
      {{"/lib/My.xml"}, false, false, "/lib/My.xml", 0},
      {{"/lib/My.xml", "77"}, false, false, "/lib/My.xml", 77},
      {{"fromplayer", "0", "C:\\Lib\\My.xml"}, false, true, "C:\\Lib\\My.xml", 0},
      {{"fromplayer", "4711", "/lib/a.xml"}, false, true, "/lib/a.xml", 4711},
      {{"hidden"}, true, false, "", 0},
      {{"hidden", "123"}, true, false, "", 123},
      {{"hidden", "12x"}, true, false, "", 0},
      {{"Hidden"}, false, false, "Hidden", 0},  // words compare case-sensitively
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.join(' ').toStdString());
    const TBaseCommandLine cl = ParseBaseCommandLine(c.words);
    EXPECT_EQ(cl.hidden, c.hidden);
    EXPECT_EQ(cl.fromPlayer, c.fromPlayer);
    EXPECT_EQ(cl.library, QString::fromLatin1(c.library));
    EXPECT_EQ(cl.playerWindow, c.window);
  }
}

class BaseLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    platform::SetApplicationFolder(FDir.filePath("prog") + "/");
    QDir().mkpath(FDir.filePath("prog/Profile"));
    ResetDataFolder();
    InitDataFolder();
  }
  void TearDown() override {
    platform::SetApplicationFolder({});
    ResetDataFolder();
  }
  QTemporaryDir FDir;
};

TEST_F(BaseLibraryTest, TheLibraryToOpenFollowsCommandLineThenSettingsThenProfile) {
  TBaseIni settings;
  // The very first start: LastBaseName is "---".
  EXPECT_EQ(ChooseLibrary(ParseBaseCommandLine({}), settings), QStringLiteral("---"));
  EXPECT_EQ(ChooseLibrary(ParseBaseCommandLine({"hidden", "5"}), settings), QStringLiteral("---"));
  EXPECT_EQ(ChooseLibrary(ParseBaseCommandLine({"/x.xml"}), settings), QStringLiteral("/x.xml"));
  EXPECT_EQ(ChooseLibrary(ParseBaseCommandLine({"fromplayer", "0", "/y.xml"}), settings),
            QStringLiteral("/y.xml"));
  settings.SetOpenLastBase(false);
  // No run.ini: the default profile, which does not exist either: its default library.
  EXPECT_EQ(ChooseLibrary(ParseBaseCommandLine({}), settings), DataFolder() + "Database/Base.xml");
  // run.ini names a profile whose DefBase is set.
  TProfileStd profile;
  profile.SetDefBase(QStringLiteral("/libs/station.xml"));
  const QString prf = DataFolder() + "Profile/Studio.prf";
  ASSERT_TRUE(profile.Save(prf));
  platform::TIniFile run(RunIniPath());
  ASSERT_TRUE(run.WriteString("LastProfile", "LastProfileName", prf));
  EXPECT_EQ(ChooseLibrary(ParseBaseCommandLine({}), settings), QStringLiteral("/libs/station.xml"));
  // A named profile that is gone falls back to Default.prf.
  ASSERT_TRUE(run.WriteString("LastProfile", "LastProfileName", DataFolder() + "Profile/Gone.prf"));
  profile.SetDefBase(QStringLiteral("/libs/default.xml"));
  ASSERT_TRUE(profile.Save(DataFolder() + "Profile/Default.prf"));
  EXPECT_EQ(ChooseLibrary(ParseBaseCommandLine({}), settings), QStringLiteral("/libs/default.xml"));
}

TEST_F(BaseLibraryTest, OpeningNamesTheLibraryAndSaveNeedsANameWithoutAFile) {
  const QString good = FDir.filePath("good.xml");
  std::vector<TPlaylistEntry> entries(3);
  entries[1].title = "Two";
  ASSERT_TRUE(WriteLibraryFile(good, std::span<const TPlaylistEntry>(entries)));
  ASSERT_TRUE(QDir().mkpath(FDir.filePath("folder.xml")));  // there, but not readable as a file
  const struct {
    QString name;
    bool ok;
    size_t count;
    QString bfName;
    QString saveName;  // empty: Save acts as Save As
  } cases[] = {
      {"---", true, 0, "---", ""},
      {good, true, 3, good, good},
      {FDir.filePath("missing.xml"), true, 0, FDir.filePath("missing.xml"), FDir.filePath("missing.xml")},
      {FDir.filePath("old.dfs"), true, 0, FDir.filePath("old.dfs"), ""},
      {FDir.filePath("notes.txt"), true, 0, FDir.filePath("notes.txt"), ""},
      {FDir.filePath("folder.xml"), false, 0, "---", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    TBaseLibrary lib;
    lib.SetModified(true);
    QString error;
    EXPECT_EQ(lib.Open(c.name, &error), c.ok);
    EXPECT_EQ(error.isEmpty(), c.ok);
    EXPECT_EQ(lib.List().Count(), c.count);
    EXPECT_EQ(lib.BFName(), c.bfName);
    EXPECT_EQ(lib.SaveName(), c.saveName);
    EXPECT_FALSE(lib.Modified());
  }
}

TEST_F(BaseLibraryTest, AFailedSaveKeepsNameMarkAndFile) {
  const QString file = FDir.filePath("lib.xml");
  std::vector<TPlaylistEntry> entries(2);
  ASSERT_TRUE(WriteLibraryFile(file, std::span<const TPlaylistEntry>(entries)));
  TBaseLibrary lib;
  ASSERT_TRUE(lib.Open(file));
  lib.List().Append(TPlaylistEntry{});
  lib.SetModified(true);
  QString error;
  EXPECT_FALSE(lib.SaveAs(FDir.filePath("no/such/folder/x.xml"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(lib.BFName(), file);
  EXPECT_TRUE(lib.Modified());
  EXPECT_TRUE(lib.SaveAs(file));
  EXPECT_FALSE(lib.Modified());
  std::vector<TPlaylistEntry> back;
  ASSERT_TRUE(TTrackBase::LoadBase(file, back));
  EXPECT_EQ(back.size(), 3u);
  lib.New();
  EXPECT_EQ(lib.BFName(), QStringLiteral("---"));
  EXPECT_EQ(lib.List().Count(), 0u);
}

TEST_F(BaseLibraryTest, ALibraryWrittenByAnotherToolOpensAndFilters) {
  // Python's own XML writer: attributes in another order, entities and
  // character references where it chooses, no byte-order mark.
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing";
  const QString file = FDir.filePath("python.xml");
  const char* script = R"(
import sys
from xml.sax.saxutils import quoteattr
rows = [("Белый", "Ночь & день", 185000), ("ABBA", "S.O.S", 0), ("белая гвардия", "\"Snow\"", 61000)]
with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<TracksList xmlns="tracks"><Version version="1"/>\n')
    for artist, title, ms in rows:
        f.write('  <Track duration="%d" artist=%s title=%s filename=%s/>\n'
                % (ms, quoteattr(artist), quoteattr(title), quoteattr("/m/" + artist + ".mp3")))
    f.write("</TracksList>\n")
)";
  QProcess python;
  python.start("/usr/bin/python3", {"-c", script, file});
  ASSERT_TRUE(python.waitForFinished(20000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  TBaseLibrary lib;
  ASSERT_TRUE(lib.Open(file));
  ASSERT_EQ(lib.List().Count(), 3u);
  EXPECT_EQ(lib.List().At(0).title, QString::fromUtf8("Ночь & день"));
  EXPECT_EQ(lib.List().At(2).title, "\"Snow\"");
  TFilterTexts boxes;
  boxes[ffArtist] = QString::fromUtf8("БЕЛ");
  lib.List().Filter(boxes);
  EXPECT_EQ(lib.List().ShownCount(), 2u);
  EXPECT_EQ(FormatTotal(lib.List().LibraryTotal()), "0:04:06+");
}
