#include "BaseFunc.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "AtomicFile.h"
#include "CodePage.h"

namespace {

// ---------------------------------------------------------------------------
// Reading

class TFileHandle {
 public:
  explicit TFileHandle(const QString& fileName)
      : FFd(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC)) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Fd() const { return FFd; }
  bool IsOpen() const { return FFd >= 0; }
  // Fills as much of [data, data + size) as the file still holds and returns the count;
  // fewer bytes than asked mean the end of the file, or a read error when error is
  // then set to its number.
  size_t ReadSome(char* data, size_t size, int& error) {
    size_t done = 0;
    error = 0;
    while (done < size) {
      const ssize_t n = ::read(FFd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      if (n == 0) break;
      done += size_t(n);
    }
    return done;
  }

 private:
  int FFd;
};

QString FileErrorText(const QString& fileName, int errorNumber) {
  return QStringLiteral("Cannot read \"%1\": %2")
      .arg(fileName, QString::fromLocal8Bit(strerror(errorNumber)));
}

// The n < 8 bytes at p in the low bytes of a word, the rest zero, without a call.
[[gnu::always_inline]] inline uint64_t ShortWord(const char* p, size_t n) {
  uint32_t a, b;
  if (n >= 4) {
    std::memcpy(&a, p, 4), std::memcpy(&b, p + n - 4, 4);
    return uint64_t(a) | uint64_t(b) << (8 * (n - 4));
  }
  if (n == 0) return 0;
  // One, two or three bytes: the first, the middle and the last.
  return uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
}

// memcmp for the short keys of the caches, without a call.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n < 8) return ShortWord(a, n) == ShortWord(b, n);
  uint64_t x, y, u, v;
  if (n <= 16) {
    std::memcpy(&x, a, 8), std::memcpy(&y, b, 8);
    std::memcpy(&u, a + n - 8, 8), std::memcpy(&v, b + n - 8, 8);
    return ((x ^ y) | (u ^ v)) == 0;
  }
#if defined(__SSE2__)
  if (n <= 32) {
    const auto at = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(at(a), at(b)), _mm_cmpeq_epi8(at(a + n - 16), at(b + n - 16)));
    return _mm_movemask_epi8(same) == 0xFFFF;
  }
#endif
  return std::memcmp(a, b, n) == 0;
}

// One QString serves every equal value of a field: artists, albums, genres, dates
// repeat across a library, and QString is shared on copy. A direct-mapped cache keyed
// by the raw attribute bytes keeps this bounded and skips decoding on a hit.
// A cached value's count is raised by a bias once, and the copies handed out take
// no atomic increment each; the slot gives back what it did not hand out when it
// lets the value go. The cache lives only as long as one load on one thread, and
// a copy dropped meanwhile (an error unwinding the load) cannot free a value the
// others still hold.
class TInternCache {
 public:
  TInternCache() = default;
  ~TInternCache() {
    for (TSlot& slot : FSlots) Retire(slot);
    ReleaseRetired();
  }
  TInternCache(const TInternCache&) = delete;
  TInternCache& operator=(const TInternCache&) = delete;

  template <typename TDecode>
  QString Get(const char* data, size_t size, TDecode&& decode) {
    if (size == 0) return QString();
    // Libraries hold albums and additions in runs, so the value before is the likeliest.
    if (FLast && FLast->key.size() == size && SameBytes(FLast->key.data(), data, size))
      return FLast->HandOut();
    return Find(data, size, decode);
  }

 private:
  template <typename TDecode>
  [[gnu::noinline]] QString Find(const char* data, size_t size, TDecode& decode) {
    if (size > kMaxKey) return decode();
    const uint64_t h = Hash(data, size);
    if (FSlots.empty()) FSlots = std::vector<TSlot>(kFirstSlots);
    TSlot& slot = FSlots[h & (FSlots.size() - 1)];
    if (slot.hash == uint32_t(h) && slot.key.size() == size && SameBytes(slot.key.data(), data, size)) {
      FLast = &slot;
      return slot.HandOut();
    }
    QString value = decode();
    // Small documents keep a small table; one with many distinct values gets more room.
    if (++FMisses > 2 * FSlots.size() && FSlots.size() < kMaxSlots) {
      for (TSlot& old : FSlots) Retire(old);
      FSlots = std::vector<TSlot>(FSlots.size() * 4);
      FMisses = 0;
    }
    TSlot& target = FSlots[h & (FSlots.size() - 1)];
    Retire(target);
    target.hash = uint32_t(h);
    target.key.assign(data, size);
    target.value = std::move(value);
    target.Hold();
    FLast = &target;
    return target.HandOut();
  }

  static uint64_t Hash(const char* data, size_t size) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, data + i, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    const uint64_t tail = ShortWord(data + i, size - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }

  static constexpr size_t kFirstSlots = 64;
  static constexpr size_t kMaxSlots = 16384;
  static constexpr size_t kMaxKey = 256;
  static constexpr int kBias = 1 << 29;

  // A value and the copies of it handed out on its bias.
  struct THeld {
    QString value;
    int handed = -1;  // -1 while the value holds no bias

    void Hold() {
      if (!value.data_ptr().d_ptr()) return;  // static data: copies cost nothing
      value.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(kBias);
      handed = 0;
    }
    QString HandOut() {
      if (handed < 0 || handed == kBias) return value;
      ++handed;
      QString::DataPointer& d = value.data_ptr();
      return QString(QString::DataPointer(d.d_ptr(), d.data(), d.size));
    }
    // Gives back the bias less the copies handed out; value's own reference
    // remains, so the count cannot reach zero here.
    void Release() {
      if (handed < 0) return;
      value.data_ptr().d_ptr()->ref_.fetchAndAddOrdered(handed - kBias);
      handed = -1;
    }
  };
  // A key's bytes: the usual short ones inside the slot, longer ones on the heap.
  class TKey {
   public:
    TKey() = default;
    ~TKey() { delete[] Heap(); }
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    size_t size() const { return FSize; }
    const char* data() const { return FSize > kInline ? Heap() : FBytes; }
    void assign(const char* p, size_t n) {
      delete[] Heap();
      FSize = 0;
      if (n > kInline) {
        char* heap = new char[n];
        std::memcpy(heap, p, n);
        std::memcpy(FBytes, &heap, sizeof heap);
      } else {
        std::memcpy(FBytes, p, n);
      }
      FSize = uint32_t(n);
    }

   private:
    static constexpr size_t kInline = 28;
    char* Heap() const {
      if (FSize <= kInline) return nullptr;
      char* heap;
      std::memcpy(&heap, FBytes, sizeof heap);
      return heap;
    }
    char FBytes[kInline];
    uint32_t FSize = 0;
  };
  // One cache line: a probe that misses costs one fetch, a key that is replaced
  // no allocation.
  struct alignas(64) TSlot : THeld {
    uint32_t hash = 0;  // the low half; the table is indexed by fewer bits
    TKey key;

    // The value with its bias, leaving the slot empty; touches no count, so a
    // value evicted long after its last use costs no cache miss here.
    THeld Retire() {
      THeld out{std::move(value), handed};
      value = QString();
      handed = -1;
      return out;
    }
  };
  void Retire(TSlot& slot) {
    if (slot.handed < 0) return;
    FRetired.push_back(slot.Retire());
    if (FRetired.size() == kRetiredBatch) ReleaseRetired();
  }
  // The values let go are seldom still in the cache: their counts are fetched
  // ahead, a batch at a time.
  void ReleaseRetired() {
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < FRetired.size(); ++i) {
      if (i + kAhead < FRetired.size())
        if (const QArrayData* d = FRetired[i + kAhead].value.data_ptr().d_ptr()) __builtin_prefetch(d, 1);
      FRetired[i].Release();
    }
    FRetired.clear();
  }
  static constexpr size_t kRetiredBatch = 4096;

  std::vector<TSlot> FSlots;
  TSlot* FLast = nullptr;  // the slot of the value returned last, in FSlots
  size_t FMisses = 0;
  std::vector<THeld> FRetired;  // values let go, their bias still to give back
};

enum TAttr : int {
  aTitle,
  aArtist,
  aAlbum,
  aYear,
  aComment,
  aGenre,
  aFilename,
  aDuration,
  aFilesize,
  aBitrate,
  aDateAdded,
  aBPM,
  aRating,
  aLanguage,
  aGender,
  aPlayCount,
  aCount,
  aUnknown = -1,
};

template <size_t N>
inline bool Is(const char* p, size_t n, const char (&name)[N]) {
  return n == N - 1 && std::memcmp(p, name, N - 1) == 0;
}

// Attribute names are compared exactly, case included.
TAttr AttrOf(const char* p, size_t n) {
  switch (n) {
    case 3:
      return Is(p, n, "BPM") ? aBPM : aUnknown;
    case 4:
      return Is(p, n, "year") ? aYear : aUnknown;
    case 5:
      if (Is(p, n, "title")) return aTitle;
      if (Is(p, n, "album")) return aAlbum;
      if (Is(p, n, "genre")) return aGenre;
      return aUnknown;
    case 6:
      if (Is(p, n, "artist")) return aArtist;
      if (Is(p, n, "Rating")) return aRating;
      if (Is(p, n, "Gender")) return aGender;
      return aUnknown;
    case 7:
      if (Is(p, n, "comment")) return aComment;
      if (Is(p, n, "bitrate")) return aBitrate;
      return aUnknown;
    case 8:
      if (Is(p, n, "filename")) return aFilename;
      if (Is(p, n, "duration")) return aDuration;
      if (Is(p, n, "filesize")) return aFilesize;
      if (Is(p, n, "Language")) return aLanguage;
      return aUnknown;
    case 9:
      if (Is(p, n, "DateAdded")) return aDateAdded;
      if (Is(p, n, "PlayCount")) return aPlayCount;
      return aUnknown;
    default:
      return aUnknown;
  }
}

struct TValue {
  const char* data;
  size_t size;
  bool raw;  // holds no reference and no TAB, CR or LF: the bytes are the text
};

// The values of one tag by attribute. Only those set are written while the tag is
// read, so a tag costs no clearing; Complete then empties the others for reading.
class TValues {
 public:
  void Set(int attr, const TValue& v) {
    FAt[size_t(attr)] = v;
    FSet |= 1u << attr;
  }
  // attr is the next of a run of attributes set in order from the first.
  void SetInOrder(int attr, const TValue& v) { FAt[size_t(attr)] = v; }
  void SetRun(int count) { FSet = (1u << count) - 1; }
  bool IsSet(int attr) const { return FSet >> attr & 1; }
  void Complete() {
    for (uint32_t unset = ~FSet & ((1u << aCount) - 1); unset; unset &= unset - 1)
      FAt[size_t(__builtin_ctz(unset))] = TValue{nullptr, 0, true};
  }
  // After Complete: an attribute the tag does not have reads as empty.
  const TValue& operator[](int attr) const { return FAt[size_t(attr)]; }

 private:
  std::array<TValue, aCount> FAt;
  uint32_t FSet = 0;
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Byte classes of the tag scanner.
enum : uint8_t {
  cBlank = 1,      // white space between attributes
  cNameEnd = 2,    // ends an attribute name
  cValueStop = 4,  // ends a value or breaks the tag: the quotes and '<'
  cValueCook = 8,  // makes a value need decoding: '&', TAB, CR, LF
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (char c : {' ', '\t', '\r', '\n'}) t[uint8_t(c)] |= cBlank | cNameEnd;
  for (char c : {'=', '/', '>', '<', '"', '\''}) t[uint8_t(c)] |= cNameEnd;
  for (char c : {'"', '\'', '<'}) t[uint8_t(c)] |= cValueStop;
  for (char c : {'&', '\t', '\r', '\n'}) t[uint8_t(c)] |= cValueCook;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses();

inline uint8_t ClassOf(char c) { return kClass[uint8_t(c)]; }

// The first byte at or after p that may end or cook a value quoted by quote: the
// quote, '<', '&' or a control byte (of which TAB, CR and LF matter); end when none.
inline const char* NextValueStop(const char* p, const char* end, char quote) {
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi8(quote);
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i ctl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, lt)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(_mm_max_epu8(v, ctl), ctl)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && *p != quote && !(ClassOf(*p) & (cValueStop | cValueCook)) && uint8_t(*p) >= 0x20) ++p;
  return p;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Length of the reference starting at p[0] == '&' and its code point; 0 when the
// text there is no reference this reader knows (it is then kept literally).
size_t ParseReference(const char* p, const char* end, uint32_t& cp) {
  const char* name = p + 1;
  if (name < end && *name == '#') {
    // Digits are read up to the ';' however many leading zeros they carry.
    const bool hex = name + 1 < end && name[1] == 'x';
    const char* const digits = name + (hex ? 2 : 1);
    const char* d = digits;
    uint32_t v = 0;
    for (; d < end; ++d) {
      int digit;
      if (*d >= '0' && *d <= '9')
        digit = *d - '0';
      else if (hex && *d >= 'a' && *d <= 'f')
        digit = *d - 'a' + 10;
      else if (hex && *d >= 'A' && *d <= 'F')
        digit = *d - 'A' + 10;
      else
        break;
      v = v * (hex ? 16 : 10) + uint32_t(digit);
      if (v > 0x10FFFF) return 0;
    }
    if (d == digits || d == end || *d != ';') return 0;
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return size_t(d + 1 - p);
  }
  const char* semi = static_cast<const char*>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(end - p, 6))));
  if (!semi) return 0;
  const size_t n = size_t(semi - name);
  if (Is(name, n, "lt"))
    cp = '<';
  else if (Is(name, n, "gt"))
    cp = '>';
  else if (Is(name, n, "amp"))
    cp = '&';
  else if (Is(name, n, "apos"))
    cp = '\'';
  else if (Is(name, n, "quot"))
    cp = '"';
  else
    return 0;
  return n + 2;
}

// The attribute value with references replaced and TAB, CR and LF turned into blanks.
void DecodeValue(const TValue& v, std::string& out) {
  out.clear();
  const char* p = v.data;
  const char* end = v.data + v.size;
  while (p < end) {
    const char c = *p;
    if (c == '&') {
      uint32_t cp = 0;
      if (const size_t len = ParseReference(p, end, cp)) {
        AppendUtf8(out, cp);
        p += len;
        continue;
      }
      out += c;
    } else if (c == '\t' || c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
    ++p;
  }
}

// Decodes UTF-8 made only of sequences that have one reading beyond doubt (ASCII,
// the two-byte forms, the three-byte forms below U+F000 other than surrogates);
// nullptr at anything else, which the caller leaves to QString::fromUtf8 so that
// damaged text is replaced exactly as everywhere else. out has room for size units.
char16_t* DecodePlainUtf8(const char* text, size_t size, char16_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const end = p + size;
  while (p < end) {
#if defined(__SSE2__)
    // Output never runs ahead of input, so 16 units of room remain while 16 bytes do.
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
      const int high = _mm_movemask_epi8(v);
      if (high) {
        const int ascii = __builtin_ctz(unsigned(high));
        p += ascii;
        out += ascii;
        break;
      }
      p += 16;
      out += 16;
    }
    if (p < end && end - p < 16 && size >= 16) {
      // A short ASCII tail: the last 16 bytes once more, the ones already done
      // giving the same units again.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
      if (!_mm_movemask_epi8(v)) {
        char16_t* const at = out - (p - (end - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 8), _mm_unpackhi_epi8(v, zero));
        out += end - p;
        break;
      }
    }
    if (p >= end) break;
#endif
    const uint8_t c = *p;
    if (c < 0x80) {
      *out++ = c;
      ++p;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return nullptr;
      *out++ = char16_t((c & 0x1F) << 6 | (p[1] & 0x3F));
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEE) {
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return nullptr;
      if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return nullptr;
      *out++ = char16_t((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      p += 3;
    } else {
      return nullptr;
    }
  }
  return out;
}

// Faults in the pages lying wholly inside [begin, begin + bytes), which are about
// to be written, in one call. Faulted in by the writes themselves they cost an
// exception each, and the parser, interrupted every few entries, finds its caches
// cold after each. Contents stay as they are; where the kernel cannot do this, the
// pages come with the first writes as before.
void PrepareForWriting(void* begin, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
  const uintptr_t to = (uintptr_t(begin) + bytes) & ~(page - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_POPULATE_WRITE);
#else
  (void)begin, (void)bytes;
#endif
}

// Texts that no cache shares (titles, file names) are packed many to one heap
// block instead of one allocation each: a loaded library costs a few thousand
// allocations instead of millions, and freeing it as few. Every QString made here
// owns a reference on its block; the block goes when its last text does. The
// strings behave as any other: a change to one that shares its block copies it
// first, as for any shared QString.
class TTextBlocks {
 public:
  TTextBlocks() = default;
  ~TTextBlocks() { Close(); }
  TTextBlocks(const TTextBlocks&) = delete;
  TTextBlocks& operator=(const TTextBlocks&) = delete;

  // Blocks are readied for writing as they are opened. Only for a load on one
  // thread: made by several threads at once, the calls wait on each other and on
  // the threads' allocations, and the load takes longer than without.
  void PrepareBlocks() { FPrepare = true; }

  QString FromUtf8(const char* text, size_t size) {
    if (size == 0) return QString();
    if (size > kLargest) return QString::fromUtf8(text, qsizetype(size));
    if (size_t(FEnd - FNext) < size + 1) Open();
    char16_t* const begin = FNext;
    char16_t* const stop = DecodePlainUtf8(text, size, begin);
    if (!stop) return QString::fromUtf8(text, qsizetype(size));
    *stop = u'\0';  // QString's data is terminated
    FNext = stop + 1;
    ++FTexts;
    return QString(QString::DataPointer(FBlock, begin, qsizetype(stop - begin)));
  }

 private:
  using TData = QTypedArrayData<char16_t>;
  // The block's count starts this high so that texts handed out need no atomic
  // increment each; Close takes back what was not handed out. A text dropped
  // before that (an error unwinding the load) cannot free the block under the others.
  static constexpr int kBias = 1 << 30;
  static constexpr qsizetype kUnits = 16 * 1024 - 16;  // a 32 KiB heap block
  static constexpr size_t kLargest = 1024;             // longer texts get their own

  void Open() {
    Close();
    auto [block, data] = TData::allocate(kUnits);
    if (!block) throw std::bad_alloc();
    block->ref_.storeRelaxed(kBias);
    FBlock = block;
    FNext = data;
    FEnd = data + block->constAllocatedCapacity();
    if (FPrepare) PrepareForWriting(FNext, size_t(FEnd - FNext) * sizeof(char16_t));
  }
  void Close() {
    if (!FBlock) return;
    const int unused = kBias - int(FTexts);
    if (FBlock->ref_.fetchAndAddOrdered(-unused) == unused) TData::deallocate(FBlock);
    FBlock = nullptr;
    FNext = FEnd = nullptr;
    FTexts = 0;
  }

  TData* FBlock = nullptr;
  char16_t* FNext = nullptr;
  char16_t* FEnd = nullptr;
  size_t FTexts = 0;  // texts handed out from FBlock
  bool FPrepare = false;
};

class TEntryBuilder {
 public:
  void PrepareBlocks() { FBlocks.PrepareBlocks(); }

  // The entry, made in place where it is returned: a list's new entry is then
  // written once, with no blank entry made first and overwritten.
  TPlaylistEntry Entry(const TValues& values) {
    // The writer stores the unsigned duration; the signed form of older files reads as its bits.
    return TPlaylistEntry{
        .title = Text(values[aTitle]),
        .artist = Shared(FArtist, values[aArtist]),
        .album = Shared(FAlbum, values[aAlbum]),
        .year = Shared(FYear, values[aYear]),
        .comment = Shared(FComment, values[aComment]),
        .genre = Shared(FGenre, values[aGenre]),
        .filename = Text(values[aFilename]),
        .time = uint32_t(Number(values[aDuration], std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<uint32_t>::max())),
        .size = Number(values[aFilesize], std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max()),
        .bitrate = Int32(values[aBitrate]),
        .BPM = Shared(FBpm, values[aBPM]),
        .Rating = Int32(values[aRating]),
        .Gender = Int32(values[aGender]),
        .DateAdded = Shared(FDate, values[aDateAdded]),
        .DateLastPlayed = QString(),
        .PlayCount = Int32(values[aPlayCount]),
        .Language = Shared(FLanguage, values[aLanguage]),
    };
  }
  // Entry as an argument that converts to it, for emplace_back to make in place.
  struct TMade {
    TEntryBuilder* builder;
    const TValues* values;
    operator TPlaylistEntry() const { return builder->Entry(*values); }
  };
  TMade Made(const TValues& values) { return TMade{this, &values}; }

 private:
  // A text of its own, packed into the current block.
  QString Text(const TValue& v) {
    if (v.size == 0) return QString();
    if (v.raw) return FBlocks.FromUtf8(v.data, v.size);
    DecodeValue(v, FScratch);
    return FBlocks.FromUtf8(FScratch.data(), FScratch.size());
  }
  // A text the cache keeps: allocated alone, so it does not hold a block of others.
  QString Shared(TInternCache& cache, const TValue& v) {
    if (v.size == 0) return QString();
    return cache.Get(v.data, v.size, [&] {
      if (v.raw) return QString::fromUtf8(v.data, qsizetype(v.size));
      DecodeValue(v, FScratch);
      return QString::fromUtf8(FScratch.data(), qsizetype(FScratch.size()));
    });
  }
  int32_t Int32(const TValue& v) {
    return int32_t(Number(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }
  // A decimal integer with an optional minus sign inside [lo, hi]; anything else is 0.
  int64_t Number(const TValue& v, int64_t lo, int64_t hi) {
    if (v.size == 0) return 0;
    if (!v.raw) {
      DecodeValue(v, FScratch);
      return Digits(FScratch.data(), FScratch.data() + FScratch.size(), lo, hi);
    }
    return Digits(v.data, v.data + v.size, lo, hi);
  }
  [[gnu::always_inline]] static int64_t Digits(const char* p, const char* end, int64_t lo, int64_t hi) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (p == end) return 0;
    uint64_t magnitude = 0;
    // Nineteen digits cannot overflow; only longer numbers need the check.
    if (end - p > 19) {
      for (; p < end; ++p) {
        const unsigned digit = unsigned(uint8_t(*p) - '0');
        if (digit > 9 || magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        magnitude = magnitude * 10 + digit;
      }
    } else {
      for (; p < end; ++p) {
        const unsigned digit = unsigned(uint8_t(*p) - '0');
        if (digit > 9) return 0;
        magnitude = magnitude * 10 + digit;
      }
    }
    if (negative) {
      if (magnitude > uint64_t(-(lo + 1)) + 1) return 0;
      return magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
    }
    if (magnitude > uint64_t(hi)) return 0;
    return int64_t(magnitude);
  }

  TInternCache FArtist, FAlbum, FYear, FComment, FGenre, FDate, FBpm, FLanguage;
  std::string FScratch;
  TTextBlocks FBlocks;
};

// The text the writer puts before each value, from the blank before the name to
// the opening quote: ' title="', ' artist="', ... in the writer's order.
struct TWrittenName {
  char text[16] = {};
  size_t size = 0;
};

constexpr std::array<TWrittenName, aCount> MakeWrittenNames() {
  constexpr const char* names[aCount] = {"title",    "artist",   "album",   "year",      "comment", "genre",
                                         "filename", "duration", "filesize", "bitrate",  "DateAdded",
                                         "BPM",      "Rating",   "Language", "Gender",   "PlayCount"};
  std::array<TWrittenName, aCount> t{};
  for (size_t i = 0; i < aCount; ++i) {
    size_t n = 0;
    t[i].text[n++] = ' ';
    for (const char* c = names[i]; *c; ++c) t[i].text[n++] = *c;
    t[i].text[n++] = '=';
    t[i].text[n++] = '"';
    t[i].size = n;
  }
  return t;
}
constexpr std::array<TWrittenName, aCount> kWritten = MakeWrittenNames();

// Whether the attribute at q is the one the writer puts at position expect, spelt
// as it writes it; the general reading would find the same name and quote there.
inline bool NextIsWritten(const char* q, const char* end, int expect) {
  if (expect >= aCount) return false;
  const TWrittenName& w = kWritten[size_t(expect)];
#if defined(__SSE2__)
  if (end - q >= 16) {
    const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.text));
    const unsigned mask = (1u << w.size) - 1;
    return (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(have, want))) & mask) == mask;
  }
#endif
  return size_t(end - q) >= w.size && std::memcmp(q, w.text, w.size) == 0;
}

// Each bit set from a set bit of x up to the next one (exclusive), and from there
// on clear, by turns: the bytes inside quotes, when x marks the quotes.
inline uint64_t InsidePairs(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Takes the attributes at q, from the first, while they are the writer's own: its
// names in its order, double quotes, values with nothing to decode and no '<' or
// control byte. Their values go to values and the result is where the general
// reading goes on, expecting attribute expect. The closing quotes of a stretch of
// the tag are found at once, so the attributes do not wait on each other's ends;
// whatever this leaves, the general reading reads as it would have from the start.
const char* TakeWritten(const char* q, const char* end, TValues& values, int& expect) {
  expect = 0;
#if defined(__SSE2__)
  if (!NextIsWritten(q, end, 0)) return q;
  constexpr size_t kStretch = 4096;  // a tag longer than this is finished by the general reading
  uint32_t closes[aCount + 64];      // offsets from q; room for a block's worth past the last
  size_t found = 0;
  const size_t avail = std::min<size_t>(size_t(end - q), kStretch);
  const __m128i dq = _mm_set1_epi8('"'), lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
  const __m128i ctl = _mm_set1_epi8(0x1F);
  // Names hold no quote, so while they are the writer's the quotes pair up as
  // the opening and closing quote of each value, and every second one closes.
  uint64_t open = 0;  // all ones while a value is open at the end of the block before
  // 64 bytes at a time; the positions are written without a branch per quote,
  // since how many a block holds cannot be predicted.
  for (size_t off = 0; found < aCount && off + 64 <= avail; off += 64) {
    uint64_t quoteBits = 0, stopBits = 0;
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + off + 16 * k));
      const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                        _mm_cmpeq_epi8(_mm_max_epu8(v, ctl), ctl));
      quoteBits |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dq)))) << (16 * k);
      stopBits |= uint64_t(unsigned(_mm_movemask_epi8(stop))) << (16 * k);
    }
    if (stopBits) quoteBits &= (uint64_t(1) << __builtin_ctzll(stopBits)) - 1;  // only the quotes before it
    const uint64_t inside = InsidePairs(quoteBits) ^ open;
    open = uint64_t(int64_t(inside) >> 63);
    uint64_t closing = quoteBits & ~inside;
    uint32_t* out = closes + found;
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k) {
      out[k] = uint32_t(off + size_t(closing ? __builtin_ctzll(closing) : 0));
      found += closing != 0;
      closing &= closing - 1;
    }
    for (; closing; closing &= closing - 1)
      closes[found++] = uint32_t(off + size_t(__builtin_ctzll(closing)));
    if (stopBits) break;
  }
  found = std::min<size_t>(found, aCount);
  // Attribute i's name begins at at; the one before it is taken once what follows
  // its value is known to be what the general reading accepts there: the next of
  // the writer's names (which begins with a blank), or else a blank, '/' or '>'.
  size_t at = 0;
  int i = 0;
  while (size_t(i) < found) {
    const size_t value = at + kWritten[size_t(i)].size, close = closes[i], next = close + 1;
    const bool more = NextIsWritten(q + next, end, i + 1);
    if (!more && !(next < avail && (IsBlank(q[next]) || q[next] == '/' || q[next] == '>'))) break;
    values.SetInOrder(i, TValue{q + value, close - value, true});
    at = next;
    ++i;
    if (!more) break;
  }
  values.SetRun(i);
  expect = i;
  return q + at;
#else
  (void)end, (void)values;
  return q;
#endif
}

// For p at "<!" or "<?": where scanning resumes after that comment, CDATA section,
// instruction or declaration; nullptr when its end is not before end. A
// declaration is skipped like any other tag, so one that is broken cannot take in
// the Track that follows it.
const char* AfterMarkup(const char* p, const char* end) {
  const size_t avail = size_t(end - p);
  const char* closer;
  size_t closerSize;
  if (avail >= 4 && std::memcmp(p, "<!--", 4) == 0) {
    closer = "-->", closerSize = 3;
  } else if (avail >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
    closer = "]]>", closerSize = 3;
  } else if (p[1] == '?') {
    closer = "?>", closerSize = 2;
  } else {
    return p + 1;
  }
  const void* found = memmem(p + 2, avail - 2, closer, closerSize);
  return found ? static_cast<const char*>(found) + closerSize : nullptr;
}

inline bool IsTrackTag(const char* p, const char* end) {
  return end - p >= 7 && std::memcmp(p + 1, "Track", 5) == 0 && (IsBlank(p[6]) || p[6] == '/' || p[6] == '>');
}

// Scans TracksList text block by block. Every Track start tag or empty-element tag
// that is complete becomes one entry; end tags, other elements, text, comments,
// processing instructions, CDATA sections and declarations are skipped. A Track tag
// that is broken (a '<' where its text or a value should continue, a value without
// quotes, the file ending inside it) gives nothing, and scanning resumes at the next '<'.
class TXmlScanner {
 public:
  // Entries are appended to list, whose size totalSize (of the whole document)
  // helps to reserve for.
  TXmlScanner(std::vector<TPlaylistEntry>& list, uint64_t totalSize) : FList(&list), FTotalSize(totalSize) {
    FBuilder.PrepareBlocks();
  }
  // Entries fill first[0], first[1], ... of default entries; more than count are
  // dropped and counted in Made as well.
  TXmlScanner(TPlaylistEntry* first, size_t count) : FSlots(first), FSlotCount(count) {}

  size_t Made() const { return FMade; }

  // Consumes [data, data + size) up to the start of a construct that is cut off by
  // the end of the block; with atEnd the whole block is consumed. Returns the count.
  size_t Scan(const char* data, size_t size, bool atEnd) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
      const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
      if (!lt) return Consumed(data, end);
      p = lt;
      const size_t avail = size_t(end - p);
      if (avail < 9 && !atEnd) return Consumed(data, p);
      const char next = avail > 1 ? p[1] : '\0';
      if (next == '!' || next == '?') {
        if (const char* resume = AfterMarkup(p, end)) {
          p = resume;
        } else if (!atEnd) {
          return Consumed(data, p);
        } else {
          ++p;  // never closed: taken as stray text
        }
        continue;
      }
      if (IsTrackTag(p, end)) {
        const char* after = nullptr;
        const TTagResult r = ParseTrack(p + 6, end, atEnd, after);
        if (r == kIncomplete) return Consumed(data, p);
        p = r == kComplete ? after : p + 1;
        continue;
      }
      ++p;
    }
    return Consumed(data, end);
  }

 private:
  enum TTagResult { kComplete, kBroken, kIncomplete };

  size_t Consumed(const char* data, const char* upTo) {
    FConsumed += uint64_t(upTo - data);
    return size_t(upTo - data);
  }

  TTagResult ParseTrack(const char* q, const char* end, bool atEnd, const char*& after) {
    TValues values;
    const TTagResult cutOff = atEnd ? kBroken : kIncomplete;
    int expect = 0;  // the attribute the writer puts next
    q = TakeWritten(q, end, values, expect);
    for (;;) {
      TAttr attr;
      char quote = '"';
      if (!NextIsWritten(q, end, expect)) {
        while (q < end && IsBlank(*q)) ++q;
        if (q >= end) return cutOff;
        const char c = *q;
        if (c == '>') {
          after = q + 1;
          break;
        }
        if (c == '/') {
          if (q + 1 >= end) return cutOff;
          if (q[1] != '>') return kBroken;
          after = q + 2;
          break;
        }
        const char* name = q;
        while (q < end && !(ClassOf(*q) & cNameEnd)) ++q;
        if (q >= end) return cutOff;
        const size_t nameSize = size_t(q - name);
        if (nameSize == 0) return kBroken;
        while (q < end && IsBlank(*q)) ++q;
        if (q >= end) return cutOff;
        if (*q != '=') return kBroken;
        ++q;
        while (q < end && IsBlank(*q)) ++q;
        if (q >= end) return cutOff;
        quote = *q;
        if (quote != '"' && quote != '\'') return kBroken;
        ++q;
        attr = AttrOf(name, nameSize);
      } else {
        attr = TAttr(expect);
        q += kWritten[size_t(expect)].size;
      }
      const char* value = q;
      bool raw = true;
      for (;; ++q) {
        q = NextValueStop(q, end, quote);
        if (q >= end) return cutOff;
        const char v = *q;
        if (v == quote) break;
        if (v == '<') return kBroken;
        if (ClassOf(v) & cValueCook) raw = false;
      }
      if (attr != aUnknown && !values.IsSet(attr)) values.Set(attr, TValue{value, size_t(q - value), raw});
      expect = attr == aUnknown ? int(aCount) : attr + 1;
      ++q;
      // Attributes are separated by white space; "a='1'b='2'" is not a tag.
      if (q < end && !IsBlank(*q) && *q != '/' && *q != '>') return kBroken;
    }
    values.Complete();
    if (FList) {
      if (FList->size() == FList->capacity()) Reserve();
      if (FList->size() >= FPrepared) PrepareAhead();
      FList->emplace_back(FBuilder.Made(values));
    } else if (FMade < FSlotCount) {
      FSlots[FMade] = FBuilder.Entry(values);
    }
    ++FMade;
    return kComplete;
  }

  // Grows the list by an estimate from the share of the file read so far, so a large
  // library is not copied into a doubled array at the end.
  void Reserve() {
    const size_t have = FList->size();
    size_t want = have + have / 8 + 1024;
    if (have > 0 && FConsumed > 0 && FTotalSize > FConsumed) {
      const double perByte = double(have) / double(FConsumed);
      want = std::max(want, size_t(double(FTotalSize) * perByte * 1.02) + 64);
    }
    FList->reserve(want);
    FPrepared = 0;
  }

  // Readies the list's room for the next entries, short of its last fiftieth:
  // the slack of the estimate, which the list may never use and which, readied,
  // would stay resident with it. FPrepared is the count at which to come again.
  void PrepareAhead() {
    constexpr size_t kAhead = (size_t(8) << 20) / sizeof(TPlaylistEntry);
    const size_t capacity = FList->capacity(), last = capacity - capacity / 51;
    const size_t from = FList->size(), to = std::min(last, from + kAhead);
    if (to <= from) {
      FPrepared = capacity;
      return;
    }
    PrepareForWriting(FList->data() + from, (to - from) * sizeof(TPlaylistEntry));
    FPrepared = to;
  }

  std::vector<TPlaylistEntry>* FList = nullptr;
  size_t FPrepared = 0;  // the list size at which PrepareAhead runs next
  uint64_t FTotalSize = 0;
  TPlaylistEntry* FSlots = nullptr;
  size_t FSlotCount = 0;
  size_t FMade = 0;
  uint64_t FConsumed = 0;
  TEntryBuilder FBuilder;
};

// The first read is large, for a good estimate of the list size; later ones are
// small enough that the parser finds the bytes still in the core's own cache.
constexpr size_t kBlockSize = size_t(8) << 20;
constexpr size_t kReadStep = size_t(512) << 10;
// The buffer of each part of a parallel reading.
constexpr size_t kPartBlock = size_t(1) << 20;

// Number of "<Track" in a block, for the first estimate of the list size.
size_t CountTracks(const char* p, size_t n) {
  size_t count = 0;
  const char* end = p + n;
  while (p < end) {
    const void* f = memmem(p, size_t(end - p), "<Track", 6);
    if (!f) break;
    ++count;
    p = static_cast<const char*>(f) + 6;
  }
  return count;
}

// Reserves list for a document of total bytes from the tags in its first size
// bytes (the whole document when atEnd); the scanner grows it if that is short.
void ReserveFromHead(std::vector<TPlaylistEntry>& list, const char* data, size_t size, uint64_t total, bool atEnd) {
  const size_t found = CountTracks(data, size);
  const double scale = atEnd || size == 0 ? 1.0 : double(total) / double(size) * 1.02;
  list.reserve(size_t(double(found) * scale) + 16);
}

// Counts the Track tags the scanner meets in [p, end), read as part of a document
// that ends at end when atEnd: an upper bound of the entries it makes there (equal
// unless tags are broken). Returns where counting stopped: end, or before a
// construct that more text must complete. crosses tells that a comment, CDATA
// section or instruction does not end before the end: read with what follows it,
// it could hide text the part alone would take.
const char* CountTrackTags(const char* p, const char* end, bool atEnd, size_t& count, bool& crosses) {
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
    if (!p) return end;
    if (end - p < 9 && !atEnd) return p;
    if (end - p > 1 && (p[1] == '!' || p[1] == '?')) {
      const char* resume = AfterMarkup(p, end);
      if (!resume) {
        if (!atEnd) return p;
        crosses = true;
        return end;
      }
      p = resume;
    } else if (IsTrackTag(p, end)) {
      // A complete tag holds no '<' after its first byte, a broken one is
      // scanned on from its second: either way the next '<' is the next stop.
      ++count;
      p += 7;
    } else {
      ++p;
    }
  }
  return end;
}

// Runs work(0) .. work(parts - 1), each on a thread of its own (the first on this one).
template <typename TWork>
void RunParts(size_t parts, TWork&& work) {
  std::vector<std::thread> pool;
  pool.reserve(parts);
  for (size_t i = 1; i < parts; ++i) pool.emplace_back([&work, i] { work(i); });
  work(0);
  for (auto& th : pool) th.join();
}

// Hands consume(data, size, atEnd) -> bytes consumed what read(buffer, size) ->
// bytes read (fewer only at the end, or -1 on an error) delivers, keeping what was
// not consumed for the next call. An error ends the stream where it stands: what
// is held is consumed as the end, and the result is false. first(data, size, atEnd)
// sees the first block before it is consumed.
template <typename TRead, typename TConsume, typename TFirst>
bool Stream(TRead&& read, size_t blockSize, TConsume&& consume, TFirst&& first) {
  size_t capacity = std::max<size_t>(blockSize, 1);
  std::unique_ptr<char[]> buffer(new char[capacity]);
  size_t filled = 0;  // bytes held in buffer
  bool isFirst = true;
  bool atEnd = false;
  while (!atEnd) {
    if (filled > capacity / 2) {
      // One construct fills half the buffer: make room for the rest of it.
      std::unique_ptr<char[]> bigger(new char[capacity * 2]);
      std::memcpy(bigger.get(), buffer.get(), filled);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    const size_t want = isFirst ? capacity - filled : std::min(capacity - filled, kReadStep);
    const ssize_t n = read(buffer.get() + filled, want);
    if (n < 0) {
      consume(buffer.get(), filled, true);
      return false;
    }
    atEnd = size_t(n) < want;
    filled += size_t(n);
    if (isFirst) {
      isFirst = false;
      first(buffer.get(), filled, atEnd);
    }
    const size_t used = consume(buffer.get(), filled, atEnd);
    std::memmove(buffer.get(), buffer.get() + used, filled - used);
    filled -= used;
  }
  return true;
}

// Feeds the scanner from read as Stream does. The byte-order mark needs no
// skipping: the scanner passes over text.
template <typename TRead>
bool ScanBlocks(TRead&& read, uint64_t total, size_t blockSize, std::vector<TPlaylistEntry>& list) {
  TXmlScanner scanner(list, total);
  return Stream(
      read, blockSize, [&](const char* data, size_t size, bool atEnd) { return scanner.Scan(data, size, atEnd); },
      [&](const char* data, size_t size, bool atEnd) { ReserveFromHead(list, data, size, total, atEnd); });
}

// A library file read through a mapping of it, which spares the copy that reading
// it into a buffer costs. Where read(2) would report a fault, a mapping kills the
// process (SIGBUS) when the page it touches is gone: the file truncated by another
// process, or a read error on a page not in memory yet. A read lease keeps the first
// out: while it is held no other process can open the file for writing or truncate
// it; one that tries waits, and the lease is let go for it at the next block. The
// second is kept out by reading each block that is not wholly in memory ahead with
// MADV_POPULATE_READ, which reports the error instead. Where any of this is not to
// be had (no lease for this file or file system, the file open for writing
// elsewhere), the file is read as before.
class TMappedLibrary {
 public:
  TMappedLibrary(int fd, uint64_t size) : FFd(fd) {
#if defined(F_SETLEASE) && defined(F_SETSIG) && defined(MADV_POPULATE_READ)
    if (size == 0 || size > std::numeric_limits<size_t>::max() / 2) return;
    // A lease break signals its holder, with SIGIO (which ends the process) unless
    // told otherwise. Told SIGURG, which is ignored unless handled, before the lease
    // is taken; and after it, told no one, so that a break only waits for this reader.
    struct sigaction urgent {};
    if (::sigaction(SIGURG, nullptr, &urgent) != 0) return;
    if (urgent.sa_handler != SIG_DFL && urgent.sa_handler != SIG_IGN) return;
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return;
    FLeased = true;
    if (::fcntl(fd, F_SETOWN, 0) != 0) return;
    void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return;
    FData = static_cast<const char*>(map);
    FSize = size_t(size);
    (void)::madvise(map, FSize, MADV_SEQUENTIAL);
#else
    (void)size;
#endif
  }
  ~TMappedLibrary() { Release(); }
  TMappedLibrary(const TMappedLibrary&) = delete;
  TMappedLibrary& operator=(const TMappedLibrary&) = delete;

  bool IsMapped() const { return FData != nullptr; }
  const char* Data() const { return FData; }
  size_t Size() const { return FSize; }

  // Whether [from, to) may be read now: the lease still held with nobody waiting
  // for it, and the pages in memory (read in here when they were not).
  bool Ready(size_t from, size_t to) {
#if defined(F_SETLEASE) && defined(MADV_POPULATE_READ)
    if (::fcntl(FFd, F_GETLEASE) != F_RDLCK) return false;
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t begin = from & ~(page - 1);
    const size_t pages = (to - begin + page - 1) / page;
    FResident.resize(pages);
    char* const at = const_cast<char*>(FData) + begin;
    if (::mincore(at, to - begin, FResident.data()) == 0 &&
        std::all_of(FResident.begin(), FResident.end(), [](unsigned char r) { return r & 1; }))
      return true;
    return ::madvise(at, to - begin, MADV_POPULATE_READ) == 0;
#else
    (void)from, (void)to;
    return false;
#endif
  }

  // Unmaps before the lease goes, so no page is touched once a writer may go on.
  void Release() {
    if (FData) ::munmap(const_cast<char*>(FData), FSize);
    FData = nullptr;
#if defined(F_SETLEASE)
    if (FLeased) (void)::fcntl(FFd, F_SETLEASE, F_UNLCK);
#endif
    FLeased = false;
  }

 private:
  int FFd;
  bool FLeased = false;
  const char* FData = nullptr;
  size_t FSize = 0;
  std::vector<unsigned char> FResident;
};

// Scans the mapped document block by block as the file reader does. False, with
// list cleared, when a block could not be had: the file is then to be read.
bool ScanMapped(TMappedLibrary& map, std::vector<TPlaylistEntry>& list) {
  const char* const data = map.Data();
  const size_t size = map.Size();
  TXmlScanner scanner(list, size);
  size_t pos = 0, ready = 0;
  while (ready < size) {
    const size_t to = std::min(size, ready + kBlockSize);
    if (!map.Ready(ready, to)) {
      list.clear();
      return false;
    }
    if (ready == 0) ReserveFromHead(list, data, to, size, to == size);
    ready = to;
    pos += scanner.Scan(data + pos, ready - pos, ready == size);
  }
  return true;
}

bool LoadXml(const QString& fileName, std::vector<TPlaylistEntry>& list, QString* errorText) {
  TFileHandle file(fileName);
  if (!file.IsOpen()) {
    if (errorText) *errorText = FileErrorText(fileName, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0 || S_ISDIR(st.st_mode)) {
    if (errorText) *errorText = FileErrorText(fileName, S_ISDIR(st.st_mode) ? EISDIR : errno);
    return false;
  }
  {
    TMappedLibrary map(file.Fd(), uint64_t(std::max<off_t>(st.st_size, 0)));
    if (map.IsMapped() && ScanMapped(map, list)) return true;
  }
  int readError = 0;
  const bool ok = ScanBlocks(
      [&](char* data, size_t size) {
        const size_t n = file.ReadSome(data, size, readError);
        return readError ? ssize_t(-1) : ssize_t(n);
      },
      uint64_t(std::max<off_t>(st.st_size, 0)), kBlockSize, list);
  // A read error ends the library where it stands; what was read is kept.
  if (!ok && errorText) *errorText = FileErrorText(fileName, readError);
  return ok;
}

// ---------------------------------------------------------------------------
// Legacy records

constexpr size_t kDfsRecord = 492;

QString DfsText(const char* record, size_t offset) {
  const size_t length = uint8_t(record[offset]);
  const size_t available = kDfsRecord - offset - 1;
  return platform::AnsiToUnicode(record + offset + 1, qsizetype(std::min(length, available)));
}

uint32_t Le32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}

void DfsEntry(const char* r, TPlaylistEntry& e) {
  e.title = DfsText(r, 1);
  e.artist = DfsText(r, 52);
  e.album = DfsText(r, 103);
  e.year = DfsText(r, 154);
  e.comment = DfsText(r, 159);
  e.genre = DfsText(r, 190);
  e.filename = DfsText(r, 221);
  e.time = Le32(r + 480);
  e.size = int64_t(Le32(r + 484));
  e.bitrate = int32_t(Le32(r + 488));
}

void LoadDfs(const QString& fileName, std::vector<TPlaylistEntry>& list) {
  TFileHandle file(fileName);
  if (!file.IsOpen()) return;
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  list.reserve(size_t(std::max<off_t>(st.st_size, 0)) / kDfsRecord);
  constexpr size_t kRecordsPerBlock = 8192;
  std::unique_ptr<char[]> buffer(new char[kDfsRecord * kRecordsPerBlock]);
  for (;;) {
    // A read error ends the list with the records read before it.
    int error = 0;
    const size_t n = file.ReadSome(buffer.get(), kDfsRecord * kRecordsPerBlock, error);
    // An incomplete last record is dropped.
    const size_t records = n / kDfsRecord;
    for (size_t i = 0; i < records; ++i) DfsEntry(buffer.get() + i * kDfsRecord, list.emplace_back());
    if (n < kDfsRecord * kRecordsPerBlock) return;
  }
}

QString LowerExtension(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

// ---------------------------------------------------------------------------
// Writing

constexpr size_t kFlushSize = size_t(4) << 20;

class TXmlOut {
 public:
  explicit TXmlOut(TAtomicFileWriter& file) : FFile(file) { FBuf.reserve(kFlushSize + 65536); }

  template <size_t N>
  void Lit(const char (&text)[N]) {
    FBuf.append(text, N - 1);
  }
  void Unsigned(uint64_t v) { Number(v); }
  void Signed(int64_t v) { Number(v); }

  // The value as XmlEscape gives it, in UTF-8, with every line break written as CR LF.
  void Text(const QString& text) {
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const size_t mark = FBuf.size();
    if (Plain(s, n)) return;
    FBuf.resize(mark);
    const QString escaped = XmlEscape(text);
    const char16_t* e = reinterpret_cast<const char16_t*>(escaped.constData());
    const qsizetype m = escaped.size();
    for (qsizetype i = 0; i < m; ++i) {
      const char16_t c = e[i];
      if (c == u'\r') {
        FBuf += "\r\n";
        if (i + 1 < m && e[i + 1] == u'\n') ++i;
      } else if (c == u'\n') {
        FBuf += "\r\n";
      } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < m && e[i + 1] >= 0xDC00 && e[i + 1] <= 0xDFFF) {
        const uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(e[i + 1]) - 0xDC00);
        AppendUtf8(FBuf, cp);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // a lone half of a pair cannot be written as UTF-8
      } else {
        AppendUtf8(FBuf, c);
      }
    }
  }

  bool FlushIfFull() { return FBuf.size() < kFlushSize || Flush(); }
  bool Flush() {
    const bool ok = FFile.Write(FBuf.data(), FBuf.size());
    FBuf.clear();
    return ok;
  }

 private:
  template <typename T>
  void Number(T v) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    FBuf.append(digits, size_t(r.ptr - digits));
  }

  // Appends the text when escaping would not change it; false (with a partial
  // output the caller discards) when it holds anything to escape, drop or rewrite.
  bool Plain(const char16_t* s, qsizetype n) {
    const size_t base = FBuf.size();
    FBuf.resize(base + size_t(n) * 3);
    char* out = FBuf.data() + base;
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = s[i];
      if (c < 0x80) {
        if (c < 0x20 || c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'') return false;
        *out++ = char(c);
      } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
      } else {
        if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE) return false;
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
      }
    }
    FBuf.resize(size_t(out - FBuf.data()));
    return true;
  }

  TAtomicFileWriter& FFile;
  std::string FBuf;
};

void WriteTrack(TXmlOut& out, const TPlaylistEntry& e) {
  out.Lit("<Track title=\"");
  out.Text(e.title);
  out.Lit("\" artist=\"");
  out.Text(e.artist);
  out.Lit("\" album=\"");
  out.Text(e.album);
  out.Lit("\" year=\"");
  out.Text(e.year);
  out.Lit("\" comment=\"");
  out.Text(e.comment);
  out.Lit("\" genre=\"");
  out.Text(e.genre);
  out.Lit("\" filename=\"");
  out.Text(e.filename);
  out.Lit("\" duration=\"");
  out.Unsigned(e.time);
  out.Lit("\" filesize=\"");
  out.Signed(e.size);
  out.Lit("\" bitrate=\"");
  out.Signed(e.bitrate);
  out.Lit("\" DateAdded=\"");
  out.Text(e.DateAdded);
  out.Lit("\" BPM=\"");
  out.Text(e.BPM);
  out.Lit("\" Rating=\"");
  out.Signed(e.Rating);
  out.Lit("\" Language=\"");
  out.Text(e.Language);
  out.Lit("\" Gender=\"");
  out.Signed(e.Gender);
  out.Lit("\" PlayCount=\"");
  out.Signed(e.PlayCount);
  out.Lit("\" />\r\n");
}

}  // namespace

bool TTrackBase::LoadBase(const QString& FN, std::vector<TPlaylistEntry>& List, QString* errorText) {
  List.clear();
  if (errorText) errorText->clear();
  const QString ext = LowerExtension(FN);
  if (ext == QLatin1String(".dfs")) {
    LoadDfs(FN, List);
    return true;
  }
  if (ext == QLatin1String(".xml")) return LoadXml(FN, List, errorText);
  return false;
}

void TTrackBase::ParseXml(const char* data, size_t size, std::vector<TPlaylistEntry>& List) {
  List.clear();
  size_t start = 0;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) start = 3;
  // Counting every tag first would read the whole document twice.
  ReserveFromHead(List, data, std::min(size, kBlockSize), size, size <= kBlockSize);
  TXmlScanner scanner(List, size);
  scanner.Scan(data + start, size - start, true);
}

void TTrackBase::ParseXmlInBlocks(const char* data, size_t size, size_t blockSize,
                                  std::vector<TPlaylistEntry>& List) {
  List.clear();
  size_t offset = 0;
  ScanBlocks(
      [&](char* out, size_t want) {
        const size_t n = std::min(want, size - offset);
        if (n) std::memcpy(out, data + offset, n);
        offset += n;
        return ssize_t(n);
      },
      size, blockSize, List);
}

namespace {

// A document read in parts on several threads: read(offset, buffer, size) -> bytes
// read from offset on (fewer only at the end of the document), or -1 on an error.
// Each part is read twice, to count its tags and to fill its entries, through a
// buffer of its own, so no copy of the whole document is made. False when a read
// failed or the document changed between the readings; List is then unspecified.
template <typename TRead>
bool ParseParallel(TRead&& read, uint64_t size, int threads, std::vector<TPlaylistEntry>& List, bool& oneThread) {
  oneThread = false;
  std::atomic<bool> failed{false};
  // All n bytes from offset at, which the document holds; false when they cannot be read.
  const auto readExactly = [&read](uint64_t at, char* out, size_t n) {
    for (size_t done = 0; done < n;) {
      const ssize_t got = read(at + done, out + done, n - done);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  };
  // The reader of [from, to), as Stream wants it.
  const auto partReader = [&](uint64_t from, uint64_t to) {
    return [&readExactly, &failed, at = from, to](char* out, size_t want) mutable -> ssize_t {
      const size_t n = size_t(std::min<uint64_t>(want, to - at));
      if (!readExactly(at, out, n)) {
        failed = true;
        return -1;
      }
      at += n;
      return ssize_t(n);
    };
  };
  // Parts begin at a "<Track" (or at the start). The scan of the whole document
  // stops at every '<' outside a complete Track tag, a comment, a CDATA section or
  // an instruction, and a complete tag holds no '<' after its first byte; so a part
  // beginning at one reads exactly what the whole would, unless one of those three
  // starts in the part before and ends beyond it. Then the document is read on one
  // thread.
  std::vector<uint64_t> bounds{0};
  {
    constexpr size_t kWindow = size_t(64) << 10;
    std::unique_ptr<char[]> window(new char[kWindow]);
    for (int t = 1; t < threads; ++t) {
      uint64_t at = std::max(bounds.back(), size / uint64_t(threads) * uint64_t(t));
      uint64_t found = size;
      while (at < size) {
        const size_t n = size_t(std::min<uint64_t>(kWindow, size - at));
        if (!readExactly(at, window.get(), n)) return false;
        if (const void* f = memmem(window.get(), n, "<Track", 6)) {
          found = at + uint64_t(static_cast<const char*>(f) - window.get());
          break;
        }
        if (n < kWindow) break;
        at += n - 5;  // a "<Track" cut by the window's end is found in the next
      }
      if (found >= size) break;
      if (found > bounds.back()) bounds.push_back(found);
    }
  }
  bounds.push_back(size);
  const size_t parts = bounds.size() - 1;

  // Each part's entries go straight into their final slots, from the count of
  // its tags.
  std::vector<size_t> counts(parts);
  std::atomic<bool> crosses{false};
  RunParts(parts, [&](size_t i) {
    bool c = false;
    size_t count = 0;
    Stream(
        partReader(bounds[i], bounds[i + 1]), kPartBlock,
        [&](const char* data, size_t n, bool atEnd) {
          return size_t(CountTrackTags(data, data + n, atEnd, count, c) - data);
        },
        [](const char*, size_t, bool) {});
    counts[i] = count;
    if (c && i + 1 < parts) crosses = true;
  });
  if (failed) return false;
  if (crosses) {
    oneThread = true;
    return true;
  }
  std::vector<size_t> first(parts + 1, 0);
  for (size_t i = 0; i < parts; ++i) first[i + 1] = first[i] + counts[i];
  const size_t total = first[parts];

  List.clear();
  List.shrink_to_fit();
  List.reserve(total);
  {
    // The slots' pages are first touched by all threads at once: faulting them in
    // while constructing, on one thread, costs several times as much.
    char* raw = reinterpret_cast<char*>(List.data());
    const size_t bytes = total * sizeof(TPlaylistEntry), step = bytes / parts + 1;
    RunParts(parts, [&](size_t i) {
      const size_t from = std::min(bytes, i * step);
      std::memset(raw + from, 0, std::min(bytes, from + step) - from);
    });
  }
  List.resize(total);

  std::vector<size_t> made(parts);
  RunParts(parts, [&](size_t i) {
    TXmlScanner scanner(List.data() + first[i], counts[i]);
    Stream(
        partReader(bounds[i], bounds[i + 1]), kPartBlock,
        [&](const char* data, size_t n, bool atEnd) { return scanner.Scan(data, n, atEnd); },
        [](const char*, size_t, bool) {});
    made[i] = scanner.Made();
  });
#if defined(__GLIBC__)
  // Each thread freed its read buffer and caches into a heap of its own, where
  // they would stay resident beside the library for as long as it is open.
  malloc_trim(0);
#endif
  if (failed) return false;
  // More tags than counted: the document changed between the readings.
  for (size_t i = 0; i < parts; ++i)
    if (made[i] > counts[i]) return false;
  // Broken tags leave slots empty at the end of their part: close the gaps.
  size_t to = made[0];
  for (size_t i = 1; i < parts; ++i) {
    if (to != first[i])
      std::move(List.begin() + ptrdiff_t(first[i]), List.begin() + ptrdiff_t(first[i] + made[i]),
                List.begin() + ptrdiff_t(to));
    to += made[i];
  }
  List.resize(to);
  return true;
}

int ThreadsFor(int threads, uint64_t size) {
  if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  // Parts of a megabyte at least.
  constexpr uint64_t kMinPart = uint64_t(1) << 20;
  return int(std::min<uint64_t>(uint64_t(threads), size / kMinPart + 1));
}

}  // namespace

void TTrackBase::ParseXmlParallel(const char* data, size_t size, int threads,
                                  std::vector<TPlaylistEntry>& List) {
  threads = ThreadsFor(threads, size);
  bool oneThread = true;
  const bool ok = threads > 1 && ParseParallel(
                                     [&](uint64_t offset, char* out, size_t want) {
                                       const size_t n = size_t(std::min<uint64_t>(want, size - offset));
                                       std::memcpy(out, data + offset, n);
                                       return ssize_t(n);
                                     },
                                     size, threads, List, oneThread);
  if (!ok || oneThread) ParseXml(data, size, List);
}

bool TTrackBase::LoadBaseParallel(const QString& FN, std::vector<TPlaylistEntry>& List, int threads,
                                  QString* errorText) {
  if (LowerExtension(FN) != QLatin1String(".xml")) return LoadBase(FN, List, errorText);
  List.clear();
  if (errorText) errorText->clear();
  TFileHandle file(FN);
  struct stat st {};
  if (!file.IsOpen() || ::fstat(file.Fd(), &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = !file.IsOpen() ? errno : S_ISDIR(st.st_mode) ? EISDIR : errno;
    if (errorText) *errorText = FileErrorText(FN, error);
    return false;
  }
  // Anything unusual (a read error, a file that changed size or content between
  // the readings) goes to the single-threaded loader, which says what happened.
  const uint64_t size = uint64_t(std::max<off_t>(st.st_size, 0));
  threads = ThreadsFor(threads, size);
  if (threads <= 1) return LoadBase(FN, List, errorText);
  bool oneThread = false;
  const bool ok = ParseParallel(
      [&](uint64_t offset, char* out, size_t want) -> ssize_t {
        // A read that ends before the size taken at the start fails the parallel
        // reading: the file changed.
        for (;;) {
          const ssize_t n = ::pread(file.Fd(), out, want, off_t(offset));
          if (n < 0 && errno == EINTR) continue;
          return n;
        }
      },
      size, threads, List, oneThread);
  char probe;
  if (!ok || oneThread || ::pread(file.Fd(), &probe, 1, off_t(size)) != 0) return LoadBase(FN, List, errorText);
  return true;
}

void TTrackBase::ParseDfs(const char* data, size_t size, std::vector<TPlaylistEntry>& List) {
  List.clear();
  const size_t records = size / kDfsRecord;
  List.reserve(records);
  for (size_t i = 0; i < records; ++i) DfsEntry(data + i * kDfsRecord, List.emplace_back());
}

bool WriteLibraryFile(const QString& fileName, size_t count, const TEntryAt& entryAt, QString* errorText) {
  if (IsDfsLibraryName(fileName)) {
    if (errorText)
      *errorText =
          QStringLiteral("A library is saved in XML only and cannot be written as \"%1\"; save it as \"%2\".")
              .arg(fileName, XmlLibraryName(fileName));
    return false;
  }
  TAtomicFileWriter file(fileName);
  if (!file.Open()) {
    if (errorText) *errorText = file.ErrorText();
    return false;
  }
  TXmlOut out(file);
  out.Lit(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList xmlns=\"tracks\">\r\n<Version "
      "version=\"1\"/>\r\n");
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    WriteTrack(out, entryAt(i));
    ok = out.FlushIfFull();
  }
  out.Lit("</TracksList>\r\n");
  ok = ok && out.Flush() && file.Commit();
  if (!ok && errorText) *errorText = file.ErrorText();
  return ok;
}

bool IsXmlLibraryName(const QString& fileName) { return LowerExtension(fileName) == QLatin1String(".xml"); }

bool IsDfsLibraryName(const QString& fileName) { return LowerExtension(fileName) == QLatin1String(".dfs"); }

QString XmlLibraryName(const QString& fileName) {
  if (IsXmlLibraryName(fileName)) return fileName;
  if (IsDfsLibraryName(fileName)) return fileName.left(fileName.size() - 4) + QStringLiteral(".xml");
  return fileName + QStringLiteral(".xml");
}
