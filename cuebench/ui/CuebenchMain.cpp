#include "CuebenchMain.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <exception>

#include "AudioErrors.h"
#include "AudioPaint.h"
#include "DataFolder.h"
#include "LangListFrm.h"
#include "TrackInfo.h"
#include "com_settings.h"

namespace snd = airvane::sound;

namespace {

const QString SaveErrorText =
    QStringLiteral("An error occured while saving tag information! (try to stop playback)");

bool SameCustomFields(const TPlaylistEntry& a, const TPlaylistEntry& b) {
  return a.BPM == b.BPM && a.Rating == b.Rating && a.Gender == b.Gender && a.Language == b.Language &&
         a.DateLastPlayed == b.DateLastPlayed && a.PlayCount == b.PlayCount && a.Intro == b.Intro &&
         a.Outro == b.Outro && a.CueIn == b.CueIn && a.CueOut == b.CueOut && a.FadeIn == b.FadeIn &&
         a.FadeOut == b.FadeOut && a.MixPoint == b.MixPoint && a.TrackLen == b.TrackLen;
}

// The custom fields of a file without any of the suite's items.
TPlaylistEntry NoCustomFields() {
  TPlaylistEntry t;
  t.Intro = t.Outro = t.CueIn = t.CueOut = t.FadeIn = t.FadeOut = t.MixPoint = t.TrackLen = -1;
  return t;
}

}  // namespace

TCueDialogs StandardCueDialogs() {
  TCueDialogs d;
  d.error = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text);
  };
  d.editLanguages = [](QWidget* parent, const QString& list) -> std::optional<QString> {
    TLangListFrm form(list, parent);
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.ListText();
  };
  return d;
}

TForm2::TForm2(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), FArguments(arguments), FDialogs(StandardCueDialogs()) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Airvane Cuebench"));
  BuildControls();
  ZwPosSave1 = std::make_unique<TZwPosSave>(ZwWidgetWindow(this));
  ZwPosSave1->Key = QStringLiteral("Software\\MyProgram");
  ZwPosSave1->SaveLocation = TSaveLocation::IniFile;
  qApp->installEventFilter(this);
  FormCreate();
}

TForm2::~TForm2() {
  StopWorkers();
  if (Chan) snd::StreamFree(Chan);
  Chan = 0;
  if (FOpenedDevice[1] && snd::SetDevice(FDefaultDevice)) snd::Free();
  if (FOpenedDevice[0] && snd::SetDevice(0)) snd::Free();
}

// ---------------------------------------------------------------- start

void TForm2::FormCreate() {
  FDisableSpinEditChangeEvent = true;
  // The no-sound device serves the decode-only streams; the default output,
  // opened last, is current, so the audition plays there.
  FOpenedDevice[0] = snd::Init(0, 44100, 0);
  FOpenedDevice[1] = snd::Init(-1, 44100, 0);
  if (FOpenedDevice[1]) FDefaultDevice = snd::GetDevice();
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TForm2::FormShow() {
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  ZwPosSave1->IniFileName = DataFolder() + QStringLiteral("Cuebench.ini");
  ZwPosSave1->RestorePos();
  FN = FArguments.value(0);
  Edit7->setText(FN);
  FillLanguages();
  ComboBox4->setCurrentIndex(-1);
  for (int t = 0; t < PointCount; ++t) {
    auto label = std::make_unique<TAPLabel>();
    label->Caption = MarkerCaption(t);
    label->YPos = CuePoints[t].YPos;
    label->BackColor = PlatformColor(CuePoints[t].Color);
    AP->AddLabel(std::move(label));
  }
  try {
    LoadTrack();
  } catch (const std::exception& e) {
    ShowError(QString::fromLocal8Bit(e.what()));
  }
  Timer2->start();
}

void TForm2::OpenAudition() { Chan = FN.isEmpty() ? 0 : snd::StreamCreateFile(FN, snd::StreamPrescan); }

void TForm2::LoadTrack() {
  OpenAudition();
  FFileLenMs = 0;
  if (Chan) {
    const double seconds = snd::ChannelBytes2Seconds(Chan, snd::ChannelGetLength(Chan));
    if (seconds > 0) FFileLenMs = int64_t(std::trunc(seconds * 1000.0));
  }
  TPlaylistEntry t;
  ReadTrackInfo(FN, t, nullptr, rfCustomFields);
  FLoaded = t;
  Edit1->setText(t.title);
  Edit2->setText(t.artist);
  Edit3->setText(t.album);
  Edit4->setText(t.year);
  ComboBox1->setEditText(t.genre);
  Memo1->setPlainText(t.comment);
  FShownComment = Memo1->toPlainText();
  Edit5->setText(t.BPM);
  // A value outside the list selects nothing and is written back as read.
  ComboBox2->setCurrentIndex(t.Rating >= 0 && t.Rating < ComboBox2->count() ? t.Rating : -1);
  ComboBox3->setCurrentIndex(t.Gender >= 0 && t.Gender < ComboBox3->count() ? t.Gender : -1);
  Edit6->setText(QString::number(t.PlayCount));
  ComboBox4->setEditText(t.Language);
  for (QLineEdit* e :
       {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, ComboBox1->lineEdit(), ComboBox4->lineEdit()})
    e->setModified(false);
  FDisableSpinEditChangeEvent = false;
  LoadPoints(t);
  Edit9->setText(t.DateAdded);
  Edit8->setText(t.DateLastPlayed);
  if (FEdit[ptStart]->value() == 0 && FEdit[ptEnd]->value() == 0 && !FCheck[ptStart]->isChecked() &&
      !FCheck[ptEnd]->isChecked() && !FN.isEmpty())
    StartDetection();
}

void TForm2::LoadPoints(const TPlaylistEntry& t) {
  FLoading = true;
  for (int tag = 0; tag < PointCount; ++tag) {
    const int32_t field = t.*CuePoints[tag].Field;
    FLoadedPoint[tag] = field;
    const double max = EditMaximum(tag, FFileLenMs);
    FEdit[tag]->setMaximum(max);
    FEdit[tag]->setValue(LoadedEditValue(field, max));
  }
  for (int tag = 0; tag < PointCount; ++tag) TickPoint(tag, LoadedTicked(tag, FLoadedPoint[tag]));
  FPointEdited.fill(false);
  FUserTouched.fill(false);
  FLoading = false;
}

void TForm2::FillLanguages() {
  const QString typed = ComboBox4->currentText();
  ComboBox4->clear();
  ComboBox4->addItems(LanguageLines(SystemIni().LanguagesList()));
  ComboBox4->setEditText(typed);
}

// ---------------------------------------------------------------- timers and keys

void TForm2::Timer1Timer() {
  int64_t lengthMs = 0;
  if (Chan) {
    const double seconds = snd::ChannelBytes2Seconds(Chan, snd::ChannelGetLength(Chan));
    if (seconds > 0) lengthMs = int64_t(std::trunc(seconds * 1000.0));
  }
  auto cursorMs = [this] {
    return AP->BytesInSecond > 0 ? int64_t(double(AP->CursorPos()) / AP->BytesInSecond * 1000.0) : int64_t(0);
  };
  if (Chan && snd::ChannelIsActive(Chan) == snd::TActive::Playing) {
    AP->SetCursorPos(snd::ChannelGetPosition(Chan));
    const int64_t pos = cursorMs();
    Label12->setText(FormatMinSecTenths(pos));
    Label13->setText(QStringLiteral("-") + FormatMinSecTenths(std::max<int64_t>(lengthMs - pos, 0)));
  } else {
    Label12->setText(FormatMinSecTenths(cursorMs()));
    Label13->setText(QStringLiteral("-") + FormatMinSecTenths(lengthMs));
  }
}

void TForm2::Timer2Timer() {
  Timer2->stop();
  StartReader();
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FResizeNoted.start();
}

void TForm2::tmrresizetimerTimer() {
  if (FResizeNoted.isValid() && FResizeNoted.elapsed() > 50) {
    AP->NeedRepaint();
    FResizeNoted.invalidate();
  }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || FClosed) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_F5) {
    Button18Click();
    return true;
  }
  if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
    // Space types in the text fields and point edits.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
          qobject_cast<QAbstractSpinBox*>(w))
        return false;
      if (w == this) break;
    }
    if (Chan) {
      if (snd::ChannelIsActive(Chan) == snd::TActive::Playing)
        snd::ChannelPause(Chan);
      else
        snd::ChannelPlay(Chan, false);
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- cue points

bool TForm2::PointsReady() const { return AP->DataReady && AP->BytesInSecond > 0; }

void TForm2::PlaceMarker(int tag) {
  if (tag >= int(AP->Labels().size())) return;
  AP->Labels()[tag]->Pos = FCheck[tag]->isChecked() ? MarkerPos(tag, FEdit[tag]->value(), FFileLenMs) : -1;
  AP->update();
}

void TForm2::TickPoint(int tag, bool ticked) {
  FCodeTick = true;
  FCheck[tag]->setChecked(ticked);
  FCodeTick = false;
  PlaceMarker(tag);
}

void TForm2::PointTicked(int tag, bool) {
  if (!FCodeTick) FUserTouched[tag] = true;
  PlaceMarker(tag);
}

void TForm2::feStartChange(int tag) {
  if (FDisableSpinEditChangeEvent || AP->Labels().empty()) return;
  if (!FLoading) {
    FPointEdited[tag] = true;
    FUserTouched[tag] = true;
    // Typing a value sets the point.
    if (isVisible()) TickPoint(tag, true);
  }
  PlaceMarker(tag);
}

void TForm2::Button6Click(int tag) {
  if (!PointsReady()) return;
  const TSetResult r = SetFromCursor(tag, AP->CursorPos(), AP->BytesInSecond, FFileLenMs);
  FDisableSpinEditChangeEvent = true;
  FEdit[tag]->setValue(r.EditValue);
  TickPoint(tag, true);
  FDisableSpinEditChangeEvent = false;
  // The marker keeps the exact millisecond; the edit its two decimals.
  AP->Labels()[tag]->Pos = r.Pos;
  FPointEdited[tag] = true;
  FUserTouched[tag] = true;
  AP->update();
}

void TForm2::Button7Click(int tag) {
  if (!Chan || !PointsReady()) return;
  const int64_t bytes = TestSeekBytes(AP->Labels()[tag]->Pos, AP->BytesInSecond);
  if (bytes >= 0) snd::ChannelSetPosition(Chan, bytes);
  snd::ChannelPlay(Chan, false);
}

void TForm2::Button18Click() {
  if (Chan) snd::ChannelStop(Chan);
}

void TForm2::APClick() { AP->setFocus(); }

void TForm2::APDblClick() {
  if (Chan) snd::ChannelPlay(Chan, false);
}

void TForm2::APMouseDown(Qt::MouseButton button, int, int) {
  if (button == Qt::LeftButton && Chan && AP->DataReady) snd::ChannelSetPosition(Chan, AP->CursorPos());
}

void TForm2::APKeyDown(int key) {
  if (key == Qt::Key_Home) AP->SetCursorPos(0);
  if (key == Qt::Key_End) AP->SetCursorPos(AP->FileLen);
}

void TForm2::ZoomIN1Click() { AP->SetVZoom(AP->VZoom() * 1.5); }

void TForm2::ZoomOut1Click() { AP->SetVZoom(AP->VZoom() / 1.5); }

void TForm2::ScrollBar1Change(int value) { AP->SetScrollPos(value); }

// ---------------------------------------------------------------- workers

void TForm2::StartReader() {
  if (FN.isEmpty()) {
    ReaderDone(TPeakReducer(1).Finish(0));
    return;
  }
  FReader = std::make_unique<TTrackReadThrd>(FN);
  FReader->Start(this, [this](TWaveData data) { ReaderDone(std::move(data)); });
}

void TForm2::ReaderDone(TWaveData data) {
  if (FClosed) return;
  FReaderDelivered = true;
  AP->SetData(std::move(data));
  StaticText1->hide();
  const bool ready = PointsReady();
  for (int t = 0; t < PointCount; ++t) {
    FSet[t]->setEnabled(ready);
    FTest[t]->setEnabled(ready);
  }
  AP->update();
}

void TForm2::StartDetection() {
  FDetectRunning = true;
  FDetect = std::make_unique<TDetectPointsThrd>(FN, PlayerIni().Threshold(), PlayerIni().ThresholdEnd());
  FDetect->Start(this, [this](std::optional<TPointProposal> p) { DetectionDone(p); });
}

void TForm2::DetectionDone(std::optional<TPointProposal> proposal) {
  FDetectRunning = false;
  if (FClosed || !proposal) return;
  // Only points the user has left alone meanwhile take the proposal.
  const std::pair<int, double> points[] = {{ptStart, proposal->StartSec}, {ptEnd, proposal->EndSec}};
  for (const auto& [tag, seconds] : points) {
    if (FUserTouched[tag]) continue;
    FDisableSpinEditChangeEvent = true;
    FEdit[tag]->setValue(seconds);
    FDisableSpinEditChangeEvent = false;
    TickPoint(tag, true);
    FPointEdited[tag] = true;
  }
}

void TForm2::Button1Click() {
  if (FBpmRunning) return;
  FBpmRunning = true;
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  Button1->setEnabled(false);
  FBpm = std::make_unique<TBpmDetectThrd>(FN);
  FBpm->Start(
      this, [this](int percent) { BpmProgress(percent); }, [this](TBpmResult r) { BpmDone(r); });
}

void TForm2::BpmProgress(int percent) {
  if (FBpmRunning) ProgressBar1->setValue(percent);
}

void TForm2::BpmDone(TBpmResult result) {
  FBpmRunning = false;
  Button1->setEnabled(true);
  ProgressBar1->hide();
  if (FClosed) return;
  if (result.Ok) {
    Edit5->setText(BpmText(result.Bpm));
    Edit5->setModified(true);
  } else {
    ShowError(QStringLiteral("BPM detection failed: ") + BassErrorText(result.ErrorCode));
  }
}

void TForm2::StopWorkers() {
  if (FBpm) FBpm->Cancel();
  if (FReader) FReader->Terminate();
  FBpm.reset();
  FReader.reset();
  FDetect.reset();
}

// ---------------------------------------------------------------- language list

void TForm2::btn1Click() {
  if (!FDialogs.editLanguages) return;
  const std::optional<QString> list = FDialogs.editLanguages(this, SystemIni().LanguagesList());
  if (!list) return;
  if (*list != SystemIni().LanguagesList()) {
    SystemIni().Read();
    SystemIni().SetLanguagesList(*list);
    QString error;
    if (!SystemIni().Save(&error)) ShowError(error);
  }
  FillLanguages();
}

void TForm2::AddTypedLanguage() {
  const QString typed = ComboBox4->currentText();
  if (typed.isEmpty() || ComboBox4->findText(typed, Qt::MatchFixedString) >= 0) return;
  ComboBox4->addItem(typed);
  // Read again, so what another program stored meanwhile is kept.
  SystemIni().Read();
  QStringList lines = LanguageLines(SystemIni().LanguagesList());
  if (lines.contains(typed, Qt::CaseInsensitive)) return;
  lines << typed;
  SystemIni().SetLanguagesList(lines.join(QStringLiteral("\r\n")));
  QString error;
  if (!SystemIni().Save(&error)) ShowError(error);
}

// ---------------------------------------------------------------- OK, Cancel, close

bool TForm2::WriteTrack() {
  TPlaylistEntry t;
  ReadTrackInfo(FN, t, nullptr, rfCustomFields);
  TPlaylistEntry back;
  if (CheckBox1->isChecked()) {
    if (!WriteTrackInfo(FN, t, wfRemoveCustom)) return false;
    ReadTrackInfo(FN, back, nullptr, rfCustomOnly);
    if (!SameCustomFields(back, NoCustomFields())) {
      ShowError(SaveErrorText);
      return false;
    }
    return true;
  }
  t.hastag = true;
  t.title = Edit1->isModified() ? Edit1->text() : FLoaded.title;
  t.artist = Edit2->isModified() ? Edit2->text() : FLoaded.artist;
  t.album = Edit3->isModified() ? Edit3->text() : FLoaded.album;
  t.year = Edit4->isModified() ? Edit4->text() : FLoaded.year;
  t.genre = ComboBox1->lineEdit()->isModified() ? ComboBox1->currentText() : FLoaded.genre;
  t.comment = Memo1->toPlainText() != FShownComment ? Memo1->toPlainText() : FLoaded.comment;
  t.BPM = Edit5->isModified() ? Edit5->text() : FLoaded.BPM;
  if (FRatingTouched) t.Rating = ComboBox2->currentIndex();
  if (FGenderTouched) t.Gender = ComboBox3->currentIndex();
  if (FPlayCountTouched) {
    bool ok = false;
    const int n = Edit6->text().toInt(&ok);
    t.PlayCount = ok ? n : 0;
  }
  const bool languageTyped = ComboBox4->currentText() != FLoaded.Language;
  t.Language = languageTyped ? ComboBox4->currentText() : FLoaded.Language;
  for (int tag = 0; tag < PointCount; ++tag)
    t.*CuePoints[tag].Field = KeptField(FCheck[tag]->isChecked(), FPointEdited[tag], FLoadedPoint[tag],
                                        FEdit[tag]->value(), FEdit[tag]->maximum());
  if (!WriteTrackInfo(FN, t, wfCustomFields)) return false;  // the writer showed its message
  // The custom step reports nothing itself: what was stored must read back.
  ReadTrackInfo(FN, back, nullptr, rfCustomOnly);
  if (!SameCustomFields(back, t)) {
    ShowError(SaveErrorText);
    return false;
  }
  AddTypedLanguage();
  return true;
}

void TForm2::Button2Click() {
  if (FClosed) return;
  if (FN.isEmpty() || !QFileInfo::exists(FN)) {  // nothing to write into
    FExitCode = 0;
    close();
    return;
  }
  if (Chan) snd::StreamFree(Chan);
  Chan = 0;
  // Wait for the reader: it stops after its current block and hands nothing over.
  if (FReader) {
    FReader->Terminate();
    FReader->WaitFor();
  }
  if (!WriteTrack()) {
    // The window stays open: audition and waveform work on.
    OpenAudition();
    if (!FReaderDelivered) StartReader();
    return;
  }
  FExitCode = 1;
  close();
}

void TForm2::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm2::FormClose() {
  if (FClosed) return;
  FClosed = true;
  Timer1->stop();
  Timer2->stop();
  if (Chan) snd::ChannelStop(Chan);
  StopWorkers();
  if (FShown) ZwPosSave1->SavePos();
}

void TForm2::ShowError(const QString& text) {
  if (FDialogs.error) FDialogs.error(this, QStringLiteral("Error"), text);
}
