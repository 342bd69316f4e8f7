// airvane-play: plays files and stream addresses through the playback channel,
// for station engineers checking a source.
//
//   airvane-play [--device N|null] [--seconds S] [--volume V] FILE|URL...
//
// The sources play one after the other through the main mixer; a video file
// shows its picture in the video window (drawn offscreen without a display).
// Every event is one JSON object on its own line on standard output: opened,
// status, station (name and bit rate), title, position (each second, with the
// output's peak), ended, error (with its text). "line.in" plays the default
// capture device. --device null plays at real-time pace on the no-sound
// device, so the tool also runs on a machine without sound. Exit status: 0
// every source played, 1 any failed, 2 bad command line.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <optional>

extern "C" {
#include <libavutil/log.h>
}

#include "CommandLine.h"
#include "AudioEngine.h"
#include "AudioErrors.h"
#include "BaseType.h"
#include "DataFolder.h"
#include "FileTypes.h"
#include "NetAudio.h"
#include "frm_VideoWindow.h"
#include "com_settings.h"

namespace snd = airvane::sound;

namespace {

constexpr const char* kUsageLine =
    "Usage: airvane-play [--device N|null] [--seconds S] [--volume V] FILE|URL...\n";

void Usage(FILE* to) {
  std::fputs(kUsageLine, to);
  std::fputs(
      "  --device N|null   output device number (default: the system's default output);\n"
      "                    null = the no-sound device at real-time pace\n"
      "  --seconds S       play at most S seconds of each source\n"
      "  --volume V        channel volume in per cent, 0..100 (default 100)\n"
      "  --help, --version\n"
      "Prints one JSON line per event: opened, status, station, title, position, ended, error.\n",
      to);
}

struct TOptions {
  int device = -1;
  double seconds = 0;  // 0 = to the end
  int volume = 100;
  QStringList sources;
};

// Exits for --help and --version; nullopt after printing what was wrong.
std::optional<TOptions> ParseArguments(const QStringList& args) {
  TOptions o;
  bool sourcesOnly = false;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (sourcesOnly || !a.startsWith("--")) {
      o.sources.append(a);
      continue;
    }
    if (a == "--") {
      sourcesOnly = true;
    } else if (a == "--help") {
      Usage(stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("airvane-play %s\n", AIRVANE_VERSION);
      std::exit(0);
    } else if (a == "--device" || a == "--seconds" || a == "--volume") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "airvane-play: %s needs a value\n", qPrintable(a));
        return std::nullopt;
      }
      const QString v = args[++i];
      bool ok = false;
      if (a == "--device") {
        o.device = v == "null" ? 0 : v.toInt(&ok);
        ok = ok || v == "null";
      } else if (a == "--seconds") {
        o.seconds = v.toDouble(&ok);
        ok = ok && o.seconds > 0;
      } else {
        o.volume = v.toInt(&ok);
        ok = ok && o.volume >= 0 && o.volume <= 100;
      }
      if (!ok) {
        std::fprintf(stderr, "airvane-play: bad value for %s: %s\n", qPrintable(a), qPrintable(v));
        return std::nullopt;
      }
    } else {
      std::fprintf(stderr, "airvane-play: unknown option %s\n", qPrintable(a));
      return std::nullopt;
    }
  }
  if (o.sources.isEmpty()) {
    std::fputs("airvane-play: nothing to play\n", stderr);
    return std::nullopt;
  }
  return o;
}

// Texts the channel reports while a source opens end up in that source's
// error line; at other times they are an event of their own.
bool FCollectReports = false;
QString FReported;

void Emit(QJsonObject event) {
  std::fputs(QJsonDocument(event).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QJsonObject Event(const char* name, const QString& source) {
  QJsonObject e;
  e["event"] = QString::fromLatin1(name);
  e["source"] = source;
  return e;
}

// Plays the sources one by one and turns the channel's notifications into events.
class TPlayer : public TAudioOwner {
 public:
  TPlayer(const TOptions& options, int& exitCode) : FOptions(options), FExitCode(exitCode) {
    FEngine = std::make_unique<TAudioEngine>(this);
    FEngine->UseMixer = true;
    FEngine->DeviceIDX = options.device;
    QObject::connect(&FClock, &QTimer::timeout, [this] { EverySecond(); });
    FClock.setInterval(1000);
    FLimit.setSingleShot(true);
    QObject::connect(&FLimit, &QTimer::timeout, [this] {
      if (!FFinished) Finish("seconds");
    });
  }

  void Next() {
    FEngine->Stop();
    FClock.stop();
    FLimit.stop();
    if (FIndex >= FOptions.sources.size()) {
      FEngine.reset();
      QCoreApplication::exit(FExitCode);
      return;
    }
    FSource = FOptions.sources[FIndex++];
    FFinished = false;
    FLastStation.clear();
    if (!IsStreamUrl(FSource) && QFileInfo(FSource).fileName().toLower() != QLatin1String("line.in") &&
        !QFileInfo(FSource).isFile()) {
      Fail(snd::ErrorFileOpen, QStringLiteral("no such file"));
      return;
    }
    FCollectReports = true;
    FReported.clear();
    FEngine->CreateChannel(FSource, nullptr);
    FCollectReports = false;
    if (FEngine->EngineState() != psPaused) {
      Fail(FEngine->ErrCode, FReported.isEmpty() ? BassErrorText(FEngine->ErrCode) : FReported);
      return;
    }
    QJsonObject e = Event("opened", FSource);
    if (!FEngine->IsNetworkStream()) e["durationMs"] = FEngine->GetSongLen;
    Emit(e);
    FEngine->Play();
    FClock.start();
    if (!FEngine->IsNetworkStream()) Started();
  }

  int32_t AudioNotify(uint32_t message, int64_t wParam, int64_t) override {
    if (FFinished) return 0;
    if (message == WM_AE_END) {
      Finish("end");
      return 1;
    }
    if (message != WM_AE_NETSTATE) return 0;
    auto* net = dynamic_cast<TNetStreamPlay*>(FEngine->StreamPlayer());
    switch (wParam) {
      case nsStatus:
        if (net && !net->Status().isEmpty()) {
          QJsonObject e = Event("status", FSource);
          e["text"] = net->Status();
          Emit(e);
        }
        break;
      case nsNames:
        if (net && !(net->StrName().isEmpty() && net->Bitrate().isEmpty())) {
          const QString both = net->StrName() + '\n' + net->Bitrate();
          if (both == FLastStation) break;
          FLastStation = both;
          QJsonObject e = Event("station", FSource);
          e["name"] = net->StrName();
          e["bitrate"] = net->Bitrate();
          Emit(e);
        }
        break;
      case nsTitle:
        if (net) {
          QJsonObject e = Event("title", FSource);
          e["title"] = net->Title();
          Emit(e);
        }
        break;
      case nsFailed:
        // Deferred: the channel must not be stopped inside its own notification.
        QTimer::singleShot(0, [this, code = FEngine->ErrCode] {
          if (!FFinished) Fail(code, BassErrorText(code));
        });
        break;
      case nsStarted:
        Started();
        break;
      default:
        break;
    }
    return 0;
  }

 private:
  // Sound is under way: the volume applies and the --seconds limit runs from here.
  void Started() {
    FEngine->SetGainVolume(FOptions.volume);
    if (FOptions.seconds > 0) FLimit.start(int(FOptions.seconds * 1000));
  }

  void EverySecond() {
    if (FFinished || FEngine->EngineState() != psPlaying) return;
    QJsonObject e = Event("position", FSource);
    e["ms"] = FEngine->GetSongPos();
    // The output's last peak, so a silent source shows as such.
    float left = 0, right = 0;
    snd::ChannelGetLevel(MainMixer, &left, &right);
    e["peak"] = std::round(double(std::max(left, right)) * 1000) / 1000;
    Emit(e);
  }

  void Finish(const char* reason) {
    FFinished = true;
    QJsonObject e = Event("ended", FSource);
    e["reason"] = QString::fromLatin1(reason);
    Emit(e);
    QTimer::singleShot(0, [this] { Next(); });
  }

  void Fail(int code, const QString& text) {
    FFinished = true;
    QJsonObject e = Event("error", FSource);
    e["code"] = code;
    e["text"] = text;
    Emit(e);
    FExitCode = 1;
    QTimer::singleShot(0, [this] { Next(); });
  }

  const TOptions& FOptions;
  int& FExitCode;
  std::unique_ptr<TAudioEngine> FEngine;
  QTimer FClock;
  QTimer FLimit;
  qsizetype FIndex = 0;
  QString FSource;
  QString FLastStation;
  bool FFinished = false;
};

}  // namespace

const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-play"),
    QStringLiteral("[--device N|null] [--seconds S] [--volume V] FILE|URL..."),
    QStringLiteral("Plays files and stream addresses through the audio engine and prints one JSON line per\n"
                   "event: opened, status, station, title, position, ended, error."),
    {{QStringLiteral("--device"), QStringLiteral("N|null"),
      QStringLiteral("output device number (default: the system's default output); null = the no-sound device")},
     {QStringLiteral("--seconds"), QStringLiteral("S"), QStringLiteral("play at most S seconds of each source")},
     {QStringLiteral("--volume"), QStringLiteral("V"), QStringLiteral("channel volume in per cent, 0..100 (default 100)")}},
    false,
    {}};

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  // Videos need a window system; without a display the window is drawn offscreen.
  bool anyVideo = false;
  for (int i = 1; i < argc; ++i) anyVideo = anyVideo || IsVideoFile(QString::fromLocal8Bit(argv[i]));
  if (anyVideo && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> application =
      anyVideo ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& app = *application;
  const std::optional<TOptions> parsed = ParseArguments(app.arguments());
  if (!parsed) {
    std::fputs(kUsageLine, stderr);
    return 2;
  }
  const TOptions& options = *parsed;
  // The events are the report; decoder chatter would only mix into them.
  av_log_set_level(AV_LOG_QUIET);
  SetAudioErrorReporter([](const QString&, const QString& text) {
    if (FCollectReports) {
      FReported = text;
      return;
    }
    QJsonObject e;
    e["event"] = QStringLiteral("error");
    e["text"] = text;
    Emit(e);
  });
  InitDataFolder();
  InitProcessSettings();
  TAudioInit::AudioInit(&SystemIni());
  RegisterMediaSources();
  if (anyVideo) RegisterVideoOutput();
  TAudioInit::InitDevice(options.device, 0);
  if (!snd::SetDevice(options.device)) {
    const int code = snd::ErrorGetCode();
    QJsonObject e;
    e["event"] = QStringLiteral("error");
    e["code"] = code;
    e["text"] = QString("cannot open device %1: %2").arg(options.device).arg(BassErrorText(code));
    Emit(e);
    return 1;
  }
  TAudioInit::InitMixerChannel(0, true);

  int exitCode = 0;
  TPlayer player(options, exitCode);
  QTimer::singleShot(0, [&] { player.Next(); });
  const int rc = app.exec();
  snd::StreamFree(MainMixer);
  snd::Free();
  return rc;
}
