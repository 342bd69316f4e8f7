#include "ListwrightMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>

#include "Controls.h"
#include "DataFolder.h"
#include "IniFile.h"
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
    const platform::TIniFile options(FOptionsFile);
    FLastPlaylistFolder = options.ReadString(QStringLiteral("Folders"), QStringLiteral("Playlists"));
    FLastLibraryFolder = options.ReadString(QStringLiteral("Folders"), QStringLiteral("Libraries"));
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
  if (!FHidden) {
    FPosSave->SavePos();
    // The folders the file dialogs last used, for the next start.
    platform::TIniFile options(FOptionsFile);
    options.WriteString(QStringLiteral("Folders"), QStringLiteral("Playlists"), FLastPlaylistFolder);
    options.WriteString(QStringLiteral("Folders"), QStringLiteral("Libraries"), FLastLibraryFolder);
  }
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
