#include "TrackInfo.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

#include "APETag.h"
#include "CodePage.h"
#include "ID3v1.h"
#include "ID3v2.h"
#include "MPEGaudio.h"
#include "TagFile.h"
#include "TagMessages.h"
#include "TrackInfoObjects.h"
#include "WAVfile.h"

namespace {

enum class TKind { Id3, LineIn, Wav, Wma, Ogg, Flac, Ape, Other };

QString FileNamePart(const QString& fileName) {
  const qsizetype slash =
      std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
  return fileName.mid(slash + 1);
}

QString LowerExtension(const QString& fileName) {
  const QString name = FileNamePart(fileName);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool IsLineIn(const QString& fileName) {
  return FileNamePart(fileName).toLower() == QLatin1String("line.in");
}

TKind KindOf(const QString& fileName) {
  const QString ext = LowerExtension(fileName);
  if (ext == QLatin1String(".mp3") || ext == QLatin1String(".tta")) return TKind::Id3;
  if (IsLineIn(fileName)) return TKind::LineIn;
  if (ext == QLatin1String(".wav")) return TKind::Wav;
  if (ext == QLatin1String(".wma")) return TKind::Wma;
  if (ext == QLatin1String(".ogg")) return TKind::Ogg;
  if (ext == QLatin1String(".flac")) return TKind::Flac;
  if (ext == QLatin1String(".ape") || ext == QLatin1String(".mpc") || ext == QLatin1String(".mp+") ||
      ext == QLatin1String(".mpp"))
    return TKind::Ape;
  return TKind::Other;
}

// A whole decimal number in the 32-bit range with an optional sign, in ASCII
// (any other byte of UTF-8 text fails it, as its character would).
bool ParseInt32(QByteArrayView text, int32_t& value) {
  if (text.isEmpty()) return false;
  qsizetype i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = int32_t(v);
  return true;
}

int32_t IntField(const TAPETag& tag, const char* key, int32_t fallback) {
  int32_t v = 0;
  const RField* f = tag.FindField(key);
  return f && ParseInt32(f->Value, v) ? v : fallback;
}

QString TextField(const TAPETag& tag, const char* key) {
  const RField* f = tag.FindField(key);
  return f ? QString::fromUtf8(f->Value) : QString();
}

void ReadCustomFields(const TAPETag& tag, TPlaylistEntry& e) {
  e.BPM = TextField(tag, "BPM");
  e.Rating = IntField(tag, "Rating", 0);
  e.Gender = IntField(tag, "Gender", 0);
  e.Language = TextField(tag, "Language");
  e.DateLastPlayed = TextField(tag, "AVLastPlayed");
  e.PlayCount = IntField(tag, "PlayCount", 0);
  e.Intro = IntField(tag, "Intro", -1);
  e.Outro = IntField(tag, "Outro", -1);
  e.CueIn = IntField(tag, "CueIn", -1);
  e.CueOut = IntField(tag, "CueOut", -1);
  e.FadeIn = IntField(tag, "FadeIn", -1);
  e.FadeOut = IntField(tag, "FadeOut", -1);
  e.MixPoint = IntField(tag, "MixPoint", -1);
  e.TrackLen = IntField(tag, "TrackLen", -1);
}

void SetTextItem(TAPETag& tag, const char* key, const QString& value) {
  if (value.isEmpty())
    tag.DeleteField(QLatin1String(key));
  else
    tag.EditField(QLatin1String(key), value);
}

void WriteCustomItems(TAPETag& tag, const TPlaylistEntry& e) {
  SetTextItem(tag, "BPM", e.BPM);
  tag.EditField(QStringLiteral("Rating"), e.Rating);
  tag.EditField(QStringLiteral("Gender"), e.Gender);
  SetTextItem(tag, "Language", e.Language);
  SetTextItem(tag, "AVLastPlayed", e.DateLastPlayed);
  tag.EditField(QStringLiteral("PlayCount"), e.PlayCount);
  tag.EditField(QStringLiteral("Intro"), e.Intro);
  tag.EditField(QStringLiteral("Outro"), e.Outro);
  tag.EditField(QStringLiteral("CueIn"), e.CueIn);
  tag.EditField(QStringLiteral("CueOut"), e.CueOut);
  tag.EditField(QStringLiteral("FadeIn"), e.FadeIn);
  tag.EditField(QStringLiteral("FadeOut"), e.FadeOut);
  tag.EditField(QStringLiteral("MixPoint"), e.MixPoint);
  tag.EditField(QStringLiteral("TrackLen"), e.TrackLen);
}

const char* const kCustomKeys[] = {"BPM",       "Rating",  "Gender",   "Language", "AVLastPlayed",
                                   "PlayCount", "Intro",   "Outro",    "CueIn",    "CueOut",
                                   "FadeIn",    "FadeOut", "MixPoint", "TrackLen"};
const char* const kStandardKeys[] = {"Title", "Artist", "Album", "Year", "Comment", "Genre"};

bool IsCustomKey(const QByteArray& name) {
  for (const char* key : kCustomKeys)
    if (name.compare(key, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void CopyId3v1(const TID3v1Fields& v1, TPlaylistEntry& e) {
  e.title = v1.title;
  e.artist = v1.artist;
  e.album = v1.album;
  e.year = v1.year;
  e.comment = v1.comment;
  if (v1.genreIndex < ID3v1Genres().size()) e.genre = v1.genre;
}

void PutInfo(char* infoText, const QString& text) {
  if (infoText) CopyToAnsiBuffer(text, infoText, 200);
}

void MpegInfo(const QString& fileName, char* infoText) {
  if (!infoText) return;
  TMPEGaudio& mpeg = TrackInfoObjects().mpegAudio;
  mpeg.ReadFromFile(fileName);
  PutInfo(infoText, QStringLiteral("%1   %2kbit   %3Hz")
                        .arg(mpeg.ChannelMode())
                        .arg(mpeg.BitRate())
                        .arg(mpeg.SampleRate()));
}

void WavInfo(const QString& fileName, char* infoText) {
  if (!infoText) return;
  TWAVfile& wav = TrackInfoObjects().wavFile;
  wav.ReadFromFile(fileName);
  PutInfo(infoText, QString::asprintf("%s   %dHz   %.1fkbps", wav.ChannelMode().toLocal8Bit().constData(),
                                      int(wav.SampleRate()), double(wav.BytesPerSecond()) / 1000.0));
}

bool ReadApeStandard(tagio::TSource& source, TPlaylistEntry& e) {
  TAPETag& tag = TrackInfoObjects().apeTag;
  tag.ReadFromSource(source);
  if (!tag.pExists) return false;
  e.title = tag.SeekField(QStringLiteral("Title"));
  e.artist = tag.SeekField(QStringLiteral("Artist"));
  e.album = tag.SeekField(QStringLiteral("Album"));
  e.year = tag.SeekField(QStringLiteral("Year"));
  e.comment = tag.SeekField(QStringLiteral("Comment"));
  e.genre = tag.SeekField(QStringLiteral("Genre"));
  return true;
}

bool ReadWmaStandard(tagio::TSource& source, TPlaylistEntry& e, char* infoText) {
  TWMA& wma = TrackInfoObjects().wma;
  wma.LoadFromSource(source);
  if (!wma.Valid()) return false;
  e.title = wma.Title();
  e.artist = wma.Artist();
  e.album = wma.Album();
  e.year = wma.Year();
  e.comment = wma.Comment();
  e.genre = wma.Genre();
  PutInfo(
      infoText,
      QStringLiteral("%1   %2kbit   %3Hz").arg(wma.ChannelMode()).arg(wma.BitRate()).arg(wma.SampleRate()));
  return true;
}

bool ReadOggStandard(tagio::TSource& source, TPlaylistEntry& e, char* infoText) {
  TOggVorbis& ogg = TrackInfoObjects().oggVorbis;
  ogg.ReadFromSource(source);
  if (!ogg.Valid()) return false;
  e.title = ogg.Title();
  e.artist = ogg.Artist();
  e.album = ogg.Album();
  e.year = ogg.Date();
  e.comment = ogg.Comment();
  e.genre = ogg.Genre();
  PutInfo(infoText, QStringLiteral("%1   %2kbit   %3Hz")
                        .arg(ogg.ChannelMode())
                        .arg(ogg.BitRateNominal())
                        .arg(ogg.SampleRate()));
  return true;
}

bool ReadFlacStandard(tagio::TSource& source, TPlaylistEntry& e, char* infoText) {
  TFLACfile& flac = TrackInfoObjects().flacFile;
  flac.ReadFromSource(source);
  if (!flac.IsValid()) return false;
  e.title = flac.Title();
  e.artist = flac.Artist();
  e.album = flac.Album();
  e.year = flac.Year();
  e.comment = flac.Comment();
  e.genre = flac.Genre();
  PutInfo(infoText, QString::asprintf("Channels: %d   %dHz", flac.Channels(), flac.SampleRate()));
  return true;
}

bool WriteOggStandard(const QString& fileName, const TPlaylistEntry& e) {
  TOggVorbis& ogg = TrackInfoObjects().oggVorbis;
  ogg.ReadFromFile(fileName);
  ogg.SetTitle(e.title);
  ogg.SetArtist(e.artist);
  ogg.SetGenre(e.genre);
  ogg.SetComment(e.comment);
  ogg.SetAlbum(e.album);
  ogg.SetDate(e.year);
  return ogg.SaveTag(fileName);
}

bool WriteFlacStandard(const QString& fileName, const TPlaylistEntry& e) {
  TFLACfile& flac = TrackInfoObjects().flacFile;
  flac.ReadFromFile(fileName);
  flac.SetTitle(e.title);
  flac.SetArtist(e.artist);
  flac.SetAlbum(e.album);
  flac.SetYear(e.year);
  flac.SetGenre(e.genre);
  flac.SetComment(e.comment);
  return flac.SaveToFile(fileName);
}

bool WriteWmaStandard(const QString& fileName, const TPlaylistEntry& e) {
  TWMA& wma = TrackInfoObjects().wma;
  wma.LoadFromFile(fileName);
  wma.SetArtist(e.artist);
  wma.SetTitle(e.title);
  wma.SetGenre(e.genre);
  wma.SetComment(e.comment);
  wma.SetAlbum(e.album);
  wma.SetYear(e.year);
  return wma.SaveToFile(fileName);
}

bool ReadStandardFields(const QString& fileName, tagio::TFileSource& source, TKind kind, TPlaylistEntry& e,
                        char* infoText) {
  switch (kind) {
    case TKind::Id3: {
      TID3v2& id3 = TrackInfoObjects().id3v2;
      if (!id3.ReadFromSource(source)) {
        tagio::TFileSource again;
        if (again.Open(fileName)) id3.ReadFromSource(again);
      }
      bool found = false;
      if (id3.Exists()) {
        e.tagtype = ttID3v2;
        e.title = id3.Title();
        e.artist = id3.Artist();
        e.genre = id3.Genre();
        e.year = id3.Year();
        e.comment = id3.Comment();
        e.album = id3.Album();
        found = true;
      } else {
        e.tagtype = ttID3v1;
        TID3v1Fields v1;
        if (ReadID3v1(source, v1)) {
          CopyId3v1(v1, e);
          found = true;
        } else {
          e.tagtype = ttID3v2;
        }
      }
      MpegInfo(fileName, infoText);
      return found;
    }
    case TKind::LineIn: {
      TID3v1Fields v1;
      if (!ReadID3v1(source, v1)) return false;
      CopyId3v1(v1, e);
      return true;
    }
    case TKind::Wav:
      WavInfo(fileName, infoText);
      return false;
    case TKind::Ape:
      return ReadApeStandard(source, e);
    case TKind::Wma:
      return ReadWmaStandard(source, e, infoText);
    case TKind::Ogg:
      return ReadOggStandard(source, e, infoText);
    case TKind::Flac:
      return ReadFlacStandard(source, e, infoText);
    case TKind::Other:
      return false;
  }
  return false;
}

bool WriteId3Standard(const QString& fileName, TPlaylistEntry& e, const TPlaylistEntry* current) {
  auto pick = [&](const QString& mine, const QString TPlaylistEntry::*field) {
    return (current && mine.isEmpty()) ? current->*field : mine;
  };
  TID3v1Block block{};
  if (e.hastag) {
    std::memcpy(block.data(), "TAG", 3);
    CopyToAnsiBuffer(pick(e.title, &TPlaylistEntry::title), block.data() + 3, 29);
    CopyToAnsiBuffer(pick(e.artist, &TPlaylistEntry::artist), block.data() + 33, 29);
    CopyToAnsiBuffer(pick(e.album, &TPlaylistEntry::album), block.data() + 63, 29);
    CopyToAnsiBuffer(pick(e.year, &TPlaylistEntry::year), block.data() + 93, 3);
    CopyToAnsiBuffer(pick(e.comment, &TPlaylistEntry::comment), block.data() + 97, 29);
    block[127] = char(GenreIndex(pick(e.genre, &TPlaylistEntry::genre)));
  }
  WriteID3v1Block(fileName, block);
  e.tagtype = ttID3v2;
  TID3v2& id3 = TrackInfoObjects().id3v2;
  if (!e.hastag) {
    id3.RemoveFromFile(fileName);
    return true;
  }
  id3.ReadFromFile(fileName);
  const bool merge = current != nullptr;
  if (!merge || !e.title.isEmpty()) id3.SetTitle(e.title);
  if (!merge || !e.artist.isEmpty()) id3.SetArtist(e.artist);
  if (!merge || !e.album.isEmpty()) id3.SetAlbum(e.album);
  if (!merge || !e.year.isEmpty()) id3.SetYear(e.year);
  if (!merge || !e.comment.isEmpty()) id3.SetComment(e.comment);
  if (!merge || !e.genre.isEmpty()) id3.SetGenre(e.genre);
  return id3.SaveToFile(fileName);
}

bool WriteApeStandard(const QString& fileName, const TPlaylistEntry& e) {
  TAPETag& tag = TrackInfoObjects().apeTag;
  tag.ReadFromFile(fileName);
  const QString* values[] = {&e.title, &e.artist, &e.album, &e.year, &e.comment, &e.genre};
  for (int i = 0; i < 6; ++i) tag.EditField(QLatin1String(kStandardKeys[i]), *values[i]);
  return tag.WriteTagInFile(fileName);
}

// On the APEv2 formats the tag also holds the standard fields: only the
// custom items go, and the tag itself only when nothing else is left in it.
bool RemoveCustomItems(const QString& fileName) {
  TAPETag& tag = TrackInfoObjects().apeTag;
  if (!tag.ReadFromFile(fileName) || !tag.pExists) return true;
  AField kept;
  for (RField& f : tag.pField)
    if (!IsCustomKey(f.Name)) kept.push_back(std::move(f));
  tag.pField = std::move(kept);
  return tag.pField.empty() ? tag.RemoveTagFromFile(fileName) : tag.WriteTagInFile(fileName);
}

}  // namespace

TTrackInfoObjects& TrackInfoObjects() {
  thread_local TTrackInfoObjects objects;
  return objects;
}

bool ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, char* infoText, int flags) {
  if (!(flags & rfKeepEntry)) entry = TPlaylistEntry{};
  entry.filename = fileName;
  tagio::TFileSource source;
  if (!source.Open(fileName)) return false;
  const TKind kind = KindOf(fileName);
  entry.tagtype = ttTag;
  bool result = false;
  if (!(flags & rfCustomOnly)) result = ReadStandardFields(fileName, source, kind, entry, infoText);
  if (!(flags & (rfCustomFields | rfCustomOnly))) return result;
  TAPETag& tag = TrackInfoObjects().apeTag;
  tag.ReadFromSource(source);
  ReadCustomFields(tag, entry);
  return (flags & rfCustomOnly) ? false : result;
}

bool WriteTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags) {
  bool result = true;
  const TKind kind = KindOf(fileName);
  if (!(flags & (wfCustomOnly | wfRemoveCustom))) {
    TPlaylistEntry current;
    const bool merge = flags & wfMerge;
    if (merge) ReadTrackInfo(fileName, current, nullptr, 0);
    switch (kind) {
      case TKind::Id3:
      case TKind::LineIn:
        result = WriteId3Standard(fileName, entry, merge ? &current : nullptr);
        break;
      case TKind::Ape:
        result = WriteApeStandard(fileName, entry);
        break;
      case TKind::Ogg:
        result = WriteOggStandard(fileName, entry);
        break;
      case TKind::Flac:
        result = WriteFlacStandard(fileName, entry);
        break;
      case TKind::Wma:
        result = WriteWmaStandard(fileName, entry);
        break;
      case TKind::Wav:
      case TKind::Other:
        break;
    }
  }
  if (flags & (wfCustomFields | wfCustomOnly)) {
    TAPETag& tag = TrackInfoObjects().apeTag;
    tag.ReadFromFile(fileName);
    WriteCustomItems(tag, entry);
    tag.WriteTagInFile(fileName);
  } else if (flags & wfRemoveCustom) {
    if (kind == TKind::Ape) {
      RemoveCustomItems(fileName);
    } else {
      TAPETag& tag = TrackInfoObjects().apeTag;
      tag.RemoveTagFromFile(fileName);
    }
  }
  if (!result)
    ReportTagMessage(QStringLiteral("An error occured while saving tag information! (try to stop playback)"),
                     QStringLiteral("Error"));
  return result;
}

bool UsePrivateFileTable() { return ::unshare(CLONE_FILES) == 0; }
