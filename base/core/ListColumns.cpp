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

const QString* TextField(const TPlaylistEntry& e, int column) {
  switch (column) {
    case lcArtist:
      return &e.artist;
    case lcTitle:
      return &e.title;
    case lcAlbum:
      return &e.album;
    case lcYear:
      return &e.year;
    case lcGenre:
      return &e.genre;
    case lcComment:
      return &e.comment;
    case lcFileName:
      return &e.filename;
    case lcDateAdded:
      return &e.DateAdded;
    case lcBPM:
      return &e.BPM;
    case lcLanguage:
      return &e.Language;
    default:
      return nullptr;
  }
}

bool IsTextColumn(int column) {
  static const TPlaylistEntry none;
  return TextField(none, column) != nullptr;
}

QString CellText(const TPlaylistEntry& e, int column, const QLocale& locale) {
  if (const QString* text = TextField(e, column)) return *text;
  switch (column) {
    case lcTime:
      return FormatMinSec(e.time);
    case lcSize:
      return FormatSize(e.size, locale);
    case lcRating:
      return QString::number(e.Rating);
    case lcGender:
      return GenderName(e.Gender);
    case lcPlayCount:
      return QString::number(e.PlayCount);
    default:
      return {};
  }
}

