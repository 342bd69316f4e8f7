#include "BsStat.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "BaseList.h"
#include "CloseButton.h"
#include "Translation.h"

TStatFrm::TStatFrm(const TBaseList& list, const QString& libraryTotal, QWidget* parent)
    : QDialog(parent), FList(list), FGeneration(list.Generation()) {
  setObjectName(QStringLiteral("StatFrm"));
  setWindowTitle(QStringLiteral("Statistics"));
  ShowInformation = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text);
  };
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 12, 14, 10);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  const char* const captions[] = {"Kоличество треков",       "Общее время",
                                  "Размер файлов",           "Размер базы данных",
                                  "Самый короткий трек",     "Самый длинный трек",
                                  "Средняя длина треков",    "Самый популярный стиль",
                                  "Самый популярный год",    "Количество исполнителей"};
  const char* const values[] = {"Label11", "Label12", "Label13", "Label14", "Label15",
                                "Label16", "Label17", "Label19", "Label20", "Label23"};
  QLabel* valueLabels[10];
  for (int i = 0; i < 10; ++i) {
    auto* caption = new QLabel(QString::fromUtf8(captions[i]), this);
    caption->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    auto* value = new QLabel(QString::fromLatin1(kStatWait), this);
    value->setObjectName(QLatin1String(values[i]));
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption, i, 0);
    grid->addWidget(value, i, 1);
    valueLabels[i] = value;
  }
  Label11 = valueLabels[0];
  Label12 = valueLabels[1];
  Label13 = valueLabels[2];
  Label14 = valueLabels[3];
  Label15 = valueLabels[4];
  Label16 = valueLabels[5];
  Label17 = valueLabels[6];
  Label19 = valueLabels[7];
  Label20 = valueLabels[8];
  Label23 = valueLabels[9];
  for (QLabel* link : {Label15, Label16}) {
    QFont f = link->font();
    f.setUnderline(true);
    link->setFont(f);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("color: #000080;"));
    link->setTextInteractionFlags(Qt::NoTextInteraction);
    link->installEventFilter(this);
  }
  grid->setColumnStretch(1, 1);
  root->addLayout(grid);

  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setRange(0, 100);
  Gauge1->setTextVisible(false);
  Gauge1->hide();
  root->addSpacing(6);
  root->addWidget(Gauge1);
  Button1 = AddCloseButtonRow(this, root);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  // The gauge runs round while the first phase has no percentage to show.
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(10);
  connect(Timer2, &QTimer::timeout, this, [this] { Gauge1->setValue(Gauge1->value() >= 100 ? 0 : Gauge1->value() + 1); });

  Label11->setText(QString::number(list.Count()));
  Label12->setText(libraryTotal);
  Label14->setText(DatabaseSizeText(list.Count()));
  setMinimumWidth(420);
}

void TStatFrm::Translate(const QString& file) {
  ApplyTranslationSection(this, file, QStringLiteral("StatFrm.Captions"), QStringLiteral("Caption"));
  setWindowTitle(TTranslationStrings(file, QStringLiteral("StatFrm.Captions"))
                     .Text(QStringLiteral("Caption"), windowTitle()));
}

void TStatFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FStarted) return;
  FStarted = true;
  Gauge1->show();
  Gauge1->setTextVisible(false);
  Timer2->start();
  if (OnShown) OnShown();
}

std::optional<TPlaylistEntry> TStatFrm::EntryAt(long position) const {
  // Positions are the snapshot's; they name the same entries only while the
  // library is still the one the snapshot was taken from.
  if (position < 0 || size_t(position) >= FList.Count() || FList.Generation() != FGeneration) return std::nullopt;
  return FList.At(size_t(position));
}

void TStatFrm::SetTexts(const TStatFigures& f) {
  Label15->setText(f.shortest);
  Label16->setText(f.longest);
  Label17->setText(f.average);
  Label19->setText(f.genre);
  Label20->setText(f.year);
  Label23->setText(f.artists);
  FShortest = EntryAt(f.shortestAt);
  FLongest = EntryAt(f.longestAt);
}

void TStatFrm::ShowQuickFigures(const TStatFigures& f) {
  Timer2->stop();
  SetTexts(f);
  Gauge1->setValue(0);
  Gauge1->setTextVisible(true);
}

void TStatFrm::ShowProgress(int percent) { Gauge1->setValue(percent); }

void TStatFrm::ShowAllFigures(const TStatFigures& f) {
  Timer2->stop();
  Gauge1->hide();
  SetTexts(f);
  Label13->setText(f.fileSize);
}

void TStatFrm::Label15Click(QLabel* link) {
  const std::optional<TPlaylistEntry>& e = link == Label15 ? FShortest : FLongest;
  if (!e) return;
  ShowInformation(this, QStringLiteral("Track information"), TrackInfoText(*e));
}

bool TStatFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == Label15 || watched == Label16)) {
    Label15Click(static_cast<QLabel*>(watched));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
