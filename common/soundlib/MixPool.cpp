#include "MixPool.h"

#include <algorithm>

#include "Effects.h"
#include "Registry.h"

namespace airvane::sound::detail {

TMixPool& TMixPool::Instance() {
  // Never destroyed: a device's render thread may still mix while the process exits.
  static TMixPool& pool = *new TMixPool;
  return pool;
}

TMixPool::TMixPool() {
  // A few cores are plenty for 64 channels with every effect; the rest stay
  // with the decoders and the programs.
  const int helpers = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 3);
  for (int slot = 1; slot <= helpers; ++slot) FThreads.emplace_back([this, slot] { ThreadMain(slot); });
}

TMixPool::~TMixPool() {
  {
    std::lock_guard lock(FMutex);
    FQuit = true;
  }
  FStart.notify_all();
  for (std::thread& t : FThreads) t.join();
}

bool TMixPool::TryRun(int slotCount, const std::function<void(int)>& job) {
  slotCount = std::min(slotCount, Slots());
  if (slotCount < 2) return false;
  std::unique_lock dispatch(FDispatch, std::try_to_lock);
  if (!dispatch.owns_lock()) return false;
  {
    std::lock_guard lock(FMutex);
    FJob = &job;
    FRender = RenderThread();
    FSlotCount = slotCount;
    FRunning = int(FThreads.size());
    ++FGeneration;
  }
  FStart.notify_all();
  job(0);
  std::unique_lock lock(FMutex);
  FDone.wait(lock, [this] { return FRunning == 0; });
  FJob = nullptr;
  return true;
}

void TMixPool::ThreadMain(int slot) {
  TDenormalGuard guard;
  std::uint64_t seen = 0;
  std::unique_lock lock(FMutex);
  for (;;) {
    FStart.wait(lock, [&] { return FQuit || FGeneration != seen; });
    if (FQuit) return;
    seen = FGeneration;
    const std::function<void(int)>* job = FJob;
    RenderThread() = FRender;
    const bool mine = slot < FSlotCount;
    lock.unlock();
    if (mine) (*job)(slot);
    lock.lock();
    if (--FRunning == 0) FDone.notify_one();
  }
}

}  // namespace airvane::sound::detail
