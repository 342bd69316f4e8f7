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

// The custom items of the fields in mask, in the order of the table.
void WriteCustomItems(TAPETag& tag, const TPlaylistEntry& e, uint32_t mask) {
  const struct {
    uint32_t bit;
    const char* key;
    const QString* text;
    const int32_t* number;
  } items[] = {{tfBPM, "BPM", &e.BPM, nullptr},
               {tfRating, "Rating", nullptr, &e.Rating},
               {tfGender, "Gender", nullptr, &e.Gender},
               {tfLanguage, "Language", &e.Language, nullptr},
               {tfDateLastPlayed, "AVLastPlayed", &e.DateLastPlayed, nullptr},
               {tfPlayCount, "PlayCount", nullptr, &e.PlayCount},
               {tfIntro, "Intro", nullptr, &e.Intro},
               {tfOutro, "Outro", nullptr, &e.Outro},
               {tfCueIn, "CueIn", nullptr, &e.CueIn},
               {tfCueOut, "CueOut", nullptr, &e.CueOut},
               {tfFadeIn, "FadeIn", nullptr, &e.FadeIn},
               {tfFadeOut, "FadeOut", nullptr, &e.FadeOut},
               {tfMixPoint, "MixPoint", nullptr, &e.MixPoint},
               {tfTrackLen, "TrackLen", nullptr, &e.TrackLen}};
  for (const auto& item : items) {
    if (!(mask & item.bit)) continue;
    if (item.text)
      SetTextItem(tag, item.key, *item.text);
    else
      tag.EditField(QLatin1String(item.key), *item.number);
  }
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

// Passed for the info text by the writer's read of the locked file: no info
// text, and no second open of the file by name.
char* const kNoRetry = reinterpret_cast<char*>(uintptr_t(1));

void PutInfo(char* infoText, const QString& text) {
  if (infoText && infoText != kNoRetry) CopyToAnsiBuffer(text, infoText, 200);
}

void MpegInfo(const QString& fileName, char* infoText) {
  if (!infoText || infoText == kNoRetry) return;
  TMPEGaudio& mpeg = TrackInfoObjects().mpegAudio;
  mpeg.ReadFromFile(fileName);
  PutInfo(infoText, QStringLiteral("%1   %2kbit   %3Hz")
                        .arg(mpeg.ChannelMode())
                        .arg(mpeg.BitRate())
                        .arg(mpeg.SampleRate()));
}

void WavInfo(const QString& fileName, char* infoText) {
  if (!infoText || infoText == kNoRetry) return;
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

bool ReadStandardFields(const QString& fileName, tagio::TSource& source, TKind kind, TPlaylistEntry& e,
                        char* infoText) {
  switch (kind) {
    case TKind::Id3: {
      TID3v2& id3 = TrackInfoObjects().id3v2;
      if (!id3.ReadFromSource(source)) {
        tagio::TFileSource again;
        if (infoText != kNoRetry && again.Open(fileName)) id3.ReadFromSource(again);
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
      if (infoText != kNoRetry) MpegInfo(fileName, infoText);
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

// The six standard fields of a record, by field bit.
struct TStandardField {
  uint32_t bit;
  QString TPlaylistEntry::*field;
};
const TStandardField kStandardFields[] = {{tfTitle, &TPlaylistEntry::title},     {tfArtist, &TPlaylistEntry::artist},
                                          {tfAlbum, &TPlaylistEntry::album},     {tfYear, &TPlaylistEntry::year},
                                          {tfComment, &TPlaylistEntry::comment}, {tfGenre, &TPlaylistEntry::genre}};

// The ID3v1 block for the record: the fields in mask from the record, the
// others as the present block holds them (or, without one, from current).
TID3v1Block ComposeBlock(const TPlaylistEntry& e, const TPlaylistEntry& current, uint32_t mask,
                         const QByteArray& presentBlock) {
  TID3v1Block block{};
  const bool present = presentBlock.size() == 128 && presentBlock.startsWith("TAG");
  if (present) std::memcpy(block.data(), presentBlock.constData(), 128);
  std::memcpy(block.data(), "TAG", 3);
  struct {
    uint32_t bit;
    const QString TPlaylistEntry::*field;
    int at;
    int width;
  } const layout[] = {{tfTitle, &TPlaylistEntry::title, 3, 30},     {tfArtist, &TPlaylistEntry::artist, 33, 30},
                      {tfAlbum, &TPlaylistEntry::album, 63, 30},    {tfYear, &TPlaylistEntry::year, 93, 4},
                      {tfComment, &TPlaylistEntry::comment, 97, 30}};
  const uint8_t track = present ? ID3v1Track(presentBlock.constData()) : 0;
  for (const auto& f : layout) {
    if (present && !(mask & f.bit)) continue;
    const QString& text = (mask & f.bit) ? e.*f.field : current.*f.field;
    std::memset(block.data() + f.at, 0, size_t(f.width));
    CopyToAnsiBuffer(text, block.data() + f.at, f.width - 1);
  }
  // The record has no track number: a present one stays, its comment two bytes shorter.
  if (track && (mask & tfComment)) SetID3v1Track(block, track);
  if (!present || (mask & tfGenre)) {
    const QString& genre = (mask & tfGenre) ? e.genre : current.genre;
    const uint8_t old = present ? uint8_t(presentBlock[127]) : 255;
    // A byte whose name is the text stays; else the text's index.
    block[127] = char(old < ID3v1Genres().size() && ID3v1Genres()[old].compare(genre.trimmed(), Qt::CaseInsensitive) == 0
                          ? old
                          : GenreIndex(genre));
  }
  return block;
}

void Problem(TTrackWriteReport& report, const QString& text) { report.problems.append(text); }

}  // namespace

namespace {

// Every "NAME=value" line of that name (letter case aside) gives way to one
// with the new value, in the place of the first; an empty value removes them.
void SetCommentLines(QStringList& lines, const QString& name, const QString& value) {
  QStringList out;
  bool placed = false;
  for (const QString& line : lines) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (QStringView(line).left(eq < 0 ? line.size() : eq).compare(name, Qt::CaseInsensitive) != 0) {
      out.append(line);
    } else if (!placed && !value.isEmpty()) {
      out.append(name + QLatin1Char('=') + value);
      placed = true;
    }
  }
  if (!placed && !value.isEmpty()) out.append(name + QLatin1Char('=') + value);
  lines = out;
}

}  // namespace

bool WriteTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags, const TTrackWriteOptions& options,
                    TTrackWriteReport* reportOut) {
  TTrackWriteReport localReport;
  TTrackWriteReport& report = reportOut ? *reportOut : localReport;
  report = TTrackWriteReport{};
  const TKind kind = KindOf(fileName);
  const bool writeStandard = !(flags & (wfCustomOnly | wfRemoveCustom));
  const bool writeCustom = flags & (wfCustomFields | wfCustomOnly);
  const bool removeCustom = !writeCustom && (flags & wfRemoveCustom);
  const bool merge = flags & wfMerge;
  const bool extras = writeStandard && !options.extraTexts.empty();
  // WavPack's own tag is APEv2, though the suite reads no standard fields from it.
  const bool apeExtras = extras && (kind == TKind::Ape || LowerExtension(fileName) == QLatin1String(".wv"));
  bool result = true;
  for (const auto& [name, value] : options.extraTexts) {
    if (name.isEmpty() || IsCustomKey(name.toUtf8())) {
      Problem(report, QStringLiteral("%1: \"%2\" is not a name for an extra text").arg(fileName, name));
      return false;
    }
  }
  auto finish = [&](bool ok) {
    if (!ok)
      ReportTagMessage(QStringLiteral("An error occured while saving tag information! (try to stop playback)"),
                       QStringLiteral("Error"));
    return ok;
  };

  tagio::TLockedFile file;
  if (!file.Open(fileName)) {
    if (writeStandard && (kind == TKind::Id3 || kind == TKind::LineIn) && !tagio::FileExists(fileName))
      ReportTagMessage(QStringLiteral("Error: file %1 not found!").arg(fileName), QStringLiteral("TagEdit"));
    Problem(report, file.ErrorText());
    return finish(false);
  }
  tagio::TSource& source = file.Source();
  tagio::TFileEdit edit;
  TTrackInfoObjects& objects = TrackInfoObjects();

  // The standard fields: the record's where the mask names them (under a
  // merge of ID3 tags only its non-empty ones), the file's current ones
  // elsewhere, so that the writers see the fields that do not change as
  // they are and leave them untouched.
  TPlaylistEntry current;
  TPlaylistEntry effective = entry;
  uint32_t standardMask = options.fields & tfStandardFields;
  bool id3v1Wanted = false;
  TID3v1Block id3v1Block{};
  if (writeStandard) {
    ReadStandardFields(fileName, source, kind, current, kNoRetry);
  }
  if (writeStandard) {
    const bool id3 = kind == TKind::Id3 || kind == TKind::LineIn;
    for (const TStandardField& f : kStandardFields) {
      const bool fromRecord = (standardMask & f.bit) && !(merge && id3 && (entry.*f.field).isEmpty());
      if (!fromRecord) {
        effective.*f.field = current.*f.field;
        standardMask &= ~f.bit;
      }
    }
    // Removing the ID3 tags is a change even without fields; otherwise a
    // write that names no standard field leaves the standard tag alone.
    const bool changes = standardMask != 0 || (id3 && !entry.hastag) || extras;
    if (id3) entry.tagtype = ttID3v2;
    if (!changes && (kind == TKind::Wav || kind == TKind::Other)) report.noStandardTag = true;
    switch (changes ? kind : TKind::Ape) {
      case TKind::Id3:
      case TKind::LineIn: {
        TID3v2& id3v2 = objects.id3v2;
        QByteArray presentBlock;
        if (HasID3v1(source)) source.ReadAt(source.Size() - 128, 128, presentBlock);
        // Extra texts alone leave the ID3v1 block as it is (or absent).
        id3v1Wanted = standardMask != 0 || !entry.hastag;
        if (!entry.hastag) {
          // No tags: both go; the removal's outcome does not count.
          TID3v2::ComposeRemove(source, edit);
          break;
        }
        id3v1Block = ComposeBlock(effective, current, standardMask, presentBlock);
        id3v2.ReadFromSource(source);
        const bool hadTag = id3v2.Exists();
        id3v2.SetTitle(effective.title);
        id3v2.SetArtist(effective.artist);
        id3v2.SetAlbum(effective.album);
        id3v2.SetYear(effective.year);
        id3v2.SetComment(effective.comment);
        id3v2.SetGenre(effective.genre);
        // A new tag takes the track number of the ID3v1 block.
        if (!hadTag && presentBlock.size() == 128 && ID3v1Track(presentBlock.constData()))
          id3v2.SetTrackString(QString::number(ID3v1Track(presentBlock.constData())));
        for (const auto& [name, value] : options.extraTexts) id3v2.SetUserText(name, value);
        if (!id3v2.ComposeSave(source, edit)) {
          result = false;
          Problem(report, QStringLiteral("%1: the ID3v2 tag cannot be rewritten without loss").arg(fileName));
        }
        report.droppedFrames = id3v2.DroppedFrames();
        break;
      }
      case TKind::Ogg: {
        TOggVorbis& ogg = objects.oggVorbis;
        ogg.ReadFromSource(source);
        ogg.SetTitle(effective.title);
        ogg.SetArtist(effective.artist);
        ogg.SetGenre(effective.genre);
        ogg.SetComment(effective.comment);
        ogg.SetAlbum(effective.album);
        ogg.SetDate(effective.year);
        for (const auto& [name, value] : options.extraTexts) ogg.SetExtraComment(name, value);
        if (!ogg.ComposeSave(source, edit)) {
          result = false;
          Problem(report, QStringLiteral("%1: not an Ogg Vorbis stream whose comments can be rewritten").arg(fileName));
        }
        break;
      }
      case TKind::Flac: {
        TFLACfile& flac = objects.flacFile;
        flac.ReadFromSource(source);
        flac.SetTitle(effective.title);
        flac.SetArtist(effective.artist);
        flac.SetAlbum(effective.album);
        flac.SetYear(effective.year);
        flac.SetGenre(effective.genre);
        flac.SetComment(effective.comment);
        for (const auto& [name, value] : options.extraTexts) SetCommentLines(flac.CommentValues, name, value);
        if (!flac.ComposeSave(source, edit)) {
          result = false;
          Problem(report, QStringLiteral("%1: not a FLAC file whose comments can be read whole").arg(fileName));
        }
        break;
      }
      case TKind::Wma: {
        TWMA& wma = objects.wma;
        wma.LoadFromSource(source);
        wma.SetArtist(effective.artist);
        wma.SetTitle(effective.title);
        wma.SetGenre(effective.genre);
        wma.SetComment(effective.comment);
        wma.SetAlbum(effective.album);
        wma.SetYear(effective.year);
        for (const auto& [name, value] : options.extraTexts) wma.SetExtraText(name, value);
        if (!wma.ComposeSave(source, edit)) {
          result = false;
          Problem(report, QStringLiteral("%1: the WMA header cannot be rewritten").arg(fileName));
        }
        break;
      }
      case TKind::Ape:
        break;  // in the APEv2 tag, below
      case TKind::Wav:
      case TKind::Other:
        if (!apeExtras) report.noStandardTag = true;
        break;
    }
  }

  // The end of the file: the APEv2 tag (standard items of the APEv2 formats,
  // custom fields) and the ID3v1 block, as one region.
  const bool apeStandard = (writeStandard && kind == TKind::Ape && standardMask != 0) || apeExtras;
  if (apeStandard || writeCustom || removeCustom || id3v1Wanted) {
    TApePlacement placement;
    TAPETag& tag = objects.apeTag;
    tag.ReadFromSource(source);
    if (!TAPETag::Locate(source, placement)) {
      if (apeStandard || writeCustom || removeCustom) {
        result = false;
        Problem(report, QStringLiteral("%1: the APEv2 tag is damaged").arg(fileName));
      }
      // The ID3v1 block alone, where the APEv2 tag cannot be told apart.
      if (id3v1Wanted && !ComposeID3v1Block(source, id3v1Block, edit)) result = false;
    } else {
      QByteArray ape;
      const int64_t tagEnd = placement.trailerStart;
      if (!source.ReadAt(placement.tagStart, tagEnd - placement.tagStart, ape)) {
        result = false;
        Problem(report, QStringLiteral("%1: cannot be read").arg(fileName));
      } else {
        bool apeChanged = false;
        if (apeStandard) {
          const QString* values[] = {&effective.title, &effective.artist,  &effective.album,
                                     &effective.year,  &effective.comment, &effective.genre};
          for (int i = 0; i < 6; ++i)
            if (!values[i]->isEmpty() && *values[i] != tag.SeekField(QLatin1String(kStandardKeys[i])))
              tag.EditField(QLatin1String(kStandardKeys[i]), *values[i]);
          if (apeExtras)
            for (const auto& [name, value] : options.extraTexts) {
              if (value.isEmpty()) {
                tag.DeleteField(name);
              } else {
                tag.EditField(name, value);
              }
            }
          apeChanged = true;
        }
        if (writeCustom) {
          WriteCustomItems(tag, entry, options.fields);
          apeChanged = true;
        }
        if (removeCustom && placement.hasTag) {
          // Only the custom items go; the tag too when nothing else is left in it.
          AField kept;
          for (RField& f : tag.pField)
            if (!IsCustomKey(f.Name)) kept.push_back(std::move(f));
          tag.pField = std::move(kept);
          apeChanged = true;
        }
        if (apeChanged) ape = tag.pField.empty() && !writeCustom && !apeStandard ? QByteArray() : tag.ComposeTag();
        QByteArray id3v1 = placement.id3v1;
        if (id3v1Wanted) {
          TID3v1Block block = id3v1Block;
          const bool newBlock = std::memcmp(block.data(), "TAG", 3) == 0;
          if (newBlock && id3v1.size() == 128 && ID3v1Track(block.data()) == 0)
            SetID3v1Track(block, ID3v1Track(id3v1.constData()));
          id3v1 = newBlock ? QByteArray(block.data(), 128) : QByteArray();
        }
        edit.SetTail(placement.tagStart, ape + placement.lyrics3 + id3v1);
      }
    }
  }

  // One write, one outcome: a step that cannot be done stops the others too.
  if (!result) return finish(false);
  if (!file.Apply(edit)) {
    Problem(report, file.ErrorText());
    return finish(false);
  }
  return finish(result);
}

bool WriteTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags) {
  return WriteTrackInfo(fileName, entry, flags, TTrackWriteOptions{}, nullptr);
}

TTrackInfoObjects& TrackInfoObjects() {
  thread_local TTrackInfoObjects objects;
  return objects;
}

bool ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, char* infoText, int flags) {
  TTrackFileStatus status;
  return ReadTrackInfo(fileName, entry, infoText, flags, status);
}

bool ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, char* infoText, int flags,
                   TTrackFileStatus& status) {
  if (!(flags & rfKeepEntry)) entry = TPlaylistEntry{};
  entry.filename = fileName;
  tagio::TFileSource source;
  status = TTrackFileStatus{};
  if (!source.Open(fileName)) {
    status.openError = source.OpenError();
    return false;
  }
  status.opened = true;
  status.size = source.Size();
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

bool UsePrivateFileTable() { return ::unshare(CLONE_FILES) == 0; }
