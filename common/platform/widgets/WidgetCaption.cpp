#include "WidgetCaption.h"

#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBox>

bool WriteWidgetCaption(QObject* object, const QString& caption) {
  auto* page = qobject_cast<QWidget*>(object);
  if (!page) return false;
  // A tab page sits in the tab widget's internal stack.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr) {
    const int index = tabs->indexOf(page);
    if (index < 0) return false;
    tabs->setTabText(index, caption);
    return true;
  }
  // A tool box keeps its pages in a scroll area of their own.
  for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
    if (auto* box = qobject_cast<QToolBox*>(w)) {
      const int index = box->indexOf(page);
      if (index < 0) return false;
      box->setItemText(index, caption);
      return true;
    }
  }
  return false;
}
