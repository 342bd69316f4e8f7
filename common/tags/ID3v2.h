#pragma once
// The ID3v2 tag at the start of MPEG, TTA and "line.in" files: frames of
// versions 2, 3 and 4 are read (extended headers skipped, unsynchronisation
// undone); a save always writes version 4 and keeps every frame it does not
// set, converting the frames of older versions to their later counterparts.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

namespace tagio {
class TSource;
struct TFileEdit;
}  // namespace tagio

// The working record of one read or save: the header and every frame in the
// order met. FrameIDs, FrameFlags and Frame run in parallel; Frame holds the
// content as stored in the tag (after a whole-tag unsynchronisation of
// versions 2 and 3 was undone).
struct TTagInfo {
  bool Exists = false;
  uint8_t Version = 0;
  uint8_t Revision = 0;
  uint8_t Flags = 0;
  // Bytes the tag occupies at the start of the file (header, body, footer).
  // A tag whose stated size runs past the end of the file occupies what its
  // frames cover.
  int64_t Size = 0;
  bool SizePastEnd = false;
  int64_t FileSize = 0;
  std::vector<QByteArray> FrameIDs;
  std::vector<uint16_t> FrameFlags;
  std::vector<QByteArray> Frame;
};

class TID3v2 {
 public:
  // Frame contents kept in memory by a read; a save carries every frame whole.
  static constexpr int64_t kMaxFrameRead = 500000;
  static constexpr int64_t kMaxInPlaceTag = 20971520;

  // True when the first ten bytes of the file could be read.
  bool ReadFromFile(const QString& fileName);
  bool ReadFromSource(tagio::TSource& source);
  // Writes into the file's tag every field whose value differs from what the
  // tag holds, keeping all other frames. In place when the present tag is
  // large enough, else through a complete new copy of the file.
  bool SaveToFile(const QString& fileName);
  // Removes the tag; false when the file does not begin with "ID3".
  bool RemoveFromFile(const QString& fileName);
  void ResetData();

  // The change a save makes to the file behind source: the bytes that replace
  // its first edit.headEnd bytes. False when the tag cannot be composed.
  bool ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit);
  // The change that removes the tag; false when there is none.
  static bool ComposeRemove(tagio::TSource& source, tagio::TFileEdit& edit);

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
  void SetTrackString(const QString& value);
  // A user text (TXXX) frame of this description, found whatever the letter
  // case of its description; an empty value removes it. A save replaces the
  // first such frame and drops the others, or appends one.
  void SetUserText(const QString& description, const QString& value);

  // Frames of the last save that have no counterpart in version 4 and were
  // left out, by identifier.
  const QStringList& DroppedFrames() const { return FDropped; }

  // Header and frame walk. keepAll: every frame with its whole content (for a
  // save); otherwise only the frames of the fields, cut to kMaxFrameRead bytes.
  static bool ReadTagInfo(tagio::TSource& source, TTagInfo& info, bool keepAll);
  // Text of a frame's content by its encoding byte.
  static QString DecodeText(const QByteArray& content);
  // The tag as a save composes it, before padding; empty when a frame is too
  // large for the format. dropped receives the frames left out.
  QByteArray ComposeFrames(const TTagInfo& present, QStringList* dropped = nullptr) const;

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
  QStringList FDropped;
  std::vector<std::pair<QString, QString>> FUserTexts;
};

// The genre a frame's text stands for: "(n)", "(n)Text" and a bare number n
// give the name of ID3v1 genre n; any other text is taken as it is, less the
// parenthesised references in front of it.
QString ID3v2GenreText(const QString& text);
