// The library's statistics computed from a snapshot, without the window.
#include <gtest/gtest.h>

#include <QLocale>

#include "BaseList.h"
#include "BaseStats.h"

namespace {

const std::atomic<bool> kRun{false};

TPlaylistEntry Track(uint32_t ms, const QString& genre = {}, const QString& year = {},
                     const QString& artist = {}, int64_t size = 0) {
  TPlaylistEntry e;
  e.time = ms;
  e.genre = genre;
  e.year = year;
  e.artist = artist;
  e.size = size;
  e.filename = QStringLiteral("/m/%1.mp3").arg(ms);
  return e;
}

TStatFigures Figures(std::vector<TPlaylistEntry> entries) {
  TBaseList list;
  list.Assign(std::move(entries));
  const TStatSnapshot s = TakeStatSnapshot(list);
  TStatFigures f;
  ComputeQuickFigures(s, f, kRun);
  return f;
}

}  // namespace

TEST(BaseStats, DurationTextsFollowRoundedWholeSeconds) {
  struct Case {
    std::vector<uint32_t> times;
    const char* shortest;
    const char* longest;
    const char* average;
  } cases[] = {
      {{125000}, "125 sec (02:05 min)", "125 sec (02:05 min)", "125 sec (02:05 min)"},
      // 400 ms counts as zero seconds: neither shortest nor averaged, and marks all three.
      {{400, 60000, 120000}, "60 sec (01:00 min) *", "120 sec (02:00 min) *", "90 sec (01:30 min) *"},
      // Halves go to even: 2.5 s is 2, 3.5 s is 4.
      {{2500, 3500}, "2 sec (00:02 min)", "4 sec (00:04 min)", "3 sec (00:03 min)"},
      {{0, 499}, "0 sec (00:00 min) *", "0 sec (00:00 min) *", "0 sec (00:00 min) *"},
      {{3599000, 1000}, "1 sec (00:01 min)", "3599 sec (59:59 min)", "1800 sec (30:00 min)"},
  };
  for (const Case& c : cases) {
    std::vector<TPlaylistEntry> entries;
    for (const uint32_t t : c.times) entries.push_back(Track(t));
    const TStatFigures f = Figures(entries);
    EXPECT_EQ(f.shortest, c.shortest) << c.times.front();
    EXPECT_EQ(f.longest, c.longest) << c.times.front();
    EXPECT_EQ(f.average, c.average) << c.times.front();
  }
}

TEST(BaseStats, ShortestAndLongestAreTheEarlierOfEqualSecondsAndNoneWhenAllAreZero) {
  // 125.4 s and 125.3 s are both 125 s: the first of them is the longest.
  TDurationStats d = ComputeDurations(std::vector<uint32_t>{125400, 125300, 400, 7000, 7400}, kRun);
  EXPECT_EQ(d.longestAt, 0);
  EXPECT_EQ(d.shortestAt, 3);
  d = ComputeDurations(std::vector<uint32_t>{0, 300}, kRun);
  EXPECT_EQ(d.shortestAt, -1);
  EXPECT_EQ(d.longestAt, -1);
}

TEST(BaseStats, TextFiguresCountExactTextsAndBreakTiesByTheSortOrder) {
  struct Case {
    std::vector<const char*> texts;
    bool lowerCase;
    const char* expected;
  } cases[] = {
      {{"Rock", "rock", "ROCK", "Pop", "Pop"}, true, "rock"},
      // A trailing blank makes another year.
      {{"2001", "2001 ", "2001 ", "1999"}, false, "2001 "},
      // Equal counts: the one that sorts first wins.
      {{"Pop", "Jazz", "Pop", "Jazz"}, true, "jazz"},
      // Case-only differences stay apart and never break each other's runs.
      {{"abc", "ABC", "abc", "ABC", "ABC"}, false, "ABC"},
      {{"abc", "ABC"}, false, "ABC"},
      // Blank texts do not count.
      {{"", " ", "  ", "1984"}, false, "1984"},
      {{"", "   "}, false, "<unknown>"},
  };
  for (const Case& c : cases) {
    std::vector<QString> texts;
    for (const char* t : c.texts) texts.push_back(QString::fromUtf8(t));
    EXPECT_EQ(MostPopular(texts, c.lowerCase, kRun), c.expected) << c.texts.front();
  }
}

TEST(BaseStats, ArtistsAreCountedOnceWhateverTheirCaseAndBlanks) {
  const std::vector<QString> artists = {" abc", "abba", "abc", "ABC ", "", "  ", "Кино", "КИНО"};
  EXPECT_EQ(CountArtists(artists, kRun), 3);
}

TEST(BaseStats, EmptyLibraryTexts) {
  const TStatFigures f = Figures({});
  EXPECT_EQ(f.genre, "<unknown>");
  EXPECT_EQ(f.year, "<unknown>");
  EXPECT_EQ(f.artists, "<unknown>");
  EXPECT_EQ(f.shortestAt, -1);
  EXPECT_EQ(FileSizeText(TotalKilobytes({}, kRun), QLocale::c()), "0 KB (0.00 GB)");
  EXPECT_EQ(DatabaseSizeText(0, QLocale::c()), "0.00 KB");
}

TEST(BaseStats, SizeFigures) {
  EXPECT_EQ(DatabaseSizeText(1000, QLocale(QLocale::English)), "109.38 KB");
  EXPECT_EQ(DatabaseSizeText(1000, QLocale(QLocale::Russian)), "109,38 KB");
  std::vector<int64_t> sizes(3, int64_t(3) * 1024 * 1024 * 1024);  // 9 GB
  std::vector<int> seen;
  const double kb = TotalKilobytes(sizes, kRun, [&](int p) { seen.push_back(p); });
  EXPECT_EQ(FileSizeText(kb, QLocale(QLocale::English)), "9,437,184 KB (9.00 GB)");
  EXPECT_EQ(seen, (std::vector<int>{0, 33, 66}));
}

TEST(BaseStats, AStopEndsEveryPhaseWithItsFiguresStillWaiting) {
  std::vector<TPlaylistEntry> entries;
  for (int i = 0; i < 10000; ++i) entries.push_back(Track(uint32_t(1000 * i), "Rock", "2001", "A"));
  TBaseList list;
  list.Assign(std::move(entries));
  const TStatSnapshot s = TakeStatSnapshot(list);
  const std::atomic<bool> stop{true};
  TStatFigures f;
  ComputeQuickFigures(s, f, stop);
  for (const QString& text : {f.shortest, f.longest, f.average, f.genre, f.year, f.artists})
    EXPECT_EQ(text, "<wait>");
}

TEST(BaseStats, TheSnapshotOutlivesTheLibraryItWasTakenFrom) {
  TStatSnapshot s;
  {
    TBaseList list;
    list.Assign({Track(125000, QStringLiteral("Rock"), QStringLiteral("2001"), QStringLiteral("Queen"), 2048),
                 Track(60000, QStringLiteral("Pop"), QStringLiteral("2001"), QStringLiteral("ABBA"), 1024)});
    s = TakeStatSnapshot(list);
    list.Clear();
  }
  TStatFigures f;
  ComputeQuickFigures(s, f, kRun);
  EXPECT_EQ(f.year, "2001");
  EXPECT_EQ(f.genre, "pop");
  EXPECT_EQ(f.artists, "2");
  EXPECT_EQ(f.longestAt, 0);
  EXPECT_DOUBLE_EQ(TotalKilobytes(s.sizes, kRun), 3.0);
}

TEST(BaseStats, TrackInformationLines) {
  TPlaylistEntry e;
  e.title = QStringLiteral(" Song ");
  e.artist = QStringLiteral("Queen");
  e.album = QStringLiteral("Album");
  e.year = QStringLiteral("1975");
  e.genre = QStringLiteral("Rock");
  e.comment = QStringLiteral("c");
  e.time = 125900;
  e.filename = QStringLiteral("/m/song.mp3 ");
  EXPECT_EQ(TrackInfoText(e),
            "Title: Song\r\nArtist: Queen\r\nAlbum: Album\r\nYear: 1975\r\nGenre: Rock\r\nComment: c\r\n"
            "Time: 125 sec (02:05 min)\r\nFilename: /m/song.mp3");
}
