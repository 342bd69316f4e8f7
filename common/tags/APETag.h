#pragma once
// The APEv2 tag at the end of a file: the suite's custom fields in every
// audio format, and the standard fields of Monkey's Audio and Musepack files.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace tagio {
class TSource;
struct TFileEdit;
}  // namespace tagio

// Where a file's APEv2 tag stands: the tag from tagStart, then what may follow
// it at the end of the file (a Lyrics3v2 block, an ID3v1 block) from trailerStart.
struct TApePlacement {
  bool hasTag = false;
  int64_t tagStart = 0;
  int64_t trailerStart = 0;
  QByteArray lyrics3;  // the Lyrics3v2 block, when there is one
  QByteArray id3v1;    // the ID3v1 block, when there is one
};

struct RField {
  QByteArray Name;     // as found in the file, trimmed
  QByteArray Value;    // raw bytes; UTF-8 text for the items the suite writes
  uint32_t Flags = 0;  // as stored: read-only, and the kind of value (text, binary, external)
};
using AField = std::vector<RField>;

class TAPETag {
 public:
  static constexpr uint32_t kHasHeader = 0x80000000u;
  static constexpr uint32_t kIsHeader = 0x20000000u;

  AField pField;
  bool pExists = false;
  int pVersion = 0;
  int64_t pSize = 0;  // items + footer, header excluded

  // Clears the object and reads the footer: true when it could be read (the
  // file is long enough), whether or not it is an APE footer.
  bool ReadFromFile(const QString& fileName);
  bool ReadFromSource(tagio::TSource& source);

  // The value of the first item whose key equals key, ignoring ASCII case.
  QString SeekField(const QString& key) const;
  const RField* FindField(QByteArrayView key) const;
  // Replaces the first item whose key equals key, ignoring ASCII case (the
  // format's keys are case-insensitive), or appends one; the key gets the
  // spelling given here, the item keeps its flags and becomes text, and
  // further items of the same key go. The text form does nothing when key or
  // value is empty.
  void EditField(const QString& key, const QString& value);
  void EditField(const QString& key, int value);
  // Removes every item whose key equals key, ignoring ASCII case.
  void DeleteField(const QString& key);

  // Stores the items as the file's tag (header, items, footer), replacing the
  // present one and keeping an ID3v1 block behind it. A failure leaves the
  // file as it was.
  bool WriteTagInFile(const QString& fileName) const;
  // Removes the file's tag, keeping an ID3v1 block.
  bool RemoveTagFromFile(const QString& fileName) const;

  // Header, items and footer as written.
  QByteArray ComposeTag() const;

  // The changes WriteTagInFile and RemoveTagFromFile make, on the file behind source.
  bool ComposeWrite(tagio::TSource& source, tagio::TFileEdit& edit) const;
  static bool ComposeRemove(tagio::TSource& source, tagio::TFileEdit& edit);

  // Where the present tag begins (header included) and what follows it. False
  // when the file cannot be read or its tag does not lie where its footer says.
  static bool Locate(tagio::TSource& source, TApePlacement& placement);
};
