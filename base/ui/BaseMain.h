#pragma once
// The music library's main window: the library list with its filter boxes,
// counters and totals, the library file commands, the menus of every command
// of the program (those still to come are shown disabled), settings, window
// position and translation, and the endpoint the player shows the window by.
#include <QFutureWatcher>
#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "BaseLibrary.h"
#include "MessageBus.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolBar;
class TBaseIni;
class TLibraryModel;
class TZwPosSave;

// What the window asks of the user outside itself; tests replace them.
struct TBaseDialogs {
  // A file to open, empty when cancelled; preset is the current name or empty.
  std::function<QString(QWidget*, const QString& filter, const QString& preset)> openFile;
  // A file to save to, empty when cancelled.
  std::function<QString(QWidget*, const QString& filter, const QString& suffix, const QString& preset)>
      saveFile;
  // A question with the given buttons; returns the button pressed.
  std::function<int(QWidget*, const QString& caption, const QString& text, int buttons)> question;
  std::function<void(QWidget*, const QString& caption, const QString& text)> error;
  // Opens a help page or link; false when it could not be opened.
  std::function<bool(const QUrl&)> openUrl;
};
TBaseDialogs StandardBaseDialogs();

class TBase_main_window : public QMainWindow {
  Q_OBJECT
  // The commands of adding, maintenance and export (BaseCommands.cpp).
  friend class TBaseCommands;

 public:
  // arguments: the command line after the program name.
  explicit TBase_main_window(const QStringList& arguments, QWidget* parent = nullptr);
  ~TBase_main_window() override;

  TBaseLibrary& Library() { return FLibrary; }
  TBaseCommandLine CommandLine() const { return FCommandLine; }
  platform::THandle PlWnd() const { return FCommandLine.playerWindow; }
  platform::THandle Handle() const;
  QString BFName() const { return FLibrary.BFName(); }
  bool Modified() const { return FLibrary.Modified(); }
  bool InSearch() const { return FInSearch; }
  TBaseIni* Settings() const { return FSettings.get(); }
  void SetDialogs(TBaseDialogs dialogs) { FDialogs = std::move(dialogs); }
  TLibraryModel* Model() const { return FModel; }

  // Commands.
  void OpenLibrary(const QString& fileName);
  void aNewExecute();
  void aOpenExecute();
  bool aSaveExecute();
  bool aSaveAsExecute();
  void aDeleteExecute();
  void aClearExecute();
  void aSelectAllExecute();
  void InvertSelectionClick();
  // The filter pass over the boxes' texts (runs off the window's thread; the
  // result is shown when it comes, and a pass for newer texts follows).
  void Button3Click();
  void Button4Click();  // reset
  void ListView1ColumnClick(int column);
  void ShowTrackCounts(size_t count);
  void CalcTotalTime(int flag);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Track properties, statistics, the mini player and the settings (BaseTools.cpp).
  friend class TBaseTools;

  void BuildActions();
  void BuildMenus();
  void BuildControls();
  void FormShow();
  void ReadMessages();
  void TranslateWindow();
  void ApplySettings();
  void StoreSettings();
  void SaveSettingsAndPosition();
  bool ConfirmSave();
  bool WriteLibrary(const QString& fileName);
  void ShowBFName();
  void LibraryChanged();
  void StartFilterPass();
  void FilterPassDone();
  std::vector<TRowRange> SelectedRanges() const;
  void SelectRow(long row);
  void ShowHelp(const QString& page);
  void ShowAbout();
  int32_t OnBusMessage(const platform::TBusMessage& message);
  QString Msg(const char* key) const;
  QAction* MakeAction(const char* name, const char* text, QKeySequence shortcut = {}, bool enabled = true);

  QStringList FArguments;
  TBaseCommandLine FCommandLine;
  TBaseLibrary FLibrary;
  std::unique_ptr<TBaseIni> FSettings;
  std::unique_ptr<TZwPosSave> FPosSave;
  std::unique_ptr<platform::TMessageEndpoint> FEndpoint;
  TBaseDialogs FDialogs;
  QHash<QString, QString> FMessages;  // the Base message table
  QString FExportFile;
  bool FShown = false;
  bool FClosed = false;
  bool FInSearch = false;  // FInSearch: a filter pass runs
  QFutureWatcher<TFilterResult> FPass;

  TLibraryModel* FModel;

 public:
  // Controls and actions (owned through Qt's parent chain), named as in the
  // translation files.
  QTableView* ListView1;
  QLineEdit* Edit[kFilterFieldCount];
  QLabel* EditLabel[kFilterFieldCount];
  QPushButton* Button3;
  QPushButton* Button4;
  QLabel* Label5;  // library name
  QLabel* Label2;  // "Tracks" (word)
  QLabel* Label3;
  QLabel* Label14;  // "Found" (word)
  QLabel* Label15;
  QLabel* Label16;  // "Duration" (word)
  QLabel* Label17;
  QLabel* Label1;  // "Selected" (word)
  QLabel* Label20;
  QLabel* StatusPanel1;
  QLabel* StatusPanel2;
  QProgressBar* ProgressBar1;
  QToolBar* ToolBar1;
  QMenu* PopupMenu1;

  QAction* aNew;
  QAction* aOpen;
  QAction* aSave;
  QAction* aSaveAs;
  QAction* aExit;
  QAction* aTrackProps;
  QAction* aDelete;
  QAction* aDeleteFile;
  QAction* aClear;
  QAction* aSelectAll;
  QAction* aInvert;
  QAction* aRemoveMissing;
  QAction* aRemoveDupes;
  QAction* aUpdateInfo;
  QAction* aAddFolder;
  QAction* aAddFile;
  QAction* aNoDupes;
  QAction* aAddAudio;
  QAction* aAddVideo;
  QAction* aSavePlaylist;
  QAction* aExport;
  QAction* aToEnd;
  QAction* aAfterPlaying;
  QAction* aAfterCursor;
  QAction* aStats;
  QAction* aRecount;
  QAction* aPrefs;
  QAction* aContents;
  QAction* aAbout;
  QAction* aCopyFiles;
  QActionGroup* FInsertPosition;
};
