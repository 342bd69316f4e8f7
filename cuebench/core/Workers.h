#pragma once
// The track tool's three background jobs, each on a thread of its own: the
// waveform reader, the start/end detection and the BPM detection. Each hands
// its one result to a context object's thread (the window's) through its
// event queue; a job asked to stop hands nothing over, and a context object
// destroyed before the result is delivered receives nothing. Destroying a job
// asks it to stop and waits, so the context object must outlive its jobs.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "DetectPointsThrd.h"
#include "TrackReadThrd.h"

// Posts fn to context's thread, unless context is gone by then.
template <class F>
void PostTo(QObject* context, F fn) {
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

class TTrackReadThrd;
// The reader that is running, or none; set when it starts and cleared when it ends.
extern std::atomic<const TTrackReadThrd*> ReaderRunning;

class TTrackReadThrd {
 public:
  explicit TTrackReadThrd(QString fileName) : FN(std::move(fileName)) {}
  ~TTrackReadThrd();
  TTrackReadThrd(const TTrackReadThrd&) = delete;
  TTrackReadThrd& operator=(const TTrackReadThrd&) = delete;

  // Decodes FN; done receives the data on context's thread.
  void Start(QObject* context, std::function<void(TWaveData)> done);
  // The loop stops after the current block and nothing is handed over.
  void Terminate() { FTerminate = true; }
  void WaitFor();
  bool Running() const { return FRunning; }

  const QString FN;

 private:
  std::atomic<bool> FTerminate{false};
  std::atomic<bool> FRunning{false};
  std::jthread FThread;
};

class TDetectPointsThrd {
 public:
  TDetectPointsThrd(QString fileName, double threshold, double thresholdEnd)
      : FN(std::move(fileName)), FThreshold(threshold), FThresholdEnd(thresholdEnd) {}
  ~TDetectPointsThrd();
  TDetectPointsThrd(const TDetectPointsThrd&) = delete;
  TDetectPointsThrd& operator=(const TDetectPointsThrd&) = delete;

  // done receives the proposal (none when the file cannot be decoded).
  void Start(QObject* context, std::function<void(std::optional<TPointProposal>)> done);
  void WaitFor();

  const QString FN;

 private:
  double FThreshold, FThresholdEnd;
  std::jthread FThread;
};

class TBpmDetectThrd {
 public:
  explicit TBpmDetectThrd(QString fileName) : FN(std::move(fileName)) {}
  ~TBpmDetectThrd();
  TBpmDetectThrd(const TBpmDetectThrd&) = delete;
  TBpmDetectThrd& operator=(const TBpmDetectThrd&) = delete;

  // progress receives whole per cents as they change, done the result; both on context's thread.
  void Start(QObject* context, std::function<void(int)> progress, std::function<void(TBpmResult)> done);
  // The detection ends early and nothing more is handed over.
  void Cancel() { FCancel = true; }
  void WaitFor();

  const QString FN;

 private:
  std::atomic<bool> FCancel{false};
  std::jthread FThread;
};
