// The sound library opening and pre-scanning a file of arbitrary bytes, under one of
// the media extensions chosen by the first byte, then decoding a bounded part of it:
// whatever opens must report a length and deliver whole samples.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "FuzzSupport.h"
#include "SoundLib.h"

namespace snd = airvane::sound;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    av_log_set_level(AV_LOG_QUIET);
    return snd::Init(0, 48000, 0);
  }();
  if (!once || size < 1) return 0;
  static const char* const extensions[] = {".mp3", ".ogg", ".flac", ".wav", ".wma", ".m4a", ".aac", ".ape"};
  const QString file = fuzz::Folder("fuzz_soundlib_open") + QStringLiteral("/track") +
                       QString::fromLatin1(extensions[data[0] % 8]);
  fuzz::WriteFile(file, QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
  const snd::THandle stream = snd::StreamCreateFile(file, snd::StreamDecode | snd::StreamPrescan);
  if (!stream) return 0;
  snd::TChannelInfo info;
  if (!snd::ChannelGetInfo(stream, info) || info.channels <= 0 || info.sampleRate <= 0) std::abort();
  (void)snd::ChannelGetLength(stream);
  std::vector<float> buffer(4096);
  for (int block = 0; block < 64; ++block) {
    const int got = snd::ChannelGetData(stream, buffer.data(), int(buffer.size() * sizeof(float)));
    if (got <= 0) break;
    if (got % 4 != 0) std::abort();
  }
  snd::StreamFree(stream);
  return 0;
}
