#include "IcyText.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "CodePage.h"

namespace {

QByteArray BareMime(const QByteArray& mimeType) { return mimeType.toLower().split(';').value(0).trimmed(); }

}  // namespace

QString DecodeStationText(const QByteArray& raw) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(raw);
  if (!utf8.hasError()) return text;
  return platform::AnsiToUnicode(raw);
}

bool ParseStreamTitle(const QByteArray& meta, QByteArray& title) {
  static const QByteArray key = "StreamTitle=";
  const qsizetype at = meta.indexOf(key);
  if (at < 0) return false;
  qsizetype start = at + key.size();
  // Some servers leave the quotes out; the value then runs to the first ";".
  if (start >= meta.size() || meta[start] != '\'') {
    const qsizetype semi = meta.indexOf(';', start);
    title = meta.mid(start, semi < 0 ? -1 : semi - start);
    return true;
  }
  ++start;
  qsizetype end = meta.indexOf("';", start);
  if (end < 0) {
    // The block ends inside the item (padding NULs or a cut): up to the last quote.
    qsizetype stop = meta.indexOf('\0', start);
    if (stop < 0) stop = meta.size();
    end = meta.lastIndexOf('\'', stop - 1);
    if (end < start) end = stop;
  }
  title = meta.mid(start, end - start);
  return true;
}

std::vector<std::pair<QByteArray, QByteArray>> ParseHeaderLines(const QByteArray& headers) {
  std::vector<std::pair<QByteArray, QByteArray>> out;
  for (const QByteArray& line : headers.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    out.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  return out;
}

TPlaylistKind PlaylistKindOf(const QByteArray& mimeType, const QString& url) {
  const QByteArray mime = BareMime(mimeType);
  if (mime == "audio/x-scpls" || mime == "application/pls+xml") return TPlaylistKind::Pls;
  if (mime == "audio/x-mpegurl" || mime == "audio/mpegurl" || mime == "application/x-mpegurl" ||
      mime == "application/vnd.apple.mpegurl")
    return TPlaylistKind::M3u;
  if (mime == "video/x-ms-asf" || mime == "video/x-ms-asx" || mime == "audio/x-ms-asx" ||
      mime == "audio/x-ms-wax")
    return TPlaylistKind::Asx;
  // Generic or missing types: the address decides.
  if (!mime.isEmpty() && !mime.startsWith("text/") && mime != "application/octet-stream")
    return TPlaylistKind::None;
  const QString path = QUrl(url).path().toLower();
  if (path.endsWith(".pls")) return TPlaylistKind::Pls;
  if (path.endsWith(".m3u") || path.endsWith(".m3u8")) return TPlaylistKind::M3u;
  if (path.endsWith(".asx") || path.endsWith(".wax") || path.endsWith(".wvx")) return TPlaylistKind::Asx;
  return TPlaylistKind::None;
}

bool PlaylistNeedsHead(const QByteArray& mimeType) {
  const QByteArray mime = BareMime(mimeType);
  return mime.isEmpty() || mime.startsWith("text/") || mime == "application/octet-stream" ||
         PlaylistKindOf(mimeType, QString()) == TPlaylistKind::Asx;
}

TPlaylistKind PlaylistKindOf(const QByteArray& mimeType, const QString& url, const QByteArray& head) {
  const TPlaylistKind byType = PlaylistKindOf(mimeType, url);
  if (!PlaylistNeedsHead(mimeType)) return byType;
  const QByteArray text = head.trimmed().toLower();
  if (text.startsWith("[playlist]")) return TPlaylistKind::Pls;
  if (text.startsWith("#extm3u")) return TPlaylistKind::M3u;
  if (text.startsWith("<asx") || (byType == TPlaylistKind::Asx && text.startsWith('<')))
    return TPlaylistKind::Asx;
  for (const char* scheme : {"http://", "https://", "mms://", "ftp://"})
    if (text.startsWith(scheme)) return TPlaylistKind::M3u;  // a bare list of addresses
  // Anything else under the ASX type is a Windows Media stream itself.
  return byType == TPlaylistKind::Asx ? TPlaylistKind::None : byType;
}

namespace {

QString Resolve(const QString& entry, const QString& baseUrl) {
  const QString trimmed = entry.trimmed();
  if (trimmed.isEmpty()) return {};
  const QUrl url(trimmed);
  if (!url.scheme().isEmpty()) return trimmed;
  return QUrl(baseUrl).resolved(url).toString();
}

}  // namespace

QString FirstPlaylistEntry(TPlaylistKind kind, const QByteArray& body, const QString& baseUrl) {
  const QString text = DecodeStationText(body);
  const QStringList lines = text.split(QRegularExpression("\r\n|\r|\n"));
  switch (kind) {
    case TPlaylistKind::Pls: {
      // The entry with the lowest number is the first stream, wherever it stands.
      static const QRegularExpression file("^\\s*File(\\d+)\\s*=(.*)$",
                                           QRegularExpression::CaseInsensitiveOption);
      int best = -1;
      QString found;
      for (const QString& line : lines) {
        const auto m = file.match(line);
        if (!m.hasMatch()) continue;
        const int n = m.captured(1).toInt();
        if (best < 0 || n < best) {
          best = n;
          found = m.captured(2);
        }
      }
      return Resolve(found, baseUrl);
    }
    case TPlaylistKind::M3u:
      for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith('#')) continue;
        return Resolve(t, baseUrl);
      }
      return {};
    case TPlaylistKind::Asx: {
      static const QRegularExpression ref("<ref\\s+href\\s*=\\s*\"([^\"]*)\"",
                                          QRegularExpression::CaseInsensitiveOption);
      const auto m = ref.match(text);
      return m.hasMatch() ? Resolve(m.captured(1).replace("&amp;", "&"), baseUrl) : QString();
    }
    case TPlaylistKind::None:
      break;
  }
  return {};
}
