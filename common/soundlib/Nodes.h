#pragma once
// The stream graph behind the handles. Every stream is a node that delivers
// float frames at its own rate and channel count; mixers and devices pull
// their inputs through a resampler and a channel matrix. Each node has its own
// mutex, held while it renders; a parent locks its children after itself, so
// locks are always taken from the device towards the sources.
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Decoder.h"
#include "Effects.h"
#include "SoundLib.h"

namespace soundtouch {
class SoundTouch;
}

namespace airvane::sound::detail {

struct TAttrState {
  float value = 0;
  float target = 0;
  double remainingSec = 0;  // of a running slide
  bool Sliding() const { return remainingSec > 0; }
  // Advances by seconds of output; returns the value at the end of the step.
  float Advance(double seconds);
};

struct TChainItem {
  THandle handle = 0;
  int priority = 0;
  TDspProc proc;                    // a DSP procedure, or
  std::unique_ptr<TEffect> effect;  // a built-in effect
};

class TNode {
 public:
  TNode(TStreamKind kind, int rate, int channels, std::uint32_t flags);
  virtual ~TNode() = default;
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;

  // Pulls frames through the DSP chain; the node's mutex must be held.
  int Pull(float* out, int frames);
  // Raw frames before the chain; sets FEnded when no more will come.
  virtual int ReadRaw(float* out, int frames) = 0;
  virtual std::int64_t LengthFrames() const { return -1; }
  virtual bool SeekFrames(std::int64_t frame);
  virtual std::int64_t PositionFrames() const { return FPosition; }
  void ResetChain();

  std::mutex FMutex;
  THandle FHandle = 0;
  TStreamKind FKind;
  int FRate;
  int FChannels;
  std::uint32_t FFlags;
  int FDevice = 0;                    // device the stream plays on (not decode-only)
  TActive FState = TActive::Stopped;  // for streams played on a device
  bool FEnded = false;
  std::int64_t FPosition = 0;  // frames delivered
  int FSeekGeneration = 0;     // bumps on every seek, so consumers drop resampler history
  THandle FMixer = 0;          // the mixer it is plugged into
  std::uint32_t FMixerFlags = 0;
  std::array<TAttrState, 6> FAttr;
  std::vector<TChainItem> FChain;
  std::atomic<float> FPeakLeft{0}, FPeakRight{0};
  // Frames delivered to a mixer's rate converter that it has not yet played:
  // the position of what is heard is FPosition less these.
  std::int64_t FHeldByConsumer = 0;
  std::vector<float> FDspScratch;
};

// A file, URL or I/O stream. Opening happens on the caller's thread; from
// then on a worker of its own owns the decoder and decodes ahead into a
// bounded queue, and seeks are requests the worker serves. A render thread
// takes only what is queued (a stream whose data is late is silent for itself
// alone); any other thread waits for the data, so decode-only reads stay exact.
class TFileNode final : public TNode {
 public:
  TFileNode(std::unique_ptr<TDecoder> decoder, std::uint32_t flags, TStreamKind kind = TStreamKind::File);
  ~TFileNode() override;
  int ReadRaw(float* out, int frames) override;
  std::int64_t LengthFrames() const override { return FLength.load(std::memory_order_acquire); }
  bool SeekFrames(std::int64_t frame) override;
  QString CodecName() const { return FCodecName; }
  QString FormatName() const { return FFormatName; }
  std::int64_t FileBytes() const { return FFileBytes; }
  // Waits until the last seek request has been served (not on a render thread).
  void WaitSeek();

 private:
  struct TChunk {
    std::int64_t start = 0;  // stream frame of the first frame
    int frames = 0;
    std::vector<float> data;
  };
  void WorkerMain();
  int ReadDecoder(float* out, int frames);  // worker only

  std::unique_ptr<TDecoder> FDecoder;  // the worker's alone once it runs
  std::vector<float> FFold;            // worker only
  const QString FCodecName, FFormatName;
  const std::int64_t FFileBytes;
  std::atomic<std::int64_t> FLength{-1};
  bool FLengthExact = false;  // under FWorkMutex

  std::mutex FWorkMutex;            // the queue and the requests; never held while decoding
  std::condition_variable FWorkCv;  // the worker waits for room or a request
  std::condition_variable FDataCv;  // readers wait for data
  std::deque<TChunk> FChunks;
  std::vector<TChunk> FSpare;
  int FChunkOffset = 0;  // frames of the front chunk already taken
  int FQueuedFrames = 0;
  int FAheadFrames = 0;
  std::uint64_t FRequest = 0;  // seek requests made
  std::uint64_t FServed = 0;   // the request the queue holds data for
  std::int64_t FSeekTarget = 0;
  bool FSourceEnded = false;  // the decoder has delivered its last frame for FServed
  bool FQuit = false;
  std::thread FWorker;
};

class TPushNode final : public TNode {
 public:
  using TNode::TNode;
  int ReadRaw(float* out, int frames) override;
  // Drops what is queued and counts from 0 again (HeardPosition.cpp).
  void Clear();
  std::int64_t Put(const float* samples, std::size_t count, bool end);

 private:
  std::mutex FQueueMutex;  // the feeder's calls do not wait for a render block
  std::vector<float> FQueue;
  std::size_t FQueueStart = 0;
  bool FEndMarked = false;
};

// Rate conversion of one input onto the output's rate. Whole rates go through
// libswresample's soxr engine at very high precision (passband flat to 20 kHz
// from 44.1 kHz, images and aliases far below -100 dB); a fractional rate (a
// frequency attribute being slid) uses cubic interpolation, which follows any
// ratio from block to block.
class TResampler {
 public:
  // Produces frames at the output rate; returns the frames made (fewer when
  // the source is late or has ended).
  int Read(TNode& node, float* out, int frames, double srcRate, int dstRate);
  void Reset();
  // The source has ended but the filter still holds the last few milliseconds.
  bool HoldsTail() const { return FSwr && !FSwrDrained; }
  // Source frames taken in but not yet given out (the filter's delay and input buffer).
  std::int64_t HeldFrames() const;

 private:
  int ReadSwr(TNode& node, float* out, int frames, int srcRate, int dstRate);
  int ReadCubic(TNode& node, float* out, int frames, double ratio);

  std::unique_ptr<SwrContext, TSwrCloser> FSwr;
  int FSwrIn = 0, FSwrOut = 0, FSwrChannels = 0;
  bool FSwrFlushed = false;      // the end of the source went in
  bool FSwrDrained = false;      // and everything came out
  std::vector<float> FSwrBlock;  // input block
  std::vector<float> FIn;        // cubic: FIn[0] is the frame before the current one
  int FCount = 0;                // frames held
  int FReal = -1;                // frames of real data held after the source ended; -1 while it runs
  double FPhase = 0;
  int FChannels = 0;
  bool FPrimed = false;
};

struct TInput {
  std::shared_ptr<TNode> node;
  TResampler resampler;
  int seenGeneration = 0;
  float gain[MaxChannels] = {};  // per output channel gain at the end of the last block
  bool started = false;
  bool sounding = false;            // it was heard in the last block
  bool noRamp = false;              // added with MixerNoRampIn: no fades at all
  int rampLeft = 0, rampTotal = 0;  // frames of the fade-in still to go
  int fadeOutLeft = -1;             // frames of the fade-out of a pause or stop; -1 none
  float last[MaxChannels] = {};     // its output in the last frame, per output channel
  // Set while a block is mixed, acted on after it (helper threads may mix it).
  bool drop = false;       // leaves the mixer (auto-free at its end)
  bool releasing = false;  // its last values join the fade-out of held values
  float released[MaxChannels] = {};
};

// Mixes inputs into an output of a fixed rate and channel count: the mixer
// stream, and the voice list of every device.
class TMixerNode final : public TNode {
 public:
  TMixerNode(int rate, int channels, std::uint32_t flags)
      : TNode(TStreamKind::Mixer, rate, channels, flags) {}
  int ReadRaw(float* out, int frames) override;
  bool SeekFrames(std::int64_t frame) override;
  // Mixes every input; voices of a device use their play state instead of the mixer pause flag.
  int Mix(float* out, int frames, bool deviceVoices);
  // Hands an input's last value to the fade-out of held values; called under
  // FMutex when an input leaves or jumps.
  void Release(TInput& in);
  int RampFrames() const;

 private:
  // One input's share of a block, summed into out; any is set when it is active.
  void MixInput(TInput& in, float* out, int frames, bool deviceVoices, std::vector<float>& scratch,
                bool& any);
  void Defer(TInput& in);

 public:
  std::vector<std::unique_ptr<TInput>> FInputs;
  float FGlobalGain = 1;  // devices: the global stream volume

 private:
  std::vector<float> FScratch;
  std::vector<std::vector<float>> FSlotOut, FSlotScratch;  // per helper thread
  float FHeld[MaxChannels] = {};                           // last values of inputs that left, fading out
  int FHeldLeft = 0;
};

struct TSplitShared {
  std::mutex mutex;
  std::shared_ptr<TNode> source;
  std::vector<float> ring;   // the last frames of the source
  std::int64_t written = 0;  // frames of the source taken so far
  int capacityFrames = 0;
  bool ended = false;
};

class TSplitNode final : public TNode {
 public:
  TSplitNode(std::shared_ptr<TSplitShared> shared, std::uint32_t flags);
  int ReadRaw(float* out, int frames) override;
  bool SeekFrames(std::int64_t frame) override;
  std::shared_ptr<TSplitShared> FShared;

 private:
  std::int64_t FRead = 0;  // frames of the source this splitter has taken
};

class TTempoNode final : public TNode {
 public:
  TTempoNode(std::shared_ptr<TNode> source, std::uint32_t flags);
  ~TTempoNode() override;
  int ReadRaw(float* out, int frames) override;
  std::int64_t LengthFrames() const override;
  bool SeekFrames(std::int64_t frame) override;
  std::int64_t PositionFrames() const override;
  void ApplyAttributes();

  std::shared_ptr<TNode> FSource;

 private:
  void Flush();

  std::unique_ptr<soundtouch::SoundTouch> FTouch;
  std::vector<float> FBuffer;
  bool FFlushed = false;
  std::vector<float> FTail;  // the end, after the flush
  std::size_t FTailTaken = 0;
  std::int64_t FInFrames = 0, FOutFrames = 0;  // since the start or the last seek
  float FAppliedTempo = 0, FAppliedPitch = 0, FAppliedFreq = 0;
};

// The channel matrix from a source layout onto an output layout. Fails when
// the speaker assignment needs channels the output does not have.
bool BuildMatrix(int srcChannels, int dstChannels, std::uint32_t speakers,
                 float matrix[MaxChannels][MaxChannels]);

}  // namespace airvane::sound::detail
