#pragma once
// Helper threads that share the work of one mix block: the inputs of a mixer
// with many channels are pulled and processed on several cores at once, and
// the block is done when all of them are. One mix at a time uses the helpers;
// a mix that finds them busy (another device, or a mixer inside a mixer) runs
// on its own thread as before.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace airvane::sound::detail {

class TMixPool {
 public:
  static TMixPool& Instance();
  ~TMixPool();
  TMixPool(const TMixPool&) = delete;
  TMixPool& operator=(const TMixPool&) = delete;

  // Threads a job may use, the caller included.
  int Slots() const { return int(FThreads.size()) + 1; }
  // Runs job(slot) on slots 0 .. slotCount - 1 at once (at most Slots()), the
  // caller being slot 0, and returns when all have finished; the helpers see
  // the caller's render-thread flag. False (and nothing run) when the helpers
  // are busy with another job.
  bool TryRun(int slotCount, const std::function<void(int slot)>& job);

 private:
  TMixPool();
  void ThreadMain(int slot);

  std::mutex FDispatch;  // held by the caller whose job runs
  std::mutex FMutex;
  std::condition_variable FStart, FDone;
  const std::function<void(int)>* FJob = nullptr;
  std::uint64_t FGeneration = 0;
  int FRunning = 0;
  int FSlotCount = 0;
  bool FRender = false;
  bool FQuit = false;
  std::vector<std::thread> FThreads;
};

}  // namespace airvane::sound::detail
