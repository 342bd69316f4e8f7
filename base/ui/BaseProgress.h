#pragma once
// The two progress windows of the library: the add progress window (adding
// folders and files, the count pass) and the maintenance progress form. Both
// block the main window while they are shown, so no command can change the
// library under a running one; the work itself runs on other threads and the
// window's thread keeps painting and taking the cancel.
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

// Lives for one add or one count pass; its owner deletes it when the run ends.
class TProgress_window : public QWidget {
  Q_OBJECT
 public:
  explicit TProgress_window(QWidget* owner);
  // The current step, and whether the scan line ("Scan: " and the folder) shows.
  void SetStep(const QString& text, bool scanning);
  void SetFolder(const QString& folder);
  void SetPercent(int percent);
  const std::atomic<bool>& Cancel() const { return FCancel; }
  void ClearCancel() { FCancel = false; }

  QLabel* lbCurOp;
  QLabel* Label19;
  QLabel* Label18;
  QProgressBar* ProgressBar1;
  QPushButton* Button9;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::atomic<bool> FCancel{false};
};

class TProgressForm : public QWidget {
  Q_OBJECT
 public:
  explicit TProgressForm(QWidget* owner);
  void ShowProgress(const QString& text);
  // percent < 0 leaves the bar; the second line becomes text.
  void ProgressStep(double percent, const QString& text = {});
  void HideProgress();
  const std::atomic<bool>& Cancel() const { return FCancel; }

  QLabel* Label1;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label2;
  QProgressBar* ProgressBar1;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::atomic<bool> FCancel{false};
  QElapsedTimer FStartTime;
};
