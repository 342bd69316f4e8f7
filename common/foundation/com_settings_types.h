#pragma once
// Category file types of a user profile ("Commercial", "Jingle", ...). What a
// category does at play-out belongs to the main player program; the companions
// only create, stream and free them.
#include "SettingsObject.h"

class TPlFileType : public TSettingsItem {
  Q_OBJECT
  Q_CLASSINFO("Symbols:Color", "Color")
  SETTINGS_PROPERTY(QString, Name, {})
  SETTINGS_PROPERTY(QString, Id, {})
  SETTINGS_PROPERTY(int32_t, Color, clBlack)
  SETTINGS_PROPERTY(int32_t, Amp, 0)
  SETTINGS_PROPERTY(float, Mix, 0)
  SETTINGS_PROPERTY(float, FadeOut, 0)
  SETTINGS_PROPERTY(float, FadeIn, 0)
  SETTINGS_PROPERTY(bool, IsMix, false)
  SETTINGS_PROPERTY(bool, IsFadeOut, false)
  SETTINGS_PROPERTY(bool, IsFadeIn, false)

 public:
  TPlFileType() = default;
  // Copies only the mix and fade keys (IsMix, IsFadeOut, IsFadeIn, Mix, FadeOut,
  // FadeIn); Name, Id, Color and Amp stay. Another class: TAssignError.
  void Assign(const TSettingsItem& source) override;
};

// Holds the four default categories from construction: "Type 0", "Type 1",
// "Commercial" (grey) and "Jingle" (navy).
class TFileTypesArray : public TSettingsCollectionOf<TPlFileType> {
  Q_OBJECT
 public:
  TFileTypesArray();
  ~TFileTypesArray() override;

 private:
  // Working list of one item, never stored.
  std::vector<std::unique_ptr<TPlFileType>> FScratch;
};
