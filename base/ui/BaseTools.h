#pragma once
// The library window's track and tool commands: track properties (the track
// tool for one row, the tag editor for several), statistics, the mini player
// (double click, Enter or Space in the list) and the settings dialog. Each
// handler reads the window, calls the core and shows the result.
#include <QObject>
#include <functional>
#include <memory>

#include "BaseTagEdit.h"

class QTimer;
class TBase_main_window;
class TStatThrd;
class TStatFrm;
class TTagEdit;
class TFrmMiniPlayer;
class TOptFrm;

class TBaseTools : public QObject {
  Q_OBJECT
 public:
  // Enables the window's commands of this unit and connects them.
  explicit TBaseTools(TBase_main_window* window);
  ~TBaseTools() override;

  // How the track tool is started; tests put a stand-in here.
  std::function<TTrackToolLaunch(const QString& fileName)> TrackTool = TrackToolLaunch;
  // Called with each dialog before it is shown modally (tests drive them from here).
  std::function<void(TTagEdit*)> OnTagEditShown;
  std::function<void(TStatFrm*)> OnStatFrmShown;
  std::function<void(TFrmMiniPlayer*)> OnMiniPlayerShown;
  std::function<void(TOptFrm*)> OnOptFrmShown;

  void aTrackPropsExecute();
  void aStatsExecute();
  // The statistics thread has ended.
  void Thrd_done();
  // Plays the first selected row in the mini player; false when none is selected.
  bool PlaySelected();
  void aPrefsExecute();
  bool StatsRunning() const { return FThread != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunTrackTool(size_t row);
  void RunTagEditor(const std::vector<size_t>& rows);
  void Timer2Timer();
  std::vector<size_t> SelectedRows() const;
  QString LangFile() const;

  TBase_main_window& W;
  std::unique_ptr<TStatThrd> FThread;
  bool FThreadDone = false;
  QTimer* Timer2;
  QObject* FList = nullptr;  // the library list whose keys play
};
