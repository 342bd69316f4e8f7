// The playback channel's internet stream and line input sources.
#include <chrono>
#include <limits>

#include "AudioEngine.h"
#include "AudioErrors.h"

namespace snd = airvane::sound;

namespace {

// Milliseconds of a steady clock, wrapping like the system tick count.
uint32_t TickCount() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Timer ticks without any progress of the stream after which it counts as ended (6.5 s).
constexpr int32_t StreamStallTicks = 130;

}  // namespace

bool TAudioEngine::OpenStream(const QString& FileName, uint32_t flags) {
  // A Stop of the previous source must not cancel this one.
  FStopFlag = false;
  FPlayPending = false;
  NetNow = true;
  NetStrm.reset();
  TStreamPlayerParams params;
  params.owner = AppHWND;
  params.url = StreamUrlAddress(FileName);
  params.flags = flags;
  params.streamId = FStreamID;
  params.device = DeviceIDX;
  NetStrm = CreateStreamPlayer(params);
  if (!NetStrm) {
    ErrCode = snd::ErrorFileOpen;
    NetNow = false;
    return false;
  }
  NetStrm->SetReadyCallback([this](int errCode) { StreamReady(errCode); });
  NetStrm->CreateStream();
  if (FStopFlag) return false;
  GetSongLen = int32_t(StreamUrlMinutes(FileName));
  NetStartTime = TickCount();
  FStrmStallTime = 0;
  FStrmPrevPos = 0;
  ErrCode = 0;
  return true;
}

void TAudioEngine::StreamReady(int errCode) {
  if (!NetStrm) return;
  if (errCode != 0) {
    // The owner hears of the failure from the stream player (WM_AE_NETSTATE 4);
    // the channel is left stopped with the reason, and never reports a start.
    ErrCode = errCode;
    FPlayPending = false;
    PlayerState = psStopped;
    return;
  }
  chan = NetStrm->Chan();
  NetNow = true;
  GetSongLen = int32_t(StreamUrlMinutes(CurFileName));
  if (FadedOut || FStopFlag) {
    Stop();
    return;
  }
  ErrCode = FinishChannelInit();
  NetStartTime = TickCount();
  FStrmStallTime = 0;
  FStrmPrevPos = 0;
  if (ErrCode != 0) {
    FPlayPending = false;
    return;
  }
  const bool playNow = FPlayPending;
  FPlayPending = false;
  if (playNow) Play();
  Notify(WM_AE_NETSTATE, 5, FStreamID);
}

int TAudioEngine::StreamSongPos() const {
  if (!NetStartTime || !Channel) return 0;
  return int(std::min<uint32_t>(TickCount() - NetStartTime, uint32_t(std::numeric_limits<int>::max())));
}

void TAudioEngine::StreamWatch(int64_t& position, int64_t& end) {
  // A stream entry without minutes has no end of its own: it ends when the
  // player says so or when no sample has moved for the stall time.
  end = GetSongLen != 0 ? int64_t(GetSongLen) : int64_t(std::numeric_limits<int32_t>::max());
  if (!NetStrm || NetStrm->Stopped())
    position = end + 1;
  else
    position = GetSongLen != 0 ? GetSongPos() : 0;
  const int64_t bytes = snd::ChannelGetPosition(chan);
  if (bytes == FStrmPrevPos)
    ++FStrmStallTime;
  else
    FStrmStallTime = 0;
  FStrmPrevPos = bytes;
  if (FStrmStallTime > StreamStallTicks) position = end + 1;
}

bool TAudioEngine::OpenLineInput(uint32_t flags) {
  if (!FLineIn) FLineIn = CreateLineInput();
  const int rc = FLineIn ? FLineIn->Start(flags) : int(snd::ErrorDriver);
  if (rc == 0 && FLineIn->WithEffects() && FLineIn->Channel()) {
    Channel = chan = FLineIn->Channel();
    GetSongLen = 5999999;
    return true;
  }
  // What this machine cannot capture is said, not left silent.
  ErrCode = rc != 0 ? rc : int(snd::ErrorNotAvailable);
  if (FLineIn) FLineIn->Stop();
  ReportAudioError("Error", QString("Line input: %1 (%2)").arg(ErrCode).arg(BassErrorText(ErrCode)));
  return false;
}

void TAudioEngine::StopSources() {
  FPlayPending = false;
  if (NetStrm) {
    NetStrm->SetReadyCallback({});
    NetStrm->SetStopFlag(true);
  }
  if (FLineNow && FLineIn) FLineIn->Stop();
}
