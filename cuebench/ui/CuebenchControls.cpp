// The track tool window's controls, their layout and their connections.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "AudioPaint.h"
#include "CuebenchMain.h"

namespace {

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

QLabel* Caption(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

}  // namespace

void TForm2::BuildControls() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  setFont(font);

  // Tag info.
  GroupBox1 = Named(new QGroupBox(QStringLiteral("Tag info"), this), "GroupBox1");
  Edit1 = Named(new QLineEdit(GroupBox1), "Edit1");
  Edit2 = Named(new QLineEdit(GroupBox1), "Edit2");
  Edit3 = Named(new QLineEdit(GroupBox1), "Edit3");
  Edit4 = Named(new QLineEdit(GroupBox1), "Edit4");
  ComboBox1 = Named(new QComboBox(GroupBox1), "ComboBox1");
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  Memo1 = Named(new QPlainTextEdit(GroupBox1), "Memo1");
  Memo1->setTabChangesFocus(true);
  Edit5 = Named(new QLineEdit(GroupBox1), "Edit5");
  Button1 = Named(new QPushButton(QStringLiteral("Detect"), GroupBox1), "Button1");
  ProgressBar1 = Named(new QProgressBar(GroupBox1), "ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setMaximumHeight(10);
  ProgressBar1->hide();
  ComboBox2 = Named(new QComboBox(GroupBox1), "ComboBox2");
  ComboBox2->addItem(QString());
  for (int i = 1; i <= 10; ++i) ComboBox2->addItem(QString::number(i));
  ComboBox3 = Named(new QComboBox(GroupBox1), "ComboBox3");
  ComboBox3->addItems({QString(), QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("Group")});
  ComboBox4 = Named(new QComboBox(GroupBox1), "ComboBox4");
  ComboBox4->setEditable(true);
  ComboBox4->setInsertPolicy(QComboBox::NoInsert);
  ComboBox4->addItems({"English", "German", "Spanish", "Russian", "Arabic", "Bengali", "Chinese", "French",
                       "Portuguese", "Japanese"});
  ComboBox4->setCurrentIndex(-1);
  btn1 = Named(new QPushButton(QStringLiteral("..."), GroupBox1), "btn1");
  btn1->setToolTip(QStringLiteral("Edit language list"));
  btn1->setFixedWidth(24);
  {
    auto* g = new QGridLayout(GroupBox1);
    g->setContentsMargins(6, 4, 6, 6);
    g->setVerticalSpacing(3);
    int row = 0;
    auto add = [&](const QString& text, QWidget* w) {
      g->addWidget(Caption(text, GroupBox1), row, 0);
      g->addWidget(w, row++, 1, 1, 2);
    };
    add(QStringLiteral("Title"), Edit1);
    add(QStringLiteral("Artist"), Edit2);
    add(QStringLiteral("Album"), Edit3);
    add(QStringLiteral("Year"), Edit4);
    add(QStringLiteral("Genre"), ComboBox1);
    g->addWidget(Caption(QStringLiteral("Comment"), GroupBox1), row, 0, Qt::AlignTop);
    g->addWidget(Memo1, row++, 1, 1, 2);
    g->addWidget(Caption(QStringLiteral("BPM"), GroupBox1), row, 0);
    g->addWidget(Edit5, row, 1);
    g->addWidget(Button1, row++, 2);
    g->addWidget(ProgressBar1, row++, 1, 1, 2);
    add(QStringLiteral("Rating"), ComboBox2);
    add(QStringLiteral("Gender"), ComboBox3);
    g->addWidget(Caption(QStringLiteral("Language"), GroupBox1), row, 0);
    g->addWidget(ComboBox4, row, 1);
    g->addWidget(btn1, row++, 2);
    g->setRowStretch(5, 1);
  }
  GroupBox1->setFixedWidth(206);

  // Additional info.
  GroupBox2 = Named(new QGroupBox(QStringLiteral("Additional info"), this), "GroupBox2");
  Edit6 = Named(new QLineEdit(GroupBox2), "Edit6");
  Edit6->setValidator(new QIntValidator(Edit6));
  Edit6->setMaximumWidth(60);
  Edit8 = Named(new QLineEdit(GroupBox2), "Edit8");
  Edit8->setReadOnly(true);
  Edit9 = Named(new QLineEdit(GroupBox2), "Edit9");
  Edit9->setReadOnly(true);
  Label8 = Named(new QLabel(QStringLiteral("Category (file type):"), GroupBox2), "Label8");
  ComboBox5 = Named(new QComboBox(GroupBox2), "ComboBox5");
  Button19 = Named(new QPushButton(QStringLiteral("..."), GroupBox2), "Button19");
  Button19->setFixedWidth(24);
  for (QWidget* w : std::initializer_list<QWidget*>{Label8, ComboBox5, Button19}) w->setEnabled(false);

  Bevel1 = Named(new QFrame(GroupBox2), "Bevel1");
  Bevel1->setFrameShape(QFrame::StyledPanel);
  Bevel1->setFrameShadow(QFrame::Sunken);
  AP = Named(new TAudioPaint(Bevel1), "AP");
  AP->SetColorBack(PlatformColor(16514043));
  AP->SetColorLine(PlatformColor(7614209));
  AP->setMaximumHeight(200);
  AP->setMinimumHeight(96);
  AP->setContextMenuPolicy(Qt::CustomContextMenu);
  StaticText1 = Named(new QLabel(QStringLiteral("Loading..."), AP), "StaticText1");
  {
    auto* l = new QVBoxLayout(AP);
    l->addWidget(StaticText1, 0, Qt::AlignCenter);
  }
  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  QAction* zoomIn = PopupMenu1->addAction(QStringLiteral("Zoom In"));
  zoomIn->setObjectName(QStringLiteral("ZoomIN1"));
  QAction* zoomOut = PopupMenu1->addAction(QStringLiteral("Zoom Out"));
  zoomOut->setObjectName(QStringLiteral("ZoomOut1"));
  ZoomInButton = Named(new QPushButton(QStringLiteral("+"), Bevel1), "ZoomInButton");
  ZoomOutButton = Named(new QPushButton(QStringLiteral("-"), Bevel1), "ZoomOutButton");
  for (QPushButton* b : {ZoomInButton, ZoomOutButton}) {
    b->setFixedSize(22, 18);
    b->setFocusPolicy(Qt::NoFocus);
  }
  ScrollBar1 = Named(new QScrollBar(Qt::Horizontal, Bevel1), "ScrollBar1");
  ScrollBar1->setRange(0, MaxScrollPos);
  ScrollBar1->setPageStep(500);
  ScrollBar1->setSingleStep(50);
  {
    auto* l = new QVBoxLayout(Bevel1);
    l->setContentsMargins(2, 2, 2, 2);
    l->setSpacing(2);
    l->addWidget(AP, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(ZoomInButton);
    row->addWidget(ZoomOutButton);
    row->addWidget(ScrollBar1, 1);
    l->addLayout(row);
  }

  pnl1 = Named(new QFrame(GroupBox2), "pnl1");
  {
    auto* g = new QGridLayout(pnl1);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(2);
    for (int t = 0; t < PointCount; ++t) {
      const TCuePointDef& d = CuePoints[t];
      auto* box = new QFrame(pnl1);
      box->setFrameShape(QFrame::StyledPanel);
      FCheck[t] = Named(new QCheckBox(QLatin1String(d.Title), box), d.CheckName);
      FEdit[t] = Named(new QDoubleSpinBox(box), d.EditName);
      FEdit[t]->setRange(0, d.MaxSec);
      FEdit[t]->setSingleStep(0.1);
      FEdit[t]->setDecimals(2);
      FEdit[t]->setAlignment(Qt::AlignRight);
      FEdit[t]->setButtonSymbols(QAbstractSpinBox::NoButtons);
      FEdit[t]->setMinimumWidth(52);
      FEdit[t]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      FSet[t] = Named(new QPushButton(QStringLiteral("Set"), box), d.SetName);
      FTest[t] = Named(new QPushButton(QStringLiteral("Test"), box), d.TestName);
      for (QPushButton* b : {FSet[t], FTest[t]}) {
        b->setFixedHeight(20);
        b->setFixedWidth(b == FSet[t] ? 26 : 30);
        b->setEnabled(false);  // until the waveform is ready
      }
      auto* l = new QGridLayout(box);
      l->setContentsMargins(3, 1, 3, 2);
      l->setSpacing(2);
      l->addWidget(FCheck[t], 0, 0, 1, 3);
      l->addWidget(FEdit[t], 1, 0);
      l->addWidget(FSet[t], 1, 1);
      l->addWidget(FTest[t], 1, 2);
      g->addWidget(box, t / 4, t % 4);
      connect(FEdit[t], &QDoubleSpinBox::valueChanged, this, [this, t] { feStartChange(t); });
      connect(FCheck[t], &QCheckBox::toggled, this, [this, t](bool on) { PointTicked(t, on); });
      connect(FSet[t], &QPushButton::clicked, this, [this, t] { Button6Click(t); });
      connect(FTest[t], &QPushButton::clicked, this, [this, t] { Button7Click(t); });
    }
    Button18 = Named(new QPushButton(QStringLiteral("Stop (F5)"), pnl1), "Button18");
    g->addWidget(Button18, 1, 3);
    Label12 = Named(new QLabel(QStringLiteral("00:00.0"), pnl1), "Label12");
    Label13 = Named(new QLabel(QStringLiteral("-00:00.0"), pnl1), "Label13");
    auto* times = new QHBoxLayout;
    times->addWidget(Label12);
    times->addStretch();
    times->addWidget(Label13);
    g->addLayout(times, 2, 0, 1, 4);
  }
  {
    auto* l = new QVBoxLayout(GroupBox2);
    l->setContentsMargins(6, 4, 6, 6);
    l->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->addWidget(Caption(QStringLiteral("Playcount"), GroupBox2));
    row->addWidget(Edit6);
    row->addWidget(Caption(QStringLiteral("Played:"), GroupBox2));
    row->addWidget(Edit8, 1);
    row->addWidget(Caption(QStringLiteral("Added:"), GroupBox2));
    row->addWidget(Edit9, 1);
    l->addLayout(row);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(Label8);
    row2->addWidget(ComboBox5, 1);
    row2->addWidget(Button19);
    l->addLayout(row2);
    l->addWidget(Bevel1, 1);
    l->addSpacing(6 - l->spacing());  // the panel sits 6 pixels below the waveform frame
    l->addWidget(pnl1);
  }

  // Bottom.
  Edit7 = Named(new QLineEdit(this), "Edit7");
  Edit7->setReadOnly(true);
  CheckBox1 = Named(new QCheckBox(QStringLiteral("Delete additional info from file"), this), "CheckBox1");
  Button2 = Named(new QPushButton(QStringLiteral("OK"), this), "Button2");
  Button2->setDefault(true);
  Button3 = Named(new QPushButton(QStringLiteral("Cancel"), this), "Button3");
  {
    auto* top = new QHBoxLayout;
    top->addWidget(GroupBox1);
    top->addWidget(GroupBox2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Edit7, 1);
    bottom->addWidget(CheckBox1);
    bottom->addWidget(Button2);
    bottom->addWidget(Button3);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    l->addLayout(top, 1);
    l->addLayout(bottom);
  }
  setMinimumWidth(700);
  setFixedHeight(458);
  resize(734, 458);

  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(100);
  Timer2 = Named(new QTimer(this), "Timer2");
  Timer2->setInterval(100);
  tmrresizetimer = Named(new QTimer(this), "tmrresizetimer");
  tmrresizetimer->setInterval(200);
  connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TForm2::Timer2Timer);
  connect(tmrresizetimer, &QTimer::timeout, this, &TForm2::tmrresizetimerTimer);
  Timer1->start();
  tmrresizetimer->start();

  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &QWidget::close);
  connect(Button18, &QPushButton::clicked, this, &TForm2::Button18Click);
  connect(btn1, &QPushButton::clicked, this, &TForm2::btn1Click);
  connect(zoomIn, &QAction::triggered, this, &TForm2::ZoomIN1Click);
  connect(zoomOut, &QAction::triggered, this, &TForm2::ZoomOut1Click);
  connect(ZoomInButton, &QPushButton::clicked, this, &TForm2::ZoomIN1Click);
  connect(ZoomOutButton, &QPushButton::clicked, this, &TForm2::ZoomOut1Click);
  connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm2::ScrollBar1Change);
  connect(AP, &TAudioPaint::Clicked, this, &TForm2::APClick);
  connect(AP, &TAudioPaint::DoubleClicked, this, &TForm2::APDblClick);
  connect(AP, &TAudioPaint::MouseDown, this, &TForm2::APMouseDown);
  connect(AP, &TAudioPaint::KeyDown, this, &TForm2::APKeyDown);
  connect(AP, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(AP->mapToGlobal(p)); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { FRatingTouched = true; });
  connect(ComboBox3, &QComboBox::activated, this, [this] { FGenderTouched = true; });
  connect(Edit6, &QLineEdit::textEdited, this, [this] { FPlayCountTouched = true; });
}
