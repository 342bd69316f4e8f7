#include "ShellWidgets.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <algorithm>

bool BrowseForFolder(QString& path, QWidget* parent) {
  if (!path.isEmpty() && !QFileInfo(path).isDir()) path.clear();
  QFileDialog dialog(parent ? parent : QApplication::activeWindow(), QStringLiteral("Select Directory"),
                     path);
  dialog.setObjectName(QStringLiteral("BrowseForFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
  path = chosen.first();
  return true;
}

namespace {

// Drops the first folder of a folder part ("/a/b/" -> "/.../b/", "/.../b/" -> "/.../").
// The root folder alone ("/") holds no folder and goes as a whole, or a file in
// the root would never shrink.
QString CutFirstDirectory(QString dir, QChar sep) {
  if (dir == sep) return {};
  const QString ellipsis = QStringLiteral("...") + sep;
  const bool root = dir.startsWith(sep);
  if (root) dir.remove(0, 1);
  if (dir.startsWith(ellipsis)) dir.remove(0, 4);
  const qsizetype p = dir.indexOf(sep);
  dir = p >= 0 ? ellipsis + dir.mid(p + 1) : QString();
  if (root) dir.prepend(sep);
  return dir;
}

}  // namespace

QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int width) {
  // Windows paths keep their own separator.
  const QChar sep = (path.contains(u'\\') && !path.contains(u'/')) || (path.size() > 1 && path[1] == u':')
                        ? QChar(u'\\')
                        : QChar(u'/');
  QString drive = path.size() >= 2 && path[1] == u':' ? path.left(2) : QString();
  const qsizetype lastSep = path.lastIndexOf(sep);
  const QString name = path.mid(std::max(lastSep + 1, drive.size()));
  QString dir = lastSep >= drive.size() ? path.mid(drive.size(), lastSep + 1 - drive.size()) : QString();
  const QString rootEllipsis = sep + QStringLiteral("...") + sep;
  QString result = drive + dir + name;
  while ((!dir.isEmpty() || !drive.isEmpty()) && metrics.horizontalAdvance(result) > width) {
    if (dir == rootEllipsis) {
      drive.clear();
      dir = QStringLiteral("...") + sep;
    } else if (dir.isEmpty()) {
      drive.clear();
    } else {
      dir = CutFirstDirectory(dir, sep);
    }
    result = drive + dir + name;
  }
  return result;
}

void ShowInitErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("InitErrorBox"));
  box.exec();
}
