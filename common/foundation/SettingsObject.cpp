#include "SettingsObject.h"

#include <QMetaProperty>
#include <array>
#include <cmath>

namespace {

struct TSymbol {
  int32_t value;
  const char* name;
};

// In the order the names are looked up when writing: the first name of a value wins.
constexpr std::array kColorSymbols{
    TSymbol{clBlack, "clBlack"},
    TSymbol{clMaroon, "clMaroon"},
    TSymbol{clGreen, "clGreen"},
    TSymbol{clOlive, "clOlive"},
    TSymbol{clNavy, "clNavy"},
    TSymbol{clPurple, "clPurple"},
    TSymbol{clTeal, "clTeal"},
    TSymbol{clGray, "clGray"},
    TSymbol{clSilver, "clSilver"},
    TSymbol{clRed, "clRed"},
    TSymbol{clLime, "clLime"},
    TSymbol{clYellow, "clYellow"},
    TSymbol{clBlue, "clBlue"},
    TSymbol{clFuchsia, "clFuchsia"},
    TSymbol{clAqua, "clAqua"},
    TSymbol{clWhite, "clWhite"},
    TSymbol{0xC0DCC0, "clMoneyGreen"},
    TSymbol{0xF0CAA6, "clSkyBlue"},
    TSymbol{0xF0FBFF, "clCream"},
    TSymbol{0xA4A0A0, "clMedGray"},
    TSymbol{int32_t(0xFF00000A), "clActiveBorder"},
    TSymbol{int32_t(0xFF000002), "clActiveCaption"},
    TSymbol{int32_t(0xFF00000C), "clAppWorkSpace"},
    TSymbol{int32_t(0xFF000001), "clBackground"},
    TSymbol{clBtnFace, "clBtnFace"},
    TSymbol{int32_t(0xFF000014), "clBtnHighlight"},
    TSymbol{int32_t(0xFF000010), "clBtnShadow"},
    TSymbol{int32_t(0xFF000012), "clBtnText"},
    TSymbol{int32_t(0xFF000009), "clCaptionText"},
    TSymbol{clDefault, "clDefault"},
    TSymbol{int32_t(0xFF00001B), "clGradientActiveCaption"},
    TSymbol{int32_t(0xFF00001C), "clGradientInactiveCaption"},
    TSymbol{int32_t(0xFF000011), "clGrayText"},
    TSymbol{int32_t(0xFF00000D), "clHighlight"},
    TSymbol{int32_t(0xFF00000E), "clHighlightText"},
    TSymbol{int32_t(0xFF00001A), "clHotLight"},
    TSymbol{int32_t(0xFF00000B), "clInactiveBorder"},
    TSymbol{int32_t(0xFF000003), "clInactiveCaption"},
    TSymbol{int32_t(0xFF000013), "clInactiveCaptionText"},
    TSymbol{int32_t(0xFF000018), "clInfoBk"},
    TSymbol{int32_t(0xFF000017), "clInfoText"},
    TSymbol{int32_t(0xFF000004), "clMenu"},
    TSymbol{int32_t(0xFF00001E), "clMenuBar"},
    TSymbol{int32_t(0xFF00001D), "clMenuHighlight"},
    TSymbol{int32_t(0xFF000007), "clMenuText"},
    TSymbol{clNone, "clNone"},
    TSymbol{int32_t(0xFF000000), "clScrollBar"},
    TSymbol{int32_t(0xFF000015), "cl3DDkShadow"},
    TSymbol{int32_t(0xFF000016), "cl3DLight"},
    TSymbol{clWindow, "clWindow"},
    TSymbol{int32_t(0xFF000006), "clWindowFrame"},
    TSymbol{clWindowText, "clWindowText"},
    // Read-only aliases: never written because the names above come first.
    TSymbol{clSilver, "clLtGray"},
    TSymbol{clGray, "clDkGray"},
};

constexpr std::array kCharsetSymbols{
    TSymbol{ANSI_CHARSET, "ANSI_CHARSET"}, TSymbol{DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    TSymbol{2, "SYMBOL_CHARSET"},          TSymbol{77, "MAC_CHARSET"},
    TSymbol{128, "SHIFTJIS_CHARSET"},      TSymbol{129, "HANGEUL_CHARSET"},
    TSymbol{130, "JOHAB_CHARSET"},         TSymbol{134, "GB2312_CHARSET"},
    TSymbol{136, "CHINESEBIG5_CHARSET"},   TSymbol{161, "GREEK_CHARSET"},
    TSymbol{162, "TURKISH_CHARSET"},       TSymbol{163, "VIETNAMESE_CHARSET"},
    TSymbol{177, "HEBREW_CHARSET"},        TSymbol{178, "ARABIC_CHARSET"},
    TSymbol{186, "BALTIC_CHARSET"},        TSymbol{RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
    TSymbol{222, "THAI_CHARSET"},          TSymbol{238, "EASTEUROPE_CHARSET"},
    TSymbol{255, "OEM_CHARSET"},
};

template <size_t N>
QString NameIn(const std::array<TSymbol, N>& table, int32_t value) {
  for (const TSymbol& s : table)
    if (s.value == value) return QString::fromLatin1(s.name);
  return {};
}

template <size_t N>
bool ValueIn(const std::array<TSymbol, N>& table, const QString& name, int32_t& value) {
  for (const TSymbol& s : table) {
    if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
      value = s.value;
      return true;
    }
  }
  return false;
}

void CopyStoredProperties(const QObject& source, QObject& target) {
  const QMetaObject* meta = source.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty prop = meta->property(i);
    if (!prop.isStored()) continue;
    if (prop.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
      QObject* from = prop.read(&source).value<QObject*>();
      QObject* to = prop.read(&target).value<QObject*>();
      if (!from || !to) continue;
      if (auto* fromList = qobject_cast<TSettingsCollection*>(from)) {
        auto* toList = qobject_cast<TSettingsCollection*>(to);
        if (!toList) continue;
        toList->Clear();
        for (int k = 0; k < fromList->Count(); ++k)
          CopyStoredProperties(fromList->ItemAt(k), toList->AddItem());
      } else {
        CopyStoredProperties(*from, *to);
      }
      continue;
    }
    if (prop.isWritable()) prop.write(&target, prop.read(&source));
  }
}

}  // namespace

void AssignSettings(const QObject& source, QObject& target) {
  if (&source != &target) CopyStoredProperties(source, target);
}

QString SettingsSymbolName(const QString& table, int32_t value) {
  if (table == QLatin1String("Color")) return NameIn(kColorSymbols, value);
  if (table == QLatin1String("Charset")) return NameIn(kCharsetSymbols, value);
  return {};
}

bool SettingsSymbolValue(const QString& table, const QString& name, int32_t& value) {
  if (table == QLatin1String("Color")) return ValueIn(kColorSymbols, name, value);
  if (table == QLatin1String("Charset")) return ValueIn(kCharsetSymbols, name, value);
  return false;
}

void TSettingsItem::CheckAssignable(const TSettingsItem& source) const {
  if (source.metaObject() != metaObject())
    throw TAssignError(
        QStringLiteral("Cannot assign a %1 to a %2")
            .arg(QLatin1String(source.metaObject()->className()), QLatin1String(metaObject()->className()))
            .toStdString());
}

void TSettingsItem::Assign(const TSettingsItem& source) {
  CheckAssignable(source);
  if (&source != this) CopyStoredProperties(source, *this);
}

TSettingsCollection::~TSettingsCollection() = default;

TSettingsItem& TSettingsCollection::AddItem() {
  FItems.push_back(CreateItem());
  return *FItems.back();
}

void TSettingsCollection::Delete(int index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

int32_t TSettingsFont::Size() const { return int32_t(std::lround(-double(FHeight) * 72.0 / 96.0)); }

void TSettingsFont::SetSize(int32_t points) { FHeight = -int32_t(std::lround(double(points) * 96.0 / 72.0)); }

void TSettingsFont::Assign(const TSettingsFont& source) {
  if (&source != this) CopyStoredProperties(source, *this);
}
