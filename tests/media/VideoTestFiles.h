#pragma once
// Video fixtures made at test time with the ffmpeg program, and a picture
// sink that keeps what it was shown.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <cmath>
#include <functional>
#include <vector>

#include "VideoPlayer.h"

namespace videotest {

inline bool HaveFfmpeg() { return !QStandardPaths::findExecutable("ffmpeg").isEmpty(); }

inline bool RunFfmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// 320 x 240 at 25 frames a second: colour bars for 2 s, then blue for 2 s;
// the sound is silent under the bars and a 1 kHz tone under the blue.
inline bool MakeBarsThenBlue(const QString& path, const QString& codec = "libx264") {
  return RunFfmpeg({"-f", "lavfi", "-i", "smptebars=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                    "color=c=blue:s=320x240:r=25:d=2", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo:d=2",
                    "-f", "lavfi", "-i", "sine=f=1000:r=44100:d=2", "-filter_complex",
                    "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v];[2:a][3:a]concat=n=2:v=0:a=1[a]", "-map",
                    "[v]", "-map", "[a]", "-c:v", codec, "-g", "25", "-c:a", "aac", "-ac", "2", path});
}

inline bool MakePictureOnly(const QString& path) {
  return RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1", "-c:v", "mpeg4", "-an", path});
}

// 320 x 240 stored pixels shown twice as wide (sample aspect ratio 2:1).
inline bool MakeWidePixels(const QString& path) {
  return RunFfmpeg({"-f", "lavfi", "-i", "smptebars=s=320x240:r=25:d=1", "-f", "lavfi", "-i",
                    "sine=f=440:r=44100:d=1", "-vf", "setsar=2", "-c:v", "mpeg4", "-c:a", "aac", path});
}

// The seven bars of the top two thirds, left to right, at 75 %.
inline const std::vector<QRgb>& BarColours() {
  static const std::vector<QRgb> bars{qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191),
                                      qRgb(0, 191, 0),     qRgb(191, 0, 191), qRgb(191, 0, 0),
                                      qRgb(0, 0, 191)};
  return bars;
}

inline bool Near(QRgb a, QRgb b, int tolerance = 40) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The colour of the bar in the middle of each of the seven columns at a third of the height.
inline std::vector<QRgb> SampleBars(const QImage& image) {
  std::vector<QRgb> out;
  for (int i = 0; i < 7; ++i) out.push_back(image.pixel(int((i + 0.5) * image.width() / 7), image.height() / 3));
  return out;
}

inline bool LooksLikeBars(const QImage& image) {
  const std::vector<QRgb> got = SampleBars(image);
  for (size_t i = 0; i < got.size(); ++i)
    if (!Near(got[i], BarColours()[i])) return false;
  return true;
}

inline bool LooksBlue(const QImage& image) {
  return !image.isNull() && Near(image.pixel(image.width() / 2, image.height() / 2), qRgb(0, 0, 255));
}

class TRecordingSink : public TVideoSink {
 public:
  QSize area{320, 240};
  std::vector<int64_t> pts;
  QImage last;
  QSize PictureArea() const override { return area; }
  void ShowPicture(const QImage& picture, int64_t ptsMs) override {
    last = picture;
    pts.push_back(ptsMs);
  }
};

inline bool WaitFor(const std::function<bool()>& done, int boundMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace videotest
