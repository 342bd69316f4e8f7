#include "CommandLine.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

#include "Shell.h"

namespace {

// The toolkit's own options a window program accepts (each takes a value).
const char* const kToolkitOptions[] = {"-platform", "-style", "-display", "-qwindowgeometry", "-geometry"};

void Print(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  (void)std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

const TCommandLineOption* Find(const TCommandLineSpec& spec, const QString& name) {
  for (const TCommandLineOption& o : spec.options)
    if (o.name == name) return &o;
  return nullptr;
}

bool IsToolkitOption(const TCommandLineSpec& spec, const QString& name) {
  if (!spec.needsDisplay) return false;
  for (const char* o : kToolkitOptions)
    if (name == QLatin1String(o)) return true;
  return false;
}

// Whether a Unix socket at path accepts a connection.
bool SocketAnswers(const QByteArray& path) {
  sockaddr_un address{};
  if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

QtMessageHandler gPreviousHandler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Under cron or a systemd timer there is no runtime folder; the toolkit's
  // fallback works, and the warning would only fill the scheduler's mail.
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (gPreviousHandler)
    gPreviousHandler(type, context, message);
  else
    Print(stderr, message + u'\n');
}

}  // namespace

QString UsageLine(const TCommandLineSpec& spec) {
  return QStringLiteral("Usage: %1 %2").arg(spec.program, spec.synopsis).trimmed();
}

QString HelpText(const TCommandLineSpec& spec) {
  QString text = UsageLine(spec) + u'\n';
  if (!spec.description.isEmpty()) text += u'\n' + spec.description + u'\n';
  std::vector<TCommandLineOption> all = spec.options;
  all.push_back({QStringLiteral("--help"), {}, QStringLiteral("show this help and exit")});
  all.push_back({QStringLiteral("--version"), {}, QStringLiteral("show the version and exit")});
  text += QStringLiteral("\nOptions:\n");
  for (const TCommandLineOption& o : all) {
    const QString left = o.valueName.isEmpty() ? o.name : o.name + u' ' + o.valueName;
    text += QStringLiteral("  %1  %2\n").arg(left.leftJustified(22), o.help);
  }
  return text;
}

QString UnknownOption(const QStringList& arguments, const TCommandLineSpec& spec) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QLatin1String("--")) break;
    if (a.size() < 2 || !a.startsWith(u'-')) continue;
    if (a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("--version")) continue;
    const qsizetype equals = a.indexOf(u'=');
    const QString name = a.startsWith(QLatin1String("--")) && equals > 0 ? a.left(equals) : a;
    if (IsToolkitOption(spec, name)) {
      ++i;
      continue;
    }
    const TCommandLineOption* o = Find(spec, name);
    if (!o || (o->valueName.isEmpty() && name != a)) return a;  // a switch takes no value
    if (!o->valueName.isEmpty() && name == a) ++i;              // the value is the next argument
  }
  return {};
}

bool DisplayAvailable() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  if (!wayland.isEmpty()) {
    const QByteArray path = wayland.startsWith('/') ? wayland : qgetenv("XDG_RUNTIME_DIR") + '/' + wayland;
    if (SocketAnswers(path)) return true;
  }
  const QByteArray display = qgetenv("DISPLAY");
  if (display.isEmpty()) return false;
  // ":N" or ":N.S" is a local server with its socket in /tmp/.X11-unix; any
  // other form (a host name, a launchd path) is left to the toolkit.
  if (!display.startsWith(':')) return true;
  QByteArray number = display.mid(1);
  if (const qsizetype dot = number.indexOf('.'); dot >= 0) number.truncate(dot);
  bool ok = false;
  number.toUInt(&ok);
  if (!ok) return true;
  return SocketAnswers("/tmp/.X11-unix/X" + number);
}

QStringList ProgramArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

std::optional<int> HandleCommandLine(int argc, char** argv, const TCommandLineSpec& spec) {
  gPreviousHandler = qInstallMessageHandler(QuietHandler);
  const QStringList arguments = ProgramArguments(argc, argv);
  for (const QString& a : arguments) {
    if (a == QLatin1String("--")) break;
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      Print(stdout, HelpText(spec));
      return 0;
    }
    if (a == QLatin1String("--version")) {
      Print(stdout, QStringLiteral("%1 %2\n").arg(spec.program, platform::VersionString()));
      return 0;
    }
  }
  if (const QString unknown = UnknownOption(arguments, spec); !unknown.isEmpty()) {
    Print(stderr,
          QStringLiteral("%1: unknown option '%2'\n%3\n").arg(spec.program, unknown, UsageLine(spec)));
    return 2;
  }
  if (spec.needsDisplay && !(spec.displayNotNeeded && spec.displayNotNeeded(arguments)) &&
      !DisplayAvailable()) {
    Print(stderr, QStringLiteral("%1: no display to open a window on (DISPLAY or WAYLAND_DISPLAY is not set "
                                 "or does not answer)\n")
                      .arg(spec.program));
    return 1;
  }
  return std::nullopt;
}
