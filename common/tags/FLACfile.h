#pragma once
// FLAC files: stream information and the Vorbis comment metadata block,
// rewritten in place when the padding allows, else through a temporary copy.
// Each object is self-contained; separate objects may be used on separate
// threads at once.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tagio {
class TSource;
struct TFileEdit;
}  // namespace tagio

class TFLACfile {
 public:
  TFLACfile();

  // False only when an error occurred (the file could not be opened or read).
  bool ReadFromFile(const QString& fileName);
  // The same parse over bytes in memory.
  bool ReadFromMemory(const QByteArray& data);
  // The same parse over a source the caller has opened, so that one open of
  // the file serves this reader and the APEv2 reader after it.
  bool ReadFromSource(tagio::TSource& source);
  // Writes the six standard fields into the comment block; every other comment
  // and every other metadata block (picture, seek table, ...) is kept, and so is
  // everything after the metadata (audio frames, an APEv2 tag). A field that is
  // empty removes every comment of its name, one that is set replaces them all.
  // A comment block that cannot be read whole is refused. Written in place when the old
  // metadata has room, else through a complete new copy that replaces the
  // file only once written; false, with the file unchanged, when the object
  // is not valid or the metadata cannot be walked to its last block.
  bool SaveToFile(const QString& fileName);
  // The change SaveToFile makes, on the file behind source.
  bool ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit);
  void ResetData();

  // Channels, sample rate, bits per sample and samples all above 0.
  bool IsValid() const;
  double GetDuration() const;  // seconds

  int Channels() const { return FChannels; }
  int SampleRate() const { return FSampleRate; }
  int BitsPerSample() const { return FBitsPerSample; }
  int64_t FileLength() const { return FFileLength; }
  int64_t Samples() const { return FSamples; }
  // Bytes of all metadata blocks after the stream information, padding included.
  int64_t TotalBlocksSize() const { return FTotalBlocksSize; }
  int64_t PaddingSize() const { return FPaddingSize; }  // data bytes of the padding blocks
  bool HasComment() const { return FHasComment; }

  QString Vendor() const { return FVendor; }
  QString Title() const { return FTitle; }
  QString Artist() const { return FArtist; }
  QString Album() const { return FAlbum; }
  QString Year() const { return FYear; }
  QString Genre() const { return FGenre; }
  QString Comment() const { return FComment; }
  void SetTitle(const QString& value) { FTitle = value; }
  void SetArtist(const QString& value) { FArtist = value; }
  void SetAlbum(const QString& value) { FAlbum = value; }
  void SetYear(const QString& value) { FYear = value; }
  void SetGenre(const QString& value) { FGenre = value; }
  void SetComment(const QString& value) { FComment = value; }

  // Every comment of the file as one "NAME=value" line, in file order.
  QStringList CommentValues;

 private:
  bool Parse(tagio::TSource& source);

  int FChannels = 0;
  int FSampleRate = 0;
  int FBitsPerSample = 0;
  int64_t FFileLength = 0;
  int64_t FSamples = 0;
  int64_t FTotalBlocksSize = 0;
  int64_t FPaddingSize = 0;
  bool FHasComment = false;
  bool FCommentDamaged = false;
  QByteArray FVendorBytes;  // as stored, written back unchanged
  QString FVendor, FTitle, FArtist, FAlbum, FYear, FGenre, FComment;
};
