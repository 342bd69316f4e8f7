#include "M3u.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>
#include <cstdio>
#include <limits>

#include "AtomicFile.h"
#include "CodePage.h"
#include "TrackInfo.h"

namespace {

const QString kExtInf = QStringLiteral("#EXTINF:");

QString ExtInfLine(uint32_t timeMs, const QString& display) {
  return kExtInf + QString::number(M3uSeconds(timeMs)) + u',' + display;
}

// A file name holding a line break cannot stand on an M3U line: written, it would
// become two lines and put every later path out of step with its description. Such
// an entry is left out, with a trace line naming it.
bool AppendEntry(QStringList& lines, const TPlaylistEntry& e, QString (*display)(const TPlaylistEntry&),
                 const TM3uTrace& trace) {
  const QString path = TrimBlanks(e.filename);
  if (path.contains(u'\r') || path.contains(u'\n')) {
    if (trace) {
      QString shown = path;
      shown.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
      trace(QStringLiteral("Left out of the playlist, its file name holds a line break: %1").arg(shown));
    }
    return false;
  }
  // A line break inside a tag text is only shown text: it becomes a blank.
  QString text = display(e);
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  lines.append(ExtInfLine(e.time, text));
  lines.append(path);
  return true;
}

// Seconds of an "#EXTINF" line; what is not a whole number of seconds that fits the
// millisecond field (also "-1", which players write for streams) reads as 0, unknown.
uint32_t ExtInfMilliseconds(const QString& text) {
  bool ok = false;
  const qlonglong seconds = TrimBlanks(text).toLongLong(&ok);
  if (!ok || seconds < 0 || seconds > qlonglong(std::numeric_limits<uint32_t>::max() / 1000)) return 0;
  return uint32_t(seconds * 1000);
}

}  // namespace

uint32_t M3uSeconds(uint32_t timeMs) {
  uint32_t seconds = timeMs / 1000;
  const uint32_t rest = timeMs % 1000;
  if (rest > 500 || (rest == 500 && (seconds & 1))) ++seconds;
  return seconds;
}

QString TrimBlanks(const QString& text) {
  qsizetype b = 0;
  qsizetype e = text.size();
  while (b < e && text[b].unicode() <= 0x20) ++b;
  while (e > b && text[e - 1].unicode() <= 0x20) --e;
  return b == 0 && e == text.size() ? text : text.mid(b, e - b);
}

QString GeneratorDisplayText(const TPlaylistEntry& entry) {
  const QString artist = TrimBlanks(entry.artist);
  const QString title = TrimBlanks(entry.title);
  if (artist.isEmpty() && title.isEmpty()) return TrackDisplayName(entry.filename);
  return artist + QStringLiteral(" - ") + title;
}

QString ExportDisplayText(const TPlaylistEntry& entry) {
  return TrimBlanks(entry.artist) + QStringLiteral(" - ") + TrimBlanks(entry.title);
}

TM3uTrace StdoutM3uTrace() {
  return [](const QString& line) {
    const QByteArray bytes = line.toUtf8();
    (void)std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    (void)std::fputc('\n', stdout);
  };
}

int WriteM3uEntries(QStringList& lines, std::span<const TPlaylistEntry> entries, const TM3uTrace& trace) {
  int written = 0;
  for (const TPlaylistEntry& e : entries) written += AppendEntry(lines, e, GeneratorDisplayText, trace);
  return written;
}

int WriteM3uEntries(QStringList& lines, std::span<const TPlaylistEntry* const> entries,
                    const TM3uTrace& trace) {
  int written = 0;
  for (const TPlaylistEntry* e : entries) written += AppendEntry(lines, *e, GeneratorDisplayText, trace);
  return written;
}

bool SaveM3uLines(const QString& fileName, const QStringList& lines, QString* errorText) {
  qsizetype units = 1;
  for (const QString& line : lines) units += line.size() + 2;
  QByteArray bytes;
  bytes.reserve(units * 2);
  auto put = [&](char16_t c) {
    const uint16_t le = qToLittleEndian(uint16_t(c));
    bytes.append(reinterpret_cast<const char*>(&le), 2);
  };
  put(0xFEFF);
  for (const QString& line : lines) {
    for (QChar c : line) put(c.unicode());
    put(u'\r');
    put(u'\n');
  }
  return WriteFileAtomic(fileName, bytes.constData(), size_t(bytes.size()), errorText);
}

bool SavePlaylist(const QString& fileName, std::span<const TPlaylistEntry* const> entries, QString* errorText,
                  const TM3uTrace& trace) {
  QStringList lines;
  lines.reserve(qsizetype(entries.size()) * 2 + 1);
  lines.append(QString::fromLatin1(kM3uHeader));
  for (const TPlaylistEntry* e : entries) AppendEntry(lines, *e, ExportDisplayText, trace);
  return SaveM3uLines(fileName, lines, errorText);
}

bool SavePlaylist(const QString& fileName, std::span<const TPlaylistEntry> entries, QString* errorText,
                  const TM3uTrace& trace) {
  QStringList lines;
  lines.reserve(qsizetype(entries.size()) * 2 + 1);
  lines.append(QString::fromLatin1(kM3uHeader));
  for (const TPlaylistEntry& e : entries) AppendEntry(lines, e, ExportDisplayText, trace);
  return SaveM3uLines(fileName, lines, errorText);
}

QString DecodeM3uText(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  const bool le = bytes.startsWith("\xFF\xFE");
  if (le || bytes.startsWith("\xFE\xFF")) {
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < units; ++i, p += 2)
      out[i] = le ? char16_t(p[0] | (p[1] << 8)) : char16_t((p[0] << 8) | p[1]);
    return text;
  }
  // Without a byte-order mark: the tools of this platform write UTF-8, so bytes
  // that are valid UTF-8 are read as such, and only others in the legacy code page.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return platform::AnsiToUnicode(bytes);
}

QStringList SplitM3uLines(const QString& text) {
  QStringList lines;
  const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (s[i] != u'\r' && s[i] != u'\n') continue;
    lines.append(text.mid(start, i - start));
    if (s[i] == u'\r' && i + 1 < n && s[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

bool IsAbsoluteM3uPath(const QString& path) {
  if (path.startsWith(u'/')) return true;
  if (IsStreamUrl(path)) return true;
  if (path.size() >= 2 && path[1] == u':') return true;
  return path.startsWith(QStringLiteral("\\\\"));
}

QString ResolveM3uPath(const QString& path, const QString& playlistFolder) {
  if (IsAbsoluteM3uPath(path)) return path;
  QString relative = path;
  if (relative.size() > 1 && relative.startsWith(u'\\')) relative.remove(0, 1);
  // Playlists made on other systems separate folders with backslashes.
  relative.replace(u'\\', u'/');
  QString folder = playlistFolder;
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder + relative;
}

std::vector<TPlaylistEntry> ParseM3uLines(const QStringList& lines, const QString& playlistFolder) {
  std::vector<TPlaylistEntry> entries;
  const QString header = QString::fromLatin1(kM3uHeader);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (TrimBlanks(line) == header) continue;
    uint32_t time = 0;
    QString path;
    const qsizetype at = line.indexOf(kExtInf);
    if (at >= 0) {
      // A last "#EXTINF" line without a path line names no track.
      if (i + 1 >= lines.size()) break;
      const QString rest = line.mid(at + kExtInf.size());
      const qsizetype comma = rest.indexOf(u',');
      time = comma < 0 ? 0 : ExtInfMilliseconds(rest.left(comma));
      path = lines[++i];
    } else {
      path = line;
    }
    TPlaylistEntry& e = entries.emplace_back();
    e.time = time;
    e.filename = ResolveM3uPath(path, playlistFolder);
  }
  return entries;
}

QStringList ReadM3uLines(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return SplitM3uLines(DecodeM3uText(file.readAll()));
}

std::vector<TPlaylistEntry> ReadM3u(const QString& fileName) {
  const QString folder = QFileInfo(fileName).absolutePath();
  std::vector<TPlaylistEntry> entries = ParseM3uLines(ReadM3uLines(fileName), folder);
  for (TPlaylistEntry& e : entries) {
    if (IsStreamUrl(e.filename)) continue;
    TPlaylistEntry tags;
    ReadTrackInfo(e.filename, tags, nullptr, 0);
    e.title = tags.title;
    e.artist = tags.artist;
    e.album = tags.album;
    e.year = tags.year;
    e.comment = tags.comment;
    e.genre = tags.genre;
  }
  return entries;
}
