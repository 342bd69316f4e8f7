#include "IniFile.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>
#include <vector>

#include "AtomicFile.h"
#include "CodePage.h"
#include "FileRead.h"

namespace platform {
namespace {

// What a read returns at most, as the system's INI functions do with their
// 2048-character buffers.
constexpr qsizetype kMaxValueLength = 2047;

enum class TLineKind { Other, Section, Entry };

struct TLine {
  QString text;  // the line as stored, without its line break
  TLineKind kind = TLineKind::Other;
  QString name;   // section name or key, trimmed
  QString value;  // entry value, trimmed, quotes still on
};

// The reader's white space: what it trims from names and values.
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

QString TrimBlanks(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.mid(b, e - b).toString();
}

TLine ParseLine(const QString& text) {
  TLine line;
  line.text = text;
  const QString t = TrimBlanks(text);
  if (t.isEmpty() || t.startsWith(u';')) return line;
  if (t.startsWith(u'[')) {
    const qsizetype close = t.lastIndexOf(u']');
    if (close > 0) {
      line.kind = TLineKind::Section;
      line.name = TrimBlanks(QStringView(t).mid(1, close - 1));
    }
    return line;
  }
  const qsizetype eq = t.indexOf(u'=');
  if (eq <= 0) return line;
  line.name = TrimBlanks(QStringView(t).left(eq));
  if (line.name.isEmpty()) return line;
  line.kind = TLineKind::Entry;
  line.value = TrimBlanks(QStringView(t).mid(eq + 1));
  return line;
}

// One pair of enclosing quotes (double or single) is not part of the value.
QString Unquote(const QString& raw) {
  if (raw.size() >= 2 && (raw.front() == u'"' || raw.front() == u'\'') && raw.back() == raw.front())
    return raw.mid(1, raw.size() - 2);
  return raw;
}

bool NeedsQuotes(const QString& value) {
  if (value.isEmpty()) return false;
  if (IsBlank(value.front()) || IsBlank(value.back())) return true;
  return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
         value.back() == value.front();
}

bool HasLineBreak(const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); }

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

struct TFileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const QString& fileName) {
  TFileStamp s;
  struct stat st {};
  if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

struct TDecoded {
  TIniEncoding encoding = TIniEncoding::Ansi;
  QString text;
};

TDecoded Decode(const QByteArray& bytes) {
  TDecoded d;
  if (bytes.startsWith("\xFF\xFE")) {
    d.encoding = TIniEncoding::Utf16Le;
    QStringDecoder dec(QStringDecoder::Utf16LE);
    d.text = dec.decode(QByteArrayView(bytes).sliced(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    d.encoding = TIniEncoding::Utf16Be;
    QStringDecoder dec(QStringDecoder::Utf16BE);
    d.text = dec.decode(QByteArrayView(bytes).sliced(2));
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    d.encoding = TIniEncoding::Utf8Bom;
    d.text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  } else {
    d.text = AnsiToUnicode(bytes);
  }
  return d;
}

struct TParsed {
  TIniEncoding encoding = TIniEncoding::Ansi;
  QString lineBreak = QStringLiteral("\r\n");
  std::vector<TLine> lines;
};

TParsed Parse(const QByteArray& bytes) {
  TParsed p;
  TDecoded d = Decode(bytes);
  p.encoding = d.encoding;
  const qsizetype firstLf = d.text.indexOf(u'\n');
  if (firstLf >= 0 && (firstLf == 0 || d.text[firstLf - 1] != u'\r')) p.lineBreak = QStringLiteral("\n");
  const QStringList rows = d.text.split(u'\n');
  p.lines.reserve(rows.size());
  for (qsizetype i = 0; i < rows.size(); ++i) {
    QString row = rows[i];
    if (row.endsWith(u'\r')) row.chop(1);
    // The break after the last line is not a line of its own.
    if (i == rows.size() - 1 && row.isEmpty()) break;
    p.lines.push_back(ParseLine(row));
  }
  return p;
}

}  // namespace

TIniParseResult ParseIniBytes(const QByteArray& bytes) {
  TParsed p = Parse(bytes);
  TIniParseResult r;
  r.encoding = p.encoding;
  for (const TLine& l : p.lines)
    if (l.kind == TLineKind::Section) r.sections << l.name;
  return r;
}

struct TIniFile::TImpl {
  QString fileName;
  TParsed parsed;
  TFileStamp stamp;
  bool loaded = false;
  bool dirty = false;
  // The file exists but was refused or could not be read: it reads as empty and
  // is never overwritten with what little is known of it.
  bool readFailed = false;
  QString readError;
  QString writeError;
  int updateLevel = 0;

  // Reads the file again when it changed on disk, unless unsaved batch changes
  // are held (they win until written).
  void Refresh() {
    if (dirty) return;
    const TFileStamp now = StampOf(fileName);
    if (loaded && now == stamp) return;
    QByteArray bytes;
    readFailed = false;
    readError.clear();
    if (now.exists && ReadWholeFile(fileName, bytes, kMaxTextFileSize, &readError) == TReadResult::Failed)
      readFailed = true;
    const TIniEncoding keep = parsed.encoding;
    parsed = Parse(bytes);
    // A file that vanished keeps the encoding it had for the next write.
    if (!now.exists && loaded) parsed.encoding = keep;
    stamp = now;
    loaded = true;
  }

  // Index of the first section named name, or -1.
  qsizetype FindSection(const QString& name) const {
    for (size_t i = 0; i < parsed.lines.size(); ++i)
      if (parsed.lines[i].kind == TLineKind::Section && SameName(parsed.lines[i].name, name))
        return qsizetype(i);
    return -1;
  }

  // One past the last line of the section whose header is at index s.
  qsizetype SectionEnd(qsizetype s) const {
    qsizetype i = s + 1;
    while (i < qsizetype(parsed.lines.size()) && parsed.lines[i].kind != TLineKind::Section) ++i;
    return i;
  }

  qsizetype FindEntry(const QString& section, const QString& key) const {
    const qsizetype s = FindSection(section);
    if (s < 0) return -1;
    const qsizetype end = SectionEnd(s);
    for (qsizetype i = s + 1; i < end; ++i)
      if (parsed.lines[i].kind == TLineKind::Entry && SameName(parsed.lines[i].name, key)) return i;
    return -1;
  }

  std::optional<QString> Value(const QString& section, const QString& key) {
    Refresh();
    const qsizetype i = FindEntry(section, key);
    if (i < 0) return std::nullopt;
    QString v = Unquote(parsed.lines[i].value);
    if (v.size() > kMaxValueLength) v.truncate(kMaxValueLength);
    return v;
  }

  QByteArray Encode() {
    QString text;
    for (const TLine& l : parsed.lines) {
      text += l.text;
      text += parsed.lineBreak;
    }
    switch (parsed.encoding) {
      case TIniEncoding::Ansi: {
        QByteArray bytes = UnicodeToAnsi(text);
        if (AnsiToUnicode(bytes) == text) return bytes;
        // The code page cannot hold every character: keep them all instead.
        parsed.encoding = TIniEncoding::Utf16Le;
        return Encode();
      }
      case TIniEncoding::Utf16Le: {
        QStringEncoder enc(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
      }
      case TIniEncoding::Utf16Be: {
        QStringEncoder enc(QStringEncoder::Utf16BE);
        return QByteArray("\xFE\xFF", 2) + QByteArray(enc.encode(text));
      }
      case TIniEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    return {};
  }

  bool WriteOut() {
    const TIniEncoding before = parsed.encoding;
    const QByteArray bytes = Encode();
    const bool ok =
        !readFailed && WriteFileAtomic(fileName, bytes.constData(), size_t(bytes.size()), &writeError);
    if (!ok) {
      if (readFailed) writeError = readError;
      parsed.encoding = before;
      // What is on disk is the truth again.
      dirty = false;
      loaded = false;
      return false;
    }
    dirty = false;
    writeError.clear();
    stamp = StampOf(fileName);
    return true;
  }

  // After a change: write now, or later when inside an update.
  bool Changed() {
    dirty = true;
    if (updateLevel > 0) return true;
    return WriteOut();
  }
};

TIniFile::TIniFile(const QString& fileName) : F(std::make_unique<TImpl>()) { F->fileName = fileName; }
TIniFile::~TIniFile() {
  if (F && F->dirty) F->WriteOut();
}
TIniFile::TIniFile(TIniFile&&) noexcept = default;
TIniFile& TIniFile::operator=(TIniFile&&) noexcept = default;

QString TIniFile::FileName() const { return F->fileName; }

QString TIniFile::ErrorText() const {
  F->Refresh();
  return F->readFailed ? F->readError : F->writeError;
}

TIniEncoding TIniFile::Encoding() const {
  F->Refresh();
  return F->parsed.encoding;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  return F->Value(section, key).value_or(defaultValue);
}

namespace {
std::optional<int> ParseInteger(const QString& s) {
  bool ok = false;
  if ((s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) || (s.size() > 1 && s[0] == u'$')) {
    const QStringView digits = QStringView(s).mid(s[0] == u'$' ? 1 : 2);
    for (QChar c : digits)
      if (!isxdigit(c.unicode() < 128 ? c.unicode() : 0)) return std::nullopt;
    const qulonglong v = digits.toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
    return int(uint32_t(v));
  }
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  if (i == s.size()) return std::nullopt;
  for (qsizetype j = i; j < s.size(); ++j)
    if (s[j] < u'0' || s[j] > u'9') return std::nullopt;
  const qlonglong v = s.toLongLong(&ok, 10);
  if (!ok || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return int(v);
}
}  // namespace

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  const auto v = F->Value(section, key);
  if (!v) return defaultValue;
  return ParseInteger(*v).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const QString sec = TrimBlanks(section);
  const QString k = TrimBlanks(key);
  if (sec.isEmpty() || HasLineBreak(sec) || k.isEmpty() || HasLineBreak(k) || k.contains(u'=') ||
      k.startsWith(u'[') || k.startsWith(u';') || HasLineBreak(value))
    return false;
  F->Refresh();
  if (F->readFailed) return false;
  const QString text = k + u'=' + (NeedsQuotes(value) ? u'"' + value + u'"' : value);
  auto& lines = F->parsed.lines;
  const qsizetype entry = F->FindEntry(sec, k);
  if (entry >= 0) {
    if (lines[entry].text == text) return true;
    lines[entry] = ParseLine(text);
    return F->Changed();
  }
  const qsizetype s = F->FindSection(sec);
  if (s >= 0) {
    // After the section's last entry, so trailing blank lines stay between sections.
    qsizetype at = s + 1;
    const qsizetype end = F->SectionEnd(s);
    for (qsizetype i = s + 1; i < end; ++i)
      if (lines[i].kind == TLineKind::Entry) at = i + 1;
    lines.insert(lines.begin() + at, ParseLine(text));
  } else {
    lines.push_back(ParseLine(u'[' + sec + u']'));
    lines.push_back(ParseLine(text));
  }
  return F->Changed();
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSection(const QString& section) const {
  F->Refresh();
  QStringList keys;
  const qsizetype s = F->FindSection(section);
  if (s < 0) return keys;
  const qsizetype end = F->SectionEnd(s);
  for (qsizetype i = s + 1; i < end; ++i)
    if (F->parsed.lines[i].kind == TLineKind::Entry) keys << F->parsed.lines[i].name;
  return keys;
}

QStringList TIniFile::ReadSections() const {
  F->Refresh();
  QStringList names;
  for (const TLine& l : F->parsed.lines)
    if (l.kind == TLineKind::Section) names << l.name;
  return names;
}

QStringList TIniFile::ReadSectionValues(const QString& section) const {
  QStringList values;
  for (const QString& key : ReadSection(section)) values << key + u'=' + ReadString(section, key);
  return values;
}

bool TIniFile::SectionExists(const QString& section) const {
  F->Refresh();
  return F->FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  F->Refresh();
  return F->FindEntry(section, key) >= 0;
}

bool TIniFile::CreateSection(const QString& section) {
  const QString sec = TrimBlanks(section);
  if (sec.isEmpty() || HasLineBreak(sec)) return false;
  F->Refresh();
  if (F->readFailed) return false;
  if (F->FindSection(sec) >= 0) return true;
  F->parsed.lines.push_back(ParseLine(u'[' + sec + u']'));
  return F->Changed();
}

bool TIniFile::EraseSection(const QString& section) {
  F->Refresh();
  if (F->readFailed) return false;
  auto& lines = F->parsed.lines;
  bool changed = false;
  for (qsizetype s = F->FindSection(section); s >= 0; s = F->FindSection(section)) {
    lines.erase(lines.begin() + s, lines.begin() + F->SectionEnd(s));
    changed = true;
  }
  return changed ? F->Changed() : true;
}

bool TIniFile::DeleteKey(const QString& section, const QString& key) {
  F->Refresh();
  if (F->readFailed) return false;
  const qsizetype i = F->FindEntry(section, key);
  if (i < 0) return true;
  F->parsed.lines.erase(F->parsed.lines.begin() + i);
  return F->Changed();
}

void TIniFile::BeginUpdate() { ++F->updateLevel; }

bool TIniFile::EndUpdate() {
  if (F->updateLevel == 0) return true;
  if (--F->updateLevel > 0) return true;
  return UpdateFile();
}

bool TIniFile::UpdateFile() { return F->dirty ? F->WriteOut() : true; }

}  // namespace platform
