#include "Workers.h"

#include <algorithm>
#include <memory>

std::atomic<const TTrackReadThrd*> ReaderRunning{nullptr};

TTrackReadThrd::~TTrackReadThrd() {
  Terminate();
  WaitFor();
}

void TTrackReadThrd::Start(QObject* context, std::function<void(TWaveData)> done) {
  FRunning = true;
  FThread = std::jthread([this, context, done = std::move(done)] {
    ReaderRunning = this;
    std::optional<TWaveData> data = ReadWaveform(FN, FTerminate);
    if (data && !FTerminate) {
      auto shared = std::make_shared<TWaveData>(std::move(*data));
      PostTo(context, [done, shared] { done(std::move(*shared)); });
    }
    const TTrackReadThrd* self = this;
    ReaderRunning.compare_exchange_strong(self, nullptr);
    FRunning = false;
  });
}

void TTrackReadThrd::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

TDetectPointsThrd::~TDetectPointsThrd() { WaitFor(); }

void TDetectPointsThrd::Start(QObject* context, std::function<void(std::optional<TPointProposal>)> done) {
  FThread = std::jthread([this, context, done = std::move(done)] {
    const std::optional<TPointProposal> p = DetectStartEnd(FN, FThreshold, FThresholdEnd);
    PostTo(context, [done, p] { done(p); });
  });
}

void TDetectPointsThrd::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

TBpmDetectThrd::~TBpmDetectThrd() {
  Cancel();
  WaitFor();
}

void TBpmDetectThrd::Start(QObject* context, std::function<void(int)> progress,
                           std::function<void(TBpmResult)> done) {
  FThread = std::jthread([this, context, progress = std::move(progress), done = std::move(done)] {
    int shown = -1;
    const TBpmResult r = DetectBpm(
        FN,
        [&](double percent) {
          const int p = std::clamp(int(percent), 0, 100);
          if (p == shown || !progress) return;
          shown = p;
          PostTo(context, [progress, p] { progress(p); });
        },
        FCancel);
    if (!FCancel) PostTo(context, [done, r] { done(r); });
  });
}

void TBpmDetectThrd::WaitFor() {
  if (FThread.joinable()) FThread.join();
}
