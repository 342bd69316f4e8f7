#pragma once
// The ID3v2 tag at the start of MPEG, TTA and "line.in" files: frames of
// versions 2, 3 and 4 are read; a save always writes version 4.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace tagio {
class TSource;
}

// The working record of one read or save: the header and the frames, slots 0
// to 15 holding the known frames (title, artist, album, track, year, genre,
// comment, composer, encoder, copyright, language, link, and the second
// sources of year, artist, title and album), further frames after them in the
// order met.
struct TTagInfo {
  bool Exists = false;
  uint8_t Version = 0;
  uint8_t Revision = 0;
  uint8_t Flags = 0;
  int64_t Size = 0;  // total tag size (header, body, footer); 0 when larger than the file
  int64_t FileSize = 0;
  std::vector<QByteArray> FrameIDs;
  std::vector<QByteArray> Frame;
};

class TID3v2 {
 public:
  static constexpr int kKnownFrames = 16;
  // Frame contents kept in memory by a read; a save carries every frame whole.
  static constexpr int64_t kMaxFrameRead = 500000;
  static constexpr int64_t kMaxInPlaceTag = 20971520;

  // True when the first ten bytes of the file could be read.
  bool ReadFromFile(const QString& fileName);
  bool ReadFromSource(tagio::TSource& source);
  // Writes the fields into the file's tag, keeping its other frames. In place
  // when the present tag is large enough, else through a rewrite of the file.
  bool SaveToFile(const QString& fileName);
  // Removes the tag; false when the file does not begin with "ID3".
  bool RemoveFromFile(const QString& fileName);
  void ResetData();

  bool Exists() const { return FExists; }
  uint8_t VersionID() const { return FVersionID; }
  int64_t Size() const { return FSize; }
  int64_t OldTagSize() const { return FOldTagSize; }

  const QString& Title() const { return FTitle; }
  const QString& Artist() const { return FArtist; }
  const QString& Album() const { return FAlbum; }
  uint16_t Track() const { return FTrack; }
  const QString& TrackString() const { return FTrackString; }
  const QString& Year() const { return FYear; }
  const QString& Genre() const { return FGenre; }
  const QString& Comment() const { return FComment; }
  const QString& Composer() const { return FComposer; }
  const QString& Encoder() const { return FEncoder; }
  const QString& Copyright() const { return FCopyright; }
  const QString& Language() const { return FLanguage; }
  const QString& Link() const { return FLink; }

  // Each stores the value trimmed of leading and trailing blanks and control characters.
  void SetTitle(const QString& value);
  void SetArtist(const QString& value);
  void SetAlbum(const QString& value);
  void SetYear(const QString& value);
  void SetGenre(const QString& value);
  void SetComment(const QString& value);

  // Header and frame walk. keepAll: every frame with its whole content (for a
  // save); otherwise only the known frames, cut to kMaxFrameRead bytes.
  static bool ReadTagInfo(tagio::TSource& source, TTagInfo& info, bool keepAll);
  // Text of a frame's content by its encoding byte.
  static QString DecodeText(const QByteArray& content);
  // The tag as a save composes it, before padding; empty when a frame is too
  // large for the format.
  QByteArray ComposeFrames(const TTagInfo& present) const;

 private:
  void FieldsFrom(const TTagInfo& info);

  bool FExists = false;
  uint8_t FVersionID = 0;
  int64_t FSize = 0;
  QString FTitle, FArtist, FAlbum;
  uint16_t FTrack = 0;
  QString FTrackString;
  QString FYear, FGenre, FComment, FComposer;
  QString FEncoder, FCopyright, FLanguage, FLink;
  int64_t FOldTagSize = 0;
};
