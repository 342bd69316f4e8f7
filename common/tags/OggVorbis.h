#pragma once
// Ogg Vorbis files: stream parameters from the identification header and the
// standard fields of the Vorbis comment, rewritten in place of the old comment
// header. Each object is self-contained; separate objects may be used on
// separate threads at once.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace tagio {
class TSource;
struct TFileEdit;
}  // namespace tagio

class TOggVorbis {
 public:
  // One comment of the comment header as stored: name as written, value as UTF-8 decoded text.
  struct TComment {
    QString name;
    QString value;
  };

  TOggVorbis();

  // True when the stream was recognised as Ogg Vorbis (see Valid() for plausibility).
  bool ReadFromFile(const QString& fileName);
  // The same parse over bytes in memory.
  bool ReadFromMemory(const QByteArray& data);
  // The same parse over a source the caller has opened, so that one open of
  // the file serves this reader and the APEv2 reader after it.
  bool ReadFromSource(tagio::TSource& source);
  // Writes the standard fields that changed back into the file's comment
  // header, which may span several pages; every other comment stays as stored
  // and in its place, and so does every other page and anything before or
  // after the stream (ID3v2, APEv2). A changed field replaces all comments of
  // its name, and an artist or comment also PERFORMER or DESCRIPTION, which
  // stand in for them when reading. A failure leaves the file as it was.
  bool SaveTag(const QString& fileName);
  // The change SaveTag makes, on the file behind source.
  bool ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit);
  // Empties the standard fields and saves.
  bool ClearTag(const QString& fileName);
  // Resets the object to its blank state.
  void ResetData();

  // Plausible stream: 1 or 2 channels, a sample rate, over 0.1 s and a bit rate.
  bool Valid() const;

  int64_t FileSize() const { return FFileSize; }
  int ChannelModeID() const { return FChannelModeID; }  // channel count as read; 1 mono, 2 stereo
  QString ChannelMode() const;                          // "Mono", "Stereo" or "Unknown"
  int SampleRate() const { return FSampleRate; }
  int BitRateNominal() const { return FBitRateNominal; }  // kbit/s
  int64_t Samples() const { return FSamples; }
  int64_t ID3v2Size() const { return FID3v2Size; }
  double Duration() const;  // seconds
  int BitRate() const;      // kbit/s, from the file size and the duration

  QString Title() const { return FTitle; }
  QString Artist() const { return FArtist; }
  QString Album() const { return FAlbum; }
  int Track() const { return FTrack; }
  QString TrackText() const { return FTrackText; }  // TRACKNUMBER as stored
  QString Date() const { return FDate; }
  QString Genre() const { return FGenre; }
  QString Comment() const { return FComment; }
  QString Vendor() const { return FVendor; }
  void SetTitle(const QString& value) { FTitle = value; }
  void SetArtist(const QString& value) { FArtist = value; }
  void SetAlbum(const QString& value) { FAlbum = value; }
  void SetDate(const QString& value) { FDate = value; }
  void SetGenre(const QString& value) { FGenre = value; }
  void SetComment(const QString& value) { FComment = value; }
  void SetTrackText(const QString& value);
  // Any other comment: a save replaces every comment of this name (letter
  // case aside) with one, in the place of the first; an empty value removes them.
  void SetExtraComment(const QString& name, const QString& value);

  // Every comment of the file in file order, the nine standard names included.
  const QList<TComment>& Comments() const { return FComments; }

 private:
  bool Parse(tagio::TSource& source);

  int64_t FFileSize = 0;
  int FChannelModeID = 0;
  int FSampleRate = 0;
  int FBitRateNominal = 0;
  int64_t FSamples = 0;
  int64_t FID3v2Size = 0;
  int FTrack = 0;
  QString FTrackText;
  QString FTitle, FArtist, FAlbum, FDate, FGenre, FComment, FVendor;
  QList<TComment> FComments;
  QList<TComment> FExtraComments;
  bool FRecognised = false;
};
