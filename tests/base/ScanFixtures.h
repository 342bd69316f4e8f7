#pragma once
// Folders and media files made at test time with ffmpeg and mutagen, for the
// add, count and maintenance tests and the library tool's.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace scantest {

struct TRun {
  int code = -1;
  QString out;
  QString err;
};

inline TRun Run(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
  QProcess p;
  p.start(program, arguments);
  TRun r;
  if (!p.waitForStarted(10000)) return r;
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

inline bool HaveFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }
inline bool HaveMutagen() {
  return QFile::exists(QStringLiteral("/usr/bin/python3")) &&
         Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import mutagen")}).code == 0;
}

// A sine of the given length, encoded by ffmpeg's own encoders without any tag
// (so a reader finds none): .mp3 (with its Xing header), .ogg, .flac, .wav,
// .m4a, .avi (a small video with sound).
inline bool MakeMedia(const QString& path, double seconds) {
  QDir().mkpath(path.left(path.lastIndexOf('/')));
  const QString d = QString::number(seconds);
  QStringList a{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d};
  if (path.endsWith(".avi") || path.endsWith(".mkv"))
    a = QStringList{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:duration=" + d,
                    "-f", "lavfi", "-i", "sine=duration=" + d, "-shortest"};
  a << "-map_metadata" << "-1" << "-fflags" << "+bitexact";
  if (path.endsWith(".mp3")) a << "-id3v2_version" << "0" << "-write_id3v1" << "0" << "-c:a" << "libmp3lame";
  if (path.endsWith(".ogg")) a << "-c:a" << "libvorbis";
  a << path;
  return Run(QStringLiteral("ffmpeg"), a).code == 0;
}

// Sets tags with mutagen's easy interface: fields is "key=value" pairs.
inline bool TagWithMutagen(const QString& path, const QStringList& fields) {
  const char* script =
      "import sys, mutagen\n"
      "f = mutagen.File(sys.argv[1], easy=True)\n"
      "if f.tags is None: f.add_tags()\n"
      "for kv in sys.argv[2:]:\n"
      "    k, v = kv.split('=', 1)\n"
      "    f[k] = [v]\n"
      "f.save()\n";
  return Run(QStringLiteral("/usr/bin/python3"), QStringList{"-c", script, path} + fields).code == 0;
}

// ffprobe's duration of the file in milliseconds, -1 when it cannot tell.
inline double ProbeMs(const QString& path) {
  const TRun r = Run(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=nw=1:nk=1", path});
  bool ok = false;
  const double s = r.out.trimmed().toDouble(&ok);
  return ok ? s * 1000 : -1;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.left(path.lastIndexOf('/')));
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace scantest
