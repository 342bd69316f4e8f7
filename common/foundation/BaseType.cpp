#include "BaseType.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstring>

#include "CodePage.h"
#include "Shell.h"

EFileCopyError::EFileCopyError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

QString FormatMinSec(int64_t ms) {
  if (ms == 0) return QStringLiteral("??:??");
  const int64_t seconds = ms / 1000;
  return QString::asprintf("%.2lld:%.2lld", static_cast<long long>(seconds / 60),
                           static_cast<long long>(seconds % 60));
}

QString FormatHourMinSec(int64_t ms) {
  const int64_t seconds = ms / 1000;
  return QString::asprintf("%lld:%.2lld:%.2lld", static_cast<long long>(ms / 3600000),
                           static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

QString FormatMinSecTenths(int64_t ms) {
  const int64_t seconds = ms / 1000;
  return QString::asprintf("%.2lld:%.2lld.%0lld", static_cast<long long>(seconds / 60),
                           static_cast<long long>(seconds % 60),
                           static_cast<long long>((ms - seconds * 1000) / 100));
}

bool IsStreamUrl(const QString& text) {
  for (const char* scheme : {"http://", "ftp://", "mms://"})
    if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
  return false;
}

QString StreamUrlAddress(const QString& text) {
  const qsizetype blank = text.indexOf(u' ');
  return blank < 0 ? text : text.left(blank).trimmed();
}

int64_t StreamUrlMinutes(const QString& text) {
  const qsizetype blank = text.indexOf(u' ');
  if (blank < 0) return 0;
  bool ok = false;
  const int minutes = text.mid(blank).trimmed().toInt(&ok, 10);
  return ok ? int64_t(minutes) * 60000 : 0;
}

namespace {

// The file name without folder and without extension. A backslash separates
// folders only in names of the old platform's form (a drive letter, a leading
// double backslash); elsewhere it is a character of the name ("AC\DC - Back.mp3").
QString BareName(const QString& fileName) {
  const bool oldForm = (fileName.size() >= 2 && fileName[1] == u':' && fileName[0].isLetter()) ||
                       fileName.startsWith(QLatin1String("\\\\"));
  const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), oldForm ? fileName.lastIndexOf(u'\\') : -1);
  QString name = fileName.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  return name;
}

}  // namespace

void SplitArtistTitle(const QString& fileName, QString& artist, QString& title) {
  if (IsStreamUrl(fileName)) {
    artist = fileName;
    title.clear();
    return;
  }
  const QString name = BareName(fileName);
  artist = name;
  title.clear();
  for (const char* sep : {" - ", "_-_", "-", " _ ", "_ ", " _", "_"}) {
    const qsizetype p = name.indexOf(QLatin1String(sep));
    if (p < 0) continue;
    artist = name.left(p);
    title = name.mid(p + qsizetype(std::strlen(sep)), 100);
    break;
  }
  for (QString* s : {&artist, &title}) {
    s->replace(QStringLiteral("%20"), QStringLiteral(" "));
    s->replace(u'_', u' ');
  }
}

QString TrackDisplayName(const QString& fileName) {
  return IsStreamUrl(fileName) ? fileName : BareName(fileName);
}

bool IsXmlChar(char16_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

QString XmlEscape(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar qc = text[i];
    const char16_t c = qc.unicode();
    switch (c) {
      case u'&':
        out += QLatin1String("&amp;");
        break;
      case u'<':
        out += QLatin1String("&lt;");
        break;
      case u'>':
        out += QLatin1String("&gt;");
        break;
      case u'"':
        out += QLatin1String("&quot;");
        break;
      case u'\'':
        out += QLatin1String("&#39;");
        break;
      default:
        // A whole character outside the Basic Multilingual Plane is a valid XML
        // character and is kept, so titles with such characters survive a save;
        // only a lone half of a surrogate pair is dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
          out += qc;
          out += text[++i];
        } else if (IsXmlChar(c)) {
          out += qc;
        }
    }
  }
  return out;
}

namespace {

QString WithSlash(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

// activeFolders holds the canonical folders being copied from on the current
// path, and targetRoot the canonical top target: a link back to either, or a
// target inside the source, would otherwise copy forever.
bool CopyFolderInto(const QString& sourceIn, const QString& targetIn, bool overwrite, bool raiseOnError,
                    QSet<QString>& activeFolders, QString& targetRoot) {
  const QString source = WithSlash(sourceIn);
  const QString target = WithSlash(targetIn);
  if (!QFileInfo(source).isDir() || !QDir().mkpath(target)) return false;
  const QString canonicalSource = QFileInfo(source).canonicalFilePath();
  if (targetRoot.isEmpty()) targetRoot = QFileInfo(target).canonicalFilePath();
  if (activeFolders.contains(canonicalSource)) return true;
  activeFolders.insert(canonicalSource);
  bool result = true;
  const QFileInfoList entries = QDir(source).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString from = source + entry.fileName();
    const QString to = target + entry.fileName();
    // One entry that failed fails the whole copy, whatever comes after it.
    if (entry.isDir()) {
      if (entry.canonicalFilePath() == targetRoot) continue;
      if (!CopyFolderInto(from, to, overwrite, raiseOnError, activeFolders, targetRoot)) result = false;
      continue;
    }
    if (!overwrite && QFileInfo::exists(to)) continue;
    if (platform::CopyFileReplacing(from, to)) continue;
    result = false;
    if (raiseOnError) throw EFileCopyError(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(from, to));
  }
  activeFolders.remove(canonicalSource);
  return result;
}

}  // namespace

bool CopyFolder(const QString& source, const QString& target, bool overwrite, bool raiseOnError) {
  QSet<QString> active;
  QString targetRoot;
  return CopyFolderInto(source, target, overwrite, raiseOnError, active, targetRoot);
}

QString GetFileVersionString(const QString& moduleFileName) {
  // Only the suite's own executables carry the build's version.
  const QFileInfo module(moduleFileName);
  if (!module.isFile()) return {};
  if (QCoreApplication::instance() &&
      module.canonicalFilePath() == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
    return platform::VersionString();
  if (module.fileName().startsWith(QLatin1String("airvane-")) &&
      QFileInfo(module.absolutePath() + u'/').canonicalFilePath() ==
          QFileInfo(platform::ApplicationFolder()).canonicalFilePath())
    return platform::VersionString();
  return {};
}

QString GetSpecialFolder(int folderId) { return platform::SpecialFolder(folderId); }

int DeleteToRecycleBin(const QString& path) { return platform::MoveToTrash(path); }

void CopyToAnsiBuffer(const QString& text, char* buffer, int lastIndex) {
  if (!buffer || lastIndex < 0) return;
  const QByteArray bytes = platform::UnicodeToAnsi(text);
  const qsizetype count = std::min<qsizetype>(bytes.size(), qsizetype(lastIndex) + 1);
  std::memcpy(buffer, bytes.constData(), size_t(count));
}
