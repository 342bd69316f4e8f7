// The track tool's window offscreen: loading a file with points written by
// another tool, the waveform, typing, Set and Test, BPM and the automatic
// start/end, OK and Cancel, the language list, and what reaches the file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "AudioPaint.h"
#include "CueFixtures.h"
#include "CuebenchMain.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "PrivateInstance.h"
#include "Shell.h"
#include "TagMessages.h"
#include "TrackInfo.h"
#include "com_settings.h"

using namespace airvane::test;
using namespace cuetest;
namespace snd = airvane::sound;

namespace {

#define NEED_MUTAGEN() \
  if (!HaveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed for /usr/bin/python3"

class CueWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FInstance.Program(FDir.path());
    ASSERT_TRUE(FInstance.Start("cw"));
    InitProcessSettings();
    SetTagMessageReporter(
        [this](const QString& text, const QString& caption) { FErrors << caption + ": " + text; });
  }
  void TearDown() override {
    FForm.reset();
    SetTagMessageReporter({});
  }

  // A track of the given seconds: mono 8 kHz, a quiet tone throughout.
  QString Track(const QString& name, double seconds, const QStringList& apeItems = {}) {
    const QString path = FDir.filePath(name);
    TSignal s = MakeTone(seconds, 440, 0.5, 8000, 1);
    EXPECT_TRUE(name.endsWith(".wav") ? WriteWav16(path, s) : EncodeAudio(path, s));
    if (!apeItems.isEmpty()) {
      EXPECT_TRUE(MutagenSetApe(path, apeItems));
    }
    return path;
  }

  TForm2& Open(const QString& file, bool waitForWaveform = true) {
    FForm = std::make_unique<TForm2>(file.isNull() ? QStringList() : QStringList{file});
    TCueDialogs d;
    d.error = [this](QWidget*, const QString& caption, const QString& text) {
      FErrors << caption + ": " + text;
    };
    d.editLanguages = [this](QWidget*, const QString&) { return FLanguageAnswer; };
    FForm->SetDialogs(d);
    FForm->show();
    if (waitForWaveform) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return FForm->View()->DataReady; }, 20000));
    }
    return *FForm;
  }
  // Waits until the start/end detection has handed over its result.
  void WaitForDetection() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FForm->DetectionRunning(); }, 20000));
  }
  template <class T>
  T* W(const char* name) {
    T* w = FForm->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QDoubleSpinBox* Edit(int tag) { return W<QDoubleSpinBox>(CuePoints[tag].EditName); }
  QCheckBox* Check(int tag) { return W<QCheckBox>(CuePoints[tag].CheckName); }
  int64_t Marker(int tag) { return FForm->View()->Labels()[tag]->Pos; }
  void TypeInto(QWidget* w, const QString& text) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
  }
  TPlaylistEntry Read(const QString& path) {
    TPlaylistEntry t;
    ReadTrackInfo(path, t, nullptr, rfCustomFields);
    return t;
  }

  QTemporaryDir FDir;
  airvane::test::TPrivateInstance FInstance;
  QStringList FErrors;
  std::optional<QString> FLanguageAnswer;
  std::unique_ptr<TForm2> FForm;
};

// Points stored by mutagen on a 200-second track: the edits, the ticks and the markers.
TEST_F(CueWindow, LoadsThePointsAnotherToolStored) {
  NEED_MUTAGEN();
  const QString path =
      Track("t.wav", 200,
            {"Outro=15000", "CueOut=0", "CueIn=0", "MixPoint=0", "Intro=5000000", "FadeIn=1234", "Rating=10",
             "Gender=2", "PlayCount=7", "Language=German", "BPM=121"});
  TForm2& f = Open(path);
  EXPECT_EQ(f.FileLenMs(), 200000);
  EXPECT_EQ(Edit(ptOutro)->text(), QStringLiteral("15.00"));
  EXPECT_TRUE(Check(ptOutro)->isChecked());
  EXPECT_EQ(Marker(ptOutro), 185000);
  // An end or mix point of 0 is not set: unticked, no marker.
  EXPECT_FALSE(Check(ptEnd)->isChecked());
  EXPECT_EQ(Marker(ptEnd), -1);
  EXPECT_FALSE(Check(ptMix)->isChecked());
  // A start of 0 is set: ticked, and its marker stands at 0.
  EXPECT_TRUE(Check(ptStart)->isChecked());
  EXPECT_EQ(Marker(ptStart), 0);
  // Over an hour on a short file: clamped to the edit's maximum.
  EXPECT_EQ(Edit(ptIntro)->text(), QStringLiteral("3600.00"));
  EXPECT_EQ(W<QComboBox>("ComboBox2")->currentText(), QStringLiteral("10"));
  EXPECT_EQ(W<QComboBox>("ComboBox3")->currentText(), QStringLiteral("Female"));
  EXPECT_EQ(W<QLineEdit>("Edit6")->text(), QStringLiteral("7"));
  EXPECT_EQ(W<QComboBox>("ComboBox4")->currentText(), QStringLiteral("German"));
  EXPECT_EQ(W<QLineEdit>("Edit7")->text(), path);
  EXPECT_FALSE(W<QLabel>("StaticText1")->isVisible());
  // A start already set: no automatic detection.
  EXPECT_FALSE(f.DetectionRunning());
}

// OK without touching anything: every stored value comes back as it was, except
// the unset end and mix points, which are stored as -1, and the clamped intro.
TEST_F(CueWindow, OkWithoutChangesKeepsEveryValueAndTheAudio) {
  NEED_MUTAGEN();
  const QString path =
      Track("t.mp3", 200,
            {"Outro=15000", "CueOut=0", "CueIn=2010", "MixPoint=0", "Intro=5000000", "FadeIn=1234",
             "FadeOut=-1", "Rating=15", "Gender=7", "PlayCount=abc", "Language=German", "BPM=121",
             "AVLastPlayed=2024-01-02 03:04:05", "TrackLen=199999", "Custom=kept"});
  TSignal before;
  ASSERT_TRUE(DecodeAudio(path, before));
  TForm2& f = Open(path);
  // Out-of-list values select nothing.
  EXPECT_EQ(W<QComboBox>("ComboBox2")->currentIndex(), -1);
  EXPECT_EQ(W<QComboBox>("ComboBox3")->currentIndex(), -1);
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 1);
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
  const QStringList items = MutagenApeItems(path);
  const QStringList want = {"AVLastPlayed=2024-01-02 03:04:05",
                            "BPM=121",
                            "CueIn=2010",
                            "CueOut=-1",
                            "Custom=kept",
                            "FadeIn=1234",
                            "FadeOut=-1",
                            "Gender=7",
                            "Intro=3600000",
                            "Language=German",
                            "MixPoint=-1",
                            "Outro=15000",
                            "PlayCount=0",
                            "Rating=15",
                            "TrackLen=199999"};
  EXPECT_EQ(items, want);
  const TPlaylistEntry t = Read(path);
  EXPECT_EQ(t.CueIn, 2010);
  EXPECT_EQ(t.Rating, 15);
  EXPECT_EQ(t.Gender, 7);
  TSignal after;
  ASSERT_TRUE(DecodeAudio(path, after));
  EXPECT_EQ(before.samples, after.samples);
}

TEST_F(CueWindow, CancelLeavesTheFileByteIdenticalAndWritesNoSettings) {
  NEED_MUTAGEN();
  const QString path = Track("t.wav", 20, {"Intro=3000"});
  const QByteArray before = FileBytes(path);
  const QString systemIni = SystemIni().FileName();
  const QByteArray settingsBefore = FileBytes(systemIni);
  TForm2& f = Open(path);
  TypeInto(W<QLineEdit>("Edit1"), "changed");
  TypeInto(Edit(ptIntro), "9");
  QTest::mouseClick(W<QPushButton>("Button3"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 0);
  EXPECT_FALSE(f.isVisible());
  FForm.reset();
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(FileBytes(systemIni), settingsBefore);
}

// Typing, Set and Test on a 200-second track, then what OK stores.
TEST_F(CueWindow, TypingSetAndTestPlaceThePoints) {
  NEED_MUTAGEN();
  const QString path = Track("t.wav", 200, {"FadeOut=8000", "CueIn=0"});
  TSignal before;
  ASSERT_TRUE(DecodeAudio(path, before));
  TForm2& f = Open(path);
  const int32_t bis = f.View()->BytesInSecond;
  ASSERT_EQ(bis, 4 * 8000);

  TypeInto(Edit(ptIntro), "12.34");
  EXPECT_TRUE(Check(ptIntro)->isChecked());
  EXPECT_EQ(Marker(ptIntro), 12340);

  f.View()->SetCursorPos(int64_t(190.5 * bis));
  QTest::mouseClick(W<QPushButton>("Button16"), Qt::LeftButton);  // Set of Mix
  EXPECT_EQ(Edit(ptMix)->text(), QStringLiteral("9.50"));
  EXPECT_TRUE(Check(ptMix)->isChecked());
  EXPECT_EQ(Marker(ptMix), 190500);

  // Test of Fade Out plays from 192 s.
  QTest::mouseClick(W<QPushButton>("Button15"), Qt::LeftButton);
  const snd::THandle chan = f.AuditionChannel();
  ASSERT_NE(chan, 0u);
  EXPECT_EQ(snd::ChannelIsActive(chan), snd::TActive::Playing);
  EXPECT_NEAR(snd::ChannelBytes2Seconds(chan, snd::ChannelGetPosition(chan)), 192.0, 0.5);
  QTest::keyClick(&f, Qt::Key_F5);
  EXPECT_NE(snd::ChannelIsActive(chan), snd::TActive::Playing);

  // Unticking hides the marker and stores -1.
  Check(ptStart)->click();
  EXPECT_EQ(Marker(ptStart), -1);

  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 1);
  const TPlaylistEntry t = Read(path);
  EXPECT_EQ(t.Intro, 12340);
  EXPECT_EQ(t.MixPoint, 9500);
  EXPECT_EQ(t.FadeOut, 8000);
  EXPECT_EQ(t.CueIn, -1);
  const QStringList items = MutagenApeItems(path);
  EXPECT_TRUE(items.contains("Intro=12340"));
  EXPECT_TRUE(items.contains("MixPoint=9500"));
  EXPECT_TRUE(items.contains("CueIn=-1"));
  TSignal after;
  ASSERT_TRUE(DecodeAudio(path, after));
  EXPECT_EQ(before.samples, after.samples);
}

// Every field the window edits, typed in and saved, read back by the track
// info reader and by mutagen (ID3 frames and APEv2 items).
TEST_F(CueWindow, EveryEditedValueReadsBackInBothReaders) {
  NEED_MUTAGEN();
  const QString path = Track("t.mp3", 20);
  TSignal before;
  ASSERT_TRUE(DecodeAudio(path, before));
  TForm2& f = Open(path);
  TypeInto(W<QLineEdit>("Edit1"), "Title ");
  W<QLineEdit>("Edit1")->insert(QStringLiteral("\u00e9"));  // not on the test keyboard
  TypeInto(W<QLineEdit>("Edit2"), "Artist");
  TypeInto(W<QLineEdit>("Edit3"), "Album");
  TypeInto(W<QLineEdit>("Edit4"), "1999");
  TypeInto(W<QComboBox>("ComboBox1"), "Jazz");
  TypeInto(W<QPlainTextEdit>("Memo1"), "Comment");
  TypeInto(W<QLineEdit>("Edit5"), "98");
  W<QComboBox>("ComboBox2")->setCurrentIndex(4);
  emit W<QComboBox>("ComboBox2")->activated(4);
  W<QComboBox>("ComboBox3")->setCurrentIndex(3);
  emit W<QComboBox>("ComboBox3")->activated(3);
  TypeInto(W<QLineEdit>("Edit6"), "42");
  TypeInto(W<QComboBox>("ComboBox4"), "Dutch");
  const std::pair<int, const char*> points[] = {{ptStart, "0.5"}, {ptIntro, "3.25"}, {ptOutro, "4"},
                                                {ptEnd, "19.5"},  {ptFadeIn, "1"},   {ptMix, "2.01"},
                                                {ptFadeOut, "6"}};
  for (const auto& [tag, text] : points) TypeInto(Edit(tag), text);
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  ASSERT_EQ(f.ExitCode(), 1);

  const TPlaylistEntry t = Read(path);
  EXPECT_EQ(t.title, QStringLiteral("Title \u00e9"));
  EXPECT_EQ(t.artist, QStringLiteral("Artist"));
  EXPECT_EQ(t.album, QStringLiteral("Album"));
  EXPECT_EQ(t.year, QStringLiteral("1999"));
  EXPECT_EQ(t.genre, QStringLiteral("Jazz"));
  EXPECT_EQ(t.comment, QStringLiteral("Comment"));
  EXPECT_EQ(t.BPM, QStringLiteral("98"));
  EXPECT_EQ(t.Rating, 4);
  EXPECT_EQ(t.Gender, 3);
  EXPECT_EQ(t.PlayCount, 42);
  EXPECT_EQ(t.Language, QStringLiteral("Dutch"));
  EXPECT_EQ((std::array{t.CueIn, t.Intro, t.Outro, t.CueOut, t.FadeIn, t.MixPoint, t.FadeOut}),
            (std::array{500, 3250, 4000, 19500, 1000, 2010, 6000}));

  const QStringList ape = MutagenApeItems(path);
  for (const char* item :
       {"BPM=98", "Rating=4", "Gender=3", "PlayCount=42", "Language=Dutch", "CueIn=500", "Intro=3250",
        "Outro=4000", "CueOut=19500", "FadeIn=1000", "MixPoint=2010", "FadeOut=6000"})
    EXPECT_TRUE(ape.contains(QLatin1String(item))) << item;
  QProcess id3;
  id3.start("/usr/bin/python3", {"-c",
                                 "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                                 "for k in ('TIT2','TPE1','TALB','TDRC','TCON'): print(k + '=' + str(t[k]))\n"
                                 "print('COMM=' + str(t.getall('COMM')[0]))\n",
                                 path});
  ASSERT_TRUE(id3.waitForFinished(30000));
  const QStringList frames = QString::fromUtf8(id3.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(frames, (QStringList{QStringLiteral("TIT2=Title \u00e9"), "TPE1=Artist", "TALB=Album",
                                 "TDRC=1999", "TCON=Jazz", "COMM=Comment"}));
  TSignal after;
  ASSERT_TRUE(DecodeAudio(path, after));
  EXPECT_EQ(before.samples, after.samples);
}

// Before the waveform is ready Set and Test do nothing (they are disabled).
TEST_F(CueWindow, SetAndTestWaitForTheWaveform) {
  const QString path = Track("t.wav", 5);
  TForm2& f = Open(path, false);
  EXPECT_FALSE(W<QPushButton>("Button6")->isEnabled());
  EXPECT_FALSE(W<QPushButton>("Button7")->isEnabled());
  f.Button6Click(ptStart);
  EXPECT_EQ(Edit(ptStart)->value(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.View()->DataReady; }, 20000));
  EXPECT_TRUE(W<QPushButton>("Button6")->isEnabled());
}

// A file that cannot be decoded: no waveform, points cannot be set, but the
// tags can still be edited and saved.
TEST_F(CueWindow, UndecodableFileLeavesEverythingEditable) {
  const QString path = FDir.filePath("broken.mp3");
  {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(5000, '\x11'));
  }
  TForm2& f = Open(path);
  WaitForDetection();
  EXPECT_EQ(f.AuditionChannel(), 0u);
  EXPECT_EQ(f.View()->BytesInSecond, 0);
  EXPECT_FALSE(W<QLabel>("StaticText1")->isVisible());
  EXPECT_FALSE(W<QPushButton>("Button10")->isEnabled());
  EXPECT_FALSE(Check(ptStart)->isChecked());
  TypeInto(W<QLineEdit>("Edit1"), "Title");
  TypeInto(Edit(ptIntro), "3");
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 1);
  const TPlaylistEntry t = Read(path);
  EXPECT_EQ(t.title, QStringLiteral("Title"));
  EXPECT_EQ(t.Intro, 3000);
}

// 1.2 s of silence before the music and 3.4 s after it, no points stored.
TEST_F(CueWindow, ProposesStartAndEndFromTheSilence) {
  const QString path = FDir.filePath("s.wav");
  ASSERT_TRUE(WriteWav16(path, SilenceToneSilence(1.2, 5.0, 3.4)));
  TForm2& f = Open(path);
  WaitForDetection();
  EXPECT_TRUE(Check(ptStart)->isChecked());
  EXPECT_TRUE(Check(ptEnd)->isChecked());
  EXPECT_NEAR(Edit(ptStart)->value(), 1.20, 0.011);
  EXPECT_NEAR(Edit(ptEnd)->value(), f.FileLenMs() / 1000.0 - 3.40, 0.011);
  EXPECT_EQ(Marker(ptStart), SecondsToMs(Edit(ptStart)->value()));
}

// A proposal that arrives after the user has typed a start keeps the typed start.
TEST_F(CueWindow, TheProposalLeavesPointsTheUserTouched) {
  const QString path = FDir.filePath("s.wav");
  ASSERT_TRUE(WriteWav16(path, SilenceToneSilence(1.2, 5.0, 3.4)));
  TForm2& f = Open(path);
  WaitForDetection();
  TypeInto(Edit(ptStart), "5");
  f.DetectionDone(TPointProposal{2.0, 8.0, 9.6});
  EXPECT_EQ(Edit(ptStart)->value(), 5.0);
  EXPECT_EQ(Edit(ptEnd)->value(), 8.0);
  EXPECT_EQ(Marker(ptEnd), 8000);
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  const TPlaylistEntry t = Read(path);
  EXPECT_EQ(t.CueIn, 5000);
  EXPECT_EQ(t.CueOut, 8000);
}

TEST_F(CueWindow, DetectBpmFillsTheFieldAndAFailureLeavesIt) {
  NEED_MUTAGEN();
  const QString click = FDir.filePath("click.wav");
  ASSERT_TRUE(WriteWav16(click, ClickTrack(12, 120)));
  TForm2& f = Open(click);
  QTest::mouseClick(W<QPushButton>("Button1"), Qt::LeftButton);
  EXPECT_FALSE(W<QPushButton>("Button1")->isEnabled());
  EXPECT_TRUE(W<QProgressBar>("ProgressBar1")->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.BpmRunning(); }, 30000));
  EXPECT_EQ(W<QLineEdit>("Edit5")->text(), QStringLiteral("120"));
  EXPECT_TRUE(W<QPushButton>("Button1")->isEnabled());
  EXPECT_FALSE(W<QProgressBar>("ProgressBar1")->isVisible());
  FForm.reset();

  const QString broken = FDir.filePath("broken.wav");
  {
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(3000, '\x22'));
  }
  ASSERT_TRUE(MutagenSetApe(broken, {"BPM=99"}));
  TForm2& g = Open(broken);
  FErrors.clear();
  g.Button1Click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !g.BpmRunning(); }, 30000));
  EXPECT_EQ(W<QLineEdit>("Edit5")->text(), QStringLiteral("99"));
  ASSERT_EQ(FErrors.size(), 1);
  EXPECT_TRUE(FErrors[0].startsWith("Error: ")) << FErrors[0].toStdString();
}

// Closing while the detection runs cancels it; its result never reaches the file.
TEST_F(CueWindow, CloseCancelsARunningBpmDetection) {
  const QString path = FDir.filePath("long.wav");
  ASSERT_TRUE(WriteWav16(path, ClickTrack(240, 100, 22050)));
  TForm2& f = Open(path);
  const QByteArray before = FileBytes(path);
  f.Button1Click();
  QTest::qWait(50);
  f.close();  // cancels and joins the worker
  QTest::qWait(100);
  EXPECT_TRUE(W<QLineEdit>("Edit5")->text().isEmpty());
  FForm.reset();
  EXPECT_EQ(FileBytes(path), before);
}

TEST_F(CueWindow, ATypedLanguageJoinsTheListOnce) {
  const QString path = Track("t.wav", 3);
  SystemIni().SetLanguagesList("English\r\nGerman");
  ASSERT_TRUE(SystemIni().Save());
  TForm2& f = Open(path);
  auto* combo = W<QComboBox>("ComboBox4");
  EXPECT_EQ(combo->count(), 2);
  TypeInto(combo, "Dutch");
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 1);
  EXPECT_EQ(Read(path).Language, QStringLiteral("Dutch"));
  SystemIni().SetLanguagesList({});
  SystemIni().Read();
  EXPECT_EQ(SystemIni().LanguagesList(), QStringLiteral("English\r\nGerman\r\nDutch"));
  FForm.reset();

  // Another letter case adds nothing, and system.ini is not written.
  const QByteArray settings = FileBytes(SystemIni().FileName());
  TForm2& g = Open(path);
  TypeInto(W<QComboBox>("ComboBox4"), "german");
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(g.ExitCode(), 1);
  EXPECT_EQ(FileBytes(SystemIni().FileName()), settings);
}

TEST_F(CueWindow, TheLanguageEditorReplacesTheList) {
  const QString path = Track("t.wav", 3);
  Open(path);
  auto* combo = W<QComboBox>("ComboBox4");
  TypeInto(combo, "Typed");
  FLanguageAnswer = QStringLiteral("Polish\r\nCzech");
  QTest::mouseClick(W<QPushButton>("btn1"), Qt::LeftButton);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1), QStringLiteral("Czech"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Typed"));
  SystemIni().SetLanguagesList({});
  SystemIni().Read();
  EXPECT_EQ(SystemIni().LanguagesList(), QStringLiteral("Polish\r\nCzech"));
}

TEST_F(CueWindow, DeleteAdditionalInfoRemovesOnlyTheCustomFields) {
  NEED_MUTAGEN();
  const QString path = Track("t.mp3", 3, {"CueIn=500", "Rating=3"});
  {
    TPlaylistEntry t = Read(path);
    t.hastag = true;
    t.title = "Old";
    ASSERT_TRUE(WriteTrackInfo(path, t, wfCustomFields));
  }
  TForm2& f = Open(path);
  TypeInto(W<QLineEdit>("Edit1"), "New");
  W<QCheckBox>("CheckBox1")->setChecked(true);
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 1);
  const TPlaylistEntry t = Read(path);
  EXPECT_EQ(t.title, QStringLiteral("Old"));
  EXPECT_EQ(t.CueIn, -1);
  EXPECT_EQ(t.Rating, 0);
  EXPECT_TRUE(MutagenApeItems(path).isEmpty());
}

// A write that fails keeps the window open with the writer's message and exit code 0.
TEST_F(CueWindow, AFailedWriteKeepsTheWindowOpen) {
  const QString path = Track("t.mp3", 3);
  TForm2& f = Open(path);
  TypeInto(W<QLineEdit>("Edit1"), "New");
  // The file turns into a folder behind the window's back.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir().mkdir(path));
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 0);
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(FErrors.isEmpty());
}

// Without a file there is nothing to write: OK closes with exit code 0.
TEST_F(CueWindow, WithoutAFileOkWritesNothing) {
  TForm2& f = Open(QString());
  EXPECT_TRUE(f.FileName().isEmpty());
  EXPECT_EQ(f.AuditionChannel(), 0u);
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 0);
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(CueWindow, PlayCountTakesDigitsOnly) {
  NEED_MUTAGEN();
  const QString path = Track("t.wav", 3, {"PlayCount=12"});
  TForm2& f = Open(path);
  auto* count = W<QLineEdit>("Edit6");
  count->setFocus();
  QTest::keyClick(count, Qt::Key_End);
  QTest::keyClicks(count, "x4");
  EXPECT_EQ(count->text(), QStringLiteral("124"));
  QTest::mouseClick(W<QPushButton>("Button2"), Qt::LeftButton);
  EXPECT_EQ(f.ExitCode(), 1);
  EXPECT_EQ(Read(path).PlayCount, 124);
}

// Resizing rebuilds the waveform image once, after the resizing has stopped.
TEST_F(CueWindow, ResizingRedrawsTheWaveformOnceAfterwards) {
  const QString path = Track("t.wav", 5);
  TForm2& f = Open(path);
  QTest::qWait(300);
  const int before = f.View()->RebuildCount();
  for (int w = 760; w <= 860; w += 20) {
    f.resize(w, f.height());
    QCoreApplication::processEvents();  // each size is laid out and painted
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.View()->RebuildCount() > before; }, 2000));
  QTest::qWait(400);
  EXPECT_EQ(f.View()->RebuildCount(), before + 1);
}

TEST_F(CueWindow, SpaceTypesInTextFieldsAndPlaysElsewhere) {
  const QString path = Track("t.wav", 10);
  TForm2& f = Open(path);
  auto* title = W<QLineEdit>("Edit1");
  title->setFocus();
  QTest::keyClicks(title, "a b");
  EXPECT_EQ(title->text(), QStringLiteral("a b"));
  EXPECT_NE(snd::ChannelIsActive(f.AuditionChannel()), snd::TActive::Playing);
  f.View()->setFocus();
  QTest::keyClick(f.View(), Qt::Key_Space);
  EXPECT_EQ(snd::ChannelIsActive(f.AuditionChannel()), snd::TActive::Playing);
  QTest::keyClick(f.View(), Qt::Key_Space);
  EXPECT_EQ(snd::ChannelIsActive(f.AuditionChannel()), snd::TActive::Paused);
}

// Zoom limits, a click at the middle, Home and End, and what the view draws
// at zoom 1 and 8 of a file whose first second is silent.
TEST_F(CueWindow, ZoomClickAndTheDrawnWaveform) {
  const QString path = FDir.filePath("z.wav");
  ASSERT_TRUE(WriteWav16(path, SilenceToneSilence(1.0, 6.0, 1.0)));
  TForm2& f = Open(path);
  WaitForDetection();
  TAudioPaint* ap = f.View();
  const int w = ap->width();
  QTest::mouseClick(ap, Qt::LeftButton, {}, QPoint(w / 2, ap->height() / 2));
  EXPECT_EQ(ap->CursorPos(), ap->FileLen / 2);
  QTest::keyClick(ap, Qt::Key_End);
  EXPECT_EQ(ap->CursorPos(), ap->FileLen);
  QTest::keyClick(ap, Qt::Key_Home);
  EXPECT_EQ(ap->CursorPos(), 0);

  const QColor back = ap->ColorBack();
  auto columnIsBlank = [&](const QImage& img, int x) {
    for (int y = 0; y < img.height(); y += 3)
      if (y < img.height() / 2 - 2 || y > img.height() / 2 + 2)
        if (img.pixelColor(x, y) != back) return false;
    return true;
  };
  const QImage zoom1 = ap->grab().toImage();
  const QImage zoom8 = [&] {
    ap->SetVZoom(8);
    return ap->grab().toImage();
  }();
  const QString grabs = qEnvironmentVariable("CUEBENCH_GRAB_DIR");
  if (!grabs.isEmpty()) {
    zoom1.save(grabs + "/zoom1.png");
    zoom8.save(grabs + "/zoom8.png");
  }
  // Zoom 1: an eighth of the width is silent at each end, the middle is drawn.
  EXPECT_TRUE(columnIsBlank(zoom1, w / 16));
  EXPECT_FALSE(columnIsBlank(zoom1, w / 2));
  // Zoom 8, scrolled to the start: one second is the whole width, all silent
  // but the last few columns (the markers stand elsewhere).
  EXPECT_TRUE(columnIsBlank(zoom8, w / 2));

  int zoomIns = 0;
  ap->SetVZoom(1);
  while (ap->VZoom() < 50) {
    f.ZoomIN1Click();
    ++zoomIns;
  }
  EXPECT_EQ(zoomIns, 10);
  ap->SetVZoom(0.5);
  EXPECT_EQ(ap->VZoom(), 1.0f);
}

}  // namespace
