// The window's track and tool commands offscreen: the tag editor and the
// track tool, the statistics window, the mini player on the no-sound device,
// and the settings dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AudioEngine.h"
#include "BaseFixtures.h"
#include "BaseMain.h"
#include "BaseTools.h"
#include "BsOptFrm.h"
#include "BsStat.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "LibraryModel.h"
#include "MediaFixtures.h"
#include "PrivateInstance.h"
#include "Shell.h"
#include "TagEdit.h"
#include "TagFixtures.h"
#include "TrackInfo.h"
#include "com_settings.h"
#include "frm_miniplayer.h"

using namespace basetest;
namespace snd = airvane::sound;

namespace {

class BaseToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FProgram = FInstance.Program(FDir.path());
    ASSERT_TRUE(CopyTree(DistDir() + "/Lang", FProgram + "Lang"));
    ASSERT_TRUE(FInstance.Start("tools"));
    SystemIni().SetLangDir(QStringLiteral("EN"));
    // The no-sound device on the manual clock: positions move only when told.
    SystemIni().SetMainDev(0);
    snd::NullUseManualClock(true);
  }
  void TearDown() override {
    FWindow.reset();
    snd::NullUseManualClock(false);
    SystemIni().SetMainDev(1);
    SystemIni().SetLangDir(QStringLiteral("/"));
  }

  TBase_main_window& Open(const std::vector<TPlaylistEntry>& entries) {
    const QString library = FDir.filePath("lib.xml");
    EXPECT_TRUE(WriteLibraryFile(library, std::span<const TPlaylistEntry>(entries)));
    FWindow = std::make_unique<TBase_main_window>(QStringList{library});
    TBaseDialogs d = StandardBaseDialogs();
    d.error = [this](QWidget*, const QString& caption, const QString& text) { FErrors << caption + ": " + text; };
    FWindow->SetDialogs(d);
    FWindow->show();
    FTools = FWindow->findChild<TBaseTools*>();
    EXPECT_NE(FTools, nullptr);
    return *FWindow;
  }
  void SelectRows(int first, int last) {
    FWindow->ListView1->clearSelection();
    for (int r = first; r <= last; ++r)
      FWindow->ListView1->selectionModel()->select(FWindow->Model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QString Tone(const QString& name, double seconds, int rate = 44100, int channels = 2) {
    const QString path = FDir.filePath(name);
    EXPECT_TRUE(airvane::test::WriteWav16(path, airvane::test::MakeTone(seconds, 440, 0.5, rate, channels)));
    return path;
  }
  TPlaylistEntry EntryOf(const QString& file) {
    TPlaylistEntry e;
    ReadTrackInfo(file, e, nullptr, rfCustomFields);
    e.time = 1000;
    return e;
  }

  QTemporaryDir FDir;
  airvane::test::TPrivateInstance FInstance;
  QString FProgram;
  std::unique_ptr<TBase_main_window> FWindow;
  TBaseTools* FTools = nullptr;
  QStringList FErrors;
};

// ------------------------------------------------------------ track properties

TEST_F(BaseToolsTest, TheTagEditorWritesWhatWasTypedAndCancelTouchesNothing) {
  if (!HaveMutagen()) GTEST_SKIP() << "mutagen checks the files";
  QStringList files;
  for (const char* name : {"a.ogg", "b.mp3"}) {
    files << FDir.filePath(name);
    ASSERT_TRUE(airvane::test::EncodeAudio(files.back(), airvane::test::MakeTone(0.3)));
    Mutagen(files.back(), Fields("Title", "Artist", "Old", "1999", "Jazz", "Note", "3"));
  }
  TBase_main_window& w = Open({EntryOf(files[0]), EntryOf(files[1])});
  SelectRows(0, 1);
  const QByteArray before = [&] {
    QFile f(files[0]);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  // Cancel: no file is touched, the modified mark stays.
  FTools->OnTagEditShown = [](TTagEdit* d) {
    EXPECT_EQ(d->windowTitle(), "Tag editor");
    EXPECT_EQ(d->ComboBox1->itemText(0), "<none>");
    EXPECT_EQ(d->ComboBox1->count(), 149);
    EXPECT_EQ(d->ComboBox2->count(), 11);
    EXPECT_TRUE(d->album->text().isEmpty());
    d->album->setText("Typed");
    QTest::mouseClick(d->Button2, Qt::LeftButton);
  };
  w.aTrackProps->trigger();
  QFile f(files[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  EXPECT_FALSE(w.Modified());
  // Only the album typed, confirmed with Enter.
  FTools->OnTagEditShown = [](TTagEdit* d) {
    d->album->setText("New album");
    d->ComboBox2->setCurrentIndex(7);
    QTest::keyClick(d->album, Qt::Key_Return);
  };
  w.aTrackProps->trigger();
  for (const QString& file : files) {
    QJsonObject expected = Fields("Title", "Artist", "New album", "1999", "Jazz", "Note", "7");
    EXPECT_EQ(Mutagen(file), expected) << file.toStdString();
  }
  EXPECT_TRUE(w.Modified());
  EXPECT_EQ(w.Library().List().Shown(0).album, "New album");
  EXPECT_EQ(w.Library().List().Shown(1).Rating, 7);
}

TEST_F(BaseToolsTest, OneRowGoesToTheTrackToolWhileTheWindowKeepsRunning) {
  if (!HaveMutagen()) GTEST_SKIP() << "mutagen edits the file in the stand-in";
  const QString file = FDir.filePath("one.mp3");
  ASSERT_TRUE(airvane::test::EncodeAudio(file, airvane::test::MakeTone(0.3)));
  Mutagen(file, Fields("Before", "A", "B", "2000", "Pop", "", "1"));
  TBase_main_window& w = Open({EntryOf(file)});
  SelectRows(0, 0);
  // The stand-in takes its time, changes the title when told to, and exits as
  // the track tool does after a save.
  QString newTitle;
  FTools->TrackTool = [&](const QString& fileName) {
    const QString code = QStringLiteral(
        "import sys, time\nfrom mutagen.id3 import ID3, TIT2\ntime.sleep(0.4)\n"
        "if sys.argv[2]:\n  t = ID3(sys.argv[1]); t.add(TIT2(encoding=3, text=sys.argv[2])); t.save()\n"
        "sys.exit(1)\n");
    return TTrackToolLaunch{"/usr/bin/python3", {"-c", code, fileName, newTitle}, FDir.path()};
  };
  struct Case {
    const char* title;
    bool modified;
  } cases[] = {{"", false}, {"After", true}};
  for (const Case& c : cases) {
    newTitle = QString::fromLatin1(c.title);
    bool ticked = false;
    QTimer::singleShot(100, [&] { ticked = true; });
    w.aTrackProps->trigger();
    EXPECT_TRUE(ticked) << "the window's timers ran while the tool ran";
    EXPECT_EQ(w.Modified(), c.modified) << c.title;
    EXPECT_EQ(w.Library().List().Shown(0).title, c.modified ? "After" : "Before");
    EXPECT_EQ(w.Library().List().Shown(0).time, 1000u);
  }
  // A tool that cannot be started is reported.
  FTools->TrackTool = [&](const QString& fileName) {
    return TTrackToolLaunch{FDir.filePath("missing/airvane-cuebench"), {fileName}, FDir.path()};
  };
  w.aTrackProps->trigger();
  ASSERT_EQ(FErrors.size(), 1);
  EXPECT_TRUE(FErrors.front().startsWith("Error: Cannot start the track tool")) << FErrors.front().toStdString();
}

// ------------------------------------------------------------ statistics

TEST_F(BaseToolsTest, StatisticsShowEveryFigureAndTheCommandReturnsAfterTheWorkerHasEnded) {
  std::vector<TPlaylistEntry> entries = MakeTracks(35);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].genre = i % 3 ? QStringLiteral("Rock") : QStringLiteral("ROCK");
    entries[i].year = QStringLiteral("2001");
  }
  TBase_main_window& w = Open(entries);
  TStatFrm* form = nullptr;
  QStringList shown;
  FTools->OnStatFrmShown = [&](TStatFrm* f) {
    form = f;
    f->ShowInformation = [&](QWidget*, const QString& caption, const QString& text) {
      shown << caption << text;
    };
    QElapsedTimer t;
    t.start();
    while (f->Label13->text() == "<wait>" && t.elapsed() < 10000) QTest::qWait(10);
    EXPECT_EQ(f->windowTitle(), "Statistics");
    EXPECT_EQ(f->Label11->text(), "35");
    EXPECT_EQ(f->Label12->text(), w.Label17->text());
    EXPECT_EQ(f->Label14->text(), DatabaseSizeText(35));
    EXPECT_EQ(f->Label19->text(), "rock");
    EXPECT_EQ(f->Label20->text(), "2001");
    EXPECT_EQ(f->Label23->text(), "5");
    EXPECT_TRUE(f->Label15->text().endsWith(" *"));
    EXPECT_FALSE(f->Gauge1->isVisible());
    QTest::mouseClick(f->Label16, Qt::LeftButton);
    QTest::mouseClick(f->Button1, Qt::LeftButton);
  };
  w.aStats->trigger();
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0], "Track information");
  EXPECT_TRUE(shown[1].startsWith("Title: Song 0034\r\nArtist: Eagles\r\n")) << shown[1].toStdString();
  EXPECT_FALSE(w.aStats->isEnabled());
  QElapsedTimer t;
  t.start();
  while (!w.aStats->isEnabled() && t.elapsed() < 5000) QTest::qWait(20);
  EXPECT_TRUE(w.aStats->isEnabled());
  EXPECT_FALSE(FTools->StatsRunning());
}

TEST_F(BaseToolsTest, ClosingTheStatisticsAtOnceStopsTheWorker) {
  TBase_main_window& w = Open(MakeTracks(20000));
  FTools->OnStatFrmShown = [](TStatFrm* f) { f->close(); };
  w.aStats->trigger();
  QElapsedTimer t;
  t.start();
  while (!w.aStats->isEnabled() && t.elapsed() < 5000) QTest::qWait(20);
  EXPECT_TRUE(w.aStats->isEnabled());
  // Closing the library afterwards frees entries no worker reads any more.
  w.Library().List().Clear();
}

// ------------------------------------------------------------ mini player

TEST_F(BaseToolsTest, TheMiniPlayerShowsTimesSeeksAndEmptiesAtTheEnd) {
  const QString file = Tone("tone.wav", 2.0);
  TBase_main_window& w = Open({EntryOf(file)});
  w.Settings()->SetMonitorType(0);
  SelectRows(0, 0);
  FTools->OnMiniPlayerShown = [&](TFrmMiniPlayer* p) {
    EXPECT_EQ(p->windowTitle(), "Player");
    EXPECT_EQ(p->Label22->text(), file);
    TAudioEngine* a = p->Audio();
    ASSERT_EQ(a->ErrCode, 0);
    EXPECT_EQ(a->EngineState(), psPlaying);
    snd::NullAdvance(1000);
    p->Timer1Timer();
    EXPECT_EQ(p->Label19->text(), "00:01/00:02");
    EXPECT_NEAR(p->ProgressBar1->value(), 500, 30);
    // Seeking never leaves the track, wherever the mouse is.
    EXPECT_EQ(p->SeekTarget(-40, 200), 0);
    EXPECT_EQ(p->SeekTarget(50, 200), 500);
    EXPECT_EQ(p->SeekTarget(900, 200), 2000);
    snd::NullAdvance(1500);
    a->ATimerTimer();
    p->Timer1Timer();
    EXPECT_EQ(p->Label19->text(), "00:00/00:00");
    EXPECT_EQ(p->ProgressBar1->value(), 0);
    EXPECT_TRUE(p->Label22->text().isEmpty());
    EXPECT_EQ(a->EngineState(), psStopped);
    p->close();
  };
  EXPECT_TRUE(FTools->PlaySelected());
}

TEST_F(BaseToolsTest, DraggingToAQuarterSeeksThereAndTheVolumeIsKept) {
  const QString file = FDir.filePath("long.wav");
  ASSERT_TRUE(airvane::test::WriteWav16(file, airvane::test::MakeSilence(200, 8000, 1)));
  TBase_main_window& w = Open({EntryOf(file)});
  SelectRows(0, 0);
  FTools->OnMiniPlayerShown = [&](TFrmMiniPlayer* p) {
    ASSERT_EQ(p->Audio()->GetSongLen, 200000);
    EXPECT_EQ(p->tbVolume->value(), 100);
    QProgressBar* bar = p->ProgressBar1;
    const int y = bar->height() / 2;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, y));
    EXPECT_TRUE(p->ChPos());
    QTest::mouseMove(bar, QPoint(bar->width() / 8, y));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, y));
    EXPECT_FALSE(p->ChPos());
    EXPECT_NEAR(p->Audio()->GetSongPos(), 50000, 100);
    p->tbVolume->setValue(50);
    p->close();
  };
  FTools->PlaySelected();
  EXPECT_EQ(w.Settings()->LastVolume(), 50);
  EXPECT_EQ(snd::GetConfig(snd::TConfig::GlobalStreamVolume), 5000);
  int opened = -1;
  FTools->OnMiniPlayerShown = [&](TFrmMiniPlayer* p) {
    opened = p->tbVolume->value();
    p->close();
  };
  FTools->PlaySelected();
  EXPECT_EQ(opened, 50);
}

TEST_F(BaseToolsTest, TheSpaceThatOpensThePlayerDoesNotCloseItAndASpaceInItDoes) {
  const QString file = Tone("tone.wav", 2.0);
  TBase_main_window& w = Open({EntryOf(file), EntryOf(file), EntryOf(file)});
  SelectRows(0, 0);
  bool stillOpen = false, closedBySpace = false;
  FTools->OnMiniPlayerShown = [&](TFrmMiniPlayer* p) {
    // The release of the Space pressed in the list arrives here.
    QTest::keyRelease(p, Qt::Key_Space);
    QApplication::processEvents();
    stillOpen = p->isVisible();
    QTest::keyClick(p->tbVolume, Qt::Key_Space);
    QApplication::processEvents();
    closedBySpace = !p->isVisible();
    if (p->isVisible()) p->close();
  };
  QTest::keyPress(w.ListView1, Qt::Key_Space);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(closedBySpace);
  // The selection moves on once the player has closed.
  EXPECT_TRUE(w.ListView1->selectionModel()->isRowSelected(1, {}));
}

TEST_F(BaseToolsTest, AFileThatCannotBePlayedIsReported) {
  TPlaylistEntry broken;
  broken.filename = FDir.filePath("not-audio.mp3");
  QFile f(broken.filename);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("this is not audio");
  f.close();
  Open({broken});
  SelectRows(0, 0);
  QStringList errors;
  TFrmMiniPlayer p(*FWindow->Settings(), FWindow.get());
  p.ShowError = [&](QWidget*, const QString& caption, const QString& text) { errors << caption + ": " + text; };
  p.SetFN(broken.filename);
  p.show();
  QApplication::processEvents();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.front().startsWith("Error: File can't be played. Error: ")) << errors.front().toStdString();
  p.Timer1Timer();
  EXPECT_EQ(p.Label19->text(), "00:00/00:00");
}

TEST_F(BaseToolsTest, AThousandOpeningsLeaveNoMixerSplitterOrChannelBehind) {
  const QString file = Tone("tone.wav", 0.5, 48000);
  Open({EntryOf(file)});
  for (int monitor : {3, 0}) {
    FWindow->Settings()->SetMonitorType(monitor);
    for (int i = 0; i < 500; ++i) {
      std::vector<snd::THandle> made;
      {
        TFrmMiniPlayer p(*FWindow->Settings(), FWindow.get());
        p.SetFN(file);
        p.show();
        ASSERT_EQ(p.Audio()->ErrCode, 0) << i;
        made = {MainMixer, p.Audio()->GetOutputChannel()};
        if (!OutChannels.empty() && OutChannels[0]) made.push_back(OutChannels[0]);
        p.close();
        EXPECT_EQ(MainMixer, 0u);
      }
      for (const snd::THandle h : made) {
        snd::TChannelInfo info;
        EXPECT_FALSE(snd::ChannelGetInfo(h, info)) << "handle " << h << " still lives after opening " << i;
      }
    }
  }
}

// ------------------------------------------------------------ settings

TEST_F(BaseToolsTest, EverySettingIsAppliedAtOnce) {
  TBase_main_window& w = Open(MakeTracks(3));
  TBaseIni& s = *w.Settings();
  FTools->OnOptFrmShown = [&](TOptFrm* d) {
    EXPECT_EQ(d->windowTitle(), "Settings");
    EXPECT_EQ(d->CheckBox5->text(), "Do not re-check durations");
    EXPECT_TRUE(d->MonType[3]->isChecked());
    EXPECT_EQ(d->CheckBox5->isChecked(), s.OnlyNew());
    struct Case {
      QCheckBox* box;
      std::function<bool()> get;
    } cases[] = {{d->CheckBox1, [&] { return s.NoEmptyTags(); }},
                 {d->CheckBox2, [&] { return s.NoError(); }},
                 {d->CheckBox5, [&] { return s.OnlyNew(); }},
                 {d->CheckBox4, [&] { return s.CountTime(); }},
                 {d->cbOverwrite, [&] { return s.OverwriteCopy(); }},
                 {d->cbOpenLastBase, [&] { return s.OpenLastBase(); }}};
    for (const Case& c : cases) {
      const bool was = c.get();
      c.box->click();
      EXPECT_EQ(c.get(), !was) << c.box->objectName().toStdString();
    }
    d->MonType[0]->click();
    EXPECT_EQ(s.MonitorType(), 0);
    d->PickFont = [](QWidget*, QFont& f) {
      f.setFamily("DejaVu Serif");
      f.setPointSize(15);
      return true;
    };
    d->PickColor = [](QWidget*, QColor& c) {
      c = QColor(0x10, 0x20, 0x30);
      return true;
    };
    QTest::mouseClick(d->Button2, Qt::LeftButton);
    QTest::mouseClick(d->Button3, Qt::LeftButton);
    EXPECT_EQ(w.ListView1->font().pointSize(), 15);
    EXPECT_EQ(w.ListView1->palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
    QTest::keyClick(d, Qt::Key_Escape);
  };
  w.aPrefs->trigger();
  EXPECT_EQ(s.ListFont().Name(), "DejaVu Serif");
  EXPECT_EQ(s.ListFont().Size(), 15);
  EXPECT_EQ(s.ListColor(), 0x302010);
}

}  // namespace
