#include "BaseStats.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include "BaseList.h"

namespace {

// Entries handled between two looks at the stop flag.
constexpr size_t kStopStride = 4096;

bool IsBlank(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() > u' ') return false;
  return true;
}

// Whether a sorts before b: without regard to letter case, then by the exact text.
bool SortsBefore(const QString& a, const QString& b) {
  const int c = a.compare(b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

TStatSnapshot TakeStatSnapshot(const TBaseList& list) {
  TStatSnapshot s;
  const size_t n = list.Count();
  s.times.reserve(n);
  s.sizes.reserve(n);
  s.years.reserve(n);
  s.genres.reserve(n);
  s.artists.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const TPlaylistEntry& e = list.At(i);
    s.times.push_back(e.time);
    s.sizes.push_back(e.size);
    s.years.push_back(e.year);
    s.genres.push_back(e.genre);
    s.artists.push_back(e.artist);
  }
  s.generation = list.Generation();
  return s;
}

int64_t RoundedSeconds(uint32_t ms) {
  int64_t q = ms / 1000;
  const uint32_t r = ms % 1000;
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return q;
}

QString DurationText(int64_t seconds) {
  return QString::asprintf("%lld sec (%.2lld:%.2lld min)", static_cast<long long>(seconds),
                           static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

TDurationStats ComputeDurations(std::span<const uint32_t> times, const std::atomic<bool>& stop) {
  TDurationStats d;
  int64_t maxS = 0, minS = 268435455, total = 0, zeros = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    if (i % kStopStride == 0 && stop.load(std::memory_order_relaxed)) return d;
    const int64_t s = RoundedSeconds(times[i]);
    if (s == 0) ++zeros;
    total += s;
    if (s > maxS) {
      maxS = s;
      d.longestAt = long(i);
    }
    if (s < minS && s != 0) {
      minS = s;
      d.shortestAt = long(i);
    }
  }
  const int64_t counted = int64_t(times.size()) - zeros;
  d.average = counted > 0 ? total / counted : 0;
  d.shortest = counted > 0 ? minS : 0;
  d.longest = maxS;
  d.zeros = zeros != 0;
  return d;
}

QString ShortestText(const TDurationStats& d) {
  return DurationText(d.shortest) + (d.zeros ? QStringLiteral(" *") : QString());
}
QString LongestText(const TDurationStats& d) {
  return DurationText(d.longest) + (d.zeros ? QStringLiteral(" *") : QString());
}
QString AverageText(const TDurationStats& d) {
  return DurationText(d.average) + (d.zeros ? QStringLiteral(" *") : QString());
}

QString MostPopular(std::span<const QString> texts, bool lowerCase, const std::atomic<bool>& stop) {
  QHash<QString, int64_t> counts;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i % kStopStride == 0 && stop.load(std::memory_order_relaxed)) return QString::fromLatin1(kStatWait);
    if (IsBlank(texts[i])) continue;
    ++counts[lowerCase ? texts[i].toLower() : texts[i]];
  }
  if (counts.isEmpty()) return QString::fromLatin1(kStatUnknown);
  const QString* best = nullptr;
  int64_t bestCount = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > bestCount || (it.value() == bestCount && SortsBefore(it.key(), *best))) {
      best = &it.key();
      bestCount = it.value();
    }
  return *best;
}

int64_t CountArtists(std::span<const QString> artists, const std::atomic<bool>& stop) {
  QSet<QString> names;
  for (size_t i = 0; i < artists.size(); ++i) {
    if (i % kStopStride == 0 && stop.load(std::memory_order_relaxed)) return 0;
    if (IsBlank(artists[i])) continue;
    names.insert(artists[i].trimmed().toLower());
  }
  return names.size();
}

double TotalKilobytes(std::span<const int64_t> sizes, const std::atomic<bool>& stop,
                      const std::function<void(int percent)>& progress) {
  double sum = 0;
  const size_t n = sizes.size();
  int shown = -1;
  for (size_t i = 0; i < n; ++i) {
    if (i % kStopStride == 0 && stop.load(std::memory_order_relaxed)) return sum;
    const int percent = int(i * 100 / n);
    if (progress && percent != shown) {
      shown = percent;
      progress(percent);
    }
    sum += double(sizes[i]) / 1024;
  }
  return sum;
}

QString FileSizeText(double kilobytes, const QLocale& locale) {
  return locale.toString(kilobytes, 'f', 0) + QStringLiteral(" KB (") +
         locale.toString(kilobytes / 1048576, 'f', 2) + QStringLiteral(" GB)");
}

QString DatabaseSizeText(size_t count, const QLocale& locale) {
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  return plain.toString(double(count) * kEntryRecordBytes / 1024, 'f', 2) + QStringLiteral(" KB");
}

QString TrackInfoText(const TPlaylistEntry& e) {
  const QStringList lines = {
      QStringLiteral("Title: ") + e.title.trimmed(),
      QStringLiteral("Artist: ") + e.artist.trimmed(),
      QStringLiteral("Album: ") + e.album.trimmed(),
      QStringLiteral("Year: ") + e.year.trimmed(),
      QStringLiteral("Genre: ") + e.genre.trimmed(),
      QStringLiteral("Comment: ") + e.comment.trimmed(),
      QStringLiteral("Time: ") + DurationText(e.time / 1000),
      QStringLiteral("Filename: ") + e.filename.trimmed(),
  };
  return lines.join(QStringLiteral("\r\n"));
}

void ComputeQuickFigures(const TStatSnapshot& s, TStatFigures& f, const std::atomic<bool>& stop) {
  const TDurationStats d = ComputeDurations(s.times, stop);
  if (stop) return;
  f.shortest = ShortestText(d);
  f.longest = LongestText(d);
  f.average = AverageText(d);
  f.shortestAt = d.shortestAt;
  f.longestAt = d.longestAt;
  if (s.Count() == 0) {
    f.genre = f.year = f.artists = QString::fromLatin1(kStatUnknown);
    return;
  }
  // The three are independent passes over their own columns.
  QFuture<QString> year = QtConcurrent::run([&] { return MostPopular(s.years, false, stop); });
  QFuture<QString> genre = QtConcurrent::run([&] { return MostPopular(s.genres, true, stop); });
  const int64_t artists = CountArtists(s.artists, stop);
  const QString y = year.result(), g = genre.result();
  if (stop) return;
  f.year = y;
  f.genre = g;
  f.artists = QString::number(artists);
}
