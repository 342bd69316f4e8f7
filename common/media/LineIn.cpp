#include "LineIn.h"

#include <portaudio.h>

#include <vector>

#include "SoundLib.h"

namespace snd = airvane::sound;

namespace {

int CaptureCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  if (input) static_cast<TZwLineIn*>(user)->Capture(static_cast<const float*>(input), frames);
  return paContinue;
}

}  // namespace

TZwLineIn::~TZwLineIn() { Stop(); }

int TZwLineIn::Start(uint32_t flags) {
  Stop();
  FPaUp = Pa_Initialize() == paNoError;
  if (!FPaUp) return snd::ErrorDriver;
  const PaDeviceIndex device = Pa_GetDefaultInputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (!info || info->maxInputChannels < 1) {
    Stop();
    return snd::ErrorDriver;
  }
  FChannels = std::min(info->maxInputChannels, 2);
  const int rate = info->defaultSampleRate > 0 ? int(info->defaultSampleRate) : 48000;
  const snd::THandle channel = snd::StreamCreatePush(rate, FChannels, flags);
  if (!channel) {
    const int code = snd::ErrorGetCode();
    Stop();
    return code;
  }
  FLimitBytes = int64_t(rate) * FChannels * 4 * 2;
  // 10 ms of silence open the queue: the mixer then never reads a stream
  // that has held nothing yet, before the device's first block arrives.
  const std::vector<float> opening(size_t(rate / 100) * size_t(FChannels), 0.0f);
  snd::StreamPutData(channel, opening.data(), int(opening.size() * 4));
  FChannel = channel;
  PaStreamParameters in{};
  in.device = device;
  in.channelCount = FChannels;
  in.sampleFormat = paFloat32;
  in.suggestedLatency = info->defaultLowInputLatency;
  if (Pa_OpenStream(&FStream, &in, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag, CaptureCallback,
                    this) != paNoError ||
      Pa_StartStream(FStream) != paNoError) {
    snd::StreamFree(FChannel.exchange(0));
    Stop();
    return snd::ErrorDriver;
  }
  return 0;
}

void TZwLineIn::Stop() {
  if (FStream) {
    Pa_StopStream(FStream);
    Pa_CloseStream(FStream);
    FStream = nullptr;
  }
  // The stream handed out belongs to the channel now, which frees it.
  FChannel = 0;
  if (FPaUp) Pa_Terminate();
  FPaUp = false;
}

void TZwLineIn::Capture(const float* samples, unsigned long frames) {
  const snd::THandle channel = FChannel.load();
  if (!channel) return;
  const int64_t queued = snd::StreamPutData(channel, nullptr, 0);
  if (queued < 0 || queued >= FLimitBytes) return;
  snd::StreamPutData(channel, samples, int(frames) * FChannels * 4);
}
