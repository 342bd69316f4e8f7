// The playback channel's video source: the picture goes to the video window,
// the sound is the video player's stream and passes the gain stage and mixer.
#include <limits>

#include "AudioEngine.h"
#include "com_settings.h"

namespace snd = airvane::sound;

bool TAudioEngine::OpenVideo(const QString& FileName, uint32_t flags) {
  FVideo = CreateVideoPlayer();
  if (!FVideo) {
    ErrCode = snd::ErrorFileOpen;  // no video player in this program
    return false;
  }
  const int rc = FVideo->Open(FileName, flags);
  if (rc != 0 || !FVideo->AudioChannel()) {
    ErrCode = rc != 0 ? rc : int(snd::ErrorFileOpen);
    FVideo.reset();
    return false;
  }
  chan = Channel = FVideo->AudioChannel();
  vid_chan = 1;
  const TPlayerIni& player = PlayerIni();
  TVideoWindowRequest request;
  request.show = player.bShowVideoWindow() || player.bVideoGoFullscreen();
  request.fullscreen = player.bVideoGoFullscreen();
  request.monitor = player.iVideoMonitorNum();
  request.alwaysOnTop = player.bVideoWindowAlwaysTop();
  FVideo->ShowWindow(request);
  // A container that does not state its length: the sound's, and without that
  // the channel runs until its sound ends.
  int64_t length = FVideo->LengthMs();
  if (length < 0) {
    const int64_t bytes = snd::ChannelGetLength(chan);
    if (bytes > 0) length = int64_t(snd::ChannelBytes2Seconds(chan, bytes) * 1000);
  }
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) length = std::numeric_limits<int32_t>::max();
  GetSongLen = int32_t(length);
  ErrCode = 0;
  return true;
}
