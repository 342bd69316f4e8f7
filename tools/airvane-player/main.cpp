// airvane-player: stands in for the suite's main player.
//
//   airvane-player [--data DIR] [--title TEXT] [--exit-after N]
//       Opens an endpoint titled TEXT (default "Airvane Player"), prints
//       "ready HANDLE", answers the liveness query with the player's value,
//       and on "playlist ready" reads the sender's hand-off file from DIR (the
//       data folder) and prints its entries. Ends after N hand-offs when given.
//   airvane-player --start-generator PROGRAM LIBRARY PRESET [--data DIR]
//       Starts the generator as the player does for an unattended run and
//       prints its exit code and the entries of its hand-off file.
//   airvane-player --send MSG --to HANDLE|--to-title TEXT [--wparam N] [--lparam N] [--timeout MS]
//       Sends one message (1124 close, 1127 attach, 1130 liveness, ...) and
//       prints the answer, or "no answer".
//   airvane-player --show-base [--timeout MS]
//       Shows the music library's window (started "hidden") through its
//       endpoint and prints its answer ("answer 1" shown now, "answer 2"
//       visible already), or "no answer" when no library runs.
//   airvane-player --list
//       Lists the endpoints of this user: handle and title.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTextStream>
#include <cstdio>

#include "BaseType.h"
#include "CommandLine.h"
#include "M3u.h"
#include "MessageBus.h"
#include "PlayerLink.h"

namespace {

QTextStream& Out() {
  static QTextStream out(stdout);
  return out;
}

void PrintHandoff(const QString& file) {
  const std::vector<TPlaylistEntry> entries = ReadM3u(file);
  Out() << "entries " << entries.size() << " " << file << Qt::endl;
  for (const TPlaylistEntry& e : entries)
    Out() << "entry " << (e.time / 1000) << "|" << e.artist << "|" << e.title << "|" << e.filename
          << Qt::endl;
}

platform::THandle ResolveTarget(const QCommandLineParser& p) {
  if (p.isSet("to")) return p.value("to").toUInt();
  const QString title = p.value("to-title");
  for (const auto& e : platform::EnumEndpoints())
    if (e.title.contains(title)) return e.handle;
  return 0;
}

}  // namespace

const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-player"),
    QStringLiteral(
        "[--data DIR] [--title TEXT] [--exit-after N] | --start-generator PROGRAM LIBRARY PRESET | "
        "--send MSG --to HANDLE | --list"),
    QStringLiteral(
        "Stands in for the suite's main player: answers the generator's and the library's messages\n"
        "and prints the playlists they hand over."),
    {{QStringLiteral("--data"), QStringLiteral("DIR"),
      QStringLiteral("data folder holding the hand-off files")},
     {QStringLiteral("--title"), QStringLiteral("TEXT"), QStringLiteral("title of the player's endpoint")},
     {QStringLiteral("--exit-after"), QStringLiteral("N"), QStringLiteral("end after N hand-offs")},
     {QStringLiteral("--start-generator"), QStringLiteral("PROGRAM"),
      QStringLiteral("run the generator unattended with LIBRARY and PRESET")},
     {QStringLiteral("--send"), QStringLiteral("MSG"), QStringLiteral("send one message number")},
     {QStringLiteral("--to"), QStringLiteral("HANDLE"), QStringLiteral("target endpoint handle")},
     {QStringLiteral("--to-title"), QStringLiteral("TEXT"),
      QStringLiteral("target: the first endpoint whose title contains TEXT")},
     {QStringLiteral("--wparam"), QStringLiteral("N"), QStringLiteral("wParam of the message")},
     {QStringLiteral("--lparam"), QStringLiteral("N"), QStringLiteral("lParam of the message")},
     {QStringLiteral("--timeout"), QStringLiteral("MS"), QStringLiteral("time-out of a sent message")},
     {QStringLiteral("--list"), {}, QStringLiteral("list the endpoints of this user")},
     {QStringLiteral("--show-base"), {}, QStringLiteral("show the music library's window")}},
    false,
    {}};

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.addOption({"data", "Data folder holding the hand-off files.", "dir", QDir::currentPath()});
  p.addOption({"title", "Endpoint title.", "text", "Airvane Player"});
  p.addOption({"exit-after", "End after this many hand-offs.", "n", "0"});
  p.addOption({"start-generator", "Start the generator unattended: PROGRAM LIBRARY PRESET.", "program"});
  p.addOption({"send", "Send one message number.", "msg"});
  p.addOption({"to", "Target endpoint handle.", "handle"});
  p.addOption({"to-title", "Target: first endpoint whose title contains this text.", "text"});
  p.addOption({"wparam", "wParam.", "n", "0"});
  p.addOption({"lparam", "lParam.", "n", "0"});
  p.addOption({"timeout", "Time-out of a sent message in ms.", "ms", "2000"});
  p.addOption({"list", "List the endpoints of this user."});
  p.addOption({"show-base", "Show the music library's window."});
  p.process(app);
  QString data = p.value("data");
  if (!data.endsWith('/')) data += '/';

  if (p.isSet("list")) {
    for (const auto& e : platform::EnumEndpoints()) Out() << e.handle << " " << e.title << Qt::endl;
    return 0;
  }

  if (p.isSet("show-base")) {
    platform::THandle base = 0;
    for (const auto& e : platform::EnumEndpoints())
      if (e.title == QLatin1String(kBaseEndpointTitle)) {
        base = e.handle;
        break;
      }
    int32_t answer = 0;
    if (!base || !platform::SendBusMessage(base, WM_BASE_SHOW, 0, 0, p.value("timeout").toInt(), &answer)) {
      Out() << "no answer" << Qt::endl;
      return 1;
    }
    Out() << "answer " << answer << Qt::endl;
    return 0;
  }

  if (p.isSet("send")) {
    if (!p.isSet("to") && !p.isSet("to-title")) {
      std::fprintf(stderr, "airvane-player: --send needs --to or --to-title\n");
      return 2;
    }
    const platform::THandle to = ResolveTarget(p);
    int32_t answer = 0;
    if (!platform::SendBusMessage(to, p.value("send").toUInt(), p.value("wparam").toLongLong(),
                                  p.value("lparam").toLongLong(), p.value("timeout").toInt(), &answer)) {
      Out() << "no answer" << Qt::endl;
      return 1;
    }
    Out() << "answer " << answer << Qt::endl;
    return 0;
  }

  if (p.isSet("start-generator")) {
    const QStringList rest = p.positionalArguments();
    if (rest.size() != 2) {
      std::fprintf(stderr, "airvane-player: --start-generator PROGRAM LIBRARY PRESET\n");
      return 2;
    }
    QProcess gen;
    gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gen.start(p.value("start-generator"), {rest[0], "hidden", rest[1]});
    if (!gen.waitForStarted(10000)) {
      std::fprintf(stderr, "airvane-player: cannot start %s\n", qPrintable(p.value("start-generator")));
      return 1;
    }
    gen.waitForFinished(-1);
    Out() << "exit " << gen.exitCode() << Qt::endl;
    PrintHandoff(data + kGeneratorHandoffFile);
    return 0;
  }

  platform::TMessageEndpoint endpoint(p.value("title"));
  if (!endpoint.IsOpen()) {
    std::fprintf(stderr, "airvane-player: cannot open an endpoint in %s\n",
                 qPrintable(platform::BusFolder()));
    return 1;
  }
  const int exitAfter = p.value("exit-after").toInt();
  int handoffs = 0;
  endpoint.SetHandler([&](const platform::TBusMessage& m) -> int32_t {
    if (m.hasData) {
      const QString text =
          QString::fromUtf16(reinterpret_cast<const char16_t*>(m.data.constData()), m.data.size() / 2);
      Out() << "copydata " << m.dataTag << " " << QString(text).section(QChar(0), 0, 0) << Qt::endl;
      return 1;
    }
    switch (m.msg) {
      case WM_GEN_ACTIVATE:
        Out() << "liveness" << Qt::endl;
        return kPlayerLivenessValue;
      case WM_PLAYLIST_READY: {
        const bool fromLibrary = m.wParam == kHandoffFromLibrary;
        Out() << "playlist-ready " << (fromLibrary ? "library" : "generator") << " mode "
              << (fromLibrary ? (m.lParam >> 16) : 0) << Qt::endl;
        PrintHandoff(data + (fromLibrary ? kLibraryHandoffFile : kGeneratorHandoffFile));
        if (exitAfter > 0 && ++handoffs >= exitAfter)
          QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
        return 0;
      }
      default:
        Out() << "message " << m.msg << " " << m.wParam << " " << m.lParam << Qt::endl;
        return 0;
    }
  });
  Out() << "ready " << endpoint.Handle() << Qt::endl;
  return app.exec();
}
