#pragma once
// Internet radio streams for the playback channel. TNetStreamPlay is the
// stream object a channel owns; its worker (TNetStreamThrd) connects (two
// attempts, StreamRestartTimeoutMS apart), follows a playlist answer to its
// first stream, decodes into a push stream of the sound library until the
// buffer is filled, reads the station's name and bit rate from the headers and
// the current title from the stream's metadata, and then hands the push stream
// to the channel. It goes on decoding into it, never more than the buffer
// ahead, and keeps the title current.
//
// Threads: every public member is called on the thread that created the
// object, and the owner's notifications (WM_AE_NETSTATE, wParam = the event,
// lParam = StreamID) and the ready callback arrive on that thread through its
// event loop (collected every 10 ms while a worker runs). Network reading runs only on the worker, with an interrupt that
// the stop flag raises, so a stalled server holds up nothing but its own
// stream and Stop ends a connect or a read within about 100 ms.
#include <QString>
#include <cstdint>
#include <memory>
#include <thread>

#include "MediaSources.h"

class TAudioOwner;
class TNetContext;
struct TNetShared;

// wParam of WM_AE_NETSTATE.
enum : int {
  nsStatus = 0,   // Status changed
  nsReady = 1,    // buffered, names read, title watch running
  nsNames = 2,    // station name or bit rate changed
  nsTitle = 3,    // title changed
  nsFailed = 4,   // connection failed; ErrCode holds the reason
  nsStarted = 5,  // playback started (sent by the playback channel)
};

class TNetStreamPlay final : public TStreamPlayer {
 public:
  explicit TNetStreamPlay(TAudioOwner* Wnd);
  // Stops the worker and waits for it (bounded by the interrupt).
  ~TNetStreamPlay() override;
  TNetStreamPlay(const TNetStreamPlay&) = delete;
  TNetStreamPlay& operator=(const TNetStreamPlay&) = delete;

  int32_t StreamID() const { return FStreamID; }
  void SetStreamID(int32_t id) { FStreamID = id; }
  QString Url() const { return FUrl; }
  void SetUrl(const QString& url) { FUrl = url; }
  uint32_t Flags() const { return FFlags; }
  void SetFlags(uint32_t flags) { FFlags = flags; }
  // Device a stream that is not decode-only plays on.
  void SetDevice(int device) { FDevice = device; }
  // Milliseconds of decoded audio the buffer holds; playback starts past 75 %.
  void SetBufferMs(int ms) { FBufferMs = ms; }
  // Wait between the two connection attempts; StreamRestartTimeoutMS by default.
  void SetRestartTimeoutMs(int ms) { FRestartMs = ms; }

  // The texts as of the last notification delivered.
  QString Status() const { return FStatus; }
  void SetStatus(const QString& status);
  QString StrName() const { return FStrName; }
  QString Bitrate() const { return FBitrate; }
  QString Title() const { return FTitle; }
  bool ReadyChan() const { return FReadyChan; }
  bool MmsStream() const { return FMmsStrm; }
  int StrmIdx() const { return FStreamIdx; }
  bool Terminate() const { return FTerminate; }
  // Forgets the owner (no more notifications), then aborts with reset.
  void SetTerminate(bool value);
  bool StopFlag() const { return FStopFlag; }

  void ResetData();
  void Abort(bool Rst);

  // TStreamPlayer
  void SetReadyCallback(TReadyCallback callback) override { AECallback = std::move(callback); }
  void CreateStream() override;
  airvane::sound::THandle Chan() const override;
  bool Stopped() override;
  int ErrCode() const override;
  void SetStopFlag(bool value) override;
  bool CanDestroy() const override;

 private:
  friend class TNetContext;
  void Notify(int event);
  void StopWorker();

  std::shared_ptr<TNetShared> FShared;  // the current worker's state
  std::thread Thrd;
  std::unique_ptr<TNetContext> FContext;  // delivers the worker's events on this thread
  bool FMmsStrm = false;
  QString FUrl;
  QString FStatus;
  TAudioOwner* FWnd = nullptr;
  QString FBitrate;
  QString FTitle;
  QString FStrName;
  uint32_t FFlags = 0;
  bool FReadyChan = false;
  int FStreamIdx = -1;
  bool FTerminate = false;
  int32_t FStreamID = 0;
  bool FStopFlag = false;
  TReadyCallback AECallback;
  int FDevice = 0;
  int FBufferMs = 2000;
  int FRestartMs = -1;
};

// Registers the stream player and the line input with the playback channel
// (and, when it comes, the video player). Call once at program start.
void RegisterMediaSources();
