#include "FileTypes.h"

#include <algorithm>

namespace {

struct TTables {
  QStringList media;
  QStringList video;
  QString mediaText;
  QString videoText;
};

const TTables& Tables() {
  static const TTables tables = [] {
    TTables t;
    t.media = {"wav", "mp3", "ogg", "wma", "wmv", "cda",  "spx", "aac",  "mp4", "ac3", "alac",
               "mpc", "ofr", "tta", "wv",  "mp2", "m4a",  "m4b", "flac", "mp3", "ape", "mac",
               "mp+", "mpp", "ofs", "fla", "oga", "midi", "mid", "rmi",  "kar"};
    t.video = {"3gp", "avi", "divx", "flv", "mkv", "mov", "mpeg", "mpg", "vob", "wmv", "mp4"};
    t.media += t.video;
    t.media += QStringLiteral("cmd");
    t.mediaText = t.media.join(QLatin1Char('\n'));
    t.videoText = t.video.join(QLatin1Char('\n'));
    return t;
  }();
  return tables;
}

QString AsciiLower(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
  return out;
}

}  // namespace

const QStringList& MediaExtensions() { return Tables().media; }
const QStringList& VideoExtensions() { return Tables().video; }

bool IsMediaExtension(const QString& extension) {
  const QString ext = AsciiLower(extension).mid(1);
  return !ext.isEmpty() && Tables().mediaText.contains(ext);
}

bool IsVideoFile(const QString& fileName) {
  const qsizetype slash =
      std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < slash) return false;
  const QString ext = fileName.mid(dot + 1).toLower();
  return !ext.isEmpty() && Tables().videoText.contains(ext);
}

QString GetDialogFilter() {
  const QStringList& media = MediaExtensions();
  QStringList patterns;
  patterns.reserve(media.size());
  for (const QString& e : media) patterns << QStringLiteral("*.") + e;
  return media.join(QLatin1Char('/')) + QLatin1Char('|') + patterns.join(QLatin1Char(';'));
}
