// The generator window offscreen: presets, options, the rules between the
// controls, Generate and Save to file, and the player's messages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include "Controls.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "ListwrightMain.h"
#include "PlayerLink.h"
#include "PrivateInstance.h"
#include "ProgramFixtures.h"
#include "QtTranslations.h"
#include "Shell.h"
#include "com_settings.h"

using namespace lwtest;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FProgram = FInstance.Program(FDir.path());
    ASSERT_TRUE(CopyTree(DistDir() + "/Lang", FProgram + "Lang"));
    ASSERT_TRUE(CopyTree(DistDir() + "/Presets", FProgram + "Presets"));
    ASSERT_TRUE(FInstance.Start("wt"));  // seeds the data folder from the program folder
    FData = FDir.filePath("user") + QStringLiteral("/Tenvik/Airvane_wt/");
    ASSERT_EQ(DataFolder(), FData);
    ASSERT_TRUE(QFile::exists(FData + "Presets/Generator/Default.prs.1"));
    SystemIni().SetLangDir(QStringLiteral("EN"));
    ASSERT_TRUE(SystemIni().Save());
    FLibrary = FDir.filePath("lib.xml");
    ASSERT_TRUE(WriteLibrary(FLibrary, Lib(200)));
  }
  void TearDown() override {
    FWindow.reset();
    SystemIni().SetLangDir(QStringLiteral("/"));
  }

  TListwrightWnd& Open(const QStringList& arguments) {
    FWindow = std::make_unique<TListwrightWnd>(arguments);
    TWindowDialogs dialogs;
    dialogs.error = [this](QWidget*, const QString& caption, const QString& text) {
      FErrors << caption + QStringLiteral(": ") + text;
    };
    dialogs.saveFile = [this](QWidget*, const QString&, const QString&, const QString& folder) {
      FDialogFolders << folder;
      return FSaveAs;
    };
    dialogs.info = [this](QWidget*, const QString& caption, const QString& text) {
      FInfos << caption + QStringLiteral(": ") + text;
    };
    FWindow->SetDialogs(dialogs);
    FWindow->Generator().SetTrace(nullptr);
    FWindow->show();
    return *FWindow;
  }
  template <class T>
  T* W(const char* name) {
    T* w = FWindow->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString PresetFile(const QString& name) const { return FData + "Presets/Generator/" + name + ".prs"; }
  void Select(const QString& preset) {
    auto* combo = W<QComboBox>("ComboBox1");
    const int index = combo->findText(preset);
    ASSERT_GE(index, 0) << preset.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }

  QTemporaryDir FDir;
  airvane::test::TPrivateInstance FInstance;
  QString FProgram;
  QString FData;
  QString FLibrary;
  QString FSaveAs;
  QStringList FErrors;
  QStringList FInfos;
  QStringList FDialogFolders;
  std::unique_ptr<TListwrightWnd> FWindow;
};

TGenPreset CountPreset(int count) {
  TGenPreset p;
  p.count = count;
  p.dontRepeat = true;
  return p;
}

}  // namespace

TEST_F(WindowTest, StartsTranslatedWithTheLibraryCountAndTheOptionsPageHidden) {
  Open({FLibrary});
  EXPECT_EQ(W<QLabel>("Label13")->text(), QStringLiteral("Base: 200 files"));
  EXPECT_EQ(W<QPushButton>("Button8")->text(), QStringLiteral("Generate"));
  EXPECT_EQ(W<QLabel>("Label15")->text(), QStringLiteral("none"));
  auto* pages = W<QTabWidget>("PageControl1");
  EXPECT_EQ(pages->tabText(0), QStringLiteral("Step 1"));
  EXPECT_FALSE(pages->isTabVisible(6));
  EXPECT_FALSE(W<QPushButton>("Button12")->isVisible());
  EXPECT_TRUE(FWindow->windowTitle().startsWith(QStringLiteral("Playlist Generator (")));
  // The default preset of the program folder.
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 20);
  EXPECT_TRUE(W<QCheckBox>("CheckBox2")->isChecked());
}

TEST_F(WindowTest, GenerateShowsOkInGreenAndSaveToFileCopiesTheResult) {
  ASSERT_TRUE(WritePreset(PresetFile("news"), CountPreset(12)));
  Open({FLibrary});
  FWindow->FillPresetList();
  Select("news");
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 12);
  QTest::mouseClick(W<QPushButton>("Button8"), Qt::LeftButton);
  auto* result = W<QLabel>("Label15");
  EXPECT_EQ(result->text(), QStringLiteral("OK"));
  const QColor colour = result->palette().color(QPalette::WindowText);
  EXPECT_GT(colour.green(), 100);
  EXPECT_LT(colour.red(), 50);
  EXPECT_EQ(FWindow->ExitCode(), 0);
  EXPECT_TRUE(FErrors.isEmpty());
  EXPECT_EQ(PlaylistPaths(FWindow->OutputFile()).size(), 12);

  FSaveAs = FDir.filePath("saved.m3u");
  QFile old(FSaveAs);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old content");
  old.close();
  QTest::mouseClick(W<QPushButton>("Button9"), Qt::LeftButton);
  QFile a(FSaveAs), b(FWindow->OutputFile());
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(WindowTest, FailedGenerationShowsErrorInRedAndTheMessage) {
  ASSERT_TRUE(WriteLibrary(FLibrary, Lib(5)));
  ASSERT_TRUE(WritePreset(PresetFile("big"), CountPreset(10)));
  Open({FLibrary});
  FWindow->LoadPresetFile(PresetFile("big"));
  W<QPushButton>("Button8")->click();
  auto* result = W<QLabel>("Label15");
  EXPECT_EQ(result->text(), QStringLiteral("error"));
  EXPECT_EQ(result->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(FWindow->ExitCode(), 1);
  EXPECT_EQ(FErrors, QStringList{QStringLiteral("Error: Error creating the playlist! (not enough tracks) ")});
  EXPECT_EQ(PlaylistPaths(FWindow->OutputFile()).size(), 5);
}

TEST_F(WindowTest, PresetRoundTripsThroughTheControlsWithTheirLimits) {
  TGenPreset p;
  p.type = 2;
  p.count = 300;
  p.startTime = 22;
  p.isStartTime = true;
  p.trackSrc = 1;
  p.basePath = FLibrary;
  p.selectType = 2;
  p.comment = QStringLiteral("rock");
  p.noRepeatArtists = true;
  p.isRotation = true;
  p.rotationType = 2;
  p.rotationNumTrack = 5;
  p.rotationPlayList = QStringLiteral("/l/rot.m3u");
  p.isJingles = true;
  p.jingleType = 2;
  p.jingleNumTrack = 3;
  p.jinglePlayList = QStringLiteral("/l/jin.m3u");
  p.isClock = true;
  p.clockPlayList = QStringLiteral("/l/clock.m3u");
  p.isAds = true;
  for (int i = 0; i < 30; ++i)
    p.adLists
        << QStringLiteral("/ads/%1-00 block.m3u").arg(i % 24, 2, 10, QChar(u'0')).leftJustified(99, u'y');
  ASSERT_TRUE(WritePreset(PresetFile("full"), p));
  Open({FLibrary});
  FWindow->LoadPresetFile(PresetFile("full"));
  EXPECT_EQ(W<QPlainTextEdit>("Memo1")->toPlainText().split(u'\n').size(), 30);
  EXPECT_EQ(FWindow->PresetFromControls(), p);

  W<QComboBox>("ComboBox1")->setEditText(QStringLiteral("copy"));
  W<QPushButton>("Button1")->click();
  EXPECT_EQ(ReadPreset(PresetFile("copy")), p);
  EXPECT_GE(W<QComboBox>("ComboBox1")->findText(QStringLiteral("copy")), 0);

  // Values beyond a control's limits are clamped by the control.
  TGenPreset over;
  over.count = 20000;
  over.startTime = 30;
  over.rotationNumTrack = 0;
  ASSERT_TRUE(WritePreset(PresetFile("over"), over));
  FWindow->LoadPresetFile(PresetFile("over"));
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 10000);
  EXPECT_EQ(W<TUpDown>("udBegTime")->Position(), 23);
  EXPECT_EQ(W<TUpDown>("UpDown1")->Position(), 1);
}

TEST_F(WindowTest, DoNotRepeatBoxesExcludeEachOther) {
  Open({FLibrary});
  auto* tracks = W<QCheckBox>("CheckBox2");
  auto* artists = W<QCheckBox>("CheckBox3");
  tracks->setChecked(false);
  artists->setChecked(false);
  QTest::mouseClick(tracks, Qt::LeftButton);
  EXPECT_TRUE(tracks->isChecked());
  QTest::mouseClick(artists, Qt::LeftButton);
  EXPECT_TRUE(artists->isChecked());
  EXPECT_FALSE(tracks->isChecked());
  QTest::mouseClick(tracks, Qt::LeftButton);
  EXPECT_FALSE(artists->isChecked());

  TGenPreset both;
  both.dontRepeat = true;
  both.noRepeatArtists = true;
  ASSERT_TRUE(WritePreset(PresetFile("both"), both));
  FWindow->LoadPresetFile(PresetFile("both"));
  EXPECT_FALSE(tracks->isChecked());
  EXPECT_TRUE(artists->isChecked());
}

TEST_F(WindowTest, ControlsFollowTheirSwitches) {
  Open({FLibrary});
  auto* clock = W<QCheckBox>("cbClock");
  auto* startAt = W<QCheckBox>("CheckBox1");
  W<QRadioButton>("cbTrack")->setChecked(true);
  EXPECT_FALSE(startAt->isEnabled());
  EXPECT_FALSE(clock->isEnabled());
  EXPECT_FALSE(clock->toolTip().isEmpty());  // a disabled control says why
  W<QRadioButton>("cbTime")->setChecked(true);
  EXPECT_TRUE(startAt->isEnabled());
  // Generation places time signals and advertising in time mode with or
  // without a start time, so they are never shown disabled then.
  for (bool start : {false, true}) {
    startAt->setChecked(start);
    EXPECT_TRUE(clock->isEnabled()) << start;
    EXPECT_TRUE(W<QCheckBox>("cbAds")->isEnabled()) << start;
    EXPECT_TRUE(clock->toolTip().isEmpty());
  }

  const struct {
    const char* box;
    std::vector<const char*> dependants;
  } cases[] = {
      {"cbRotation", {"cbRand_r", "cbList_r", "Label4", "Edit2", "UpDown1", "Label5", "Edit3", "Button3"}},
      {"cbJingl", {"rbJin0", "rbJin1", "Label7", "Edit4", "UpDown2", "Label6", "Edit5", "Button4"}},
      {"cbClock", {"Label8", "Edit6", "Button5"}},
      {"cbAds", {"Button6", "Memo1"}},
      {"cbFromList", {"Label3", "edComment"}}};
  for (const auto& c : cases)
    for (bool on : {true, false}) {
      W<QCheckBox>(c.box)->setChecked(on);
      for (const char* name : c.dependants) {
        EXPECT_EQ(W<QWidget>(name)->isEnabled(), on) << c.box << " " << name;
        EXPECT_EQ(W<QWidget>(name)->toolTip().isEmpty(), on) << c.box << " " << name;
      }
    }
}

TEST_F(WindowTest, OptionsAreClampedBySlidersAndWrittenBackOnClose) {
  {
    platform::TIniFile ini(FData + "Listwright.ini");
    ASSERT_TRUE(ini.WriteInteger("Options", "MinTime", 9));
    ASSERT_TRUE(ini.WriteInteger("Options", "TryCount", 123456));
    ASSERT_TRUE(ini.WriteInteger("Options", "FindTry", 3));
  }
  Open({FLibrary});
  EXPECT_EQ(W<QSlider>("TrackBar1")->value(), 5);
  EXPECT_EQ(W<QLabel>("Label17")->text(), QStringLiteral("5"));
  EXPECT_EQ(W<QLabel>("Label24")->text(), QStringLiteral("50.0K"));
  EXPECT_EQ(W<QSlider>("TrackBar4")->value(), 10);
  W<QComboBox>("ComboBox1")->setEditText(QStringLiteral("evening"));
  W<QPushButton>("Button10")->click();
  const TGenSettings back = ReadGenSettings(FData + "Listwright.ini");
  EXPECT_EQ(back.options.MinTime, 5);
  EXPECT_EQ(back.options.TryCount, 50000);
  EXPECT_EQ(back.options.FindTry, 10);
  EXPECT_EQ(back.lastPreset, QStringLiteral("evening"));
}

TEST_F(WindowTest, InitialPresetComesFromTheProgramFolderClearPresetFromTheDataFolder) {
  // The program folder's default preset asks for 20 tracks; the data folder's
  // copy is changed to 44 tracks in time mode.
  TGenPreset def = CountPreset(44);
  def.type = 1;
  def.isRotation = true;
  ASSERT_TRUE(WritePreset(FData + "Presets/Generator/Default.prs.1", def));
  Open({FLibrary});
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 20);
  EXPECT_FALSE(W<QCheckBox>("cbRotation")->isChecked());
  W<TUpDown>("UpDown4")->SetPosition(600);
  W<QComboBox>("ComboBox1")->setEditText(QStringLiteral("something"));
  W<QPushButton>("Button7")->click();
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 44);
  EXPECT_TRUE(W<QCheckBox>("cbRotation")->isChecked());
  EXPECT_EQ(W<TUpDown>("UpDown4")->Position(), 1);
  EXPECT_TRUE(W<QComboBox>("ComboBox1")->currentText().isEmpty());
}

TEST_F(WindowTest, LastPresetIsShownAndLoadedAtStart) {
  ASSERT_TRUE(WritePreset(PresetFile("evening"), CountPreset(33)));
  {
    platform::TIniFile ini(FData + "Listwright.ini");
    ASSERT_TRUE(ini.WriteString("Options", "LastPreset", "evening"));
  }
  Open({FLibrary});
  EXPECT_EQ(W<QComboBox>("ComboBox1")->currentText(), QStringLiteral("evening"));
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 33);
}

TEST_F(WindowTest, EmptyNameSavesDotPrsAndDeleteRemovesIt) {
  Open({FLibrary});
  auto* combo = W<QComboBox>("ComboBox1");
  combo->setEditText(QString());
  W<QPushButton>("Button1")->click();
  EXPECT_TRUE(QFile::exists(FData + "Presets/Generator/.prs"));
  EXPECT_GE(combo->findText(QString()), 0);
  combo->setEditText(QStringLiteral("../outside"));
  W<QPushButton>("Button1")->click();
  EXPECT_FALSE(QFile::exists(FData + "Presets/outside.prs"));
  EXPECT_EQ(FErrors.size(), 1);
  combo->setEditText(QString());
  W<QPushButton>("Button2")->click();
  EXPECT_FALSE(QFile::exists(FData + "Presets/Generator/.prs"));
}

TEST_F(WindowTest, APresetListedWithItsExtensionInCapitalsLoadsAndDeletes) {
  const QString file = FData + "Presets/Generator/Night.PRS";
  ASSERT_TRUE(WritePreset(file, CountPreset(33)));
  {
    platform::TIniFile ini(FData + "Listwright.ini");
    ASSERT_TRUE(ini.WriteString("Options", "LastPreset", "Night"));
  }
  Open({FLibrary});
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 33);  // the last preset at start
  W<TUpDown>("UpDown3")->SetPosition(5);
  Select("Night");
  EXPECT_EQ(W<TUpDown>("UpDown3")->Position(), 33);
  W<TUpDown>("UpDown3")->SetPosition(44);
  W<QPushButton>("Button1")->click();  // saved over the same file, not beside it
  EXPECT_EQ(ReadPreset(file).count, 44);
  EXPECT_EQ(W<QComboBox>("ComboBox1")->findText(QStringLiteral("Night")), 0);
  EXPECT_EQ(W<QComboBox>("ComboBox1")->count(), 1);
  W<QPushButton>("Button2")->click();
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(WindowTest, EveryPageShowsItsCaptions) {
  Open({FLibrary});
  auto* pages = W<QTabWidget>("PageControl1");
  const QString grabDir = qEnvironmentVariable("LW_GRAB_DIR");
  for (int i = 0; i < pages->count(); ++i) {
    pages->setTabVisible(i, true);
    pages->setCurrentIndex(i);
    QWidget* page = pages->widget(i);
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
      if (!b->objectName().isEmpty()) {
        EXPECT_FALSE(b->text().isEmpty()) << b->objectName().toStdString();
      }
    QApplication::processEvents();
    const QImage image = FWindow->grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (!grabDir.isEmpty()) image.save(QStringLiteral("%1/page%2.png").arg(grabDir).arg(i + 1));
  }
}

namespace {

QString PlayerProgram() { return BuiltProgramDir() + QStringLiteral("/airvane-player"); }

// Runs the player stand-in while this thread keeps serving the window's
// endpoint; its standard output.
QString RunPlayer(const QStringList& arguments) {
  QProcess p;
  p.start(PlayerProgram(), arguments);
  EXPECT_TRUE(p.waitForStarted(10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST_F(WindowTest, PlayerAttachesAsksForLivenessAndReceivesThePlaylist) {
  if (!QFile::exists(PlayerProgram())) GTEST_SKIP() << "the player stand-in is not built";
  ASSERT_TRUE(WritePreset(PresetFile("news"), CountPreset(9)));
  Open({FLibrary});
  FWindow->LoadPresetFile(PresetFile("news"));
  const QString window = QString::number(FWindow->Handle());
  ASSERT_NE(FWindow->Handle(), 0u);

  EXPECT_EQ(RunPlayer({"--send", "1130", "--to", window}),
            QStringLiteral("answer %1").arg(kGeneratorLivenessValue));

  QProcess player;
  player.start(PlayerProgram(), {"--data", FData, "--exit-after", "1"});
  ASSERT_TRUE(player.waitForStarted(10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.canReadLine(); }, 10000));
  const QString ready = QString::fromUtf8(player.readLine()).trimmed();
  ASSERT_TRUE(ready.startsWith(QStringLiteral("ready "))) << ready.toStdString();
  const QString playerHandle = ready.mid(6);

  RunPlayer({"--send", "1127", "--to", window, "--wparam", playerHandle, "--lparam",
             QString::number(kHandshakeCode)});
  EXPECT_EQ(QString::number(FWindow->PlayerWindow()), playerHandle);
  QApplication::processEvents();
  EXPECT_TRUE(FWindow->isVisible());

  W<QPushButton>("Button8")->click();
  ASSERT_EQ(W<QLabel>("Label15")->text(), QStringLiteral("OK"));
  W<QPushButton>("Button11")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
  const QString received = QString::fromUtf8(player.readAllStandardOutput());
  EXPECT_TRUE(received.contains(QStringLiteral("playlist-ready generator mode 0"))) << received.toStdString();
  EXPECT_TRUE(received.contains(QStringLiteral("entries 9 "))) << received.toStdString();
}

TEST_F(WindowTest, PlayerMessagesCloseTheWindow) {
  if (!QFile::exists(PlayerProgram())) GTEST_SKIP() << "the player stand-in is not built";
  const struct {
    const char* what;
    QStringList message;
    bool staysOpen;
  } cases[] = {{"attach with the agreed code",
                {"1127", "--wparam", "77", "--lparam", QString::number(kHandshakeCode)},
                true},
               {"attach with another code", {"1127", "--wparam", "77", "--lparam", "12345"}, false},
               {"close", {"1124"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open({FLibrary});
    RunPlayer(QStringList{"--send"} + c.message + QStringList{"--to", QString::number(FWindow->Handle())});
    QTest::qWait(50);
    EXPECT_EQ(FWindow->isVisible(), c.staysOpen);
  }
}

TEST_F(WindowTest, FileButtonsFillTheirFields) {
  Open({FLibrary});
  TWindowDialogs dialogs;
  dialogs.openFile = [](QWidget*, const QString& filter, const QString&) {
    return QStringLiteral("/picked/") + filter.left(4);
  };
  dialogs.openFiles = [](QWidget*, const QString&, const QString&) {
    return QStringList{QStringLiteral("/ads/07-30 a.m3u"), QStringLiteral("/ads/08-30 b.m3u")};
  };
  FWindow->SetDialogs(dialogs);
  for (const char* box : {"cbRotation", "cbJingl", "cbClock", "cbAds"}) W<QCheckBox>(box)->setChecked(true);
  const struct {
    const char* button;
    const char* edit;
    const char* text;
  } cases[] = {{"Button3", "Edit3", "/picked/M3U "},
               {"Button4", "Edit5", "/picked/M3U "},
               {"Button5", "Edit6", "/picked/M3U "},
               {"Button13", "Edit1", "/picked/Data"}};
  for (const auto& c : cases) {
    W<QPushButton>(c.button)->click();
    EXPECT_EQ(W<QLineEdit>(c.edit)->text(), QString::fromLatin1(c.text)) << c.button;
  }
  W<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("/ads/06-00 x.m3u"));
  W<QPushButton>("Button6")->click();
  EXPECT_EQ(FWindow->PresetFromControls().adLists,
            (QStringList{"/ads/06-00 x.m3u", "/ads/07-30 a.m3u", "/ads/08-30 b.m3u"}));
}

TEST_F(WindowTest, TimeModeShowsTheDeviation) {
  TGenPreset p;
  p.type = 2;
  p.count = 90;
  p.startTime = 9;
  p.dontRepeat = true;
  ASSERT_TRUE(WritePreset(PresetFile("hour"), p));
  Open({FLibrary});
  FWindow->LoadPresetFile(PresetFile("hour"));
  W<QPushButton>("Button8")->click();
  EXPECT_EQ(W<QLabel>("Label15")->text(), QStringLiteral("OK"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[-+]?\\d\\d:\\d\\d$"))
                  .match(W<QLabel>("Label12")->text())
                  .hasMatch())
      << W<QLabel>("Label12")->text().toStdString();
  uint64_t ms = 0;
  for (const auto& e : ReadM3u(FWindow->OutputFile())) ms += e.time;
  EXPECT_NEAR(double(ms) / 60000.0, 90, 3);
  // Changing the mode shows "none" again.
  W<QRadioButton>("cbTrack")->setChecked(true);
  EXPECT_EQ(W<QLabel>("Label12")->text(), QStringLiteral("none"));
  EXPECT_EQ(W<QLabel>("Label15")->text(), QStringLiteral("none"));
}

TEST_F(WindowTest, EscapeClosesAnOpenListFirstAndThenTheWindow) {
  ASSERT_TRUE(WritePreset(PresetFile("news"), CountPreset(12)));
  Open({FLibrary});
  FWindow->FillPresetList();
  auto* combo = W<QComboBox>("ComboBox1");
  FWindow->activateWindow();
  combo->setFocus();
  combo->showPopup();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(FWindow->isVisible());
  QTest::keyClick(combo, Qt::Key_Escape);
  EXPECT_FALSE(FWindow->isVisible());
}

TEST_F(WindowTest, ReturnInABoxPressesGenerateAndOnAButtonThatButton) {
  Open({FLibrary});
  W<TUpDown>("UpDown3")->SetPosition(7);
  QTest::keyClick(W<QLineEdit>("Edit7"), Qt::Key_Return);
  EXPECT_EQ(W<QLabel>("Label15")->text(), QStringLiteral("OK"));
  EXPECT_EQ(PlaylistPaths(FWindow->OutputFile()).size(), 7);
  // Return on the focused save button saves the preset instead.
  W<QComboBox>("ComboBox1")->setEditText(QStringLiteral("byreturn"));
  W<QPushButton>("Button1")->setFocus();
  QTest::keyClick(W<QPushButton>("Button1"), Qt::Key_Return);
  EXPECT_TRUE(QFile::exists(PresetFile("byreturn")));
  // A memo takes its own Return as a line break.
  auto* memo = W<QPlainTextEdit>("Memo1");
  W<QCheckBox>("cbAds")->setChecked(true);
  QFile::remove(FWindow->OutputFile());
  QTest::keyClick(memo, Qt::Key_Return);
  EXPECT_FALSE(QFile::exists(FWindow->OutputFile()));
}

TEST_F(WindowTest, WindowSizeIsKeptWithItsPosition) {
  Open({FLibrary});
  FWindow->move(40, 30);
  FWindow->resize(777, 555);
  FWindow->close();
  Open({FLibrary});
  EXPECT_EQ(FWindow->size(), QSize(777, 555));
  EXPECT_EQ(FWindow->pos(), QPoint(40, 30));
}

TEST_F(WindowTest, FileDialogsStartInTheDataFolderThenInTheLastFolderUsed) {
  Open({FLibrary});
  QStringList folders, filters;
  TWindowDialogs dialogs;
  dialogs.openFile = [&](QWidget*, const QString& filter, const QString& folder) {
    folders << folder;
    filters << filter;
    return filter.contains(QStringLiteral("xml")) ? QStringLiteral("/libs/a/lib.xml")
                                                  : QStringLiteral("/lists/b/rot.m3u8");
  };
  dialogs.saveFile = [&](QWidget*, const QString& filter, const QString&, const QString& folder) {
    folders << folder;
    filters << filter;
    return QString();
  };
  FWindow->SetDialogs(dialogs);
  W<QCheckBox>("cbRotation")->setChecked(true);
  W<QPushButton>("Button13")->click();
  W<QPushButton>("Button13")->click();
  W<QPushButton>("Button3")->click();
  W<QPushButton>("Button9")->click();
  ASSERT_EQ(folders.size(), 4);
  EXPECT_EQ(folders[0], FData + "Database/");
  EXPECT_EQ(folders[1], QStringLiteral("/libs/a/"));
  EXPECT_EQ(folders[2], FData + "Playlist/");
  EXPECT_EQ(folders[3], QStringLiteral("/lists/b/"));
  EXPECT_TRUE(filters[2].contains(QStringLiteral("*.m3u8"))) << filters[2].toStdString();
  EXPECT_TRUE(filters[3].contains(QStringLiteral("*.m3u8")));
  EXPECT_EQ(W<QLineEdit>("Edit3")->text(), QStringLiteral("/lists/b/rot.m3u8"));

  // The next start remembers them.
  FWindow->close();
  Open({FLibrary});
  EXPECT_EQ(FWindow->PlaylistFolder(), QStringLiteral("/lists/b/"));
  EXPECT_EQ(FWindow->LibraryFolder(), QStringLiteral("/libs/a/"));
}

TEST_F(WindowTest, GenerateShowsThePlaylistWithStartLengthAndRule) {
  const QString rotation = FDir.filePath("rot.m3u");
  ASSERT_TRUE(WritePlaylist(rotation, {Item("/rot/r1.mp3", 60000, "Rot", "One")}));
  TGenPreset p;
  p.type = 2;
  p.count = 30;
  p.startTime = 8;
  p.dontRepeat = true;
  p.isRotation = true;
  p.rotationNumTrack = 2;
  p.rotationPlayList = rotation;
  ASSERT_TRUE(WritePreset(PresetFile("morning"), p));
  Open({FLibrary});
  FWindow->LoadPresetFile(PresetFile("morning"));
  W<QPushButton>("Button8")->click();
  ASSERT_EQ(W<QLabel>("Label15")->text(), QStringLiteral("OK"));
  auto* view = W<QTableWidget>("PlaylistView");
  EXPECT_EQ(W<QTabWidget>("PageControl1")->currentWidget()->objectName(), QStringLiteral("TabSheet8"));
  const std::vector<TPlaylistEntry> written = ReadM3u(FWindow->OutputFile());
  ASSERT_EQ(view->rowCount(), int(written.size()));
  ASSERT_GT(view->rowCount(), 3);
  EXPECT_EQ(view->item(0, 0)->text(), QStringLiteral("08:00:00"));
  QStringList rules;
  uint64_t ms = 8 * 3600000ull;
  for (int row = 0; row < view->rowCount(); ++row) {
    const int64_t s = int64_t(ms / 1000);
    EXPECT_EQ(view->item(row, 0)->text(),
              QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60)));
    const TPlaylistEntry& placed = FWindow->PlacedItems()[size_t(row)].entry;
    EXPECT_EQ(placed.filename, written[size_t(row)].filename);
    EXPECT_EQ(M3uSeconds(placed.time) * 1000, written[size_t(row)].time);
    EXPECT_EQ(view->item(row, 1)->text(), FormatMinSec(placed.time));
    EXPECT_EQ(view->item(row, 2)->text(), GeneratorDisplayText(placed));
    rules << view->item(row, 3)->text();
    ms += FWindow->PlacedItems()[size_t(row)].entry.time;
  }
  EXPECT_EQ(rules[2], QStringLiteral("rotation"));            // after every second music track
  EXPECT_EQ(view->item(2, 2)->text(), QStringLiteral("r1"));  // its tags, and the file has none
  EXPECT_TRUE(rules[0] == QStringLiteral("music") || rules[0] == QStringLiteral("fitting"));
  for (const QString& rule : rules)
    EXPECT_TRUE(QStringList({"music", "fitting", "rotation"}).contains(rule)) << rule.toStdString();
}

TEST_F(WindowTest, LibraryCountFollowsTheLibraryChoice) {
  const QString small = FDir.filePath("small.xml");
  ASSERT_TRUE(WriteLibrary(small, Lib(5)));
  Open({FLibrary});
  auto* count = W<QLabel>("Label13");
  EXPECT_EQ(count->text(), QStringLiteral("Base: 200 files"));
  W<QLineEdit>("Edit1")->setText(small);
  W<QRadioButton>("rbBaseFile")->setChecked(true);
  EXPECT_EQ(count->text(), QStringLiteral("Base: 5 files"));
  W<QRadioButton>("rbBaseDef")->setChecked(true);
  EXPECT_EQ(count->text(), QStringLiteral("Base: 200 files"));
  // A file picked while "File:" is chosen is counted at once.
  W<QRadioButton>("rbBaseFile")->setChecked(true);
  TWindowDialogs dialogs;
  const QString one = FDir.filePath("one.xml");
  ASSERT_TRUE(WriteLibrary(one, Lib(1)));
  dialogs.openFile = [&](QWidget*, const QString&, const QString&) { return one; };
  FWindow->SetDialogs(dialogs);
  W<QPushButton>("Button13")->click();
  EXPECT_EQ(count->text(), QStringLiteral("Base: 1 file"));
}

TEST_F(WindowTest, DefaultBaseNamesTheFileItLookedFor) {
  Open({});
  const QString tried = FData + "Database/Base.xml";
  const QString text = W<QRadioButton>("rbBaseDef")->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Default base"))) << text.toStdString();
  EXPECT_TRUE(text.contains(tried)) << text.toStdString();
  EXPECT_EQ(W<QLabel>("Label13")->text(), QStringLiteral("Base: 0 files"));
  // Generating from it says which file is missing rather than "not enough tracks".
  W<QPushButton>("Button8")->click();
  ASSERT_EQ(FErrors.size(), 1);
  EXPECT_TRUE(FErrors[0].contains(tried)) << FErrors[0].toStdString();
  // Once the file is there, the button shows its plain caption.
  ASSERT_TRUE(WriteLibrary(tried, Lib(3)));
  FWindow.reset();
  Open({});
  EXPECT_EQ(W<QRadioButton>("rbBaseDef")->text(), QStringLiteral("Default base"));
  EXPECT_EQ(W<QLabel>("Label13")->text(), QStringLiteral("Base: 3 files"));
}

TEST_F(WindowTest, RussianCountsTakeTheirPluralForms) {
  SystemIni().SetLangDir(QStringLiteral("RU"));
  ASSERT_TRUE(SystemIni().Save());
  const struct {
    int tracks;
    const char* text;
  } cases[] = {{1, "База: 1 файл"},   {3, "База: 3 файла"},   {5, "База: 5 файлов"},  {11, "База: 11 файлов"},
               {21, "База: 21 файл"}, {22, "База: 22 файла"}, {12, "База: 12 файлов"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteLibrary(FLibrary, Lib(c.tracks)));
    Open({FLibrary});
    EXPECT_EQ(W<QLabel>("Label13")->text(), QString::fromUtf8(c.text));
  }
}

TEST_F(WindowTest, SendToPlayerSaysWhenThereIsNoPlayer) {
  Open({FLibrary});
  W<QPushButton>("Button11")->click();
  ASSERT_EQ(FInfos.size(), 1);
  EXPECT_TRUE(FInfos[0].contains(QStringLiteral("No player is attached"))) << FInfos[0].toStdString();
  if (!QFile::exists(PlayerProgram())) GTEST_SKIP() << "the player stand-in is not built";
  // A player that attached and is gone since.
  RunPlayer({"--send", "1127", "--to", QString::number(FWindow->Handle()), "--wparam", "2000000001",
             "--lparam", QString::number(kHandshakeCode)});
  ASSERT_EQ(FWindow->PlayerWindow(), 2000000001u);
  W<QPushButton>("Button11")->click();
  ASSERT_EQ(FInfos.size(), 2);
  EXPECT_TRUE(FInfos[1].contains(QStringLiteral("2000000001"))) << FInfos[1].toStdString();
  EXPECT_TRUE(FInfos[1].contains(QStringLiteral("not found"))) << FInfos[1].toStdString();
}

TEST_F(WindowTest, TheRussianWindowShowsNoEnglishCaption) {
  SystemIni().SetLangDir(QStringLiteral("RU"));
  ASSERT_TRUE(SystemIni().Save());
  Open({FLibrary});
  const QRegularExpression latin(QStringLiteral("[A-Za-z]")), cyrillic(QStringLiteral("[А-Яа-яЁё]"));
  const QRegularExpression number(QStringLiteral("^[-+0-9.,:]+K?$"));
  auto check = [&](const QString& where, const QString& text) {
    if (text.contains(latin) && !text.contains(cyrillic) && !number.match(text).hasMatch() &&
        !text.startsWith(u'/'))  // a file name
      ADD_FAILURE() << where.toStdString() << ": " << text.toStdString();
  };
  for (QAbstractButton* b : FWindow->findChildren<QAbstractButton*>()) check(b->objectName(), b->text());
  for (QLabel* l : FWindow->findChildren<QLabel*>()) check(l->objectName(), l->text());
  for (QGroupBox* g : FWindow->findChildren<QGroupBox*>()) check(g->objectName(), g->title());
  auto* pages = W<QTabWidget>("PageControl1");
  for (int i = 0; i < pages->count(); ++i) check(QStringLiteral("tab %1").arg(i), pages->tabText(i));
  auto* view = W<QTableWidget>("PlaylistView");
  for (int c = 0; c < view->columnCount(); ++c) check("column", view->horizontalHeaderItem(c)->text());
  W<QRadioButton>("cbTrack")->setChecked(true);
  for (QWidget* w : FWindow->findChildren<QWidget*>())
    if (!w->toolTip().isEmpty()) check(w->objectName() + " tooltip", w->toolTip());
}

TEST(QtTranslationsTest, TheToolkitSpeaksTheLanguageOfTheSuite) {
  EXPECT_EQ(QtLocaleOfLanguage(QStringLiteral("UA")), QStringLiteral("uk"));
  EXPECT_EQ(QtLocaleOfLanguage(QStringLiteral("no")), QStringLiteral("nb"));
  EXPECT_EQ(QtLocaleOfLanguage(QStringLiteral("XX")), QString());
  EXPECT_FALSE(LoadQtTranslations(QStringLiteral("EN")));
  if (!LoadQtTranslations(QStringLiteral("RU")))
    GTEST_SKIP() << "Qt's Russian translations are not installed";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}
