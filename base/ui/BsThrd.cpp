#include "BsThrd.h"

#include "BsStat.h"

TStatThrd::TStatThrd(TStatSnapshot snapshot, TStatFrm* form) : Form(form), FSnapshot(std::move(snapshot)) {}

TStatThrd::~TStatThrd() {
  Stop();
  wait();
}

void TStatThrd::OnForm(std::function<void(TStatFrm&)> change) {
  if (FStop) return;
  QMetaObject::invokeMethod(
      Form, [this, form = Form, change = std::move(change)] {
        if (!FStop && form) change(*form);
      },
      Qt::QueuedConnection);
}

void TStatThrd::run() {
  TStatFigures figures;
  ComputeQuickFigures(FSnapshot, figures, FStop);
  if (FStop) return;
  OnForm([figures](TStatFrm& f) { f.ShowQuickFigures(figures); });
  const double kb =
      TotalKilobytes(FSnapshot.sizes, FStop, [this](int percent) {
        OnForm([percent](TStatFrm& f) { f.ShowProgress(percent); });
      });
  if (FStop) return;
  figures.fileSize = FileSizeText(kb);
  OnForm([figures](TStatFrm& f) { f.ShowAllFigures(figures); });
}
