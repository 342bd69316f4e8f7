#pragma once
// Helpers of the stream tests: an owner that records the notifications in
// order, an event-loop wait with a generous bound, and the MP3 fixture.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <vector>

#include "AudioEngine.h"
#include "MediaFixtures.h"
#include "NetAudio.h"

namespace streamtest {

struct TEvent {
  uint32_t message = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  QString text;  // the player's text of the event when it was delivered
};

class TRecorder : public TAudioOwner {
 public:
  TNetStreamPlay* player = nullptr;  // texts are read from it at delivery
  std::vector<TEvent> events;

  int32_t AudioNotify(uint32_t message, int64_t wParam, int64_t lParam) override {
    TEvent e{message, wParam, lParam, {}};
    if (player && message == WM_AE_NETSTATE) {
      if (wParam == nsStatus) e.text = player->Status();
      if (wParam == nsNames) e.text = player->StrName() + "|" + player->Bitrate();
      if (wParam == nsTitle) e.text = player->Title();
    }
    events.push_back(e);
    return 0;
  }
  int Count(int64_t netEvent) const {
    int n = 0;
    for (const TEvent& e : events) n += e.message == WM_AE_NETSTATE && e.wParam == netEvent;
    return n;
  }
  std::vector<QString> Texts(int64_t netEvent) const {
    std::vector<QString> out;
    for (const TEvent& e : events)
      if (e.message == WM_AE_NETSTATE && e.wParam == netEvent) out.push_back(e.text);
    return out;
  }
};

// Runs the event loop until done() holds or the bound passes (a failure then
// shows in the caller's checks). idle() runs between rounds.
inline bool WaitFor(const std::function<bool()>& done, int boundMs = 15000,
                    const std::function<void()>& idle = {}) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (idle) idle();
    QThread::msleep(2);
  }
  return true;
}

// Lets pending deliveries arrive, for checks that something did not happen.
inline void Settle(int ms = 150) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

// An MP3 of a tone at 128 kbit/s (about 16 000 bytes a second), made once.
inline QByteArray Mp3Tone(double seconds = 4) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QString("tone-%1.mp3").arg(seconds));
  if (!QFile::exists(path)) {
    airvane::test::TEncodeOptions options;
    options.bitRate = 128000;
    if (!airvane::test::EncodeAudio(path, airvane::test::MakeTone(seconds, 440, 0.5, 44100, 2), nullptr,
                                    options))
      return {};
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline bool HaveFfmpeg() { return !QStandardPaths::findExecutable("ffmpeg").isEmpty(); }

}  // namespace streamtest
