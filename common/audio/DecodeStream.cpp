#include "DecodeStream.h"

namespace snd = airvane::sound;

snd::THandle OpenDecodeStream(const QString& path, uint32_t flags) {
  snd::THandle stream = snd::StreamCreateFile(path, flags | snd::StreamDecode);
  if (!stream && snd::ErrorGetCode() == snd::ErrorInit) {
    snd::Init(0, 48000, 0);  // fails with "already open" when another thread opened it; still current
    stream = snd::StreamCreateFile(path, flags | snd::StreamDecode);
  }
  return stream;
}
