#pragma once
// The waveform view: the file's peak data drawn once into a cached image,
// with the play cursor and the cue markers drawn over it on every paint;
// horizontal zoom 1 .. 50 and scrolling; a left click moves the cursor.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "AudioPaintCore.h"
#include "TrackReadThrd.h"

// One cue marker: a vertical line at Pos with a caption box at YPos.
class TAPLabel {
 public:
  QString Caption;
  int64_t Pos = -1;  // milliseconds from the start of the file; -1 = not placed (not drawn)
  int YPos = 0;      // top edge of the caption box, pixels
  QColor BackColor = Qt::red;
};

class TAudioPaint : public QWidget {
  Q_OBJECT
 public:
  explicit TAudioPaint(QWidget* parent = nullptr);

  // Takes the reader's result: the view shows it from now on.
  void SetData(TWaveData data);

  int64_t CursorPos() const { return FCursorPos; }
  // Repaints only when the value changed; the cached image is reused.
  void SetCursorPos(int64_t bytes);
  float VZoom() const { return FVZoom; }
  void SetVZoom(double zoom);
  int ScrollPos() const { return FScrollPos; }
  void SetScrollPos(int pos);
  QColor ColorBack() const { return FColorBack; }
  void SetColorBack(QColor c);
  QColor ColorLine() const { return FColorLine; }
  void SetColorLine(QColor c);
  // Rebuilds the cached image at the next paint.
  void NeedRepaint();

  // The markers, in insertion order; the view owns them.
  TAPLabel* AddLabel(std::unique_ptr<TAPLabel> label);
  const std::vector<std::unique_ptr<TAPLabel>>& Labels() const { return FLabels; }

  bool DataReady = false;
  float AvgFD = 1;
  float MaxFD = 1;
  int64_t FileLen = 1;
  int32_t BytesInSecond = 0;
  std::vector<int8_t> FileData;
  TPeakLevels Levels;

  // The geometry of the current size, zoom and scroll, in logical pixels.
  TViewGeometry Geometry() const;
  // How many times the cached image was rebuilt (for tests of the cache).
  int RebuildCount() const { return FRebuilds; }

 signals:
  void Clicked();
  void DoubleClicked();
  void MouseDown(Qt::MouseButton button, int x, int y);
  void KeyDown(int key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void RebuildImage();

  int64_t FCursorPos = 0;
  QColor FColorLine = QColor(0, 0, 128);  // navy
  QColor FColorBack = QColor(255, 255, 255);
  QImage FBufferBmp;
  QPixmap FCache;
  bool FRedrawRequired = true;
  float FVZoom = 1;
  int FScrollPos = 0;
  int FRebuilds = 0;
  bool FPressed = false;
  std::vector<std::unique_ptr<TAPLabel>> FLabels;
};
