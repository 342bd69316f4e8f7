// The built program, unattended, against its own installation and data
// folder: "airvane-listwright LIBRARY hidden PRESET".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include "BaseFunc.h"
#include "IniFile.h"
#include "Preset.h"
#include "ProgramFixtures.h"

using namespace lwtest;

namespace {

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FProgram = FDir.filePath("prog") + QLatin1Char('/');
    const QString built = BuiltProgramDir() + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(FProgram));
    ASSERT_TRUE(QFile::copy(built + "airvane-listwright", FProgram + "airvane-listwright"));
    for (const char* f : {"system.ini", "autoexec.ini", "line.in"})
      if (QFile::exists(built + f)) {
        ASSERT_TRUE(QFile::copy(built + f, FProgram + f));
      }
    ASSERT_TRUE(CopyTree(built + "Lang", FProgram + "Lang"));
    ASSERT_TRUE(CopyTree(built + "Presets", FProgram + "Presets"));
    {
      platform::TIniFile uid(FProgram + "uid.ini");
      ASSERT_TRUE(uid.WriteString("Settings", "UID", "e2e"));
    }
    FData = FDir.filePath("xdg") + QStringLiteral("/Tenvik/Airvane_e2e/");
  }

  // Presets placed in the installation reach the data folder when it is seeded.
  void AddPreset(const QString& name, const TGenPreset& preset) {
    ASSERT_TRUE(WritePreset(FProgram + "Presets/Generator/" + name + ".prs", preset));
  }

  int Run(const QStringList& arguments) {
    QProcessEnvironment env = FEnv;
    env.insert("XDG_DATA_HOME", FDir.filePath("xdg"));
    env.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
    // No display server at all, as on a play-out machine run by a scheduler.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "AIRVANE_CODEPAGE"}) env.remove(v);
    FProcess.setProcessEnvironment(env);
    return RunProgram(FProcess, FProgram + "airvane-listwright", arguments);
  }

  QTemporaryDir FDir;
  QString FProgram;
  QString FData;
  QProcessEnvironment FEnv = QProcessEnvironment::systemEnvironment();
  QProcess FProcess;
};

TGenPreset Count(int count, bool dontRepeat) {
  TGenPreset p;
  p.count = count;
  p.dontRepeat = dontRepeat;
  return p;
}

}  // namespace

TEST_F(EndToEndTest, HiddenRunGeneratesThePresetAndExitsWithItsResult) {
  TGenPreset hour;
  hour.type = 2;
  hour.count = 60;
  hour.startTime = 8;
  hour.dontRepeat = true;
  AddPreset("news", Count(12, true));
  AddPreset("tiny", Count(10, true));
  AddPreset("hour", hour);
  const QString big = FDir.filePath("big.xml"), small = FDir.filePath("small.xml");
  ASSERT_TRUE(WriteLibrary(big, Lib(300)));
  ASSERT_TRUE(WriteLibrary(small, Lib(5)));

  const struct {
    const char* preset;
    QString library;
    int exitCode;
    int entries;  // -1: check the length instead
  } cases[] = {{"news", big, 0, 12}, {"tiny", small, 1, 5}, {"hour", big, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    ASSERT_EQ(Run({c.library, "hidden", QString::fromLatin1(c.preset)}), c.exitCode)
        << FProcess.readAllStandardError().toStdString();
    const QString out = FData + "Temp/Stack.m3u";
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(2), QByteArray("\xFF\xFE"));
    const std::vector<TPlaylistEntry> entries = ReadM3u(out);
    if (c.entries >= 0) {
      EXPECT_EQ(int(entries.size()), c.entries);
    } else {
      uint64_t ms = 0;
      for (const auto& e : entries) ms += e.time;
      EXPECT_NEAR(double(ms) / 60000.0, 60, 3);
    }
    for (const auto& e : entries) EXPECT_TRUE(e.filename.startsWith("/music/")) << e.filename.toStdString();
    // The trace of the artist tests goes to standard output.
    EXPECT_TRUE(FProcess.readAllStandardOutput().contains("** Accepted: Artist "));
    const platform::TIniFile options(FData + "Listwright.ini");
    EXPECT_TRUE(options.ValueExists("Options", "LastPreset"));
    EXPECT_TRUE(options.ReadString("Options", "LastPreset", "x").isEmpty());
  }
}

TEST_F(EndToEndTest, PlayerStandInStartsTheGeneratorAndReadsItsHandOff) {
  const QString player = BuiltProgramDir() + "/airvane-player";
  if (!QFile::exists(player)) GTEST_SKIP() << "the player stand-in is not built";
  AddPreset("news", Count(7, true));
  const QString lib = FDir.filePath("lib.xml");
  ASSERT_TRUE(WriteLibrary(lib, Lib(50)));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", FDir.filePath("xdg"));
  env.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  QProcess process;
  process.setProcessEnvironment(env);
  ASSERT_EQ(RunProgram(process, player,
                       {"--start-generator", FProgram + "airvane-listwright", "--data", FData, lib, "news"}),
            0);
  const QString output = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_TRUE(output.contains(QStringLiteral("exit 0"))) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("entries 7"))) << output.toStdString();
}

TEST_F(EndToEndTest, UnattendedRunsThatCannotDoTheirWorkSayWhyAndExitWithOne) {
  AddPreset("news", Count(5, false));
  const QString lib = FDir.filePath("lib.xml"), empty = FDir.filePath("empty.xml");
  ASSERT_TRUE(WriteLibrary(lib, Lib(50)));
  ASSERT_TRUE(WriteLibrary(empty, Lib(0)));
  // Seeds the data folder, so the last case can put a folder where the result goes.
  ASSERT_EQ(Run({lib, "hidden", "news"}), 0) << FProcess.readAllStandardError().toStdString();
  const struct {
    const char* what;
    QStringList arguments;
    const char* cause;  // the one line on standard error names it
  } cases[] = {
      {"mistyped preset", {lib, "hidden", "nwes"}, "no preset \"nwes\""},
      {"missing library", {FDir.filePath("nothing.xml"), "hidden", "news"}, "nothing.xml\" does not exist"},
      {"empty library", {empty, "hidden", "news"}, "holds no tracks"},
      {"result file not writable", {lib, "hidden", "news"}, "cannot write the playlist"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (QString::fromLatin1(c.what).startsWith("result")) {
      QFile::remove(FData + "Temp/Stack.m3u");
      ASSERT_TRUE(QDir().mkpath(FData + "Temp/Stack.m3u/in-the-way"));
    }
    EXPECT_EQ(Run(c.arguments), 1);
    const QString err = QString::fromLocal8Bit(FProcess.readAllStandardError());
    EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("airvane-listwright: ")) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.cause))) << err.toStdString();
  }
}

TEST_F(EndToEndTest, ExplainPrintsEachGeneratedItemAsOneJsonLine) {
  TGenPreset hour;
  hour.type = 2;
  hour.count = 60;
  hour.startTime = 6;
  hour.dontRepeat = true;
  AddPreset("hour", hour);
  const QString lib = FDir.filePath("lib.xml");
  ASSERT_TRUE(WriteLibrary(lib, Lib(100)));
  ASSERT_EQ(Run({"--explain", lib, "hidden", "hour"}), 0) << FProcess.readAllStandardError().toStdString();
  const QList<QByteArray> lines = FProcess.readAllStandardOutput().trimmed().split('\n');
  const std::vector<TPlaylistEntry> written = ReadM3u(FData + "Temp/Stack.m3u");
  ASSERT_EQ(size_t(lines.size()), written.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
    EXPECT_EQ(o.value("file").toString(), written[size_t(i)].filename);
    EXPECT_FALSE(o.value("rule").toString().isEmpty());
  }
  EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("start").toString(), QStringLiteral("06:00:00"));
}

TEST_F(EndToEndTest, ACodePagePresetReadsTheSameInAnInstallationStartedUnderTheCLocale) {
  std::vector<TPlaylistEntry> lib = MakeLibrary(Lib(60));
  for (size_t i = 0; i < lib.size(); ++i)
    lib[i].comment = i % 3 == 0 ? QStringLiteral("Рок") : QStringLiteral("Поп");
  const QString library = FDir.filePath("lib.xml");
  ASSERT_TRUE(WriteLibraryFile(library, std::span<const TPlaylistEntry>(lib)));
  // The first start, on a Russian desktop, fixes the installation's code page.
  FEnv.insert("LANG", "ru_RU.UTF-8");
  ASSERT_EQ(Run({library, "hidden"}), 0) << FProcess.readAllStandardError().toStdString();
  // A preset as the old platform saved it: the code page, no byte-order mark.
  QFile preset(FData + "Presets/Generator/rock.prs");
  ASSERT_TRUE(preset.open(QIODevice::WriteOnly));
  preset.write(
      "[Step1]\r\nType=1\r\nCount=15\r\n[Step2]\r\nType=2\r\nDontRepeat=1\r\nComment=\xd0\xee\xea\r\n");
  preset.close();
  // The scheduler's run: the C locale.
  FEnv.insert("LANG", "C");
  FEnv.insert("LC_ALL", "C");
  ASSERT_EQ(Run({library, "hidden", "rock"}), 0) << FProcess.readAllStandardError().toStdString();
  const QStringList paths = PlaylistPaths(FData + "Temp/Stack.m3u");
  ASSERT_EQ(paths.size(), 15);
  for (const QString& path : paths) {
    const int index = path.mid(path.indexOf(QLatin1String("track")) + 5).section(u'.', 0, 0).toInt();
    EXPECT_EQ(index % 3, 0) << path.toStdString();  // only the rock tracks
  }
}
