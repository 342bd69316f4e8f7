#include "BaseProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "BaseType.h"
#include "ShellWidgets.h"

namespace {

void CentreOn(QWidget* w, const QWidget* owner) {
  if (!owner) return;
  w->adjustSize();
  const QRect o = owner->frameGeometry();
  w->move(o.center() - QPoint(w->width() / 2, w->height() / 2));
}

}  // namespace

TProgress_window::TProgress_window(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("Progress_window"));
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  lbCurOp = new QLabel(QStringLiteral("Current operation:"), this);
  lbCurOp->setObjectName(QStringLiteral("lbCurOp"));
  QFont bold = lbCurOp->font();
  bold.setBold(true);
  lbCurOp->setFont(bold);
  Label19 = new QLabel(QStringLiteral("Scan: "), this);
  Label19->setObjectName(QStringLiteral("Label19"));
  Label18 = new QLabel(this);
  Label18->setObjectName(QStringLiteral("Label18"));
  Label18->setMinimumWidth(360);
  Label18->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  Button9 = new QPushButton(QStringLiteral("Отмена"), this);
  Button9->setObjectName(QStringLiteral("Button9"));
  layout->addWidget(lbCurOp, 0, 0, 1, 3);
  layout->addWidget(Label19, 1, 0);
  layout->addWidget(Label18, 1, 1, 1, 2);
  layout->addWidget(ProgressBar1, 2, 0, 1, 2);
  layout->addWidget(Button9, 2, 2);
  layout->setColumnStretch(1, 1);
  connect(Button9, &QPushButton::clicked, this, [this] { FCancel = true; });
  setMinimumWidth(460);
  CentreOn(this, owner ? owner->window() : nullptr);
}

void TProgress_window::SetStep(const QString& text, bool scanning) {
  lbCurOp->setText(text);
  Label19->setVisible(scanning);
  Label18->setVisible(scanning);
  ProgressBar1->setVisible(!scanning);
  if (!scanning) ProgressBar1->setValue(0);
}

void TProgress_window::SetFolder(const QString& folder) {
  Label18->setText(ShortenPathToWidth(folder, Label18->fontMetrics(), std::max(Label18->width(), 200)));
}

void TProgress_window::SetPercent(int percent) { ProgressBar1->setValue(std::clamp(percent, 0, 100)); }

void TProgress_window::closeEvent(QCloseEvent* event) {
  // The window has no close button; a close from the system counts as cancel,
  // and the window stays until the run it shows has ended (its owner closes it).
  FCancel = true;
  event->ignore();
}

TProgressForm::TProgressForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(QStringLiteral("Progress"));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  Label1 = new QLabel(QStringLiteral("..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label5 = new QLabel(QStringLiteral("Elapsed:"), this);
  Label5->setObjectName(QStringLiteral("Label5"));
  Label6 = new QLabel(QStringLiteral("00:00:00"), this);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label2 = new QLabel(QStringLiteral("Press ESC to cancel"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  layout->addWidget(Label1, 0, 0, 1, 2);
  layout->addWidget(Label5, 1, 0);
  layout->addWidget(Label6, 1, 1);
  layout->addWidget(ProgressBar1, 2, 0, 1, 2);
  layout->addWidget(Label2, 3, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  setMinimumWidth(380);
}

void TProgressForm::ShowProgress(const QString& text) {
  Label1->setText(text);
  ProgressBar1->setValue(0);
  FStartTime.start();
  FCancel = false;
  CentreOn(this, parentWidget() ? parentWidget()->window() : nullptr);
  show();
  raise();
  activateWindow();
  QApplication::processEvents();
}

void TProgressForm::ProgressStep(double percent, const QString& text) {
  if (percent >= 0) ProgressBar1->setValue(int(std::lround(percent)));
  Label2->setText(text);
  Label6->setText(FormatHourMinSec(FStartTime.isValid() ? FStartTime.elapsed() : 0));
  QApplication::processEvents();
}

void TProgressForm::HideProgress() {
  FCancel = true;
  hide();
  QApplication::processEvents();
}

void TProgressForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    FCancel = true;
    return;
  }
  QWidget::keyPressEvent(event);
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  FCancel = true;
  event->ignore();
  hide();
}
