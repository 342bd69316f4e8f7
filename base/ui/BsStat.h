#pragma once
// The statistics window: the quick figures at once, the others from the
// worker as they are ready ("<wait>" until then).
#include <QDialog>
#include <functional>
#include <optional>

#include "BaseStats.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TBaseList;

class TStatFrm : public QDialog {
  Q_OBJECT
 public:
  // libraryTotal: the main window's library duration text.
  TStatFrm(const TBaseList& list, const QString& libraryTotal, QWidget* parent = nullptr);
  void Translate(const QString& translationFile);

  // Called once the window is on screen: starts the worker.
  std::function<void()> OnShown;
  // The track information box; tests replace it.
  std::function<void(QWidget*, const QString& caption, const QString& text)> ShowInformation;

  // From the worker, on this window's thread.
  void ShowQuickFigures(const TStatFigures& figures);
  void ShowProgress(int percent);
  void ShowAllFigures(const TStatFigures& figures);
  // The shortest (Label15) or longest (Label16) track: its information box.
  void Label15Click(QLabel* link);

  QLabel* Label11;
  QLabel* Label12;
  QLabel* Label13;
  QLabel* Label14;
  QLabel* Label15;
  QLabel* Label16;
  QLabel* Label17;
  QLabel* Label19;
  QLabel* Label20;
  QLabel* Label23;
  QProgressBar* Gauge1;
  QPushButton* Button1;
  QTimer* Timer2;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetTexts(const TStatFigures& figures);
  std::optional<TPlaylistEntry> EntryAt(long position) const;

  const TBaseList& FList;
  uint64_t FGeneration;
  std::optional<TPlaylistEntry> FShortest, FLongest;  // none: the "NO" record
  bool FStarted = false;
};
