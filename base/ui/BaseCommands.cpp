#include "BaseCommands.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include "BaseExport.h"
#include "BaseMain.h"
#include "BaseMaintenance.h"
#include "BaseProgress.h"
#include "BaseScan.h"
#include "FileTypes.h"
#include "LibraryModel.h"
#include "M3u.h"
#include "PlayerLink.h"
#include "ShellWidgets.h"
#include "Translation.h"
#include "com_settings.h"

namespace {

const QString kCaption = QStringLiteral("Music Library");

// The events of the window's thread, at most every few tens of milliseconds
// (a scan calls back far more often).
void Pump() {
  static QElapsedTimer last;
  if (last.isValid() && last.elapsed() < 15) return;
  last.start();
  QApplication::processEvents();
}

// The add-files filter as the file dialog takes it: "wav/mp3/... (*.wav *.mp3 ...)".
QString DialogFilterQt() {
  const QString filter = GetDialogFilter();
  const qsizetype bar = filter.indexOf(u'|');
  return filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1).replace(u';', u' ') + u')';
}

}  // namespace

TBaseCommandDialogs StandardCommandDialogs() {
  TBaseCommandDialogs d;
  d.folder = [](QWidget* parent, const QString& start) {
    QString folder = start;
    return BrowseForFolder(folder, parent) ? folder : QString();
  };
  d.files = [](QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, {}, {}, filter);
  };
  d.information = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text);
  };
  d.trash = MoveFileToTrash;
  return d;
}

TBaseCommands::TBaseCommands(TBase_main_window* window)
    : QObject(window), W(*window), FDialogs(StandardCommandDialogs()), FPFrm(new TProgressForm(window)) {
  setObjectName(QStringLiteral("BaseCommands"));
  const std::pair<QAction*, void (TBaseCommands::*)()> commands[] = {
      {W.aAddFolder, &TBaseCommands::aAddFolderExecute},   {W.aAddFile, &TBaseCommands::aAddFileExecute},
      {W.aDeleteFile, &TBaseCommands::aDeleteFileExecute}, {W.aRemoveDupes, &TBaseCommands::aRemoveDupesExecute},
      {W.aRemoveMissing, &TBaseCommands::aRemoveMissingExecute},
      {W.aUpdateInfo, &TBaseCommands::aUpdateInfoExecute}, {W.aExport, &TBaseCommands::aExportExecute},
      {W.aSavePlaylist, &TBaseCommands::aSavePlaylistExecute},
      {W.aCopyFiles, &TBaseCommands::aCopyFilesExecute}};
  for (const auto& [action, handler] : commands) {
    action->setEnabled(true);
    connect(action, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
  }
  W.aRecount->setEnabled(true);
  connect(W.aRecount, &QAction::triggered, this, [this] {
    CountAllTime(W.FSettings ? W.FSettings->OnlyNew() : true);
  });
  W.setAcceptDrops(true);
  W.installEventFilter(this);
  FWindowObject = &W;
  FListView = W.ListView1;
  FListViewport = W.ListView1->viewport();
  W.ListView1->installEventFilter(this);
  // Names dropped on the list land on its viewport.
  W.ListView1->viewport()->installEventFilter(this);
}

TBaseCommands::~TBaseCommands() = default;

void TBaseCommands::LibraryChanged() {
  W.FModel->Reload();
  W.ShowTrackCounts(W.FLibrary.List().Count());
  W.CalcTotalTime(0);
}

// ---- adding ---------------------------------------------------------------------------

TProgress_window* TBaseCommands::OpenAddProgress() {
  FAddProgress = new TProgress_window(&W);
  TProgress_window* p = FAddProgress;
  ApplyTranslationSection(p, TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang_b.ini")),
                          QStringLiteral("Progress.Captions"), QStringLiteral("Caption"));
  p->setWindowTitle(W.Msg("_p_addtracks"));
  p->show();
  if (OnAddProgressShown) OnAddProgressShown(p);
  QApplication::processEvents();
  return p;
}

void TBaseCommands::CloseAddProgress() {
  // The run is over: nothing reads its cancel flag any more.
  delete FAddProgress;
  FAddProgress = nullptr;
  QApplication::processEvents();
}

void TBaseCommands::aAddFolderExecute() {
  const QString folder = FDialogs.folder(&W, W.FSettings ? W.FSettings->LastDir() : QString());
  if (!folder.isEmpty()) AddFolder(folder);
}

void TBaseCommands::AddFolder(const QString& folder) {
  if (W.FSettings) W.FSettings->SetLastDir(folder);
  QElapsedTimer elapsed;
  elapsed.start();
  TProgress_window* p = OpenAddProgress();
  p->SetStep(W.Msg("_p_scanfolders"), true);
  p->Button9->show();
  W.FLibrary.SetModified(true);
  TAddOptions options;
  options.types = {W.aAddAudio->isChecked(), W.aAddVideo->isChecked()};
  options.skipKnown = W.aNoDupes->isChecked();
  options.noEmptyTags = W.FSettings && W.FSettings->NoEmptyTags();
  // The files are read while the scan goes on; once it has ended the window
  // shows the reading, with a cancel of its own.
  TScanReport report;
  std::atomic<bool> addCancel{false};
  bool reading = false;
  const TAddResult r = ScanAndAdd(
      W.FLibrary.List(), folder, options, LibraryFileNames(W.FLibrary.List()), p->Cancel(), addCancel,
      [&](const QString& dir, size_t found) {
        p->SetFolder(dir);
        W.ShowTrackCounts(found);
        if (OnScanFolder) OnScanFolder(found);
        Pump();
      },
      [&](size_t done, size_t total) {
        if (!reading) {
          reading = true;
          p->SetStep(W.Msg("_p_readtags"), false);
          p->ClearCancel();
        }
        p->SetPercent(total ? int(done * 100 / total) : 0);
        QApplication::processEvents();
        if (p->Cancel()) addCancel = true;
      },
      &report);
  LibraryChanged();
  CloseAddProgress();
  if (!(W.FSettings && W.FSettings->NoError()))
    for (const QString& f : r.unreadable) FDialogs.information(&W, {}, QStringLiteral("Error! File: ") + f);
  if (!report.unencodable.isEmpty())
    W.FDialogs.error(&W, QStringLiteral("Error"),
                     QStringLiteral("These names cannot be read on this system and were skipped:\n") +
                         report.unencodable.mid(0, 20).join(u'\n'));
  if (!W.FSettings || W.FSettings->CountTime()) CountAllTime(W.FSettings ? W.FSettings->OnlyNew() : true);
  W.CalcTotalTime(0);
  W.StatusPanel2->setText(QStringLiteral("Build time: ") + FormatHourMinSec(elapsed.elapsed()));
  auto* timer3 = W.findChild<QTimer*>(QStringLiteral("Timer3"));
  if (!timer3) {
    timer3 = new QTimer(&W);
    timer3->setObjectName(QStringLiteral("Timer3"));
    timer3->setInterval(30000);
    connect(timer3, &QTimer::timeout, &W, [this] { W.StatusPanel2->clear(); });
  }
  timer3->start();
}

void TBaseCommands::aAddFileExecute() {
  const QStringList files = FDialogs.files(&W, DialogFilterQt());
  if (!files.isEmpty()) AddFiles(files);
}

void TBaseCommands::AddFiles(const QStringList& files) {
  std::vector<TCandidate> candidates;
  QSet<QString> inThisAdd;
  for (const QString& f : files) {
    // A file chosen twice is added once, as the duplicate check per file does.
    if (W.aNoDupes->isChecked() && inThisAdd.contains(f)) continue;
    inThisAdd.insert(f);
    const QFileInfo fi(f);
    candidates.push_back({fi.absoluteFilePath(), fi.isFile() ? fi.size() : 0});
  }
  TAddOptions options;
  options.types = {W.aAddAudio->isChecked(), W.aAddVideo->isChecked()};
  options.skipKnown = W.aNoDupes->isChecked();
  options.noEmptyTags = W.FSettings && W.FSettings->NoEmptyTags();
  const std::atomic<bool> never{false};
  const TAddResult r = AddCandidates(W.FLibrary.List(), candidates, options, LibraryFileNames(W.FLibrary.List()),
                                     never, [](size_t, size_t) { Pump(); });
  if (r.passedType > 0) W.FLibrary.SetModified(true);
  LibraryChanged();
  if (!(W.FSettings && W.FSettings->NoError()))
    for (const QString& f : r.unreadable) FDialogs.information(&W, {}, QStringLiteral("Error! File: ") + f);
  CountAllTime(true);
}

void TBaseCommands::DropFiles(const QStringList& names) {
  QStringList files;
  for (const QString& name : names) {
    const QFileInfo fi(name);
    if (fi.isDir()) {
      AddFolder(fi.absoluteFilePath());
    } else if (IsMediaExtensionExact(NameExtension(name)) || fi.fileName() == QLatin1String("line.in")) {
      files << name;
    }
  }
  AddFiles(files);
}

void TBaseCommands::CountAllTime(bool onlyNew) {
  if (W.FModel->rowCount() == 0) return;
  TProgress_window* p = OpenAddProgress();
  p->SetStep(W.Msg("_p_counttime"), false);
  p->ClearCancel();
  CountLibraryTime(W.FLibrary, onlyNew, p->Cancel(), [&](size_t done, size_t total) {
    p->SetPercent(total ? int(std::lround(done * 100.0 / double(total))) : 0);
    QApplication::processEvents();
  });
  W.CalcTotalTime(0);
  CloseAddProgress();
  W.FModel->Reload();
}

bool TBaseCommands::eventFilter(QObject* watched, QEvent* event) {
  // The list takes Ctrl+C for copying cell text before any shortcut sees it;
  // here it copies the selected files, as its pop-up menu says.
  // Only pointers are compared here: the filter also sees the events of the
  // window's destruction, when its own members are gone.
  if (watched == FListView && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    W.aCopyFiles->trigger();
    return true;
  }
  // Enter and every move are accepted, or the drop never comes.
  const bool dropTarget = watched == FWindowObject || watched == FListViewport;
  if (dropTarget && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    auto* e = static_cast<QDragMoveEvent*>(event);
    if (e->mimeData()->hasUrls()) {
      e->acceptProposedAction();
      return true;
    }
  }
  if (dropTarget && event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(event);
    QStringList names;
    for (const QUrl& url : e->mimeData()->urls())
      if (url.isLocalFile()) names << url.toLocalFile();  // whole names, however long
    e->acceptProposedAction();
    // Added after the drop has returned to the sender.
    QTimer::singleShot(0, this, [this, names] { DropFiles(names); });
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- maintenance ----------------------------------------------------------------------

std::vector<size_t> TBaseCommands::SelectedRows() const {
  const std::vector<TRowRange> ranges = W.SelectedRanges();
  std::vector<size_t> rows;
  for (const TRowRange& r : ranges)
    for (size_t row = r.first; row <= r.last; ++row) rows.push_back(row);
  return rows;
}

void TBaseCommands::RestoreSelection(long focused, long firstSelected) {
  const long count = W.FModel->rowCount();
  if (count <= 0) return;
  const long f = std::clamp(focused, 0L, count - 1);
  W.ListView1->selectionModel()->setCurrentIndex(W.FModel->index(int(f), 0), QItemSelectionModel::NoUpdate);
  W.ListView1->scrollTo(W.FModel->index(int(f), 0));
  W.SelectRow(std::clamp(firstSelected, 0L, count - 1));
}

void TBaseCommands::aDeleteFileExecute() {
  const std::vector<size_t> rows = SelectedRows();
  if (rows.empty()) return;
  if (W.FDialogs.question(&W, {}, W.Msg("_ask_delfile"), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const long focused = W.ListView1->currentIndex().isValid() ? W.ListView1->currentIndex().row() : 0;
  const TDeleteFilesResult r = DeleteRowsAndFiles(W.FLibrary.List(), rows, FDialogs.trash);
  if (r.removed > 0) W.FLibrary.SetModified(true);
  LibraryChanged();
  RestoreSelection(focused, long(rows.front()));
  if (!r.kept.isEmpty())
    W.FDialogs.error(&W, QStringLiteral("Error"),
                     QStringLiteral("These files could not be moved to the trash; their entries stay:\n") +
                         r.kept.mid(0, 20).join(u'\n'));
}

void TBaseCommands::ReportResult(size_t removed) {
  QString tail = W.Msg("_str1");
  if (tail.startsWith(u'.')) tail.remove(0, 1);
  FDialogs.information(&W, QStringLiteral("Base"), QString::number(removed) + tail);
}

void TBaseCommands::aRemoveDupesExecute() {
  if (W.FLibrary.List().ShownCount() == 0) return;
  FPFrm->ShowProgress(QStringLiteral("Removing duplicates..."));
  const auto rows = DuplicateRows(W.FLibrary.List(), FPFrm->Cancel(), [&](size_t done, size_t total) {
    FPFrm->ProgressStep(total ? 100.0 * double(done) / double(total) : 0);
  });
  if (!rows) {  // cancelled: the library stays exactly as it was
    FPFrm->HideProgress();
    return;
  }
  W.FLibrary.List().RemoveShownRows(*rows);
  W.FLibrary.SetModified(true);
  LibraryChanged();
  FPFrm->HideProgress();
  ReportResult(rows->size());
}

void TBaseCommands::aRemoveMissingExecute() {
  size_t removed = 0;
  if (W.FDialogs.question(&W, QStringLiteral("Check Base"), W.Msg("_ask_checkbase"),
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
      W.FLibrary.List().ShownCount() > 0) {
    FPFrm->ShowProgress(QStringLiteral("Checking files..."));
    const std::vector<size_t> rows = MissingRows(W.FLibrary.List(), [&](size_t done, size_t total) {
      FPFrm->ProgressStep(total ? 100.0 * double(done) / double(total) : 0);
    });
    removed = W.FLibrary.List().RemoveShownRows(rows);
    W.FLibrary.SetModified(true);
    LibraryChanged();
  }
  FPFrm->HideProgress();
  ReportResult(removed);
}

void TBaseCommands::aUpdateInfoExecute() {
  FPFrm->ShowProgress({});
  const std::atomic<bool> never{false};
  UpdateLibraryInfo(W.FLibrary, never, [&](size_t done, size_t total) {
    FPFrm->ProgressStep(100.0 * double(done) / double(total + 1));
  });
  FPFrm->HideProgress();
  W.FModel->Reload();
}

// ---- export ----------------------------------------------------------------------------

void TBaseCommands::aExportExecute() {
  const std::vector<TRowRange> selected = W.SelectedRanges();
  const std::vector<const TPlaylistEntry*> entries =
      TakenEntries(W.FLibrary.List(), TakenRows(W.FLibrary.List().ShownCount(), selected));
  const int32_t mode = InsertionModeOf(W.aToEnd->isChecked(), W.aAfterPlaying->isChecked());
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TExportResult r = ExportEntriesToPlayer(W.FCommandLine.playerWindow, mode, W.FExportFile, entries, &error);
  QApplication::restoreOverrideCursor();
  if (r == TExportResult::NotWritten) W.FDialogs.error(&W, QStringLiteral("Error"), error);
  W.StatusPanel1->setText(r == TExportResult::Delivered ? QStringLiteral("Exported %1 tracks to the player").arg(entries.size())
                          : r == TExportResult::NoPlayer ? QStringLiteral("The player does not answer")
                                                         : QString());
}

void TBaseCommands::aSavePlaylistExecute() {
  const QString name = W.FDialogs.saveFile(&W, QStringLiteral("M3U Playlist (*.m3u)"), QStringLiteral("m3u"), {});
  if (name.isEmpty()) return;
  const std::vector<const TPlaylistEntry*> entries =
      TakenEntries(W.FLibrary.List(), TakenRows(W.FLibrary.List().ShownCount(), W.SelectedRanges()));
  QString error;
  if (!SavePlaylist(name, std::span<const TPlaylistEntry* const>(entries), &error, [](const QString&) {}))
    W.FDialogs.error(&W, QStringLiteral("Error"), error);
}

void TBaseCommands::aCopyFilesExecute() {
  const QString folder = FDialogs.folder(&W, FLastCopyFolder);
  if (!folder.isEmpty()) {
    FLastCopyFolder = folder;
    FPFrm->ShowProgress(QStringLiteral("Copying files..."));
    QStringList files;
    for (const size_t r : SelectedRows()) files << W.FLibrary.List().Shown(r).filename;
    const bool overwrite = W.FSettings && W.FSettings->OverwriteCopy();
    const qsizetype n = files.size();
    for (qsizetype k = 0; k < n; ++k) {
      if (n != 1) FPFrm->ProgressStep(double(k * 100 / (n - 1)));
      if (FPFrm->Cancel()) break;
      QApplication::processEvents();
      if (CopyFileToFolder(files[k], folder, overwrite) != TCopyResult::Copied)
        W.FDialogs.error(&W, QStringLiteral("Error: cannot copy file"), QStringLiteral("Cannot copy file: ") + files[k]);
    }
  }
  FPFrm->HideProgress();
}
