// Maintenance and export without a window, on generated libraries: duplicates,
// missing files, tags read again, deleting with files, the rows an export
// takes, the playlist, the player hand-off and copying files.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include "BaseExport.h"
#include "BaseMaintenance.h"
#include "ListColumns.h"
#include "M3u.h"
#include "PlayerLink.h"
#include "ScanFixtures.h"

using namespace scantest;

namespace {

TPlaylistEntry Named(const QString& file, uint32_t ms = 0) {
  TPlaylistEntry e;
  e.filename = file;
  e.time = ms;
  e.artist = QFileInfo(file).completeBaseName();
  return e;
}

QStringList Names(const TBaseList& list) {
  QStringList n;
  for (size_t i = 0; i < list.Count(); ++i) n << list.At(i).filename;
  return n;
}

}  // namespace

TEST(Maintenance, DuplicatesKeepTheFirstAndLetterCaseCounts) {
  TBaseList list;
  list.Assign({Named("/m/a.mp3"), Named("/m/b.mp3"), Named("/m/a.mp3"), Named("/m/A.mp3"), Named("/m/a.mp3")});
  const std::atomic<bool> cancel{false};
  const auto rows = DuplicateRows(list, cancel);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<size_t>{2, 4}));  // three equal paths: two removed
  EXPECT_EQ(list.RemoveShownRows(*rows), 2u);
  EXPECT_EQ(Names(list), (QStringList{"/m/a.mp3", "/m/b.mp3", "/m/A.mp3"}));
  // Cancelled: nothing is to be removed.
  const std::atomic<bool> cancelled{true};
  list.Assign({Named("/m/a.mp3"), Named("/m/a.mp3")});
  EXPECT_FALSE(DuplicateRows(list, cancelled));
}

TEST(Maintenance, MissingFilesExamineOnlyTheShownRowsAndKeepStreams) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<TPlaylistEntry> lib;
  for (int i = 0; i < 100; ++i) {
    const QString name = dir.filePath(QString("f%1.mp3").arg(i));
    if (i % 3 == 0) {
      ASSERT_TRUE(WriteBytes(name, "x"));
    }
    TPlaylistEntry e = Named(name);
    e.comment = i < 10 ? "shown" : "hidden";
    lib.push_back(e);
  }
  lib.push_back(Named("http://radio.example/stream 5"));
  lib.back().comment = "shown";
  lib.push_back(Named(dir.path()));  // a folder is not a file
  lib.back().comment = "shown";
  TBaseList list;
  list.Assign(lib);
  TFilterTexts texts;
  texts[ffComment] = "shown";
  list.Filter(texts);
  ASSERT_EQ(list.ShownCount(), 12u);
  const std::vector<size_t> rows = MissingRows(list);
  // Of the ten files shown, 0, 3, 6 and 9 exist; the stream stays; the folder goes.
  EXPECT_EQ(rows, (std::vector<size_t>{1, 2, 4, 5, 7, 8, 11}));
  list.RemoveShownRows(rows);
  EXPECT_EQ(list.Count(), 102u - 7u);
  EXPECT_EQ(list.ShownCount(), 5u);
}

TEST(Maintenance, UpdateInfoKeepsTimeSizeNameAndDateAndMarksAChange) {
  if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "ffmpeg or mutagen is missing";
  QTemporaryDir dir;
  const QString file = dir.filePath("Band - Song.mp3");
  ASSERT_TRUE(MakeMedia(file, 0.5));
  ASSERT_TRUE(TagWithMutagen(file, {"artist=New Artist", "title=New Title", "album=New Album"}));
  TPlaylistEntry e = Named(file, 4321);
  e.size = 77;
  e.DateAdded = "2001-02-03 04:05:06";
  e.album = "Old";
  TPlaylistEntry untagged = Named(dir.filePath("Solo - Piece.mp3"), 99);
  ASSERT_TRUE(MakeMedia(untagged.filename, 0.3));
  untagged.artist = "Solo";
  untagged.title = "Piece";
  TBaseLibrary lib;
  lib.List().Assign({e, untagged});
  const std::atomic<bool> cancel{false};
  EXPECT_GE(UpdateLibraryInfo(lib, cancel), 1u);
  EXPECT_TRUE(lib.Modified());
  const TPlaylistEntry& u = lib.List().At(0);
  EXPECT_EQ(u.artist, "New Artist");
  EXPECT_EQ(u.title, "New Title");
  EXPECT_EQ(u.album, "New Album");
  EXPECT_EQ(u.time, 4321u);
  EXPECT_EQ(u.size, 77);
  EXPECT_EQ(u.filename, file);
  EXPECT_EQ(u.DateAdded, "2001-02-03 04:05:06");
  EXPECT_EQ(lib.List().LibraryTotal().ms, 4321 + 99);
  EXPECT_EQ(lib.List().At(1).artist, "Solo");  // no tag: the names from the file name
  EXPECT_EQ(lib.List().At(1).title, "Piece");
  EXPECT_EQ(lib.List().At(1).time, 99u);
  lib.SetModified(false);
  EXPECT_EQ(UpdateLibraryInfo(lib, cancel), 0u);
  EXPECT_FALSE(lib.Modified());  // nothing changed, nothing to save
}

TEST(Maintenance, DeletingWithFilesKeepsTheEntriesWhoseFilesStay) {
  TBaseList list;
  list.Assign({Named("/m/0.mp3"), Named("/m/1.mp3"), Named("/m/2.mp3"), Named("/m/3.mp3"), Named("/m/4.mp3"),
               Named("/m/5.mp3")});
  QStringList asked;
  const TDeleteFilesResult r = DeleteRowsAndFiles(list, {2, 5, 4}, [&](const QString& f) {
    asked << f;
    return f != "/m/4.mp3";  // no trash for this one
  });
  EXPECT_EQ(r.removed, 2u);
  EXPECT_EQ(r.kept, QStringList{"/m/4.mp3"});
  EXPECT_EQ(Names(list), (QStringList{"/m/0.mp3", "/m/1.mp3", "/m/3.mp3", "/m/4.mp3"}));
}

TEST(Maintenance, TheTrashTakesARealFile) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  const QString file = home.filePath("music/gone.mp3");
  ASSERT_TRUE(WriteBytes(file, "x"));
  EXPECT_TRUE(MoveFileToTrash(file));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(MoveFileToTrash(home.filePath("music/never.mp3")));
}

TEST(Maintenance, RemovingShownRowsOfASortedFilteredListLeavesExactlyTheOthers) {
  std::vector<TPlaylistEntry> lib;
  for (int i = 0; i < 500; ++i) {
    lib.push_back(Named(QString("/m/%1.mp3").arg((i * 7919) % 500), uint32_t(i % 13) * 1000));
    lib.back().comment = i % 3 ? "keep" : "x";
  }
  auto sortAndFilter = [](TBaseList& l) {
    l.SortByColumn(lcFileName, QCollator());
    TFilterTexts texts;
    texts[ffComment] = "keep";
    l.Filter(texts);
  };
  TBaseList a;
  a.Assign(lib);
  sortAndFilter(a);
  std::vector<size_t> rows;
  QSet<QString> removed;
  for (size_t r = 0; r < a.ShownCount(); r += 3) {
    rows.push_back(r);
    removed.insert(a.Shown(r).filename);
  }
  rows.push_back(rows.front());  // a repeat counts once
  rows.push_back(100000);        // out of range: ignored
  EXPECT_EQ(a.RemoveShownRows(rows), size_t(removed.size()));
  // The same list built from what should be left, in library order.
  std::vector<TPlaylistEntry> left;
  for (const TPlaylistEntry& e : lib)
    if (!removed.contains(e.filename)) left.push_back(e);
  TBaseList b;
  b.Assign(left);
  sortAndFilter(b);
  ASSERT_EQ(a.Count(), b.Count());
  ASSERT_EQ(a.ShownCount(), b.ShownCount());
  for (size_t i = 0; i < a.Count(); ++i) ASSERT_EQ(a.At(i), b.At(i)) << i;
  for (size_t r = 0; r < a.ShownCount(); ++r) ASSERT_EQ(a.Shown(r), b.Shown(r)) << r;
  EXPECT_EQ(a.LibraryTotal(), b.LibraryTotal());
  // The filter still runs on what is left.
  TFilterTexts all;
  a.Filter(all);
  EXPECT_EQ(a.ShownCount(), a.Count());
}

TEST(Maintenance, DeletingATenthOfAMillionCompactsOnce) {
  std::vector<TPlaylistEntry> lib(1000000);
  for (size_t i = 0; i < lib.size(); ++i) lib[i].time = uint32_t(i);
  TBaseList list;
  list.Assign(std::move(lib));
  std::vector<size_t> rows;
  for (size_t r = 0; r < 1000000; r += 10) rows.push_back(r);
  EXPECT_EQ(list.RemoveShownRows(rows), 100000u);
  ASSERT_EQ(list.Count(), 900000u);
  EXPECT_EQ(list.At(0).time, 1u);
  EXPECT_EQ(list.At(9).time, 11u);
  EXPECT_EQ(list.At(899999).time, 999999u);
}

// ---- export -------------------------------------------------------------------------

TEST(Export, NothingSelectedTakesTheShownRows) {
  TBaseList list;
  std::vector<TPlaylistEntry> lib;
  for (int i = 0; i < 100; ++i) {
    lib.push_back(Named(QString("/m/%1.mp3").arg(i)));
    lib.back().comment = i % 10 == 0 ? "tenth" : "";
  }
  list.Assign(lib);
  TFilterTexts texts;
  texts[ffComment] = "tenth";
  list.Filter(texts);
  const std::vector<size_t> all = TakenRows(list.ShownCount(), {});
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(TakenEntries(list, all)[3]->filename, "/m/30.mp3");
  const TRowRange picked[] = {{1, 2}, {7, 7}};
  EXPECT_EQ(TakenRows(list.ShownCount(), picked), (std::vector<size_t>{1, 2, 7}));
}

TEST(Export, PlaylistRoundsHalvesToEven) {
  QTemporaryDir dir;
  TBaseList list;
  TPlaylistEntry a = Named("/m/a.mp3", 2500), b = Named("/m/b.mp3", 3500), c = Named("/m/c.mp3", 0);
  a.artist = " Abba ";
  a.title = "Waterloo";
  b.artist = "";
  b.title = "";
  c.artist = c.title = "";
  list.Assign({a, b, c});
  const QString file = dir.filePath("list.m3u");
  ASSERT_TRUE(SavePlaylist(file, std::span<const TPlaylistEntry* const>(TakenEntries(list, TakenRows(3, {})))));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  EXPECT_EQ(text, "#EXTM3U\r\n#EXTINF:2,Abba - Waterloo\r\n/m/a.mp3\r\n#EXTINF:4, - \r\n/m/b.mp3\r\n"
                  "#EXTINF:0, - \r\n/m/c.mp3\r\n");
}

TEST(Export, InsertPositionsOfTheRadioGroup) {
  const struct {
    bool toEnd, afterPlaying;
    int64_t lParam;
  } cases[] = {{true, false, 65537}, {false, true, 131073}, {false, false, 196609}, {true, true, 65537}};
  for (const auto& c : cases) EXPECT_EQ(LibraryHandoffParam(InsertionModeOf(c.toEnd, c.afterPlaying)), c.lParam);
}

namespace {

// The player stand-in in a private bus folder, and before it another window
// of the suite whose title carries the product name too.
class PlayerExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FRuntime.isValid() && FData.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
    ASSERT_EQ(platform::BusFolder(), FRuntime.path() + "/airvane/") << "the bus folder was fixed before the test";
    FThread.start();
    FContext.moveToThread(&FThread);
    QMetaObject::invokeMethod(
        &FContext,
        [this] {
          FOther = std::make_unique<platform::TMessageEndpoint>("Airvane Cuebench - track.mp3");
          FOther->SetHandler([this](const platform::TBusMessage& m) {
            FOtherGot << m.msg;
            return 0;
          });
        },
        Qt::BlockingQueuedConnection);
    FPlayer.start(qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-player",
                  {"--data", FData.path(), "--title", "Airvane Player (stand-in)"});
    ASSERT_TRUE(FPlayer.waitForStarted(5000));
    ASSERT_TRUE(FPlayer.waitForReadyRead(5000));
    const QString ready = QString::fromUtf8(FPlayer.readLine()).trimmed();
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString();
    FHandle = ready.mid(6).toUInt();
  }
  void TearDown() override {
    FPlayer.kill();
    FPlayer.waitForFinished(3000);
    QMetaObject::invokeMethod(&FContext, [this] { FOther.reset(); }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
  }
  QString PlayerOutput(int waitMs) {
    QElapsedTimer t;
    t.start();
    QString out;
    while (t.elapsed() < waitMs) {
      FPlayer.waitForReadyRead(50);
      out += QString::fromUtf8(FPlayer.readAll());
    }
    return out;
  }

  QTemporaryDir FRuntime, FData;
  QThread FThread;
  QObject FContext;
  std::unique_ptr<platform::TMessageEndpoint> FOther;
  QList<uint32_t> FOtherGot;
  QProcess FPlayer;
  platform::THandle FHandle = 0;
};

}  // namespace

TEST_F(PlayerExportTest, TheExportGoesToTheWindowThatAnswersAsThePlayer) {
  // The earlier window with the product name in its title is not the player.
  EXPECT_EQ(FindPlayerWindow(2000), FHandle);
  const TPlaylistEntry e = Named("/m/song.mp3", 2500);
  const TPlaylistEntry* entries[] = {&e};
  platform::THandle window = 0;  // not known: searched
  EXPECT_EQ(ExportEntriesToPlayer(window, imAfterCursor, FData.filePath("Temp/DBTemp.m3u"), entries),
            TExportResult::Delivered);
  EXPECT_EQ(window, FHandle);
  const QString out = PlayerOutput(1500);
  EXPECT_TRUE(out.contains("playlist-ready library mode 3")) << out.toStdString();
  EXPECT_TRUE(out.contains("entry 2|||/m/song.mp3")) << out.toStdString();
  EXPECT_FALSE(FOtherGot.contains(WM_PLAYLIST_READY));
}

TEST_F(PlayerExportTest, AHandoffThatCannotBeWrittenSendsNothing) {
  ASSERT_TRUE(WriteBytes(FData.filePath("Temp"), "a file where the folder should be"));
  const TPlaylistEntry e = Named("/m/song.mp3", 2500);
  const TPlaylistEntry* entries[] = {&e};
  platform::THandle window = FHandle;
  QString error;
  EXPECT_EQ(ExportEntriesToPlayer(window, imToEnd, FData.filePath("Temp/DBTemp.m3u"), entries, &error),
            TExportResult::NotWritten);
  EXPECT_FALSE(error.isEmpty());
  const QString out = PlayerOutput(700);
  EXPECT_FALSE(out.contains("playlist-ready")) << out.toStdString();
}

TEST(CopyFiles, SameFileExistingTargetsAndOverwrite) {
  QTemporaryDir dir;
  const QString src = dir.filePath("src/a.mp3"), other = dir.filePath("src/b.mp3");
  ASSERT_TRUE(WriteBytes(src, "source bytes"));
  ASSERT_TRUE(WriteBytes(other, "b bytes"));
  ASSERT_TRUE(WriteBytes(dir.filePath("out/a.mp3"), "old"));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("linked")));
  ASSERT_EQ(::symlink(QFile::encodeName(src).constData(), QFile::encodeName(dir.filePath("linked/a.mp3")).constData()), 0);
  const auto content = [](const QString& f) {
    QFile x(f);
    return x.open(QIODevice::ReadOnly) ? x.readAll() : QByteArray("<missing>");
  };
  const struct {
    QString source, folder;
    bool overwrite;
    TCopyResult result;
  } cases[] = {
      {src, dir.filePath("src"), true, TCopyResult::SameFile},     // the folder of the file itself
      {src, dir.filePath("linked"), true, TCopyResult::SameFile},  // a link to the source
      {src, dir.filePath("out"), false, TCopyResult::Exists},
      {other, dir.filePath("out"), false, TCopyResult::Copied},
      {src, dir.filePath("out"), true, TCopyResult::Copied},
      {dir.filePath("src/none.mp3"), dir.filePath("out"), true, TCopyResult::Failed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CopyFileToFolder(c.source, c.folder, c.overwrite), c.result)
        << c.source.toStdString() << " -> " << c.folder.toStdString();
  EXPECT_EQ(content(src), "source bytes");  // never truncated
  EXPECT_EQ(content(dir.filePath("out/a.mp3")), "source bytes");
  EXPECT_EQ(content(dir.filePath("out/b.mp3")), "b bytes");
}
