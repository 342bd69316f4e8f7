#pragma once
// Captions that live outside the widget that is named for them.
#include <QString>

class QObject;

// Sets the label of a tab page (a page of a QTabWidget or an item of a QToolBox)
// to caption; false for any other object, which keeps its own caption property.
// Matches the caption writer of the translation step (Translation.h).
bool WriteWidgetCaption(QObject* object, const QString& caption);
