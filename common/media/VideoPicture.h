#pragma once
// The picture half of a video file: one video stream decoded on the codec's
// frame threads and scaled with swscale into RGB images of the size that fits
// a target area with the picture's proportions (its sample aspect ratio kept).
// Used by one thread at a time.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct AVStream;
struct AVPacket;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

class TPictureDecoder {
 public:
  TPictureDecoder();
  ~TPictureDecoder();
  TPictureDecoder(const TPictureDecoder&) = delete;
  TPictureDecoder& operator=(const TPictureDecoder&) = delete;

  // threads 0 = as many frame threads as the codec likes. Empty on success, else the reason.
  QString Open(const AVStream* stream, int threads = 0);
  bool IsOpen() const { return FCodec != nullptr; }
  // The area pictures are fitted into; an empty area keeps the stream's display size.
  void SetTarget(QSize area) { FArea = area; }
  QSize FrameSize() const;
  // Each picture goes to sink with its time in ms (-1 unknown); sink returns false to stop.
  using TSink = std::function<bool(QImage image, int64_t ptsMs)>;
  // Decodes one packet (null = the end: what the codec still holds comes out).
  void Decode(const AVPacket* packet, const TSink& sink);
  // Forgets what the codec holds (before a seek).
  void Flush();

 private:
  AVCodecContext* FCodec = nullptr;
  AVFrame* FFrame = nullptr;
  SwsContext* FSws = nullptr;
  int FTbNum = 1, FTbDen = 1;
  int FSarNum = 0, FSarDen = 1;
  QSize FArea;
};
