// The multi-track tag edit and the entry read again, on files that mutagen
// tagged and checked afterwards with mutagen.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "BaseList.h"
#include "BaseTagEdit.h"
#include "MediaFixtures.h"
#include "TagFixtures.h"
#include "TrackInfo.h"

using namespace basetest;

namespace {

class BaseTagEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMutagen()) GTEST_SKIP() << "mutagen (with /usr/bin/python3) checks the files";
    ASSERT_TRUE(FDir.isValid());
  }
  // A short tone in the format of the extension, tagged by mutagen.
  QString Made(const QString& name, const QJsonObject& fields) {
    const QString path = FDir.filePath(name);
    QString error;
    EXPECT_TRUE(airvane::test::EncodeAudio(path, airvane::test::MakeTone(0.3), &error)) << error.toStdString();
    Mutagen(path, fields);
    return path;
  }
  // A library of the files, each entry as the library reads it.
  void Load(const QStringList& files) {
    std::vector<TPlaylistEntry> entries;
    for (const QString& f : files) {
      TPlaylistEntry e;
      ReadTrackInfo(f, e, nullptr, rfCustomFields);
      e.time = 300;
      e.size = QFileInfo(f).size();
      e.DateAdded = QStringLiteral("2026-01-02 03:04:05");
      entries.push_back(e);
    }
    FList.Assign(std::move(entries));
  }
  std::vector<size_t> AllRows() const {
    std::vector<size_t> rows(FList.ShownCount());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    return rows;
  }

  QTemporaryDir FDir;
  TBaseList FList;
};

TEST_F(BaseTagEdit, OnlyTheAlbumTypedChangesOnlyTheAlbumInEveryFormat) {
  QStringList files;
  QList<QJsonObject> before;
  for (const char* ext : {"mp3", "ogg", "flac", "wma"}) {
    const QJsonObject f = Fields("Title", "Artist", "Old album", "1999", "Jazz", "A comment", "4");
    files << Made(QStringLiteral("t.") + ext, f);
    before << Mutagen(files.back());
  }
  Load(files);
  const TPlaylistEntry edited = TagEditorRecord({}, {}, QStringLiteral("New album"), {}, {}, {}, 0, 0, {});
  const TTagEditOutcome outcome = ApplyTagEdit(FList, AllRows(), edited);
  EXPECT_EQ(outcome.written, 4u);
  EXPECT_TRUE(outcome.failed.isEmpty());
  for (int i = 0; i < files.size(); ++i) {
    QJsonObject expected = before[i];
    expected["album"] = "New album";
    EXPECT_EQ(Mutagen(files[i]), expected) << files[i].toStdString();
    // The entry shows the file's new album and keeps what the library measured.
    EXPECT_EQ(FList.Shown(size_t(i)).album, "New album");
    EXPECT_EQ(FList.Shown(size_t(i)).title, "Title");
    EXPECT_EQ(FList.Shown(size_t(i)).time, 300u);
    EXPECT_EQ(FList.Shown(size_t(i)).DateAdded, "2026-01-02 03:04:05");
  }
}

TEST_F(BaseTagEdit, RatingChosenForAllAndTheEmptyItemKeepingEachFilesOwn) {
  QStringList files;
  const char* ratings[] = {"2", "5", "0"};
  for (int i = 0; i < 3; ++i)
    files << Made(QStringLiteral("r%1.mp3").arg(i), Fields("T", "A", "B", "2000", "Pop", "", ratings[i]));
  Load(files);
  struct Case {
    int rating;
    std::vector<const char*> expected;
  } cases[] = {{0, {"2", "5", "0"}}, {7, {"7", "7", "7"}}};
  for (const Case& c : cases) {
    ApplyTagEdit(FList, AllRows(), TagEditorRecord({}, {}, {}, {}, {}, {}, c.rating, 0, {}));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Mutagen(files[i])["Rating"].toString(), c.expected[size_t(i)]) << c.rating << " " << i;
      EXPECT_EQ(FList.Shown(size_t(i)).Rating, QString::fromLatin1(c.expected[size_t(i)]).toInt());
    }
  }
}

TEST_F(BaseTagEdit, GenreTextsAreWrittenAsTyped) {
  const QString ogg = Made(QStringLiteral("g.ogg"), Fields("T", "A", "B", "2000", "Pop", "", "1"));
  const QString mp3 = Made(QStringLiteral("g.mp3"), Fields("T", "A", "B", "2000", "Pop", "", "1"));
  Load({ogg, mp3});
  for (const char* genre : {"Trip-hop Deluxe", "<none>"}) {
    ApplyTagEdit(FList, AllRows(), TagEditorRecord({}, {}, {}, {}, QString::fromUtf8(genre), {}, 0, 0, {}));
    EXPECT_EQ(Mutagen(ogg)["genre"].toString(), genre);
    EXPECT_EQ(Mutagen(mp3)["genre"].toString(), genre);
    EXPECT_EQ(Mutagen(ogg)["title"].toString(), "T");
  }
}

TEST_F(BaseTagEdit, AFileThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
  const QString a = Made(QStringLiteral("a.flac"), Fields("T", "A", "B", "2000", "Pop", "", "1"));
  const QString b = Made(QStringLiteral("b.flac"), Fields("T", "A", "B", "2000", "Pop", "", "1"));
  Load({a, FDir.filePath(QStringLiteral("gone.flac")), b});
  const TTagEditOutcome outcome =
      ApplyTagEdit(FList, AllRows(), TagEditorRecord({}, QStringLiteral("New"), {}, {}, {}, {}, 0, 0, {}));
  EXPECT_EQ(outcome.failed, QStringList{FDir.filePath(QStringLiteral("gone.flac"))});
  EXPECT_EQ(Mutagen(a)["title"].toString(), "New");
  EXPECT_EQ(Mutagen(b)["title"].toString(), "New");
}

TEST_F(BaseTagEdit, AnEntryReadAgainChangesOnlyWhenItsFileChanged) {
  const QString f = Made(QStringLiteral("p.mp3"), Fields("T", "A", "B", "2000", "Pop", "", "3"));
  Load({f});
  EXPECT_FALSE(RefreshEntry(FList, 0));
  const uint64_t generation = FList.Generation();
  Mutagen(f, {{"title", "Edited"}, {"Rating", "9"}});
  EXPECT_TRUE(RefreshEntry(FList, 0));
  EXPECT_EQ(FList.At(0).title, "Edited");
  EXPECT_EQ(FList.At(0).Rating, 9);
  EXPECT_EQ(FList.At(0).time, 300u);
  EXPECT_NE(FList.Generation(), generation);
  EXPECT_FALSE(RefreshEntry(FList, 5));
}

}  // namespace

TEST(BaseTrackTool, StartsTheProgramOfTheProgramFolderWithTheFileAsItsOnlyArgument) {
  const TTrackToolLaunch l = TrackToolLaunch(QStringLiteral("/music/a \"b\"; rm -rf x.mp3"));
  EXPECT_TRUE(l.program.endsWith(QStringLiteral("/airvane-cuebench")));
  EXPECT_EQ(l.arguments, QStringList{QStringLiteral("/music/a \"b\"; rm -rf x.mp3")});
  EXPECT_TRUE(l.program.startsWith(l.workingFolder));
}
