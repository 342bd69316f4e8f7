// The library model without a window: cell texts, the filter, the column sort,
// the totals, and the rules that keep the shown list in step with the library.
#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <set>

#include "BaseList.h"
#include "ListColumns.h"

namespace {

TPlaylistEntry E(const char* artist, const char* title, uint32_t ms, const char* file = "") {
  TPlaylistEntry e;
  e.artist = QString::fromUtf8(artist);
  e.title = QString::fromUtf8(title);
  e.time = ms;
  e.filename = QString::fromUtf8(file);
  return e;
}

std::vector<TPlaylistEntry> Fixture() {
  return {
      E("Белый", "Зима", 180000, "/m/Белый - Зима.mp3"),         // 03:00
      E("ABBA", "Waterloo", 239999, "/m/abba/waterloo.mp3"),     // 03:59
      E("abba", "Dancing Queen", 240000, "/m/abba/queen.flac"),  // 04:00
      E("Белая гвардия", "Ночь", 179999, "/m/bg/night.ogg"),     // 02:59
      E("Long Mix", "Side A", 6180000, "/m/mix/side a.mp3"),     // 103:00
      E("Unknown", "No Length", 0, "/m/misc/nolen.mp3"),         // ??:??
      E("Eagles", "Hotel California", 391000, "/m/eagles/hotel.mp3"),
  };
}

QStringList Titles(const TBaseList& list) {
  QStringList t;
  for (size_t r = 0; r < list.ShownCount(); ++r) t << list.Shown(r).title;
  return t;
}

TFilterTexts Boxes(std::initializer_list<std::pair<TFilterField, const char*>> boxes) {
  TFilterTexts t;
  for (const auto& [f, text] : boxes) t[f] = QString::fromUtf8(text);
  return t;
}

}  // namespace

TEST(ListCells, SizeTimeGenderAndNumbers) {
  const QLocale en(QLocale::English, QLocale::UnitedStates), ru(QLocale::Russian, QLocale::Russia);
  const struct {
    int64_t size;
    const char* en;
    const char* ru;
  } sizes[] = {{0, "0 b", "0 b"},
               {999, "0 b", "0 b"},
               {1000, "0 b", "0 b"},
               {1001, "0.98 KB", "0,98 KB"},
               {1000000, "976.56 KB", "976,56 KB"},
               {5000000, "4.77 MB", "4,77 MB"},
               {5000000000LL, "4768.37 MB", "4768,37 MB"}};  // no group separator
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.size);
    TPlaylistEntry e;
    e.size = c.size;
    EXPECT_EQ(CellText(e, lcSize, en), QString::fromUtf8(c.en));
    EXPECT_EQ(CellText(e, lcSize, ru), QString::fromUtf8(c.ru));
  }
  const char* genders[] = {"", "Male", "Female", "Group", "7"};
  for (int g = 0; g < 5; ++g) {
    TPlaylistEntry e;
    e.Gender = g == 4 ? 7 : g;
    EXPECT_EQ(CellText(e, lcGender), QString::fromUtf8(genders[g]));
  }
  TPlaylistEntry e = E("A", "T", 0);
  EXPECT_EQ(CellText(e, lcTime), QStringLiteral("??:??"));
  EXPECT_EQ(CellText(e, lcRating), QStringLiteral("0"));
  e.time = 6180000;
  EXPECT_EQ(CellText(e, lcTime), QStringLiteral("103:00"));
  EXPECT_EQ(BuiltInColumnHeader(lcPlayCount), QStringLiteral("Playcount"));
}

TEST(ListFilter, BoxesMatchTheirFieldsWithoutRegardToCase) {
  const struct {
    TFilterTexts boxes;
    QStringList titles;
  } cases[] = {
      {Boxes({{ffTime, "03:"}}), {"Зима", "Waterloo", "Side A"}},
      {Boxes({{ffTime, "??"}}), {"No Length"}},
      {Boxes({{ffArtist, "БЕЛ"}}), {"Зима", "Ночь"}},
      {Boxes({{ffArtist, "белый"}}), {"Зима"}},
      {Boxes({{ffArtist, "Abba"}}), {"Waterloo", "Dancing Queen"}},
      {Boxes({{ffArtist, "abba"}, {ffTime, "03:"}}), {"Waterloo"}},
      {Boxes({{ffArtist, "abba"}, {ffFileName, "FLAC"}}), {"Dancing Queen"}},
      {Boxes({{ffFileName, "/m/"}, {ffTitle, "o"}}), {"Waterloo", "No Length", "Hotel California"}},
      {Boxes({{ffTitle, "zzz"}}), {}},
      {Boxes({}), {"Зима", "Waterloo", "Dancing Queen", "Ночь", "Side A", "No Length", "Hotel California"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titles.join(",").toStdString());
    TBaseList list;
    list.Assign(Fixture());
    list.Filter(c.boxes);
    EXPECT_EQ(Titles(list), c.titles);
    EXPECT_TRUE(list.IsFiltered());
  }
}

TEST(ListFilter, TypingLetterByLetterGivesWhatAFreshPassGives) {
  // Each keystroke narrows (or widens, on a deleted letter) the previous pass.
  std::vector<TPlaylistEntry> lib;
  const char* words[] = {"Белый", "белка", "Бел", "Abel", "bella", "Isabel", "none", "BELARUS"};
  for (int i = 0; i < 400; ++i) lib.push_back(E(words[i % 8], words[(i * 3) % 8], uint32_t(i) * 1000));
  TBaseList list;
  list.Assign(lib);
  const char* typed[] = {"b", "be", "bel", "bell", "bel", "be", "", "е", "ел"};
  for (const char* t : typed) {
    SCOPED_TRACE(t);
    const TFilterTexts boxes = Boxes({{ffArtist, t}, {ffTitle, "a"}});
    list.Filter(boxes);
    TBaseList fresh;
    fresh.Assign(lib);
    fresh.Filter(boxes);
    EXPECT_EQ(list.Indexes(), fresh.Indexes());
    EXPECT_GT(list.ShownCount(), 0u);
  }
}

TEST(ListFilter, AResultOfAnOlderLibraryIsNotShownAndItsIndexOutlivesTheLibrary) {
  TBaseList list;
  list.Assign(Fixture());
  auto index = list.SearchIndex();
  const uint64_t generation = list.Generation();
  list.Clear();  // as Open, Clear or close would while a pass runs
  // The pass goes on over the index it holds...
  TFilterResult result = RunFilter(index, generation, FoldedPatterns(Boxes({{ffArtist, "abba"}})));
  EXPECT_EQ(result.rows.size(), 2u);
  // ...and its result, made for the library that is gone, is not shown.
  EXPECT_FALSE(list.ApplyFilter(result));
  EXPECT_EQ(list.ShownCount(), 0u);

  list.Assign(Fixture());
  result = RunFilter(list.SearchIndex(), list.Generation(), FoldedPatterns(Boxes({{ffArtist, "abba"}})));
  list.Append(E("ABBA", "SOS", 1000));
  EXPECT_FALSE(list.ApplyFilter(result));
}

TEST(ListFilter, EntriesAddedUnderAFilterStayInStepForALaterDelete) {
  TBaseList list;
  list.Assign(Fixture());
  list.Filter(Boxes({{ffArtist, "abba"}}));
  ASSERT_EQ(list.ShownCount(), 2u);
  list.Append(E("Zed", "New One", 1000));
  list.Append(E("Zed", "New Two", 1000));
  ASSERT_EQ(list.ShownCount(), 4u);
  ASSERT_EQ(list.Indexes().size(), list.ShownCount());
  EXPECT_EQ(Titles(list), (QStringList{"Waterloo", "Dancing Queen", "New One", "New Two"}));
  // Deleting the last shown row removes exactly the entry it shows.
  EXPECT_EQ(list.RemoveShownRows(std::vector<size_t>{3, 99}), 1u);
  EXPECT_EQ(Titles(list), (QStringList{"Waterloo", "Dancing Queen", "New One"}));
  EXPECT_EQ(list.Count(), Fixture().size() + 1);
  for (const uint32_t pos : list.Indexes()) EXPECT_LT(pos, list.Count());
  // Rows 0 and 2 of the filtered view: Waterloo and New One leave the library.
  EXPECT_EQ(list.RemoveShownRows(std::vector<size_t>{0, 2}), 2u);
  EXPECT_EQ(Titles(list), (QStringList{"Dancing Queen"}));
  for (size_t i = 0; i < list.Count(); ++i) {
    const TPlaylistEntry& e = list.At(i);
    EXPECT_NE(e.title, QStringLiteral("Waterloo"));
    EXPECT_NE(e.title, QStringLiteral("New One"));
  }
}

TEST(ListFilter, ResetShowsTheWholeLibrary) {
  TBaseList list;
  list.Assign(Fixture());
  list.Filter(Boxes({{ffArtist, "abba"}}));
  list.ResetFilter();
  EXPECT_FALSE(list.IsFiltered());
  EXPECT_EQ(list.ShownCount(), list.Count());
  EXPECT_EQ(list.LastFilter(), nullptr);
}

TEST(ListSort, DirectionIsSharedByAllColumnsAndTheOrderBecomesTheLibrary) {
  QCollator collator{QLocale(QLocale::English)};
  const struct {
    std::vector<int> clicks;
    int column;  // the column the last click sorts
    bool ascending;
  } cases[] = {{{lcTitle}, lcTitle, true},
               {{lcTitle, lcTitle}, lcTitle, false},
               {{lcTitle, lcArtist}, lcArtist, false},
               {{lcTime, lcTime, lcTime}, lcTime, true},
               {{lcSize}, lcSize, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clicks.size());
    TBaseList list;
    list.Assign(Fixture());
    list.Filter(Boxes({{ffArtist, "abba"}}));
    for (const int col : c.clicks) list.SortByColumn(col, collator);
    EXPECT_FALSE(list.IsFiltered());  // every sort begins with a reset
    ASSERT_EQ(list.ShownCount(), list.Count());
    for (size_t i = 1; i < list.Count(); ++i) {
      const TPlaylistEntry &a = list.At(i - 1), &b = list.At(i);
      int cmp = 0;
      if (IsTextColumn(c.column))
        cmp = collator.compare(CellText(a, c.column).toLower(), CellText(b, c.column).toLower());
      else
        cmp = c.column == lcTime ? (a.time < b.time ? -1 : a.time > b.time)
                                 : (a.size < b.size ? -1 : a.size > b.size);
      EXPECT_TRUE(c.ascending ? cmp <= 0 : cmp >= 0) << i;
    }
  }
  // Text order ignores case and follows the locale; BPM is text, so "100" comes before "90".
  TBaseList list;
  std::vector<TPlaylistEntry> bpm(3);
  bpm[0].BPM = "90";
  bpm[1].BPM = "100";
  bpm[2].BPM = "120";
  list.Assign(bpm);
  list.SortByColumn(lcBPM, collator);
  EXPECT_EQ(list.At(0).BPM, QStringLiteral("100"));
  EXPECT_EQ(list.At(2).BPM, QStringLiteral("90"));
  // Numbers of every width, negative ones from hand-edited files included.
  std::vector<TPlaylistEntry> numbers(4);
  const int32_t ratings[] = {3, -1, 10, 0};
  const int64_t sizes[] = {5000000000LL, 10, 4294967296LL, 0};
  for (int i = 0; i < 4; ++i) {
    numbers[i].Rating = ratings[i];
    numbers[i].size = sizes[i];
  }
  list.Assign(numbers);
  list.SortByColumn(lcRating, collator);  // the direction carried on: descending
  EXPECT_EQ(
      (std::vector<int32_t>{list.At(0).Rating, list.At(1).Rating, list.At(2).Rating, list.At(3).Rating}),
      (std::vector<int32_t>{10, 3, 0, -1}));
  list.SortByColumn(lcSize, collator);
  EXPECT_EQ((std::vector<int64_t>{list.At(0).size, list.At(1).size, list.At(2).size, list.At(3).size}),
            (std::vector<int64_t>{0, 10, 4294967296LL, 5000000000LL}));
}

TEST(ListSort, TheFilterFindsTheSameEntriesAfterASort) {
  QCollator collator{QLocale(QLocale::English)};
  TBaseList list;
  list.Assign(Fixture());
  list.SearchIndex();  // built before the sort, reordered by it
  list.SortByColumn(lcTitle, collator);
  list.Filter(Boxes({{ffArtist, "abba"}}));
  EXPECT_EQ(Titles(list), (QStringList{"Dancing Queen", "Waterloo"}));
  list.SortByColumn(lcTitle, collator);  // descending
  list.Filter(Boxes({{ffTime, "03:"}}));
  EXPECT_EQ(Titles(list), (QStringList{"Зима", "Waterloo", "Side A"}));
}

TEST(ListTotals, UnknownDurationsMakeALowerBound) {
  const struct {
    std::vector<uint32_t> times;
    std::vector<TRowRange> selected;
    const char* library;
    const char* selection;
  } cases[] = {
      {{0}, {}, "0:00:00+", "0:00:00"},
      {{0}, {{0, 0}}, "0:00:00+", "0:00:00+"},
      {{3600000, 61000, 0}, {{0, 1}}, "1:01:01+", "1:01:01"},
      {{3600000, 61000, 1000}, {{0, 0}, {2, 2}}, "1:01:02", "1:00:01"},
      {{}, {}, "0:00:00", "0:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    std::vector<TPlaylistEntry> lib;
    for (const uint32_t t : c.times) lib.push_back(E("a", "t", t));
    TBaseList list;
    list.Assign(lib);
    EXPECT_EQ(FormatTotal(list.LibraryTotal()), QString::fromLatin1(c.library));
    EXPECT_EQ(FormatTotal(list.RowsTotal(c.selected)), QString::fromLatin1(c.selection));
  }
}

TEST(ListKeys, EnterMovesToTheNextRowAndStaysOnTheLast) {
  const struct {
    long first;
    size_t rows;
    long next;
  } cases[] = {{-1, 5, 0}, {0, 5, 1}, {3, 5, 4}, {4, 5, 4}, {0, 1, 0}, {-1, 0, -1}};
  for (const auto& c : cases) EXPECT_EQ(NextRowAfter(c.first, c.rows), c.next) << c.first << " " << c.rows;
}

TEST(ListFilter, MatchesWhatAPlainLoopFindsInAnyLibraryOrder) {
  // Hits near and far from each other, before and after a sort.
  std::vector<TPlaylistEntry> lib;
  uint32_t seed = 1;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const char* parts[] = {"ab", "ба", "c", "Ж", "x", "abc", "ЖБ"};
  for (int i = 0; i < 3000; ++i) {
    QString title;
    for (int k = 0, n = 1 + int(next() % 4); k < n; ++k) title += QString::fromUtf8(parts[next() % 7]);
    lib.push_back(E(i % 97 == 0 ? "RARE" : "common", title.toUtf8().constData(), next() % 5 * 1000));
  }
  QCollator collator{QLocale(QLocale::English)};
  for (const bool sorted : {false, true}) {
    TBaseList list;
    list.Assign(lib);
    if (sorted) list.SortByColumn(lcTitle, collator);
    for (const char* pattern : {"ab", "бa", "Ж", "xx", "ABCAB", "жб"}) {
      SCOPED_TRACE(pattern);
      list.Filter(Boxes({{ffTitle, pattern}}));
      std::vector<uint32_t> expected;
      const QString up = QString::fromUtf8(pattern).toUpper();
      for (size_t i = 0; i < list.Count(); ++i)
        if (list.At(i).title.toUpper().contains(up)) expected.push_back(uint32_t(i));
      EXPECT_EQ(list.Indexes(), expected);
    }
    list.Filter(Boxes({{ffArtist, "rare"}}));
    EXPECT_EQ(list.ShownCount(), 31u);
  }
}

TEST(ListAppend, ManyEntriesJoinTheEndOfEveryKindOfLibraryInOrder) {
  QCollator collator{QLocale(QLocale::English)};
  // An empty library takes the appended vector itself; the others copy into
  // their slots, whose order a sort or a delete has moved away from the positions.
  const struct {
    const char* name;
    bool filled;
    bool sorted;
    bool deleted;
  } cases[] = {{"empty", false, false, false},
               {"filled", true, false, false},
               {"sorted", true, true, false},
               {"after a delete", true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBaseList list;
    if (c.filled) list.Assign(Fixture());
    if (c.sorted) list.SortByColumn(lcTitle, collator);
    if (c.deleted) {
      ASSERT_EQ(list.RemoveShownRows(std::vector<size_t>{0, 3}), 2u);
    }
    const size_t before = list.Count();
    QStringList titles = Titles(list);
    int64_t total = list.LibraryTotal().ms;
    list.AppendMany({E("Zed", "New One", 1000, "/n/1.mp3"), E("Zed", "New Two", 2000, "/n/2.mp3"),
                     E("Zed", "New Three", 4000, "/n/3.mp3")});
    titles << "New One" << "New Two" << "New Three";
    ASSERT_EQ(list.Count(), before + 3);
    EXPECT_EQ(Titles(list), titles);
    for (size_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.At(i).title, list.Shown(i).title);
    // The durations kept beside the entries stay in step.
    EXPECT_EQ(list.LibraryTotal().ms, total + 7000);
    list.Filter(Boxes({{ffArtist, "zed"}}));
    EXPECT_EQ(Titles(list), (QStringList{"New One", "New Two", "New Three"}));
    // A delete after the append removes the entry its row shows.
    EXPECT_EQ(list.RemoveShownRows(std::vector<size_t>{1}), 1u);
    EXPECT_EQ(Titles(list), (QStringList{"New One", "New Three"}));
    EXPECT_EQ(list.Count(), before + 2);
  }
}

TEST(ListFilter, ALibraryTooLargeForOneScanFindsWhatAPlainLoopFinds) {
  // File names of over 8 MB in all are scanned in parts on the pool, and a
  // narrowing over as many candidates is too; the hits lie at every place a
  // part could begin or end, and at the very first and last entry.
  constexpr int kCount = 90000;
  std::vector<TPlaylistEntry> lib;
  lib.reserve(kCount);
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  std::set<int> marked = {0, kCount - 1};
  for (int parts = 2; parts <= 64; ++parts)
    for (int k = 1; k < parts; ++k)
      for (int d = -1; d <= 1; ++d) marked.insert(kCount * k / parts + d);
  for (int i = 0; i < kCount; ++i) {
    std::string name = "/music/";
    while (name.size() < 110) name += char('a' + next() % 20);
    if (marked.count(i)) name.replace(7 + next() % 90, 5, "zebra");
    name += i % 3 ? ".mp3" : ".flac";
    lib.push_back(E("a", "t", 1000, name.c_str()));
  }
  // Every name in library order, upper-cased once.
  std::vector<std::string> upper;
  const auto plainLoop = [&](const char* pattern) {
    std::vector<uint32_t> rows;
    const std::string up = QString::fromUtf8(pattern).toUpper().toStdString();
    for (size_t i = 0; i < upper.size(); ++i)
      if (upper[i].find(up) != std::string::npos) rows.push_back(uint32_t(i));
    return rows;
  };
  QCollator collator{QLocale(QLocale::English)};
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted by file name" : "file order");
    TBaseList list;
    list.Assign(lib);
    if (sorted) list.SortByColumn(lcFileName, collator);
    upper.clear();
    for (size_t i = 0; i < list.Count(); ++i) upper.push_back(list.At(i).filename.toUpper().toStdString());
    // "m" matches every entry, so each later letter narrows all of them.
    for (const char* pattern : {"zebra", "m", "mp", "mp3", "ab", "abc", "", "q", "flac"}) {
      SCOPED_TRACE(pattern);
      list.Filter(Boxes({{ffFileName, pattern}}));
      if (*pattern) {
        EXPECT_EQ(list.Indexes(), plainLoop(pattern));
      }
    }
    list.Filter(Boxes({{ffFileName, "zebra"}}));
    EXPECT_EQ(list.ShownCount(), marked.size());
  }
}
