#pragma once
// The waveform view's arithmetic and its off-screen image, without widgets:
// zoom limits, the visible part of the file, byte <-> pixel conversions, and
// the waveform rendered into an image.
//
// The whole file spans a virtual width of w x zoom pixels; scroll 0 .. 10 000
// picks which part of it is visible.
#include <QColor>
#include <QImage>
#include <cstdint>
#include <vector>

#include "TrackReadThrd.h"

inline constexpr float MinZoom = 1.0f;
inline constexpr float MaxZoom = 50.0f;
inline constexpr int MaxScrollPos = 10000;

// 1 .. 50; below 1 and not-a-number give 1.
float ClampZoom(double zoom);

struct TViewGeometry {
  int Width = 0;          // w: client width in pixels
  int Height = 0;         // h
  double Zoom = 1;        // z, already clamped
  int ScrollPos = 0;      // 0 .. 10 000
  int64_t FileLen = 1;    // bytes of the decoded stream
  int64_t HighIndex = 0;  // H: highest index of the peak data

  // O = (z - 1) x w x s: the virtual pixel at the left edge.
  double Offset() const;
  // Where byte position b is drawn.
  int64_t XOfByte(double b) const;
  // The byte position a click at x stands for.
  int64_t ByteOfX(int x) const;
  // The first peak value drawn, and the values per drawn line (30 lines per column).
  int64_t FirstIndex() const;
  double Step() const;
};

// The value of largest magnitude among data[from .. to), read from the level
// whose blocks are at most half the range (the range is widened to whole
// blocks there); a single value when the range holds at most one.
int8_t ExtremeOver(const std::vector<int8_t>& data, const TPeakLevels& levels, int64_t from, int64_t to);

// A platform colour value (low byte red, then green, then blue) as a colour.
QColor PlatformColor(uint32_t value);

// The off-screen image of the waveform: cleared with back, then in every pixel
// column 30 short vertical lines in line at alpha 30, each from the previous
// line's end to the loudest value of the stretch of data it stands for (so
// the column's envelope builds up, darker where the signal dwells, and a
// short transient between two lines still reaches its height), and the
// centre line at alpha 128. geometry is in device pixels; the image carries
// devicePixelRatio. A null image when the size is empty.
QImage RenderWaveform(const std::vector<int8_t>& data, const TPeakLevels& levels, float maxFD,
                      const TViewGeometry& geometry, QColor back, QColor line, qreal devicePixelRatio = 1.0);
