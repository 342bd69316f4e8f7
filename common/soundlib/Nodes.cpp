#include "Nodes.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MixPool.h"
#include "Registry.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace airvane::sound::detail {

float TAttrState::Advance(double seconds) {
  if (remainingSec <= 0) return value;
  if (seconds >= remainingSec) {
    value = target;
    remainingSec = 0;
  } else {
    value += float((target - value) * (seconds / remainingSec));
    remainingSec -= seconds;
  }
  return value;
}

TNode::TNode(TStreamKind kind, int rate, int channels, std::uint32_t flags)
    : FKind(kind), FRate(rate), FChannels(channels), FFlags(flags) {
  FAttr[int(TAttribute::Volume)].value = 1;
  FAttr[int(TAttribute::TempoFrequency)].value = float(rate);
  for (TAttrState& a : FAttr) a.target = a.value;
}

int TNode::Pull(float* out, int frames) {
  if (frames <= 0) return 0;
  const int n = ReadRaw(out, frames);
  if (n > 0) {
    for (TChainItem& item : FChain) {
      if (item.proc)
        item.proc(out, n, FChannels);
      else if (item.effect)
        item.effect->Process(out, n);
    }
  }
  FPosition += n;
  return n;
}

bool TNode::SeekFrames(std::int64_t frame) {
  (void)frame;
  return false;
}

void TNode::ResetChain() {
  for (TChainItem& item : FChain)
    if (item.effect) item.effect->Reset();
}

// ---------------------------------------------------------------- file

namespace {

constexpr int ChunkFrames = 4096;

}  // namespace

TFileNode::TFileNode(std::unique_ptr<TDecoder> decoder, std::uint32_t flags, TStreamKind kind)
    : TNode(kind, decoder->SampleRate(), (flags & StreamMono) ? 1 : decoder->Channels(), flags),
      FDecoder(std::move(decoder)),
      FCodecName(FDecoder->CodecName()),
      FFormatName(FDecoder->FormatName()),
      FFileBytes(FDecoder->FileBytes()) {
  FLength = FDecoder->LengthFrames();
  FLengthExact = FDecoder->LengthExact();
  // The buffer length ahead (a second by default): enough to ride out a slow
  // disk or a busy core, little enough that 64 channels stay in a few tens of megabytes.
  FAheadFrames = std::max(int(std::int64_t(FRate) * BufferMs() / 1000), 4 * ChunkFrames);
  FWorker = std::thread([this] { WorkerMain(); });
}

TFileNode::~TFileNode() {
  {
    std::lock_guard lock(FWorkMutex);
    FQuit = true;
  }
  FDecoder->Quit();
  FWorkCv.notify_all();
  FWorker.join();
}

int TFileNode::ReadDecoder(float* out, int frames) {
  const int ch = FDecoder->Channels();
  if (ch == FChannels) return FDecoder->Read(out, frames);
  // Folded to mono: the average of the file's channels.
  if (FFold.size() < std::size_t(frames) * ch) FFold.resize(std::size_t(frames) * ch);
  const int n = FDecoder->Read(FFold.data(), frames);
  for (int i = 0; i < n; ++i) {
    float sum = 0;
    for (int c = 0; c < ch; ++c) sum += FFold[std::size_t(i) * ch + c];
    out[i] = sum / float(ch);
  }
  return n;
}

void TFileNode::WorkerMain() {
  std::unique_lock lock(FWorkMutex);
  std::int64_t next = 0;  // stream frame of the next decoded frame
  while (!FQuit) {
    if (FServed != FRequest) {
      const std::uint64_t request = FRequest;
      const std::int64_t target = FSeekTarget;
      FDecoder->ClearInterrupt();
      lock.unlock();
      const bool ok = FDecoder->Seek(target);
      lock.lock();
      if (request != FRequest) continue;  // a newer request came meanwhile
      FServed = request;
      FSourceEnded = !ok;
      next = target;
      FDataCv.notify_all();
      continue;
    }
    if (FSourceEnded || FQueuedFrames >= FAheadFrames) {
      FWorkCv.wait(lock);
      continue;
    }
    const std::uint64_t request = FServed;
    TChunk chunk;
    if (!FSpare.empty()) {
      chunk = std::move(FSpare.back());
      FSpare.pop_back();
    }
    lock.unlock();
    chunk.data.resize(std::size_t(ChunkFrames) * FChannels);
    chunk.start = next;
    chunk.frames = ReadDecoder(chunk.data.data(), ChunkFrames);
    bool ended = chunk.frames < ChunkFrames;
    bool rewound = false;
    if (ended && (FFlags & StreamLoop) && (chunk.frames > 0 || next > 0) && FDecoder->Seek(0)) {
      ended = false;
      rewound = true;
    }
    const std::int64_t length = FDecoder->LengthFrames();
    const bool exact = FDecoder->LengthExact();
    lock.lock();
    FLength.store(length, std::memory_order_release);
    FLengthExact = exact;
    if (request != FRequest || FQuit) {
      FSpare.push_back(std::move(chunk));
      continue;  // seeked away meanwhile: this data is stale
    }
    next = rewound ? 0 : next + chunk.frames;
    if (chunk.frames > 0) {
      FQueuedFrames += chunk.frames;
      FChunks.push_back(std::move(chunk));
    } else {
      FSpare.push_back(std::move(chunk));
    }
    if (ended) FSourceEnded = true;
    FDataCv.notify_all();
  }
}

int TFileNode::ReadRaw(float* out, int frames) {
  const bool mayWait = !RenderThread();
  std::unique_lock lock(FWorkMutex);
  int done = 0;
  std::int64_t nextFrame = FPosition;
  while (done < frames) {
    if (FServed == FRequest && !FChunks.empty()) {
      TChunk& front = FChunks.front();
      const int take = std::min(frames - done, front.frames - FChunkOffset);
      std::memcpy(out + std::size_t(done) * FChannels,
                  front.data.data() + std::size_t(FChunkOffset) * FChannels,
                  sizeof(float) * std::size_t(take) * FChannels);
      done += take;
      FChunkOffset += take;
      FQueuedFrames -= take;
      nextFrame = front.start + FChunkOffset;
      if (FChunkOffset == front.frames) {
        FSpare.push_back(std::move(front));
        FChunks.pop_front();
        FChunkOffset = 0;
      }
      continue;
    }
    if (FServed == FRequest && FSourceEnded) {
      FEnded = true;
      break;
    }
    if (!mayWait) break;
    FWorkCv.notify_one();
    FDataCv.wait(lock);
  }
  if (done > 0) FWorkCv.notify_one();
  // Pull adds the frames delivered; a loop restart puts the position back.
  FPosition = nextFrame - done;
  return done;
}

bool TFileNode::SeekFrames(std::int64_t frame) {
  {
    std::lock_guard lock(FWorkMutex);
    if (frame < 0 || (FLengthExact && frame > FLength.load(std::memory_order_relaxed))) return false;
    ++FRequest;
    FSeekTarget = frame;
    for (TChunk& c : FChunks) FSpare.push_back(std::move(c));
    FChunks.clear();
    FChunkOffset = 0;
    FQueuedFrames = 0;
    FSourceEnded = false;
    FDecoder->Interrupt();  // under the lock, so it cannot hit the worker's seek for this request
  }
  FWorkCv.notify_all();
  FPosition = frame;
  FEnded = false;
  ++FSeekGeneration;
  ResetChain();
  return true;
}

void TFileNode::WaitSeek() {
  std::unique_lock lock(FWorkMutex);
  FDataCv.wait(lock, [this] { return FServed == FRequest || FQuit; });
}

// ---------------------------------------------------------------- push

int TPushNode::ReadRaw(float* out, int frames) {
  std::lock_guard lock(FQueueMutex);
  const std::size_t avail = (FQueue.size() - FQueueStart) / std::size_t(FChannels);
  const std::size_t take = std::min<std::size_t>(avail, std::size_t(frames));
  // An empty queue may have no storage at all: memcpy must not see its null pointer.
  if (take > 0) std::memcpy(out, FQueue.data() + FQueueStart, take * std::size_t(FChannels) * sizeof(float));
  FQueueStart += take * std::size_t(FChannels);
  if (FQueueStart > 65536 && FQueueStart * 2 > FQueue.size()) {
    FQueue.erase(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(FQueueStart));
    FQueueStart = 0;
  }
  if (take < std::size_t(frames) && FEndMarked) FEnded = true;
  return int(take);
}

std::int64_t TPushNode::Put(const float* samples, std::size_t count, bool end) {
  std::lock_guard lock(FQueueMutex);
  if (FEndMarked) return -1;
  FQueue.insert(FQueue.end(), samples, samples + count);
  FEndMarked = end;
  return std::int64_t(FQueue.size() - FQueueStart) * 4;
}

// ---------------------------------------------------------------- resampler

void TResampler::Reset() {
  FPrimed = false;
  FSwr.reset();
}

int TResampler::Read(TNode& node, float* out, int frames, double srcRate, int dstRate) {
  const double whole = std::round(srcRate);
  if (std::fabs(srcRate - whole) < 1e-6 && whole >= 1000 && whole <= 768000)
    return ReadSwr(node, out, frames, int(whole), dstRate);
  FSwr.reset();
  return ReadCubic(node, out, frames, srcRate / dstRate);
}

std::int64_t TResampler::HeldFrames() const {
  if (!FSwr) return 0;
  return std::max<std::int64_t>(0, swr_get_delay(FSwr.get(), FSwrIn));
}

int TResampler::ReadSwr(TNode& node, float* out, int frames, int srcRate, int dstRate) {
  const int ch = node.FChannels;
  if (!FSwr || FSwrIn != srcRate || FSwrOut != dstRate || FSwrChannels != ch) {
    FSwr.reset();
    AVChannelLayout layout;
    av_channel_layout_default(&layout, ch);
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, dstRate, &layout, AV_SAMPLE_FMT_FLT, srcRate, 0,
                            nullptr) < 0)
      return 0;
    av_opt_set_int(raw, "resampler", SWR_ENGINE_SOXR, 0);
    av_opt_set_double(raw, "precision", 28, 0);  // soxr's very high quality
    if (swr_init(raw) < 0) {
      // Without soxr: swresample's own engine with a long filter.
      av_opt_set_int(raw, "resampler", SWR_ENGINE_SWR, 0);
      av_opt_set_int(raw, "filter_size", 128, 0);
      av_opt_set_int(raw, "phase_shift", 14, 0);
      av_opt_set_double(raw, "cutoff", 0.95, 0);
      if (swr_init(raw) < 0) {
        swr_free(&raw);
        return 0;
      }
    }
    FSwr.reset(raw);
    FSwrIn = srcRate;
    FSwrOut = dstRate;
    FSwrChannels = ch;
    FSwrFlushed = FSwrDrained = false;
    FPrimed = false;
  }
  int made = 0;
  float dummy = 0;
  const std::uint8_t* noInput[1] = {reinterpret_cast<const std::uint8_t*>(&dummy)};
  while (made < frames) {
    std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out + std::size_t(made) * ch)};
    // What the resampler already holds comes first (an empty, non-null input does not flush).
    const int held = swr_convert(FSwr.get(), dst, frames - made, FSwrFlushed ? nullptr : noInput, 0);
    if (held < 0) break;
    made += held;
    if (made >= frames) break;
    if (FSwrFlushed) {
      FSwrDrained = true;
      break;
    }
    // No more input than the output still asked for needs: what the filter
    // already holds makes up the rest, so its buffer never grows.
    const int want = std::max(1, int(std::int64_t(frames - made) * srcRate / dstRate));
    if (FSwrBlock.size() < std::size_t(want) * ch) FSwrBlock.resize(std::size_t(want) * ch);
    const int got = node.Pull(FSwrBlock.data(), want);
    if (got > 0) {
      const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(FSwrBlock.data())};
      std::uint8_t* dst2[1] = {reinterpret_cast<std::uint8_t*>(out + std::size_t(made) * ch)};
      const int n = swr_convert(FSwr.get(), dst2, frames - made, src, got);
      if (n < 0) break;
      made += n;
    }
    if (got < want) {
      if (!node.FEnded) break;  // late: make what the data allows
      // The end: the filter's tail comes out, then nothing more.
      std::uint8_t* dst3[1] = {reinterpret_cast<std::uint8_t*>(out + std::size_t(made) * ch)};
      const int n = swr_convert(FSwr.get(), dst3, frames - made, nullptr, 0);
      if (n > 0) made += n;
      FSwrFlushed = true;
    }
  }
  return made;
}

int TResampler::ReadCubic(TNode& node, float* out, int frames, double ratio) {
  const int ch = node.FChannels;
  if (!FPrimed || FChannels != ch) {
    FChannels = ch;
    FIn.assign(std::size_t(ch) * 256, 0.0f);
    FCount = 1;
    FReal = -1;
    FPhase = 0;
    FPrimed = true;
  }
  const int needTotal = int(FPhase + frames * ratio) + 4;
  if (FIn.size() < std::size_t(needTotal) * ch) FIn.resize(std::size_t(needTotal) * ch);
  while (FCount < needTotal) {
    if (FReal >= 0) {
      std::fill(FIn.begin() + std::ptrdiff_t(FCount) * ch, FIn.begin() + std::ptrdiff_t(needTotal) * ch,
                0.0f);
      FCount = needTotal;
      break;
    }
    const int want = needTotal - FCount;
    const int got = node.Pull(FIn.data() + std::size_t(FCount) * ch, want);
    FCount += got;
    if (got < want) {
      if (node.FEnded)
        FReal = FCount;
      else
        break;  // stalled: make what the data allows
    }
  }
  int made = 0;
  for (; made < frames; ++made) {
    const int idx = int(FPhase);
    if (idx + 4 > FCount) break;
    if (FReal >= 0 && idx + 1 >= FReal) break;
    const float t = float(FPhase - idx);
    const float* p = FIn.data() + std::size_t(idx) * ch;
    for (int c = 0; c < ch; ++c) {
      const float xm1 = p[c], x0 = p[ch + c], x1 = p[2 * ch + c], x2 = p[3 * ch + c];
      const float c1 = 0.5f * (x1 - xm1);
      const float c2 = xm1 - 2.5f * x0 + 2 * x1 - 0.5f * x2;
      const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
      out[std::size_t(made) * ch + c] = ((c3 * t + c2) * t + c1) * t + x0;
    }
    FPhase += ratio;
  }
  const int drop = std::min(int(FPhase), FCount);
  if (drop > 0) {
    std::memmove(FIn.data(), FIn.data() + std::size_t(drop) * ch,
                 std::size_t(FCount - drop) * ch * sizeof(float));
    FCount -= drop;
    FPhase -= drop;
    if (FReal >= 0) FReal = std::max(0, FReal - drop);
  }
  return made;
}

// ---------------------------------------------------------------- matrix

bool BuildMatrix(int src, int dst, std::uint32_t speakers, float m[MaxChannels][MaxChannels]) {
  for (int d = 0; d < MaxChannels; ++d)
    for (int s = 0; s < MaxChannels; ++s) m[d][s] = 0;
  // Every layout folds to stereo the usual way: centre and surrounds at -3 dB,
  // the LFE left out, rows normalised so a full-scale source cannot clip.
  float toStereo[2][MaxChannels] = {};
  constexpr float h = 0.70710678f;
  switch (src) {
    case 1:
      toStereo[0][0] = toStereo[1][0] = 1;
      break;
    case 2:
      toStereo[0][0] = toStereo[1][1] = 1;
      break;
    case 3:
      toStereo[0][0] = toStereo[1][1] = 1;
      toStereo[0][2] = toStereo[1][2] = h;
      break;
    case 4:
      toStereo[0][0] = toStereo[1][1] = 1;
      toStereo[0][2] = toStereo[1][3] = h;
      break;
    case 5:
      toStereo[0][0] = toStereo[1][1] = 1;
      toStereo[0][2] = toStereo[1][2] = h;
      toStereo[0][3] = toStereo[1][4] = h;
      break;
    default:  // 6, 7, 8: FL FR FC LFE BL BR (BC | SL SR)
      toStereo[0][0] = toStereo[1][1] = 1;
      toStereo[0][2] = toStereo[1][2] = h;
      toStereo[0][4] = toStereo[1][5] = h;
      if (src == 7) toStereo[0][6] = toStereo[1][6] = h;
      if (src == 8) toStereo[0][6] = toStereo[1][7] = h;
      break;
  }
  if (src > 2) {
    for (auto& row : toStereo) {
      float sum = 0;
      for (float v : row) sum += v;
      for (float& v : row) v /= sum;
    }
  }
  const std::uint32_t pair = speakers & SpeakerPairMask;
  const std::uint32_t half = speakers & SpeakerHalfMask;
  if (pair != 0 || half != 0) {
    int first = 0;
    switch (pair) {
      case SpeakerFront:
        first = 0;
        break;
      case SpeakerCenterLfe:
        first = 2;
        break;
      case SpeakerRear:
        first = dst >= 6 ? 4 : 2;
        break;
      case SpeakerRear2:
        first = 6;
        break;
      default:
        first = 0;
        break;
    }
    if (pair != 0 && pair != SpeakerFront && dst <= 2) return false;
    if (first + (half ? (half == SpeakerRight ? 2 : 1) : 2) > dst) return false;
    if (dst == 1) {
      for (int s = 0; s < src; ++s) m[0][s] = (toStereo[0][s] + toStereo[1][s]) / 2;
      return true;
    }
    if (half == SpeakerLeft || half == SpeakerRight) {
      const int d = first + (half == SpeakerRight ? 1 : 0);
      for (int s = 0; s < src; ++s) m[d][s] = (toStereo[0][s] + toStereo[1][s]) / 2;
    } else {
      for (int s = 0; s < src; ++s) {
        m[first][s] = toStereo[0][s];
        m[first + 1][s] = toStereo[1][s];
      }
    }
    return true;
  }
  if (src == dst) {
    for (int c = 0; c < src; ++c) m[c][c] = 1;
    return true;
  }
  if (dst == 1) {
    for (int s = 0; s < src; ++s) m[0][s] = (toStereo[0][s] + toStereo[1][s]) / 2;
    return true;
  }
  if (src <= 2 || dst == 2) {
    for (int s = 0; s < src; ++s) {
      m[0][s] = toStereo[0][s];
      m[1][s] = toStereo[1][s];
    }
    return true;
  }
  // Multichannel onto another multichannel layout: the common channels stay.
  for (int c = 0; c < std::min(src, dst); ++c) m[c][c] = 1;
  return true;
}

// ---------------------------------------------------------------- mixer

int TMixerNode::ReadRaw(float* out, int frames) {
  const int n = Mix(out, frames, false);
  if (n == 0 && (FFlags & MixerEndWhenEmpty)) FEnded = true;
  return n;
}

bool TMixerNode::SeekFrames(std::int64_t frame) {
  // A mixer has no position of its own to seek; resetting it restarts its
  // count and drops what the inputs' resamplers hold.
  if (frame != 0) return false;
  FPosition = 0;
  for (auto& in : FInputs) in->resampler.Reset();
  return true;
}

namespace {

// Raised-cosine ramp from 0 (k = 0) to 1 (k = total): no step at either end.
float RampUp(int k, int total) { return 0.5f - 0.5f * std::cos(float(M_PI) * float(k) / float(total)); }

}  // namespace

int TMixerNode::RampFrames() const { return std::max(1, FRate * 5 / 1000); }

void TMixerNode::Release(TInput& in) {
  // The input's last output value is held and faded out, so a channel that
  // stops, is removed or jumps does not step to silence.
  const int total = RampFrames();
  const float now = FHeldLeft > 0 ? RampUp(FHeldLeft, total) : 0.0f;
  for (int d = 0; d < FChannels; ++d) {
    FHeld[d] = FHeld[d] * now + in.last[d];
    in.last[d] = 0;
  }
  FHeldLeft = total;
}

void TMixerNode::MixInput(TInput& in, float* out, int frames, bool deviceVoices, std::vector<float>& scratch,
                          bool& any) {
  const int dch = FChannels;
  const double seconds = double(frames) / FRate;
  const int rampFrames = RampFrames();
  TNode& n = *in.node;
  bool drop = false;
  {
    std::lock_guard lock(n.FMutex);
    const bool noRamp = !deviceVoices && (n.FMixerFlags & MixerNoRampIn);
    in.noRamp = noRamp;
    const bool active = deviceVoices ? n.FState == TActive::Playing : !(n.FMixerFlags & MixerPaused);
    if (!active && in.sounding && !noRamp && !n.FEnded && in.fadeOutLeft < 0) {
      in.fadeOutLeft = rampFrames;  // paused or stopped: the sound fades out over a few ms first
    }
    if (active) in.fadeOutLeft = -1;
    const bool fadingOut = !active && in.fadeOutLeft > 0;
    if ((active || fadingOut) && (!n.FEnded || in.resampler.HoldsTail())) {
      any = true;
      if (in.seenGeneration != n.FSeekGeneration) {
        in.seenGeneration = n.FSeekGeneration;
        in.resampler.Reset();
        if (in.sounding && !noRamp) {
          Defer(in);  // a jump: the old sound fades out, the new one in
          in.rampLeft = in.rampTotal = rampFrames;
        }
      }
      const float freq = n.FAttr[int(TAttribute::Frequency)].Advance(seconds);
      const double srcRate = freq > 0 ? freq : n.FRate;
      const int sch = n.FChannels;
      if (scratch.size() < std::size_t(frames) * sch) scratch.resize(std::size_t(frames) * sch);
      const int want = fadingOut ? std::min(frames, in.fadeOutLeft) : frames;
      const int got = srcRate == FRate ? n.Pull(scratch.data(), want)
                                       : in.resampler.Read(n, scratch.data(), want, srcRate, FRate);
      n.FHeldByConsumer = srcRate == FRate ? 0 : in.resampler.HeldFrames();
      float vol = n.FAttr[int(TAttribute::Volume)].Advance(seconds);
      const float pan = std::clamp(n.FAttr[int(TAttribute::Pan)].Advance(seconds), -1.0f, 1.0f);
      vol = std::max(vol, 0.0f) * FGlobalGain;
      if (VolumeCurveLog()) vol = vol <= 0 ? 0 : std::pow(10.0f, (vol - 1) * 3);  // 0..1 = -60..0 dB
      float m[MaxChannels][MaxChannels];
      const std::uint32_t speakers = (n.FFlags | (deviceVoices ? 0 : n.FMixerFlags)) & SpeakerMask;
      if (!BuildMatrix(sch, dch, speakers, m)) BuildMatrix(sch, dch, 0, m);
      float target[MaxChannels];
      for (int d = 0; d < dch; ++d) {
        float g = vol;
        if (dch >= 2) {
          if (d % 2 == 0 && pan > 0) g *= 1 - pan;
          if (d % 2 == 1 && pan < 0) g *= 1 + pan;
        }
        target[d] = g;
        if (!in.started) in.gain[d] = g;
      }
      if (!in.started) {
        // A channel joining a mixer fades in, so it does not click in.
        in.rampLeft = noRamp || deviceVoices ? 0 : rampFrames;
        in.rampTotal = std::max(in.rampLeft, 1);
      } else if (active && !in.sounding && !noRamp) {
        in.rampLeft = in.rampTotal = rampFrames;  // resumed
      }
      in.started = true;
      for (int i = 0; i < got && in.rampLeft > 0; ++i, --in.rampLeft) {
        const float r = RampUp(in.rampTotal - in.rampLeft, in.rampTotal);
        for (int s = 0; s < sch; ++s) scratch[std::size_t(i) * sch + s] *= r;
      }
      if (fadingOut) {
        for (int i = 0; i < got; ++i, --in.fadeOutLeft) {
          const float r = RampUp(in.fadeOutLeft - 1, rampFrames);
          for (int s = 0; s < sch; ++s) scratch[std::size_t(i) * sch + s] *= r;
        }
        if (got < want) in.fadeOutLeft = 0;
      }
      float peakL = 0, peakR = 0;
      for (int d = 0; d < dch; ++d) {
        const float g0 = in.gain[d];
        const float step = got > 0 ? (target[d] - g0) / float(got) : 0;
        float g = g0;
        float acc = 0;
        for (int i = 0; i < got; ++i) {
          g += step;
          const float* srcFrame = scratch.data() + std::size_t(i) * sch;
          acc = 0;
          for (int s = 0; s < sch; ++s) acc += m[d][s] * srcFrame[s];
          acc *= g;
          out[std::size_t(i) * dch + d] += acc;
          float& peak = d % 2 == 0 ? peakL : peakR;
          peak = std::max(peak, std::abs(acc));
        }
        in.gain[d] = target[d];
        in.last[d] = got > 0 ? acc : in.last[d];
      }
      in.sounding = active;
      if (fadingOut && in.fadeOutLeft <= 0) {
        in.sounding = false;
        for (int d = 0; d < dch; ++d) in.last[d] = 0;
      } else if (got < want && !n.FEnded && in.sounding && !noRamp) {
        // Late data: what it had fades out; when the data is back it fades in.
        Defer(in);
        in.sounding = false;
      }
      n.FPeakLeft.store(peakL, std::memory_order_relaxed);
      n.FPeakRight.store(dch >= 2 ? peakR : peakL, std::memory_order_relaxed);
      if (got < want && n.FEnded) {
        if (deviceVoices) {
          n.FState = TActive::Stopped;
          if (n.FFlags & StreamAutoFree) drop = true;
        } else if (n.FMixerFlags & MixerAutoFree) {
          drop = true;
        }
      }
    } else if (!active && in.sounding) {
      // Stopped without a fade (ended, or no ramp wanted): hold and fade the last value.
      if (!noRamp) Defer(in);
      in.sounding = false;
    }
    if (!active && !fadingOut && !n.FEnded) {
      // Slides run on the output's clock, so a fade on a paused channel still ends in time.
      n.FAttr[int(TAttribute::Volume)].Advance(seconds);
      n.FAttr[int(TAttribute::Pan)].Advance(seconds);
      n.FAttr[int(TAttribute::Frequency)].Advance(seconds);
    }
    if (drop) n.FMixer = 0;
  }
  in.drop = drop;
}

void TMixerNode::Defer(TInput& in) {
  for (int d = 0; d < FChannels; ++d) {
    in.released[d] += in.last[d];
    in.last[d] = 0;
  }
  in.releasing = true;
}

int TMixerNode::Mix(float* out, int frames, bool deviceVoices) {
  const int dch = FChannels;
  const std::size_t samples = std::size_t(frames) * dch;
  std::fill(out, out + samples, 0.0f);
  bool anyInput = false;
  TMixPool& pool = TMixPool::Instance();
  // Many inputs are shared out among the helper threads, each summing into a
  // buffer of its own; the order of the sum does not matter to the sound.
  bool parallel = false;
  const int slotCount = std::min(pool.Slots(), UpdateThreads());
  if (FInputs.size() >= 8 && slotCount > 1) {
    if (FSlotOut.size() < std::size_t(slotCount)) {
      FSlotOut.resize(std::size_t(slotCount));
      FSlotScratch.resize(std::size_t(slotCount));
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> any{false};
    const std::function<void(int)> job = [&](int slot) {
      std::vector<float>& acc = FSlotOut[std::size_t(slot)];
      acc.assign(samples, 0.0f);
      bool mine = false;
      for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < FInputs.size();)
        MixInput(*FInputs[k], acc.data(), frames, deviceVoices, FSlotScratch[std::size_t(slot)], mine);
      if (mine) any.store(true, std::memory_order_relaxed);
    };
    parallel = pool.TryRun(slotCount, job);
    if (parallel) {
      for (int slot = 0; slot < slotCount; ++slot) {
        const float* acc = FSlotOut[std::size_t(slot)].data();
        for (std::size_t i = 0; i < samples; ++i) out[i] += acc[i];
      }
      anyInput = any.load();
    }
  }
  if (!parallel)
    for (auto& in : FInputs) MixInput(*in, out, frames, deviceVoices, FScratch, anyInput);
  // What inputs left or jumped away from fades out, after the inputs in the order they come.
  bool released = false;
  float add[MaxChannels] = {};
  for (std::size_t k = 0; k < FInputs.size();) {
    TInput& in = *FInputs[k];
    if (in.releasing) {
      released = true;
      for (int d = 0; d < dch; ++d) {
        add[d] += in.released[d];
        in.released[d] = 0;
      }
      in.releasing = false;
    }
    if (in.drop) {
      QueueFree(in.node->FHandle);
      FInputs.erase(FInputs.begin() + std::ptrdiff_t(k));
    } else {
      ++k;
    }
  }
  const int rampFrames = RampFrames();
  if (released) {
    const float now = FHeldLeft > 0 ? RampUp(FHeldLeft, rampFrames) : 0.0f;
    for (int d = 0; d < dch; ++d) FHeld[d] = FHeld[d] * now + add[d];
    FHeldLeft = rampFrames;
  }
  for (int i = 0; i < frames && FHeldLeft > 0; ++i, --FHeldLeft) {
    const float r = RampUp(FHeldLeft - 1, rampFrames);
    for (int d = 0; d < dch; ++d) out[std::size_t(i) * dch + d] += FHeld[d] * r;
  }
  return anyInput || !(FFlags & MixerEndWhenEmpty) ? frames : 0;
}

// ---------------------------------------------------------------- splitter

TSplitNode::TSplitNode(std::shared_ptr<TSplitShared> shared, std::uint32_t flags)
    : TNode(TStreamKind::Splitter, shared->source->FRate, shared->source->FChannels, flags),
      FShared(std::move(shared)) {
  std::lock_guard lock(FShared->mutex);
  FRead = FShared->written;  // a new splitter starts with what the source delivers next
}

int TSplitNode::ReadRaw(float* out, int frames) {
  TSplitShared& sh = *FShared;
  std::lock_guard lock(sh.mutex);
  const int ch = FChannels;
  const std::int64_t cap = sh.capacityFrames;
  if (FRead < sh.written - cap) FRead = sh.written - cap;  // fell behind: the oldest frames are gone
  while (FRead + frames > sh.written && !sh.ended) {
    const int want = int(std::min<std::int64_t>(FRead + frames - sh.written, cap / 2));
    std::vector<float> chunk(std::size_t(want) * ch);
    int got;
    {
      std::lock_guard srcLock(sh.source->FMutex);
      got = sh.source->Pull(chunk.data(), want);
      if (got < want && sh.source->FEnded) sh.ended = true;
    }
    for (int i = 0; i < got; ++i) {
      const std::size_t slot = std::size_t((sh.written + i) % cap) * ch;
      std::memcpy(sh.ring.data() + slot, chunk.data() + std::size_t(i) * ch, sizeof(float) * ch);
    }
    sh.written += got;
    if (got < want && !sh.ended) break;  // the source stalls
    if (FRead < sh.written - cap) FRead = sh.written - cap;
  }
  const int take = int(std::min<std::int64_t>(frames, sh.written - FRead));
  for (int i = 0; i < take; ++i) {
    const std::size_t slot = std::size_t((FRead + i) % cap) * ch;
    std::memcpy(out + std::size_t(i) * ch, sh.ring.data() + slot, sizeof(float) * ch);
  }
  FRead += take;
  if (take < frames && sh.ended) FEnded = true;
  return take;
}

bool TSplitNode::SeekFrames(std::int64_t frame) {
  // A splitter follows its source; "seeking" it to 0 resynchronises it with the source's next frames.
  if (frame != 0) return false;
  std::lock_guard lock(FShared->mutex);
  FRead = FShared->written;
  FPosition = 0;
  FEnded = false;
  ++FSeekGeneration;
  return true;
}

// ---------------------------------------------------------------- tempo

TTempoNode::TTempoNode(std::shared_ptr<TNode> source, std::uint32_t flags)
    : TNode(TStreamKind::Tempo, source->FRate, source->FChannels, flags),
      FSource(std::move(source)),
      FTouch(std::make_unique<soundtouch::SoundTouch>()) {
  FTouch->setSampleRate(unsigned(FRate));
  FTouch->setChannels(unsigned(FChannels));
  FAppliedFreq = float(FRate);
  FAttr[int(TAttribute::TempoFrequency)].value = FAttr[int(TAttribute::TempoFrequency)].target = float(FRate);
}

TTempoNode::~TTempoNode() = default;

void TTempoNode::ApplyAttributes() {
  const float tempo = FAttr[int(TAttribute::Tempo)].value;
  const float pitch = FAttr[int(TAttribute::TempoPitch)].value;
  const float freq = FAttr[int(TAttribute::TempoFrequency)].value;
  if (tempo != FAppliedTempo) FTouch->setTempoChange(tempo);
  if (pitch != FAppliedPitch) FTouch->setPitchSemiTones(pitch);
  if (freq != FAppliedFreq) FTouch->setRate(freq > 0 ? freq / FRate : 1.0);
  FAppliedTempo = tempo;
  FAppliedPitch = pitch;
  FAppliedFreq = freq;
}

int TTempoNode::ReadRaw(float* out, int frames) {
  const double seconds = double(frames) / FRate;
  FAttr[int(TAttribute::Tempo)].Advance(seconds);
  FAttr[int(TAttribute::TempoPitch)].Advance(seconds);
  FAttr[int(TAttribute::TempoFrequency)].Advance(seconds);
  ApplyAttributes();
  constexpr int Chunk = 2048;
  if (FBuffer.size() < std::size_t(Chunk) * FChannels) FBuffer.resize(std::size_t(Chunk) * FChannels);
  while (int(FTouch->numSamples()) < frames && !FFlushed) {
    int got;
    bool ended;
    {
      std::lock_guard lock(FSource->FMutex);
      got = FSource->Pull(FBuffer.data(), Chunk);
      ended = FSource->FEnded;
    }
    if (got > 0) {
      FTouch->putSamples(FBuffer.data(), unsigned(got));
      FInFrames += got;
    }
    if (ended && got < Chunk) {
      Flush();
      FFlushed = true;
    } else if (got == 0) {
      break;  // the source stalls
    }
  }
  int n = int(FTouch->receiveSamples(out, unsigned(frames)));
  if (FFlushed && n < frames && FTailTaken < FTail.size() / std::size_t(FChannels)) {
    const int more = int(
        std::min<std::size_t>(std::size_t(frames - n), FTail.size() / std::size_t(FChannels) - FTailTaken));
    std::memcpy(out + std::size_t(n) * FChannels, FTail.data() + FTailTaken * std::size_t(FChannels),
                sizeof(float) * std::size_t(more) * FChannels);
    FTailTaken += std::size_t(more);
    n += more;
  }
  FOutFrames += n;
  if (n < frames && FFlushed) FEnded = true;
  return n;
}

// The processor's own flush pads the end with silence and then cuts the
// output to the length the ratio predicts, which mid-stream drift makes a few
// milliseconds too short: the last sound is lost. Here silence is fed until
// everything held has come out, and the output ends after its last sound, or
// at the predicted length when that is later (a source that ends in silence).
void TTempoNode::Flush() {
  const int pushFrames =
      FTouch->getSetting(SETTING_INITIAL_LATENCY) + FTouch->getSetting(SETTING_NOMINAL_INPUT_SEQUENCE) + 1024;
  std::vector<float> zeros(std::size_t(512) * FChannels, 0.0f);
  for (int fed = 0; fed < pushFrames; fed += 512) FTouch->putSamples(zeros.data(), 512);
  const std::int64_t expected =
      std::int64_t(std::llround(double(FInFrames) * FTouch->getInputOutputSampleRatio())) - FOutFrames;
  FTail.resize(std::size_t(FTouch->numSamples()) * FChannels);
  const int held = int(FTouch->receiveSamples(FTail.data(), FTouch->numSamples()));
  FTail.resize(std::size_t(held) * FChannels);
  std::int64_t last = 0;  // frames up to the last sound
  for (std::int64_t i = held; i > 0; --i) {
    bool sound = false;
    for (int c = 0; c < FChannels; ++c) sound = sound || FTail[std::size_t(i - 1) * FChannels + c] != 0.0f;
    if (sound) {
      last = i;
      break;
    }
  }
  const std::int64_t keep = std::clamp<std::int64_t>(std::max(expected, last), 0, held);
  FTail.resize(std::size_t(keep) * FChannels);
  FTailTaken = 0;
  FTouch->clear();
}

std::int64_t TTempoNode::LengthFrames() const { return FSource->LengthFrames(); }

std::int64_t TTempoNode::PositionFrames() const { return FSource->PositionFrames(); }

bool TTempoNode::SeekFrames(std::int64_t frame) {
  {
    std::lock_guard lock(FSource->FMutex);
    if (!FSource->SeekFrames(frame)) return false;
  }
  FTouch->clear();
  FFlushed = false;
  FTail.clear();
  FTailTaken = 0;
  FInFrames = FOutFrames = 0;
  FEnded = false;
  FPosition = frame;
  ++FSeekGeneration;
  ResetChain();
  return true;
}

}  // namespace airvane::sound::detail
