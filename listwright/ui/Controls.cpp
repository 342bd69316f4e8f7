#include "Controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDown::TUpDown(QLineEdit* associate, int min, int max, int initial, QWidget* parent)
    : QWidget(parent), FEdit(associate), FMin(min), FMax(max) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FUp = new QToolButton(this);
  FDown = new QToolButton(this);
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {FUp, FDown}) {
    b->setAutoRepeat(true);
    b->setFixedSize(18, 11);
    layout->addWidget(b);
  }
  FEdit->setValidator(new QIntValidator(std::min(min, 0), max, FEdit));
  connect(FUp, &QToolButton::clicked, this, [this] { SetPosition(Position() + 1); });
  connect(FDown, &QToolButton::clicked, this, [this] { SetPosition(Position() - 1); });
  connect(FEdit, &QLineEdit::editingFinished, this, [this] { SetPosition(Position()); });
  SetPosition(initial);
}

int TUpDown::Position() const {
  bool ok = false;
  const int v = FEdit->text().trimmed().toInt(&ok);
  return std::clamp(ok ? v : FMin, FMin, FMax);
}

void TUpDown::SetPosition(int value) {
  value = std::clamp(value, FMin, FMax);
  const QString text = QString::number(value);
  if (FEdit->text() != text) FEdit->setText(text);
  emit PositionChanged(value);
}

void TUpDown::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    FUp->setEnabled(isEnabled());
    FDown->setEnabled(isEnabled());
  }
  QWidget::changeEvent(event);
}

TTabSheet::TTabSheet(const QString& name, QWidget* parent) : QWidget(parent) { setObjectName(name); }

QString TTabSheet::Text() const { return FText; }

void TTabSheet::SetText(const QString& text) {
  FText = text;
  // Inside a page control the parent is its stack; the tab widget above it shows the text.
  for (QWidget* p = parentWidget(); p; p = p->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
      const int index = tabs->indexOf(this);
      if (index >= 0) tabs->setTabText(index, text);
      break;
    }
}
