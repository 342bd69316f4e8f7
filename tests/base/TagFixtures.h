#pragma once
// Tags set and read by mutagen (run with /usr/bin/python3), the oracle of the
// tag edit tests: the six standard fields of MP3, Ogg, FLAC and WMA files and
// the APEv2 item "Rating".
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace basetest {

// Sets (JSON object given) or reads (none given) the six standard fields and
// the APEv2 item "Rating" of a file with mutagen.
inline const char* const kMutagen = R"PY(
import sys, json
import mutagen
from mutagen.apev2 import APEv2, APENoHeaderError
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON, COMM, ID3NoHeaderError
path = sys.argv[1]
ext = path.rsplit('.', 1)[1]
ASF = {'title': 'Title', 'artist': 'Author', 'album': 'WM/AlbumTitle', 'year': 'WM/Year',
       'genre': 'WM/Genre', 'comment': 'Description'}
VORBIS = {'title': 'title', 'artist': 'artist', 'album': 'album', 'year': 'date', 'genre': 'genre',
          'comment': 'comment'}
ID3F = {'title': TIT2, 'artist': TPE1, 'album': TALB, 'year': TDRC, 'genre': TCON}
if len(sys.argv) > 2:
    vals = json.loads(sys.argv[2])
    rating = vals.pop('Rating', None)
    if ext == 'mp3':
        try:
            tags = ID3(path)
        except ID3NoHeaderError:
            tags = ID3()
        for k, v in vals.items():
            if k == 'comment':
                tags.add(COMM(encoding=3, lang='eng', desc='', text=v))
            else:
                tags.add(ID3F[k](encoding=3, text=v))
        tags.save(path, v2_version=3)
    else:
        f = mutagen.File(path)
        for k, v in vals.items():
            f[(ASF if ext == 'wma' else VORBIS)[k]] = v
        f.save()
    if rating is not None:
        try:
            ape = APEv2(path)
        except APENoHeaderError:
            ape = APEv2()
        ape['Rating'] = rating
        ape.save(path)
else:
    out = {}
    if ext == 'mp3':
        tags = ID3(path)
        for k, frame in ID3F.items():
            key = frame.__name__
            out[k] = str(tags[key].text[0]) if key in tags else ''
        comms = tags.getall('COMM')
        out['comment'] = str(comms[0].text[0]) if comms else ''
    else:
        f = mutagen.File(path)
        for k, name in (ASF if ext == 'wma' else VORBIS).items():
            v = f.tags.get(name) if f.tags is not None else None
            out[k] = str(v[0]) if v else ''
    try:
        out['Rating'] = str(APEv2(path).get('Rating', ''))
    except APENoHeaderError:
        out['Rating'] = ''
    print(json.dumps(out))
)PY";

inline bool HaveMutagen() {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import mutagen")});
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QJsonObject Mutagen(const QString& path, const QJsonObject& set = {}) {
  QProcess p;
  QStringList args{QStringLiteral("-c"), QString::fromUtf8(kMutagen), path};
  if (!set.isEmpty()) args << QString::fromUtf8(QJsonDocument(set).toJson(QJsonDocument::Compact));
  p.start(QStringLiteral("/usr/bin/python3"), args);
  p.waitForFinished(30000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QJsonObject Fields(const char* title, const char* artist, const char* album, const char* year,
                   const char* genre, const char* comment, const char* rating) {
  return {{"title", title}, {"artist", artist}, {"album", album}, {"year", year},
          {"genre", genre}, {"comment", comment}, {"Rating", rating}};
}

}  // namespace basetest
