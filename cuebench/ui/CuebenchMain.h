#pragma once
// The track tool's window: the tag text and the suite's per-track fields of
// one file, its waveform with the seven cue points and their audition, BPM
// and automatic start/end detection; OK writes everything back into the tags.
#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "BaseType.h"
#include "CuePoints.h"
#include "DetectPointsThrd.h"
#include "SoundLib.h"
#include "TrackReadThrd.h"
#include "Workers.h"
#include "ZwPosSave.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class TAudioPaint;

// What the window asks of the user outside itself; tests replace them.
struct TCueDialogs {
  std::function<void(QWidget*, const QString& caption, const QString& text)> error;
  // Shows the language list editor; the new list, or none when cancelled.
  std::function<std::optional<QString>(QWidget*, const QString& list)> editLanguages;
};
TCueDialogs StandardCueDialogs();

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  // arguments: the command line after the program name; the first is the file.
  explicit TForm2(const QStringList& arguments, QWidget* parent = nullptr);
  ~TForm2() override;

  void SetDialogs(TCueDialogs dialogs) { FDialogs = std::move(dialogs); }
  // 1 after OK wrote the file, else 0.
  int ExitCode() const { return FExitCode; }
  QString FileName() const { return FN; }
  int64_t FileLenMs() const { return FFileLenMs; }
  airvane::sound::THandle AuditionChannel() const { return Chan; }
  TAudioPaint* View() const { return AP; }
  bool ReaderRunning() const { return FReader && FReader->Running(); }
  bool BpmRunning() const { return FBpmRunning; }
  bool DetectionRunning() const { return FDetectRunning; }

  // The handlers the controls call, public so tests can drive them.
  void Button1Click();         // Detect BPM
  void Button2Click();         // OK
  void Button6Click(int tag);  // every "Set"
  void Button7Click(int tag);  // every test button
  void Button18Click();        // Stop (F5)
  void ZoomIN1Click();
  void ZoomOut1Click();
  void Timer1Timer();
  // The start/end detection's result arriving on the window's thread.
  void DetectionDone(std::optional<TPointProposal> proposal);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void FormCreate();
  void FormShow();
  void FormClose();
  void LoadTrack();
  void LoadPoints(const TPlaylistEntry& t);
  void FillLanguages();
  void Timer2Timer();
  void tmrresizetimerTimer();
  void btn1Click();
  void feStartChange(int tag);
  void PointTicked(int tag, bool ticked);
  void TickPoint(int tag, bool ticked);
  void PlaceMarker(int tag);
  void APClick();
  void APDblClick();
  void APMouseDown(Qt::MouseButton button, int x, int y);
  void APKeyDown(int key);
  void ScrollBar1Change(int value);
  void StartReader();
  void ReaderDone(TWaveData data);
  void StartDetection();
  void BpmProgress(int percent);
  void BpmDone(TBpmResult result);
  void StopWorkers();
  void OpenAudition();
  bool WriteTrack();
  void AddTypedLanguage();
  void ShowError(const QString& text);
  bool PointsReady() const;

  QStringList FArguments;
  QString FN;
  airvane::sound::THandle Chan = 0;
  bool FDisableSpinEditChangeEvent = true;
  int64_t FFileLenMs = 0;
  int FExitCode = 0;
  bool FShown = false;
  bool FClosed = false;
  bool FLoading = false;
  bool FCodeTick = false;
  std::array<bool, 2> FOpenedDevice{};  // the no-sound and the default device, when this window opened them
  int FDefaultDevice = -1;
  TCueDialogs FDialogs;
  std::unique_ptr<TZwPosSave> ZwPosSave1;

  // What was read, so the fields the user leaves alone are written back as read.
  TPlaylistEntry FLoaded;
  QString FShownComment;
  std::array<int32_t, PointCount> FLoadedPoint{};
  std::array<bool, PointCount> FPointEdited{};  // write the edit's value, not the loaded one
  std::array<bool, PointCount> FUserTouched{};  // the user typed, set or (un)ticked the point
  bool FRatingTouched = false;
  bool FGenderTouched = false;
  bool FPlayCountTouched = false;

  std::unique_ptr<TTrackReadThrd> FReader;
  bool FReaderDelivered = false;
  std::unique_ptr<TBpmDetectThrd> FBpm;
  bool FBpmRunning = false;
  std::unique_ptr<TDetectPointsThrd> FDetect;
  bool FDetectRunning = false;
  QElapsedTimer FResizeNoted;

  // Controls (owned through Qt's parent chain).
  QGroupBox* GroupBox1;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QComboBox* ComboBox1;
  QPlainTextEdit* Memo1;
  QLineEdit* Edit5;
  QPushButton* Button1;
  QProgressBar* ProgressBar1;
  QComboBox* ComboBox2;
  QComboBox* ComboBox3;
  QComboBox* ComboBox4;
  QPushButton* btn1;
  QGroupBox* GroupBox2;
  QLineEdit* Edit6;
  QLineEdit* Edit8;
  QLineEdit* Edit9;
  QLabel* Label8;
  QComboBox* ComboBox5;
  QPushButton* Button19;
  QFrame* Bevel1;
  TAudioPaint* AP;
  QLabel* StaticText1;
  QMenu* PopupMenu1;
  QPushButton* ZoomInButton;
  QPushButton* ZoomOutButton;
  QScrollBar* ScrollBar1;
  QFrame* pnl1;
  std::array<QCheckBox*, PointCount> FCheck{};
  std::array<QDoubleSpinBox*, PointCount> FEdit{};
  std::array<QPushButton*, PointCount> FSet{};
  std::array<QPushButton*, PointCount> FTest{};
  QPushButton* Button18;
  QLabel* Label12;
  QLabel* Label13;
  QLineEdit* Edit7;
  QCheckBox* CheckBox1;
  QPushButton* Button2;
  QPushButton* Button3;
  QTimer* Timer1;
  QTimer* Timer2;
  QTimer* tmrresizetimer;
};
