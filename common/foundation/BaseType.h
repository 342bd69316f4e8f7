#pragma once
// The one track record of the suite and the plain routines every program links.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

enum TTagType : int32_t {
  ttTag = 0,    // no specific MPEG tag kind (all non-MPEG formats, tag editor)
  ttID3v1 = 1,  // the MPEG file's text came from an ID3v1 tag
  ttID3v2 = 2,  // the MPEG file's text came from an ID3v2 tag (or neither was found)
};

// A value record: copy it, compare it, reset it with TPlaylistEntry{}.
// Cue fields hold milliseconds; -1 means "not set" (see the custom field table
// of the track info reader). The blank record has every number 0.
struct TPlaylistEntry {
  bool hastag = false;
  TTagType tagtype = ttTag;
  QString title;
  QString artist;
  QString album;
  QString year;
  QString comment;
  QString genre;
  QString filename;
  uint32_t time = 0;  // milliseconds; 0 = unknown
  int64_t size = 0;   // bytes
  int32_t bitrate = 0;
  QString BPM;
  int32_t Rating = 0;
  int32_t Gender = 0;
  QString DateAdded;  // "yyyy-mm-dd hh:nn:ss", local time
  QString DateLastPlayed;
  int32_t PlayCount = 0;
  int32_t Intro = 0;
  int32_t Outro = 0;
  int32_t CueIn = 0;
  int32_t CueOut = 0;
  int32_t FadeIn = 0;
  int32_t FadeOut = 0;
  int32_t MixPoint = 0;
  QString Language;
  int32_t TrackLen = 0;

  bool operator==(const TPlaylistEntry&) const = default;
};

// Duration texts; input in milliseconds, divisions truncate toward zero.
QString FormatMinSec(int64_t ms);        // "%.2d:%.2d"; "??:??" for 0
QString FormatHourMinSec(int64_t ms);    // "%d:%.2d:%.2d"
QString FormatMinSecTenths(int64_t ms);  // "%.2d:%.2d.%0d"

// Stream entries: a URL, optionally followed by a blank and a length in minutes.
bool IsStreamUrl(const QString& text);
QString StreamUrlAddress(const QString& text);
int64_t StreamUrlMinutes(const QString& text);  // milliseconds (minutes x 60000)

// Artist and title guessed from a file name.
void SplitArtistTitle(const QString& fileName, QString& artist, QString& title);
QString TrackDisplayName(const QString& fileName);

// XML attribute text: the five special characters escaped, non-XML code units dropped.
bool IsXmlChar(char16_t c);
QString XmlEscape(const QString& text);

// Files and shell.

// A file operation that failed where the caller asked for an error to be raised.
class EFileCopyError : public std::runtime_error {
 public:
  explicit EFileCopyError(const QString& message);
  QString Message() const { return FMessage; }

 private:
  QString FMessage;
};

// Copies the entries of source into target (created with missing parents),
// sub-folders recursively. With overwrite false an existing target file is
// skipped and counts as success. With raiseOnError a failed copy throws
// EFileCopyError "Cannot copy \"<source file>\" to \"<target file>\"". The
// result is true when every entry was copied or skipped (also for an empty
// folder); false when any entry failed, source is missing or target cannot be
// created.
bool CopyFolder(const QString& source, const QString& target, bool overwrite, bool raiseOnError);
// The build's version for the suite's own executables; empty for other files.
QString GetFileVersionString(const QString& moduleFileName);
// Shell special-folder identifiers (the numbers of the shell's list).
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_MYMUSIC = 0x000D;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
// The folder with a trailing '/'; empty for an identifier without one.
QString GetSpecialFolder(int folderId);
// Moves a file or folder to the trash without asking; 0 on success.
int DeleteToRecycleBin(const QString& path);

// Converts text to the legacy code page and copies min(length, lastIndex + 1)
// bytes into buffer[0..]; the caller zero-fills a buffer of lastIndex + 1 bytes.
void CopyToAnsiBuffer(const QString& text, char* buffer, int lastIndex);

// Delivers a text to an endpoint of the message bus as a copy-data message with
// the given tag number, synchronously; false when it was not delivered.
bool SendCopyData(uint32_t window, const QString& text, uint32_t tag);
