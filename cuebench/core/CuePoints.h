#pragma once
// The seven cue points of a track: their names, marker captions, heights and
// colours, the record field each is stored in, and the conversions between
// the seconds of an edit, the milliseconds of a marker and of the stored
// field, and the bytes of the decoded stream.
//
// Three points (outro, mix, fade out) are edited and stored as the time
// between the point and the end of the file; the other four count from the start.
#include <QString>
#include <array>
#include <cstdint>

#include "BaseType.h"

enum TPointTag : int { ptStart = 0, ptIntro, ptOutro, ptEnd, ptFadeIn, ptMix, ptFadeOut };
inline constexpr int PointCount = 7;

struct TCuePointDef {
  const char* Name;       // PointNames: the marker caption upper-cased
  const char* Title;      // caption of the point's check box
  const char* CheckName;  // control names
  const char* EditName;
  const char* SetName;
  const char* TestName;
  int YPos;        // PointYPos: top edge of the marker's label box
  uint32_t Color;  // platform colour value: low byte red, then green, then blue
  int32_t TPlaylistEntry::*Field;
  bool FromEnd;
  double MaxSec;  // the edit's own maximum
};

extern const std::array<TCuePointDef, PointCount> CuePoints;

inline QString MarkerCaption(int tag) { return QString::fromLatin1(CuePoints[tag].Name).toUpper(); }

// Seconds of an edit as milliseconds, truncated; the small bias keeps a
// two-decimal value whose product with 1000 falls just below a whole number
// in binary floating point (2.01 x 1000 = 2009.999...) on that number.
int64_t SecondsToMs(double seconds);

// The largest value the point's edit takes: its own maximum, or the file's
// length when that is longer, so a point stored on a long file survives.
double EditMaximum(int tag, int64_t fileLenMs);

// The edit's value for a stored field (an unset -1 shows as 0), within the maximum.
double LoadedEditValue(int32_t field, double maximum);
// Whether a stored field ticks its point's box: the end and the mix point
// only when above 0 (0 there means "not set"), every other point from 0 on.
bool LoadedTicked(int tag, int32_t field);

// The marker position (ms from the start of the file) for an edit value.
int64_t MarkerPos(int tag, double editValue, int64_t fileLenMs);

// "Set": the marker position of the cursor and the value the edit then shows
// (two decimals, never below 0). bytesInSecond must be above 0.
struct TSetResult {
  int64_t Pos;
  double EditValue;
};
TSetResult SetFromCursor(int tag, int64_t cursorBytes, int32_t bytesInSecond, int64_t fileLenMs);

// The stored field for a point: the edit value in ms, or -1 when not ticked.
int32_t SavedField(bool ticked, double editValue);

// The byte position the audition seeks to for a marker; negative for a marker never placed.
int64_t TestSeekBytes(int64_t markerPos, int32_t bytesInSecond);

// The stored field when saving: a point neither retyped nor set since loading
// keeps the value as read (the edit shows only two decimals), unless its tick
// was cleared (then -1) or the value lies beyond the edit's maximum (then the
// clamped edit value is stored).
int32_t KeptField(bool ticked, bool touched, int32_t loaded, double editValue, double maximum);
