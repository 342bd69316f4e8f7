// The video player as the playback channel sees it (MediaSources.h).
#include <QCoreApplication>
#include <QPointer>

#include "ScreenSaver.h"
#include "frm_VideoWindow.h"

namespace {

class TVideoChannelPlayer final : public TVideoPlayer {
 public:
  ~TVideoChannelPlayer() override { Close(); }
  int Open(const QString& fileName, uint32_t flags) override {
    Close();
    FHandle = VideoOpen(fileName, flags, VideoWindow(), 0);
    return FHandle ? 0 : VideoLastError();
  }
  QString ErrorText() const { return VideoLastErrorText(); }
  airvane::sound::THandle AudioChannel() const override { return VideoGetAudioChannel(FHandle); }
  int64_t LengthMs() override { return VideoGetLength(FHandle); }
  int64_t PositionMs() override { return VideoGetPosition(FHandle); }
  void SetPositionMs(int64_t ms) override { VideoSetPosition(FHandle, ms); }
  bool Play() override {
    if (!VideoPlay(FHandle)) return false;
    if (!FHolding) ScreenSaverInhibit().Hold();
    FHolding = true;
    return true;
  }
  bool Pause() override {
    Unhold();
    return VideoPause(FHandle);
  }
  void Close() override {
    Unhold();
    if (FHandle) VideoClose(FHandle);
    FHandle = 0;
  }
  void ShowWindow(const TVideoWindowRequest& request) override { VideoWindow()->ApplyRequest(request); }

 private:
  void Unhold() {
    if (FHolding) ScreenSaverInhibit().Release();
    FHolding = false;
  }
  uint32_t FHandle = 0;
  bool FHolding = false;
};

}  // namespace

void RegisterVideoOutput() {
  TVideoSupport support;
  support.create = [] { return std::make_unique<TVideoChannelPlayer>(); };
  support.hideWindow = [] { VideoWindow()->hide(); };
  RegisterVideoPlayer(std::move(support));
}
