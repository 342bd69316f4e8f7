#pragma once
// Shell routines that need the window system.
#include <QString>

class QFontMetrics;
class QWidget;

// The folder picker ("Select Directory"). Opens on path when it names an existing
// folder; a path that does not exist is cleared first and stays empty when the
// user cancels. True and path set when the user confirmed a folder.
bool BrowseForFolder(QString& path, QWidget* parent = nullptr);

// Shortens a path for a label of the given width: the leading folders give way
// to "..." one by one, then the drive, until it fits or only the file name is
// left. Works with '/' paths and with Windows paths ("C:\a\b\name").
QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int width);

// The start-up error box: no owner, error icon, caption "Error" (for
// SetInitErrorReporter of DataFolder.h).
void ShowInitErrorBox(const QString& text);
