#pragma once
// The line input behind the pseudo-file "line.in": the system's default
// capture device (through PortAudio) fed into a push stream of the sound
// library, which passes the channel's effects and the mixer like any source.
// Capture that nobody plays is dropped beyond two seconds, so a paused
// channel holds a bounded queue.
#include <atomic>
#include <cstdint>

#include "MediaSources.h"

typedef void PaStream;

class TZwLineIn final : public TLineInput {
 public:
  TZwLineIn() = default;
  ~TZwLineIn() override;
  TZwLineIn(const TZwLineIn&) = delete;
  TZwLineIn& operator=(const TZwLineIn&) = delete;

  bool WithEffects() const override { return true; }
  // ErrorDriver when the machine has no capture device or it cannot be opened.
  int Start(uint32_t flags) override;
  void Stop() override;
  airvane::sound::THandle Channel() const override { return FChannel.load(); }

  // Called on PortAudio's capture thread.
  void Capture(const float* samples, unsigned long frames);

 private:
  PaStream* FStream = nullptr;
  bool FPaUp = false;
  std::atomic<airvane::sound::THandle> FChannel{0};
  int FChannels = 0;
  int64_t FLimitBytes = 0;
};
