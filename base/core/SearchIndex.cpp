#include "SearchIndex.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Only a few languages upper-case differently from the Unicode default
// (the dotted and dotless i); QLocale's mapping is far slower, so it is used
// just where it changes the result.
bool LocaleHasOwnCaseRules() {
  static const bool own = [] {
    const QLocale::Language l = QLocale().language();
    return l == QLocale::Turkish || l == QLocale::Azerbaijani;
  }();
  return own;
}

const char* FindBytes(const char* from, const char* end, std::string_view pattern) {
  if (size_t(end - from) < pattern.size()) return nullptr;
  return static_cast<const char*>(memmem(from, size_t(end - from), pattern.data(), pattern.size()));
}

}  // namespace

QString FilterFieldText(const TPlaylistEntry& e, TFilterField field) {
  switch (field) {
    case ffTitle:
      return e.title;
    case ffArtist:
      return e.artist;
    case ffAlbum:
      return e.album;
    case ffYear:
      return e.year;
    case ffGenre:
      return e.genre;
    case ffComment:
      return e.comment;
    case ffTime:
      return FormatMinSec(e.time);
    case ffFileName:
      return e.filename;
    case kFilterFieldCount:
      break;
  }
  return {};
}

void AppendFolded(const QString& text, std::string& out) {
  const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  bool ascii = true;
  for (qsizetype i = 0; i < n && ascii; ++i) ascii = p[i] < 0x80;
  if (ascii) {
    const size_t at = out.size();
    out.resize(at + size_t(n));
    char* d = out.data() + at;
    for (qsizetype i = 0; i < n; ++i) {
      const char c = char(p[i]);
      d[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c == '\0' ? ' ' : c;
    }
    if (!LocaleHasOwnCaseRules()) return;
    out.resize(at);
  }
  QString upper = LocaleHasOwnCaseRules() ? QLocale().toUpper(text) : text.toUpper();
  upper.replace(QChar(0), QChar(u' '));
  out += upper.toUtf8().toStdString();
}

std::string Folded(const QString& text) {
  std::string s;
  AppendFolded(text, s);
  return s;
}

std::shared_ptr<const TSearchIndex> TSearchIndex::Build(const std::vector<TPlaylistEntry>& entries,
                                                        const std::vector<uint32_t>& order) {
  auto blocks = std::make_shared<std::array<TBlock, kFilterFieldCount>>();
  std::array<int, kFilterFieldCount> fields;
  std::iota(fields.begin(), fields.end(), 0);
  QtConcurrent::blockingMap(fields, [&](int f) {
    TBlock& b = (*blocks)[size_t(f)];
    b.offsets.reserve(entries.size() + 1);
    const auto field = TFilterField(f);
    // One byte a character is exact for Latin text; other scripts grow it once or twice.
    size_t estimate = entries.size() * (field == ffTime ? 6 : 1);
    if (field != ffTime)
      for (const TPlaylistEntry& e : entries) estimate += size_t(FilterFieldText(e, field).size());
    b.text.reserve(estimate);
    for (const TPlaylistEntry& e : entries) {
      b.offsets.push_back(uint32_t(b.text.size()));
      if (field == ffTime) {
        // FormatMinSec without building a QString per entry.
        if (e.time == 0) {
          b.text += "??:??";
        } else {
          char buf[32];
          const uint32_t s = e.time / 1000;
          const int len = std::snprintf(buf, sizeof buf, "%.2u:%.2u", s / 60, s % 60);
          b.text.append(buf, size_t(len));
        }
      } else {
        AppendFolded(FilterFieldText(e, field), b.text);
      }
      b.text.push_back('\0');
    }
    b.offsets.push_back(uint32_t(b.text.size()));
    // Scripts beyond Latin outgrow the estimate; the slack of the last growth
    // would stay for the life of the index.
    if (b.text.capacity() > b.text.size() + 4096) b.text.shrink_to_fit();
  });
  TSearchIndex shape;
  shape.FBlocks = std::move(blocks);
  if (!order.empty()) return shape.WithOrder(order);
  auto index = std::make_shared<TSearchIndex>(std::move(shape));
  index->FCount = entries.size();
  return index;
}

std::shared_ptr<const TSearchIndex> TSearchIndex::WithOrder(const std::vector<uint32_t>& order) const {
  auto index = std::make_shared<TSearchIndex>();
  index->FBlocks = FBlocks;
  index->FCount = order.size();
  bool identity = true;
  for (size_t i = 0; i < order.size() && identity; ++i) identity = order[i] == i;
  index->FIdentity = identity;
  if (identity) return index;
  index->FBlockOf = order;
  index->FPositionOf.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) index->FPositionOf[order[i]] = uint32_t(i);
  return index;
}

std::string_view TSearchIndex::Text(TFilterField field, uint32_t position) const {
  const TBlock& b = (*FBlocks)[size_t(field)];
  const uint32_t k = FIdentity ? position : FBlockOf[position];
  return std::string_view(b.text.data() + b.offsets[k], b.offsets[k + 1] - b.offsets[k] - 1);
}

// Block entries [from, to) of b whose text contains pattern, ascending.
std::vector<uint32_t> TSearchIndex::FindIn(const TBlock& b, size_t from, size_t to, std::string_view pattern) {
  std::vector<uint32_t> hits;
  const char* const begin = b.text.data();
  const char* const end = begin + b.offsets[to];
  const char* p = begin + b.offsets[from];
  size_t k = from;
  while ((p = FindBytes(p, end, pattern)) != nullptr) {
    // The entry holding the hit: hits ascend, so the offsets are searched
    // onwards from the last one, galloping for far hits. The scan goes on
    // after that entry.
    const uint32_t at = uint32_t(p - begin);
    size_t step = 1;
    while (k + step < to && b.offsets[k + step] <= at) {
      k += step;
      step *= 2;
    }
    k = size_t(std::upper_bound(b.offsets.begin() + ptrdiff_t(k),
                                b.offsets.begin() + ptrdiff_t(std::min(k + step, to)), at) -
               b.offsets.begin()) -
        1;
    hits.push_back(uint32_t(k));
    p = begin + b.offsets[k + 1];
    ++k;
  }
  return hits;
}

namespace {

// A scan over this many bytes or more is shared out among the pool's threads,
// in stretches of about kStretch bytes: a keystroke on a large library then
// costs a fraction of one core's pass over memory.
constexpr size_t kParallelBytes = size_t(8) << 20;
constexpr size_t kStretch = size_t(2) << 20;

// Runs part(i) for i in [0, parts) on the pool (the calling thread taking its
// share) and joins the parts' rows in order.
template <typename TPart>
std::vector<uint32_t> JoinParts(size_t parts, TPart&& part) {
  if (parts <= 1) return part(size_t(0));
  std::vector<std::vector<uint32_t>> found(parts);
  std::vector<size_t> ids(parts);
  std::iota(ids.begin(), ids.end(), size_t(0));
  QtConcurrent::blockingMap(ids, [&](size_t i) { found[i] = part(i); });
  size_t total = 0;
  for (const auto& f : found) total += f.size();
  std::vector<uint32_t> rows;
  rows.reserve(total);
  for (const auto& f : found) rows.insert(rows.end(), f.begin(), f.end());
  return rows;
}

}  // namespace

std::vector<uint32_t> TSearchIndex::Find(TFilterField field, std::string_view pattern) const {
  const TBlock& b = (*FBlocks)[size_t(field)];
  const size_t entries = b.offsets.size() - 1;
  const size_t bytes = b.text.size();
  const size_t parts = bytes < kParallelBytes ? 1 : std::min(entries, bytes / kStretch);
  std::vector<uint32_t> rows = JoinParts(parts, [&](size_t i) {
    // Parts end at entry boundaries, so no hit is cut in two or counted twice.
    return FindIn(b, entries * i / parts, entries * (i + 1) / parts, pattern);
  });
  if (!FIdentity) {
    for (uint32_t& r : rows) r = FPositionOf[r];
    std::sort(rows.begin(), rows.end());
  }
  return rows;
}

std::vector<uint32_t> TSearchIndex::Narrow(TFilterField field, std::string_view pattern,
                                           const std::vector<uint32_t>& candidates) const {
  // Candidates' texts are a share of the block the size of their share of the entries.
  const TBlock& b = (*FBlocks)[size_t(field)];
  const size_t bytes = b.text.size() / std::max<size_t>(1, b.offsets.size() - 1) * candidates.size();
  const size_t parts = bytes < kParallelBytes ? 1 : std::min(candidates.size(), bytes / kStretch);
  return JoinParts(parts, [&](size_t i) {
    std::vector<uint32_t> rows;
    const size_t from = candidates.size() * i / parts, to = candidates.size() * (i + 1) / parts;
    for (size_t c = from; c < to; ++c) {
      const std::string_view t = Text(field, candidates[c]);
      if (FindBytes(t.data(), t.data() + t.size(), pattern)) rows.push_back(candidates[c]);
    }
    return rows;
  });
}

std::array<std::string, kFilterFieldCount> FoldedPatterns(const TFilterTexts& texts) {
  std::array<std::string, kFilterFieldCount> patterns;
  for (size_t f = 0; f < texts.size(); ++f) patterns[f] = Folded(texts[f]);
  return patterns;
}

TFilterResult RunFilter(const std::shared_ptr<const TSearchIndex>& index, uint64_t generation,
                        const std::array<std::string, kFilterFieldCount>& patterns,
                        const TFilterResult* previous) {
  TFilterResult result;
  result.generation = generation;
  result.patterns = patterns;
  for (const std::string& p : patterns) result.active = result.active || !p.empty();

  bool narrowing = previous && previous->generation == generation && previous->active;
  for (size_t f = 0; f < patterns.size() && narrowing; ++f)
    narrowing = patterns[f].find(previous->patterns[f]) != std::string::npos;

  bool first = !narrowing;
  if (narrowing) result.rows = previous->rows;
  for (size_t f = 0; f < patterns.size(); ++f) {
    if (patterns[f].empty()) continue;
    if (narrowing && patterns[f] == previous->patterns[f]) continue;  // already holds for every row
    if (first) {
      result.rows = index->Find(TFilterField(f), patterns[f]);
      first = false;
    } else {
      result.rows = index->Narrow(TFilterField(f), patterns[f], result.rows);
    }
  }
  if (!result.active) {
    result.rows.resize(index->Count());
    std::iota(result.rows.begin(), result.rows.end(), 0u);
  }
  return result;
}
