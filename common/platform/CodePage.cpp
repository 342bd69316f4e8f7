#include "CodePage.h"

#include <QHash>
#include <QLocale>
#include <array>
#include <iconv.h>
#include <atomic>
#include <mutex>
#include <vector>

#include "IniFile.h"

namespace platform {
namespace {

// A single-byte code page as two tables, built once through iconv, so that
// conversions are lock-free and safe from any thread.
struct TCodeTable {
  QByteArray name;
  std::array<char16_t, 256> toUnicode{};
  QHash<char16_t, char> fromUnicode;
};

QByteArray DerivedName() {
  const QByteArray env = qgetenv("AIRVANE_CODEPAGE");
  if (!env.isEmpty()) return env;
  const QString lang = QLocale::system().name().section('_', 0, 0).toLower();
  static const char* const cp1251[] = {"ru", "uk", "be", "bg", "sr", "mk"};
  static const char* const cp1250[] = {"pl", "cs", "sk", "hu", "ro", "hr", "sl"};
  for (const char* l : cp1251)
    if (lang == QLatin1String(l)) return "CP1251";
  for (const char* l : cp1250)
    if (lang == QLatin1String(l)) return "CP1250";
  if (lang == QLatin1String("tr")) return "CP1254";
  if (lang == QLatin1String("el")) return "CP1253";
  return "CP1252";
}

TCodeTable* Build(const QByteArray& name) {
  auto* t = new TCodeTable;
  t->name = name;
  iconv_t cd = iconv_open("UTF-16LE", name.constData());
  if (cd == iconv_t(-1)) {
    t->name = "CP1252";
    cd = iconv_open("UTF-16LE", "CP1252");
  }
  for (int b = 0; b < 256; ++b) {
    char in = char(b);
    char out[4] = {};
    char* pin = &in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t u = (b < 0x80) ? char16_t(b) : char16_t(0xFFFD);
    if (cd != iconv_t(-1) && iconv(cd, &pin, &inLeft, &pout, &outLeft) != size_t(-1) && outLeft == 2)
      u = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
    else if (b >= 0x80)
      u = char16_t(b);  // undefined byte: keep it visible as Latin-1
    t->toUnicode[b] = u;
  }
  if (cd != iconv_t(-1)) iconv_close(cd);
  for (int b = 255; b >= 0; --b) t->fromUnicode.insert(t->toUnicode[b], char(b));
  return t;
}

std::mutex gMutex;
std::atomic<TCodeTable*> gTable{nullptr};
// Every table ever built stays reachable and is never freed: another thread
// may still be reading the one that a change of code page replaced, also while
// static objects are destroyed at exit.
std::vector<TCodeTable*>* const gTables = new std::vector<TCodeTable*>;

const TCodeTable& Table() {
  TCodeTable* t = gTable.load(std::memory_order_acquire);
  if (t) return *t;
  std::lock_guard lock(gMutex);
  t = gTable.load(std::memory_order_relaxed);
  if (!t) {
    t = Build(DerivedName());
    gTables->push_back(t);
    gTable.store(t, std::memory_order_release);
  }
  return *t;
}

}  // namespace

QByteArray AnsiCodePageName() { return Table().name; }

void SetAnsiCodePage(const QByteArray& name) {
  std::lock_guard lock(gMutex);
  TCodeTable* t = Build(name.isEmpty() ? DerivedName() : name);
  gTables->push_back(t);
  gTable.store(t, std::memory_order_release);
}

QByteArray UseInstallationCodePage(const QString& settingsFile) {
  const QString section = QStringLiteral("Settings"), key = QStringLiteral("CodePage");
  TIniFile ini(settingsFile);
  const QByteArray stored = ini.ReadString(section, key).trimmed().toLatin1();
  if (stored.isEmpty()) {
    ini.WriteString(section, key, QString::fromLatin1(AnsiCodePageName()));
  } else if (stored.compare(AnsiCodePageName(), Qt::CaseInsensitive) != 0) {
    SetAnsiCodePage(stored);
  }
  return AnsiCodePageName();
}

QString AnsiToUnicode(const char* data, qsizetype length) {
  const TCodeTable& t = Table();
  QString s(length, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(s.data());
  for (qsizetype i = 0; i < length; ++i) out[i] = t.toUnicode[uint8_t(data[i])];
  return s;
}

QByteArray UnicodeToAnsi(const QString& text) {
  const TCodeTable& t = Table();
  QByteArray b(text.size(), Qt::Uninitialized);
  const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = in[i];
    if (c < 0x80) {
      b[i] = char(c);
      continue;
    }
    auto it = t.fromUnicode.constFind(c);
    b[i] = it == t.fromUnicode.constEnd() ? '?' : it.value();
  }
  return b;
}

}  // namespace platform
