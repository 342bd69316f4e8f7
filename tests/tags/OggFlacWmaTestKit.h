#pragma once
// Helpers shared by the Ogg, FLAC and WMA tag tests: encoded fixtures in a
// temporary folder, byte-level file access, hand-built APEv2 tags, and the
// outside tools used as oracles.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "MediaFixtures.h"

namespace tagkit {

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline void PutLe32(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

// An APEv2 tag with header and footer holding the given text items.
inline QByteArray ApeTag(const std::vector<std::pair<QByteArray, QByteArray>>& items) {
  QByteArray body;
  for (const auto& [key, value] : items) {
    PutLe32(body, uint32_t(value.size()));
    PutLe32(body, 0);
    body += key;
    body += '\0';
    body += value;
  }
  auto frame = [&](uint32_t flags) {
    QByteArray f("APETAGEX");
    PutLe32(f, 2000);
    PutLe32(f, uint32_t(body.size() + 32));
    PutLe32(f, uint32_t(items.size()));
    PutLe32(f, flags);
    f += QByteArray(8, '\0');
    return f;
  };
  return frame(0xA0000000u) + body + frame(0x80000000u);
}

struct TRun {
  bool started = false;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

inline TRun Run(const QString& program, const QStringList& args) {
  TRun r;
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return r;
  r.started = true;
  p.waitForFinished(60000);
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

inline QString Tool(const QString& name) { return QStandardPaths::findExecutable(name); }

inline bool HaveMutagen() {
  static const bool have = [] {
    if (!QFile::exists("/usr/bin/python3")) return false;
    return Run("/usr/bin/python3", {"-c", "import mutagen"}).exitCode == 0;
  }();
  return have;
}

// Runs a Python script with mutagen; arguments arrive in sys.argv[1:].
inline TRun Mutagen(const QString& script, const QStringList& args) {
  return Run("/usr/bin/python3", QStringList{"-c", script} + args);
}

#define TAGKIT_NEED_TOOL(name) \
  if (tagkit::Tool(name).isEmpty()) GTEST_SKIP() << name << " is not installed"
#define TAGKIT_NEED_MUTAGEN() \
  if (!tagkit::HaveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed for /usr/bin/python3"

// Error output of a full decode by the ffmpeg program; empty when clean.
inline QByteArray FfmpegDecodeErrors(const QString& path) {
  const TRun r = Run(Tool("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  if (!r.started) return "ffmpeg did not start";
  if (r.exitCode != 0 && r.err.isEmpty()) return "ffmpeg exit code " + QByteArray::number(r.exitCode);
  return r.err;
}

// Decoded samples of a file; fails the test when decoding fails.
inline std::vector<float> Samples(const QString& path) {
  airvane::test::TSignal s;
  QString error;
  EXPECT_TRUE(airvane::test::DecodeAudio(path, s, &error)) << error.toStdString();
  return s.samples;
}

// A test folder with a short tone encoded in the given format.
class TEncodedFixture : public ::testing::Test {
 protected:
  QString Encode(const QString& name, double seconds = 1.0, int channels = 2) {
    const QString path = FDir.filePath(name);
    QString error;
    const auto tone = airvane::test::MakeTone(seconds, 440.0, 0.5, 44100, channels);
    EXPECT_TRUE(airvane::test::EncodeAudio(path, tone, &error)) << error.toStdString();
    return path;
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

}  // namespace tagkit
