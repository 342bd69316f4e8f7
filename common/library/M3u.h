#pragma once
// Extended M3U playlists as the suite writes and reads them: UTF-16 little-endian
// with byte-order mark, CR LF line ends, "#EXTM3U" first, then "#EXTINF:" +
// seconds + "," + display text and the path line per entry.
#include <QString>
#include <QStringList>
#include <concepts>
#include <functional>
#include <span>
#include <vector>

#include "BaseType.h"

inline constexpr char kM3uHeader[] = "#EXTM3U";

// time in milliseconds as whole seconds, an exact half going to the even neighbour.
uint32_t M3uSeconds(uint32_t timeMs);

// Leading and trailing code units up to U+0020 (blanks and control characters) removed.
QString TrimBlanks(const QString& text);

// Display texts. Generator: trimmed artist + " - " + trimmed title, or the
// TrackDisplayName of the file when both are empty. Library export: always trimmed
// artist + " - " + trimmed title.
QString GeneratorDisplayText(const TPlaylistEntry& entry);
QString ExportDisplayText(const TPlaylistEntry& entry);

// Receives one line per entry left out of a playlist being written.
using TM3uTrace = std::function<void(const QString& line)>;
// Writes each line to standard output, where the generator's trace goes.
TM3uTrace StdoutM3uTrace();

// Appends the "#EXTINF" line and the path line of each entry, generator form, and
// returns how many entries were written. An entry whose file name holds a line
// break cannot be written as one path line: it is left out and named to trace.
int WriteM3uEntries(QStringList& lines, std::span<const TPlaylistEntry> entries,
                    const TM3uTrace& trace = StdoutM3uTrace());
int WriteM3uEntries(QStringList& lines, std::span<const TPlaylistEntry* const> entries,
                    const TM3uTrace& trace = StdoutM3uTrace());
inline int WriteM3uEntries(QStringList& lines, const TPlaylistEntry& entry,
                           const TM3uTrace& trace = StdoutM3uTrace()) {
  return WriteM3uEntries(lines, std::span<const TPlaylistEntry>(&entry, 1), trace);
}

// Writes the lines, "#EXTM3U" included when the caller puts it first, as an M3U file
// (UTF-16 LE with BOM, every line ended by CR LF).
// The old file is replaced only once the new one is completely on disk; on failure
// it stays as it was, false is returned and errorText (when given) says why.
bool SaveM3uLines(const QString& fileName, const QStringList& lines, QString* errorText = nullptr);

// The library export: "#EXTM3U" and the two lines per entry in the library export
// form, written as by SaveM3uLines; entries are left out as by WriteM3uEntries.
bool SavePlaylist(const QString& fileName, std::span<const TPlaylistEntry* const> entries,
                  QString* errorText = nullptr, const TM3uTrace& trace = StdoutM3uTrace());
bool SavePlaylist(const QString& fileName, std::span<const TPlaylistEntry> entries,
                  QString* errorText = nullptr, const TM3uTrace& trace = StdoutM3uTrace());
template <std::integral TIndex>
bool SavePlaylist(const QString& fileName, std::span<const TPlaylistEntry> entries,
                  std::span<const TIndex> order, QString* errorText = nullptr) {
  std::vector<const TPlaylistEntry*> taken;
  taken.reserve(order.size());
  for (TIndex i : order) taken.push_back(&entries[static_cast<size_t>(i)]);
  return SavePlaylist(fileName, std::span<const TPlaylistEntry* const>(taken), errorText);
}

// Reads a playlist: one entry per "#EXTINF" pair or per other line, relative paths
// made absolute against the playlist's folder, tag texts (title, artist, album, year,
// comment, genre) read from each file. A missing or unreadable file gives no entries.
std::vector<TPlaylistEntry> ReadM3u(const QString& fileName);

// The steps of ReadM3u without file access, for callers that hold the bytes.
// Text by byte-order mark (UTF-8, UTF-16 LE or BE), else the legacy code page.
QString DecodeM3uText(const QByteArray& bytes);
// Lines split at CR LF, LF or CR; a final line end does not start another line.
QStringList SplitM3uLines(const QString& text);
// Entries with time and filename only; playlistFolder is the folder relative
// paths are resolved against.
std::vector<TPlaylistEntry> ParseM3uLines(const QStringList& lines, const QString& playlistFolder);
// True when the path is absolute here or on the system the playlist came from:
// "/...", a drive path ("X:..."), a "\\" path, or a stream URL.
bool IsAbsoluteM3uPath(const QString& path);
QString ResolveM3uPath(const QString& path, const QString& playlistFolder);

// The decoded lines of an M3U file (empty when it cannot be read), e.g. for a
// writer that appends to an existing playlist.
QStringList ReadM3uLines(const QString& fileName);
