#include "AudioPaint.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

TAudioPaint::TAudioPaint(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

void TAudioPaint::SetData(TWaveData data) {
  FileData = std::move(data.FileData);
  Levels = std::move(data.Levels);
  MaxFD = data.MaxFD;
  AvgFD = data.AvgFD;
  FileLen = data.FileLen;
  BytesInSecond = data.BytesInSecond;
  DataReady = true;
  NeedRepaint();
}

void TAudioPaint::SetCursorPos(int64_t bytes) {
  if (bytes == FCursorPos) return;
  FCursorPos = bytes;
  update();
}

void TAudioPaint::SetVZoom(double zoom) {
  FVZoom = ClampZoom(zoom);
  NeedRepaint();
}

void TAudioPaint::SetScrollPos(int pos) {
  FScrollPos = pos;
  NeedRepaint();
}

void TAudioPaint::SetColorBack(QColor c) {
  FColorBack = c;
  NeedRepaint();
}

void TAudioPaint::SetColorLine(QColor c) {
  FColorLine = c;
  NeedRepaint();
}

void TAudioPaint::NeedRepaint() {
  FRedrawRequired = true;
  update();
}

TAPLabel* TAudioPaint::AddLabel(std::unique_ptr<TAPLabel> label) {
  FLabels.push_back(std::move(label));
  return FLabels.back().get();
}

TViewGeometry TAudioPaint::Geometry() const {
  TViewGeometry g;
  g.Width = width();
  g.Height = height();
  g.Zoom = FVZoom;
  g.ScrollPos = FScrollPos;
  g.FileLen = FileLen;
  g.HighIndex = int64_t(FileData.size()) - 1;
  return g;
}

void TAudioPaint::RebuildImage() {
  // Drawn at the screen's pixel density: the geometry in device pixels.
  const qreal dpr = devicePixelRatioF();
  TViewGeometry g = Geometry();
  g.Width = int(std::ceil(width() * dpr));
  g.Height = int(std::ceil(height() * dpr));
  FBufferBmp = RenderWaveform(FileData, Levels, MaxFD, g, FColorBack, FColorLine, dpr);
  FCache = FBufferBmp.isNull() ? QPixmap() : QPixmap::fromImage(FBufferBmp);
  FCache.setDevicePixelRatio(dpr);
  ++FRebuilds;
}

void TAudioPaint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), FColorBack);
  if (!DataReady) return;
  const TViewGeometry g = Geometry();
  // After a resize the old image is stretched until the window asks for a
  // rebuild, once the user has stopped resizing.
  if (FRedrawRequired || FCache.isNull()) {
    RebuildImage();
    if (FCache.isNull()) return;  // no image for an empty size: paint nothing more
    FRedrawRequired = false;
  }
  if (FCache.deviceIndependentSize().toSize() == size())
    p.drawPixmap(0, 0, FCache);
  else
    p.drawPixmap(rect(), FCache);
  const int h = height();
  // The cursor under the markers.
  p.setPen(QPen(Qt::black, 2));
  const int cx = int(g.XOfByte(double(FCursorPos)));
  p.drawLine(cx, h, cx, 0);
  for (const auto& l : FLabels) {
    if (l->Pos == -1) continue;
    const int x = int(g.XOfByte(double(l->Pos) * BytesInSecond / 1000.0));
    p.setPen(QPen(l->BackColor, 2));
    p.drawLine(x, h, x, 0);
  }
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(7);
  p.setFont(font);
  const QFontMetrics fm(font);
  for (const auto& l : FLabels) {
    if (l->Pos == -1) continue;
    const int x = int(g.XOfByte(double(l->Pos) * BytesInSecond / 1000.0));
    const int tw = fm.horizontalAdvance(l->Caption);
    const int left = x + tw + 2 > width() ? x - (tw + 2) : x;
    const QRect box = QRect(left, l->YPos, tw, fm.height()).adjusted(-1, -1, 1, 1);
    p.fillRect(box, l->BackColor);
    p.setPen(Qt::white);
    p.drawText(QRect(left, l->YPos, tw + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, l->Caption);
  }
}

void TAudioPaint::mousePressEvent(QMouseEvent* event) {
  const int x = int(event->position().x()), y = int(event->position().y());
  if (event->button() == Qt::LeftButton && DataReady)
    SetCursorPos(std::max<int64_t>(0, Geometry().ByteOfX(x)));
  FPressed = true;
  emit MouseDown(event->button(), x, y);
}

void TAudioPaint::mouseReleaseEvent(QMouseEvent* event) {
  if (FPressed && rect().contains(event->position().toPoint())) emit Clicked();
  FPressed = false;
}

void TAudioPaint::mouseDoubleClickEvent(QMouseEvent*) { emit DoubleClicked(); }

void TAudioPaint::keyPressEvent(QKeyEvent* event) {
  emit KeyDown(event->key());
  event->accept();
}
