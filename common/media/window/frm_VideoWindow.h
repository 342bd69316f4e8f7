#pragma once
// The video output window: black, on top, 426 x 286 at first, its position
// kept in "video.ini" of the data folder. It draws the pictures of the video
// players shown in it fitted with their proportions; the cursor hides after
// 2 s without movement over it and comes back after about ten movements;
// double click, Enter or F4 toggle full screen on the monitor it is on.
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "MediaSources.h"
#include "VideoPlayer.h"

class TZwPosSave;

// The monitor full screen goes to: requested when it exists (0 .. count - 1),
// else the one the window is on.
int FullscreenMonitor(int requested, int count, int windowMonitor);

class TVideoWindowFrm : public QWidget, public TVideoSink {
  Q_OBJECT
 public:
  explicit TVideoWindowFrm(QWidget* parent = nullptr);
  ~TVideoWindowFrm() override;

  void SetFullscreen(int monitor);
  void ExitFullscreen();
  void ToggleFullScreenMode();
  bool IsFullscreen() const { return FIsFullscreen; }
  bool CursorHidden() const { return cursor().shape() == Qt::BlankCursor; }
  // Shows the window as the playback channel asks for a video.
  void ApplyRequest(const TVideoWindowRequest& request);
  // The rectangle the current picture is drawn in (logical pixels).
  QRect PictureRect() const;
  QImage CurrentPicture() const { return FPicture; }

  // TVideoSink
  QSize PictureArea() const override;
  void ShowPicture(const QImage& picture, int64_t ptsMs) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void IdleCheck();

  int FSkip = 0;
  QCursor OldCursor;
  QElapsedTimer FClock;
  qint64 FLastCursorMove = 0;
  bool IsFullscreenFlag() const { return FIsFullscreen; }
  bool FIsFullscreen = false;
  Qt::WindowFlags FOldStyle;
  QRect FOldRect;
  QImage FPicture;
  QTimer FIdle;
  std::unique_ptr<TZwPosSave> FPosSave;
  bool FRestored = false;
};

// The process's video window, made on first use (a QApplication must exist).
TVideoWindowFrm* VideoWindow();
// Registers the video player with the playback channel: videos play in the
// process's video window, and the screen saver is held off while one plays.
void RegisterVideoOutput();
