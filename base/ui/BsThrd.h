#pragma once
// The statistics worker: computes every figure from its own snapshot of the
// library and hands each result to its window on the window's thread. A stop
// request ends it before its next entry; results that arrive after the stop,
// or after the window has gone, are dropped.
#include <QPointer>
#include <QThread>
#include <atomic>

#include "BaseStats.h"

class TStatFrm;

class TStatThrd : public QThread {
  Q_OBJECT
 public:
  TStatThrd(TStatSnapshot snapshot, TStatFrm* form);
  ~TStatThrd() override;
  void Stop() { FStop = true; }
  bool Stopped() const { return FStop; }

  QPointer<TStatFrm> Form;

 protected:
  void run() override;

 private:
  // Runs change on the window's thread unless a stop came first.
  void OnForm(std::function<void(TStatFrm&)> change);

  const TStatSnapshot FSnapshot;
  std::atomic<bool> FStop{false};
};
