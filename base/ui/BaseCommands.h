#pragma once
// The library window's commands of adding, maintenance and export: adding
// folders and files (menus and dropped files) with the add progress window,
// the count pass, Delete from list + file, Remove duplicates, Remove entries
// for non-existent files, Update info from tags, Export to player, Save as
// playlist and Copy files to a folder. Each handler reads the controls, calls
// the core and shows the result; the work runs in base/core.
#include <QObject>
#include <QStringList>
#include <functional>

class TBase_main_window;
class TProgressForm;
class TProgress_window;

// What the commands ask of the user outside the window; tests replace them.
struct TBaseCommandDialogs {
  // A folder, empty when cancelled; start is the folder shown first.
  std::function<QString(QWidget*, const QString& start)> folder;
  // Files to add, empty when cancelled.
  std::function<QStringList(QWidget*, const QString& filter)> files;
  std::function<void(QWidget*, const QString& caption, const QString& text)> information;
  // Moves a file to the desktop's trash; false when it could not.
  std::function<bool(const QString&)> trash;
};
TBaseCommandDialogs StandardCommandDialogs();

class TBaseCommands : public QObject {
  Q_OBJECT
 public:
  // Enables the window's commands of this unit and connects them.
  explicit TBaseCommands(TBase_main_window* window);
  ~TBaseCommands() override;
  void SetDialogs(TBaseCommandDialogs dialogs) { FDialogs = std::move(dialogs); }
  TProgressForm* PFrm() const { return FPFrm; }
  // The add progress window while one is shown, else nullptr.
  TProgress_window* AddProgress() const { return FAddProgress; }
  // Called with the add progress window each time it is shown (tests drive it from here).
  std::function<void(TProgress_window*)> OnAddProgressShown;
  // Called as the scan enters each folder, with the number of files found.
  std::function<void(size_t found)> OnScanFolder;

  void aAddFolderExecute();
  void aAddFileExecute();
  void AddFolder(const QString& folder);
  // Add file and dropped files: each file by type and duplicate check, then
  // the count pass over the new entries.
  void AddFiles(const QStringList& files);
  // Dropped names: folders are added one by one, media files together.
  void DropFiles(const QStringList& names);
  void CountAllTime(bool onlyNew);
  void aDeleteFileExecute();
  void aRemoveDupesExecute();
  void aRemoveMissingExecute();
  void aUpdateInfoExecute();
  void aExportExecute();
  void aSavePlaylistExecute();
  void aCopyFilesExecute();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TProgress_window* OpenAddProgress();
  void CloseAddProgress();
  void LibraryChanged();
  void ReportResult(size_t removed);
  std::vector<size_t> SelectedRows() const;
  void RestoreSelection(long focused, long firstSelected);

  TBase_main_window& W;
  TBaseCommandDialogs FDialogs;
  TProgressForm* FPFrm;
  TProgress_window* FAddProgress = nullptr;
  QString FLastCopyFolder;
  const QObject* FWindowObject = nullptr;
  const QObject* FListView = nullptr;
  const QObject* FListViewport = nullptr;
};
