#pragma once
// Output devices: the no-sound device and PortAudio outputs. A render thread
// pulls the device's voices (the streams playing on it) block by block; for a
// PortAudio output it fills a lock-free ring that the audio callback copies
// out, so the callback never decodes, allocates, locks or touches a file.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Nodes.h"

typedef void PaStream;

namespace airvane::sound::detail {

struct TPaStreamCloser {
  void operator()(PaStream* s) const;
};

// Single producer, single consumer ring of floats.
class TFloatRing {
 public:
  void Resize(std::size_t capacity);
  std::size_t Fill() const;
  std::size_t Free() const { return FBuffer.size() - Fill(); }
  std::size_t Write(const float* data, std::size_t count);  // producer
  std::size_t Read(float* data, std::size_t count);         // consumer

 private:
  std::vector<float> FBuffer;
  std::atomic<std::size_t> FHead{0};  // floats written
  std::atomic<std::size_t> FTail{0};  // floats read
};

class TDevice {
 public:
  // index: the device number (0 = no sound); for extra outputs the output handle.
  TDevice(int index, int rate, int channels, bool isNull);
  ~TDevice();
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  // Opens the PortAudio device paIndex (ignored for the no-sound device) and starts rendering.
  int Open(int paIndex, int bufferMs);
  void Close();
  bool Start();
  bool Pause();
  // Renders frames synchronously (the manual clock of the no-sound device).
  void Advance(int frames);
  void ManualClockChanged();
  // Reopens the device with more channels, up to FMaxChannels, when a speaker
  // assignment needs them; false when it cannot have that many.
  bool Widen(int channels);

  int FIndex;
  int FRate;
  int FChannels;
  bool FNull;
  // Streams playing on the device; an extra output has its source here instead.
  std::shared_ptr<TMixerNode> FVoices;
  bool FVoicesByState = true;
  // Extra outputs: device channel of the source's left and right (-1 = the layout's own).
  int FFirstChannel = -1, FSecondChannel = -1;
  int FOutChannels = 0;  // channels opened on the hardware
  int FMaxChannels = 2;  // what speaker assignments may widen the device to
  int FMinBufferMs = 0;
  int FLatencyMs = 0;
  // Seconds from a frame rendered now to the moment it leaves the device
  // (the ring and what the driver still holds; HeardPosition.cpp).
  double OutputDelaySeconds() const;

 private:
  void RenderBlock(float* out, int frames);
  void ThreadMain();
  static int Callback(const void* input, void* output, unsigned long frames, const void* timeInfo,
                      unsigned long statusFlags, void* user);

  int FPaIndex = -1;
  int FBufferMs = 0;
  std::unique_ptr<PaStream, TPaStreamCloser> FStream;
  std::thread FThread;
  std::atomic<bool> FQuit{false};
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FClockReset{true};
  std::mutex FRenderMutex;  // one render at a time (thread or manual clock)
  TFloatRing FRing;
  std::size_t FTargetFill = 0;  // floats the render thread keeps queued
  // The driver's own queue as of the last callback: its delay to the output
  // of that callback's first frame, the frames it took, and when (steady seconds).
  std::atomic<double> FDacDelay{-1}, FDacFrames{0}, FDacStamp{0};
  void NoteDacTime(const void* timeInfo, unsigned long frames);  // HeardPosition.cpp
  std::vector<float> FBlock, FScatter;
};

// PortAudio lifetime and device lists.
bool PortAudioRefresh(bool force);
int PortAudioDeviceFor(TOutputMethod method, int index);  // -1 when there is none
int PortAudioDeviceCount(TOutputMethod method);
bool PortAudioDeviceInfo(TOutputMethod method, int index, TDeviceInfo& info);

}  // namespace airvane::sound::detail
