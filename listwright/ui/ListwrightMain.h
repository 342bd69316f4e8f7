#pragma once
// The generator window: six steps describing a playlist, the options page,
// presets, Generate, Save to file and Send to player; also the unattended run
// the player starts with a preset name.
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "Generator.h"
#include "MessageBus.h"
#include "Preset.h"
#include "Translation.h"
#include "ZwPosSave.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class TTabSheet;
class TUpDown;

// What the window asks of the user outside itself; tests replace them.
// folder is where a file dialog opens.
struct TWindowDialogs {
  // Path chosen to open, empty when cancelled.
  std::function<QString(QWidget*, const QString& filter, const QString& folder)> openFile;
  std::function<QStringList(QWidget*, const QString& filter, const QString& folder)> openFiles;
  std::function<QString(QWidget*, const QString& filter, const QString& defaultSuffix, const QString& folder)>
      saveFile;
  std::function<void(QWidget*, const QString& caption, const QString& text)> error;
  std::function<void(QWidget*, const QString& caption, const QString& text)> info;
};
TWindowDialogs StandardDialogs();

class TListwrightWnd : public QWidget {
  Q_OBJECT
 public:
  // arguments: the command line after the program name (library, "hidden", preset).
  explicit TListwrightWnd(const QStringList& arguments, QWidget* parent = nullptr);
  ~TListwrightWnd() override;

  // Runs the start of the window's life; called by the first show, and by the
  // program itself for an unattended run, which then generates and closes.
  void FormShow();
  bool IsHidden() const { return FHidden; }
  // 1 after a failed generation, else 0.
  int ExitCode() const { return FExitCode; }
  platform::THandle PlayerWindow() const { return FPlayerWindow; }
  platform::THandle Handle() const;
  QString OutputFile() const { return FOutputFile; }
  QString OptionsFile() const { return FOptionsFile; }
  TGenerator& Generator() { return FGenerator; }
  void SetDialogs(TWindowDialogs dialogs) { FDialogs = std::move(dialogs); }
  // Prints every item of each generated playlist as a JSON line on standard
  // output (ExplainLine) in place of the trace of the artist tests.
  void SetExplain(bool on);
  // What the last generation wrote, as the playlist page shows it.
  const std::vector<TPlacedItem>& PlacedItems() const { return FItems; }
  // Where the file dialogs open: the last folder used (also in an earlier run),
  // else the data folder's Playlist/ (playlists) or Database/ (libraries).
  QString PlaylistFolder() const;
  QString LibraryFolder() const;

  // Presets: the folder of the data folder, loading into and reading from the controls.
  QString PresetFolder() const;
  void LoadPresetFile(const QString& fileName);
  TGenPreset PresetFromControls() const;
  void FillPresetList();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Return presses the focused button, else Generate; Escape closes the window
  // (a drop-down list that is open takes its Escape itself).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void TranslateForm();
  void FormClose();
  int32_t OnBusMessage(const platform::TBusMessage& message);
  void SetResult(const QString& text, const QColor& color);
  QString S(int index) const { return FTexts[index]; }
  // A message text of lang_g.ini [Strings] under a key of its own, with its built-in text.
  QString Str(const char* key, const char* builtIn) const;
  // s4 with the count, in the plural form the language asks for.
  QString LibraryCountText(int count) const;
  // Loads the library the choice names and shows its count; the default
  // library's button names the file when it is not there.
  void UpdateLibrary();
  QString ChosenLibrary() const;
  void ShowPlaylist();
  void UpdateDisabledReasons();
  // An unattended run that cannot do its work: one line on standard error, exit code 1.
  void FailUnattended(const QString& cause);
  void ShowError(const QString& caption, const QString& text);
  QStringList MemoLines() const;

  // Handlers.
  void cbTrackClick(QObject* sender);
  void cbRandClick();
  void CheckBox2Click();
  void CheckBox3Click();
  void cbRotationClick();
  void cbJinglClick();
  void cbClockClick();
  void cbAdsClick();
  void Button1Click();
  void Button2Click();
  void ComboBox1Select();
  void Button3Click(QObject* sender);
  void Button6Click();
  void Button7Click();
  void Button8Click();
  void Button9Click();
  void Button10Click();
  void Button11Click();
  void Button13Click();
  void TrackBarChange();

  QStringList FArguments;
  bool FHidden = false;
  bool FShown = false;
  bool FClosed = false;
  bool FExclusion = false;  // re-entrancy of the two do-not-repeat boxes
  int FExitCode = 0;
  int FMode = 1;
  int FRotationOrder = 1;
  int FJingleOrder = 1;
  QString FDefaultLibrary;
  QString FLibraryPath;
  QString FOutputFile;
  QString FOptionsFile;
  QStringList FTexts;  // s0..s4
  TTranslationStrings FStrings;
  QString FDefBaseCaption;
  QString FLastPlaylistFolder;
  QString FLastLibraryFolder;
  bool FExplain = false;
  std::vector<TPlacedItem> FItems;
  std::unique_ptr<TZwPosSave> FPosSave;
  platform::THandle FPlayerWindow = 0;
  TGenOptions FOptions;
  TGenerator FGenerator;
  TWindowDialogs FDialogs;
  std::unique_ptr<platform::TMessageEndpoint> FEndpoint;

  // Controls (owned by the window through Qt's parent chain).
  QLabel* Label1;
  QComboBox* ComboBox1;
  QPushButton* Button1;
  QPushButton* Button2;
  QLabel* Label13;
  QLabel* Label11;
  QLabel* Label12;
  QLabel* Label14;
  QLabel* Label15;
  QPushButton* Button8;
  QPushButton* Button7;
  QPushButton* Button9;
  QPushButton* Button11;
  QPushButton* Button10;
  QPushButton* Button12;
  QTabWidget* PageControl1;
  TTabSheet* TabSheet[8];  // 1-6 the steps, 7 the options, 8 the generated playlist
  QTableWidget* PlaylistView;
  // Step 1
  QRadioButton* cbTrack;
  QLineEdit* Edit7;
  TUpDown* UpDown3;
  QRadioButton* cbTime;
  QLineEdit* Edit8;
  TUpDown* UpDown4;
  QLabel* Label2;
  QCheckBox* CheckBox1;
  QLineEdit* Edit9;
  TUpDown* udBegTime;
  QLabel* Label10;
  QGroupBox* GroupBox1;
  QRadioButton* rbBaseDef;
  QRadioButton* rbBaseFile;
  QLineEdit* Edit1;
  QPushButton* Button13;
  // Step 2
  QLabel* Label16;
  QCheckBox* cbRand;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QCheckBox* cbFromList;
  QLabel* Label3;
  QLineEdit* edComment;
  // Step 3
  QCheckBox* cbRotation;
  QRadioButton* cbRand_r;
  QRadioButton* cbList_r;
  QLabel* Label4;
  QLineEdit* Edit2;
  TUpDown* UpDown1;
  QLabel* Label5;
  QLineEdit* Edit3;
  QPushButton* Button3;
  // Step 4
  QCheckBox* cbJingl;
  QRadioButton* rbJin0;
  QRadioButton* rbJin1;
  QLabel* Label7;
  QLineEdit* Edit4;
  TUpDown* UpDown2;
  QLabel* Label6;
  QLineEdit* Edit5;
  QPushButton* Button4;
  // Step 5
  QCheckBox* cbClock;
  QLabel* Label8;
  QLineEdit* Edit6;
  QPushButton* Button5;
  // Step 6
  QCheckBox* cbAds;
  QPushButton* Button6;
  QPlainTextEdit* Memo1;
  // Options
  QSlider* TrackBar1;
  QSlider* TrackBar2;
  QSlider* TrackBar3;
  QSlider* TrackBar4;
  QSlider* TrackBar5;
  QLabel* Label17;
  QLabel* Label20;
  QLabel* Label24;
  QLabel* Label30;
};
