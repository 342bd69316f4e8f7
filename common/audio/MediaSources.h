#pragma once
// The sources of the playback channel that live in the media library: the
// internet stream player and the video player. The channel knows them only
// through the two small interfaces below; the media library registers their
// factories at program start (RegisterMediaSources). Without a registration a
// stream address or a video file fails to open like an unreadable file.
//
// Threads: a player is created, driven and destroyed on the channel's thread,
// and calls back on that thread only (through its event loop).
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "SoundLib.h"

class TAudioOwner;

// ---------------------------------------------------------------- internet streams

struct TStreamPlayerParams {
  TAudioOwner* owner = nullptr;  // receives WM_AE_NETSTATE; null = nobody
  QString url;                   // the address without the minutes of a stream entry
  uint32_t flags = 0;            // stream flags of the channel (decode-only, speakers)
  int32_t streamId = 0;          // lParam of every notification
  int device = 0;                // device a stream that is not decode-only plays on
};

class TStreamPlayer {
 public:
  virtual ~TStreamPlayer() = default;

  // Called once per CreateStream on the channel's thread: with 0 when the
  // stream is buffered and Chan() is the channel's to own, with the error code
  // when the connection failed. Never called after the callback is cleared,
  // the stop flag is set, or the player is destroyed.
  using TReadyCallback = std::function<void(int errCode)>;
  virtual void SetReadyCallback(TReadyCallback callback) = 0;
  // Starts connecting; returns at once.
  virtual void CreateStream() = 0;
  virtual airvane::sound::THandle Chan() const = 0;
  // The connection failed, or the stream handed over is no longer active.
  virtual bool Stopped() = 0;
  virtual int ErrCode() const = 0;
  // Ends connecting, buffering and reading; the worker notices within a few
  // hundred milliseconds at most, whatever the server does.
  virtual void SetStopFlag(bool value) = 0;
  // No worker runs any more.
  virtual bool CanDestroy() const = 0;
};

using TStreamPlayerFactory = std::function<std::unique_ptr<TStreamPlayer>(const TStreamPlayerParams&)>;
void RegisterStreamPlayer(TStreamPlayerFactory factory);
// Null when no stream player is registered.
std::unique_ptr<TStreamPlayer> CreateStreamPlayer(const TStreamPlayerParams& params);

// ---------------------------------------------------------------- video

// How the channel wants the video window shown for the file it opens.
struct TVideoWindowRequest {
  bool show = false;
  bool fullscreen = false;
  int monitor = -1;  // -1 = the monitor the window is on
  bool alwaysOnTop = false;
};

class TVideoPlayer {
 public:
  virtual ~TVideoPlayer() = default;
  // Opens the file: its picture into the video window, its sound as a stream
  // of the sound library made with flags (decode-only for the mixer). Returns 0
  // or the error code (2001..2005, or a sound library code).
  virtual int Open(const QString& fileName, uint32_t flags) = 0;
  virtual airvane::sound::THandle AudioChannel() const = 0;
  virtual int64_t LengthMs() = 0;    // -1 on failure
  virtual int64_t PositionMs() = 0;  // -1 when unavailable
  virtual void SetPositionMs(int64_t ms) = 0;
  virtual bool Play() = 0;
  virtual bool Pause() = 0;
  // Stops and releases the file, its picture and its sound stream.
  virtual void Close() = 0;
  virtual void ShowWindow(const TVideoWindowRequest& request) = 0;
};

struct TVideoSupport {
  std::function<std::unique_ptr<TVideoPlayer>()> create;
  std::function<void()> hideWindow;  // for audio tracks when the settings ask for it
};
void RegisterVideoPlayer(TVideoSupport support);
// Null when no video player is registered.
std::unique_ptr<TVideoPlayer> CreateVideoPlayer();
void HideVideoWindow();

// ---------------------------------------------------------------- line input

// The capture object behind the pseudo-file "line.in".
class TLineInput {
 public:
  virtual ~TLineInput() = default;
  // True: the input is a stream of the sound library that passes the channel's
  // effects and mixer; false: it plays by itself.
  virtual bool WithEffects() const = 0;
  // 0 or the error code; flags as for a file stream. Each start makes a new
  // stream, which the channel owns from then on and frees when it stops.
  virtual int Start(uint32_t flags) = 0;
  virtual void Stop() = 0;
  virtual airvane::sound::THandle Channel() const = 0;
};

using TLineInputFactory = std::function<std::unique_ptr<TLineInput>()>;
void RegisterLineInput(TLineInputFactory factory);
// Null when this build or machine has no line input.
std::unique_ptr<TLineInput> CreateLineInput();
