#include "frm_VideoWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QPointer>
#include <QWindow>

#include "DataFolder.h"
#include "ZwPosSave.h"

namespace {

// Milliseconds of stillness before the cursor hides.
constexpr qint64 CursorHideMs = 2000;
// Movement events that bring the cursor back.
constexpr int CursorRevealMoves = 10;

}  // namespace

int FullscreenMonitor(int requested, int count, int windowMonitor) {
  return requested >= 0 && requested < count ? requested : windowMonitor;
}

TVideoWindowFrm::TVideoWindowFrm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("VideoWindow"));
  setWindowTitle(QStringLiteral("VideoWindow"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(false);
  resize(426, 286);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  OldCursor = cursor();
  setCursor(Qt::BlankCursor);
  FClock.start();
  FLastCursorMove = -2100;  // as if the cursor was last shown 2.1 s ago
  FIdle.setInterval(100);
  connect(&FIdle, &QTimer::timeout, this, [this] { IdleCheck(); });
  FIdle.start();
  FPosSave = std::make_unique<TZwPosSave>(ZwWidgetWindow(this));
}

TVideoWindowFrm::~TVideoWindowFrm() {
  if (FIsFullscreen) ExitFullscreen();
  FPosSave->SavePos();
}

void TVideoWindowFrm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FRestored) return;
  FRestored = true;
  FPosSave->IniFileName = DataFolder() + QStringLiteral("video.ini");
  FPosSave->RestorePos();
}

QSize TVideoWindowFrm::PictureArea() const {
  const qreal dpr = devicePixelRatioF();
  return QSize(int(width() * dpr + 0.5), int(height() * dpr + 0.5));
}

void TVideoWindowFrm::ShowPicture(const QImage& picture, int64_t) {
  FPicture = picture;
  update();
}

QRect TVideoWindowFrm::PictureRect() const {
  if (FPicture.isNull()) return {};
  const QSize fitted = FitPictureSize(size(), FPicture.size(), 1, 1);
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void TVideoWindowFrm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (FPicture.isNull()) return;
  const QRect target = PictureRect();
  // A picture of another size (scaled for the size before a resize) is drawn fitted until the next one.
  if (FPicture.size() != target.size() * devicePixelRatioF())
    p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, FPicture);
}

void TVideoWindowFrm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible()) VideoHandleMessage(this);
}

void TVideoWindowFrm::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (++FSkip % CursorRevealMoves != 0) return;
  setCursor(OldCursor);
  FLastCursorMove = FClock.elapsed();
}

void TVideoWindowFrm::IdleCheck() {
  if (cursor().shape() != Qt::BlankCursor && FClock.elapsed() - FLastCursorMove > CursorHideMs)
    setCursor(Qt::BlankCursor);
}

void TVideoWindowFrm::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  ToggleFullScreenMode();
}

void TVideoWindowFrm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F4:
      ToggleFullScreenMode();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TVideoWindowFrm::SetFullscreen(int monitor) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return;
  QScreen* here = screen() ? screen() : QGuiApplication::primaryScreen();
  const int index = FullscreenMonitor(monitor, int(screens.size()), std::max<int>(0, int(screens.indexOf(here))));
  QScreen* target = screens[index];
  if (!FIsFullscreen) {
    FOldStyle = windowFlags();
    FOldRect = geometry();
  }
  FIsFullscreen = true;
  const bool shown = isVisible();
  setWindowFlags((FOldStyle | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) & ~Qt::WindowTitleHint);
  setGeometry(target->geometry());
  if (shown) show();
}

void TVideoWindowFrm::ExitFullscreen() {
  if (!FIsFullscreen) return;
  FIsFullscreen = false;
  const bool shown = isVisible();
  setWindowFlags(FOldStyle & ~Qt::WindowStaysOnTopHint);
  setGeometry(FOldRect);
  if (shown) show();
}

void TVideoWindowFrm::ToggleFullScreenMode() {
  if (FIsFullscreen)
    ExitFullscreen();
  else
    SetFullscreen(-1);
}

void TVideoWindowFrm::ApplyRequest(const TVideoWindowRequest& request) {
  if (request.alwaysOnTop && !FIsFullscreen && !(windowFlags() & Qt::WindowStaysOnTopHint)) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  if (request.show || request.fullscreen) {
    show();
    if (request.fullscreen) SetFullscreen(request.monitor);
    if (request.alwaysOnTop) raise();
  }
}

TVideoWindowFrm* VideoWindow() {
  static QPointer<TVideoWindowFrm> window;
  if (!window) {
    window = new TVideoWindowFrm();
    // Lives until the application ends, and then keeps its position.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete window.data(); });
  }
  return window;
}
