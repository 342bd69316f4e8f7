#include "SettingsStream.h"

#include <QFile>
#include <QHash>
#include <QMetaEnum>
#include <QMetaProperty>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "AtomicFile.h"
#include "CodePage.h"
#include "FileRead.h"
#include "SettingsObject.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kLineLength = 64;      // characters of a string value per line
constexpr int kMaxLineBytes = 4096;  // the reader's line buffer
constexpr int kMaxNesting = 32;      // objects, collections and lists inside each other

// ---- The properties of an object ---------------------------------------------

enum class TPropKind {
  Unsupported,
  Bool,
  Int,
  UInt,
  Int64,
  Float,
  Double,
  String,
  Enum,
  Set,
  Object,
  Collection
};

TPropKind KindOf(const QMetaProperty& prop) {
  if (prop.isEnumType()) return prop.isFlagType() ? TPropKind::Set : TPropKind::Enum;
  const QMetaType type = prop.metaType();
  if (type.flags().testFlag(QMetaType::PointerToQObject)) {
    const QMetaObject* meta = type.metaObject();
    return meta && meta->inherits(&TSettingsCollection::staticMetaObject) ? TPropKind::Collection
                                                                          : TPropKind::Object;
  }
  switch (type.id()) {
    case QMetaType::Bool:
      return TPropKind::Bool;
    case QMetaType::Int:
      return TPropKind::Int;
    case QMetaType::UInt:
      return TPropKind::UInt;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return TPropKind::Int64;
    case QMetaType::Float:
      return TPropKind::Float;
    case QMetaType::Double:
      return TPropKind::Double;
    case QMetaType::QString:
      return TPropKind::String;
    default:
      return TPropKind::Unsupported;
  }
}

QString ClassInfo(const QMetaObject* meta, const QString& key) {
  const int index = meta->indexOfClassInfo(key.toUtf8().constData());
  return index < 0 ? QString() : QString::fromUtf8(meta->classInfo(index).value());
}

QString SymbolTable(const QMetaObject* meta, const QMetaProperty& prop) {
  return ClassInfo(meta, QStringLiteral("Symbols:") + QLatin1String(prop.name()));
}

// Enumerations and sets are held as 32-bit integers.
int32_t ReadEnumValue(const QObject& object, const QMetaProperty& prop) {
  const QVariant value = prop.read(&object);
  int32_t raw = 0;
  if (value.metaType().sizeOf() == int(sizeof raw)) std::memcpy(&raw, value.constData(), sizeof raw);
  return raw;
}

bool WriteEnumValue(QObject& object, const QMetaProperty& prop, int32_t raw) {
  if (prop.metaType().sizeOf() != int(sizeof raw)) return false;
  return prop.write(&object, QVariant(prop.metaType(), &raw));
}

QObject* ReadObject(const QObject& object, const QMetaProperty& prop) {
  return prop.read(&object).value<QObject*>();
}

bool EnumKeyValue(const QMetaEnum& metaEnum, const QString& name, int32_t& value) {
  for (int i = 0; i < metaEnum.keyCount(); ++i) {
    if (name.compare(QLatin1String(metaEnum.key(i)), Qt::CaseInsensitive) == 0) {
      value = metaEnum.value(i);
      return true;
    }
  }
  return false;
}

// ---- Writing ------------------------------------------------------------------

QString Indent(int level) { return QString(level * 2, QLatin1Char(' ')); }

bool IsQuotable(char16_t c) { return c >= 32 && c <= 127 && c != u'\''; }

// Pieces of at most kLineLength characters per line; long values start on a
// line of their own one level deeper than the key.
QString StringValue(const QString& text, int level) {
  QString out;
  const qsizetype length = text.size();
  const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
  if (length > kLineLength) out += kCrLf + Indent(level + 1);
  qsizetype i = 0;
  qsizetype lineStart = 0;
  while (i < length) {
    bool lineBreak = false;
    if (IsQuotable(s[i])) {
      const qsizetype runStart = i;
      do ++i;
      while (i < length && IsQuotable(s[i]) && i - lineStart < kLineLength);
      if (i - lineStart >= kLineLength) lineBreak = true;
      out += QLatin1Char('\'') + text.mid(runStart, i - runStart) + QLatin1Char('\'');
    } else {
      out += QLatin1Char('#') + QString::number(unsigned(s[i]));
      ++i;
      if (i - lineStart >= kLineLength) lineBreak = true;
    }
    if (lineBreak && i < length) {
      out += QStringLiteral(" +") + kCrLf + Indent(level + 1);
      lineStart = i;
    }
  }
  return out;
}

// Fixed notation with 18 decimals of the value rounded to at most 16 significant
// digits, so 0.09 is written 0.090000000000000000 and not with its binary tail.
// Empty for a value too small to show at 18 decimals.
QString FloatValue(double value) {
  constexpr int kDecimals = 18;
  constexpr int kDigits = 16;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", kDigits - 1, value);
  int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  const int digits = std::min(kDigits, exponent + 1 + kDecimals);
  const bool negative = value < 0;
  if (digits <= 0) return {};  // nothing left at 18 decimals: written like 0, that is not at all
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
  exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  QByteArray mantissa;
  for (const char* p = buffer; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantissa += *p;
  QByteArray whole;
  QByteArray fraction;
  if (exponent >= 0) {
    whole = mantissa.left(exponent + 1);
    if (whole.size() < exponent + 1) whole += QByteArray(exponent + 1 - whole.size(), '0');
    fraction = mantissa.mid(exponent + 1);
  } else {
    whole = "0";
    fraction = QByteArray(-exponent - 1, '0') + mantissa;
  }
  if (fraction.size() < kDecimals) fraction += QByteArray(kDecimals - fraction.size(), '0');
  fraction.truncate(kDecimals);
  return QString::fromLatin1((negative ? "-" : "") + whole + "." + fraction);
}

QString SetValue(const QMetaEnum& metaEnum, int32_t value) {
  QStringList names;
  for (int i = 0; i < metaEnum.keyCount(); ++i) {
    const int bit = metaEnum.value(i);
    if (bit != 0 && (value & bit) == bit) names << QLatin1String(metaEnum.key(i));
  }
  return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A declared default, as the class info gives it; empty when the key has none.
std::optional<int64_t> DeclaredDefault(const QMetaObject* meta, const QMetaProperty& prop, TPropKind kind) {
  const QString text = ClassInfo(meta, QStringLiteral("Default:") + QLatin1String(prop.name())).trimmed();
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const int64_t number = text.toLongLong(&ok);
  if (ok) return number;
  int32_t value = 0;
  if (kind == TPropKind::Enum && EnumKeyValue(prop.enumerator(), text, value)) return value;
  if (kind == TPropKind::Set && text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
    int32_t bits = 0;
    for (const QString& name : text.mid(1, text.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      if (!EnumKeyValue(prop.enumerator(), name.trimmed(), value)) return std::nullopt;
      bits |= value;
    }
    return bits;
  }
  if (SettingsSymbolValue(SymbolTable(meta, prop), text, value)) return value;
  return std::nullopt;
}

// What the writer and the reader need to know of one key, worked out once per class.
struct TKey {
  QMetaProperty Prop;
  TPropKind Kind = TPropKind::Unsupported;
  bool Stored = true;
  std::optional<int64_t> Default;
  QString Symbols;
  QString Name;
};

struct TClassKeys {
  std::vector<TKey> Keys;      // declaration order, base class first
  QHash<QString, int> ByName;  // lower-case name -> index in Keys
};

const TClassKeys& KeysOf(const QMetaObject* meta) {
  static std::mutex mutex;
  static std::unordered_map<const QMetaObject*, std::unique_ptr<TClassKeys>> classes;
  std::lock_guard lock(mutex);
  std::unique_ptr<TClassKeys>& entry = classes[meta];
  if (!entry) {
    entry = std::make_unique<TClassKeys>();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
      TKey key;
      key.Prop = meta->property(i);
      key.Kind = KindOf(key.Prop);
      key.Stored = key.Prop.isStored();
      key.Symbols = SymbolTable(meta, key.Prop);
      key.Default = DeclaredDefault(meta, key.Prop, key.Kind);
      key.Name = QLatin1String(key.Prop.name());
      entry->ByName.insert(key.Name.toLower(), int(entry->Keys.size()));
      entry->Keys.push_back(std::move(key));
    }
  }
  return *entry;
}

class TTextWriter {
 public:
  QString Text;

  void WriteObject(const QObject& object) {
    Text += QStringLiteral("object ");
    if (!object.objectName().isEmpty()) Text += object.objectName() + QStringLiteral(": ");
    Text += QLatin1String(object.metaObject()->className()) + kCrLf;
    WriteProperties(object, QString(), 1);
    Text += QStringLiteral("end") + kCrLf;
  }

 private:
  void WriteProperties(const QObject& object, const QString& prefix, int level) {
    for (const TKey& key : KeysOf(object.metaObject()).Keys) {
      if (!key.Stored) continue;
      const QString path = prefix + key.Name;
      if (key.Kind == TPropKind::Object) {
        if (const QObject* nested = ReadObject(object, key.Prop))
          WriteProperties(*nested, path + QLatin1Char('.'), level);
        continue;
      }
      if (key.Kind == TPropKind::Collection) {
        if (const auto* list = qobject_cast<const TSettingsCollection*>(ReadObject(object, key.Prop)))
          WriteCollection(*list, path, level);
        continue;
      }
      const std::optional<QString> value = ScalarValue(object, key, level);
      if (value) Text += Indent(level) + path + QStringLiteral(" = ") + *value + kCrLf;
    }
  }

  void WriteCollection(const TSettingsCollection& list, const QString& path, int level) {
    Text += Indent(level) + path + QStringLiteral(" = <");
    for (int k = 0; k < list.Count(); ++k) {
      Text += kCrLf + Indent(level + 1) + QStringLiteral("item") + kCrLf;
      WriteProperties(list.ItemAt(k), QString(), level + 2);
      Text += Indent(level + 1) + QStringLiteral("end");
    }
    Text += QStringLiteral(">") + kCrLf;
  }

  // The value text, or nothing when the key is left out.
  static std::optional<QString> ScalarValue(const QObject& object, const TKey& key, int level) {
    const QMetaProperty& prop = key.Prop;
    const TPropKind kind = key.Kind;
    const std::optional<int64_t>& def = key.Default;
    switch (kind) {
      case TPropKind::Bool:
        return prop.read(&object).toBool() ? QStringLiteral("True") : QStringLiteral("False");
      case TPropKind::Int:
      case TPropKind::UInt: {
        const QVariant v = prop.read(&object);
        const int64_t value = kind == TPropKind::Int ? int64_t(v.toInt()) : int64_t(v.toUInt());
        if (def && *def == value) return std::nullopt;
        const QString symbol = SettingsSymbolName(key.Symbols, int32_t(value));
        return symbol.isEmpty() ? QString::number(value) : symbol;
      }
      case TPropKind::Int64: {
        const QVariant v = prop.read(&object);
        if (prop.metaType().id() == QMetaType::ULongLong) {
          const qulonglong value = v.toULongLong();
          return value == 0 ? std::nullopt : std::optional<QString>(QString::number(value));
        }
        const qlonglong value = v.toLongLong();
        return value == 0 ? std::nullopt : std::optional<QString>(QString::number(value));
      }
      case TPropKind::Float:
      case TPropKind::Double: {
        const double value =
            kind == TPropKind::Float ? double(prop.read(&object).toFloat()) : prop.read(&object).toDouble();
        // Not-a-number and infinities have no form a reader accepts: left out like 0.
        if (value == 0 || !std::isfinite(value)) return std::nullopt;
        const QString text = FloatValue(value);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
      }
      case TPropKind::String: {
        const QString value = prop.read(&object).toString();
        if (value.isEmpty()) return std::nullopt;
        return StringValue(value, level);
      }
      case TPropKind::Enum: {
        const int32_t value = ReadEnumValue(object, prop);
        if (def && *def == value) return std::nullopt;
        const char* key = prop.enumerator().valueToKey(value);
        return key ? QString::fromLatin1(key) : QString::number(value);
      }
      case TPropKind::Set: {
        const int32_t value = ReadEnumValue(object, prop);
        if (def && *def == value) return std::nullopt;
        return SetValue(prop.enumerator(), value);
      }
      default:
        return std::nullopt;
    }
  }
};

// ---- The serial form of a file ----------------------------------------------

struct TSerialItem;

struct TSerialValue {
  enum TKind { Integer, Float, String, Ident, True, False, Nil, Null, Set, Collection, List, Binary };
  TKind Kind = Integer;
  int64_t Int = 0;
  double Real = 0;
  QString Text;                      // String, Ident
  QStringList Names;                 // Set
  std::vector<TSerialItem> Items;    // Collection
  std::vector<TSerialValue> Values;  // List
  QByteArray Bytes;                  // Binary
};

struct TSerialProperty {
  QString Path;
  TSerialValue Value;
};

struct TSerialItem {
  std::vector<TSerialProperty> Properties;
};

struct TSerialObject {
  QString ClassName;
  QString Name;
  std::vector<TSerialProperty> Properties;
  std::vector<TSerialObject> Children;
};

class TParseError {
 public:
  QString Message;
};

// ---- Reading ------------------------------------------------------------------

bool IsIdentStart(QChar c) { return c == QLatin1Char('_') || c.isLetter(); }
bool IsIdentChar(QChar c) { return c == QLatin1Char('_') || c.isLetterOrNumber(); }
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsHexDigit(QChar c) {
  return IsDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

uint32_t DigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return u - u'A' + 10;
}

// A name the header line can carry.
bool IsValidName(const QString& name) {
  if (name.isEmpty()) return true;
  if (!IsIdentStart(name.front())) return false;
  for (QChar c : name)
    if (!IsIdentChar(c)) return false;
  return true;
}

class TParser {
 public:
  explicit TParser(const QString& text) : FText(text) { Next(); }

  TSerialObject ParseRoot() {
    TSerialObject root;
    ParseObject(root, 0);
    return root;
  }

 private:
  enum class TToken { End, Symbol, String, Integer, Float, Char };

  const QString& FText;
  qsizetype FPos = 0;
  int FLine = 1;
  TToken FToken = TToken::End;
  QString FTokenText;  // symbol, string value, or the character
  int64_t FInt = 0;
  double FReal = 0;

  [[noreturn]] void Fail(const QString& message) const {
    throw TParseError{QStringLiteral("%1 on line %2").arg(message).arg(FLine)};
  }

  QChar At(qsizetype pos) const { return pos < FText.size() ? FText.at(pos) : QChar(); }

  void SkipBlanks() {
    while (FPos < FText.size()) {
      const QChar c = FText.at(FPos);
      if (c == QLatin1Char('\n'))
        ++FLine;
      else if (c.unicode() > 32)
        break;
      ++FPos;
    }
  }

  void Next() {
    SkipBlanks();
    FTokenText.clear();
    if (FPos >= FText.size()) {
      FToken = TToken::End;
      return;
    }
    const QChar c = FText.at(FPos);
    if (IsIdentStart(c)) {
      const qsizetype start = FPos;
      while (FPos < FText.size() && IsIdentChar(FText.at(FPos))) ++FPos;
      FTokenText = FText.mid(start, FPos - start);
      FToken = TToken::Symbol;
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
      ReadString();
    } else if (c == QLatin1Char('$')) {
      ReadHex();
    } else if (IsDigit(c) || (c == QLatin1Char('-') && IsDigit(At(FPos + 1)))) {
      ReadNumber();
    } else {
      FTokenText = c;
      FToken = TToken::Char;
      ++FPos;
    }
  }

  // Quoted runs and #codes without blanks between them make one string.
  void ReadString() {
    QString value;
    for (;;) {
      const QChar c = At(FPos);
      if (c == QLatin1Char('\'')) {
        ++FPos;
        for (;;) {
          if (FPos >= FText.size()) Fail(QStringLiteral("Invalid string constant"));
          const QChar q = FText.at(FPos);
          if (q == QLatin1Char('\r') || q == QLatin1Char('\n'))
            Fail(QStringLiteral("Invalid string constant"));
          ++FPos;
          if (q == QLatin1Char('\'')) {
            if (At(FPos) != QLatin1Char('\'')) break;
            ++FPos;
          }
          value += q;
        }
      } else if (c == QLatin1Char('#')) {
        ++FPos;
        uint32_t code = 0;
        const bool hex = At(FPos) == QLatin1Char('$');
        if (hex) ++FPos;
        const qsizetype start = FPos;
        while (hex ? IsHexDigit(At(FPos)) : IsDigit(At(FPos))) {
          code = code * (hex ? 16 : 10) + DigitValue(At(FPos));
          if (code > 0x10FFFF) Fail(QStringLiteral("Invalid string constant"));
          ++FPos;
        }
        if (FPos == start) Fail(QStringLiteral("Invalid string constant"));
        if (code > 0xFFFF) {
          value += QChar(QChar::highSurrogate(code));
          value += QChar(QChar::lowSurrogate(code));
        } else {
          value += QChar(char16_t(code));
        }
      } else {
        break;
      }
    }
    FTokenText = value;
    FToken = TToken::String;
  }

  void ReadHex() {
    ++FPos;
    const qsizetype start = FPos;
    while (IsHexDigit(At(FPos))) ++FPos;
    bool ok = false;
    const qulonglong value = FText.mid(start, FPos - start).toULongLong(&ok, 16);
    if (!ok) Fail(QStringLiteral("Invalid integer value"));
    FInt = int64_t(value);
    FToken = TToken::Integer;
  }

  void ReadNumber() {
    const qsizetype start = FPos;
    if (At(FPos) == QLatin1Char('-')) ++FPos;
    bool isFloat = false;
    while (IsDigit(At(FPos))) ++FPos;
    // A point makes a floating-point number even with no digits after it ("2.").
    if (At(FPos) == QLatin1Char('.')) {
      isFloat = true;
      ++FPos;
      while (IsDigit(At(FPos))) ++FPos;
    }
    if ((At(FPos) == QLatin1Char('e') || At(FPos) == QLatin1Char('E'))) {
      qsizetype p = FPos + 1;
      if (At(p) == QLatin1Char('+') || At(p) == QLatin1Char('-')) ++p;
      if (IsDigit(At(p))) {
        isFloat = true;
        FPos = p;
        while (IsDigit(At(FPos))) ++FPos;
      }
    }
    const QString number = FText.mid(start, FPos - start);
    const QChar type = At(FPos).toLower();
    const bool typed = type == QLatin1Char('s') || type == QLatin1Char('c') || type == QLatin1Char('d');
    if (typed && !IsIdentChar(At(FPos + 1))) {
      isFloat = true;
      ++FPos;
    }
    bool ok = false;
    if (isFloat) {
      FReal = number.toDouble(&ok);
      if (!ok || !std::isfinite(FReal)) Fail(QStringLiteral("Invalid floating point value"));
      if (typed && type == QLatin1Char('c')) FReal = std::round(FReal * 10000.0) / 10000.0;
      FToken = TToken::Float;
    } else {
      FInt = number.toLongLong(&ok);
      if (!ok) Fail(QStringLiteral("Invalid integer value"));
      FToken = TToken::Integer;
    }
  }

  bool IsChar(char c) const { return FToken == TToken::Char && FTokenText == QLatin1Char(c); }
  bool IsKeyword(const char* word) const {
    return FToken == TToken::Symbol && FTokenText.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
  }
  void ExpectChar(char c) {
    if (!IsChar(c)) Fail(QStringLiteral("'%1' expected").arg(QLatin1Char(c)));
    Next();
  }
  QString ExpectSymbol() {
    if (FToken != TToken::Symbol) Fail(QStringLiteral("Identifier expected"));
    QString name = FTokenText;
    Next();
    return name;
  }
  void CheckDepth(int depth) const {
    if (depth > kMaxNesting) Fail(QStringLiteral("Nesting too deep"));
  }

  void ParseObject(TSerialObject& object, int depth) {
    CheckDepth(depth);
    if (!IsKeyword("object") && !IsKeyword("inherited") && !IsKeyword("inline"))
      Fail(QStringLiteral("'object' expected"));
    Next();
    QString first = ExpectSymbol();
    if (IsChar(':')) {
      Next();
      object.Name = first;
      object.ClassName = ExpectSymbol();
    } else {
      object.ClassName = first;
    }
    if (IsChar('[')) {
      Next();
      if (FToken != TToken::Integer) Fail(QStringLiteral("Integer expected"));
      Next();
      ExpectChar(']');
    }
    for (;;) {
      if (IsKeyword("end")) {
        // The reader stops here: whatever follows the object (an INI section) is not its concern.
        if (depth > 0) Next();
        return;
      }
      if (IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline")) {
        object.Children.emplace_back();
        ParseObject(object.Children.back(), depth + 1);
        continue;
      }
      if (FToken == TToken::End) Fail(QStringLiteral("'end' expected"));
      object.Properties.push_back(ParseProperty(depth));
    }
  }

  TSerialProperty ParseProperty(int depth) {
    TSerialProperty prop;
    prop.Path = ExpectSymbol();
    while (IsChar('.')) {
      Next();
      prop.Path += QLatin1Char('.') + ExpectSymbol();
    }
    ExpectChar('=');
    prop.Value = ParseValue(depth + 1);
    return prop;
  }

  TSerialValue ParseValue(int depth) {
    CheckDepth(depth);
    TSerialValue value;
    switch (FToken) {
      case TToken::Integer:
        value.Kind = TSerialValue::Integer;
        value.Int = FInt;
        Next();
        return value;
      case TToken::Float:
        value.Kind = TSerialValue::Float;
        value.Real = FReal;
        Next();
        return value;
      case TToken::String:
        value.Kind = TSerialValue::String;
        value.Text = FTokenText;
        Next();
        while (IsChar('+')) {
          Next();
          if (FToken != TToken::String) Fail(QStringLiteral("String expected"));
          value.Text += FTokenText;
          Next();
        }
        return value;
      case TToken::Symbol:
        if (IsKeyword("True"))
          value.Kind = TSerialValue::True;
        else if (IsKeyword("False"))
          value.Kind = TSerialValue::False;
        else if (IsKeyword("nil"))
          value.Kind = TSerialValue::Nil;
        else if (IsKeyword("Null"))
          value.Kind = TSerialValue::Null;
        else
          value.Kind = TSerialValue::Ident;
        value.Text = FTokenText;
        Next();
        return value;
      case TToken::Char:
        break;
      case TToken::End:
        Fail(QStringLiteral("Value expected"));
    }
    if (IsChar('[')) {
      value.Kind = TSerialValue::Set;
      Next();
      if (!IsChar(']')) {
        for (;;) {
          value.Names << ExpectSymbol();
          if (IsChar(']')) break;
          ExpectChar(',');
        }
      }
      Next();
      return value;
    }
    if (IsChar('(')) {
      value.Kind = TSerialValue::List;
      Next();
      while (!IsChar(')')) value.Values.push_back(ParseValue(depth + 1));
      Next();
      return value;
    }
    if (IsChar('<')) {
      value.Kind = TSerialValue::Collection;
      Next();
      while (!IsChar('>')) {
        if (!IsKeyword("item")) Fail(QStringLiteral("'item' expected"));
        Next();
        if (IsChar('[')) {  // the item's number is not needed
          Next();
          if (FToken != TToken::Integer) Fail(QStringLiteral("Integer expected"));
          Next();
          ExpectChar(']');
        }
        TSerialItem item;
        while (!IsKeyword("end")) {
          if (FToken == TToken::End) Fail(QStringLiteral("'end' expected"));
          item.Properties.push_back(ParseProperty(depth + 1));
        }
        Next();
        value.Items.push_back(std::move(item));
      }
      Next();
      return value;
    }
    if (IsChar('{')) {
      value.Kind = TSerialValue::Binary;
      ParseBinary(value.Bytes);
      return value;
    }
    Fail(QStringLiteral("Invalid property value"));
  }

  // Reads the hexadecimal digits straight from the text: blanks and line breaks may separate them.
  void ParseBinary(QByteArray& bytes) {
    QByteArray digits;
    for (;;) {
      if (FPos >= FText.size()) Fail(QStringLiteral("Invalid binary value"));
      const QChar c = FText.at(FPos++);
      if (c == QLatin1Char('}')) break;
      if (c == QLatin1Char('\n')) ++FLine;
      if (c.unicode() <= 32) continue;
      if (!IsHexDigit(c)) Fail(QStringLiteral("Invalid binary value"));
      digits += char(c.unicode());
    }
    if (digits.size() % 2 != 0) Fail(QStringLiteral("Invalid binary value"));
    bytes = QByteArray::fromHex(digits);
    Next();
  }
};

// The text of a file: UTF-8 after its mark, else the ANSI code page; any other
// byte-order mark and any line beyond the reader's buffer are refused.
bool DecodeText(const QByteArray& bytes, QString& text, QString& error) {
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    error = QStringLiteral("ANSI or UTF8 encoding expected");
    return false;
  }
  const bool utf8 = bytes.startsWith("\xEF\xBB\xBF");
  const qsizetype start = utf8 ? 3 : 0;
  const char* data = bytes.constData();
  qsizetype lineStart = start;
  int line = 1;
  for (qsizetype i = start; i <= bytes.size(); ++i) {
    if (i < bytes.size() && data[i] != '\n') continue;
    qsizetype end = i;
    if (end > lineStart && data[end - 1] == '\r') --end;
    if (end - lineStart > kMaxLineBytes) {
      error = QStringLiteral("Line too long on line %1").arg(line);
      return false;
    }
    lineStart = i + 1;
    ++line;
  }
  text = utf8 ? QString::fromUtf8(bytes.constData() + start, bytes.size() - start)
              : platform::AnsiToUnicode(bytes);
  return true;
}

// ---- Assigning the serial form to an object --------------------------------

class TAssignFailure {
 public:
  QString Message;
};

const TKey* FindKey(const QObject& object, const QString& name) {
  const TClassKeys& keys = KeysOf(object.metaObject());
  const auto found = keys.ByName.constFind(name.toLower());
  return found == keys.ByName.constEnd() ? nullptr : &keys.Keys[size_t(found.value())];
}

void AssignProperties(QObject& object, const std::vector<TSerialProperty>& properties, bool component);

[[noreturn]] void InvalidValue() { throw TAssignFailure{QStringLiteral("Invalid property value")}; }

void AssignValue(QObject& object, const TKey& key, const TSerialValue& value) {
  const QMetaProperty& prop = key.Prop;
  const TPropKind kind = key.Kind;
  bool written = true;
  switch (kind) {
    case TPropKind::Bool:
      if (value.Kind != TSerialValue::True && value.Kind != TSerialValue::False) InvalidValue();
      written = prop.write(&object, value.Kind == TSerialValue::True);
      break;
    case TPropKind::Int:
    case TPropKind::UInt: {
      int64_t number = 0;
      int32_t symbol = 0;
      if (value.Kind == TSerialValue::Integer)
        number = value.Int;
      else if (value.Kind == TSerialValue::Ident && SettingsSymbolValue(key.Symbols, value.Text, symbol))
        number = symbol;
      else
        InvalidValue();
      const int64_t high =
          kind == TPropKind::Int ? std::numeric_limits<int32_t>::max() : std::numeric_limits<uint32_t>::max();
      if (number < std::numeric_limits<int32_t>::min() || number > high) InvalidValue();
      written = kind == TPropKind::Int ? prop.write(&object, int32_t(number))
                                       : prop.write(&object, uint32_t(number));
      break;
    }
    case TPropKind::Int64:
      if (value.Kind != TSerialValue::Integer) InvalidValue();
      written = prop.metaType().id() == QMetaType::ULongLong ? prop.write(&object, qulonglong(value.Int))
                                                             : prop.write(&object, qlonglong(value.Int));
      break;
    case TPropKind::Float:
    case TPropKind::Double: {
      double number = 0;
      if (value.Kind == TSerialValue::Integer)
        number = double(value.Int);
      else if (value.Kind == TSerialValue::Float)
        number = value.Real;
      else
        InvalidValue();
      if (kind == TPropKind::Float) {
        const float single = float(number);
        if (!std::isfinite(single)) InvalidValue();
        written = prop.write(&object, single);
      } else {
        written = prop.write(&object, number);
      }
      break;
    }
    case TPropKind::String:
      if (value.Kind != TSerialValue::String) InvalidValue();
      written = prop.write(&object, value.Text);
      break;
    case TPropKind::Enum: {
      int32_t number = 0;
      if (value.Kind != TSerialValue::Ident || !EnumKeyValue(prop.enumerator(), value.Text, number))
        InvalidValue();
      written = WriteEnumValue(object, prop, number);
      break;
    }
    case TPropKind::Set: {
      if (value.Kind != TSerialValue::Set) InvalidValue();
      int32_t bits = 0;
      for (const QString& name : value.Names) {
        int32_t bit = 0;
        if (!EnumKeyValue(prop.enumerator(), name, bit)) InvalidValue();
        bits |= bit;
      }
      written = WriteEnumValue(object, prop, bits);
      break;
    }
    case TPropKind::Collection: {
      if (value.Kind != TSerialValue::Collection) InvalidValue();
      auto* list = qobject_cast<TSettingsCollection*>(ReadObject(object, prop));
      if (!list) InvalidValue();
      // An empty list keeps the items the constructor placed.
      if (value.Items.empty()) break;
      list->Clear();
      for (const TSerialItem& item : value.Items) AssignProperties(list->AddItem(), item.Properties, false);
      break;
    }
    case TPropKind::Object:
    case TPropKind::Unsupported:
      InvalidValue();
  }
  if (!written) InvalidValue();
}

void AssignProperties(QObject& object, const std::vector<TSerialProperty>& properties, bool component) {
  for (const TSerialProperty& property : properties) {
    const QStringList steps = property.Path.split(QLatin1Char('.'));
    QObject* target = &object;
    for (qsizetype s = 0; s + 1 < steps.size(); ++s) {
      const TKey* step = FindKey(*target, steps[s]);
      QObject* nested = step && step->Kind == TPropKind::Object ? ReadObject(*target, step->Prop) : nullptr;
      if (!nested) throw TAssignFailure{QStringLiteral("Invalid property path")};
      target = nested;
    }
    // A component's name can be given as a key too.
    if (component && steps.size() == 1 && qobject_cast<TSettingsComponent*>(target) &&
        property.Path.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
      if (property.Value.Kind != TSerialValue::String || !IsValidName(property.Value.Text)) InvalidValue();
      target->setObjectName(property.Value.Text);
      continue;
    }
    const TKey* key = FindKey(*target, steps.last());
    if (!key) throw TAssignFailure{QStringLiteral("Property %1 does not exist").arg(property.Path)};
    AssignValue(*target, *key, property.Value);
  }
}

}  // namespace

QByteArray SettingsObjectToText(const QObject& object) {
  TTextWriter writer;
  writer.WriteObject(object);
  bool ascii = true;
  for (QChar c : writer.Text) {
    if (c.unicode() > 127) {
      ascii = false;
      break;
    }
  }
  return ascii ? writer.Text.toLatin1() : QByteArray("\xEF\xBB\xBF") + writer.Text.toUtf8();
}

bool SaveSettingsObject(const QObject& object, const QString& fileName, QString* error) {
  const QByteArray text = SettingsObjectToText(object);
  TAtomicFileWriter file(fileName);
  if (!file.Open()) {
    if (error) *error = QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.ErrorText());
    return false;
  }
  if (!file.Write(text.constData(), size_t(text.size())) || !file.Commit()) {
    if (error) *error = QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.ErrorText());
    return false;
  }
  return true;
}

bool LoadSettingsObjectFromText(QObject& object, const QByteArray& text, QString* error) {
  QString message;
  QString decoded;
  if (!DecodeText(text, decoded, message)) {
    if (error) *error = message;
    return false;
  }
  TSerialObject root;
  try {
    TParser parser(decoded);
    root = parser.ParseRoot();
  } catch (const TParseError& e) {
    if (error) *error = e.Message;
    return false;
  }
  object.setObjectName(root.Name);
  try {
    AssignProperties(object, root.Properties, true);
  } catch (const TAssignFailure& e) {
    if (error) *error = e.Message;
    return false;
  }
  return true;
}

bool LoadSettingsObject(QObject& object, const QString& fileName, QString* error) {
  QByteArray bytes;
  QString reason;
  switch (platform::ReadWholeFile(fileName, bytes, platform::kMaxTextFileSize, &reason)) {
    case platform::TReadResult::Read:
      return LoadSettingsObjectFromText(object, bytes, error);
    case platform::TReadResult::Missing:
      if (error) *error = QStringLiteral("\"%1\" does not exist").arg(fileName);
      return false;
    case platform::TReadResult::Failed:
      if (error) *error = reason;
      return false;
  }
  return false;
}
