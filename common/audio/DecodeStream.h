#pragma once
// Decode-only file streams for analysis outside any playing channel.
#include <QString>
#include <cstdint>

#include "SoundLib.h"

// Opens the file as a decode-only stream. A thread without a current device
// (a worker of its own) gets the no-sound device, which is all decoding needs.
airvane::sound::THandle OpenDecodeStream(const QString& path, uint32_t flags);

// Frees a stream when it goes out of scope.
class TStreamHolder {
 public:
  explicit TStreamHolder(airvane::sound::THandle handle) : FHandle(handle) {}
  ~TStreamHolder() {
    if (FHandle) airvane::sound::StreamFree(FHandle);
  }
  TStreamHolder(const TStreamHolder&) = delete;
  TStreamHolder& operator=(const TStreamHolder&) = delete;
  airvane::sound::THandle Get() const { return FHandle; }

 private:
  airvane::sound::THandle FHandle;
};
