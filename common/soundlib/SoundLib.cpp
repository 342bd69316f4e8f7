#include "SoundLib.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Device.h"
#include "Registry.h"

namespace airvane::sound {

using namespace detail;

namespace {

thread_local int GError = 0;
thread_local int GThreadDevice = INT_MIN;  // INT_MIN: follow the last device opened

std::atomic<int> GBufferMs{500};
std::atomic<int> GUpdatePeriodMs{10};
std::atomic<int> GUpdateThreads{1};
std::atomic<bool> GLogCurve{false};
std::atomic<int> GGlobalStreamVolume{10000};
std::atomic<bool> GManualClock{false};
std::atomic<int> GLastDevice{INT_MIN};
std::atomic<THandle> GNextHandle{1};

// The handle table. Never held while a node's mutex is taken, so it cannot
// deadlock with a render thread.
std::mutex GRegMutex;
std::unordered_map<THandle, std::shared_ptr<TNode>> GNodes;
std::unordered_map<THandle, THandle> GChainOwner;                       // DSP / effect handle -> channel
std::unordered_map<THandle, std::weak_ptr<TSplitShared>> GSplitShared;  // source handle -> shared buffer
std::map<int, std::shared_ptr<TDevice>> GDevices;
std::unordered_map<THandle, std::shared_ptr<TDevice>> GOutputs;

std::mutex GPendingMutex;
std::vector<THandle> GPending;
std::atomic<bool> GHavePending{false};

bool Fail(int code) {
  GError = code;
  return false;
}
bool Ok() {
  GError = ErrorNone;
  return true;
}

int CurrentDevice() {
  const int dev = GThreadDevice != INT_MIN ? GThreadDevice : GLastDevice.load();
  return dev;
}

std::shared_ptr<TDevice> FindDevice(int index) {
  std::lock_guard lock(GRegMutex);
  auto it = GDevices.find(index);
  return it == GDevices.end() ? nullptr : it->second;
}

std::shared_ptr<TDevice> CurrentDeviceObject() { return FindDevice(CurrentDevice()); }

bool IsDecode(const TNode& n) { return n.FFlags & StreamDecode; }

THandle Register(std::shared_ptr<TNode> node) {
  const THandle h = NextHandle();
  node->FHandle = h;
  std::lock_guard lock(GRegMutex);
  GNodes[h] = std::move(node);
  return h;
}

// Checks that a speaker assignment fits an output of that many channels.
bool SpeakersFit(std::uint32_t flags, int srcChannels, int dstChannels) {
  if (!(flags & SpeakerMask)) return true;
  float m[MaxChannels][MaxChannels];
  return BuildMatrix(srcChannels, dstChannels, flags & SpeakerMask, m);
}

// A device plays stereo (or mono) until a speaker assignment needs more of its
// channels; then it opens its full layout, so a rear pair lands on the rear.
bool SpeakersFitDevice(TDevice& dev, std::uint32_t flags, int srcChannels) {
  if (SpeakersFit(flags, srcChannels, dev.FChannels)) return true;
  if (dev.FMaxChannels <= dev.FChannels || !SpeakersFit(flags, srcChannels, dev.FMaxChannels)) return false;
  return dev.Widen(dev.FMaxChannels);
}

// Places a new non-decode stream on the current device.
bool AttachToDevice(TNode& node) {
  if (IsDecode(node)) {
    node.FDevice = CurrentDevice();
    return true;
  }
  auto dev = CurrentDeviceObject();
  if (!dev) return Fail(ErrorInit);
  if (!SpeakersFitDevice(*dev, node.FFlags, node.FChannels)) return Fail(ErrorSpeaker);
  node.FDevice = dev->FIndex;
  return true;
}

// Takes the node out of a mixer's inputs (its mutex held); what it was
// sounding fades out instead of stopping dead.
void RemoveInput(TMixerNode& mixer, const std::shared_ptr<TNode>& node) {
  auto& in = mixer.FInputs;
  for (auto& i : in)
    if (i->node == node && i->sounding && !i->noRamp) mixer.Release(*i);
  in.erase(std::remove_if(in.begin(), in.end(), [&](const auto& i) { return i->node == node; }), in.end());
}

void DetachFromMixer(const std::shared_ptr<TNode>& node) {
  THandle mixerHandle;
  {
    std::lock_guard lock(node->FMutex);
    mixerHandle = node->FMixer;
    node->FMixer = 0;
  }
  if (!mixerHandle) return;
  auto mixer = std::dynamic_pointer_cast<TMixerNode>(FindNode(mixerHandle));
  if (!mixer) return;
  std::lock_guard lock(mixer->FMutex);
  RemoveInput(*mixer, node);
}

void DetachFromDevice(const std::shared_ptr<TNode>& node) {
  auto dev = FindDevice(node->FDevice);
  if (!dev) return;
  std::lock_guard lock(dev->FVoices->FMutex);
  RemoveInput(*dev->FVoices, node);
}

bool FreeNode(THandle handle) {
  std::shared_ptr<TNode> node;
  {
    std::lock_guard lock(GRegMutex);
    auto it = GNodes.find(handle);
    if (it == GNodes.end()) return false;
    node = it->second;
    GNodes.erase(it);
    for (auto c = GChainOwner.begin(); c != GChainOwner.end();)
      c = c->second == handle ? GChainOwner.erase(c) : std::next(c);
    GSplitShared.erase(handle);
  }
  DetachFromMixer(node);
  if (!IsDecode(*node)) DetachFromDevice(node);
  // An extra output fed by it falls silent.
  std::vector<std::shared_ptr<TDevice>> outputs;
  {
    std::lock_guard lock(GRegMutex);
    for (auto& entry : GOutputs) outputs.push_back(entry.second);
  }
  for (auto& out : outputs) {
    std::lock_guard lock(out->FVoices->FMutex);
    RemoveInput(*out->FVoices, node);
  }
  if (auto mixer = std::dynamic_pointer_cast<TMixerNode>(node)) {
    std::vector<std::shared_ptr<TNode>> inputs;
    {
      std::lock_guard lock(mixer->FMutex);
      for (auto& in : mixer->FInputs) inputs.push_back(in->node);
      mixer->FInputs.clear();
    }
    for (auto& in : inputs) {
      bool autoFree;
      {
        std::lock_guard lock(in->FMutex);
        autoFree = in->FMixerFlags & MixerAutoFree;
        in->FMixer = 0;
      }
      if (autoFree) FreeNode(in->FHandle);
    }
  }
  if (auto tempo = std::dynamic_pointer_cast<TTempoNode>(node)) FreeNode(tempo->FSource->FHandle);
  return true;
}

template <class TNodeType>
std::shared_ptr<TNodeType> Find(THandle handle) {
  auto node = std::dynamic_pointer_cast<TNodeType>(FindNode(handle));
  if (!node) GError = ErrorHandle;
  return node;
}

std::int64_t FrameBytes(const TNode& n) { return std::int64_t(4) * n.FChannels; }

}  // namespace

// ---------------------------------------------------------------- shared state

namespace detail {

void SetError(int code) { GError = code; }

void QueueFree(THandle handle) {
  std::lock_guard lock(GPendingMutex);
  GPending.push_back(handle);
  GHavePending = true;
}

void ProcessPendingFrees() {
  if (!GHavePending.load(std::memory_order_acquire)) return;
  std::vector<THandle> pending;
  {
    std::lock_guard lock(GPendingMutex);
    pending.swap(GPending);
    GHavePending = false;
  }
  for (THandle h : pending) FreeNode(h);
}

bool VolumeCurveLog() { return GLogCurve.load(std::memory_order_relaxed); }
bool NullManualClock() { return GManualClock.load(std::memory_order_relaxed); }
int BufferMs() { return GBufferMs.load(std::memory_order_relaxed); }
int UpdatePeriodMs() { return GUpdatePeriodMs.load(std::memory_order_relaxed); }
int UpdateThreads() { return GUpdateThreads.load(std::memory_order_relaxed); }
float GlobalStreamGain() { return float(GGlobalStreamVolume.load(std::memory_order_relaxed)) / 10000.0f; }

std::shared_ptr<TNode> FindNode(THandle handle) {
  std::lock_guard lock(GRegMutex);
  auto it = GNodes.find(handle);
  return it == GNodes.end() ? nullptr : it->second;
}

THandle NextHandle() { return GNextHandle.fetch_add(1); }

std::vector<std::shared_ptr<TDevice>> DeviceObjects() {
  std::lock_guard lock(GRegMutex);
  std::vector<std::shared_ptr<TDevice>> all;
  for (auto& entry : GDevices) all.push_back(entry.second);
  for (auto& entry : GOutputs) all.push_back(entry.second);
  return all;
}

std::shared_ptr<TDevice> FindDeviceObject(int index) { return FindDevice(index); }

std::vector<std::shared_ptr<TNode>> NodeObjects() {
  std::lock_guard lock(GRegMutex);
  std::vector<std::shared_ptr<TNode>> all;
  all.reserve(GNodes.size());
  for (auto& entry : GNodes) all.push_back(entry.second);
  return all;
}

bool& RenderThread() {
  thread_local bool render = false;
  return render;
}

}  // namespace detail

// ---------------------------------------------------------------- errors and configuration

int ErrorGetCode() { return GError; }

bool SetConfig(TConfig option, int value) {
  switch (option) {
    case TConfig::BufferMs:
      if (value < 10 || value > 5000) return Fail(ErrorIllegalParam);
      GBufferMs = value;
      return Ok();
    case TConfig::UpdatePeriodMs:
      if (value < 5 || value > 100) return Fail(ErrorIllegalParam);
      GUpdatePeriodMs = value;
      return Ok();
    case TConfig::UpdateThreads:
      if (value < 1 || value > 8) return Fail(ErrorIllegalParam);
      GUpdateThreads = value;
      return Ok();
    case TConfig::FloatDsp:
      return Ok();
    case TConfig::LogVolumeCurve:
      GLogCurve = value != 0;
      return Ok();
    case TConfig::GlobalStreamVolume:
      if (value < 0 || value > 10000) return Fail(ErrorIllegalParam);
      GGlobalStreamVolume = value;
      return Ok();
  }
  return Fail(ErrorIllegalParam);
}

int GetConfig(TConfig option) {
  Ok();
  switch (option) {
    case TConfig::BufferMs:
      return GBufferMs;
    case TConfig::UpdatePeriodMs:
      return GUpdatePeriodMs;
    case TConfig::UpdateThreads:
      return GUpdateThreads;
    case TConfig::LogVolumeCurve:
      return GLogCurve ? 1 : 0;
    case TConfig::GlobalStreamVolume:
      return GGlobalStreamVolume;
    case TConfig::FloatDsp:
      return 1;
  }
  Fail(ErrorIllegalParam);
  return -1;
}

// ---------------------------------------------------------------- devices

bool Init(int device, int sampleRate, std::uint32_t flags) {
  ProcessPendingFrees();
  if (device == -1) device = 1;
  if (device < 0) return Fail(ErrorNoSuchDevice);
  if (sampleRate <= 0) sampleRate = 44100;
  if (sampleRate < 8000 || sampleRate > 384000) return Fail(ErrorSampleRate);
  if (FindDevice(device)) {
    GThreadDevice = device;
    return Fail(ErrorAlready);
  }
  // Stereo (or mono) until more channels are used: a device opened with all
  // the channels a sound server offers is mixed down by the server, quieter.
  const int baseChannels = (flags & InitMono) ? 1 : 2;
  std::shared_ptr<TDevice> dev;
  if (device == 0) {
    dev = std::make_shared<TDevice>(0, sampleRate, baseChannels, true);
    dev->FMaxChannels = (flags & InitSpeakers) ? 8 : baseChannels;
    const int rc = dev->Open(-1, BufferMs());
    if (rc != ErrorNone) return Fail(rc);
  } else {
    PortAudioRefresh(true);
    const int pa = PortAudioDeviceFor(TOutputMethod::Default, device - 1);
    // No output at all is a missing driver; a number past the last output is an illegal device.
    if (pa < 0)
      return Fail(device == 1 && PortAudioDeviceCount(TOutputMethod::Default) == 0 ? ErrorDriver
                                                                                   : ErrorNoSuchDevice);
    TDeviceInfo info;
    PortAudioDeviceInfo(TOutputMethod::Default, device - 1, info);
    const int channels = std::min(baseChannels, std::max(info.outputChannels, 1));
    dev = std::make_shared<TDevice>(device, sampleRate, channels, false);
    dev->FMaxChannels = (flags & InitSpeakers) ? std::clamp(info.outputChannels, channels, 8) : channels;
    const int rc = dev->Open(pa, BufferMs());
    if (rc != ErrorNone) return Fail(rc);
  }
  {
    std::lock_guard lock(GRegMutex);
    GDevices[device] = dev;
  }
  GThreadDevice = device;
  GLastDevice = device;
  return Ok();
}

bool Free() {
  ProcessPendingFrees();
  const int index = CurrentDevice();
  std::shared_ptr<TDevice> dev;
  std::vector<THandle> streams;
  {
    std::lock_guard lock(GRegMutex);
    auto it = GDevices.find(index);
    if (it == GDevices.end()) return Fail(ErrorInit);
    dev = it->second;
    GDevices.erase(it);
    for (auto& [h, n] : GNodes)
      if (n->FDevice == index) streams.push_back(h);
  }
  dev->Close();
  for (THandle h : streams) FreeNode(h);
  if (GLastDevice == index) {
    std::lock_guard lock(GRegMutex);
    GLastDevice = GDevices.empty() ? INT_MIN : GDevices.rbegin()->first;
  }
  if (GThreadDevice == index) GThreadDevice = INT_MIN;
  return Ok();
}

bool SetDevice(int device) {
  if (device == -1) device = 1;
  if (!FindDevice(device)) return Fail(device < 0 ? ErrorNoSuchDevice : ErrorInit);
  GThreadDevice = device;
  return Ok();
}

int GetDevice() {
  const int dev = CurrentDevice();
  if (dev == INT_MIN || !FindDevice(dev)) {
    Fail(ErrorInit);
    return -1;
  }
  Ok();
  return dev;
}

bool GetDeviceInfo(int device, TDeviceInfo& info) {
  info = TDeviceInfo{};
  if (device == 0) {
    info.name = "No sound";
    info.driver = "null";
    info.enabled = true;
    info.initialised = FindDevice(0) != nullptr;
    info.outputChannels = 8;
    info.defaultSampleRate = 44100;
    return Ok();
  }
  if (device < 0) return Fail(ErrorNoSuchDevice);
  PortAudioRefresh(false);
  if (!PortAudioDeviceInfo(TOutputMethod::Default, device - 1, info)) return Fail(ErrorNoSuchDevice);
  info.initialised = FindDevice(device) != nullptr;
  return Ok();
}

bool GetInfo(TOutputInfo& info) {
  auto dev = CurrentDeviceObject();
  if (!dev) return Fail(ErrorInit);
  info.sampleRate = dev->FRate;
  info.channels = dev->FChannels;
  info.minBufferMs = dev->FMinBufferMs;
  info.latencyMs = dev->FLatencyMs;
  info.nullDevice = dev->FNull;
  return Ok();
}

bool Start() {
  auto dev = CurrentDeviceObject();
  if (!dev) return Fail(ErrorInit);
  dev->Start();
  return Ok();
}

bool Pause() {
  auto dev = CurrentDeviceObject();
  if (!dev) return Fail(ErrorInit);
  dev->Pause();
  return Ok();
}

bool Stop() {
  auto dev = CurrentDeviceObject();
  if (!dev) return Fail(ErrorInit);
  std::vector<std::shared_ptr<TNode>> voices;
  {
    std::lock_guard lock(dev->FVoices->FMutex);
    for (auto& in : dev->FVoices->FInputs) voices.push_back(in->node);
  }
  for (auto& n : voices) {
    std::lock_guard lock(n->FMutex);
    if (n->FState != TActive::Stopped) n->FState = TActive::Stopped;
  }
  return Ok();
}

void NullUseManualClock(bool manual) {
  GManualClock = manual;
  if (auto dev = FindDevice(0)) dev->ManualClockChanged();
}

bool NullAdvance(int ms) {
  ProcessPendingFrees();
  auto dev = FindDevice(0);
  if (!dev) return Fail(ErrorInit);
  if (!GManualClock || ms < 0) return Fail(ErrorNotAvailable);
  dev->Advance(int(std::int64_t(ms) * dev->FRate / 1000));
  return Ok();
}

int GetOutputDeviceCount(TOutputMethod method) {
  PortAudioRefresh(false);
  Ok();
  return PortAudioDeviceCount(method);
}

bool GetOutputDeviceInfo(TOutputMethod method, int index, TDeviceInfo& info) {
  PortAudioRefresh(false);
  info = TDeviceInfo{};
  if (!PortAudioDeviceInfo(method, index, info)) return Fail(ErrorNoSuchDevice);
  return Ok();
}

THandle OutputStart(const TOutputParams& params) {
  auto source = FindNode(params.source);
  if (!source) return Fail(ErrorHandle), 0;
  if (!IsDecode(*source)) return Fail(ErrorDecodeOnly), 0;
  PortAudioRefresh(false);
  const int pa = PortAudioDeviceFor(params.method, params.device);
  if (pa < 0) return Fail(PortAudioDeviceCount(params.method) == 0 ? ErrorDriver : ErrorNoSuchDevice), 0;
  TDeviceInfo info;
  PortAudioDeviceInfo(params.method, params.device < 0 ? 0 : params.device, info);
  int outChannels = std::max(params.channels, 1);
  int first = params.firstChannel, second = params.secondChannel;
  if (first >= 0 || second >= 0) {
    if (first < 0) first = 0;
    if (second < 0) second = first + 1;
    outChannels = std::max({outChannels, first + 1, second + 1});
  }
  if (outChannels > info.outputChannels) return Fail(ErrorSpeaker), 0;
  const int rate = params.sampleRate > 0 ? params.sampleRate : source->FRate;
  const THandle handle = NextHandle();
  auto dev = std::make_shared<TDevice>(int(handle), rate, first >= 0 ? 2 : outChannels, false);
  dev->FOutChannels = outChannels;
  dev->FFirstChannel = first;
  dev->FSecondChannel = second;
  dev->FVoicesByState = false;
  {
    auto in = std::make_unique<TInput>();
    in->node = source;
    dev->FVoices->FInputs.push_back(std::move(in));
  }
  const int rc = dev->Open(pa, params.bufferMs > 0 ? params.bufferMs : BufferMs());
  if (rc != ErrorNone) return Fail(rc), 0;
  std::lock_guard lock(GRegMutex);
  GOutputs[handle] = dev;
  Ok();
  return handle;
}

bool OutputStop(THandle output) {
  std::shared_ptr<TDevice> dev;
  {
    std::lock_guard lock(GRegMutex);
    auto it = GOutputs.find(output);
    if (it == GOutputs.end()) return Fail(ErrorHandle);
    dev = it->second;
    GOutputs.erase(it);
  }
  dev->Close();
  return Ok();
}

bool OutputGetInfo(THandle output, TOutputInfo& info) {
  std::shared_ptr<TDevice> dev;
  {
    std::lock_guard lock(GRegMutex);
    auto it = GOutputs.find(output);
    if (it == GOutputs.end()) return Fail(ErrorHandle);
    dev = it->second;
  }
  info.sampleRate = dev->FRate;
  info.channels = dev->FOutChannels;
  info.minBufferMs = dev->FMinBufferMs;
  info.latencyMs = dev->FLatencyMs;
  info.nullDevice = false;
  return Ok();
}

// ---------------------------------------------------------------- streams

THandle StreamCreateFile(const QString& path, std::uint32_t flags) {
  ProcessPendingFrees();
  auto decoder = std::make_unique<TDecoder>();
  const int rc = decoder->Open(path, flags & StreamPrescan);
  if (rc != ErrorNone) return Fail(rc), 0;
  auto node = std::make_shared<TFileNode>(std::move(decoder), flags);
  if (!AttachToDevice(*node)) return 0;
  const THandle h = Register(node);
  Ok();
  return h;
}

namespace {

THandle CreateDecoderStream(std::unique_ptr<TDecoder> decoder, std::uint32_t flags, TStreamKind kind) {
  auto node = std::make_shared<TFileNode>(std::move(decoder), flags & ~StreamPrescan, kind);
  if (!AttachToDevice(*node)) return 0;
  const THandle h = Register(node);
  Ok();
  return h;
}

}  // namespace

THandle StreamCreateIo(AVIOContext* io, std::uint32_t flags) {
  ProcessPendingFrees();
  if (!io) return Fail(ErrorIllegalParam), 0;
  auto decoder = std::make_unique<TDecoder>();
  const int rc = decoder->OpenIo(io);
  if (rc != ErrorNone) return Fail(rc), 0;
  return CreateDecoderStream(std::move(decoder), flags, TStreamKind::File);
}

THandle StreamCreateUrl(const QString& url, std::uint32_t flags) {
  ProcessPendingFrees();
  if (!url.contains("://")) return Fail(ErrorFileOpen), 0;
  auto decoder = std::make_unique<TDecoder>();
  const int rc = decoder->OpenUrl(url);
  if (rc != ErrorNone) return Fail(rc), 0;
  return CreateDecoderStream(std::move(decoder), flags, TStreamKind::Url);
}

THandle StreamCreatePush(int sampleRate, int channels, std::uint32_t flags) {
  if (sampleRate < 1000 || sampleRate > 384000) return Fail(ErrorSampleRate), 0;
  if (channels < 1 || channels > MaxChannels) return Fail(ErrorFormat), 0;
  auto node = std::make_shared<TPushNode>(TStreamKind::Push, sampleRate, channels, flags);
  if (!AttachToDevice(*node)) return 0;
  const THandle h = Register(node);
  Ok();
  return h;
}

std::int64_t StreamPutData(THandle stream, const float* samples, int bytes, bool end) {
  auto node = Find<TPushNode>(stream);
  if (!node) return -1;
  if (bytes < 0 || (bytes > 0 && !samples) || bytes % (4 * node->FChannels))
    return Fail(ErrorIllegalParam), -1;
  const std::int64_t queued = node->Put(samples, std::size_t(bytes) / 4, end);
  if (queued < 0) return Fail(ErrorEnded), -1;
  Ok();
  return queued;
}

bool StreamFree(THandle stream) {
  ProcessPendingFrees();
  if (!FreeNode(stream)) return Fail(ErrorHandle);
  return Ok();
}

bool ChannelGetInfo(THandle channel, TChannelInfo& info) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  std::lock_guard lock(node->FMutex);
  info.sampleRate = node->FRate;
  info.channels = node->FChannels;
  info.flags = node->FFlags;
  info.kind = node->FKind;
  info.codec.clear();
  info.format.clear();
  info.fileBytes = 0;
  if (auto file = std::dynamic_pointer_cast<TFileNode>(node)) {
    info.codec = file->CodecName();
    info.format = file->FormatName();
    info.fileBytes = file->FileBytes();
  }
  return Ok();
}

std::int64_t ChannelGetLength(THandle channel) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), -1;
  std::int64_t frames;
  if (auto tempo = std::dynamic_pointer_cast<TTempoNode>(node)) {
    std::lock_guard lock(tempo->FSource->FMutex);
    frames = tempo->FSource->LengthFrames();
  } else {
    std::lock_guard lock(node->FMutex);
    frames = node->LengthFrames();
  }
  if (frames < 0) return Fail(ErrorNotAvailable), -1;
  Ok();
  return frames * FrameBytes(*node);
}

double ChannelBytes2Seconds(THandle channel, std::int64_t bytes) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), -1;
  if (bytes < 0) return Fail(ErrorIllegalParam), -1;
  Ok();
  return double(bytes) / double(FrameBytes(*node) * node->FRate);
}

std::int64_t ChannelSeconds2Bytes(THandle channel, double seconds) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), -1;
  if (!(seconds >= 0)) return Fail(ErrorIllegalParam), -1;
  Ok();
  return std::int64_t(std::floor(seconds * node->FRate + 1e-7)) * FrameBytes(*node);
}

std::int64_t ChannelGetPosition(THandle channel) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), -1;
  std::int64_t frames;
  if (auto tempo = std::dynamic_pointer_cast<TTempoNode>(node)) {
    std::int64_t held;
    {
      std::lock_guard lock(tempo->FMutex);
      held = tempo->FHeldByConsumer;
    }
    std::lock_guard lock(tempo->FSource->FMutex);
    frames = std::max<std::int64_t>(0, tempo->FSource->PositionFrames() - held);
  } else {
    std::lock_guard lock(node->FMutex);
    frames = std::max<std::int64_t>(0, node->PositionFrames() - node->FHeldByConsumer);
  }
  Ok();
  return frames * FrameBytes(*node);
}

bool ChannelSetPosition(THandle channel, std::int64_t bytes) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  if (bytes < 0) return Fail(ErrorPosition);
  const std::int64_t frame = bytes / FrameBytes(*node);
  std::lock_guard lock(node->FMutex);
  node->FHeldByConsumer = 0;  // the converter starts afresh
  if (!node->SeekFrames(frame)) {
    const bool fileLike = node->FKind == TStreamKind::File || node->FKind == TStreamKind::Tempo;
    return Fail(fileLike ? ErrorPosition : ErrorNotFileStream);
  }
  return Ok();
}

int ChannelGetData(THandle channel, float* buffer, int bytes) {
  ProcessPendingFrees();
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), -1;
  if (!IsDecode(*node)) return Fail(ErrorNotAvailable), -1;
  if (bytes < 0 || (bytes > 0 && !buffer)) return Fail(ErrorIllegalParam), -1;
  const int frames = bytes / int(FrameBytes(*node));
  TDenormalGuard guard;
  int got;
  {
    std::lock_guard lock(node->FMutex);
    if (node->FEnded && node->FKind != TStreamKind::Push) {
      Fail(ErrorEnded);
      return 0;
    }
    got = node->Pull(buffer, frames);
  }
  ProcessPendingFrees();
  Ok();
  return got * int(FrameBytes(*node));
}

int ChannelGetLevel(THandle channel, float* peakLeft, float* peakRight) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), -1;
  const float l = node->FPeakLeft.load(std::memory_order_relaxed);
  const float r = node->FPeakRight.load(std::memory_order_relaxed);
  if (peakLeft) *peakLeft = l;
  if (peakRight) *peakRight = r;
  Ok();
  return int(std::min(l, 1.0f) * 32768) | (int(std::min(r, 1.0f) * 32768) << 16);
}

bool ChannelPlay(THandle channel, bool restart) {
  ProcessPendingFrees();
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  if (IsDecode(*node)) return Fail(ErrorDecodeOnly);
  auto dev = FindDevice(node->FDevice);
  if (!dev) return Fail(ErrorInit);
  std::lock_guard voiceLock(dev->FVoices->FMutex);
  auto& inputs = dev->FVoices->FInputs;
  const bool present =
      std::any_of(inputs.begin(), inputs.end(), [&](const auto& in) { return in->node == node; });
  std::lock_guard lock(node->FMutex);
  if (restart || (node->FEnded && node->FKind == TStreamKind::File)) {
    if (!node->SeekFrames(0) && node->FKind != TStreamKind::Push && node->FKind != TStreamKind::Splitter) {
      if (node->FKind == TStreamKind::File) return Fail(ErrorUnknown);
    }
  }
  if (!present) {
    auto in = std::make_unique<TInput>();
    in->node = node;
    in->seenGeneration = node->FSeekGeneration;
    inputs.push_back(std::move(in));
  }
  node->FState = TActive::Playing;
  return Ok();
}

bool ChannelPause(THandle channel) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  if (IsDecode(*node)) return Fail(ErrorDecodeOnly);
  std::lock_guard lock(node->FMutex);
  if (node->FState != TActive::Playing) return Fail(ErrorNotAvailable);
  node->FState = TActive::Paused;
  return Ok();
}

bool ChannelStop(THandle channel) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  bool autoFree = false;
  {
    std::lock_guard lock(node->FMutex);
    node->FState = TActive::Stopped;
    autoFree = !IsDecode(*node) && (node->FFlags & StreamAutoFree);
  }
  if (autoFree) FreeNode(channel);
  return Ok();
}

TActive ChannelIsActive(THandle channel) {
  auto node = FindNode(channel);
  if (!node) {
    Fail(ErrorHandle);
    return TActive::Stopped;
  }
  Ok();
  std::lock_guard lock(node->FMutex);
  if (node->FEnded) return TActive::Stopped;
  if (node->FMixer) return (node->FMixerFlags & MixerPaused) ? TActive::Paused : TActive::Playing;
  if (IsDecode(*node)) return TActive::Playing;
  return node->FState;
}

std::uint32_t ChannelFlags(THandle channel, std::uint32_t flags, std::uint32_t mask) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), 0xFFFFFFFFu;
  // The decode bit is fixed at creation.
  mask &= ~std::uint32_t(StreamDecode | StreamPrescan);
  const std::uint32_t next = (node->FFlags & ~mask) | (flags & mask);
  THandle mixerHandle;
  {
    std::lock_guard lock(node->FMutex);
    mixerHandle = node->FMixer;
  }
  if ((next & SpeakerMask) != (node->FFlags & SpeakerMask)) {
    int outChannels = 0;
    if (mixerHandle) {
      if (auto mixer = FindNode(mixerHandle)) outChannels = mixer->FChannels;
      if (outChannels > 0 && !SpeakersFit(next, node->FChannels, outChannels))
        return Fail(ErrorSpeaker), 0xFFFFFFFFu;
    } else if (!IsDecode(*node)) {
      if (auto dev = FindDevice(node->FDevice); dev && !SpeakersFitDevice(*dev, next, node->FChannels))
        return Fail(ErrorSpeaker), 0xFFFFFFFFu;
    }
  }
  std::lock_guard lock(node->FMutex);
  node->FFlags = next;
  Ok();
  return next;
}

// ---------------------------------------------------------------- attributes

namespace {

bool CheckAttribute(const TNode& node, TAttribute attribute, float value) {
  const bool tempoAttr = attribute == TAttribute::Tempo || attribute == TAttribute::TempoPitch ||
                         attribute == TAttribute::TempoFrequency;
  if (tempoAttr && node.FKind != TStreamKind::Tempo) return Fail(ErrorIllegalParam);
  if (std::isnan(value)) return Fail(ErrorIllegalParam);
  switch (attribute) {
    case TAttribute::Volume:
      return value >= 0 || Fail(ErrorIllegalParam);
    case TAttribute::Pan:
      return (value >= -1 && value <= 1) || Fail(ErrorIllegalParam);
    case TAttribute::Frequency:
      return value == 0 || (value >= 100 && value <= 768000) || Fail(ErrorIllegalParam);
    case TAttribute::Tempo:
      return (value >= -95 && value <= 5000) || Fail(ErrorIllegalParam);
    case TAttribute::TempoPitch:
      return (value >= -60 && value <= 60) || Fail(ErrorIllegalParam);
    case TAttribute::TempoFrequency:
      return (value >= node.FRate * 0.05f && value <= node.FRate * 50.0f) || Fail(ErrorIllegalParam);
  }
  return Fail(ErrorIllegalParam);
}

}  // namespace

bool ChannelSetAttribute(THandle channel, TAttribute attribute, float value) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  if (!CheckAttribute(*node, attribute, value)) return false;
  std::lock_guard lock(node->FMutex);
  TAttrState& a = node->FAttr[int(attribute)];
  a.value = a.target = value;
  a.remainingSec = 0;
  return Ok();
}

bool ChannelGetAttribute(THandle channel, TAttribute attribute, float& value) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  if (int(attribute) < 0 || int(attribute) >= int(node->FAttr.size())) return Fail(ErrorIllegalParam);
  std::lock_guard lock(node->FMutex);
  value = node->FAttr[int(attribute)].value;
  return Ok();
}

bool ChannelSlideAttribute(THandle channel, TAttribute attribute, float value, int ms) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  if (!CheckAttribute(*node, attribute, value)) return false;
  if (ms < 0) return Fail(ErrorIllegalParam);
  std::lock_guard lock(node->FMutex);
  TAttrState& a = node->FAttr[int(attribute)];
  a.target = value;
  a.remainingSec = ms / 1000.0;
  if (ms == 0) a.value = value;
  return Ok();
}

bool ChannelIsSliding(THandle channel, TAttribute attribute) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  if (int(attribute) < 0 || int(attribute) >= int(node->FAttr.size())) return Fail(ErrorIllegalParam);
  std::lock_guard lock(node->FMutex);
  Ok();
  return node->FAttr[int(attribute)].Sliding();
}

// ---------------------------------------------------------------- DSP and effects

namespace {

THandle InsertChain(const std::shared_ptr<TNode>& node, TChainItem item) {
  const THandle h = NextHandle();
  item.handle = h;
  {
    std::lock_guard lock(node->FMutex);
    auto& chain = node->FChain;
    auto pos = std::find_if(chain.begin(), chain.end(),
                            [&](const TChainItem& c) { return c.priority < item.priority; });
    chain.insert(pos, std::move(item));
  }
  std::lock_guard lock(GRegMutex);
  GChainOwner[h] = node->FHandle;
  return h;
}

bool RemoveChain(THandle channel, THandle item, bool wantEffect) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  std::unique_ptr<TEffect> doomed;  // destroyed outside the lock
  TDspProc doomedProc;
  {
    std::lock_guard lock(node->FMutex);
    auto& chain = node->FChain;
    auto it = std::find_if(chain.begin(), chain.end(), [&](const TChainItem& c) { return c.handle == item; });
    if (it == chain.end() || bool(it->effect) != wantEffect) return Fail(ErrorHandle);
    doomed = std::move(it->effect);
    doomedProc = std::move(it->proc);
    chain.erase(it);
  }
  std::lock_guard lock(GRegMutex);
  GChainOwner.erase(item);
  return Ok();
}

// Runs fn on the effect behind an effect handle, under its channel's lock.
template <class TEffectType, class TFn>
bool WithEffect(THandle fx, TFn fn) {
  THandle owner;
  {
    std::lock_guard lock(GRegMutex);
    auto it = GChainOwner.find(fx);
    if (it == GChainOwner.end()) return Fail(ErrorHandle);
    owner = it->second;
  }
  auto node = FindNode(owner);
  if (!node) return Fail(ErrorHandle);
  std::lock_guard lock(node->FMutex);
  for (TChainItem& item : node->FChain) {
    if (item.handle != fx) continue;
    auto* effect = dynamic_cast<TEffectType*>(item.effect.get());
    if (!effect) return Fail(ErrorIllegalParam);
    return fn(*effect) ? Ok() : Fail(ErrorIllegalParam);
  }
  return Fail(ErrorHandle);
}

}  // namespace

THandle ChannelSetDsp(THandle channel, TDspProc proc, int priority) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), 0;
  if (!proc) return Fail(ErrorIllegalParam), 0;
  TChainItem item;
  item.priority = priority;
  item.proc = std::move(proc);
  const THandle h = InsertChain(node, std::move(item));
  Ok();
  return h;
}

bool ChannelRemoveDsp(THandle channel, THandle dsp) { return RemoveChain(channel, dsp, false); }

THandle ChannelSetFx(THandle channel, TEffectType type, int priority) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), 0;
  TChainItem item;
  item.priority = priority;
  item.effect = MakeEffect(type, node->FRate, node->FChannels);
  if (!item.effect) return Fail(ErrorIllegalParam), 0;
  const THandle h = InsertChain(node, std::move(item));
  Ok();
  return h;
}

bool ChannelRemoveFx(THandle channel, THandle fx) { return RemoveChain(channel, fx, true); }

bool FxReset(THandle fx) {
  return WithEffect<TEffect>(fx, [](TEffect& e) {
    e.Reset();
    return true;
  });
}

#define AIRVANE_FX_PARAMS(TParams, TEffectClass)                                         \
  bool FxSetParameters(THandle fx, const TParams& params) {                              \
    return WithEffect<TEffectClass>(fx, [&](TEffectClass& e) { return e.Set(params); }); \
  }                                                                                      \
  bool FxGetParameters(THandle fx, TParams& params) {                                    \
    return WithEffect<TEffectClass>(fx, [&](TEffectClass& e) { return e.Get(params); }); \
  }
AIRVANE_FX_PARAMS(TPeakEqParams, TPeakEqEffect)
AIRVANE_FX_PARAMS(TReverbParams, TReverbEffect)
AIRVANE_FX_PARAMS(TEchoParams, TEchoEffect)
AIRVANE_FX_PARAMS(TEcho2Params, TEcho2Effect)
AIRVANE_FX_PARAMS(TCompressorParams, TCompressorEffect)
AIRVANE_FX_PARAMS(TVolumeParams, TVolumeEffect)
AIRVANE_FX_PARAMS(TLowPassParams, TLowPassEffect)
#undef AIRVANE_FX_PARAMS

// ---------------------------------------------------------------- mixer and splitter

THandle MixerStreamCreate(int sampleRate, int channels, std::uint32_t flags) {
  if (sampleRate < 1000 || sampleRate > 384000) return Fail(ErrorSampleRate), 0;
  if (channels < 1 || channels > MaxChannels) return Fail(ErrorFormat), 0;
  auto node = std::make_shared<TMixerNode>(sampleRate, channels, flags);
  if (!AttachToDevice(*node)) return 0;
  const THandle h = Register(node);
  Ok();
  return h;
}

bool MixerAddChannel(THandle mixerHandle, THandle channel, std::uint32_t flags) {
  ProcessPendingFrees();
  auto mixer = std::dynamic_pointer_cast<TMixerNode>(FindNode(mixerHandle));
  if (!mixer) return Fail(ErrorHandle);
  auto node = FindNode(channel);
  if (!node || node == mixer) return Fail(ErrorHandle);
  if (!IsDecode(*node)) return Fail(ErrorDecodeOnly);
  if (!SpeakersFit(flags | node->FFlags, node->FChannels, mixer->FChannels)) return Fail(ErrorSpeaker);
  {
    std::lock_guard lock(node->FMutex);
    if (node->FMixer) return Fail(ErrorAlready);
  }
  std::lock_guard mixerLock(mixer->FMutex);
  std::lock_guard lock(node->FMutex);
  node->FMixer = mixerHandle;
  node->FMixerFlags = flags;
  auto in = std::make_unique<TInput>();
  in->node = node;
  in->seenGeneration = node->FSeekGeneration;
  mixer->FInputs.push_back(std::move(in));
  return Ok();
}

bool MixerRemoveChannel(THandle channel) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle);
  {
    std::lock_guard lock(node->FMutex);
    if (!node->FMixer) return Fail(ErrorNotAvailable);
  }
  DetachFromMixer(node);
  return Ok();
}

std::uint32_t MixerChannelFlags(THandle channel, std::uint32_t flags, std::uint32_t mask) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), 0xFFFFFFFFu;
  THandle mixerHandle;
  std::uint32_t next;
  {
    std::lock_guard lock(node->FMutex);
    mixerHandle = node->FMixer;
    next = (node->FMixerFlags & ~mask) | (flags & mask);
  }
  if (!mixerHandle) return Fail(ErrorNotAvailable), 0xFFFFFFFFu;
  auto mixer = FindNode(mixerHandle);
  if (mixer && !SpeakersFit(next | node->FFlags, node->FChannels, mixer->FChannels))
    return Fail(ErrorSpeaker), 0xFFFFFFFFu;
  std::lock_guard lock(node->FMutex);
  node->FMixerFlags = next;
  Ok();
  return next;
}

THandle MixerChannelGetMixer(THandle channel) {
  auto node = FindNode(channel);
  if (!node) return Fail(ErrorHandle), 0;
  std::lock_guard lock(node->FMutex);
  Ok();
  return node->FMixer;
}

THandle SplitStreamCreate(THandle sourceHandle, std::uint32_t flags) {
  auto source = FindNode(sourceHandle);
  if (!source) return Fail(ErrorHandle), 0;
  if (!IsDecode(*source)) return Fail(ErrorDecodeOnly), 0;
  std::shared_ptr<TSplitShared> shared;
  {
    std::lock_guard lock(GRegMutex);
    shared = GSplitShared[sourceHandle].lock();
    if (!shared) {
      shared = std::make_shared<TSplitShared>();
      shared->source = source;
      shared->capacityFrames = std::max(source->FRate * 2, 4096);
      shared->ring.assign(std::size_t(shared->capacityFrames) * source->FChannels, 0.0f);
      GSplitShared[sourceHandle] = shared;
    }
  }
  auto node = std::make_shared<TSplitNode>(shared, flags);
  if (!AttachToDevice(*node)) return 0;
  const THandle h = Register(node);
  Ok();
  return h;
}

// ---------------------------------------------------------------- tempo

THandle TempoCreate(THandle sourceHandle, std::uint32_t flags) {
  auto source = FindNode(sourceHandle);
  if (!source) return Fail(ErrorHandle), 0;
  if (!IsDecode(*source)) return Fail(ErrorDecodeOnly), 0;
  {
    std::lock_guard lock(source->FMutex);
    if (source->FMixer) return Fail(ErrorAlready), 0;
  }
  auto node = std::make_shared<TTempoNode>(source, flags);
  if (!AttachToDevice(*node)) return 0;
  const THandle h = Register(node);
  Ok();
  return h;
}

THandle TempoGetSource(THandle tempo) {
  auto node = Find<TTempoNode>(tempo);
  if (!node) return 0;
  Ok();
  return node->FSource->FHandle;
}

}  // namespace airvane::sound
