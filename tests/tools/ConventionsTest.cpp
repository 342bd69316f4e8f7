// The command-line conventions, as a table over every executable found in the
// program folder (a new program is covered as soon as it is built there):
// --help, --version, an unknown option and a start without a display.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "CommandLine.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QString ProgramDir() {
  const QString env = qEnvironmentVariable("AIRVANE_PROGRAM_DIR");
  return env.isEmpty() ? QStringLiteral(TOOLS_PROGRAM_DIR) : env;
}

std::vector<std::string> Programs() {
  std::vector<std::string> names;
  const QDir dir(ProgramDir());
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Executable, QDir::Name))
    if (f.fileName().startsWith(QLatin1String("airvane-"))) names.push_back(f.fileName().toStdString());
  return names;
}

// A window program links the widget library.
bool IsWindowProgram(const QString& path) {
  // airvane-play links the widgets for the video window but draws it offscreen
  // without a display, so it runs headless like the other tools.
  if (QFileInfo(path).fileName() == QLatin1String("airvane-play")) return false;
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && f.readAll().contains("libQt6Widgets.so");
}

struct TRun {
  int code = -1;  // -1 did not end in time, -3 crashed
  QString out;
  QString err;
};

// Runs without a display and without a runtime folder, as under cron.
TRun RunProgram(const QString& program, const QStringList& arguments) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) env.remove(v);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  TRun r;
  if (!p.waitForStarted(10000)) return r;
  p.closeWriteChannel();
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(5000);
  } else {
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
  }
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

class ConventionsTest : public ::testing::TestWithParam<std::string> {
 protected:
  QString Name() const { return QString::fromStdString(GetParam()); }
  QString Path() const { return ProgramDir() + u'/' + Name(); }
};

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace

TEST_P(ConventionsTest, HelpPrintsTheUsageAndExitsWithZero) {
  const TRun r = RunProgram(Path(), {"--help"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: ") + Name())) << r.out.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_P(ConventionsTest, VersionPrintsTheProjectVersionAndExitsWithZero) {
  const TRun r = RunProgram(Path(), {"--version"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, Name() + QStringLiteral(" " TOOLS_VERSION "\n"));
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_P(ConventionsTest, AnUnknownOptionGivesTheUsageOnStandardErrorAndExitTwo) {
  const TRun r = RunProgram(Path(), {"--no-such-option-here"});
  EXPECT_EQ(r.code, 2) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("--no-such-option-here"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: ") + Name())) << r.err.toStdString();
}

TEST_P(ConventionsTest, AWindowProgramWithoutADisplaySaysSoInOneLine) {
  if (!IsWindowProgram(Path())) GTEST_SKIP() << Name().toStdString() << " opens no window";
  const TRun r = RunProgram(Path(), {});
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.startsWith(Name() + QStringLiteral(": "))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("display"))) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ConventionsTest, ::testing::ValuesIn(Programs()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConventionsTest);

// The helper's own reading of a command line.
TEST(CommandLineTest, UnknownOptionsAreFoundAndValuesSkipped) {
  const TCommandLineSpec spec{
      QStringLiteral("prog"),
      QStringLiteral("[--data DIR] FILE"),
      {},
      {{QStringLiteral("--data"), QStringLiteral("DIR"), {}}, {QStringLiteral("--list"), {}, {}}},
      false,
      {}};
  const struct {
    QStringList arguments;
    const char* unknown;
  } cases[] = {{{"--data", "--weird-folder-name", "file"}, ""},  // a value, not an option
               {{"--data=/x", "--list", "a.mp3"}, ""},
               {{"--list=3"}, "--list=3"},  // a switch takes no value
               {{"-", "--", "--anything"}, ""},
               {{"-x"}, "-x"},
               {{"file", "--lst"}, "--lst"},
               {{"-platform", "offscreen"}, "-platform"}};  // only window programs take the toolkit's
  for (const auto& c : cases)
    EXPECT_EQ(UnknownOption(c.arguments, spec), QString::fromLatin1(c.unknown))
        << c.arguments.join(' ').toStdString();
  TCommandLineSpec window = spec;
  window.needsDisplay = true;
  EXPECT_EQ(UnknownOption({"-platform", "offscreen", "file"}, window), QString());
  EXPECT_EQ(UsageLine(spec), QStringLiteral("Usage: prog [--data DIR] FILE"));
  EXPECT_TRUE(HelpText(spec).contains(QStringLiteral("--data DIR")));
}

TEST(CommandLineTest, ADisplayIsOnlyTakenWhenItAnswers) {
  const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
  qunsetenv("WAYLAND_DISPLAY");
  qunsetenv("QT_QPA_PLATFORM");
  qunsetenv("DISPLAY");
  EXPECT_FALSE(DisplayAvailable());
  qputenv("DISPLAY", ":4711");  // no server there
  EXPECT_FALSE(DisplayAvailable());
  qputenv("DISPLAY", "somehost:0");  // remote: left to the toolkit
  EXPECT_TRUE(DisplayAvailable());
  qunsetenv("DISPLAY");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  EXPECT_TRUE(DisplayAvailable());
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  for (int i = 0; i < 3; ++i)
    if (saved[i].isEmpty())
      qunsetenv(names[i]);
    else
      qputenv(names[i], saved[i]);
}
