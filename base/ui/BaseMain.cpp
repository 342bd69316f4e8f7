#include "BaseMain.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "BaseCommands.h"
#include "BaseFunc.h"
#include "BaseTools.h"
#include "DataFolder.h"
#include "LibraryModel.h"
#include "ListColumns.h"
#include "PlayerLink.h"
#include "Shell.h"
#include "ShellWidgets.h"
#include "Translation.h"
#include "ZwPosSave.h"
#include "com_settings.h"

namespace {

const QString kCaption = QStringLiteral("Music Library");
const QString kOpenFilter = QStringLiteral("Database XML file (*.xml);;Database files (*.dfs)");
const QString kSaveFilter = QStringLiteral("Database XML file (*.xml)");

// The Base message table: key and built-in text.
const char* const kMessages[][2] = {
    {"_p_addtracks", "Добавление треков..."},
    {"_p_scanfolders", "Сканирование папок..."},
    {"_p_readtags", "Чтение тегов..."},
    {"_p_counttime", "Подсчет времени..."},
    {"_ask_delfile", "Удалить файл?"},
    {"_ask_savebase", "База не сохранена! Сохранить?"},
    {"_ask_checkbase",
     "Эта операция удалит из базы информацию о файлах, которых больше нет на диске. Продолжить?"},
    {"_str1", " записей было удалено"},
};

// Labels of the filter boxes Edit1..Edit8 and their built-in texts.
const char* const kEditLabels[kFilterFieldCount][2] = {
    {"Label4", "Название"}, {"Label6", "Исполнитель"},  {"Label7", "Альбом"}, {"Label8", "Год"},
    {"Label9", "Жанр"},     {"Label10", "Комментарий"}, {"Label11", "Время"}, {"Label12", "Имя файла"}};

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

QColor ColorOf(int32_t tcolor) { return QColor(tcolor & 0xFF, (tcolor >> 8) & 0xFF, (tcolor >> 16) & 0xFF); }

// A label whose text is a link: underlined navy text, a hand cursor, and a
// click opens the target.
QLabel* MakeUrlLabel(const QString& text, const QUrl& target, const TBaseDialogs& dialogs, QWidget* parent) {
  auto* l =
      new QLabel(QStringLiteral("<a style=\"color:#000080; text-decoration:underline\" href=\"%1\">%2</a>")
                     .arg(target.toString().toHtmlEscaped(), text.toHtmlEscaped()),
                 parent);
  l->setCursor(Qt::PointingHandCursor);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  QObject::connect(l, &QLabel::linkActivated, l,
                   [open = dialogs.openUrl](const QString& url) { open(QUrl(url)); });
  return l;
}

}  // namespace

TBaseDialogs StandardBaseDialogs() {
  TBaseDialogs d;
  d.openFile = [](QWidget* parent, const QString& filter, const QString& preset) {
    return QFileDialog::getOpenFileName(parent, {}, preset, filter);
  };
  d.saveFile = [](QWidget* parent, const QString& filter, const QString& suffix, const QString& preset) {
    QFileDialog dialog(parent, {}, {}, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (!preset.isEmpty()) {
      dialog.setDirectory(QFileInfo(preset).absolutePath());
      dialog.selectFile(QFileInfo(preset).fileName());
    }
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
  };
  d.question = [](QWidget* parent, const QString& caption, const QString& text, int buttons) {
    return int(QMessageBox::question(parent, caption, text, QMessageBox::StandardButtons(buttons)));
  };
  d.error = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text);
  };
  d.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return d;
}

TBase_main_window::TBase_main_window(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), FArguments(arguments), FDialogs(StandardBaseDialogs()) {
  setObjectName(QStringLiteral("Base_main_window"));
  for (const auto& m : kMessages) FMessages.insert(QLatin1String(m[0]), QString::fromUtf8(m[1]));
  FModel = new TLibraryModel(FLibrary.List(), this);
  BuildActions();
  BuildMenus();
  BuildControls();
  new TBaseTools(this);

  // FormCreate.
  FCommandLine = ParseBaseCommandLine(arguments);
  setWindowTitle(kCaption + QStringLiteral(" (") + platform::VersionString() + QStringLiteral(")"));
  FExportFile = DataFolder() + QLatin1String(kLibraryHandoffFile);
  setMinimumSize(764, 544);
  resize(980, 680);
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  connect(&FPass, &QFutureWatcher<TFilterResult>::finished, this, [this] { FilterPassDone(); });

  FEndpoint = std::make_unique<platform::TMessageEndpoint>(QLatin1String(kBaseEndpointTitle));
  FEndpoint->SetHandler([this](const platform::TBusMessage& m) { return OnBusMessage(m); });
  new TBaseCommands(this);
}

TBase_main_window::~TBase_main_window() { FPass.waitForFinished(); }

platform::THandle TBase_main_window::Handle() const { return FEndpoint ? FEndpoint->Handle() : 0; }

QAction* TBase_main_window::MakeAction(const char* name, const char* text, QKeySequence shortcut,
                                       bool enabled) {
  auto* a = new QAction(QString::fromUtf8(text), this);
  a->setObjectName(QLatin1String(name));
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  // Commands that come with later work are shown, but cannot be chosen yet.
  a->setEnabled(enabled);
  addAction(a);
  return a;
}

void TBase_main_window::BuildActions() {
  QStyle* st = style();
  aNew = MakeAction("aNew", "New", QKeySequence(Qt::CTRL | Qt::Key_N));
  aNew->setIcon(st->standardIcon(QStyle::SP_FileIcon));
  aOpen = MakeAction("aOpen", "Open...", QKeySequence(Qt::CTRL | Qt::Key_O));
  aOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  aSave = MakeAction("aSave", "Save", QKeySequence(Qt::CTRL | Qt::Key_S));
  aSave->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  aSaveAs = MakeAction("aSaveAs", "Save As...");
  aExit = MakeAction("aExit", "Exit");
  aTrackProps = MakeAction("aTrackProps", "Track Properties...", QKeySequence(Qt::ALT | Qt::Key_3), false);
  aDelete = MakeAction("aDelete", "Delete from list", QKeySequence(Qt::Key_Delete));
  aDelete->setShortcutContext(Qt::WindowShortcut);
  aDeleteFile =
      MakeAction("aDeleteFile", "Delete from list + file", QKeySequence(Qt::CTRL | Qt::Key_Delete), false);
  aDeleteFile->setData(1);
  aClear = MakeAction("aClear", "Clear library");
  aSelectAll = MakeAction("aSelectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A));
  aInvert = MakeAction("aInvert", "Invert selection");
  aRemoveMissing = MakeAction("aRemoveMissing", "Remove entries for non-existent files", {}, false);
  aRemoveDupes = MakeAction("aRemoveDupes", "Remove duplicates", {}, false);
  aUpdateInfo = MakeAction("aUpdateInfo", "Update info from tags", {}, false);
  aAddFolder = MakeAction("aAddFolder", "Add folder...", {}, false);
  aAddFolder->setIcon(st->standardIcon(QStyle::SP_DirIcon));
  aAddFile = MakeAction("aAddFile", "Add file...", {}, false);
  aAddFile->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
  aNoDupes = MakeAction("aNoDupes", "Do not add files already in library");
  aAddAudio = MakeAction("aAddAudio", "Add audio files");
  aAddVideo = MakeAction("aAddVideo", "Add video files");
  for (QAction* a : {aNoDupes, aAddAudio, aAddVideo}) a->setCheckable(true);
  aSavePlaylist = MakeAction("aSavePlaylist", "Save as playlist...", {}, false);
  aExport = MakeAction("aExport", "Export to player", QKeySequence(Qt::CTRL | Qt::Key_E), false);
  aExport->setIcon(st->standardIcon(QStyle::SP_ArrowRight));
  FInsertPosition = new QActionGroup(this);
  aToEnd = MakeAction("aToEnd", "To the end of playlist");
  aAfterPlaying = MakeAction("aAfterPlaying", "After playing track");
  aAfterCursor = MakeAction("aAfterCursor", "After cursor");
  for (QAction* a : {aToEnd, aAfterPlaying, aAfterCursor}) {
    a->setCheckable(true);
    FInsertPosition->addAction(a);
  }
  FInsertPosition->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  aStats = MakeAction("aStats", "Stats...", {}, false);
  aRecount = MakeAction("aRecount", "Пересчитать время", {}, false);
  aPrefs = MakeAction("aPrefs", "Prefereces...", {}, false);
  aContents = MakeAction("aContents", "Contents...");
  aContents->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
  aAbout = MakeAction("aAbout", "About...");
  aCopyFiles =
      MakeAction("aCopyFiles", "Копировать файл(ы) в папку...", QKeySequence(Qt::CTRL | Qt::Key_C), false);

  connect(aNew, &QAction::triggered, this, [this] { aNewExecute(); });
  connect(aOpen, &QAction::triggered, this, [this] { aOpenExecute(); });
  connect(aSave, &QAction::triggered, this, [this] { aSaveExecute(); });
  connect(aSaveAs, &QAction::triggered, this, [this] { aSaveAsExecute(); });
  connect(aExit, &QAction::triggered, this, [this] { close(); });
  connect(aDelete, &QAction::triggered, this, [this] { aDeleteExecute(); });
  connect(aClear, &QAction::triggered, this, [this] { aClearExecute(); });
  connect(aSelectAll, &QAction::triggered, this, [this] { aSelectAllExecute(); });
  connect(aInvert, &QAction::triggered, this, [this] { InvertSelectionClick(); });
  connect(aContents, &QAction::triggered, this,
          [this] { ShowHelp(QStringLiteral("creating_a_music_library.htm")); });
  connect(aAbout, &QAction::triggered, this, [this] { ShowAbout(); });
  auto* help = new QAction(this);
  help->setShortcut(QKeySequence(Qt::Key_F1));
  connect(help, &QAction::triggered, this, [this] { ShowHelp(QStringLiteral("index.htm")); });
  addAction(help);
}

void TBase_main_window::BuildMenus() {
  auto menu = [this](const char* name, const char* title, QMenu* parent = nullptr) {
    QMenu* m =
        parent ? parent->addMenu(QString::fromUtf8(title)) : menuBar()->addMenu(QString::fromUtf8(title));
    m->setObjectName(QLatin1String(name));
    return m;
  };
  QMenu* file = menu("File1", "File");
  file->addActions({aNew, aOpen, aSave, aSaveAs});
  file->addSeparator();
  file->addAction(aExit);
  QMenu* edit = menu("Edit1", "Edit");
  edit->addAction(aTrackProps);
  edit->addSeparator();
  edit->addActions({aDelete, aDeleteFile, aClear});
  edit->addSeparator();
  edit->addActions({aSelectAll, aInvert});
  edit->addSeparator();
  edit->addActions({aRemoveMissing, aRemoveDupes, aUpdateInfo});
  QMenu* add = menu("Add1", "Add");
  add->addActions({aAddFolder, aAddFile});
  add->addSeparator();
  add->addActions({aNoDupes, aAddAudio, aAddVideo});
  QMenu* tools = menu("Tools1", "Tools");
  tools->addAction(aSavePlaylist);
  QMenu* exportMenu = menu("ExportToPlayer1", "Export to player", tools);
  exportMenu->addAction(aExport);
  exportMenu->setDefaultAction(aExport);
  exportMenu->addSeparator();
  exportMenu->addActions({aToEnd, aAfterPlaying, aAfterCursor});
  tools->addSeparator();
  tools->addActions({aStats, aRecount});
  tools->addSeparator();
  tools->addAction(aPrefs);
  QMenu* helpMenu = menu("Help1", "Help");
  helpMenu->addAction(aContents);
  helpMenu->addSeparator();
  helpMenu->addAction(aAbout);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addAction(aExport);
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({aDelete, aDeleteFile, aCopyFiles});
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({aSelectAll, aTrackProps});

  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar1->addActions({aNew, aOpen, aSave});
  ToolBar1->addSeparator();
  ToolBar1->addActions({aAddFolder, aAddFile});
  ToolBar1->addSeparator();
  ToolBar1->addAction(aExport);
  ToolBar1->addSeparator();
  ToolBar1->addAction(aContents);
}

void TBase_main_window::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Panel1"));
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(6, 4, 6, 2);
  root->setSpacing(4);

  // The library name and the counters above the list.
  auto* top = new QHBoxLayout;
  Label5 = MakeLabel("Label5", "---", central);
  QFont nameFont = Label5->font();
  nameFont.setBold(true);
  Label5->setFont(nameFont);
  Label5->setMinimumWidth(120);
  Label5->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(Label5, 1);
  Label2 = MakeLabel("Label2", "Tracks", central);
  Label14 = MakeLabel("Label14", "Found", central);
  Label16 = MakeLabel("Label16", "Duration", central);
  Label1 = MakeLabel("Label1", "Selected", central);
  for (QLabel* word : {Label2, Label14, Label16, Label1}) word->hide();
  Label3 = MakeLabel("Label3", "", central);
  Label15 = MakeLabel("Label15", "", central);
  Label17 = MakeLabel("Label17", "", central);
  Label20 = MakeLabel("Label20", "", central);
  for (QLabel* value : {Label3, Label15, Label17, Label20}) {
    value->setStyleSheet(QStringLiteral("color: #800000;"));
    value->setMinimumWidth(90);
    top->addSpacing(14);
    top->addWidget(value);
  }
  root->addLayout(top);

  ListView1 = new QTableView(central);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setModel(FModel);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setShowGrid(true);
  ListView1->setWordWrap(false);
  ListView1->setAlternatingRowColors(false);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->verticalHeader()->hide();
  // Uniform rows: the view never asks a million rows for their height.
  ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView1->verticalHeader()->setDefaultSectionSize(ListView1->fontMetrics().height() + 4);
  QHeaderView* header = ListView1->horizontalHeader();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(false);
  for (int c = 0; c < kListColumnCount; ++c) header->resizeSection(c, DefaultColumnWidth(c));
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { ListView1ColumnClick(column); });
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(p)); });
  connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { CalcTotalTime(1); });
  ListView1->installEventFilter(this);
  root->addWidget(ListView1, 1);

  // The filter boxes, each under the label of its field, and the buttons.
  auto* filters = new QGridLayout;
  filters->setHorizontalSpacing(6);
  filters->setVerticalSpacing(1);
  const int stretch[kFilterFieldCount] = {3, 3, 3, 1, 2, 2, 1, 4};
  for (int f = 0; f < kFilterFieldCount; ++f) {
    EditLabel[f] = MakeLabel(kEditLabels[f][0], kEditLabels[f][1], central);
    Edit[f] = new QLineEdit(central);
    Edit[f]->setObjectName(QStringLiteral("Edit%1").arg(f + 1));
    Edit[f]->setClearButtonEnabled(true);
    Edit[f]->installEventFilter(this);
    filters->addWidget(EditLabel[f], 0, f);
    filters->addWidget(Edit[f], 1, f);
    filters->setColumnStretch(f, stretch[f]);
  }
  Button3 = new QPushButton(QStringLiteral("Поиск"), central);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button4 = new QPushButton(QStringLiteral("Сброс"), central);
  Button4->setObjectName(QStringLiteral("Button4"));
  filters->addWidget(Button3, 1, kFilterFieldCount);
  filters->addWidget(Button4, 1, kFilterFieldCount + 1);
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  root->addLayout(filters);
  setCentralWidget(central);

  // Status bar: two panels and the gauge of the filter pass.
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  StatusPanel1 = MakeLabel("StatusPanel1", "", this);
  StatusPanel2 = MakeLabel("StatusPanel2", "", this);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 0);  // a pass runs off this thread: busy, no percentage
  ProgressBar1->setMaximumWidth(140);
  ProgressBar1->setMaximumHeight(14);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  statusBar()->addWidget(StatusPanel1, 1);
  statusBar()->addWidget(StatusPanel2, 1);
  statusBar()->addPermanentWidget(ProgressBar1);
}

// ---- start, settings, translation ----------------------------------------------

QString TBase_main_window::Msg(const char* key) const { return FMessages.value(QLatin1String(key)); }

void TBase_main_window::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  ReadMessages();
  // The library is opened at the first showing only: showing the window again
  // (un-minimising, the player showing a hidden window) keeps unsaved edits.
  if (!FShown) FormShow();
}

void TBase_main_window::FormShow() {
  FShown = true;
  FSettings = std::make_unique<TBaseIni>();
  FSettings->Read();
  ApplySettings();
  TranslateWindow();
  FPosSave = std::make_unique<TZwPosSave>(ZwWidgetWindow(this));
  FPosSave->Key = QStringLiteral("WindowPos");
  FPosSave->IniFileName = TBaseIni::FileName();
  FPosSave->RestorePos();
  OpenLibrary(ChooseLibrary(FCommandLine, *FSettings));
}

void TBase_main_window::ReadMessages() {
  const TTranslationStrings strings(
      TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang_b.ini")));
  for (auto it = FMessages.begin(); it != FMessages.end(); ++it)
    it.value() = strings.Text(it.key(), it.value());
}

void TBase_main_window::TranslateWindow() {
  const QString file = TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang_b.ini"));
  for (const char* section : {"Main.Captions", "Main.Menus", "Main.Actions"})
    ApplyTranslationSection(this, file, QLatin1String(section), QStringLiteral("Caption"));
  // A header the file does not carry reads "-"; the play count keeps its own.
  const TTranslationStrings columns(file, QStringLiteral("Main.ListColumns"));
  QStringList headers;
  for (int c = 0; c < kTranslatedColumnCount; ++c)
    headers << columns.Text(QStringLiteral("c%1").arg(c), QStringLiteral("-"));
  headers << BuiltInColumnHeader(lcPlayCount);
  FModel->SetHeaders(headers);
  ShowTrackCounts(FLibrary.List().Count());
  CalcTotalTime(0);
}

void TBase_main_window::ApplySettings() {
  aAddAudio->setChecked(FSettings->IncludeAudio());
  aAddVideo->setChecked(FSettings->IncludeVideo());
  aNoDupes->setChecked(FSettings->DoNotAddDupes());
  QAction* positions[] = {aToEnd, aAfterPlaying, aAfterCursor};
  for (QAction* a : positions) a->setChecked(false);
  const int pos = FSettings->SPPos();
  if (pos >= 1 && pos <= 3) positions[pos - 1]->setChecked(true);

  TMyColumns& cols = FSettings->Col_List();
  QHeaderView* header = ListView1->horizontalHeader();
  if (cols.Count() == kListColumnCount) {
    const QList<int32_t> widths = cols.GetWidthArray(), order = cols.GetOrderArray();
    for (int c = 0; c < kListColumnCount; ++c)
      if (widths[c] > 0) header->resizeSection(c, widths[c]);
    // Place the columns by their stored positions, leftmost first.
    QList<int> byPosition(kListColumnCount, -1);
    bool valid = true;
    for (int c = 0; c < kListColumnCount && valid; ++c) {
      valid = order[c] >= 0 && order[c] < kListColumnCount && byPosition[order[c]] < 0;
      if (valid) byPosition[order[c]] = c;
    }
    if (valid)
      for (int visual = 0; visual < kListColumnCount; ++visual)
        header->moveSection(header->visualIndex(byPosition[visual]), visual);
  }
  const TSettingsFont& f = FSettings->ListFont();
  QFont font = ListView1->font();
  if (!f.Name().isEmpty()) font.setFamily(f.Name());
  if (f.Size() > 0) font.setPointSize(f.Size());
  font.setBold(f.Style().testFlag(TSettingsFont::fsBold));
  font.setItalic(f.Style().testFlag(TSettingsFont::fsItalic));
  ListView1->setFont(font);
  ListView1->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
  QPalette palette = ListView1->palette();
  if (FSettings->ListColor() >= 0) palette.setColor(QPalette::Base, ColorOf(FSettings->ListColor()));
  if (f.Color() >= 0) palette.setColor(QPalette::Text, ColorOf(f.Color()));
  ListView1->setPalette(palette);
}

void TBase_main_window::StoreSettings() {
  FSettings->SetIncludeAudio(aAddAudio->isChecked());
  FSettings->SetIncludeVideo(aAddVideo->isChecked());
  FSettings->SetDoNotAddDupes(aNoDupes->isChecked());
  FSettings->SetSPPos(aToEnd->isChecked()          ? 1
                      : aAfterPlaying->isChecked() ? 2
                      : aAfterCursor->isChecked()  ? 3
                                                   : 0);
  TMyColumns& cols = FSettings->Col_List();
  cols.Clear();
  const QHeaderView* header = ListView1->horizontalHeader();
  for (int c = 0; c < kListColumnCount; ++c) {
    TMyColumn& col = cols.Add();
    col.SetWidth(header->sectionSize(c));
    col.SetIdx(header->visualIndex(c));
    col.SetVersion(c == 0 ? 1 : 0);
  }
  FSettings->SetLastBaseName(FLibrary.BFName());
}

void TBase_main_window::SaveSettingsAndPosition() {
  // Settings were read at the first showing; a window never shown has none to keep.
  if (!FSettings) return;
  StoreSettings();
  QString error;
  if (!FSettings->Save(&error)) FDialogs.error(this, QStringLiteral("Error"), error);
  // The settings save rewrites base.ini as a whole; the position section follows it.
  if (FPosSave) FPosSave->SavePos();
}

// ---- the library file ------------------------------------------------------------

void TBase_main_window::ShowBFName() {
  Label5->setText(ShortenPathToWidth(FLibrary.BFName(), Label5->fontMetrics(), Label5->width()));
  Label5->setToolTip(FLibrary.BFName());
  if (FSettings) FSettings->SetLastBaseName(FLibrary.BFName());
}

void TBase_main_window::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Label5->setText(ShortenPathToWidth(FLibrary.BFName(), Label5->fontMetrics(), Label5->width()));
}

void TBase_main_window::LibraryChanged() {
  FModel->Reload();
  ShowTrackCounts(FLibrary.List().Count());
  CalcTotalTime(0);
}

void TBase_main_window::OpenLibrary(const QString& fileName) {
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = FLibrary.Open(fileName, &error);
  // The filter's text blocks are built behind the first screen, once it is
  // painted (a keystroke before that builds them at once).
  QTimer::singleShot(100, this, [this] { FLibrary.List().BuildSearchIndexAsync(); });
  QApplication::restoreOverrideCursor();
  ShowBFName();
  LibraryChanged();
  Button4Click();
  if (!ok) FDialogs.error(this, QStringLiteral("Error"), QStringLiteral("\"LoadBase\" error: ") + error);
}

bool TBase_main_window::WriteLibrary(const QString& fileName) {
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = FLibrary.SaveAs(fileName, &error);
  QApplication::restoreOverrideCursor();
  if (!ok) {
    FDialogs.error(this, QStringLiteral("Error"), error);
    return false;
  }
  ShowBFName();
  return true;
}

bool TBase_main_window::aSaveExecute() {
  const QString name = FLibrary.SaveName();
  return name.isEmpty() ? aSaveAsExecute() : WriteLibrary(name);
}

bool TBase_main_window::aSaveAsExecute() {
  const QString preset = FLibrary.HasFile() ? XmlLibraryName(FLibrary.BFName()) : QString();
  const QString name = FDialogs.saveFile(this, kSaveFilter, QStringLiteral("xml"), preset);
  return !name.isEmpty() && WriteLibrary(name);
}

bool TBase_main_window::ConfirmSave() {
  if (!FLibrary.Modified()) return true;
  const int answer = FDialogs.question(this, kCaption, Msg("_ask_savebase"),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::No) return true;
  // Only a save that succeeded lets the command go on.
  return answer == QMessageBox::Yes && aSaveExecute();
}

void TBase_main_window::aNewExecute() {
  if (!ConfirmSave()) return;
  FLibrary.New();
  ShowBFName();
  LibraryChanged();
  Button4Click();
}

void TBase_main_window::aOpenExecute() {
  if (!ConfirmSave()) return;
  const QString name =
      FDialogs.openFile(this, kOpenFilter, FLibrary.HasFile() ? FLibrary.BFName() : QString());
  if (!name.isEmpty()) OpenLibrary(name);
}

void TBase_main_window::closeEvent(QCloseEvent* event) {
  if (!FClosed) {
    if (!ConfirmSave()) {
      event->ignore();
      return;
    }
    FClosed = true;
    SaveSettingsAndPosition();
    FLibrary.List().Clear();
    FModel->Reload();
  }
  QMainWindow::closeEvent(event);
}

// ---- list commands ---------------------------------------------------------------

std::vector<TRowRange> TBase_main_window::SelectedRanges() const {
  std::vector<TRowRange> ranges;
  for (const QItemSelectionRange& r : ListView1->selectionModel()->selection())
    ranges.push_back({size_t(r.top()), size_t(r.bottom())});
  std::sort(ranges.begin(), ranges.end(),
            [](const TRowRange& a, const TRowRange& b) { return a.first < b.first; });
  std::vector<TRowRange> merged;
  for (const TRowRange& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, r.last);
    else
      merged.push_back(r);
  }
  return merged;
}

void TBase_main_window::SelectRow(long row) {
  ListView1->clearSelection();
  if (row < 0 || row >= FModel->rowCount()) return;
  const QModelIndex index = FModel->index(int(row), ListView1->horizontalHeader()->logicalIndex(0));
  ListView1->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ListView1->scrollTo(index);
}

void TBase_main_window::aSelectAllExecute() {
  ListView1->selectAll();
  CalcTotalTime(1);
}

void TBase_main_window::InvertSelectionClick() {
  const std::vector<TRowRange> selected = SelectedRanges();
  QItemSelection inverse;
  const int last = FModel->columnCount() - 1;
  size_t next = 0;
  auto addRows = [&](size_t from, size_t to) {
    if (from <= to) inverse.select(FModel->index(int(from), 0), FModel->index(int(to), last));
  };
  for (const TRowRange& r : selected) {
    if (r.first > next) addRows(next, r.first - 1);
    next = r.last + 1;
  }
  if (next < size_t(FModel->rowCount())) addRows(next, size_t(FModel->rowCount()) - 1);
  ListView1->selectionModel()->select(inverse, QItemSelectionModel::ClearAndSelect);
  CalcTotalTime(1);
}

void TBase_main_window::aDeleteExecute() {
  const std::vector<TRowRange> ranges = SelectedRanges();
  if (ranges.empty()) return;
  const long focused = ListView1->currentIndex().isValid() ? ListView1->currentIndex().row() : 0;
  const long firstSelected = long(ranges.front().first);
  std::vector<size_t> rows;
  for (const TRowRange& r : ranges)
    for (size_t row = r.first; row <= r.last; ++row) rows.push_back(row);
  FLibrary.List().RemoveShownRows(rows);
  FLibrary.SetModified(true);
  FModel->Reload();
  const long count = FModel->rowCount();
  if (count > 0) {
    const long f = std::clamp(focused, 0L, count - 1);
    ListView1->selectionModel()->setCurrentIndex(FModel->index(int(f), 0), QItemSelectionModel::NoUpdate);
    ListView1->scrollTo(FModel->index(int(f), 0));
    SelectRow(std::clamp(firstSelected, 0L, count - 1));
  }
  ShowTrackCounts(FLibrary.List().Count());
  CalcTotalTime(0);
}

void TBase_main_window::aClearExecute() {
  if (FDialogs.question(this, kCaption, QStringLiteral("This will erase all data in the Database. Continue?"),
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  FLibrary.List().Clear();
  FLibrary.SetModified(true);
  LibraryChanged();
  Button4Click();
}

// ---- filter, sort, counters ------------------------------------------------------

void TBase_main_window::Button3Click() {
  // A pass already running is followed by one for the texts the boxes hold
  // when it ends (FilterPassDone).
  if (FInSearch) return;
  StartFilterPass();
}

void TBase_main_window::StartFilterPass() {
  TFilterTexts texts;
  for (int f = 0; f < kFilterFieldCount; ++f) texts[size_t(f)] = Edit[f]->text();
  FInSearch = true;
  if (isVisible()) ProgressBar1->show();
  TBaseList& list = FLibrary.List();
  std::shared_ptr<const TSearchIndex> index = list.SearchIndex();
  std::shared_ptr<const TFilterResult> previous;
  if (const TFilterResult* last = list.LastFilter()) previous = std::make_shared<TFilterResult>(*last);
  FPass.setFuture(
      QtConcurrent::run([index, generation = list.Generation(), patterns = FoldedPatterns(texts), previous] {
        return RunFilter(index, generation, patterns, previous.get());
      }));
}

void TBase_main_window::FilterPassDone() {
  TFilterResult result = FPass.result();
  const bool current = FLibrary.List().ApplyFilter(result);
  FInSearch = false;
  ProgressBar1->hide();
  if (current) {
    FModel->Reload();
    Label15->setText(QStringLiteral("%1: %2").arg(Label14->text()).arg(FModel->rowCount()));
    CalcTotalTime(0);
  }
  TFilterTexts texts;
  bool anyText = false;
  for (int f = 0; f < kFilterFieldCount; ++f) {
    texts[size_t(f)] = Edit[f]->text();
    anyText = anyText || !texts[size_t(f)].isEmpty();
  }
  // Keys released during the pass: the list must end showing what the boxes hold.
  const bool stale = !current || FoldedPatterns(texts) != result.patterns;
  if (stale && (anyText || FLibrary.List().IsFiltered())) StartFilterPass();
}

void TBase_main_window::Button4Click() {
  Label15->setText(QStringLiteral("%1: %2").arg(Label14->text()).arg(0));
  FLibrary.List().ResetFilter();
  FModel->Reload();
  for (QLineEdit* e : Edit) e->clear();
}

void TBase_main_window::ListView1ColumnClick(int column) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Button4Click();
  FLibrary.List().SortByColumn(column, QCollator());
  FModel->Reload();
  QApplication::restoreOverrideCursor();
  ListView1->horizontalHeader()->setSortIndicatorShown(true);
  ListView1->horizontalHeader()->setSortIndicator(
      column, FLibrary.List().SortDirection() > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
  CalcTotalTime(1);
}

void TBase_main_window::ShowTrackCounts(size_t count) {
  Label3->setText(QStringLiteral("%1: %2").arg(Label2->text()).arg(count));
  Label15->setText(QStringLiteral("%1: %2").arg(Label14->text()).arg(FModel->rowCount()));
}

void TBase_main_window::CalcTotalTime(int flag) {
  if (flag == 0)
    Label17->setText(
        QStringLiteral("%1: %2").arg(Label16->text(), FormatTotal(FLibrary.List().LibraryTotal())));
  const std::vector<TRowRange> ranges = SelectedRanges();
  Label20->setText(
      QStringLiteral("%1: %2").arg(Label1->text(), FormatTotal(FLibrary.List().RowsTotal(ranges))));
}

bool TBase_main_window::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    for (QLineEdit* e : Edit)
      if (watched == e) {
        if (FSettings && FSettings->QuickSearch()) Button3Click();
        break;
      }
  }
  if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      const std::vector<TRowRange> ranges = SelectedRanges();
      SelectRow(NextRowAfter(ranges.empty() ? -1 : long(ranges.front().first), size_t(FModel->rowCount())));
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- help, about, the player -----------------------------------------------------

void TBase_main_window::ShowHelp(const QString& page) {
  const QString file =
      ProgramFolder() + QStringLiteral("Lang/") + SystemIni().GetLangDir() + QStringLiteral("/help/") + page;
  if (!QFileInfo::exists(file) || !FDialogs.openUrl(QUrl::fromLocalFile(file)))
    FDialogs.error(this, QStringLiteral("Error"), QStringLiteral("Cannot open the help page %1").arg(file));
}

void TBase_main_window::ShowAbout() {
  QDialog box(this);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setWindowTitle(QStringLiteral("About"));
  box.setMinimumWidth(340);
  auto* layout = new QVBoxLayout(&box);
  layout->setContentsMargins(18, 14, 18, 12);
  auto* name = new QLabel(kCaption, &box);
  QFont big = name->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  name->setFont(big);
  layout->addWidget(name);
  layout->addWidget(new QLabel(QStringLiteral("Version %1").arg(platform::VersionString()), &box));
  layout->addSpacing(8);
  layout->addWidget(
      MakeUrlLabel(QStringLiteral("Program folder"), QUrl::fromLocalFile(ProgramFolder()), FDialogs, &box));
  layout->addWidget(
      MakeUrlLabel(QStringLiteral("Data folder"), QUrl::fromLocalFile(DataFolder()), FDialogs, &box));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}

int32_t TBase_main_window::OnBusMessage(const platform::TBusMessage& m) {
  if (m.msg != WM_BASE_SHOW) return 0;
  const bool wasVisible = isVisible() && !isMinimized();
  // Answered first; the window shows once the sender has its answer.
  QTimer::singleShot(0, this, [this] {
    if (isMinimized())
      showNormal();
    else
      show();
    raise();
    activateWindow();
  });
  return wasVisible ? kBaseWasVisibleValue : kBaseShownValue;
}
