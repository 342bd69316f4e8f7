#include "Device.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Registry.h"

namespace airvane::sound::detail {

void TPaStreamCloser::operator()(PaStream* s) const {
  Pa_StopStream(s);
  Pa_CloseStream(s);
}

// ---------------------------------------------------------------- ring

void TFloatRing::Resize(std::size_t capacity) {
  FBuffer.assign(capacity, 0.0f);
  FHead.store(0);
  FTail.store(0);
}

std::size_t TFloatRing::Fill() const {
  return FHead.load(std::memory_order_acquire) - FTail.load(std::memory_order_acquire);
}

std::size_t TFloatRing::Write(const float* data, std::size_t count) {
  const std::size_t head = FHead.load(std::memory_order_relaxed);
  const std::size_t tail = FTail.load(std::memory_order_acquire);
  const std::size_t n = std::min(count, FBuffer.size() - (head - tail));
  for (std::size_t i = 0; i < n; ++i) FBuffer[(head + i) % FBuffer.size()] = data[i];
  FHead.store(head + n, std::memory_order_release);
  return n;
}

std::size_t TFloatRing::Read(float* data, std::size_t count) {
  const std::size_t tail = FTail.load(std::memory_order_relaxed);
  const std::size_t head = FHead.load(std::memory_order_acquire);
  const std::size_t n = std::min(count, head - tail);
  for (std::size_t i = 0; i < n; ++i) data[i] = FBuffer[(tail + i) % FBuffer.size()];
  FTail.store(tail + n, std::memory_order_release);
  return n;
}

// ---------------------------------------------------------------- PortAudio lists

namespace {

std::mutex GPaMutex;
bool GPaUp = false;
int GPaOpenStreams = 0;

std::vector<int> DeviceList(TOutputMethod method) {
  std::vector<int> list;
  if (!GPaUp) return list;
  PaHostApiIndex api = -1;
  switch (method) {
    case TOutputMethod::Default:
      api = Pa_GetDefaultHostApi();
      break;
    case TOutputMethod::AlsaHw:
      api = Pa_HostApiTypeIdToHostApiIndex(paALSA);
      break;
    case TOutputMethod::Jack:
      api = Pa_HostApiTypeIdToHostApiIndex(paJACK);
      break;
  }
  if (api < 0) return list;
  const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
  if (!info) return list;
  for (int i = 0; i < info->deviceCount; ++i) {
    const PaDeviceIndex dev = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
    const PaDeviceInfo* di = Pa_GetDeviceInfo(dev);
    if (!di || di->maxOutputChannels <= 0) continue;
    if (method == TOutputMethod::AlsaHw && !std::strstr(di->name, "(hw:")) continue;
    list.push_back(dev);
  }
  // The host API's default output comes first.
  const PaDeviceIndex def = info->defaultOutputDevice;
  auto it = std::find(list.begin(), list.end(), def);
  if (it != list.end()) std::rotate(list.begin(), it, it + 1);
  return list;
}

}  // namespace

bool PortAudioRefresh(bool force) {
  std::lock_guard lock(GPaMutex);
  if (GPaUp && (!force || GPaOpenStreams > 0)) return true;
  // Re-initialising rescans the devices, so a sound server started meanwhile is seen.
  if (GPaUp) Pa_Terminate();
  GPaUp = Pa_Initialize() == paNoError;
  return GPaUp;
}

int PortAudioDeviceFor(TOutputMethod method, int index) {
  std::lock_guard lock(GPaMutex);
  const std::vector<int> list = DeviceList(method);
  if (index == -1) index = 0;
  if (index < 0 || index >= int(list.size())) return -1;
  return list[std::size_t(index)];
}

int PortAudioDeviceCount(TOutputMethod method) {
  std::lock_guard lock(GPaMutex);
  return int(DeviceList(method).size());
}

bool PortAudioDeviceInfo(TOutputMethod method, int index, TDeviceInfo& info) {
  std::lock_guard lock(GPaMutex);
  const std::vector<int> list = DeviceList(method);
  if (index < 0 || index >= int(list.size())) return false;
  const PaDeviceInfo* di = Pa_GetDeviceInfo(list[std::size_t(index)]);
  const PaHostApiInfo* api = di ? Pa_GetHostApiInfo(di->hostApi) : nullptr;
  if (!di) return false;
  info.name = QString::fromUtf8(di->name);
  info.driver = QString::fromUtf8(api ? api->name : "") + ": " + info.name;
  info.enabled = true;
  info.isDefault = index == 0;
  info.outputChannels = di->maxOutputChannels;
  info.defaultSampleRate = int(di->defaultSampleRate);
  return true;
}

// ---------------------------------------------------------------- device

TDevice::TDevice(int index, int rate, int channels, bool isNull)
    : FIndex(index),
      FRate(rate),
      FChannels(channels),
      FNull(isNull),
      FVoices(std::make_shared<TMixerNode>(rate, channels, 0)) {
  FOutChannels = channels;
}

TDevice::~TDevice() { Close(); }

int TDevice::Open(int paIndex, int bufferMs) {
  FPaIndex = paIndex;
  FBufferMs = bufferMs;
  const int period = UpdatePeriodMs();
  FBlock.assign(std::size_t(std::max(64, FRate * period / 1000)) * FChannels, 0.0f);
  if (!FNull) {
    const PaDeviceInfo* di;
    {
      std::lock_guard lock(GPaMutex);
      di = Pa_GetDeviceInfo(paIndex);
      if (!di) return ErrorNoSuchDevice;
      PaStreamParameters out{};
      out.device = paIndex;
      out.channelCount = FOutChannels;
      out.sampleFormat = paFloat32;
      out.suggestedLatency = std::max(di->defaultLowOutputLatency, 0.01);
      PaStream* raw = nullptr;
      PaError rc = Pa_OpenStream(&raw, nullptr, &out, FRate, paFramesPerBufferUnspecified, paNoFlag,
                                 reinterpret_cast<PaStreamCallback*>(&TDevice::Callback), this);
      if (rc != paNoError) {
        if (rc == paInvalidSampleRate) return ErrorSampleRate;
        if (rc == paInvalidChannelCount) return ErrorSpeaker;
        return ErrorDriver;
      }
      FStream.reset(raw);
      ++GPaOpenStreams;
      const PaStreamInfo* si = Pa_GetStreamInfo(raw);
      FLatencyMs = si ? int(si->outputLatency * 1000) : 0;
      FMinBufferMs = std::max(10, int(di->defaultLowOutputLatency * 1000));
    }
    // Two render blocks queued: a channel started, paused or changed is heard
    // after them and the device's own latency. Streams decode ahead by the
    // buffer length on their own workers, so no decode has to fit in here.
    (void)bufferMs;
    const int queueMs = std::clamp(2 * period, 10, 100);
    FTargetFill = std::size_t(FRate) * queueMs / 1000 * FOutChannels;
    FRing.Resize(FTargetFill * 2 + std::size_t(FRate) / 10 * FOutChannels);
    if (Pa_StartStream(FStream.get()) != paNoError) {
      FStream.reset();
      std::lock_guard lock(GPaMutex);
      --GPaOpenStreams;
      return ErrorDriver;
    }
  } else {
    FMinBufferMs = period;
  }
  FQuit = false;
  FThread = std::thread([this] { ThreadMain(); });
  return ErrorNone;
}

void TDevice::Close() {
  FQuit = true;
  if (FThread.joinable()) FThread.join();
  if (FStream) {
    FStream.reset();
    std::lock_guard lock(GPaMutex);
    --GPaOpenStreams;
  }
}

bool TDevice::Widen(int channels) {
  if (channels <= FChannels) return true;
  if (channels > FMaxChannels || FFirstChannel >= 0) return false;
  Close();
  {
    std::lock_guard lock(FVoices->FMutex);
    FChannels = FOutChannels = channels;
    FVoices->FChannels = channels;
  }
  return Open(FPaIndex, FBufferMs) == ErrorNone;
}

bool TDevice::Start() {
  FPaused = false;
  FClockReset = true;
  return true;
}

bool TDevice::Pause() {
  FPaused = true;
  return true;
}

void TDevice::ManualClockChanged() { FClockReset = true; }

void TDevice::RenderBlock(float* out, int frames) {
  TDenormalGuard guard;
  {
    std::lock_guard lock(FVoices->FMutex);
    FVoices->FGlobalGain = FVoicesByState ? GlobalStreamGain() : 1.0f;
    if (FVoicesByState)
      FVoices->Mix(out, frames, true);
    else
      FVoices->Mix(out, frames, false);
  }
  ProcessPendingFrees();
}

void TDevice::Advance(int frames) {
  std::lock_guard lock(FRenderMutex);
  const int block = std::max(64, FRate * UpdatePeriodMs() / 1000);
  std::vector<float>& buf = FBlock;
  if (buf.size() < std::size_t(block) * FChannels) buf.resize(std::size_t(block) * FChannels);
  while (frames > 0) {
    const int n = std::min(block, frames);
    RenderBlock(buf.data(), n);
    frames -= n;
  }
}

void TDevice::ThreadMain() {
  RenderThread() = true;
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  std::int64_t rendered = 0;
  while (!FQuit) {
    const int period = UpdatePeriodMs();
    if (FNull) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, period / 2)));
      if (FClockReset.exchange(false)) {
        start = Clock::now();
        rendered = 0;
      }
      if (FPaused || NullManualClock()) {
        start = Clock::now();
        rendered = 0;
        continue;
      }
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const std::int64_t due = std::int64_t(elapsed * FRate) - rendered;
      if (due > 0) {
        std::lock_guard lock(FRenderMutex);
        std::int64_t left = due;
        const int block = std::max(64, FRate * period / 1000);
        if (FBlock.size() < std::size_t(block) * FChannels) FBlock.resize(std::size_t(block) * FChannels);
        while (left > 0 && !FQuit) {
          const int n = int(std::min<std::int64_t>(block, left));
          RenderBlock(FBlock.data(), n);
          left -= n;
        }
        rendered += due;
      }
      continue;
    }
    // PortAudio: keep the ring at its target fill.
    const int block = std::max(64, FRate * period / 1000);
    if (FBlock.size() < std::size_t(block) * FChannels) FBlock.resize(std::size_t(block) * FChannels);
    bool wrote = false;
    while (!FQuit && FRing.Fill() < FTargetFill && FRing.Free() >= std::size_t(block) * FOutChannels) {
      if (FPaused) break;
      std::lock_guard lock(FRenderMutex);
      RenderBlock(FBlock.data(), block);
      const float* src = FBlock.data();
      if (FOutChannels != FChannels || FFirstChannel >= 0) {
        FScatter.assign(std::size_t(block) * FOutChannels, 0.0f);
        const int left = FFirstChannel >= 0 ? FFirstChannel : 0;
        const int right = FSecondChannel >= 0 ? FSecondChannel : left + 1;
        for (int i = 0; i < block; ++i) {
          float* o = FScatter.data() + std::size_t(i) * FOutChannels;
          const float* s = FBlock.data() + std::size_t(i) * FChannels;
          if (FChannels >= 2) {
            if (left < FOutChannels) o[left] = s[0];
            if (right < FOutChannels) o[right] = s[1];
          } else if (left < FOutChannels) {
            o[left] = s[0];
          }
        }
        src = FScatter.data();
      }
      FRing.Write(src, std::size_t(block) * FOutChannels);
      wrote = true;
    }
    if (!wrote) std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, period / 2)));
  }
}

int TDevice::Callback(const void*, void* output, unsigned long frames, const void* timeInfo, unsigned long,
                      void* user) {
  auto* self = static_cast<TDevice*>(user);
  self->NoteDacTime(timeInfo, frames);
  float* out = static_cast<float*>(output);
  const std::size_t want = std::size_t(frames) * self->FOutChannels;
  const std::size_t got = self->FPaused ? 0 : self->FRing.Read(out, want);
  std::fill(out + got, out + want, 0.0f);  // an underrun plays silence
  return paContinue;
}

}  // namespace airvane::sound::detail
