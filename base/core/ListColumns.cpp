#include "ListColumns.h"

namespace {
const char* const kHeaders[kListColumnCount] = {
    "Исполнитель",        "Название", "Альбом",     "Год", "Жанр",   "Комментарий", "Время",
    "Имя файла на диске", "Size",     "Date Added", "BPM", "Rating", "Language",    "Gender",
    "Playcount"};
const int kWidths[kListColumnCount] = {150, 180, 130, 45, 80, 110, 50, 260, 70, 120, 45, 50, 70, 55, 65};
}  // namespace

QString BuiltInColumnHeader(int column) {
  return column >= 0 && column < kListColumnCount ? QString::fromUtf8(kHeaders[column]) : QString();
}

int DefaultColumnWidth(int column) { return column >= 0 && column < kListColumnCount ? kWidths[column] : 80; }

QString FormatSize(int64_t size, const QLocale& locale) {
  QString text;
  if (size > 1000000)
    text = QString::number(double(size) / 1024 / 1024, 'f', 2) + QStringLiteral(" MB");
  else if (size > 1000)
    text = QString::number(double(size) / 1024, 'f', 2) + QStringLiteral(" KB");
  else
    return QStringLiteral("0 b");
  return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

QString GenderName(int32_t gender) {
  switch (gender) {
    case 0:
      return {};
    case 1:
      return QStringLiteral("Male");
    case 2:
      return QStringLiteral("Female");
    case 3:
      return QStringLiteral("Group");
    default:
      return QString::number(gender);
  }
}

QString CellText(const TPlaylistEntry& e, int column, const QLocale& locale) {
  switch (column) {
    case lcArtist:
      return e.artist;
    case lcTitle:
      return e.title;
    case lcAlbum:
      return e.album;
    case lcYear:
      return e.year;
    case lcGenre:
      return e.genre;
    case lcComment:
      return e.comment;
    case lcTime:
      return FormatMinSec(e.time);
    case lcFileName:
      return e.filename;
    case lcSize:
      return FormatSize(e.size, locale);
    case lcDateAdded:
      return e.DateAdded;
    case lcBPM:
      return e.BPM;
    case lcRating:
      return QString::number(e.Rating);
    case lcLanguage:
      return e.Language;
    case lcGender:
      return GenderName(e.Gender);
    case lcPlayCount:
      return QString::number(e.PlayCount);
    default:
      return {};
  }
}

bool IsTextColumn(int column) {
  switch (column) {
    case lcTime:
    case lcSize:
    case lcRating:
    case lcGender:
    case lcPlayCount:
      return false;
    default:
      return column >= 0 && column < kListColumnCount;
  }
}
