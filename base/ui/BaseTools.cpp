#include "BaseTools.h"

#include <QApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include "AudioInit.h"
#include "BaseMain.h"
#include "BsOptFrm.h"
#include "BsStat.h"
#include "BsThrd.h"
#include "LibraryModel.h"
#include "TagEdit.h"
#include "TagMessages.h"
#include "Translation.h"
#include "com_settings.h"
#include "frm_miniplayer.h"

TBaseTools::TBaseTools(TBase_main_window* window) : QObject(window), W(*window) {
  setObjectName(QStringLiteral("BaseTools"));
  for (QAction* a : {W.aTrackProps, W.aStats, W.aPrefs}) a->setEnabled(true);
  connect(W.aTrackProps, &QAction::triggered, this, [this] { aTrackPropsExecute(); });
  connect(W.aStats, &QAction::triggered, this, [this] { aStatsExecute(); });
  connect(W.aPrefs, &QAction::triggered, this, [this] { aPrefsExecute(); });
  connect(W.ListView1, &QAbstractItemView::doubleClicked, this, [this] { PlaySelected(); });
  // Installed after the window's own filter, so this one sees Enter and
  // Space first: the player plays, then the window moves the selection on.
  FList = W.ListView1;
  W.ListView1->installEventFilter(this);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(1000);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

  // The tag writer's messages, shown on the window's thread.
  QPointer<TBaseTools> self(this);
  SetTagMessageReporter([self](const QString& text, const QString& caption) {
    auto show = [self, text, caption] {
      if (self) self->W.FDialogs.error(&self->W, caption, text);
    };
    if (self && QThread::currentThread() == self->thread())
      show();
    else
      QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
  });
}

TBaseTools::~TBaseTools() {
  SetTagMessageReporter({});
  if (FThread) FThread->Stop();
  // The devices and outputs the mini player opened go with the window.
  if (TFrmMiniPlayer::OutputOpened()) TAudioInit::UnloadBass();
}

QString TBaseTools::LangFile() const {
  return TranslationFilePath(SystemIni().GetLangDir(), QStringLiteral("lang_b.ini"));
}

std::vector<size_t> TBaseTools::SelectedRows() const {
  std::vector<size_t> rows;
  for (const TRowRange& r : W.SelectedRanges())
    for (size_t row = r.first; row <= r.last; ++row) rows.push_back(row);
  return rows;
}

// ---- track properties ------------------------------------------------------------

void TBaseTools::aTrackPropsExecute() {
  const std::vector<size_t> rows = SelectedRows();
  if (rows.size() == 1)
    RunTrackTool(rows.front());
  else if (rows.size() > 1)
    RunTagEditor(rows);
}

void TBaseTools::RunTrackTool(size_t row) {
  TBaseList& list = W.FLibrary.List();
  if (row >= list.ShownCount()) return;
  const size_t position = list.Indexes()[row];
  const QString fileName = list.At(position).filename;
  const TTrackToolLaunch launch = TrackTool(fileName);
  QProcess tool;
  tool.setProgram(launch.program);
  tool.setArguments(launch.arguments);
  tool.setWorkingDirectory(launch.workingFolder);
  tool.setProcessChannelMode(QProcess::ForwardedChannels);
  tool.start();
  if (!tool.waitForStarted(10000)) {
    W.FDialogs.error(&W, QStringLiteral("Error"),
                     QStringLiteral("Cannot start the track tool %1: %2").arg(launch.program, tool.errorString()));
    return;
  }
  // The window keeps painting while the tool runs, but takes no input.
  QEventLoop wait;
  connect(&tool, &QProcess::finished, &wait, &QEventLoop::quit);
  if (tool.state() != QProcess::NotRunning) wait.exec(QEventLoop::ExcludeUserInputEvents);
  // Nothing can move the entry meanwhile (no input reached the window), but a
  // library opened by the player would: then the entry is no longer ours.
  if (position >= list.Count() || list.At(position).filename != fileName) return;
  if (RefreshEntry(list, position)) W.FLibrary.SetModified(true);
  W.FModel->Reload();
  W.SelectRow(long(row));
  W.CalcTotalTime(0);
}

void TBaseTools::RunTagEditor(const std::vector<size_t>& rows) {
  TTagEdit dialog(&W);
  dialog.Translate(LangFile());
  dialog.T = TPlaylistEntry{};
  dialog.ShowRecord(dialog.T);
  if (OnTagEditShown) QTimer::singleShot(0, &dialog, [this, &dialog] { OnTagEditShown(&dialog); });
  if (dialog.exec() != QDialog::Accepted) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ApplyTagEdit(W.FLibrary.List(), rows, dialog.T);
  QApplication::restoreOverrideCursor();
  W.FLibrary.SetModified(true);
  // The list shows the entries read again, with the same rows selected.
  const std::vector<TRowRange> selected = W.SelectedRanges();
  W.FModel->Reload();
  QItemSelection again;
  const int lastColumn = W.FModel->columnCount() - 1;
  for (const TRowRange& r : selected)
    again.select(W.FModel->index(int(r.first), 0), W.FModel->index(int(r.last), lastColumn));
  W.ListView1->selectionModel()->select(again, QItemSelectionModel::ClearAndSelect);
  W.CalcTotalTime(0);
}

// ---- statistics ------------------------------------------------------------------

void TBaseTools::aStatsExecute() {
  if (FThread) return;
  W.aStats->setEnabled(false);
  TStatFrm form(W.FLibrary.List(), W.Label17->text(), &W);
  form.Translate(LangFile());
  FThread = std::make_unique<TStatThrd>(TakeStatSnapshot(W.FLibrary.List()), &form);
  FThreadDone = false;
  connect(FThread.get(), &QThread::finished, this, [this] { Thrd_done(); });
  form.OnShown = [this] { FThread->start(); };
  if (OnStatFrmShown) QTimer::singleShot(0, &form, [this, &form] { OnStatFrmShown(&form); });
  form.exec();
  FThread->Stop();
  Timer2->start();
}

void TBaseTools::Thrd_done() { FThreadDone = true; }

void TBaseTools::Timer2Timer() {
  if (!FThread || !FThreadDone) return;
  FThread.reset();
  Timer2->stop();
  W.aStats->setEnabled(true);
}

// ---- mini player -----------------------------------------------------------------

bool TBaseTools::PlaySelected() {
  const std::vector<TRowRange> ranges = W.SelectedRanges();
  if (ranges.empty() || !W.FSettings) return false;
  const TBaseList& list = W.FLibrary.List();
  if (ranges.front().first >= list.ShownCount()) return false;
  TFrmMiniPlayer player(*W.FSettings, &W);
  player.Translate(LangFile());
  player.SetFN(list.Shown(ranges.front().first).filename);
  if (OnMiniPlayerShown) QTimer::singleShot(0, &player, [this, &player] { OnMiniPlayerShown(&player); });
  player.exec();
  return true;
}

bool TBaseTools::eventFilter(QObject* watched, QEvent* event) {
  // The window may be going: only the list this filter was installed on is compared.
  if (watched == FList && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat() &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space))
      PlaySelected();
  }
  return QObject::eventFilter(watched, event);
}

// ---- settings --------------------------------------------------------------------

void TBaseTools::aPrefsExecute() {
  if (!W.FSettings) return;
  TOptFrm dialog(*W.FSettings, W.ListView1, &W);
  dialog.Translate(LangFile());
  if (OnOptFrmShown) QTimer::singleShot(0, &dialog, [this, &dialog] { OnOptFrmShown(&dialog); });
  dialog.exec();
  W.update();
}
