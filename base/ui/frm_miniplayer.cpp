#include "frm_miniplayer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "AudioEngine.h"
#include "AudioErrors.h"
#include "com_settings.h"
#include "Translation.h"

namespace snd = airvane::sound;

std::function<void(QWidget*, const QString&, const QString&)> TFrmMiniPlayer::ShowNotice =
    [](QWidget* parent, const QString& caption, const QString& text) {
      QMessageBox::information(parent, caption, text);
    };

namespace {
bool GNoOutputTold = false;
bool GOutputOpened = false;
}  // namespace

bool TFrmMiniPlayer::OutputOpened() { return GOutputOpened; }

TFrmMiniPlayer::TFrmMiniPlayer(TBaseIni& settings, QWidget* parent) : QDialog(parent), FSettings(settings) {
  setObjectName(QStringLiteral("FrmMiniPlayer"));
  setWindowTitle(QStringLiteral("Player"));
  setWindowFlag(Qt::Tool);
  FNoOutputText = QStringLiteral("No sound output could be opened; the player plays on the no-sound device.");
  ShowError = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text);
  };

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 8, 8, 6);
  root->setSpacing(4);
  Label22 = new QLabel(QStringLiteral("Track Name"), this);
  Label22->setObjectName(QStringLiteral("Label22"));
  Label22->setMinimumWidth(300);
  Label22->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  root->addWidget(Label22);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 1000);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedHeight(14);
  ProgressBar1->setCursor(Qt::PointingHandCursor);
  ProgressBar1->installEventFilter(this);
  root->addWidget(ProgressBar1);

  auto* row = new QHBoxLayout;
  SpeedButton4 = new QToolButton(this);
  SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
  SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  SpeedButton3 = new QToolButton(this);
  SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
  SpeedButton3->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
  Label19 = new QLabel(QStringLiteral("00:00/00:00"), this);
  Label19->setObjectName(QStringLiteral("Label19"));
  tbVolume = new QSlider(Qt::Horizontal, this);
  tbVolume->setObjectName(QStringLiteral("tbVolume"));
  tbVolume->setRange(0, 100);
  tbVolume->setValue(100);
  tbVolume->setMaximumWidth(110);
  auto* volumeIcon = new QLabel(this);
  volumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
  row->addWidget(SpeedButton4);
  row->addWidget(SpeedButton3);
  row->addSpacing(8);
  row->addWidget(Label19);
  row->addStretch(1);
  row->addWidget(volumeIcon);
  row->addWidget(tbVolume);
  root->addLayout(row);
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(tbVolume, &QSlider::valueChanged, this, [this](int v) { tbVolumeChange(v); });

  // The window sees key presses before its controls.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  installEventFilter(this);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();

  OpenOutput();
  if (parent) {
    adjustSize();
    move(parent->geometry().center() - QPoint(width() / 2, height() / 2));
  }
}

TFrmMiniPlayer::~TFrmMiniPlayer() { ReleaseAudio(); }

void TFrmMiniPlayer::Translate(const QString& file) {
  ApplyTranslationSection(this, file, QStringLiteral("MiniPlayer.Captions"), QStringLiteral("Caption"));
  const TTranslationStrings texts(file, QStringLiteral("MiniPlayer.Captions"));
  setWindowTitle(texts.Text(QStringLiteral("Caption"), windowTitle()));
  FNoOutputText = texts.Text(QStringLiteral("_no_output"), FNoOutputText);
}

void TFrmMiniPlayer::OpenOutput() {
  TSystemIni& sys = SystemIni();
  if (SysIni != &sys) TAudioInit::AudioInit(&sys);
  FAudio = std::make_unique<TAudioEngine>(nullptr);
  FAudio->DeviceIDX = sys.MainDev();
  uint32_t speakers = 0;
  switch (FSettings.MonitorType()) {
    case 1:
      speakers = snd::SpeakerRear;
      break;
    case 2:
      FAudio->DeviceIDX = sys.SecondDev();
      break;
    default:
      break;
  }
  FAudio->SetSpeakerPos(speakers);
  GOutputOpened = true;
  TAudioInit::InitDevice(FAudio->DeviceIDX, 0);
  if (!snd::SetDevice(FAudio->DeviceIDX)) {
    // No output opens (no sound card, the server gone): the no-sound device
    // keeps the player's clock, and the user learns why it is silent.
    snd::Init(0, sys.MixerFreq(), 0);
    snd::SetDevice(0);
    FAudio->DeviceIDX = 0;
    FNoOutput = true;
  }
  if (FSettings.MonitorType() == 3) {
    TAudioInit::InitMixerChannel(speakers, false);
    TAudioInit::InitAllOutputs();
    // The outputs leave their last device current; the channel opens on ours.
    snd::SetDevice(FAudio->DeviceIDX);
  } else {
    TAudioInit::InitMixerChannel(speakers, true);
  }
  FAudio->UseMixer = true;
}

void TFrmMiniPlayer::ReleaseAudio() {
  if (!FAudio) return;
  FAudio->Stop();
  FAudio.reset();
  // The mixer and the splitters this window made; the extra outputs fall
  // silent and are closed by the next opening or at exit.
  for (size_t k = 0; k < OutChannels.size(); ++k) {
    if (OutChannels[k]) snd::StreamFree(OutChannels[k]);
    OutChannels[k] = 0;
    if (k < OutVolumes.size()) {
      if (OutVolumes[k] < 0) snd::StreamFree(snd::THandle(-OutVolumes[k]));
      OutVolumes[k] = 0;
    }
  }
  if (MainMixer) snd::StreamFree(MainMixer);
  MainMixer = 0;
  LpfHandle = 0;
}

void TFrmMiniPlayer::SetFN(const QString& fileName) {
  FFN = fileName;
  Label22->setText(fileName);
  Label22->setToolTip(fileName);
}

void TFrmMiniPlayer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (FNoOutput && !GNoOutputTold)
    QTimer::singleShot(0, this, [this] {
      if (!isVisible() || GNoOutputTold) return;
      GNoOutputTold = true;
      ShowNotice(this, windowTitle(), FNoOutputText);
    });
  FAudio->CreateChannel(FFN, nullptr);
  tbVolume->setValue(std::clamp(FSettings.LastVolume(), 0, 100));
  tbVolumeChange(tbVolume->value());
  FAudio->Play();
  if (FAudio->ErrCode != 0) {
    // Shown once the window is up, so the box is over the player.
    const int code = FAudio->ErrCode;
    QTimer::singleShot(0, this, [this, code] {
      if (isVisible())
        ShowError(this, QStringLiteral("Error"),
                QStringLiteral("File can't be played. Error: %1 (%2)").arg(code).arg(BassErrorText(code)));
    });
  } else if (FSettings.MonitorType() == 0) {
    FAudio->SetAttribute(caPan, -100);
  }
}

void TFrmMiniPlayer::done(int result) {
  ReleaseAudio();
  Timer1->stop();
  QDialog::done(result);
}

void TFrmMiniPlayer::Timer1Timer() {
  if (!FAudio) return;
  const int len = FAudio->GetSongLen;
  if (len == 0 || FAudio->EngineState() != psPlaying) {
    Label19->setText(QStringLiteral("00:00/00:00"));
    ProgressBar1->setValue(0);
    Label22->clear();
    FAudio->Stop();
    return;
  }
  const int pos = FAudio->GetSongPos();
  Label19->setText(FormatMinSec(pos) + QLatin1Char('/') + FormatMinSec(len));
  ProgressBar1->setValue(int(int64_t(pos) * 1000 / len));
}

void TFrmMiniPlayer::SpeedButton4Click() {
  if (FAudio) FAudio->Play();
}

void TFrmMiniPlayer::SpeedButton3Click() {
  if (!FAudio) return;
  if (FAudio->EngineState() == psPaused) {
    FAudio->Play();
    Timer1->start();
  } else {
    FAudio->Pause();
    Timer1->stop();
  }
}

void TFrmMiniPlayer::tbVolumeChange(int position) {
  snd::SetConfig(snd::TConfig::GlobalStreamVolume, position * 100);
  SetOutputVolumes(position);
  FSettings.SetLastVolume(position);
}

int64_t TFrmMiniPlayer::SeekTarget(int x, int width) const {
  if (!FAudio || width <= 0) return 0;
  // Steps of one hundredth of the track, never outside it.
  const int64_t p = std::clamp<int64_t>(int64_t(x) * 100 / width, 0, 100);
  return p * FAudio->GetSongLen / 100;
}

bool TFrmMiniPlayer::HandleKey(QEvent* event) {
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Space) return false;
  if (event->type() == QEvent::KeyPress) {
    if (!key->isAutoRepeat()) FSpaceDown = true;
    return true;
  }
  // Only a Space pressed in this window closes it: the release of the Space
  // that opened it in the list comes here too.
  if (!key->isAutoRepeat() && FSpaceDown) close();
  return true;
}

bool TFrmMiniPlayer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (HandleKey(event)) return true;
      break;
    case QEvent::MouseButtonPress:
      if (watched == ProgressBar1) {
        FChPos = true;
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (watched == ProgressBar1 && FChPos && FAudio) {
        FAudio->SetSongPos(SeekTarget(static_cast<QMouseEvent*>(event)->position().toPoint().x(),
                                      ProgressBar1->width()));
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (watched == ProgressBar1 && FChPos && FAudio &&
          ProgressBar1->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
        FAudio->SetSongPos(SeekTarget(static_cast<QMouseEvent*>(event)->position().toPoint().x(),
                                      ProgressBar1->contentsRect().width() - 2));
      FChPos = false;
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}
