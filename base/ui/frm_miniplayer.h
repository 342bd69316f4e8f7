#pragma once
// The mini player: pre-listening of one library track through the playback
// channel, on the output the settings' playback type chooses. It opens the
// device and a mixer of its own, and frees the mixer, its splitters and the
// channel when it closes.
#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QSlider;
class QTimer;
class QToolButton;
class TAudioEngine;
class TBaseIni;

class TFrmMiniPlayer : public QDialog {
  Q_OBJECT
 public:
  // settings: MonitorType and LastVolume (the slider's position is stored there).
  TFrmMiniPlayer(TBaseIni& settings, QWidget* parent = nullptr);
  ~TFrmMiniPlayer() override;
  void Translate(const QString& translationFile);

  QString FN() const { return FFN; }
  void SetFN(const QString& fileName);

  // Shows an error box; tests replace it.
  std::function<void(QWidget*, const QString& caption, const QString& text)> ShowError;
  // Told once per process when no output could be opened and the player
  // plays on the no-sound device.
  static std::function<void(QWidget*, const QString& caption, const QString& text)> ShowNotice;

  TAudioEngine* Audio() const { return FAudio.get(); }
  // Whether a player of this process has opened an output device (the
  // library window unloads the outputs when it goes).
  static bool OutputOpened();
  bool ChPos() const { return FChPos; }

  void Timer1Timer();
  void SpeedButton4Click();  // play
  void SpeedButton3Click();  // pause / resume
  void tbVolumeChange(int position);
  // Position in milliseconds for a mouse x on the bar whose width is given
  // (x clamped to the bar, so never before the start or past the end).
  int64_t SeekTarget(int x, int width) const;

  QLabel* Label22;
  QProgressBar* ProgressBar1;
  QLabel* Label19;
  QToolButton* SpeedButton4;
  QToolButton* SpeedButton3;
  QSlider* tbVolume;
  QTimer* Timer1;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void OpenOutput();
  void ReleaseAudio();
  bool HandleKey(QEvent* event);

  TBaseIni& FSettings;
  std::unique_ptr<TAudioEngine> FAudio;
  QString FFN;
  bool FChPos = false;  // ChPos: the mouse button is held on the position bar
  bool FSpaceDown = false;  // a Space press reached this window
  bool FShown = false;
  bool FNoOutput = false;  // playing on the no-sound device: no output opened
  QString FNoOutputText;
};
