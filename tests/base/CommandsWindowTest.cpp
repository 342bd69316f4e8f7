// The window's commands of adding, maintenance and export, offscreen: adding a
// folder with the progress window, cancelling the scan, dropped files, the
// trash, the maintenance messages, the export to the player stand-in, the
// playlist and copying files.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "BaseCommands.h"
#include "BaseFixtures.h"
#include "BaseMain.h"
#include "BaseMaintenance.h"
#include "BaseProgress.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "LibraryModel.h"
#include "M3u.h"
#include "MessageBus.h"
#include "PrivateInstance.h"
#include "ScanFixtures.h"
#include "Shell.h"
#include "com_settings.h"

using namespace basetest;

namespace {

class CommandsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FDir.filePath("run")));
    QDir().mkpath(FDir.filePath("run"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(FDir.filePath("xdg")));
    FProgram = FInstance.Program(FDir.path());
    ASSERT_TRUE(CopyTree(DistDir() + "/Lang", FProgram + "Lang"));
    ASSERT_TRUE(FInstance.Start("bc"));
    SystemIni().SetLangDir("EN");
    ASSERT_TRUE(SystemIni().Save());
    FLibrary = FDir.filePath("lib.xml");
  }
  void TearDown() override {
    FWindow.reset();
    if (FPlayer.state() != QProcess::NotRunning) {
      FPlayer.kill();
      FPlayer.waitForFinished(3000);
    }
    SystemIni().SetLangDir(QStringLiteral("/"));
  }

  TBase_main_window& Open(const QStringList& arguments) {
    FWindow = std::make_unique<TBase_main_window>(arguments);
    TBaseDialogs d;
    d.error = [this](QWidget*, const QString& caption, const QString& text) { FErrors << caption + ": " + text; };
    d.question = [this](QWidget*, const QString&, const QString& text, int) {
      FQuestions << text;
      return FAnswer;
    };
    d.saveFile = [this](QWidget*, const QString&, const QString&, const QString&) { return FSaveAs; };
    d.openFile = [](QWidget*, const QString&, const QString&) { return QString(); };
    d.openUrl = [](const QUrl&) { return true; };
    FWindow->SetDialogs(d);
    FCommands = FWindow->findChild<TBaseCommands*>();
    EXPECT_NE(FCommands, nullptr);
    TBaseCommandDialogs c;
    c.folder = [this](QWidget*, const QString&) { return FFolder; };
    c.files = [this](QWidget*, const QString&) { return FFiles; };
    c.information = [this](QWidget*, const QString& caption, const QString& text) { FInfos << caption + ": " + text; };
    c.trash = [this](const QString& f) { return FTrashWorks && MoveFileToTrash(f); };
    FCommands->SetDialogs(c);
    FWindow->show();
    FWindow->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    return *FWindow;
  }
  QString P(const QString& r) const { return FDir.path() + "/" + r; }
  void Touch(const QString& r, const QByteArray& bytes = "x") { ASSERT_TRUE(scantest::WriteBytes(P(r), bytes)); }
  TBaseList& List() { return FWindow->Library().List(); }
  void SelectRows(std::initializer_list<int> rows) {
    auto* sel = FWindow->ListView1->selectionModel();
    sel->clearSelection();
    for (int r : rows)
      sel->select(FWindow->Model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void LibraryOf(const std::vector<TPlaylistEntry>& entries) {
    ASSERT_TRUE(WriteLibraryFile(FLibrary, std::span<const TPlaylistEntry>(entries)));
  }
  static TPlaylistEntry Entry(const QString& file, uint32_t ms = 1000) {
    TPlaylistEntry e;
    e.filename = file;
    e.time = ms;
    e.artist = QFileInfo(file).completeBaseName();
    e.title = "T";
    return e;
  }

  QTemporaryDir FDir;
  airvane::test::TPrivateInstance FInstance;
  QString FProgram, FLibrary, FSaveAs, FFolder;
  QStringList FFiles, FErrors, FQuestions, FInfos;
  int FAnswer = QMessageBox::Yes;
  bool FTrashWorks = true;
  std::unique_ptr<TBase_main_window> FWindow;
  TBaseCommands* FCommands = nullptr;
  QProcess FPlayer;
};

}  // namespace

TEST_F(CommandsWindowTest, AddFolderOfAThousandFilesShowsItsStepsAndMarksTheLibrary) {
  for (int i = 0; i < 1000; ++i) Touch(QString("music/%1/%2/Artist %3 - Title %3.mp3").arg(i % 10).arg(i % 3).arg(i));
  Touch("music/notes.txt");
  TBase_main_window& w = Open({FLibrary});
  QStringList steps;
  FCommands->OnAddProgressShown = [&](TProgress_window* p) {
    steps << p->windowTitle();
    // While it is shown the main window takes no input.
    EXPECT_EQ(p->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), p);
  };
  FFolder = P("music");
  w.aAddFolder->trigger();
  EXPECT_EQ(List().Count(), 1000u);
  EXPECT_TRUE(w.Modified());
  EXPECT_EQ(w.Label3->text(), "Tracks: 1000");
  // The add and then the count pass, each in its own window titled from the message table.
  EXPECT_EQ(steps, (QStringList{"Adding tracks...", "Adding tracks..."}));
  EXPECT_EQ(FCommands->AddProgress(), nullptr);
  EXPECT_TRUE(w.StatusPanel2->text().startsWith("Build time: "));
  EXPECT_EQ(w.Settings()->LastDir(), P("music"));
  // Again with the option: nothing new.
  w.aAddFolder->trigger();
  EXPECT_EQ(List().Count(), 1000u);
}

TEST_F(CommandsWindowTest, CancelHalfWayThroughTheScanKeepsWhatWasFound) {
  for (int d = 0; d < 40; ++d)
    for (int i = 0; i < 25; ++i) Touch(QString("big/d%1/f%2.mp3").arg(d, 2, 10, QChar('0')).arg(i));
  TBase_main_window& w = Open({FLibrary});
  int folders = 0;
  QString stepAtCancel;
  size_t foundAtCancel = 0;
  FCommands->OnScanFolder = [&](size_t found) {
    if (++folders == 20) {
      foundAtCancel = found;
      stepAtCancel = FCommands->AddProgress()->lbCurOp->text();
      QTest::mouseClick(FCommands->AddProgress()->Button9, Qt::LeftButton);
    }
  };
  FFolder = P("big");
  w.aAddFolder->trigger();
  EXPECT_EQ(stepAtCancel, "Scanning folders...");
  // The folders read before the cancel are added; the scan stopped where it was.
  EXPECT_EQ(foundAtCancel, 18u * 25u);  // the root and 18 of the 40 folders were entered before
  EXPECT_EQ(List().Count(), foundAtCancel);
  for (size_t i = 0; i < List().Count(); ++i) ASSERT_TRUE(QFile::exists(List().At(i).filename));
}

TEST_F(CommandsWindowTest, DroppedFilesAndFoldersAreAddedWithWholeNames) {
  // A path well past 255 characters, and names the exact extension test refuses.
  QString deep = "drop";
  for (int i = 0; i < 6; ++i) deep += "/" + QString(50, QChar('a' + i));
  Touch(deep + "/Long Artist - Long Title.mp3");
  Touch("drop/folder/inner.flac");
  Touch("drop/one.wav");
  Touch("drop/not.mp");
  Touch("drop/text.txt");
  ASSERT_GT(P(deep).size(), 300);
  TBase_main_window& w = Open({FLibrary});
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(P(deep + "/Long Artist - Long Title.mp3")), QUrl::fromLocalFile(P("drop/folder")),
                QUrl::fromLocalFile(P("drop/one.wav")), QUrl::fromLocalFile(P("drop/not.mp")),
                QUrl::fromLocalFile(P("drop/text.txt"))});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(QPoint(60, 60), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &move);
  EXPECT_TRUE(move.isAccepted());  // else the system never delivers the drop
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(&w, &drop);
  for (int i = 0; i < 200 && List().Count() < 3; ++i) QTest::qWait(10);
  QStringList names;
  for (size_t i = 0; i < List().Count(); ++i) names << List().At(i).filename;
  names.sort();
  EXPECT_EQ(names, (QStringList{P(deep + "/Long Artist - Long Title.mp3"), P("drop/folder/inner.flac"), P("drop/one.wav")}));
  EXPECT_TRUE(w.Modified());
}

TEST_F(CommandsWindowTest, DeleteWithFilesAsksGoesToTheTrashAndKeepsWhatStays) {
  for (int i = 0; i < 4; ++i) Touch(QString("t/f%1.mp3").arg(i));
  LibraryOf({Entry(P("t/f0.mp3")), Entry(P("t/f1.mp3")), Entry(P("t/f2.mp3")), Entry(P("t/f3.mp3"))});
  TBase_main_window& w = Open({FLibrary});
  SelectRows({1, 2});
  FAnswer = QMessageBox::No;  // Ctrl+Del answered No
  w.aDeleteFile->trigger();
  EXPECT_EQ(FQuestions.value(0), "Delete the file?");
  EXPECT_EQ(List().Count(), 4u);
  EXPECT_TRUE(QFile::exists(P("t/f1.mp3")));
  EXPECT_FALSE(w.Modified());
  FAnswer = QMessageBox::Yes;
  SelectRows({1, 2});
  w.aDeleteFile->trigger();
  EXPECT_EQ(List().Count(), 2u);
  EXPECT_FALSE(QFile::exists(P("t/f1.mp3")));
  EXPECT_TRUE(QFile::exists(P("xdg/Trash/files/f1.mp3")));
  EXPECT_TRUE(w.Modified());
  // Without a trash the entry stays and the user is told.
  FTrashWorks = false;
  SelectRows({0});
  w.aDeleteFile->trigger();
  EXPECT_EQ(List().Count(), 2u);
  EXPECT_TRUE(QFile::exists(P("t/f0.mp3")));
  ASSERT_EQ(FErrors.size(), 1);
  EXPECT_TRUE(FErrors[0].contains(P("t/f0.mp3")));
}

TEST_F(CommandsWindowTest, MaintenanceMessagesCountWhatWasRemoved) {
  Touch("m/a.mp3");
  LibraryOf({Entry(P("m/a.mp3")), Entry(P("m/a.mp3")), Entry(P("m/a.mp3")), Entry(P("m/gone.mp3")),
             Entry("http://radio.example/live 10")});
  TBase_main_window& w = Open({FLibrary});
  // While the form is shown it is the modal window: the main window takes no
  // command that could free the entries the running one reads.
  QWidget* modal = nullptr;
  QTimer::singleShot(0, [&] { modal = QApplication::activeModalWidget(); });
  w.aRemoveDupes->trigger();
  EXPECT_EQ(modal, FCommands->PFrm());
  EXPECT_EQ(FInfos.value(0), "Base: 2 records were removed");
  EXPECT_EQ(List().Count(), 3u);
  FAnswer = QMessageBox::No;
  w.aRemoveMissing->trigger();
  EXPECT_EQ(FInfos.value(1), "Base: 0 records were removed");
  FAnswer = QMessageBox::Yes;
  w.aRemoveMissing->trigger();
  EXPECT_EQ(FInfos.value(2), "Base: 1 records were removed");
  ASSERT_EQ(List().Count(), 2u);
  EXPECT_EQ(List().At(1).filename, "http://radio.example/live 10");  // an address is no file
  EXPECT_FALSE(FCommands->PFrm()->isVisible());
}

TEST_F(CommandsWindowTest, RecountTimeMeasuresAndMarks) {
  if (!scantest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(scantest::MakeMedia(P("c/a.mp3"), 1.0));
  LibraryOf({Entry(P("c/a.mp3"), 0)});
  TBase_main_window& w = Open({FLibrary});
  ASSERT_FALSE(w.Modified());
  w.aRecount->trigger();
  EXPECT_NEAR(double(List().At(0).time), scantest::ProbeMs(P("c/a.mp3")), 50);
  EXPECT_TRUE(w.Modified());
  EXPECT_EQ(w.Label17->text(), "Duration: 0:00:01");  // the total sees it
}

TEST_F(CommandsWindowTest, ExportGoesToThePlayerWithTheInsertPosition) {
  LibraryOf({Entry("/m/one.mp3", 2500), Entry("/m/two.mp3", 3500), Entry("/m/three.mp3", 0)});
  FPlayer.start(qEnvironmentVariable("AIRVANE_PROGRAM_DIR") + "/airvane-player",
                {"--data", DataFolder(), "--title", "Airvane Player (stand-in)"});
  ASSERT_TRUE(FPlayer.waitForStarted(5000));
  ASSERT_TRUE(FPlayer.waitForReadyRead(5000));
  const QString ready = QString::fromUtf8(FPlayer.readLine()).trimmed();
  ASSERT_TRUE(ready.startsWith("ready "));
  TBase_main_window& w = Open({"fromplayer", ready.mid(6), FLibrary});
  w.aAfterCursor->setChecked(true);
  SelectRows({0, 2});
  w.aExport->trigger();
  QString out;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 3000 && !out.contains("/m/three.mp3")) {
    FPlayer.waitForReadyRead(50);
    out += QString::fromUtf8(FPlayer.readAll());
  }
  EXPECT_TRUE(out.contains("playlist-ready library mode 3")) << out.toStdString();
  EXPECT_TRUE(out.contains("entries 2")) << out.toStdString();
  EXPECT_TRUE(out.contains("entry 2|||/m/one.mp3")) << out.toStdString();
  EXPECT_FALSE(out.contains("/m/two.mp3"));
}

TEST_F(CommandsWindowTest, SaveAsPlaylistTakesTheShownRowsWhenNoneIsSelected) {
  LibraryOf({Entry("/m/one.mp3", 2500), Entry("/m/two.mp3", 3500)});
  TBase_main_window& w = Open({FLibrary});
  FSaveAs = P("list.m3u");
  w.aSavePlaylist->trigger();
  EXPECT_EQ(ReadM3uLines(FSaveAs), (QStringList{"#EXTM3U", "#EXTINF:2,one - T", "/m/one.mp3", "#EXTINF:4,two - T",
                                                "/m/two.mp3"}));
}

TEST_F(CommandsWindowTest, CopyFilesReportsTheOnesThatExistAndCopiesTheRest) {
  for (const char* n : {"src/a.mp3", "src/b.mp3", "src/c.mp3"}) Touch(n, n);
  Touch("out/b.mp3", "older");
  LibraryOf({Entry(P("src/a.mp3")), Entry(P("src/b.mp3")), Entry(P("src/c.mp3"))});
  TBase_main_window& w = Open({FLibrary});
  FFolder = P("out");
  // Nothing selected: nothing copied.
  w.aCopyFiles->trigger();
  EXPECT_FALSE(QFile::exists(P("out/a.mp3")));
  SelectRows({0, 1, 2});
  // Ctrl+C in the list, as the pop-up menu offers it (the list would copy cell text).
  w.ListView1->setFocus();
  QTest::keyClick(w.ListView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QFile::exists(P("out/a.mp3")));
  EXPECT_TRUE(QFile::exists(P("out/c.mp3")));
  QFile b(P("out/b.mp3"));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  EXPECT_EQ(b.readAll(), "older");
  EXPECT_EQ(FErrors, QStringList{"Error: cannot copy file: Cannot copy file: " + P("src/b.mp3")});
  // Into the folder of the files themselves: every copy fails, nothing is truncated.
  FErrors.clear();
  FFolder = P("src");
  w.aCopyFiles->trigger();
  EXPECT_EQ(FErrors.size(), 3);
  QFile a(P("src/a.mp3"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), "src/a.mp3");
}

TEST_F(CommandsWindowTest, AddFileOfThreeMeasuresThemEvenWithoutCountTime) {
  if (!scantest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const char* n : {"af/One - A.mp3", "af/Two - B.ogg", "af/Three - C.flac"}) ASSERT_TRUE(scantest::MakeMedia(P(n), 1.25));
  LibraryOf({Entry(P("af/known.mp3"), 77777)});
  TBase_main_window& w = Open({FLibrary});
  w.Settings()->SetCountTime(false);
  FFiles = QStringList{P("af/One - A.mp3"), P("af/Two - B.ogg"), P("af/Three - C.flac")};
  w.aAddFile->trigger();
  ASSERT_EQ(List().Count(), 4u);
  EXPECT_EQ(List().At(0).time, 77777u);  // already known: not measured again
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_NEAR(double(List().At(i).time), scantest::ProbeMs(List().At(i).filename), 50) << i;
    EXPECT_EQ(List().At(i).size, QFileInfo(List().At(i).filename).size());
  }
  EXPECT_EQ(List().At(1).artist, "One");
  EXPECT_EQ(List().At(3).title, "C");
  EXPECT_TRUE(w.Modified());
}
