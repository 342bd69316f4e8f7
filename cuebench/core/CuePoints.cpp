#include "CuePoints.h"

#include <algorithm>
#include <cmath>

// clang-format off
const std::array<TCuePointDef, PointCount> CuePoints = {{
    {"Start",   "Start",    "chStart",   "feStart",   "Button6",  "Button7",   7, 255,     &TPlaylistEntry::CueIn,    false, 3600},
    {"Intro",   "Intro",    "chIntro",   "feIntro",   "Button4",  "Button5",  49, 6472704, &TPlaylistEntry::Intro,    false, 3600},
    {"Outro",   "Outro",    "chOutro",   "feOutro",   "Button8",  "Button9",  49, 6472704, &TPlaylistEntry::Outro,    true,  3600},
    {"End",     "End",      "chEnd",     "feEnd",     "Button10", "Button11", 77, 255,     &TPlaylistEntry::CueOut,   false, 36000},
    {"FadeIn",  "Fade In",  "chFadein",  "feFadein",  "Button12", "Button13", 71, 30960,   &TPlaylistEntry::FadeIn,   false, 3600},
    {"Mix",     "Mix",      "chMix",     "feMix",     "Button16", "Button17", 30, 255,     &TPlaylistEntry::MixPoint, true,  3600},
    {"Fadeout", "Fade Out", "chFadeout", "feFadeout", "Button14", "Button15",  7, 30960,   &TPlaylistEntry::FadeOut,  true,  3600},
}};
// clang-format on

int64_t SecondsToMs(double seconds) {
  if (!(seconds > 0)) return 0;
  return int64_t(std::trunc(seconds * 1000.0 + 1e-6));
}

double EditMaximum(int tag, int64_t fileLenMs) {
  return std::max(CuePoints[tag].MaxSec, double(fileLenMs) / 1000.0);
}

double LoadedEditValue(int32_t field, double maximum) {
  if (field <= 0) return 0;
  return std::min(double(field) / 1000.0, maximum);
}

bool LoadedTicked(int tag, int32_t field) { return tag == ptEnd || tag == ptMix ? field > 0 : field >= 0; }

int64_t MarkerPos(int tag, double editValue, int64_t fileLenMs) {
  const int64_t ms = SecondsToMs(editValue);
  return CuePoints[tag].FromEnd ? fileLenMs - ms : ms;
}

TSetResult SetFromCursor(int tag, int64_t cursorBytes, int32_t bytesInSecond, int64_t fileLenMs) {
  const int64_t pos = int64_t(std::trunc(double(cursorBytes) / double(bytesInSecond) * 1000.0));
  double v =
      CuePoints[tag].FromEnd ? double(fileLenMs) / 1000.0 - double(pos) / 1000.0 : double(pos) / 1000.0;
  v = std::max(0.0, std::round(v * 100.0) / 100.0);
  return {pos, v};
}

int32_t SavedField(bool ticked, double editValue) {
  if (!ticked) return -1;
  return int32_t(std::min<int64_t>(SecondsToMs(editValue), INT32_MAX));
}

int64_t TestSeekBytes(int64_t markerPos, int32_t bytesInSecond) {
  if (markerPos < 0) return -1;
  return markerPos * int64_t(bytesInSecond) / 1000;
}

int32_t KeptField(bool ticked, bool touched, int32_t loaded, double editValue, double maximum) {
  if (!ticked) return -1;
  if (!touched && loaded >= 0 && double(loaded) <= maximum * 1000.0) return loaded;
  return SavedField(true, editValue);
}
