#pragma once
// File decoding over FFmpeg: the first audio stream of a file as interleaved
// float at its own rate and channel count, with the gapless trimming the
// demuxer reports applied, exact length by packet scan and sample-exact seeking.
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "SoundLib.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVDictionary;
struct SwrContext;

namespace airvane::sound::detail {

struct TFormatCloser {
  void operator()(AVFormatContext* f) const;
};
struct TCodecCloser {
  void operator()(AVCodecContext* c) const;
};
struct TFrameCloser {
  void operator()(AVFrame* f) const;
};
struct TPacketCloser {
  void operator()(AVPacket* p) const;
};
struct TSwrCloser {
  void operator()(SwrContext* s) const;
};
struct TIoCloser {
  void operator()(AVIOContext* io) const;
};

class TDecoder {
 public:
  TDecoder() = default;
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
  ~TDecoder();

  // Each returns ErrorNone or the error code of the failure.
  int Open(const QString& path, bool prescan);
  // A URL FFmpeg's protocols open (http, https, ...): no pre-scan, seeking only where the server allows.
  int OpenUrl(const QString& url);
  // Over the caller's I/O context, which must outlive the decoder.
  int OpenIo(AVIOContext* io);
  bool IsFile() const { return FSource == TSource::File; }

  int SampleRate() const { return FSampleRate; }
  int Channels() const { return FChannels; }
  QString CodecName() const { return FCodecName; }
  QString FormatName() const { return FFormatName; }
  std::int64_t FileBytes() const { return FFileBytes; }
  // Frames; exact once known (prescan, or after the end was reached), else the estimate; -1 unknown.
  std::int64_t LengthFrames() const { return FLengthFrames; }
  bool LengthExact() const { return FLengthExact; }
  std::int64_t PositionFrames() const { return FPosition; }

  // Reads up to frames frames; returns the frames delivered, 0 at the end.
  int Read(float* out, int frames);
  // Positions on that frame (counted from the first decoded sample).
  bool Seek(std::int64_t frame);

  // Makes a running Read or Seek return early (short) from another thread, so
  // a newer seek request is served at once; ClearInterrupt before the next call.
  void Interrupt() { FInterrupt.store(true, std::memory_order_relaxed); }
  void ClearInterrupt() { FInterrupt.store(false, std::memory_order_relaxed); }
  // Ends every blocking read of the input for good (the stream is being freed).
  void Quit() {
    FQuit.store(true, std::memory_order_relaxed);
    Interrupt();
  }

 private:
  struct TIndexEntry {
    std::int64_t sample;  // output frame index of the packet's first sample
    std::int64_t bytePos;
  };
  enum class TSource { File, Url, Io };
  static int InterruptCallback(void* opaque);
  bool LengthStated() const;
  bool ScanMp3Headers();
  static bool EndNeedsDecoding(const char* format);
  static std::int64_t AdtsFrames(const QString& path);
  int OpenInput(const char* url, AVFormatContext* preset, AVDictionary** options);
  int SetupStream();
  bool DecodeMore();  // fills FPending; false at the end or on error
  void AppendFrame(AVFrame* frame);
  bool Scan();
  bool SeekTimestamp(std::int64_t frame);
  bool SeekIndexed(std::int64_t frame);
  void Flush();
  std::int64_t FramePts(AVFrame* frame) const;

  std::unique_ptr<AVFormatContext, TFormatCloser> FFormat;
  std::unique_ptr<AVCodecContext, TCodecCloser> FCodec;
  std::unique_ptr<AVFrame, TFrameCloser> FFrame;
  std::unique_ptr<AVPacket, TPacketCloser> FPacket;
  std::unique_ptr<SwrContext, TSwrCloser> FSwr;
  int FStreamIndex = -1;
  int FSampleRate = 0;
  int FChannels = 0;
  QString FCodecName;
  QString FFormatName;
  std::int64_t FFileBytes = 0;
  std::int64_t FLengthFrames = -1;
  bool FLengthExact = false;
  std::int64_t FPosition = 0;      // output frame of the next sample Read delivers
  std::vector<float> FPending;     // decoded, not yet delivered
  std::size_t FPendingOffset = 0;  // in floats
  std::int64_t FDiscard = 0;       // frames still to drop after a seek
  bool FEof = false;
  bool FDrained = false;
  std::int64_t FOriginPts = INT64_MIN;  // pts (in samples) of the first decoded sample
  std::int64_t FDecodedFrames = 0;      // frames out of the decoder since the last exact anchor
  bool FCountFromAnchor = false;        // positions are counted, not taken from timestamps
  std::int64_t FAnchor = 0;             // frame of the first frame decoded after a timestamp seek
  QString FPath;
  bool FStripStartSkip = false;
  bool FScanned = false;  // the length came from a full scan
  TSource FSource = TSource::File;
  std::vector<TIndexEntry> FIndex;
  std::vector<float> FConvert;
  std::atomic<bool> FInterrupt{false};
  std::atomic<bool> FQuit{false};
  AVFormatContext* FOpening = nullptr;  // the input being opened, whose reads are bounded
};

}  // namespace airvane::sound::detail
