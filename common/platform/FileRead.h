#pragma once
// Reading a whole settings-sized file (INI files, settings objects, presets,
// translations, option files, endpoint records) without trusting it: a name that
// leads to a device, a pipe or a folder, or a file larger than the limit, is refused
// with a reason instead of filling memory or blocking the reader.
#include <QByteArray>
#include <QString>

namespace platform {

// Generous for every text file the suite keeps; far below what would hurt.
inline constexpr qint64 kMaxTextFileSize = qint64(16) << 20;

enum class TReadResult {
  Read,     // bytes hold the whole file
  Missing,  // no file of that name (or a link to none)
  Failed,   // refused or unreadable: errorText says why
};

// Reads all of fileName into bytes (emptied first). A file that is not a regular
// file or holds more than maxBytes is refused; errorText (when given) receives
// "<name>" is not a regular file / is a folder / is larger than N MB, or the
// system's reason ("Permission denied").
TReadResult ReadWholeFile(const QString& fileName, QByteArray& bytes, qint64 maxBytes = kMaxTextFileSize,
                          QString* errorText = nullptr);

}  // namespace platform
