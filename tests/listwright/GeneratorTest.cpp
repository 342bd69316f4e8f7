// The generation rules on generated libraries and playlists, with a seeded
// random generator.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <cmath>

#include "BaseFunc.h"
#include "GenFixtures.h"
#include "Generator.h"
#include "rnd_gen.h"

using namespace lwtest;

namespace {

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(QDir().mkpath(Path("Temp")));
    FGen.SetTrace(nullptr);
    FGen.SetFixedSeed(7);
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QString Out() const { return Path("Temp/Stack.m3u"); }

  QTemporaryDir FDir;
  TGenerator FGen;
};

bool IsMusic(const TPlaylistEntry& e) { return e.filename.startsWith(QStringLiteral("/music/")); }

int CountMusic(const std::vector<TPlaylistEntry>& list) {
  return int(std::count_if(list.begin(), list.end(), IsMusic));
}

}  // namespace

TEST(ShuffleTest, HandsOutEveryIndexOncePerRoundAndRenews) {
  TRandom random;
  random.SetFixedSeed(3);
  random.Reseed();
  TShuffle shuffle(random);
  shuffle.Init(7);
  EXPECT_EQ(shuffle.GetCount(), 7);
  for (int round = 0; round < 3; ++round) {
    QSet<int> seen;
    for (int i = 0; i < 7; ++i) seen.insert(shuffle.GetNum(false));
    EXPECT_EQ(seen.size(), 7) << "round " << round;
    for (int v : seen) EXPECT_TRUE(v >= 0 && v < 7);
  }
}

TEST(ShuffleTest, PeekPrvAndBackMoveThePositionAsDocumented) {
  TRandom random;
  random.SetFixedSeed(5);
  random.Reseed();
  TShuffle shuffle(random);
  shuffle.Init(4);
  const int first = shuffle.GetNum(true);  // peek: position not consumed
  EXPECT_EQ(shuffle.GetNum(false), first);
  const int second = shuffle.GetNum(false);
  EXPECT_EQ(shuffle.Prv(), first);  // one step back
  EXPECT_EQ(shuffle.GetNum(false), second);
  shuffle.Back();
  EXPECT_EQ(shuffle.GetNum(false), second);

  TShuffle empty(random);
  empty.Init(0);
  EXPECT_EQ(empty.Prv(), -1);
  EXPECT_EQ(empty.GetNum(false), 0);
}

TEST(GenHelpersTest, DeviationText) {
  const struct {
    double minutes;
    const char* text;
  } cases[] = {{0, "00:00"},       {1.5, "+01:30"},  {-0.5, "-00:30"}, {-1.25, "-01:15"},
               {12.999, "+12:59"}, {0.001, "00:00"}, {-0.02, "-00:01"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDeviation(c.minutes), QString::fromLatin1(c.text)) << c.minutes;
}

TEST(GenHelpersTest, MinuteMapMarksSignalsAndAds) {
  std::vector<TPlaylistEntry> clockItems = {Item("/s/08.mp3", 5000), Item("/s/24 end.mp3", 5000),
                                            Item("/s/25.mp3", 5000), Item("/s/xx.mp3", 5000)};
  std::vector<TAd> ads(3);
  AdTimeFromName("/ads/07-30 morning.m3u", ads[0].h, ads[0].M);
  EXPECT_EQ(ads[0].h, 7);
  EXPECT_EQ(ads[0].M, 30);
  ads[1].h = 7, ads[1].M = 30;  // same minute: the two numbers mix
  ads[2].h = 24, ads[2].M = 1;  // after 24:00: no mark
  const TMinuteMap map = BuildMinuteMap(clockItems, ads);
  EXPECT_EQ(map[480], 128);
  EXPECT_EQ(map[1440], 128);
  EXPECT_EQ(map[0], 128);  // "xx" is not a number: hour 0
  EXPECT_EQ(map[450], 1 | 2);
  int marked = 0;
  for (uint8_t v : map) marked += v != 0;
  EXPECT_EQ(marked, 4);
}

TEST(GenHelpersTest, CommentFilterKeepsAnyPieceIgnoringCase) {
  std::vector<TPlaylistEntry> list;
  for (const char* c : {"Rock ballad", "pop", "DELIT", "jazz", "", "classic rock"}) {
    TPlaylistEntry e;
    e.comment = QString::fromLatin1(c);
    list.push_back(e);
  }
  const struct {
    const char* filter;
    int kept;
  } cases[] = {{"delit", 1}, {" rock , pop", 3}, {"ROCK,,", 2}, {",", 0}, {"jazz,classic", 2}};
  for (const auto& c : cases) {
    TCandidatePool pool;
    pool.Assign(list);
    pool.ApplyCommentFilter(QString::fromLatin1(c.filter));
    EXPECT_EQ(pool.Count(), c.kept) << c.filter;
  }
}

TEST_F(GeneratorTest, CountModeRotationItemsCountTowardTheTarget) {
  FGen.SetCandidates(MakeLibrary(Lib(50)));
  ASSERT_TRUE(WritePlaylist(Path("rot.m3u"), {Item("/rot/r1.mp3", 60000), Item("/rot/r2.mp3", 60000)}));
  TGenParams params;
  params.rotation = true;
  params.rotationEvery = 3;
  params.rotationFile = Path("rot.m3u");
  const TRunResult r = FGen.GenerateByCount(Out(), 10, params);
  EXPECT_TRUE(r.ok);
  const auto& out = FGen.Output();
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(CountMusic(out), 8);
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(IsMusic(out[i]), i != 3 && i != 7) << "item " << i << " " << out[i].filename.toStdString();
  EXPECT_EQ(PlaylistPaths(Out()).size(), 10);
}

TEST_F(GeneratorTest, CountModeJinglesComeOnTopOfTheTarget) {
  FGen.SetCandidates(MakeLibrary(Lib(50)));
  ASSERT_TRUE(WritePlaylist(Path("jin.m3u"), {Item("/jin/a.mp3", 5000), Item("/jin/b.mp3", 5000)}));
  TGenParams params;
  params.jingles = true;
  params.jingleOrder = kOrderList;
  params.jingleFile = Path("jin.m3u");
  EXPECT_TRUE(FGen.GenerateByCount(Out(), 4, params).ok);
  QStringList names;
  for (const auto& e : FGen.Output()) names << (IsMusic(e) ? QStringLiteral("m") : BaseName(e.filename));
  EXPECT_EQ(names.join(u' '), QStringLiteral("m a.mp3 m b.mp3 m a.mp3 m"));
}

TEST_F(GeneratorTest, CountModeSmallPoolWithoutRepeatsFailsButKeepsWhatItPlaced) {
  FGen.SetCandidates(MakeLibrary(Lib(5)));
  FGen.SetDontRepeatTracks(true);
  const TRunResult r = FGen.GenerateByCount(Out(), 10, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(FGen.Output().size(), 5u);
  const QStringList paths = PlaylistPaths(Out());
  EXPECT_EQ(paths.size(), 5);
  EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 5);
}

TEST_F(GeneratorTest, CountModeNeverRepeatsAnArtistWhenTold) {
  // Ten tracks by three artists: once the three are used the list stops short.
  FGen.SetCandidates(MakeLibrary(Lib(10, 3)));
  FGen.SetDontRepeatArtists(true);
  EXPECT_FALSE(FGen.GenerateByCount(Out(), 5, {}).ok);
  EXPECT_EQ(FGen.Output().size(), 3u);
}

TEST_F(GeneratorTest, CountModeEmptyPoolFails) {
  FGen.SetCandidates({});
  EXPECT_FALSE(FGen.GenerateByCount(Out(), 3, {}).ok);
  EXPECT_EQ(ReadM3uLines(Out()), QStringList{QStringLiteral("#EXTM3U")});
}

TEST_F(GeneratorTest, TimeModeHourlySignalsStartEachHour) {
  FGen.SetCandidates(MakeLibrary(Lib(300)));
  ASSERT_TRUE(WritePlaylist(Path("clock.m3u"), {Item("08.mp3", 5000), Item("09.mp3", 5000)}));
  TGenParams params;
  params.timeSignal = true;
  params.timeSignalFile = Path("clock.m3u");
  const TRunResult r = FGen.GenerateByTime(Out(), 8, 120, params);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.segments.size(), 2u);
  const auto& out = FGen.Output();
  EXPECT_EQ(BaseName(out.front().filename), QStringLiteral("08.mp3"));
  EXPECT_EQ(r.segments[0].nominal, 60);
  EXPECT_EQ(r.segments[1].nominal, 60);
  EXPECT_EQ(r.segments[1].startMinute, 540);
  EXPECT_EQ(BaseName(out[r.segments[1].blockStart].filename), QStringLiteral("09.mp3"));
  EXPECT_EQ(r.segments[1].firstEntry, r.segments[1].blockStart + 1);
  const QStringList paths = PlaylistPaths(Out());
  ASSERT_EQ(paths.size(), int(out.size()));
  EXPECT_TRUE(paths.front().endsWith(QStringLiteral("/08.mp3")));
}

TEST_F(GeneratorTest, TimeModeAdvertisingSplitsTheHourAtItsMinute) {
  FGen.SetCandidates(MakeLibrary(Lib(300)));
  const QString ads = Path("08-30 spots.m3u");
  ASSERT_TRUE(WritePlaylist(ads, {Item("/ads/s1.mp3", 30000), Item("/ads/s2.mp3", 30000)}));
  TGenParams params;
  params.ads = true;
  params.adFiles = {Path("missing 09-00.m3u"), ads};
  const TRunResult r = FGen.GenerateByTime(Out(), 8, 60, params);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.segments.size(), 2u);
  EXPECT_EQ(r.segments[0].nominal, 30);
  EXPECT_EQ(r.segments[1].nominal, 30);
  EXPECT_EQ(r.segments[1].startMinute, 510);
  const auto& out = FGen.Output();
  ASSERT_EQ(r.segments[1].firstEntry - r.segments[1].blockStart, 2u);
  EXPECT_EQ(out[r.segments[1].blockStart].filename, QStringLiteral("/ads/s1.mp3"));
  EXPECT_EQ(out[r.segments[1].blockStart + 1].filename, QStringLiteral("/ads/s2.mp3"));
  // The block's length is not taken from the segment after it: it enters the
  // correction only of the segment that follows that one.
  uint64_t firstMs = 0;
  for (size_t i = 0; i < r.segments[0].endEntry; ++i) firstMs += out[i].time;
  EXPECT_NEAR(r.segments[1].budget, 30 - (double(firstMs) / 60000.0 - 30), 1e-9);
}

TEST_F(GeneratorTest, TimeModeRemainderBelowMinTimeGetsNoMusic) {
  // Tracks of exactly 3.5 minutes in 5 minutes leave 1.5 minutes: with
  // MinTime 2 (1.5 <= 2 x 0.77) no second track follows; with MinTime 1 one does.
  const TLibraryShape shape = Lib(40, 40, 210000, 210000);
  const struct {
    int minTime;
    int tracks;
  } cases[] = {{2, 1}, {1, 2}};
  for (const auto& c : cases)
    for (uint64_t seed = 1; seed <= 10; ++seed) {
      FGen.SetFixedSeed(seed);
      FGen.SetCarriedDeviation(0);
      FGen.SetCandidates(MakeLibrary(shape));
      TGenOptions options;
      options.MinTime = c.minTime;
      FGen.SetOptions(options);
      ASSERT_TRUE(FGen.GenerateByTime(Out(), 10, 5, {}).ok);
      EXPECT_EQ(int(FGen.Output().size()), c.tracks) << "MinTime " << c.minTime << " seed " << seed;
    }
}

TEST_F(GeneratorTest, TimeModeFillThatNeverPlacesAnythingEndsAsFailure) {
  // Only 20-minute tracks for 4 minutes: the special search finds nothing
  // within two minutes, pass after pass.
  FGen.SetCandidates(MakeLibrary(Lib(20, 20, 1200000, 1200000)));
  const TRunResult r = FGen.GenerateByTime(Out(), 10, 4, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(FormatDeviation(r.deviation), QStringLiteral("+04:00"));
  EXPECT_EQ(ReadM3uLines(Out()), QStringList{QStringLiteral("#EXTM3U")});
}

TEST_F(GeneratorTest, TimeModeFailureWritesNoEntriesButKeepsTheFile) {
  const QStringList before = {QStringLiteral("#EXTM3U"), QStringLiteral("#EXTINF:10,A - B"),
                              QStringLiteral("/x/y.mp3")};
  QDir().mkpath(Path("Temp"));
  ASSERT_TRUE(SaveM3uLines(Out(), before));
  FGen.SetCandidates({});
  EXPECT_FALSE(FGen.GenerateByTime(Out(), 8, 60, {}).ok);
  EXPECT_EQ(ReadM3uLines(Out()), before);
}

TEST_F(GeneratorTest, GenerationAcrossMidnightRunsTwiceAndCarriesTheDeviation) {
  // Whole-second durations so that the written file shows the exact minutes.
  auto lib = MakeLibrary(Lib(400, 400, 180000, 240000, 11));
  for (auto& e : lib) e.time -= e.time % 1000;
  ASSERT_TRUE(WriteLibraryFile(Path("lib.xml"), std::span<const TPlaylistEntry>(lib)));
  ASSERT_TRUE(
      WritePlaylist(Path("clock.m3u"), {Item("22.mp3", 7000), Item("23.mp3", 7000), Item("00.mp3", 7000)}));
  TGenRequest req;
  req.libraryPath = Path("lib.xml");
  req.mode = 2;
  req.startHour = 22;
  req.minutes = 180;
  req.params.timeSignal = true;
  req.params.timeSignalFile = Path("clock.m3u");
  const TGenResult res = FGen.Generate(req, Out());
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(res.candidateCount, 400);
  ASSERT_EQ(res.runs, 2);
  const TRunResult& first = res.runResults[0];
  const TRunResult& second = res.runResults[1];
  ASSERT_EQ(first.segments.size(), 2u);
  EXPECT_EQ(first.segments[0].startMinute, 1320);
  EXPECT_EQ(first.segments[1].startMinute, 1380);
  ASSERT_EQ(second.segments.size(), 1u);
  EXPECT_EQ(second.segments[0].startMinute, 0);
  EXPECT_EQ(second.segments[0].nominal, 60);

  const std::vector<TPlaylistEntry> file = ReadM3u(Out());
  ASSERT_EQ(file.size(), first.segments.back().endEntry + second.segments.back().endEntry);
  EXPECT_EQ(ReadM3uLines(Out()).count(QStringLiteral("#EXTM3U")), 1);
  EXPECT_EQ(BaseName(file[0].filename), QStringLiteral("22.mp3"));
  EXPECT_EQ(BaseName(file[first.segments.back().endEntry].filename), QStringLiteral("00.mp3"));

  // The largest deviation of the first run, from the file, shortens or
  // lengthens the first segment after midnight.
  double largest = 0, nominal = 0;
  for (const TSegmentReport& s : first.segments) {
    nominal += s.nominal;
    uint64_t ms = 0;
    for (size_t i = 0; i < s.endEntry; ++i) ms += file[i].time;
    const double deviation = double(ms) / 60000.0 - nominal;
    if (std::fabs(deviation) > std::fabs(largest)) largest = deviation;
  }
  EXPECT_NE(largest, 0);
  EXPECT_NEAR(second.segments[0].budget, 60 - largest, 1e-9);
}

TEST_F(GeneratorTest, SameSeedSameList) {
  auto run = [&] {
    TGenerator gen;
    gen.SetTrace(nullptr);
    gen.SetFixedSeed(99);
    gen.SetCandidates(MakeLibrary(Lib(500)));
    gen.GenerateByTime(Out(), 6, 180, {});
    QStringList names;
    for (const auto& e : gen.Output()) names << e.filename;
    return names;
  };
  EXPECT_EQ(run(), run());
}

TEST_F(GeneratorTest, TraceNamesEachTestedArtistAndEachAcceptance) {
  QStringList trace;
  FGen.SetTrace([&](const QString& line) { trace << line; });
  FGen.SetCandidates(MakeLibrary(Lib(3, 1)));
  FGen.SetDontRepeatArtists(true);
  FGen.GenerateByCount(Out(), 2, {});
  ASSERT_GE(trace.size(), 3);
  EXPECT_EQ(trace[0], QStringLiteral("Artist 0"));
  EXPECT_EQ(trace[1], QStringLiteral("** Accepted: Artist 0"));
  EXPECT_EQ(trace[2], QStringLiteral("Artist 0"));
  EXPECT_EQ(trace.count(QStringLiteral("** Accepted: Artist 0")), 1);
}

TEST_F(GeneratorTest, ASpecialSearchThatFindsNothingPlacesNoTrackUnseen) {
  // With no random candidate to look at, the search falls back to the first
  // candidate; a 20-minute track must not fill a 4-minute remainder.
  for (int findTry : {0, 50}) {
    FGen.SetCarriedDeviation(0);
    FGen.SetCandidates(MakeLibrary(Lib(20, 20, 1200000, 1200000)));
    TGenOptions options;
    options.FindTry = findTry;
    FGen.SetOptions(options);
    EXPECT_FALSE(FGen.GenerateByTime(Out(), 10, 4, {}).ok) << findTry;
    EXPECT_TRUE(FGen.Output().empty()) << findTry;
  }
}

TEST_F(GeneratorTest, NoRunAfterMidnightWhenTheDayBeforeFailed) {
  auto lib = MakeLibrary(Lib(3));
  ASSERT_TRUE(WriteLibraryFile(Path("lib.xml"), std::span<const TPlaylistEntry>(lib)));
  TGenRequest req;
  req.libraryPath = Path("lib.xml");
  req.mode = 2;
  req.startHour = 23;
  req.minutes = 120;
  req.dontRepeatTracks = true;
  const TGenResult res = FGen.Generate(req, Out());
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.runs, 1);
  EXPECT_EQ(ReadM3uLines(Out()), QStringList{QStringLiteral("#EXTM3U")});
}

TEST_F(GeneratorTest, TimeModeRotationInListOrderFollowsEveryNthTrack) {
  FGen.SetCandidates(MakeLibrary(Lib(300)));
  ASSERT_TRUE(WritePlaylist(
      Path("rot.m3u"), {Item("/rot/r0.mp3", 60000), Item("/rot/r1.mp3", 60000), Item("/rot/r2.mp3", 60000)}));
  TGenParams params;
  params.rotation = true;
  params.rotationOrder = kOrderList;
  params.rotationEvery = 2;
  params.rotationFile = Path("rot.m3u");
  ASSERT_TRUE(FGen.GenerateByTime(Out(), 12, 90, params).ok);
  QStringList rotations;
  int music = 0;
  for (const auto& e : FGen.Output()) {
    if (IsMusic(e)) {
      ++music;
      continue;
    }
    EXPECT_EQ(music % 2, 0) << "rotation item after " << music << " tracks";
    rotations << BaseName(e.filename);
  }
  ASSERT_GE(rotations.size(), 4);
  for (int i = 0; i < rotations.size(); ++i) EXPECT_EQ(rotations[i], QStringLiteral("r%1.mp3").arg(i % 3));
}

TEST_F(GeneratorTest, EachItemKnowsTheRuleThatPlacedIt) {
  const QString rotation = FDir.filePath("rot.m3u"), jingles = FDir.filePath("jin.m3u");
  ASSERT_TRUE(WritePlaylist(rotation, {Item("/rot/r1.mp3", 60000)}));
  ASSERT_TRUE(WritePlaylist(jingles, {Item("/jin/j1.mp3", 5000)}));
  FGen.SetCandidates(MakeLibrary(Lib(50)));
  TGenParams prm;
  prm.rotation = true;
  prm.rotationEvery = 3;
  prm.rotationFile = rotation;
  prm.jingles = true;
  prm.jingleEvery = 4;
  prm.jingleFile = jingles;
  ASSERT_TRUE(FGen.GenerateByCount(Out(), 10, prm).ok);
  ASSERT_EQ(FGen.Output().size(), FGen.OutputRules().size());
  for (size_t i = 0; i < FGen.Output().size(); ++i) {
    const QString& file = FGen.Output()[i].filename;
    const TPlacement expected = file.startsWith("/rot/")   ? TPlacement::Rotation
                                : file.startsWith("/jin/") ? TPlacement::Jingle
                                                           : TPlacement::Music;
    EXPECT_EQ(FGen.OutputRules()[i], expected) << file.toStdString();
  }
}

TEST_F(GeneratorTest, TheResultListsWhatTheFileHoldsWithStartTimesAsJsonLines) {
  const QString lib = FDir.filePath("lib.xml");
  const std::vector<TPlaylistEntry> library = MakeLibrary(Lib(200));
  ASSERT_TRUE(WriteLibraryFile(lib, std::span<const TPlaylistEntry>(library)));
  TGenRequest req;
  req.libraryPath = lib;
  req.mode = 2;
  req.startHour = 23;
  req.minutes = 90;  // crosses midnight: two runs into one file
  req.dontRepeatTracks = true;
  const TGenResult result = FGen.Generate(req, Out());
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(result.libraryRead);
  const std::vector<TPlaylistEntry> written = ReadM3u(Out());
  ASSERT_EQ(result.items.size(), written.size());
  int64_t start = 23 * 3600000ll;
  for (size_t i = 0; i < written.size(); ++i) {
    const TPlacedItem& item = result.items[i];
    EXPECT_EQ(item.entry.filename, written[i].filename);
    EXPECT_EQ(item.startMs, start);
    start += item.entry.time;
    const QJsonObject o = QJsonDocument::fromJson(ExplainLine(item).toUtf8()).object();
    EXPECT_EQ(o.value("file").toString(), item.entry.filename);
    EXPECT_EQ(o.value("ms").toInteger(), qint64(item.entry.time));
    EXPECT_EQ(o.value("artist").toString(), item.entry.artist);
    EXPECT_EQ(o.value("title").toString(), item.entry.title);
    EXPECT_TRUE(o.value("rule") == QStringLiteral("music") || o.value("rule") == QStringLiteral("fitting"));
    const int64_t s = item.startMs / 1000;
    EXPECT_EQ(o.value("start").toString(),
              QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60)));
    EXPECT_FALSE(ExplainLine(item).contains(u'\n'));
  }
  EXPECT_EQ(QJsonDocument::fromJson(ExplainLine(result.items.back()).toUtf8())
                .object()
                .value("start")
                .toString()
                .left(2),
            QStringLiteral("00"));  // the last items play after midnight

  TGenRequest missing = req;
  missing.libraryPath = FDir.filePath("nothing.xml");
  const TGenResult none = FGen.Generate(missing, Out());
  EXPECT_FALSE(none.ok);
  EXPECT_FALSE(none.libraryRead);
  EXPECT_TRUE(none.items.empty());
}

TEST_F(GeneratorTest, DoNotRepeatTracksTellsNamesApartByCase) {
  FGen.SetCandidates({Item("/m/Song.mp3", 200000, "A"), Item("/m/song.mp3", 200000, "B")});
  FGen.SetDontRepeatTracks(true);
  EXPECT_TRUE(FGen.GenerateByCount(Out(), 2, {}).ok);
  EXPECT_EQ(FGen.Output().size(), 2u);
  FGen.ClearUsed();
  FGen.SetCandidates({Item("/m/Song.mp3", 200000, "A"), Item(" /m/Song.mp3 ", 200000, "B")});
  EXPECT_FALSE(FGen.GenerateByCount(Out(), 2, {}).ok);  // the same file, blanks aside
}

TEST(ListFileTest, PathsAreCleanedAndEntriesWithoutLengthMeasured) {
  QTemporaryDir dir;
  const QString list = dir.filePath("lists/hand.m3u");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("lists")));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("jin")));
  for (const char* f : {"jin/a.mp3", "jin/b.mp3"}) {
    QFile file(dir.filePath(f));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Written by hand: no "#EXTINF" lines, one relative path through "..".
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("../jin/x/../a.mp3\n" + dir.filePath("jin/./b.mp3").toUtf8() + "\nhttp://radio.example/live\n");
  file.close();
  QStringList measured;
  const std::vector<TPlaylistEntry> entries = ReadListFile(list, [&](const QString& path) {
    measured << path;
    return 30000u;
  });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].filename, QDir::cleanPath(dir.filePath("jin/a.mp3")));
  EXPECT_EQ(entries[1].filename, QDir::cleanPath(dir.filePath("jin/b.mp3")));
  EXPECT_EQ(entries[2].filename, QStringLiteral("http://radio.example/live"));
  EXPECT_EQ(entries[0].time, 30000u);
  EXPECT_EQ(entries[2].time, 0u);  // a stream is not measured
  EXPECT_EQ(measured, (QStringList{entries[0].filename, entries[1].filename}));
}

TEST(ListFileTest, TheDecoderMeasuresAFileAnotherToolWrote) {
  QTemporaryDir dir;
  const QString wav = dir.filePath("jingle.wav");
  if (QProcess::execute("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=7",
                                   "-y", wav}) != 0)
    GTEST_SKIP() << "ffmpeg is not available";
  QFile file(dir.filePath("j.m3u"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("jingle.wav\n");
  file.close();
  const std::vector<TPlaylistEntry> entries = ReadListFile(file.fileName(), DecoderMeasure());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NEAR(double(entries[0].time), 7000, 30);
}
