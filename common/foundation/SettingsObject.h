#pragma once
// Building blocks of the settings objects. A settings object publishes its keys
// as Q_PROPERTYs in declaration order, base class first; SaveSettingsObject and
// LoadSettingsObject (SettingsStream.h) walk them through QMetaObject.
//
// What the writer needs beyond the property itself is class info on the
// declaring class (inherited by subclasses):
//   Q_CLASSINFO("Default:<key>", "<value>")   a declared default: an integer,
//       enumeration or set equal to it is not written. The value is written as
//       in a file ("0", "fpDefault", "[]").
//   Q_CLASSINFO("Symbols:<key>", "Color")     an integer that is written by
//       name when the table has one ("Color" or "Charset"), else in decimal.
// A property declared with STORED false is never written.
//
// Nested objects (fonts) are properties holding a QObject pointer; collections
// are properties holding a TSettingsCollection pointer. Both are owned by the
// object that publishes them and live as long as it does.
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// A published key with a private field F<name>, a getter <name>() and a setter
// Set<name>(). The initial value is the constructor's default; it is not a
// declared default (see Default: class info above).
#define SETTINGS_PROPERTY(type, name, init)              \
  Q_PROPERTY(type name MEMBER F##name)                   \
 public:                                                 \
  type name() const { return F##name; }                  \
  void Set##name(const type& value) { F##name = value; } \
                                                         \
 private:                                                \
  type F##name = init;

// A published nested object or collection, owned by the publishing object and
// reached through <name>(); the file addresses its keys as <name>.<key>.
#define SETTINGS_OBJECT(type, name)                    \
  Q_PROPERTY(type* name READ name##Object CONSTANT)    \
 public:                                               \
  type& name() { return *F##name; }                    \
  const type& name() const { return *F##name; }        \
                                                       \
 private:                                              \
  type* name##Object() const { return F##name.get(); } \
  std::unique_ptr<type> F##name = std::make_unique<type>();

// Colours: an RGB value 0x00BBGGRR, or a system colour 0xFF0000nn (nn = the
// system colour index), or one of the two special values.
inline constexpr int32_t clBlack = 0x000000;
inline constexpr int32_t clMaroon = 0x000080;
inline constexpr int32_t clGreen = 0x008000;
inline constexpr int32_t clOlive = 0x008080;
inline constexpr int32_t clNavy = 0x800000;
inline constexpr int32_t clPurple = 0x800080;
inline constexpr int32_t clTeal = 0x808000;
inline constexpr int32_t clGray = 0x808080;
inline constexpr int32_t clSilver = 0xC0C0C0;
inline constexpr int32_t clRed = 0x0000FF;
inline constexpr int32_t clLime = 0x00FF00;
inline constexpr int32_t clYellow = 0x00FFFF;
inline constexpr int32_t clBlue = 0xFF0000;
inline constexpr int32_t clFuchsia = 0xFF00FF;
inline constexpr int32_t clAqua = 0xFFFF00;
inline constexpr int32_t clWhite = 0xFFFFFF;
inline constexpr int32_t clNone = 0x1FFFFFFF;
inline constexpr int32_t clDefault = 0x20000000;
inline constexpr int32_t clWindow = int32_t(0xFF000005);
inline constexpr int32_t clWindowText = int32_t(0xFF000008);
inline constexpr int32_t clBtnFace = int32_t(0xFF00000F);

// Font character sets.
inline constexpr int32_t ANSI_CHARSET = 0;
inline constexpr int32_t DEFAULT_CHARSET = 1;
inline constexpr int32_t RUSSIAN_CHARSET = 204;

// The symbolic name of a value in the table "Color" or "Charset"; empty when none.
QString SettingsSymbolName(const QString& table, int32_t value);
// The value of a symbolic name (case-insensitive); false when the table has none.
bool SettingsSymbolValue(const QString& table, const QString& name, int32_t& value);

// Copies every stored key of source onto target, an object of the same class:
// nested objects key by key, collections item by item.
void AssignSettings(const QObject& source, QObject& target);

// Base of every object saved to a file of its own. Its name (objectName) goes
// into the header line, never into a key.
class TSettingsComponent : public QObject {
  Q_OBJECT
  Q_CLASSINFO("Default:Tag", "0")
  SETTINGS_PROPERTY(int32_t, Tag, 0)
 public:
  TSettingsComponent() = default;
};

// Base of collection items. Assign copies every stored key of an item of the
// same class; an item of another class is refused with TAssignError.
class TAssignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSettingsItem : public QObject {
  Q_OBJECT
 public:
  TSettingsItem() = default;
  virtual void Assign(const TSettingsItem& source);

 protected:
  // Throws TAssignError unless source is of this object's class.
  void CheckAssignable(const TSettingsItem& source) const;
};

// An ordered list of items of one class, owned by the collection.
class TSettingsCollection : public QObject {
  Q_OBJECT
 public:
  TSettingsCollection() = default;
  ~TSettingsCollection() override;

  int Count() const { return int(FItems.size()); }
  TSettingsItem& ItemAt(int index) const { return *FItems.at(size_t(index)); }
  // Appends an item holding its class's defaults.
  TSettingsItem& AddItem();
  void Delete(int index);
  void Clear() { FItems.clear(); }

 protected:
  virtual std::unique_ptr<TSettingsItem> CreateItem() const = 0;

 private:
  std::vector<std::unique_ptr<TSettingsItem>> FItems;
};

template <class TItem>
class TSettingsCollectionOf : public TSettingsCollection {
 public:
  TItem& Add() { return static_cast<TItem&>(AddItem()); }
  TItem& Items(int index) const { return static_cast<TItem&>(ItemAt(index)); }

 protected:
  std::unique_ptr<TSettingsItem> CreateItem() const override { return std::make_unique<TItem>(); }
};

// A font as the settings files keep it. Size is derived from Height at 96 dots
// per inch and never written.
class TSettingsFont : public QObject {
  Q_OBJECT
  Q_CLASSINFO("Symbols:Charset", "Charset")
  Q_CLASSINFO("Symbols:Color", "Color")
  Q_CLASSINFO("Default:Orientation", "0")
  Q_CLASSINFO("Default:Pitch", "fpDefault")
 public:
  enum TFontPitch : int32_t { fpDefault, fpVariable, fpFixed };
  Q_ENUM(TFontPitch)
  enum TFontStyle : int32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
  Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
  Q_FLAG(TFontStyles)

  SETTINGS_PROPERTY(int32_t, Charset, DEFAULT_CHARSET)
  SETTINGS_PROPERTY(int32_t, Color, clWindowText)
  SETTINGS_PROPERTY(int32_t, Height, -11)
  SETTINGS_PROPERTY(QString, Name, QStringLiteral("Tahoma"))
  SETTINGS_PROPERTY(int32_t, Orientation, 0)
  SETTINGS_PROPERTY(TFontPitch, Pitch, fpDefault)
  Q_PROPERTY(int32_t Size READ Size WRITE SetSize STORED false)
  Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)

 public:
  TSettingsFont() = default;
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style) { FStyle = style; }
  // Points: -Height * 72 / 96, rounded.
  int32_t Size() const;
  void SetSize(int32_t points);
  void Assign(const TSettingsFont& source);

 private:
  TFontStyles FStyle;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TSettingsFont::TFontStyles)
