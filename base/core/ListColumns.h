#pragma once
// The fifteen columns of the library list and the text of each cell.
#include <QLocale>
#include <QString>

#include "BaseType.h"

enum TListColumn : int {
  lcArtist = 0,
  lcTitle,
  lcAlbum,
  lcYear,
  lcGenre,
  lcComment,
  lcTime,
  lcFileName,
  lcSize,
  lcDateAdded,
  lcBPM,
  lcRating,
  lcLanguage,
  lcGender,
  lcPlayCount,
  kListColumnCount
};

// The built-in header of a column.
QString BuiltInColumnHeader(int column);
// The number of columns whose headers the translation files carry (c0..c13);
// the play count column keeps its built-in header.
inline constexpr int kTranslatedColumnCount = 14;
// Default widths in pixels.
int DefaultColumnWidth(int column);

// Size in bytes: above 1 000 000 "%.2f MB" of size / 1024 / 1024, else above
// 1000 "%.2f KB" of size / 1024, else "0 b"; the locale's decimal separator,
// no group separators.
QString FormatSize(int64_t size, const QLocale& locale = QLocale());
// 0 empty, 1 "Male", 2 "Female", 3 "Group"; other codes (hand-edited files)
// show as their number.
QString GenderName(int32_t gender);
QString CellText(const TPlaylistEntry& entry, int column, const QLocale& locale = QLocale());
// The field a text column shows as it stands; null for the columns shown
// through a conversion (time, size, rating, gender, play count) and for
// numbers that name no column.
const QString* TextField(const TPlaylistEntry& entry, int column);
// Whether a column's sort compares text (case-insensitively, by the locale).
bool IsTextColumn(int column);
