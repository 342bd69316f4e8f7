// Adding without a window: the names taken, the folder scan over generated
// trees (links, loops, odd names), the entries made from files that ffmpeg and
// mutagen wrote, the duplicate check, cancelling, and the count pass.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <set>
#include <thread>

#include "BaseLibrary.h"
#include "BaseScan.h"
#include "FileTypes.h"
#include "ScanFixtures.h"

using namespace scantest;

namespace {

std::vector<QString> Paths(const std::vector<TCandidate>& c) {
  std::vector<QString> p;
  for (const TCandidate& x : c) p.push_back(x.path);
  return p;
}

std::vector<TCandidate> Scan(const QString& folder, TScanReport* report = nullptr) {
  std::vector<TCandidate> c;
  const std::atomic<bool> cancel{false};
  ScanFolder(folder, c, cancel, {}, report);
  return c;
}

TAddResult Add(TBaseList& list, const std::vector<TCandidate>& c, TAddOptions options = {}) {
  const std::atomic<bool> cancel{false};
  return AddCandidates(list, c, options, LibraryFileNames(list), cancel);
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString P(const QString& relative) const { return FDir.path() + "/" + relative; }
  void Touch(const QString& relative, const QByteArray& bytes = "x") { ASSERT_TRUE(WriteBytes(P(relative), bytes)); }
  QTemporaryDir FDir;
};

}  // namespace

TEST(AddNames, ExtensionsMatchExactlyNotAsParts) {
  const struct {
    const char* ext;
    bool media;
  } cases[] = {{".mp3", true}, {".MP3", true}, {".flac", true}, {".avi", true}, {".cmd", true},
               {".mp", false}, {".m", false},  {".p3", false},  {".fl", false}, {"", false},
               {".", false},   {".xyz", false}, {"mp3", false}};
  for (const auto& c : cases) EXPECT_EQ(IsMediaExtensionExact(QString::fromLatin1(c.ext)), c.media) << c.ext;
  // The shared test takes any part of a listed extension: the reason for the exact one.
  EXPECT_TRUE(IsMediaExtension(".mp"));
  const struct {
    const char* name;
    bool video;
  } videos[] = {{"/f/Clip.MKV", true}, {"/f/clip.mp4", true}, {"/f/song.mp3", false},
                {"/f/noext", false},    {"/f/x.v", false},     {"/f.avi/song", false}};
  for (const auto& v : videos) EXPECT_EQ(IsVideoNameExact(QString::fromLatin1(v.name)), v.video) << v.name;
}

TEST(AddNames, TypeChoiceTable) {
  const struct {
    bool audio, video;
    bool song, clip;
  } cases[] = {{true, false, true, false}, {false, true, false, true}, {true, true, true, true},
               {false, false, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(PassesTypeCheck("/m/song.mp3", {c.audio, c.video}), c.song) << c.audio << c.video;
    EXPECT_EQ(PassesTypeCheck("/m/clip.avi", {c.audio, c.video}), c.clip) << c.audio << c.video;
  }
}

TEST_F(ScanTest, ScanFindsMediaFilesDepthFirstAndSkipsTheRest) {
  Touch("a/one.mp3");
  Touch("a/b/two.flac");
  Touch("a/b/c/three.OGG");
  Touch("a/readme.txt");
  Touch("a/cover.jpg");
  Touch("a/partial.mp");
  Touch("a/.hidden.mp3");
  Touch("a/Кино - Группа крови.mp3");
  Touch("a/odd name (1) [x] 'q'.wav");
  ASSERT_TRUE(QDir().mkpath(P("a/empty")));
  const std::vector<QString> found = Paths(Scan(P("a")));
  const std::set<QString> got(found.begin(), found.end());
  const std::set<QString> want{P("a/one.mp3"), P("a/b/two.flac"), P("a/b/c/three.OGG"), P("a/.hidden.mp3"),
                               P("a/Кино - Группа крови.mp3"), P("a/odd name (1) [x] 'q'.wav")};
  EXPECT_EQ(got, want);
  EXPECT_EQ(found.size(), want.size());
  // Depth first: a sub-folder's files come together, right where it was met.
  const auto pos = [&](const QString& p) { return std::find(found.begin(), found.end(), P(p)) - found.begin(); };
  EXPECT_EQ(std::abs(pos("a/b/c/three.OGG") - pos("a/b/two.flac")), 1);
  // A trailing slash gives the same names.
  EXPECT_EQ(Paths(Scan(P("a/"))), found);
}

TEST_F(ScanTest, LinkLoopsAndRepeatedFoldersAreEnteredOnce) {
  Touch("lib/x/song.mp3");
  Touch("other/linked.mp3");
  ASSERT_EQ(::symlink("..", QFile::encodeName(P("lib/x/up")).constData()), 0);    // a loop
  ASSERT_EQ(::symlink(".", QFile::encodeName(P("lib/self")).constData()), 0);     // a loop
  ASSERT_EQ(::symlink(QFile::encodeName(P("other")).constData(), QFile::encodeName(P("lib/o1")).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(P("other")).constData(), QFile::encodeName(P("lib/o2")).constData()), 0);
  ASSERT_EQ(::symlink("nowhere", QFile::encodeName(P("lib/dangling.mp3")).constData()), 0);
  const std::vector<QString> found = Paths(Scan(P("lib")));
  ASSERT_EQ(found.size(), 2u) << QStringList(found.begin(), found.end()).join(", ").toStdString();
  EXPECT_EQ(std::count(found.begin(), found.end(), P("lib/x/song.mp3")), 1);
  EXPECT_TRUE(found[0].endsWith("linked.mp3") || found[1].endsWith("linked.mp3"));
}

TEST_F(ScanTest, NamesThatCannotBeEncodedAreSkippedAndReported) {
  Touch("n/good.mp3");
  const QByteArray bad = QFile::encodeName(P("n")) + "/caf\xe9.mp3";  // Latin-1 bytes, not UTF-8
  {
    QFile f(QFile::decodeName(bad));  // only to show the decoded name leads elsewhere
    EXPECT_FALSE(f.exists());
  }
  FILE* raw = std::fopen(bad.constData(), "w");
  ASSERT_NE(raw, nullptr);
  std::fclose(raw);
  TScanReport report;
  const std::vector<QString> found = Paths(Scan(P("n"), &report));
  EXPECT_EQ(found, std::vector<QString>{P("n/good.mp3")});
  ASSERT_EQ(report.unencodable.size(), 1);
  EXPECT_TRUE(report.unencodable[0].startsWith(P("n/caf")));
}

TEST_F(ScanTest, CancelStopsTheScanAtOnceAndKeepsWhatWasFound) {
  for (int d = 0; d < 5; ++d) Touch(QString("c/d%1/t.mp3").arg(d));
  std::vector<TCandidate> c;
  std::atomic<bool> cancel{false};
  int folders = 0;
  ScanFolder(P("c"), c, cancel, [&](const QString&, size_t) {
    if (++folders == 3) cancel = true;
  });
  EXPECT_EQ(folders, 3);
  EXPECT_LE(c.size(), 2u);
}

TEST_F(ScanTest, SameFolderTwiceWithAndWithoutTheOption) {
  for (const char* n : {"s/a.mp3", "s/b.mp3", "s/c.wav"}) Touch(n);
  const struct {
    bool skipKnown;
    size_t second;
  } cases[] = {{true, 0}, {false, 3}};
  for (const auto& c : cases) {
    TBaseList list;
    TAddOptions o;
    o.skipKnown = c.skipKnown;
    EXPECT_EQ(Add(list, Scan(P("s")), o).added, 3u);
    const TAddResult again = Add(list, Scan(P("s")), o);
    EXPECT_EQ(again.added, c.second) << c.skipKnown;
    EXPECT_EQ(again.duplicates, 3 - c.second);
    EXPECT_EQ(list.Count(), 3 + c.second);
  }
}

TEST_F(ScanTest, ACaseOnlyDifferenceIsNoDuplicateAndHiddenEntriesAre) {
  Touch("k/Song.mp3");
  Touch("k/other.mp3");
  TBaseList list;
  TPlaylistEntry known;
  known.filename = P("k/song.mp3");  // another letter case
  TPlaylistEntry hidden;
  hidden.filename = P("k/other.mp3");
  hidden.artist = "zzz";
  list.Assign({known, hidden});
  // A filter that shows only the first: the second is still in the library.
  TFilterTexts texts;
  texts[ffArtist] = "nothing matches this";
  list.Filter(texts);
  ASSERT_EQ(list.ShownCount(), 0u);
  const TAddResult r = Add(list, Scan(P("k")));
  EXPECT_EQ(r.added, 1u);
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(list.At(2).filename, P("k/Song.mp3"));
  // The new entry is shown although the filter would not match it.
  EXPECT_EQ(list.ShownCount(), 1u);
}

TEST_F(ScanTest, AudioOnlyVideoOnlyBothAndNeither) {
  Touch("v/song.mp3");
  Touch("v/clip.avi");
  const struct {
    bool audio, video;
    std::vector<const char*> added;
    size_t passed;
  } cases[] = {{true, false, {"song.mp3"}, 1}, {false, true, {"clip.avi"}, 1},
               {true, true, {"song.mp3", "clip.avi"}, 2}, {false, false, {}, 0}};
  for (const auto& c : cases) {
    TBaseList list;
    TAddOptions o;
    o.types = {c.audio, c.video};
    const TAddResult r = Add(list, {{P("v/song.mp3"), 1}, {P("v/clip.avi"), 1}}, o);
    EXPECT_EQ(r.passedType, c.passed);
    ASSERT_EQ(list.Count(), c.added.size()) << c.audio << c.video;
    for (size_t i = 0; i < c.added.size(); ++i) EXPECT_TRUE(list.At(i).filename.endsWith(c.added[i]));
  }
}

TEST_F(ScanTest, UntaggedFilesTakeTheirNamesUnlessNoEmptyTags) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(MakeMedia(P("u/Artist - Title.mp3"), 0.5));
  for (const bool noEmpty : {false, true}) {
    TBaseList list;
    TAddOptions o;
    o.noEmptyTags = noEmpty;
    const TAddResult r = Add(list, Scan(P("u")), o);
    if (noEmpty) {
      EXPECT_EQ(list.Count(), 0u);
      EXPECT_EQ(r.withoutTag, 1u);
      continue;
    }
    ASSERT_EQ(list.Count(), 1u);
    const TPlaylistEntry& e = list.At(0);
    EXPECT_EQ(e.artist, "Artist");
    EXPECT_EQ(e.title, "Title");
    EXPECT_TRUE(e.album.isEmpty() && e.year.isEmpty() && e.comment.isEmpty() && e.genre.isEmpty());
    EXPECT_EQ(e.size, QFileInfo(P("u/Artist - Title.mp3")).size());
    EXPECT_EQ(e.time, 0u);
    EXPECT_TRUE(QDateTime::fromString(e.DateAdded, "yyyy-MM-dd HH:mm:ss").isValid()) << e.DateAdded.toStdString();
  }
}

TEST_F(ScanTest, TagsAsMutagenWroteThemAndBlankNamesFromTheFileName) {
  if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "ffmpeg or mutagen is missing";
  ASSERT_TRUE(MakeMedia(P("t/tagged.mp3"), 0.5));
  ASSERT_TRUE(MakeMedia(P("t/Band - Song.flac"), 0.5));
  ASSERT_TRUE(TagWithMutagen(P("t/tagged.mp3"), {"artist=  Кино  ", "title=Звезда", "album=A", "date=1988"}));
  ASSERT_TRUE(TagWithMutagen(P("t/Band - Song.flac"), {"artist= ", "title=", "album=Kept", "genre=Rock"}));
  TBaseList list;
  Add(list, {{P("t/tagged.mp3"), -1}, {P("t/Band - Song.flac"), -1}});
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.At(0).artist, "Кино");  // trimmed
  EXPECT_EQ(list.At(0).title, "Звезда");
  EXPECT_EQ(list.At(0).year, "1988");
  EXPECT_EQ(list.At(1).artist, "Band");
  EXPECT_EQ(list.At(1).title, "Song");
  EXPECT_EQ(list.At(1).album, "Kept");
  EXPECT_EQ(list.At(1).genre, "Rock");
}

TEST_F(ScanTest, AllCoresGiveTheSingleThreadedOrderAndACancelKeepsAPrefix) {
  std::vector<TCandidate> c;
  for (int i = 0; i < 3000; ++i) {
    const QString name = QString("p/%1/Artist %2 - T.mp3").arg(i % 7).arg(i);
    Touch(name, QByteArray(i % 50, 'z'));
    c.push_back({P(name), -1});
  }
  TBaseList list;
  const TAddResult r = Add(list, c);
  ASSERT_EQ(r.added, c.size());
  EXPECT_EQ(list.LibraryTotal(), (TDurationTotal{0, true}));
  for (size_t i = 0; i < c.size(); ++i) {
    ASSERT_EQ(list.At(i).filename, c[i].path);
    ASSERT_EQ(list.At(i).size, int64_t(i % 50));
  }
  // Cancelled before it starts: nothing is read, nothing added.
  TBaseList none;
  const std::atomic<bool> cancelled{true};
  const TAddResult part = AddCandidates(none, c, {}, {}, cancelled);
  EXPECT_TRUE(part.cancelled);
  EXPECT_EQ(none.Count(), 0u);
}

TEST_F(ScanTest, ScanAndAddAtOnceGivesTheEntriesOfScanThenAdd) {
  for (int i = 0; i < 2500; ++i) Touch(QString("sa/%1/%2/A%3 - T%3.mp3").arg(i % 9).arg(i % 4).arg(i), QByteArray(i % 40, 'q'));
  Touch("sa/skip.txt");
  TBaseList one, two;
  const std::atomic<bool> never{false};
  Add(one, Scan(P("sa")));
  TScanReport report;
  size_t lastTotal = 0;
  const TAddResult r = ScanAndAdd(two, P("sa"), {}, {}, never, never, {}, [&](size_t, size_t total) { lastTotal = total; }, &report);
  EXPECT_EQ(r.added, 2500u);
  EXPECT_EQ(lastTotal, 2500u);
  EXPECT_FALSE(r.cancelled);
  ASSERT_EQ(two.Count(), one.Count());
  for (size_t i = 0; i < one.Count(); ++i) {
    ASSERT_EQ(two.At(i).filename, one.At(i).filename) << i;
    ASSERT_EQ(two.At(i).size, one.At(i).size);
    ASSERT_EQ(two.At(i).artist, one.At(i).artist);
  }
  // The scan cancelled at its fifth folder: what it had found is read and added, in order.
  TBaseList part;
  std::atomic<bool> scanCancel{false};
  int folders = 0;
  size_t foundAtCancel = 0;
  ScanAndAdd(part, P("sa"), {}, {}, scanCancel, never, [&](const QString&, size_t found) {
    if (++folders == 5) {
      foundAtCancel = found;
      scanCancel = true;
    }
  });
  ASSERT_GT(foundAtCancel, 0u);
  ASSERT_EQ(part.Count(), foundAtCancel);
  for (size_t i = 0; i < part.Count(); ++i) ASSERT_EQ(part.At(i).filename, one.At(i).filename);
  // The reading cancelled before it began: nothing is added.
  TBaseList none;
  const std::atomic<bool> cancelled{true};
  EXPECT_TRUE(ScanAndAdd(none, P("sa"), {}, {}, never, cancelled).cancelled);
  EXPECT_EQ(none.Count(), 0u);
}

TEST_F(ScanTest, ScanAndAddJoinsAFilledLibraryAndAReadCancelledMidwayKeepsAPrefix) {
  for (int i = 0; i < 3000; ++i) Touch(QString("m/%1/%2/A%3 - T%3.mp3").arg(i % 11).arg(i % 3).arg(i), QByteArray(i % 30, 'q'));
  const std::atomic<bool> never{false};
  TBaseList whole;
  ScanAndAdd(whole, P("m"), {}, {}, never, never);
  ASSERT_EQ(whole.Count(), 3000u);
  // A library that holds a third of the files: the rest are appended after
  // its own entries, in the order of a run into an empty library.
  TBaseList list;
  TAddResult r = Add(list, Scan(P("m/0")));
  ASSERT_GT(r.added, 0u);
  const size_t before = list.Count();
  r = ScanAndAdd(list, P("m"), {}, LibraryFileNames(list), never, never);
  EXPECT_EQ(r.duplicates, before);
  EXPECT_EQ(r.added, 3000u - before);
  ASSERT_EQ(list.Count(), 3000u);
  for (size_t i = 0, j = before; i < whole.Count(); ++i) {
    if (whole.At(i).filename.startsWith(P("m/0/"))) continue;
    ASSERT_EQ(list.At(j).filename, whole.At(i).filename) << i;
    ASSERT_EQ(list.At(j++).size, whole.At(i).size);
  }
  // The reading stopped while the scan goes on: whatever was read before the
  // first file left unread is added, in order, and nothing after it.
  for (const int stopAt : {1, 4, 9}) {
    SCOPED_TRACE(stopAt);
    TBaseList part;
    std::atomic<bool> addCancel{false};
    int folders = 0;
    const TAddResult p = ScanAndAdd(part, P("m"), {}, {}, never, addCancel, [&](const QString&, size_t) {
      if (++folders == stopAt) addCancel = true;
    });
    EXPECT_TRUE(p.cancelled);
    EXPECT_EQ(p.added, part.Count());
    EXPECT_EQ(p.examined, part.Count());
    ASSERT_LT(part.Count(), whole.Count());
    for (size_t i = 0; i < part.Count(); ++i) ASSERT_EQ(part.At(i).filename, whole.At(i).filename) << i;
  }
}

TEST(AllCores, ACancelStopsNewItemsAndTheResultIsAPrefixThatAllRan) {
  const size_t count = 200000;
  std::vector<std::atomic<uint8_t>> ran(count);
  std::atomic<bool> cancel{false};
  const size_t prefix = RunOnAllCores(
      count,
      [&](size_t i) {
        ran[i] = 1;
        if (i == 1000) cancel = true;
      },
      cancel, {});
  EXPECT_LT(prefix, count);
  for (size_t i = 0; i < prefix; ++i) ASSERT_EQ(ran[i].load(), 1) << i;
  size_t total = 0;
  for (auto& r : ran) total += r.load();
  // Each core finishes the few items it had taken, and starts no more.
  EXPECT_LT(total, 1000 + 64 * 32 + 64);
  // Not cancelled: every item, the whole prefix.
  std::atomic<size_t> sum{0};
  const std::atomic<bool> never{false};
  EXPECT_EQ(RunOnAllCores(count, [&](size_t i) { sum += i; }, never, {}), count);
  EXPECT_EQ(sum.load(), count * (count - 1) / 2);
}

TEST_F(ScanTest, UnreadableFilesAreAddedByNameAndReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Touch("r/Locked - Song.mp3");
  ASSERT_TRUE(QFile::setPermissions(P("r/Locked - Song.mp3"), QFileDevice::WriteOwner));
  TBaseList list;
  const TAddResult r = Add(list, Scan(P("r")));
  ASSERT_EQ(r.unreadable.size(), 1);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0).artist, "Locked");
}

// ---- the count pass ----------------------------------------------------------------

TEST_F(ScanTest, CountPassMeasuresNewEntriesLikeFfprobeAndMarksTheLibrary) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const struct {
    const char* name;
    double seconds;
  } files[] = {{"d/a.mp3", 1.5}, {"d/b.ogg", 2.25}, {"d/c.flac", 0.75}};
  TBaseLibrary lib;
  std::vector<TPlaylistEntry> entries;
  for (const auto& f : files) {
    ASSERT_TRUE(MakeMedia(P(f.name), f.seconds));
    TPlaylistEntry e;
    e.filename = P(f.name);
    entries.push_back(e);
  }
  TPlaylistEntry known;  // a duration already known is not measured again
  known.filename = P("d/a.mp3");
  known.time = 12345;
  entries.push_back(known);
  lib.List().Assign(entries);
  ASSERT_FALSE(lib.Modified());
  const std::atomic<bool> cancel{false};
  const TCountResult r = CountLibraryTime(lib, true, cancel);
  EXPECT_EQ(r.measured, 3u);
  EXPECT_TRUE(lib.Modified());  // measured durations are saved
  for (size_t i = 0; i < 3; ++i) {
    const double probe = ProbeMs(P(files[i].name));
    ASSERT_GT(probe, 0);
    EXPECT_NEAR(double(lib.List().At(i).time), probe, 50) << files[i].name;
  }
  EXPECT_EQ(lib.List().At(3).time, 12345u);
  // The totals see the measured durations.
  uint64_t sum = 0;
  for (size_t i = 0; i < 4; ++i) sum += lib.List().At(i).time;
  EXPECT_EQ(lib.List().LibraryTotal(), (TDurationTotal{int64_t(sum), false}));
  // All rows again: the known one is measured too.
  EXPECT_EQ(CountLibraryTime(lib, false, cancel).measured, 4u);
  EXPECT_NEAR(double(lib.List().At(3).time), double(lib.List().At(0).time), 1);
}

TEST_F(ScanTest, CountPassWithNothingNewLeavesTheMarkClear) {
  TBaseLibrary lib;
  TPlaylistEntry e;
  e.filename = "/nonexistent/x.mp3";
  e.time = 1000;
  lib.List().Assign({e});
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(CountLibraryTime(lib, true, cancel).measured, 0u);
  EXPECT_FALSE(lib.Modified());
}

TEST(EntryDurations, AddressesAndProtocolNamesNeverReachTheDecoder) {
  // A listening socket: a decoder handed the address would connect to it.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ASSERT_EQ(::listen(s, 8), 0);
  std::atomic<int> connections{0};
  std::atomic<bool> stop{false};
  std::thread acceptor([&] {
    while (!stop) {
      timeval tv{0, 20000};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(s, &set);
      if (::select(s + 1, &set, nullptr, nullptr, &tv) > 0) {
        const int c = ::accept(s, nullptr, nullptr);
        if (c >= 0) {
          ++connections;
          ::close(c);
        }
      }
    }
  });
  const QString base = QString("http://127.0.0.1:%1/").arg(ntohs(a.sin_port));
  const struct {
    QString name;
    uint32_t ms;
  } cases[] = {{base + "clip.avi 3", 180000},
               {base + "song.mp3", 0},
               {"https://127.0.0.1:" + QString::number(ntohs(a.sin_port)) + "/clip.mp4", 0},
               {"pipe:0", 0},
               {"pipe:0.avi", 0},
               {"relative/song.mp3", 0},
               {"/nonexistent/song.mp3", 0},
               {"/", 0}};
  for (const auto& c : cases) EXPECT_EQ(EntryDuration(c.name), c.ms) << c.name.toStdString();
  stop = true;
  acceptor.join();
  ::close(s);
  EXPECT_EQ(connections.load(), 0);
}
