#include "MediaSources.h"

#include <mutex>

namespace {

// Registered once at program start, read whenever a channel opens a source.
std::mutex FLock;
TStreamPlayerFactory FStreamFactory;
TVideoSupport FVideo;
TLineInputFactory FLineFactory;

}  // namespace

void RegisterStreamPlayer(TStreamPlayerFactory factory) {
  std::lock_guard lock(FLock);
  FStreamFactory = std::move(factory);
}

std::unique_ptr<TStreamPlayer> CreateStreamPlayer(const TStreamPlayerParams& params) {
  TStreamPlayerFactory factory;
  {
    std::lock_guard lock(FLock);
    factory = FStreamFactory;
  }
  return factory ? factory(params) : nullptr;
}

void RegisterVideoPlayer(TVideoSupport support) {
  std::lock_guard lock(FLock);
  FVideo = std::move(support);
}

std::unique_ptr<TVideoPlayer> CreateVideoPlayer() {
  std::function<std::unique_ptr<TVideoPlayer>()> create;
  {
    std::lock_guard lock(FLock);
    create = FVideo.create;
  }
  return create ? create() : nullptr;
}

void HideVideoWindow() {
  std::function<void()> hide;
  {
    std::lock_guard lock(FLock);
    hide = FVideo.hideWindow;
  }
  if (hide) hide();
}

void RegisterLineInput(TLineInputFactory factory) {
  std::lock_guard lock(FLock);
  FLineFactory = std::move(factory);
}

std::unique_ptr<TLineInput> CreateLineInput() {
  TLineInputFactory factory;
  {
    std::lock_guard lock(FLock);
    factory = FLineFactory;
  }
  return factory ? factory() : nullptr;
}
