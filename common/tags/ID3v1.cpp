#include "ID3v1.h"

#include <cstring>

#include "CodePage.h"
#include "TagFile.h"
#include "TagMessages.h"

namespace {

QString FieldText(const char* p, int width) {
  int n = 0;
  while (n < width && p[n] != 0) ++n;
  return platform::AnsiToUnicode(p, n);
}

}  // namespace

const QStringList& ID3v1Genres() {
  static const QStringList genres = {
      "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
      "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
      "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
      "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
      "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
      "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
      "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
      "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
      "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
      "Rock & Roll", "Hard Rock",
      // The common extension of the published list.
      "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
      "Bluegrass", "Avantgarde", "Gothic Rock", "Progessive Rock", "Psychedelic Rock", "Symphonic Rock",
      "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
      "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
      "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
      "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
      "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
      "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue",
      "Salsa", "Trash Metal", "Anime", "JPop", "Synthpop"};
  return genres;
}

uint8_t GenreIndex(const QString& genre) {
  const QString wanted = genre.trimmed();
  const QStringList& genres = ID3v1Genres();
  for (int i = 0; i < genres.size(); ++i)
    if (genres[i].compare(wanted, Qt::CaseInsensitive) == 0) return uint8_t(i);
  return 255;
}

bool DecodeID3v1Block(const char* block, TID3v1Fields& fields) {
  if (std::memcmp(block, "TAG", 3) != 0) return false;
  fields.title = FieldText(block + 3, 30);
  fields.artist = FieldText(block + 33, 30);
  fields.album = FieldText(block + 63, 30);
  fields.year = FieldText(block + 93, 4);
  fields.comment = FieldText(block + 97, 30);
  fields.genreIndex = uint8_t(block[127]);
  fields.genre = fields.genreIndex < ID3v1Genres().size() ? ID3v1Genres()[fields.genreIndex] : QString();
  return true;
}

bool HasID3v1(tagio::TSource& source) {
  char block[128];
  return source.Size() >= 128 && source.ReadAt(source.Size() - 128, 128, block) &&
         std::memcmp(block, "TAG", 3) == 0 && std::memcmp(block + 96, "APETAGEX", 8) != 0;
}

bool ReadID3v1(tagio::TSource& source, TID3v1Fields& fields) {
  char block[128];
  if (!HasID3v1(source) || !source.ReadAt(source.Size() - 128, 128, block)) return false;
  return DecodeID3v1Block(block, fields);
}

bool ReadID3v1(const QString& fileName, TID3v1Fields& fields) {
  tagio::TFileSource source;
  return source.Open(fileName) && ReadID3v1(source, fields);
}

uint8_t ID3v1Track(const char* block) {
  return std::memcmp(block, "TAG", 3) == 0 && block[125] == 0 ? uint8_t(block[126]) : 0;
}

void SetID3v1Track(TID3v1Block& block, uint8_t track) {
  if (track == 0) return;
  block[125] = 0;
  block[126] = char(track);
}

bool ComposeID3v1Block(tagio::TSource& source, TID3v1Block block, tagio::TFileEdit& edit) {
  const int64_t size = source.Size();
  const bool hasBlock = HasID3v1(source);
  const bool newBlock = std::memcmp(block.data(), "TAG", 3) == 0;
  if (newBlock) {
    if (hasBlock) {
      char present[128];
      if (!source.ReadAt(size - 128, 128, present)) return false;
      // The record the block is made from has no track number: the present one stays.
      if (ID3v1Track(block.data()) == 0) SetID3v1Track(block, ID3v1Track(present));
    }
    edit.SetTail(hasBlock ? size - 128 : size, QByteArray(block.data(), 128));
  } else if (hasBlock) {
    edit.SetTail(size - 128, {});
  }
  return true;
}

bool WriteID3v1Block(const QString& fileName, const TID3v1Block& block) {
  if (!tagio::FileExists(fileName)) {
    ReportTagMessage(QStringLiteral("Error: file %1 not found!").arg(fileName), QStringLiteral("TagEdit"));
    return false;
  }
  const bool ok = tagio::EditFile(fileName, [&](tagio::TSource& source, tagio::TFileEdit& edit) {
    return ComposeID3v1Block(source, block, edit);
  });
  if (!ok && tagio::LastEditError().contains(QLatin1String("permission denied"), Qt::CaseInsensitive))
    ReportTagMessage(QStringLiteral("Access denied: %1").arg(fileName), QStringLiteral("TagEdit"));
  return ok;
}
