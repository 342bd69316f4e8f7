// The heard position of a channel, and the clearing of a push stream.
//
// A frame a channel delivers now is heard later: after the rate converter of
// the mixer it is in (counted by ChannelGetPosition already), after the mixer's
// own converter on the device, the device's ring and the driver's queue. The
// delay is added up along that road in seconds and taken off the position at
// the channel's rate.
#include <portaudio.h>

#include <chrono>
#include <cstring>

#include "Device.h"
#include "Registry.h"

namespace airvane::sound {

using namespace detail;

namespace {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The device or extra output whose voices hold the node; null when none.
std::shared_ptr<TDevice> DeviceHolding(const std::shared_ptr<TNode>& node, double& held) {
  for (auto& dev : DeviceObjects()) {
    std::lock_guard lock(dev->FVoices->FMutex);
    for (auto& in : dev->FVoices->FInputs)
      if (in->node == node) {
        held = double(in->resampler.HeldFrames()) / std::max(node->FRate, 1);
        return dev;
      }
  }
  return nullptr;
}

// Seconds between a frame the node delivers now and the moment it is heard.
double DownstreamSeconds(const std::shared_ptr<TNode>& node, int depth) {
  if (!node || depth > 8) return 0;
  THandle mixer;
  {
    std::lock_guard lock(node->FMutex);
    mixer = node->FMixer;
  }
  if (mixer) return DownstreamSeconds(FindNode(mixer), depth + 1);
  double held = 0;
  if (auto dev = DeviceHolding(node, held)) return held + dev->OutputDelaySeconds();
  // A decode-only source pulled by splitters: the road of the first one that is heard.
  for (auto& other : NodeObjects()) {
    auto split = std::dynamic_pointer_cast<TSplitNode>(other);
    if (!split || split->FShared->source != node) continue;
    const double after = DownstreamSeconds(split, depth + 1);
    if (after > 0) return after;
  }
  return 0;
}

}  // namespace

namespace detail {

void TDevice::NoteDacTime(const void* timeInfo, unsigned long frames) {
  const auto* time = static_cast<const PaStreamCallbackTimeInfo*>(timeInfo);
  if (!time || time->outputBufferDacTime <= 0 || time->currentTime <= 0) return;
  FDacDelay.store(std::max(0.0, time->outputBufferDacTime - time->currentTime), std::memory_order_relaxed);
  FDacFrames.store(double(frames), std::memory_order_relaxed);
  FDacStamp.store(SteadySeconds(), std::memory_order_release);
}

double TDevice::OutputDelaySeconds() const {
  if (FNull || !FStream) return 0;
  const double rate = std::max(FRate, 1);
  const double ring = double(FRing.Fill()) / std::max(FOutChannels, 1) / rate;
  const double stamp = FDacStamp.load(std::memory_order_acquire);
  const double dac = FDacDelay.load(std::memory_order_relaxed);
  if (dac < 0 || stamp <= 0) return ring + FLatencyMs / 1000.0;  // the driver tells no times
  // What the driver held at the last callback, less the time played since.
  const double driver = dac + FDacFrames.load(std::memory_order_relaxed) / rate - (SteadySeconds() - stamp);
  return ring + std::max(driver, 0.0);
}

void TPushNode::Clear() {
  {
    std::lock_guard lock(FQueueMutex);
    FQueue.clear();
    FQueueStart = 0;
    FEndMarked = false;
  }
  FPosition = 0;
  FHeldByConsumer = 0;
  FEnded = false;
  ++FSeekGeneration;
  ResetChain();
}

}  // namespace detail

bool StreamClearData(THandle stream) {
  auto node = std::dynamic_pointer_cast<TPushNode>(FindNode(stream));
  if (!node) return SetError(ErrorHandle), false;
  std::lock_guard lock(node->FMutex);
  node->Clear();
  SetError(ErrorNone);
  return true;
}

std::int64_t ChannelGetHeardPosition(THandle channel) {
  auto node = FindNode(channel);
  if (!node) return SetError(ErrorHandle), -1;
  const std::int64_t position = ChannelGetPosition(channel);
  if (position < 0) return -1;
  const double delay = DownstreamSeconds(node, 0);
  const std::int64_t frameBytes = std::int64_t(4) * node->FChannels;
  const auto delayFrames = std::int64_t(delay * node->FRate + 0.5);
  SetError(ErrorNone);
  return std::max<std::int64_t>(0, position / frameBytes - delayFrames) * frameBytes;
}

}  // namespace airvane::sound
