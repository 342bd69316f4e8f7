#include "Translation.h"

#include <QFileInfo>
#include <QMetaProperty>
#include <QObject>
#include <array>
#include <mutex>

#include "DataFolder.h"
#include "IniFile.h"

QString TranslationFilePath(const QString& langCode, const QString& fileName) {
  return ProgramFolder() + QStringLiteral("Lang/") + langCode + u'/' + fileName;
}

namespace {

bool IsWritableString(const QMetaProperty& p) {
  return p.isValid() && p.isWritable() && p.typeId() == QMetaType::QString;
}

QMetaProperty FindProperty(const QObject* object, const QString& name) {
  const QMetaObject* meta = object->metaObject();
  const int exact = meta->indexOfProperty(name.toLatin1().constData());
  if (exact >= 0) return meta->property(exact);
  for (int i = 0; i < meta->propertyCount(); ++i)
    if (name.compare(QLatin1String(meta->property(i).name()), Qt::CaseInsensitive) == 0)
      return meta->property(i);
  return {};
}

// The property that shows an object's caption. Edit fields hold the user's text,
// not a caption, and are left alone.
QMetaProperty CaptionProperty(const QObject* object) {
  for (const char* editor : {"QLineEdit", "QAbstractSpinBox", "QComboBox", "QTextEdit", "QPlainTextEdit"})
    if (object->inherits(editor)) return {};
  const bool window = object->inherits("QDialog") || object->inherits("QDockWidget") ||
                      object->inherits("QMdiSubWindow") ||
                      (object->isWidgetType() && (!object->parent() || !object->parent()->isWidgetType()));
  if (window) return FindProperty(object, QStringLiteral("windowTitle"));
  for (const char* name : {"text", "title"}) {
    const QMetaProperty p = FindProperty(object, QLatin1String(name));
    if (IsWritableString(p)) return p;
  }
  return {};
}

// Another window (a dialog or main window parented to this one) has its own
// section: it is a control of this window only by its own name, and its
// children are not reached.
bool IsOtherWindow(const QObject* object) {
  return object->inherits("QDialog") || object->inherits("QMainWindow");
}

// The first object of each name, in tree order.
void CollectControls(const QObject* parent, QHash<QString, QObject*>& byName) {
  for (QObject* child : parent->children()) {
    const QString name = child->objectName().toLower();
    if (!name.isEmpty() && !byName.contains(name)) byName.insert(name, child);
    if (!IsOtherWindow(child)) CollectControls(child, byName);
  }
}

TCaptionWriter gCaptionWriter = nullptr;

QMetaProperty TargetProperty(const QObject* object, const QString& propertyName) {
  if (propertyName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
    return CaptionProperty(object);
  if (propertyName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
    return FindProperty(object, QStringLiteral("toolTip"));
  return FindProperty(object, propertyName);
}

}  // namespace

void ApplyTranslationSection(QObject* window, const QString& translationFile, const QString& section,
                             const QString& propertyName) {
  if (!window || !QFileInfo::exists(translationFile)) return;
  const platform::TIniFile ini(translationFile);
  const QStringList keys = ini.ReadSection(section);
  if (keys.isEmpty()) return;
  QHash<QString, QObject*> byName;
  CollectControls(window, byName);
  for (const QString& key : keys) {
    QObject* target = byName.value(key.toLower());
    if (!target) continue;
    if (gCaptionWriter && propertyName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0 &&
        gCaptionWriter(target, ini.ReadString(section, key, QStringLiteral("~no~val~"))))
      continue;
    const QMetaProperty property = TargetProperty(target, propertyName);
    if (!IsWritableString(property)) continue;
    property.write(target, ini.ReadString(section, key, QStringLiteral("~no~val~")));
  }
}

void SetCaptionWriter(TCaptionWriter writer) { gCaptionWriter = writer; }

TTranslationStrings::TTranslationStrings(const QString& translationFile, const QString& section) {
  if (!QFileInfo::exists(translationFile)) return;
  const platform::TIniFile ini(translationFile);
  for (const QString& key : ini.ReadSection(section)) {
    const QString lower = key.toLower();
    if (!FTexts.contains(lower)) FTexts.insert(lower, ini.ReadString(section, key));
  }
}

QString TTranslationStrings::Text(const QString& key, const QString& builtIn) const {
  return FTexts.value(key.toLower(), builtIn);
}

QString TTranslationStrings::Text(int index, const QString& builtIn) const {
  return Text(QStringLiteral("s") + QString::number(index), builtIn);
}

namespace {

std::mutex gMessagesMutex;
std::array<QString, kSharedMessageCount> gMessages;
bool gMessagesLoaded = false;

}  // namespace

QString SharedMessageDefault(int index) {
  // s7 and s8 begin with the Latin capital B, as the suite's player has them.
  switch (index) {
    case 0:
      return QStringLiteral("Ошибка: генератор не запущен!");
    case 1:
      return QStringLiteral("Сохранить текущий плейлист?");
    case 2:
      return QStringLiteral("Ошибка: база не запущена! Функция поиска в базе будет недоступна.");
    case 3:
      return QStringLiteral("Треков");
    case 4:
      return QStringLiteral("Больше ничего не найдено!");
    case 5:
      return QStringLiteral("Детектор тишины");
    case 6:
      return QStringLiteral("Приоритет");
    case 7:
      return QStringLiteral("Bкл");
    case 8:
      return QStringLiteral("Bыкл");
    case 9:
      return QStringLiteral("Настройки вступят в силу после перезапуска программы");
    case 10:
      return QStringLiteral("Внимание! Удалятся файлы с диска. Продолжить?");
    case 12:
      return QStringLiteral("Ошибка: не введено имя файла или команды!");
    case 13:
      return QStringLiteral("Ошибка: плейлист не может быть запущен поверх эфира!");
    case 18:
      return QStringLiteral("Male");
    case 19:
      return QStringLiteral("Female");
    case 20:
      return QStringLiteral("Group");
    default:
      return {};
  }
}

void LoadSharedMessages(const QString& langIniFile) {
  const TTranslationStrings strings(langIniFile);
  std::lock_guard lock(gMessagesMutex);
  for (int i = 0; i < kSharedMessageCount; ++i)
    gMessages[size_t(i)] = strings.Text(i, SharedMessageDefault(i));
  gMessagesLoaded = true;
}

QString SharedMessage(int index) {
  if (index < 0 || index >= kSharedMessageCount) return {};
  std::lock_guard lock(gMessagesMutex);
  return gMessagesLoaded ? gMessages[size_t(index)] : SharedMessageDefault(index);
}
