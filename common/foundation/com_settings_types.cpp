#include "com_settings_types.h"

void TPlFileType::Assign(const TSettingsItem& source) {
  CheckAssignable(source);
  const auto& from = static_cast<const TPlFileType&>(source);
  FIsMix = from.FIsMix;
  FIsFadeOut = from.FIsFadeOut;
  FIsFadeIn = from.FIsFadeIn;
  FMix = from.FMix;
  FFadeOut = from.FFadeOut;
  FFadeIn = from.FFadeIn;
}

TFileTypesArray::TFileTypesArray() {
  for (int i = 0; i < 2; ++i) {
    TPlFileType& type = Add();
    type.SetId(QStringLiteral("Type%1").arg(i));
    type.SetName(QStringLiteral("Type %1").arg(i));
    type.SetColor(clBlack);
  }
  TPlFileType& commercial = Add();
  commercial.SetId(QStringLiteral("Commercial"));
  commercial.SetName(QStringLiteral("Commercial"));
  commercial.SetColor(8816262);
  TPlFileType& jingle = Add();
  jingle.SetId(QStringLiteral("Jingle"));
  jingle.SetName(QStringLiteral("Jingle"));
  jingle.SetColor(clNavy);
  FScratch.push_back(std::make_unique<TPlFileType>());
}

TFileTypesArray::~TFileTypesArray() = default;
