#pragma once
// WMA files: the texts of the ASF header's Content Description and Extended
// Content Description objects, and the stream parameters. Each object is
// self-contained; separate objects may be used on separate threads at once.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tagio {
class TSource;
struct TFileEdit;
}  // namespace tagio

class TWMA {
 public:
  // The 15 text slots, in slot order.
  enum TSlot {
    slTitle,
    slArtist,
    slAlbum,
    slTrack,
    slYear,
    slGenre,
    slComment,
    slEncoder,
    slGenreID,
    slPromoURL,
    slCopyright,
    slRating,
    slEncoderName,
    slStreamName,
    slLyrics,
    slCount
  };

  TWMA();

  // True when the file could be opened and read; a file that is not ASF is
  // read with empty texts (Valid() true, IsValidFile() false).
  bool LoadFromFile(const QString& fileName);
  // The same parse over bytes in memory.
  bool LoadFromMemory(const QByteArray& data);
  // The same parse over a source the caller has opened, so that one open of
  // the file serves this reader and the APEv2 reader after it. DateTime()
  // stays null: only LoadFromFile knows the file.
  bool LoadFromSource(tagio::TSource& source);
  // Writes the texts that differ from the file's back into the description
  // objects (adding an object when missing and it has something to hold);
  // every other attribute stays as stored, and a rewritten attribute keeps its
  // stored kind (a number stays a number). A file that is not ASF is left
  // unchanged and the save succeeds.
  bool SaveToFile(const QString& fileName);
  // The change SaveToFile makes, on the file behind source.
  bool ComposeSave(tagio::TSource& source, tagio::TFileEdit& edit);
  // Empties all texts and saves.
  bool RemoveTag(const QString& fileName);
  void ResetData();

  bool Valid() const { return FValid; }              // the file was opened and its header walked
  bool IsValidFile() const { return FIsValidFile; }  // the stream parameters are plausible
  bool IsTag() const { return FIsTAG; }              // an Extended Content Description was found
  bool IsVBR() const { return FIsVBR; }
  int64_t FileSize() const { return FFileSize; }
  int64_t TagSize() const { return FTagSize; }  // bytes of the two description objects
  int ChannelModeID() const { return FChannelModeID; }
  QString ChannelMode() const;  // "Mono", "Stereo" or "Unknown"
  int SampleRate() const { return FSampleRate; }
  double Duration() const { return FDuration; }     // seconds
  int BitRate() const { return FBitRate; }          // kbit/s
  QDateTime DateTime() const { return FDateTime; }  // last write of the file, UTC (LoadFromFile only)

  QString Text(TSlot slot) const { return FTexts[slot]; }
  void SetText(TSlot slot, const QString& value) { FTexts[slot] = value; }

  QString Title() const { return FTexts[slTitle]; }
  QString Artist() const { return FTexts[slArtist]; }
  QString Album() const { return FTexts[slAlbum]; }
  QString Track() const { return FTexts[slTrack]; }
  QString Year() const { return FTexts[slYear]; }
  QString Genre() const { return FTexts[slGenre]; }
  QString Comment() const { return FTexts[slComment]; }
  QString Encoder() const { return FTexts[slEncoder]; }
  QString GenreID() const { return FTexts[slGenreID]; }
  QString PromoURL() const { return FTexts[slPromoURL]; }
  QString Copyright() const { return FTexts[slCopyright]; }
  QString Rating() const { return FTexts[slRating]; }
  QString EncoderName() const { return FTexts[slEncoderName]; }
  QString StreamName() const { return FTexts[slStreamName]; }
  QString Lyrics() const { return FTexts[slLyrics]; }
  // "WM/TrackNumber" as stored (a number as decimal text); a save keeps the attribute as it is.
  QString TrackNumber() const { return FTrackNumber; }
  bool HasTrackNumber() const { return FHasTrackNumber; }
  void SetTitle(const QString& value) { FTexts[slTitle] = value; }
  void SetArtist(const QString& value) { FTexts[slArtist] = value; }
  void SetAlbum(const QString& value) { FTexts[slAlbum] = value; }
  void SetYear(const QString& value) { FTexts[slYear] = value; }
  void SetGenre(const QString& value) { FTexts[slGenre] = value; }
  void SetComment(const QString& value) { FTexts[slComment] = value; }
  // Any other text attribute: a save replaces the attribute of this name
  // (letter case aside) or adds it; an empty value removes it.
  void SetExtraText(const QString& name, const QString& value);

 private:
  bool Parse(tagio::TSource& source);

  bool FValid = false;
  bool FIsValidFile = false;
  bool FIsTAG = false;
  bool FIsVBR = false;
  int64_t FFileSize = 0;
  int64_t FTagSize = 0;
  int FChannelModeID = 0;
  int FSampleRate = 0;
  double FDuration = 0;
  int FBitRate = 0;
  QDateTime FDateTime;
  std::array<QString, slCount> FTexts;
  QString FTrackNumber;
  bool FHasTrackNumber = false;
  std::vector<std::pair<QString, QString>> FExtraTexts;
};
