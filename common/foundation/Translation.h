#pragma once
// Translation files: INI files under ProgramFolder() + "Lang/<code>/".
// "Captions"-type sections name controls (by objectName) and give their texts;
// "Strings"-type sections hold message texts by key.
#include <QHash>
#include <QString>
#include <QStringList>

class QObject;

// ProgramFolder() + "Lang/" + code + "/" + fileName.
QString TranslationFilePath(const QString& langCode, const QString& fileName);

// Applies one "Captions"-type section to a window: each key names a descendant
// of window (objectName, case-insensitive; the window itself is not changed,
// and of a dialog or main window parented to it only its caption is reached) and
// its value becomes that object's text property. propertyName "Caption" means
// the caption the object shows: text (labels, buttons, actions), title (group
// boxes, menus) or windowTitle (dialogs, dock widgets, top-level widgets); edit
// fields have no caption. Any other name is taken as a property name, compared
// case-insensitively. Keys naming no object, and objects without such a
// writable string property, are skipped. A missing file changes nothing.
void ApplyTranslationSection(QObject* window, const QString& translationFile, const QString& section,
                             const QString& propertyName);

// Sets captions that no property holds (the label of a tab page); true when it
// set one. The window layer installs WriteWidgetCaption (WidgetCaption.h).
using TCaptionWriter = bool (*)(QObject* object, const QString& caption);
// Consulted first for every control a "Caption" section names; nullptr for none.
void SetCaptionWriter(TCaptionWriter writer);

// Message texts of one "Strings"-type section with built-in defaults.
class TTranslationStrings {
 public:
  TTranslationStrings() = default;
  // Reads the section once; a missing file or section leaves every text built in.
  TTranslationStrings(const QString& translationFile, const QString& section = QStringLiteral("Strings"));
  // The translated text of key, or builtIn when the file has none.
  QString Text(const QString& key, const QString& builtIn) const;
  // Key "s" + index.
  QString Text(int index, const QString& builtIn) const;
  bool IsEmpty() const { return FTexts.isEmpty(); }

 private:
  QHash<QString, QString> FTexts;  // lower-cased key -> text
};

// The shared message table lang.ini [Strings] s0..s20 (texts for the suite's
// player; none of the three programs shows them).
inline constexpr int kSharedMessageCount = 21;
// The built-in text of key s<index>; empty for an index without one.
QString SharedMessageDefault(int index);
// Loads the table from a lang.ini (built-in texts for what it lacks).
void LoadSharedMessages(const QString& langIniFile);
// The loaded (or built-in) text of s<index>; empty outside 0..20.
QString SharedMessage(int index);
