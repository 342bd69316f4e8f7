// The MPEG audio frame search and the WAV header reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "MPEGaudio.h"
#include "TagFile.h"
#include "WAVfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  tagio::TMemorySource source(bytes);
  TMPEGaudio mpeg;
  mpeg.ReadFromSource(source);
  (void)mpeg.BitRate();
  (void)mpeg.Duration();
  (void)mpeg.Valid();
  (void)mpeg.ChannelMode();
  TWAVfile wav;
  wav.ReadFromSource(source);
  (void)wav.Duration();
  (void)wav.ChannelMode();
  (void)wav.Format();
  return 0;
}
