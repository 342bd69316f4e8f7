// The generator window's controls: their names, kinds, built-in captions,
// limits and layout, and the connections of their handlers.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Controls.h"
#include "ListwrightMain.h"

namespace {

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

template <class T>
T* Make(const char* name, const char* text, QWidget* parent) {
  auto* w = new T(QString::fromUtf8(text), parent);
  w->setObjectName(QLatin1String(name));
  return w;
}

QLineEdit* MakeEdit(const char* name, const QString& text, QWidget* parent, int width = 0) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QLatin1String(name));
  if (width) e->setFixedWidth(width);
  return e;
}

QSlider* MakeSlider(const char* name, int min, int max, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QLatin1String(name));
  s->setRange(min, max);
  s->setTickPosition(QSlider::TicksBelow);
  return s;
}

}  // namespace

void TListwrightWnd::BuildControls() {
  setObjectName(QStringLiteral("ListwrightWnd"));
  auto* root = new QVBoxLayout(this);

  // Preset row and result labels.
  auto* top = new QHBoxLayout;
  Label1 = MakeLabel("Label1", "Список:", this);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setMinimumWidth(200);
  Button1 = Make<QPushButton>("Button1", "Сохранить", this);
  Button2 = Make<QPushButton>("Button2", "Удалить", this);
  top->addWidget(Label1);
  top->addWidget(ComboBox1, 1);
  top->addWidget(Button1);
  top->addWidget(Button2);
  root->addLayout(top);

  auto* status = new QHBoxLayout;
  Label13 = MakeLabel("Label13", "", this);
  Label11 = MakeLabel("Label11", "Погрешность:", this);
  Label12 = MakeLabel("Label12", "", this);
  Label14 = MakeLabel("Label14", "Результат:", this);
  Label15 = MakeLabel("Label15", "", this);
  QFont bold = Label15->font();
  bold.setBold(true);
  Label15->setFont(bold);
  status->addWidget(Label13);
  status->addStretch(1);
  status->addWidget(Label11);
  status->addWidget(Label12);
  status->addSpacing(16);
  status->addWidget(Label14);
  status->addWidget(Label15);
  root->addLayout(status);

  auto* middle = new QHBoxLayout;
  root->addLayout(middle, 1);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  middle->addWidget(PageControl1, 1);
  const char* pageTexts[8] = {"Шаг 1", "Шаг 2", "Шаг 3", "Шаг 4", "Шаг 5", "Шаг 6", "Параметры", "Плейлист"};
  for (int i = 0; i < 8; ++i) {
    TabSheet[i] = new TTabSheet(QStringLiteral("TabSheet%1").arg(i + 1));
    PageControl1->addTab(TabSheet[i], QString());
    TabSheet[i]->SetText(QString::fromUtf8(pageTexts[i]));
  }

  auto* buttons = new QVBoxLayout;
  Button8 = Make<QPushButton>("Button8", "Генерировать", this);
  Button7 = Make<QPushButton>("Button7", "Очистить шаблон", this);
  Button9 = Make<QPushButton>("Button9", "Сохранить в файл", this);
  Button11 = Make<QPushButton>("Button11", "Отправить в плеер", this);
  Button10 = Make<QPushButton>("Button10", "Закрыть", this);
  Button12 = Make<QPushButton>("Button12", "Показать отчет", this);
  Button12->setVisible(false);
  for (QPushButton* b : {Button8, Button7, Button9, Button11}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(Button12);
  buttons->addWidget(Button10);
  middle->addLayout(buttons);
  Button8->setDefault(true);

  // Step 1: length and library.
  {
    QWidget* page = TabSheet[0];
    auto* g = new QGridLayout(page);
    cbTrack = Make<QRadioButton>("cbTrack", "Количество треков", page);
    cbTrack->setProperty("Tag", 1);
    cbTrack->setChecked(true);
    Edit7 = MakeEdit("Edit7", {}, page, 70);
    UpDown3 = new TUpDown(Edit7, 0, 10000, 1, page);
    UpDown3->setObjectName(QStringLiteral("UpDown3"));
    cbTime = Make<QRadioButton>("cbTime", "Количество времени", page);
    cbTime->setProperty("Tag", 2);
    Edit8 = MakeEdit("Edit8", {}, page, 70);
    UpDown4 = new TUpDown(Edit8, 0, 1440, 1, page);
    UpDown4->setObjectName(QStringLiteral("UpDown4"));
    Label2 = MakeLabel("Label2", "минут", page);
    CheckBox1 = Make<QCheckBox>("CheckBox1", "Начать в указанное время", page);
    Edit9 = MakeEdit("Edit9", {}, page, 50);
    udBegTime = new TUpDown(Edit9, 0, 23, 0, page);
    udBegTime->setObjectName(QStringLiteral("udBegTime"));
    Label10 = MakeLabel("Label10", "час 00 мин", page);
    auto* modeGroup = new QButtonGroup(page);
    modeGroup->addButton(cbTrack);
    modeGroup->addButton(cbTime);

    auto numberRow = [](QLineEdit* edit, TUpDown* upDown, QLabel* label) {
      auto* row = new QHBoxLayout;
      row->setSpacing(1);
      row->addWidget(edit);
      row->addWidget(upDown);
      if (label) {
        row->addSpacing(6);
        row->addWidget(label);
      }
      row->addStretch(1);
      return row;
    };
    g->addWidget(cbTrack, 0, 0);
    g->addLayout(numberRow(Edit7, UpDown3, nullptr), 0, 1);
    g->addWidget(cbTime, 1, 0);
    g->addLayout(numberRow(Edit8, UpDown4, Label2), 1, 1);
    g->addWidget(CheckBox1, 2, 0);
    g->addLayout(numberRow(Edit9, udBegTime, Label10), 2, 1);

    GroupBox1 = new QGroupBox(QStringLiteral("Base:"), page);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* gb = new QGridLayout(GroupBox1);
    rbBaseDef = Make<QRadioButton>("rbBaseDef", "Default base", GroupBox1);
    rbBaseDef->setChecked(true);
    rbBaseFile = Make<QRadioButton>("rbBaseFile", "File:", GroupBox1);
    Edit1 = MakeEdit("Edit1", {}, GroupBox1);
    Button13 = Make<QPushButton>("Button13", "...", GroupBox1);
    Button13->setFixedWidth(32);
    gb->addWidget(rbBaseDef, 0, 0, 1, 3);
    gb->addWidget(rbBaseFile, 1, 0);
    gb->addWidget(Edit1, 1, 1);
    gb->addWidget(Button13, 1, 2);
    g->addWidget(GroupBox1, 3, 0, 1, 2);
    g->setRowStretch(4, 1);
    g->setColumnStretch(1, 1);
  }

  // Step 2: selection rules.
  {
    QWidget* page = TabSheet[1];
    auto* v = new QVBoxLayout(page);
    Label16 = MakeLabel("Label16", "Параметры генерации:", page);
    cbRand = Make<QCheckBox>("cbRand", "Случайным образом", page);
    cbRand->setChecked(true);
    cbRand->setEnabled(false);
    CheckBox2 = Make<QCheckBox>("CheckBox2", "Не повторять треки", page);
    CheckBox3 = Make<QCheckBox>("CheckBox3", "Не повторять исполнителя", page);
    cbFromList = Make<QCheckBox>("cbFromList", "Отобрать по комментариям", page);
    cbFromList->setProperty("Tag", 2);
    Label3 = MakeLabel("Label3", "Список комментариев (через запятую):", page);
    edComment = MakeEdit("edComment", QStringLiteral("delit"), page);
    for (QWidget* w : std::initializer_list<QWidget*>{Label16, cbRand, CheckBox2, CheckBox3, cbFromList,
                                                      Label3, edComment})
      v->addWidget(w);
    v->addStretch(1);
  }

  // Step 3: rotation. Step 4: jingles (same form).
  auto listPage = [this](QWidget* page, QCheckBox*& on, const char* onName, const char* onText,
                         QRadioButton*& random, const char* randomName, QRadioButton*& inOrder,
                         const char* orderName, QLabel*& everyLabel, const char* everyName,
                         QLineEdit*& everyEdit, const char* editName, TUpDown*& upDown,
                         const char* upDownName, QLabel*& fileLabel, const char* fileLabelName,
                         const char* fileLabelText, QLineEdit*& fileEdit, const char* fileEditName,
                         const QString& fileText, QPushButton*& pick, const char* pickName, int pickTag) {
    auto* g = new QGridLayout(page);
    on = Make<QCheckBox>(onName, onText, page);
    random = Make<QRadioButton>(randomName, "Случайный выбор", page);
    random->setProperty("Tag", 1);
    random->setChecked(true);
    inOrder = Make<QRadioButton>(orderName, "Подряд по списку", page);
    inOrder->setProperty("Tag", 2);
    auto* group = new QButtonGroup(page);
    group->addButton(random);
    group->addButton(inOrder);
    everyLabel = MakeLabel(everyName, "Через сколько треков", page);
    everyEdit = MakeEdit(editName, {}, page, 50);
    upDown = new TUpDown(everyEdit, 1, 100, 1, page);
    upDown->setObjectName(QLatin1String(upDownName));
    fileLabel = MakeLabel(fileLabelName, fileLabelText, page);
    fileEdit = MakeEdit(fileEditName, fileText, page);
    pick = Make<QPushButton>(pickName, "...", page);
    pick->setFixedWidth(32);
    pick->setProperty("Tag", pickTag);
    auto* every = new QHBoxLayout;
    every->setSpacing(1);
    every->addWidget(everyEdit);
    every->addWidget(upDown);
    every->addStretch(1);
    auto* file = new QHBoxLayout;
    file->addWidget(fileEdit, 1);
    file->addWidget(pick);
    g->addWidget(on, 0, 0, 1, 2);
    g->addWidget(random, 1, 0, 1, 2);
    g->addWidget(inOrder, 2, 0, 1, 2);
    g->addWidget(everyLabel, 3, 0);
    g->addLayout(every, 3, 1);
    g->addWidget(fileLabel, 4, 0, 1, 2);
    g->addLayout(file, 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    g->setColumnStretch(1, 1);
  };
  listPage(TabSheet[2], cbRotation, "cbRotation", " Ротация", cbRand_r, "cbRand_r", cbList_r, "cbList_r",
           Label4, "Label4", Edit2, "Edit2", UpDown1, "UpDown1", Label5, "Label5", "Плейлист с ротацией",
           Edit3, "Edit3", QStringLiteral("c:\\rotation.m3u"), Button3, "Button3", 3);
  listPage(TabSheet[3], cbJingl, "cbJingl", "Джинглы", rbJin0, "rbJin0", rbJin1, "rbJin1", Label7, "Label7",
           Edit4, "Edit4", UpDown2, "UpDown2", Label6, "Label6", "Плейлист с джинглами:", Edit5, "Edit5",
           QStringLiteral("c:\\jin.m3u"), Button4, "Button4", 5);

  // Step 5: hourly time signal.
  {
    QWidget* page = TabSheet[4];
    auto* g = new QGridLayout(page);
    cbClock = Make<QCheckBox>("cbClock", "Часовая отбивка", page);
    Label8 = MakeLabel("Label8", "Плейлист с отбивками:", page);
    Edit6 = MakeEdit("Edit6", {}, page);
    Button5 = Make<QPushButton>("Button5", "...", page);
    Button5->setFixedWidth(32);
    Button5->setProperty("Tag", 6);
    g->addWidget(cbClock, 0, 0, 1, 2);
    g->addWidget(Label8, 1, 0, 1, 2);
    g->addWidget(Edit6, 2, 0);
    g->addWidget(Button5, 2, 1);
    g->setRowStretch(3, 1);
  }

  // Step 6: advertising.
  {
    QWidget* page = TabSheet[5];
    auto* v = new QVBoxLayout(page);
    cbAds = Make<QCheckBox>("cbAds", "Реклама", page);
    Button6 = Make<QPushButton>("Button6", "Добавить плейлист с рекламой...", page);
    Memo1 = new QPlainTextEdit(page);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* row = new QHBoxLayout;
    row->addWidget(cbAds);
    row->addStretch(1);
    row->addWidget(Button6);
    v->addLayout(row);
    v->addWidget(Memo1, 1);
  }

  // The generated playlist: when each item starts, its length and the rule that placed it.
  {
    QWidget* page = TabSheet[7];
    auto* v = new QVBoxLayout(page);
    PlaylistView = new QTableWidget(0, 4, page);
    PlaylistView->setObjectName(QStringLiteral("PlaylistView"));
    PlaylistView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PlaylistView->setSelectionBehavior(QAbstractItemView::SelectRows);
    PlaylistView->verticalHeader()->setVisible(false);
    PlaylistView->verticalHeader()->setDefaultSectionSize(PlaylistView->fontMetrics().height() + 6);
    PlaylistView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    PlaylistView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    v->addWidget(PlaylistView);
  }

  // Options.
  {
    QWidget* page = TabSheet[6];
    auto* g = new QGridLayout(page);
    TrackBar1 = MakeSlider("TrackBar1", 0, 5, page);
    TrackBar2 = MakeSlider("TrackBar2", 0, 10, page);
    TrackBar3 = MakeSlider("TrackBar3", 0, 50000, page);
    TrackBar3->setSingleStep(100);
    TrackBar3->setPageStep(1000);
    TrackBar3->setTickInterval(5000);
    TrackBar4 = MakeSlider("TrackBar4", 10, 100, page);
    TrackBar5 = MakeSlider("TrackBar5", 0, 10, page);
    TrackBar5->setPageStep(1);
    Label17 = MakeLabel("Label17", "", page);
    Label20 = MakeLabel("Label20", "", page);
    Label24 = MakeLabel("Label24", "", page);
    Label30 = MakeLabel("Label30", "", page);
    int row = 0;
    auto add = [&](const char* name, const char* caption, QSlider* slider, QLabel* value) {
      g->addWidget(MakeLabel(name, caption, page), row, 0);
      g->addWidget(slider, row, 1);
      if (value) g->addWidget(value, row, 2);
      ++row;
    };
    add("Label18", "Остаток (мин)", TrackBar1, Label17);
    add("Label19", "Специальный подбор (мин)", TrackBar2, Label20);
    add("Label23", "Количество итераций", TrackBar3, Label24);
    add("Label25", "Точность подбора", TrackBar4, nullptr);
    auto* ends = new QHBoxLayout;
    ends->addWidget(MakeLabel("Label26", "быстрее", page));
    ends->addStretch(1);
    ends->addWidget(MakeLabel("Label27", "точнее", page));
    g->addLayout(ends, row++, 1);
    add("Label29", "Длительность кроссфейда (с)", TrackBar5, Label30);
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 1);
  }

  // Handlers.
  for (QRadioButton* r : {cbTrack, cbTime})
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      if (on) cbTrackClick(r);
    });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { cbTrackClick(CheckBox1); });
  connect(cbFromList, &QCheckBox::toggled, this, [this] { cbRandClick(); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
  connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
  connect(cbRotation, &QCheckBox::toggled, this, [this] { cbRotationClick(); });
  connect(cbJingl, &QCheckBox::toggled, this, [this] { cbJinglClick(); });
  connect(cbClock, &QCheckBox::toggled, this, [this] { cbClockClick(); });
  connect(cbAds, &QCheckBox::toggled, this, [this] { cbAdsClick(); });
  for (QRadioButton* r : {cbRand_r, cbList_r})
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      if (on) FRotationOrder = r->property("Tag").toInt();
    });
  for (QRadioButton* r : {rbJin0, rbJin1})
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      if (on) FJingleOrder = r->property("Tag").toInt();
    });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Select(); });
  for (QPushButton* b : {Button3, Button4, Button5})
    connect(b, &QPushButton::clicked, this, [this, b] { Button3Click(b); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
  connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
  connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
  connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
  // The count shown is always that of the library a Generate would use.
  connect(rbBaseFile, &QRadioButton::toggled, this, [this] {
    if (FShown) UpdateLibrary();
  });
  connect(Edit1, &QLineEdit::editingFinished, this, [this] {
    if (FShown && rbBaseFile->isChecked()) UpdateLibrary();
  });
  for (QSlider* s : {TrackBar1, TrackBar2, TrackBar3, TrackBar5})
    connect(s, &QSlider::valueChanged, this, [this] { TrackBarChange(); });
  TrackBarChange();
  resize(640, 420);
}
