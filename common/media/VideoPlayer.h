#pragma once
// Video files for the playback channel. A player opens a file with FFmpeg,
// decodes its picture on the codec's frame threads into a queue of about eight
// frames, scaled with swscale to its window's picture area (the sample aspect
// ratio kept), and its sound into a push stream of the sound library that the
// channel plays through the mixer like any track. Frames are presented on the
// heard position of that stream (what leaves the speaker, not what was
// decoded); a frame whose successor is already due is dropped.
//
// Handles: VideoOpen gives 1, 2, ... (0 = failure, reason in VideoLastError).
// Operations on an unknown or closed handle do nothing and return false, -1 or 0.
// Threads: every call on the thread that opened the player, which must run an
// event loop (frames are presented from its timer); demuxing and decoding run
// on the player's own two threads.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

#include "SoundLib.h"

// Error codes of VideoOpen.
enum : int {
  VideoErrSoundRenderer = 2001,  // the sound output could not be created
  VideoErrVideoRenderer = 2002,  // no picture output could be set up
  VideoErrAddSound = 2003,       // the sound output could not be joined to the file
  VideoErrRender = 2004,         // the file could not be opened or decoded (text kept)
  VideoErrNoSound = 2005,        // the file has no sound stream
};

// Open flags of VideoOpen.
enum : uint32_t {
  VideoOpenNoRender = 1,  // do not open the file's streams
  VideoOpenNoSound = 2,   // picture only; the clock is the wall clock
};

// Where a player's pictures go: the video window, or a test's recorder.
class TVideoSink {
 public:
  virtual ~TVideoSink() = default;
  // The area the picture is fitted into, in device pixels.
  virtual QSize PictureArea() const = 0;
  // Shows a picture on the owner's thread; ptsMs is its time in the file.
  virtual void ShowPicture(const QImage& picture, int64_t ptsMs) = 0;
};

// The largest size of the picture's proportions (frame size times its sample
// aspect ratio sarNum / sarDen; 0 = square pixels) that fits the area.
QSize FitPictureSize(QSize area, QSize frame, int sarNum, int sarDen);

struct TVideoStats {
  int presented = 0;
  int dropped = 0;
  int64_t lastPtsMs = -1;  // of the last picture presented
};

class TV2Stream {
 public:
  explicit TV2Stream(TVideoSink* clipWnd);
  ~TV2Stream();
  TV2Stream(const TV2Stream&) = delete;
  TV2Stream& operator=(const TV2Stream&) = delete;

  // 0, or one of the error codes above with ErrorText() telling why.
  int Open(const QString& fileName, uint32_t chanFlags, uint32_t openFlags);
  QString ErrorText() const { return FErrorText; }
  airvane::sound::THandle AudioChannel() const;
  int64_t GetLength();    // ms; the container's, else the sound stream's; -1 unknown
  int64_t GetPosition();  // ms of the picture's clock (the heard sound); -1 when not open
  void SetPosition(int64_t ms);
  bool Play();
  bool Pause();
  void Close();
  // The window's size changed: the frames decoded from now on are scaled to
  // the new area (the window shows the current one fitted meanwhile).
  void FitPicture();
  TVideoSink* ClipWnd() const { return FClipWnd; }
  TVideoStats Stats() const;

 private:
  struct TImpl;
  TVideoSink* FClipWnd;
  QString FErrorText;
  std::unique_ptr<TImpl> FImpl;
};

uint32_t VideoOpen(const QString& fileName, uint32_t chanFlags, TVideoSink* clipWnd, uint32_t openFlags);
int VideoLastError();
QString VideoLastErrorText();
void VideoClose(uint32_t handle);
bool VideoPlay(uint32_t handle);
bool VideoPause(uint32_t handle);
int64_t VideoGetLength(uint32_t handle);
int64_t VideoGetPosition(uint32_t handle);
void VideoSetPosition(uint32_t handle, int64_t ms);
airvane::sound::THandle VideoGetAudioChannel(uint32_t handle);
// The window changed size: every player shown in it fits its picture again.
void VideoHandleMessage(TVideoSink* wnd);
// The player behind a handle, null when none (statistics, tests).
TV2Stream* VideoPlayerOf(uint32_t handle);
