// The main window offscreen: opening a library, the filter boxes, the column
// sort, selection and its total, the library file commands and their prompts,
// settings, window position and translation.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "BaseFixtures.h"
#include "BaseMain.h"
#include "BaseTools.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "LibraryModel.h"
#include "ListColumns.h"
#include "PrivateInstance.h"
#include "Shell.h"
#include "com_settings.h"
#include "frm_miniplayer.h"

using namespace basetest;

namespace {

class BaseWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FProgram = FInstance.Program(FDir.path());
    ASSERT_TRUE(CopyTree(DistDir() + "/Lang", FProgram + "Lang"));
    ASSERT_TRUE(FInstance.Start("bt"));
    FData = DataFolder();
    SetLanguage("EN");
    FLibrary = FDir.filePath("lib.xml");
    ASSERT_TRUE(WriteTracks(FLibrary, 35));
  }
  void TearDown() override {
    FWindow.reset();
    SystemIni().SetLangDir(QStringLiteral("/"));
  }
  void SetLanguage(const char* code) {
    SystemIni().SetLangDir(QLatin1String(code));
    ASSERT_TRUE(SystemIni().Save());
  }

  TBase_main_window& Create(const QStringList& arguments) {
    FWindow = std::make_unique<TBase_main_window>(arguments);
    TBaseDialogs d;
    d.error = [this](QWidget*, const QString& caption, const QString& text) {
      FErrors << caption + ": " + text;
    };
    d.question = [this](QWidget*, const QString&, const QString& text, int) {
      FQuestions << text;
      return FAnswer;
    };
    d.saveFile = [this](QWidget*, const QString&, const QString&, const QString&) { return FSaveAs; };
    d.openFile = [this](QWidget*, const QString&, const QString&) { return FOpen; };
    d.openUrl = [](const QUrl&) { return true; };
    FWindow->SetDialogs(d);
    return *FWindow;
  }
  TBase_main_window& Open(const QStringList& arguments) {
    Create(arguments).show();
    FWindow->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    return *FWindow;
  }
  // Key presses and releases, one per character, sent at once: no pass can
  // finish between them.
  static void Type(QWidget* w, const QString& text) {
    w->setFocus();
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &release);
    }
  }
  void WaitForFilter() {
    for (int i = 0; i < 500 && FWindow->InSearch(); ++i) QTest::qWait(5);
    ASSERT_FALSE(FWindow->InSearch());
  }
  QString Cell(int row, int column) const {
    return FWindow->Model()->data(FWindow->Model()->index(row, column), Qt::DisplayRole).toString();
  }
  void ClickHeader(int column) {
    QHeaderView* h = FWindow->ListView1->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(column) + 5, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
  }
  void SelectRows(std::initializer_list<int> rows) {
    auto* sel = FWindow->ListView1->selectionModel();
    sel->clearSelection();
    for (int r : rows)
      sel->select(FWindow->Model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  QTemporaryDir FDir;
  airvane::test::TPrivateInstance FInstance;
  QString FProgram, FData, FLibrary, FSaveAs, FOpen;
  QStringList FErrors, FQuestions;
  int FAnswer = QMessageBox::Cancel;
  std::unique_ptr<TBase_main_window> FWindow;
};

}  // namespace

TEST_F(BaseWindowTest, OpensTheLibraryTranslatedWithCountersAndEveryMenuItem) {
  TBase_main_window& w = Open({FLibrary});
  EXPECT_TRUE(w.windowTitle().startsWith("Music Library ("));
  EXPECT_EQ(w.minimumSize(), QSize(764, 544));
  EXPECT_EQ(w.BFName(), FLibrary);
  EXPECT_EQ(w.Model()->rowCount(), 35);
  EXPECT_EQ(w.Label3->text(), "Tracks: 35");
  EXPECT_EQ(w.Label15->text(), "Found: 0");  // opening ends with a reset
  EXPECT_EQ(w.Label17->text(), "Duration: 0:38:45+");
  EXPECT_EQ(w.Label20->text(), "Selected: 0:00:00");
  EXPECT_EQ(w.Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Artist");
  EXPECT_EQ(w.Model()->headerData(14, Qt::Horizontal, Qt::DisplayRole).toString(), "Playcount");
  EXPECT_EQ(w.EditLabel[ffArtist]->text(), "Artist");
  EXPECT_EQ(w.aOpen->text(), "Open...");
  EXPECT_EQ(w.aOpen->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(w.aTrackProps->shortcut(), QKeySequence("Alt+3"));
  EXPECT_EQ(w.aExport->shortcut(), QKeySequence("Ctrl+E"));
  EXPECT_EQ(Cell(0, lcTime), "??:??");
  EXPECT_EQ(Cell(1, lcSize), "0" + QLocale().decimalPoint() + "98 KB");
  // Every command of the window is there and can be chosen.
  for (QAction* a : {w.aNew, w.aOpen, w.aSave, w.aSaveAs, w.aExit, w.aDelete, w.aClear, w.aSelectAll,
                     w.aInvert, w.aContents, w.aAbout, w.aDeleteFile, w.aRemoveMissing, w.aRemoveDupes,
                     w.aUpdateInfo, w.aAddFolder, w.aAddFile, w.aSavePlaylist, w.aExport, w.aRecount,
                     w.aCopyFiles, w.aTrackProps, w.aStats, w.aPrefs})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  // Settings defaults reach the check marks.
  EXPECT_TRUE(w.aAddAudio->isChecked());
  EXPECT_FALSE(w.aAddVideo->isChecked());
  EXPECT_TRUE(w.aToEnd->isChecked());
}

TEST_F(BaseWindowTest, RussianAndMissingTranslations) {
  SetLanguage("RU");
  {
    TBase_main_window& w = Open({FLibrary});
    EXPECT_EQ(w.Label3->text(), QString::fromUtf8("Треков: 35"));
    EXPECT_EQ(w.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QString::fromUtf8("Название"));
    EXPECT_EQ(w.aSave->text(), QString::fromUtf8("Сохранить"));
  }
  FWindow.reset();
  SetLanguage("DE");  // no lang_b.ini: headers read "-", messages stay built in
  TBase_main_window& w = Open({FLibrary});
  for (int c = 0; c < 14; ++c)
    EXPECT_EQ(w.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), "-");
  EXPECT_EQ(w.Model()->headerData(14, Qt::Horizontal, Qt::DisplayRole).toString(), "Playcount");
  w.Library().SetModified(true);
  FAnswer = QMessageBox::Cancel;
  w.aNewExecute();
  ASSERT_EQ(FQuestions.size(), 1);
  EXPECT_EQ(FQuestions[0], QString::fromUtf8("База не сохранена! Сохранить?"));
}

TEST_F(BaseWindowTest, TwoBoxesNarrowAndTheListEndsShowingWhatTheBoxesHold) {
  TBase_main_window& w = Open({FLibrary});
  // Typed without letting passes finish between keys: each key released
  // during a pass must still be reflected once the passes end.
  Type(w.Edit[ffArtist], QString::fromUtf8("бел"));
  WaitForFilter();
  EXPECT_EQ(w.Model()->rowCount(), 7);
  EXPECT_EQ(w.Label15->text(), "Found: 7");
  Type(w.Edit[ffTitle], "song 001");
  WaitForFilter();
  // Белый holds tracks 1, 6, 11, 16, ...: of Song 0010..0019 only 0011 and 0016.
  ASSERT_EQ(w.Model()->rowCount(), 2);
  EXPECT_EQ(Cell(0, lcTitle), "Song 0011");
  EXPECT_EQ(Cell(1, lcTitle), "Song 0016");
  EXPECT_EQ(w.Label17->text(), "Duration: 0:38:45+");  // the library's total
  // A deleted letter widens again.
  w.Edit[ffTitle]->setFocus();
  QTest::keyClick(w.Edit[ffTitle], Qt::Key_Backspace);
  WaitForFilter();
  EXPECT_EQ(w.Model()->rowCount(), 7);
  w.Edit[ffTime]->setText("??");
  w.Edit[ffArtist]->clear();
  w.Edit[ffTitle]->clear();
  QTest::keyClick(w.Edit[ffTime], Qt::Key_End);
  WaitForFilter();
  EXPECT_EQ(w.Model()->rowCount(), 5);  // tracks 0, 7, 14, 21, 28
  w.Button4->click();
  EXPECT_EQ(w.Model()->rowCount(), 35);
  EXPECT_EQ(w.Label15->text(), "Found: 0");
  for (QLineEdit* e : w.Edit) EXPECT_TRUE(e->text().isEmpty());
}

TEST_F(BaseWindowTest, HeaderClicksSortTheLibraryAndSaveWritesThatOrder) {
  TBase_main_window& w = Open({FLibrary});
  ClickHeader(lcTitle);
  EXPECT_EQ(Cell(0, lcTitle), "Song 0000");
  ClickHeader(lcTitle);
  EXPECT_EQ(Cell(0, lcTitle), "Song 0034");
  ClickHeader(lcArtist);  // the direction is shared: the third click ascends
  EXPECT_EQ(Cell(0, lcArtist), "ABBA");
  ClickHeader(lcArtist);
  EXPECT_EQ(Cell(0, lcArtist), QString::fromUtf8("Кино"));
  EXPECT_FALSE(w.Modified());  // a sort does not set the mark
  w.aSave->trigger();
  std::vector<TPlaylistEntry> back;
  ASSERT_TRUE(TTrackBase::LoadBase(FLibrary, back));
  ASSERT_EQ(back.size(), 35u);
  EXPECT_EQ(back[0].artist, QString::fromUtf8("Кино"));
  EXPECT_EQ(back[34].artist, "ABBA");
}

TEST_F(BaseWindowTest, SelectionTotalsInvertAndDeleteOnce) {
  TBase_main_window& w = Open({FLibrary});
  SelectRows({1, 2});
  EXPECT_EQ(w.Label20->text(), "Selected: 0:02:03");
  SelectRows({0, 1});
  EXPECT_EQ(w.Label20->text(), "Selected: 0:01:01+");
  w.aInvert->trigger();
  EXPECT_EQ(w.ListView1->selectionModel()->selectedRows().size(), 33);
  w.aSelectAll->trigger();
  EXPECT_EQ(w.Label20->text(), "Selected: 0:38:45+");
  // One press of Delete in the list deletes the selected rows once.
  SelectRows({2, 5});
  w.ListView1->setFocus();
  QTest::keyClick(w.ListView1, Qt::Key_Delete);
  EXPECT_EQ(w.Library().List().Count(), 33u);
  EXPECT_EQ(w.Label3->text(), "Tracks: 33");
  EXPECT_EQ(Cell(2, lcTitle), "Song 0003");
  EXPECT_EQ(Cell(4, lcTitle), "Song 0006");
  EXPECT_TRUE(w.Modified());
  // The row now at the first deleted position is selected.
  EXPECT_EQ(w.ListView1->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(w.ListView1->selectionModel()->selectedRows()[0].row(), 2);
  // Delete in a filter box edits the box only.
  w.Edit[ffTitle]->setText("abc");
  w.Edit[ffTitle]->setFocus();
  w.Edit[ffTitle]->setCursorPosition(0);
  QTest::keyClick(w.Edit[ffTitle], Qt::Key_Delete);
  EXPECT_EQ(w.Edit[ffTitle]->text(), "bc");
  EXPECT_EQ(w.Library().List().Count(), 33u);
  // Enter plays the row in the mini player first; here it closes at once.
  w.findChild<TBaseTools*>()->OnMiniPlayerShown = [](TFrmMiniPlayer* p) { p->close(); };
  // Enter moves to the next row and stays on the last one.
  WaitForFilter();
  w.Button4->click();
  SelectRows({int(w.Model()->rowCount()) - 1});
  QTest::keyClick(w.ListView1, Qt::Key_Return);
  ASSERT_EQ(w.ListView1->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(w.ListView1->selectionModel()->selectedRows()[0].row(), w.Model()->rowCount() - 1);
}

TEST_F(BaseWindowTest, FirstStartHasNoLibraryAndSaveAsksForAName) {
  TBase_main_window& w = Open({});
  EXPECT_EQ(w.BFName(), "---");
  EXPECT_EQ(w.Label5->text(), "---");
  w.Library().List().Append(MakeTracks(1)[0]);
  w.Library().SetModified(true);
  FSaveAs.clear();  // Save As cancelled: the mark stays
  EXPECT_FALSE(w.aSaveExecute());
  EXPECT_TRUE(w.Modified());
  FSaveAs = FDir.filePath("new.xml");
  EXPECT_TRUE(w.aSaveExecute());
  EXPECT_EQ(w.BFName(), FSaveAs);
  EXPECT_FALSE(w.Modified());
  EXPECT_TRUE(QFile::exists(FSaveAs));
}

TEST_F(BaseWindowTest, NewOpenAndCloseGoOnOnlyAfterASuccessfulSave) {
  TBase_main_window& w = Open({FLibrary});
  w.Library().SetModified(true);
  const QString other = FDir.filePath("other.xml");
  ASSERT_TRUE(WriteTracks(other, 3));
  FOpen = other;
  const struct {
    int answer;
    QString saveAs;
    bool readOnlyTarget;
  } keeps[] = {{QMessageBox::Cancel, {}, false}, {QMessageBox::Yes, {}, true}};
  for (const auto& c : keeps) {
    SCOPED_TRACE(c.answer);
    FAnswer = c.answer;
    FErrors.clear();
    if (c.readOnlyTarget) {
      // Save fails: the library's file is a folder now... write into a missing folder instead.
      w.Library().SaveAs(FLibrary);  // keeps the name; now make the next save fail
      w.Library().SetModified(true);
      ASSERT_TRUE(QFile::remove(FLibrary));
      ASSERT_TRUE(QDir().mkpath(FLibrary));  // a folder where the file was: the write fails
    }
    w.aNewExecute();
    EXPECT_EQ(w.BFName(), FLibrary);
    EXPECT_EQ(w.Library().List().Count(), 35u);
    w.aOpenExecute();
    EXPECT_EQ(w.BFName(), FLibrary);
    EXPECT_EQ(w.Library().List().Count(), 35u);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Modified());
    if (c.readOnlyTarget) {
      ASSERT_FALSE(FErrors.isEmpty());  // the writer's reason is shown
    }
  }
  FAnswer = QMessageBox::No;
  w.aOpenExecute();
  EXPECT_EQ(w.BFName(), other);
  EXPECT_EQ(w.Library().List().Count(), 3u);
}

TEST_F(BaseWindowTest, AnUnreadableLibraryIsReportedAndNeverOverwritten) {
  const QString bad = FDir.filePath("bad.xml");
  ASSERT_TRUE(QDir().mkpath(bad));
  TBase_main_window& w = Open({bad});
  ASSERT_EQ(FErrors.size(), 1);
  EXPECT_TRUE(FErrors[0].startsWith("Error: \"LoadBase\" error: "));
  EXPECT_EQ(w.BFName(), "---");
  FSaveAs.clear();
  EXPECT_FALSE(w.aSaveExecute());  // asks for a name instead of writing over bad.xml
  EXPECT_TRUE(QFileInfo(bad).isDir());
}

TEST_F(BaseWindowTest, LaterShowingsKeepEditsAndHiddenSettingsAndPositionAreSaved) {
  TBase_main_window& w = Create({"hidden", "42"});
  EXPECT_EQ(w.PlWnd(), 42u);
  EXPECT_EQ(w.Settings(), nullptr);  // nothing read before the first showing
  TBaseIni stored;
  stored.SetLastBaseName(FLibrary);
  ASSERT_TRUE(stored.Save());
  w.show();  // the player shows the hidden window
  ASSERT_EQ(w.BFName(), FLibrary);
  w.Library().List().Append(MakeTracks(1)[0]);
  w.Library().SetModified(true);
  w.hide();
  w.show();
  EXPECT_EQ(w.Library().List().Count(), 36u);
  EXPECT_TRUE(w.Modified());
  w.aAddVideo->setChecked(true);
  w.ListView1->horizontalHeader()->resizeSection(lcTitle, 222);
  w.move(40, 50);
  w.resize(900, 700);
  FAnswer = QMessageBox::No;
  ASSERT_TRUE(w.close());
  // Both the settings object and the position are in base.ini.
  TBaseIni read;
  ASSERT_TRUE(read.Read());
  EXPECT_TRUE(read.IncludeVideo());
  EXPECT_EQ(read.LastBaseName(), FLibrary);
  EXPECT_EQ(read.Col_List().GetWidthArray().value(lcTitle), 222);
  const platform::TIniFile ini(TBaseIni::FileName());
  EXPECT_EQ(ini.ReadInteger("WindowPos", "W", 0), 900);
  EXPECT_EQ(ini.ReadInteger("WindowPos", "H", 0), 700);
  FWindow.reset();
  TBase_main_window& again = Open({});
  EXPECT_EQ(again.size(), QSize(900, 700));
  EXPECT_EQ(again.ListView1->horizontalHeader()->sectionSize(lcTitle), 222);
  EXPECT_TRUE(again.aAddVideo->isChecked());
  EXPECT_EQ(again.BFName(), FLibrary);  // OpenLastBase
}

TEST_F(BaseWindowTest, APassRunningWhileTheLibraryGoesIsNeverShown) {
  TBase_main_window& w = Open({FLibrary});
  const QString other = FDir.filePath("other.xml");
  ASSERT_TRUE(WriteTracks(other, 3));
  FOpen = other;
  FAnswer = QMessageBox::Yes;
  const std::function<void()> commands[] = {[&] { w.aClearExecute(); }, [&] { w.aOpenExecute(); },
                                            [&] { w.aNewExecute(); }};
  for (const auto& command : commands) {
    w.OpenLibrary(FLibrary);
    Type(w.Edit[ffArtist], "a");  // a pass starts over the 35 tracks...
    ASSERT_TRUE(w.InSearch());
    command();  // ...and the library it ran on is gone before it ends
    w.Library().SetModified(false);
    WaitForFilter();
    EXPECT_LE(size_t(w.Model()->rowCount()), w.Library().List().Count());
    for (int r = 0; r < w.Model()->rowCount(); ++r) EXPECT_FALSE(Cell(r, lcTitle).isEmpty());
  }
  Type(w.Edit[ffArtist], "b");
  w.Library().SetModified(false);
  EXPECT_TRUE(w.close());  // closing while a pass runs
  WaitForFilter();
  EXPECT_EQ(w.Model()->rowCount(), 0);
}
