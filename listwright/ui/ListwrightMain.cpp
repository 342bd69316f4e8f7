#include "ListwrightMain.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "Controls.h"
#include "DataFolder.h"
#include "M3u.h"
#include "PlayerLink.h"
#include "Shell.h"
#include "Translation.h"
#include "com_settings.h"

namespace {

const QString kM3uFilter = QStringLiteral("M3U Playlist (*.m3u *.m3u8)");
const QString kLibraryFilter = QStringLiteral("Database XML file (*.xml);;Database files (*.dfs)");
// How long Send to player waits for the player to take the message.
constexpr int kSendTimeoutMs = 5000;

const char* const kBuiltInTexts[5] = {"Ошибка при создании плейлиста! (недостаточно треков) ", "Ошибка",
                                      "нет", "Невозможно создать файл ", "База: %d файлов"};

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

TWindowDialogs StandardDialogs() {
  TWindowDialogs d;
  d.openFile = [](QWidget* parent, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, {}, folder, filter);
  };
  d.openFiles = [](QWidget* parent, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileNames(parent, {}, folder, filter);
  };
  d.saveFile = [](QWidget* parent, const QString& filter, const QString& suffix, const QString& folder) {
    QFileDialog dialog(parent, {}, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
  };
  d.error = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text);
  };
  d.info = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text);
  };
  return d;
}

TListwrightWnd::TListwrightWnd(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), FArguments(arguments), FDialogs(StandardDialogs()) {
  for (const char* t : kBuiltInTexts) FTexts << QString::fromUtf8(t);
  BuildControls();

  // FormCreate.
  FHidden = false;
  FOutputFile = DataFolder() + QLatin1String(kGeneratorHandoffFile);
  FOptionsFile = DataFolder() + QStringLiteral("Listwright.ini");
  setWindowTitle(QStringLiteral("Playlist Generator (%1)").arg(platform::VersionString()));
  QFile::remove(FOutputFile);
  SystemIni().Read();
  SystemIni().GetLangDir();
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet[6]), false);
  TranslateForm();
  FDefBaseCaption = rbBaseDef->text();
  PlaylistView->setHorizontalHeaderLabels({Str("sColStart", "Начало"), Str("sColLength", "Длительность"),
                                           Str("sColTrack", "Исполнитель - Название"),
                                           Str("sColRule", "Правило")});
  FPosSave = std::make_unique<TZwPosSave>(ZwWidgetWindow(this));
  FPosSave->IniFileName = FOptionsFile;
  FPosSave->Key = QStringLiteral("Window");

  FEndpoint = std::make_unique<platform::TMessageEndpoint>(windowTitle());
  FEndpoint->SetHandler([this](const platform::TBusMessage& m) { return OnBusMessage(m); });
}

TListwrightWnd::~TListwrightWnd() = default;

platform::THandle TListwrightWnd::Handle() const { return FEndpoint ? FEndpoint->Handle() : 0; }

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

void TListwrightWnd::TranslateForm() {
  const QString file = TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang_g.ini"));
  if (!QFileInfo::exists(file)) return;
  ApplyTranslationSection(this, file, QStringLiteral("Captions"), QStringLiteral("Caption"));
  FStrings = TTranslationStrings(file, QStringLiteral("Strings"));
  for (int i = 0; i < 5; ++i) FTexts[i] = FStrings.Text(i, QString::fromUtf8(kBuiltInTexts[i]));
}

QString TListwrightWnd::Str(const char* key, const char* builtIn) const {
  return FStrings.Text(QLatin1String(key), QString::fromUtf8(builtIn));
}

QString TListwrightWnd::LibraryCountText(int count) const {
  // Russian, Ukrainian, Belarusian and Serbian have three forms (1, 2-4, 5 and
  // more: 21 is "one", 12 is "many"); the others here one and the rest. A file
  // without the extra forms uses s4 for every count.
  const QString lang = SystemIni().GetLangDir().toUpper();
  const bool slavic = lang == u"RU" || lang == u"UA" || lang == u"BE" || lang == u"SR";
  const int tens = count % 100, units = count % 10;
  const char* key = "s4";
  if (slavic ? units == 1 && tens != 11 : count == 1)
    key = "s4_one";
  else if (slavic && units >= 2 && units <= 4 && (tens < 12 || tens > 14))
    key = "s4_few";
  QString text = S(4);
  if (key == std::string_view("s4_one"))
    text = FStrings.IsEmpty() ? QStringLiteral("База: %d файл") : FStrings.Text(QLatin1String(key), S(4));
  else if (key == std::string_view("s4_few"))
    text = FStrings.IsEmpty() ? QStringLiteral("База: %d файла") : FStrings.Text(QLatin1String(key), S(4));
  return text.replace(QStringLiteral("%d"), QString::number(count));
}

void TListwrightWnd::SetExplain(bool on) {
  FExplain = on;
  FGenerator.SetTrace(on ? TTraceSink() : StdoutTrace());
}

QString TListwrightWnd::PlaylistFolder() const {
  return FLastPlaylistFolder.isEmpty() ? DataFolder() + QStringLiteral("Playlist/") : FLastPlaylistFolder;
}

QString TListwrightWnd::LibraryFolder() const {
  return FLastLibraryFolder.isEmpty() ? DataFolder() + QStringLiteral("Database/") : FLastLibraryFolder;
}

QString TListwrightWnd::ChosenLibrary() const {
  return rbBaseFile->isChecked() ? Edit1->text() : FDefaultLibrary;
}

void TListwrightWnd::UpdateLibrary() {
  FLibraryPath = ChosenLibrary();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int count = FGenerator.LoadCandidates(FLibraryPath);
  QApplication::restoreOverrideCursor();
  Label13->setText(LibraryCountText(count));
  const bool defaultMissing = !QFileInfo(FDefaultLibrary).isFile();
  rbBaseDef->setText(defaultMissing
                         ? FDefBaseCaption + QStringLiteral(" (") +
                               Str("sNotFound", "не найдена: %1").arg(FDefaultLibrary) + QStringLiteral(")")
                         : FDefBaseCaption);
  rbBaseDef->setToolTip(FDefaultLibrary);
}

void TListwrightWnd::FailUnattended(const QString& cause) {
  FExitCode = 1;
  const QByteArray line = QStringLiteral("airvane-listwright: %1\n").arg(cause).toLocal8Bit();
  (void)std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
}

void TListwrightWnd::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      Button10->click();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
        button->click();
      else if (Button8->isEnabled())
        Button8->click();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TListwrightWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!FShown) FormShow();
}

void TListwrightWnd::FormShow() {
  if (FShown) return;
  FShown = true;
  // Without a library argument the default library is the data folder's
  // default library file, so the window can say which file it looked for.
  FDefaultLibrary = FArguments.value(0);
  if (FDefaultLibrary.isEmpty()) FDefaultLibrary = DataFolder() + QStringLiteral("Database/Base.xml");
  FLibraryPath = FDefaultLibrary;
  bool presetMissing = false;
  if (FArguments.value(1) != QLatin1String("hidden")) {
    LoadPresetFile(ProgramFolder() + QStringLiteral("Presets/Generator/Default.prs.1"));
  } else {
    FHidden = true;
    const QString name = FArguments.value(2);
    const QString file = name.isEmpty() ? PresetFolder() + QStringLiteral("Default.prs.1")
                                        : ExistingPresetFile(PresetFolder(), name);
    // Nobody sees an unattended run: a mistyped name must not quietly
    // generate from the defaults.
    presetMissing = !QFileInfo(file).isFile();
    if (presetMissing)
      FailUnattended(name.isEmpty() ? QStringLiteral("the default preset \"%1\" does not exist").arg(file)
                                    : QStringLiteral("no preset \"%1\" in %2").arg(name, PresetFolder()));
    else
      LoadPresetFile(file);
  }
  FillPresetList();

  const TGenSettings settings = ReadGenSettings(FOptionsFile);
  FOptions = settings.options;
  if (!FHidden && !settings.lastPreset.isEmpty()) {
    LoadPresetFile(ExistingPresetFile(PresetFolder(), settings.lastPreset));
    ComboBox1->setEditText(settings.lastPreset);
  }
  // The sliders clamp what the file holds to their ranges.
  TrackBar1->setValue(FOptions.MinTime);
  TrackBar2->setValue(FOptions.FindTime);
  TrackBar3->setValue(FOptions.TryCount);
  TrackBar4->setValue(FOptions.FindTry);
  TrackBar5->setValue(FOptions.CfadeLen);
  TrackBarChange();

  if (!FHidden) {
    UpdateLibrary();
    FPosSave->RestorePos();
  }
  cbRandClick();
  cbRotationClick();
  cbJinglClick();
  cbClockClick();
  cbAdsClick();
  cbTrackClick(nullptr);

  if (FHidden) {
    if (!presetMissing) Button8Click();
    FormClose();
    close();
  }
}

void TListwrightWnd::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

void TListwrightWnd::FormClose() {
  if (FClosed) return;
  FClosed = true;
  TGenSettings settings;
  settings.options.MinTime = TrackBar1->value();
  settings.options.FindTime = TrackBar2->value();
  settings.options.TryCount = TrackBar3->value();
  settings.options.FindTry = TrackBar4->value();
  settings.options.CfadeLen = TrackBar5->value();
  settings.lastPreset = FHidden ? QString() : ComboBox1->currentText();
  QString error;
  if (!WriteGenSettings(FOptionsFile, settings, &error)) ShowError(QStringLiteral("Error"), error);
  if (!FHidden) FPosSave->SavePos();
  std::fflush(stdout);
}

int32_t TListwrightWnd::OnBusMessage(const platform::TBusMessage& m) {
  switch (m.msg) {
    case WM_GEN_CLOSE:
      // Answered first; the window closes once the sender has its answer.
      QTimer::singleShot(0, this, [this] { Button10->click(); });
      return 0;
    case WM_GEN_ATTACH:
      FPlayerWindow = platform::THandle(m.wParam);
      if (m.lParam != kHandshakeCode) QTimer::singleShot(0, this, [this] { close(); });
      return 0;
    case WM_GEN_ACTIVATE:
      if (isVisible()) {
        raise();
        activateWindow();
      }
      return kGeneratorLivenessValue;
    default:
      return 0;
  }
}

QString TListwrightWnd::PresetFolder() const { return DataFolder() + QStringLiteral("Presets/Generator/"); }

void TListwrightWnd::FillPresetList() {
  const QString text = ComboBox1->currentText();
  ComboBox1->clear();
  ComboBox1->addItems(ListPresets(PresetFolder()));
  ComboBox1->setEditText(text);
}

void TListwrightWnd::LoadPresetFile(const QString& fileName) {
  const TGenPreset p = ReadPreset(fileName);
  // Step 1.
  FMode = p.type;
  if (auto* upDown = findChild<TUpDown*>(QStringLiteral("UpDown%1").arg(p.type + 2)))
    upDown->SetPosition(p.count);
  udBegTime->SetPosition(p.startTime);
  CheckBox1->setChecked(p.isStartTime);
  QRadioButton* modeButton = p.type == 2 ? cbTime : p.type == 1 ? cbTrack : nullptr;
  if (modeButton) {
    modeButton->setChecked(true);
    cbTrackClick(modeButton);
  }
  (p.trackSrc != 0 ? rbBaseFile : rbBaseDef)->setChecked(true);
  Edit1->setText(p.basePath);
  FLibraryPath = p.trackSrc == 1 ? Edit1->text() : FDefaultLibrary;
  // Step 2; checking CheckBox3 unchecks CheckBox2.
  cbFromList->setChecked(p.selectType == 2);
  CheckBox2->setChecked(p.dontRepeat);
  CheckBox3->setChecked(p.noRepeatArtists);
  edComment->setText(p.comment);
  // Step 3.
  cbRotation->setChecked(p.isRotation);
  FRotationOrder = p.rotationType;
  if (p.rotationType == 1 || p.rotationType == 2)
    (p.rotationType == 2 ? cbList_r : cbRand_r)->setChecked(true);
  UpDown1->SetPosition(p.rotationNumTrack);
  Edit3->setText(p.rotationPlayList);
  cbRotationClick();
  // Step 4.
  cbJingl->setChecked(p.isJingles);
  FJingleOrder = p.jingleType;
  if (p.jingleType == 1 || p.jingleType == 2) (p.jingleType == 2 ? rbJin1 : rbJin0)->setChecked(true);
  UpDown2->SetPosition(p.jingleNumTrack);
  Edit5->setText(p.jinglePlayList);
  cbJinglClick();
  // Step 5.
  cbClock->setChecked(p.isClock);
  Edit6->setText(p.clockPlayList);
  cbClockClick();
  // Step 6.
  cbAds->setChecked(p.isAds);
  cbAdsClick();
  Memo1->setPlainText(p.adLists.join(u'\n'));
}

QStringList TListwrightWnd::MemoLines() const {
  const QString text = Memo1->toPlainText();
  if (text.isEmpty()) return {};
  QStringList lines = text.split(u'\n');
  if (lines.last().isEmpty()) lines.removeLast();  // a final line break starts no line
  return lines;
}

TGenPreset TListwrightWnd::PresetFromControls() const {
  TGenPreset p;
  p.type = FMode;
  if (auto* upDown = findChild<TUpDown*>(QStringLiteral("UpDown%1").arg(FMode + 2)))
    p.count = upDown->Position();
  p.startTime = udBegTime->Position();
  p.isStartTime = CheckBox1->isChecked();
  p.trackSrc = rbBaseFile->isChecked() ? 1 : 0;
  p.basePath = Edit1->text();
  p.selectType = cbFromList->isChecked() ? 2 : 1;
  p.dontRepeat = CheckBox2->isChecked();
  p.comment = edComment->text();
  p.noRepeatArtists = CheckBox3->isChecked();
  p.isRotation = cbRotation->isChecked();
  p.rotationType = FRotationOrder;
  p.rotationNumTrack = UpDown1->Position();
  p.rotationPlayList = Edit3->text();
  p.isJingles = cbJingl->isChecked();
  p.jingleType = FJingleOrder;
  p.jingleNumTrack = UpDown2->Position();
  p.jinglePlayList = Edit5->text();
  p.isClock = cbClock->isChecked();
  p.clockPlayList = Edit6->text();
  p.isAds = cbAds->isChecked();
  p.adLists = MemoLines();
  return p;
}

void TListwrightWnd::SetResult(const QString& text, const QColor& color) {
  Label15->setText(text);
  QPalette palette = Label15->palette();
  palette.setColor(QPalette::WindowText, color);
  Label15->setPalette(palette);
}

void TListwrightWnd::ShowError(const QString& caption, const QString& text) {
  if (!FHidden && FDialogs.error) FDialogs.error(this, caption, text);
}

void TListwrightWnd::cbTrackClick(QObject* sender) {
  if (auto* radio = qobject_cast<QRadioButton*>(sender)) FMode = radio->property("Tag").toInt();
  Label12->setText(S(2));
  SetResult(S(2), palette().color(QPalette::WindowText));
  const bool timeMode = FMode == 2;
  // Time signals and advertising are placed in time mode whether or not the
  // start time box is checked, so they are offered whenever they take effect.
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, Edit9, udBegTime, Label10, cbClock, cbAds})
    w->setEnabled(timeMode);
  UpdateDisabledReasons();
}

void TListwrightWnd::UpdateDisabledReasons() {
  // A disabled control says what enables it; an enabled one says nothing.
  auto why = [](QWidget* w, const QString& reason) { w->setToolTip(w->isEnabled() ? QString() : reason); };
  const QString timeOnly = Str("sTimeModeOnly", "Только в режиме «%1»").arg(cbTime->text());
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, Edit9, udBegTime, Label10, cbClock, cbAds})
    why(w, timeOnly);
  const auto first = [this](QAbstractButton* on) {
    return Str("sTurnOnFirst", "Сначала включите «%1»").arg(on->text().trimmed());
  };
  for (QWidget* w :
       std::initializer_list<QWidget*>{cbRand_r, cbList_r, Label4, Edit2, UpDown1, Label5, Edit3, Button3})
    why(w, first(cbRotation));
  for (QWidget* w :
       std::initializer_list<QWidget*>{rbJin0, rbJin1, Label7, Edit4, UpDown2, Label6, Edit5, Button4})
    why(w, first(cbJingl));
  for (QWidget* w : std::initializer_list<QWidget*>{Label8, Edit6, Button5}) why(w, first(cbClock));
  for (QWidget* w : std::initializer_list<QWidget*>{Button6, Memo1}) why(w, first(cbAds));
  for (QWidget* w : std::initializer_list<QWidget*>{Label3, edComment}) why(w, first(cbFromList));
  why(cbRand, Str("sAlwaysRandom", "Порядок всегда случайный"));
}

void TListwrightWnd::cbRandClick() {
  Label3->setEnabled(cbFromList->isChecked());
  edComment->setEnabled(cbFromList->isChecked());
  UpdateDisabledReasons();
}

void TListwrightWnd::CheckBox2Click() {
  if (FExclusion) return;
  FExclusion = true;
  if (CheckBox2->isChecked()) CheckBox3->setChecked(false);
  FExclusion = false;
}

void TListwrightWnd::CheckBox3Click() {
  if (FExclusion) return;
  FExclusion = true;
  if (CheckBox3->isChecked()) CheckBox2->setChecked(false);
  FExclusion = false;
}

void TListwrightWnd::cbRotationClick() {
  const bool on = cbRotation->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{cbRand_r, cbList_r, Label4, Edit2, UpDown1, Label5, Edit3, Button3})
    w->setEnabled(on);
  UpdateDisabledReasons();
}

void TListwrightWnd::cbJinglClick() {
  const bool on = cbJingl->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{rbJin0, rbJin1, Label7, Edit4, UpDown2, Label6, Edit5, Button4})
    w->setEnabled(on);
  UpdateDisabledReasons();
}

void TListwrightWnd::cbClockClick() {
  for (QWidget* w : std::initializer_list<QWidget*>{Label8, Edit6, Button5})
    w->setEnabled(cbClock->isChecked());
  UpdateDisabledReasons();
}

void TListwrightWnd::cbAdsClick() {
  Button6->setEnabled(cbAds->isChecked());
  Memo1->setEnabled(cbAds->isChecked());
  UpdateDisabledReasons();
}

void TListwrightWnd::Button1Click() {
  const QString name = ComboBox1->currentText();
  QString file = ExistingPresetFile(PresetFolder(), name);
  if (file.isEmpty()) file = PresetFileName(PresetFolder(), name);
  if (file.isEmpty()) {
    ShowError(QStringLiteral("Error"),
              QStringLiteral("A preset name cannot contain \"/\" or \"\\\": %1").arg(name));
    return;
  }
  QDir().mkpath(PresetFolder());
  QString error;
  if (!WritePreset(file, PresetFromControls(), &error)) ShowError(QStringLiteral("Error"), error);
  FillPresetList();
}

void TListwrightWnd::Button2Click() {
  const QString file = ExistingPresetFile(PresetFolder(), ComboBox1->currentText());
  if (!file.isEmpty()) QFile::remove(file);
  FillPresetList();
  ComboBox1->setEditText(QString());
}

void TListwrightWnd::ComboBox1Select() {
  const QString file = ExistingPresetFile(PresetFolder(), ComboBox1->currentText());
  if (!file.isEmpty()) LoadPresetFile(file);
  Label12->setText(S(2));
  SetResult(S(2), palette().color(QPalette::WindowText));
}

void TListwrightWnd::Button3Click(QObject* sender) {
  const QString path = FDialogs.openFile ? FDialogs.openFile(this, kM3uFilter, PlaylistFolder()) : QString();
  if (path.isEmpty()) return;
  FLastPlaylistFolder = QFileInfo(path).absolutePath() + u'/';
  const int tag = sender->property("Tag").toInt();
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(tag))) edit->setText(path);
}

void TListwrightWnd::Button6Click() {
  const QStringList paths =
      FDialogs.openFiles ? FDialogs.openFiles(this, kM3uFilter, PlaylistFolder()) : QStringList();
  if (!paths.isEmpty()) FLastPlaylistFolder = QFileInfo(paths.front()).absolutePath() + u'/';
  for (const QString& path : paths) Memo1->appendPlainText(path);
}

void TListwrightWnd::Button7Click() {
  // The default preset's name is matched without regard to case, as the
  // platform the presets come from does.
  const QDir dir(PresetFolder());
  for (const QString& file : dir.entryList(QDir::Files))
    if (file.compare(QStringLiteral("default.prs.1"), Qt::CaseInsensitive) == 0) {
      LoadPresetFile(dir.filePath(file));
      break;
    }
  UpDown4->SetPosition(1);
  ComboBox1->setEditText(QString());
}

void TListwrightWnd::Button8Click() {
  TGenRequest req;
  req.libraryPath = ChosenLibrary();
  FLibraryPath = req.libraryPath;
  req.dontRepeatArtists = CheckBox3->isChecked();
  req.dontRepeatTracks = CheckBox2->isChecked();
  req.options.MinTime = TrackBar1->value();
  req.options.FindTime = TrackBar2->value();
  req.options.TryCount = TrackBar3->value();
  req.options.FindTry = TrackBar4->value();
  req.options.CfadeLen = TrackBar5->value();
  req.mode = FMode;
  req.count = UpDown3->Position();
  req.startHour = udBegTime->Position();
  req.minutes = UpDown4->Position();
  TGenParams& prm = req.params;
  prm.rotation = cbRotation->isChecked();
  prm.rotationOrder = FRotationOrder;
  prm.rotationEvery = UpDown1->Position();
  prm.rotationFile = Edit3->text();
  prm.jingles = cbJingl->isChecked();
  prm.jingleOrder = FJingleOrder;
  prm.jingleEvery = UpDown2->Position();
  prm.jingleFile = Edit5->text();
  prm.timeSignal = cbClock->isChecked();
  prm.timeSignalFile = Edit6->text();
  prm.ads = cbAds->isChecked();
  prm.adFiles = MemoLines();
  prm.commentFilter = cbFromList->isChecked();
  prm.comment = edComment->text();

  if (!FHidden) QApplication::setOverrideCursor(Qt::WaitCursor);
  const TGenResult result = FGenerator.Generate(req, FOutputFile);
  if (!FHidden) QApplication::restoreOverrideCursor();
  Label13->setText(LibraryCountText(result.candidateCount));
  if (result.hasDeviation) Label12->setText(FormatDeviation(result.deviation));
  FItems = result.items;
  if (FExplain)
    for (const TPlacedItem& item : FItems) StdoutTrace()(ExplainLine(item));
  if (!FHidden) ShowPlaylist();
  if (result.ok) {
    SetResult(QStringLiteral("OK"), QColor(Qt::darkGreen));
    return;
  }
  SetResult(QStringLiteral("error"), QColor(Qt::red));
  FExitCode = 1;
  // The cause, when it is not the plain lack of tracks.
  QString cause;
  if (!QFileInfo(req.libraryPath).isFile())
    cause = Str("sNoLibrary", "Файл базы не найден: %1").arg(req.libraryPath);
  else if (!result.libraryRead)
    cause = Str("sBadLibrary", "Не удалось прочитать базу %1: %2").arg(req.libraryPath, result.libraryError);
  else if (result.candidateCount == 0)
    cause = Str("sEmptyLibrary", "В базе нет треков: %1").arg(req.libraryPath);
  else if (!result.errorText.isEmpty())
    cause = result.errorText;
  if (FHidden) {
    FailUnattended(
        !QFileInfo(req.libraryPath).isFile()
            ? QStringLiteral("the library \"%1\" does not exist").arg(req.libraryPath)
        : !result.libraryRead
            ? QStringLiteral("cannot read the library \"%1\": %2").arg(req.libraryPath, result.libraryError)
        : result.candidateCount == 0
            ? QStringLiteral("the library \"%1\" holds no tracks").arg(req.libraryPath)
        : !result.errorText.isEmpty()
            ? QStringLiteral("cannot write the playlist: %1").arg(result.errorText)
            : QStringLiteral("not enough tracks in \"%1\" for the preset").arg(req.libraryPath));
    return;
  }
  if (!cause.isEmpty())
    ShowError(S(1), cause);
  else
    ShowError(S(1), S(0));
}

void TListwrightWnd::ShowPlaylist() {
  PlaylistView->setRowCount(int(FItems.size()));
  auto cell = [this](int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    PlaylistView->setItem(row, column, item);
  };
  for (int row = 0; row < int(FItems.size()); ++row) {
    const TPlacedItem& item = FItems[size_t(row)];
    const int64_t start = item.startMs / 1000;
    cell(row, 0,
         QString::asprintf("%.2d:%.2d:%.2d", int(start / 3600 % 24), int(start / 60 % 60), int(start % 60)));
    cell(row, 1, FormatMinSec(item.entry.time));
    cell(row, 2, GeneratorDisplayText(item.entry));
    PlaylistView->item(row, 2)->setToolTip(item.entry.filename);
    QString ruleText;
    switch (item.rule) {
      case TPlacement::Music:
        ruleText = Str("sRuleMusic", "музыка");
        break;
      case TPlacement::Fitting:
        ruleText = Str("sRuleFitting", "подгонка по времени");
        break;
      case TPlacement::Rotation:
        ruleText = Str("sRuleRotation", "ротация");
        break;
      case TPlacement::Jingle:
        ruleText = Str("sRuleJingle", "джингл");
        break;
      case TPlacement::TimeSignal:
        ruleText = Str("sRuleTimeSignal", "часовая отбивка");
        break;
      case TPlacement::Advertising:
        ruleText = Str("sRuleAds", "реклама");
        break;
    }
    cell(row, 3, ruleText);
  }
  PageControl1->setCurrentWidget(TabSheet[7]);
}

void TListwrightWnd::Button9Click() {
  const QString target = FDialogs.saveFile
                             ? FDialogs.saveFile(this, kM3uFilter, QStringLiteral("m3u"), PlaylistFolder())
                             : QString();
  if (target.isEmpty()) return;
  FLastPlaylistFolder = QFileInfo(target).absolutePath() + u'/';
  if (!platform::CopyFileReplacing(FOutputFile, target))
    ShowError(QStringLiteral("Error"),
              QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(FOutputFile, target));
}

void TListwrightWnd::Button10Click() { close(); }

void TListwrightWnd::Button11Click() {
  const QString caption = Button11->text();
  if (FPlayerWindow == 0) {
    if (FDialogs.info)
      FDialogs.info(this, caption,
                    Str("sNoPlayer", "Плеер не подключён: он подключается сам, когда запускает генератор."));
    return;
  }
  if (!platform::SendBusMessage(FPlayerWindow, WM_PLAYLIST_READY, kHandoffFromGenerator, 0, kSendTimeoutMs) &&
      FDialogs.info)
    FDialogs.info(this, caption, Str("sPlayerGone", "Плеер (окно %1) не найден.").arg(FPlayerWindow));
}

void TListwrightWnd::Button13Click() {
  const QString path =
      FDialogs.openFile ? FDialogs.openFile(this, kLibraryFilter, LibraryFolder()) : QString();
  if (path.isEmpty()) return;
  FLastLibraryFolder = QFileInfo(path).absolutePath() + u'/';
  Edit1->setText(path);
  if (rbBaseFile->isChecked()) UpdateLibrary();
}

void TListwrightWnd::TrackBarChange() {
  Label17->setText(QString::number(TrackBar1->value()));
  Label20->setText(QString::number(TrackBar2->value()));
  Label24->setText(QString::asprintf("%.1fK", TrackBar3->value() / 1000.0));
  Label30->setText(QString::number(TrackBar5->value()));
}
