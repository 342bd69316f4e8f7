#include "AudioPaintCore.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

float ClampZoom(double zoom) {
  if (!(zoom >= MinZoom)) return MinZoom;
  if (zoom > MaxZoom) return MaxZoom;
  return float(zoom);
}

double TViewGeometry::Offset() const {
  const double s = double(std::clamp(ScrollPos, 0, MaxScrollPos)) / MaxScrollPos;
  return (Zoom - 1.0) * Width * s;
}

int64_t TViewGeometry::XOfByte(double b) const {
  if (FileLen <= 0) return 0;
  return int64_t(std::trunc(b / double(FileLen) * Width * Zoom - Offset()));
}

int64_t TViewGeometry::ByteOfX(int x) const {
  if (Width <= 0 || Zoom <= 0) return 0;
  return int64_t(std::trunc((Offset() + x) * double(FileLen) / Width / Zoom));
}

int64_t TViewGeometry::FirstIndex() const {
  const double s = double(std::clamp(ScrollPos, 0, MaxScrollPos)) / MaxScrollPos;
  const double h = double(HighIndex);
  return int64_t(std::trunc((h - h / Zoom) * s));
}

double TViewGeometry::Step() const {
  if (Width <= 0) return 1;
  const double step = double(HighIndex) / Width / 30.0 / Zoom;
  return step == 0 ? 1 : step;
}

namespace {

inline int8_t Louder(int8_t a, int8_t b) { return std::abs(int(b)) > std::abs(int(a)) ? b : a; }

constexpr int LevelFactor = PeakLevelFactor;

}  // namespace

int8_t ExtremeOver(const std::vector<int8_t>& data, const TPeakLevels& levels, int64_t from, int64_t to) {
  const int64_t size = int64_t(data.size());
  if (size == 0) return 0;
  from = std::clamp<int64_t>(from, 0, size - 1);
  to = std::clamp<int64_t>(to, from + 1, size);
  const int64_t length = to - from;
  int level = -1;
  int64_t block = 1;
  while (level + 1 < int(levels.size()) && block * LevelFactor * 2 <= length) {
    block *= LevelFactor;
    ++level;
  }
  const std::vector<int8_t>& values = level < 0 ? data : levels[std::size_t(level)];
  int8_t v = 0;
  const int64_t last = std::min<int64_t>((to - 1) / block, int64_t(values.size()) - 1);
  for (int64_t i = from / block; i <= last; ++i) v = Louder(v, values[std::size_t(i)]);
  return v;
}

QColor PlatformColor(uint32_t value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QImage RenderWaveform(const std::vector<int8_t>& data, const TPeakLevels& levels, float maxFD,
                      const TViewGeometry& g, QColor back, QColor line, qreal devicePixelRatio) {
  const int w = g.Width, h = g.Height;
  if (w <= 0 || h <= 0) return {};
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  back.setAlpha(255);
  image.fill(back);

  // Every line is a run of pixels in one column; instead of blending each of
  // the 30 lines of a column on its own, count how many lines cover each
  // pixel and blend once: n lines of alpha a over the background give
  // line + (back - line) x (1 - a)^n, what repeated source-over drawing gives.
  constexpr int MaxLayers = 64;
  QRgb shade[MaxLayers + 1];
  {
    const double a = 30.0 / 255.0;
    for (int n = 0; n <= MaxLayers; ++n) {
      const double k = std::pow(1.0 - a, n);
      shade[n] = qRgb(int(std::lround(line.red() + (back.red() - line.red()) * k)),
                      int(std::lround(line.green() + (back.green() - line.green()) * k)),
                      int(std::lround(line.blue() + (back.blue() - line.blue()) * k)));
    }
  }
  const int64_t high = g.HighIndex;
  const int mid = h / 2;
  const double scale = maxFD > 0 ? 1.0 / 127.0 / double(maxFD) * h / 2.0 : 0.0;
  std::vector<int> cover(std::size_t(h) + 1, 0);
  auto flush = [&](int x) {
    int n = 0;
    for (int y = 0; y < h; ++y) {
      n += cover[std::size_t(y)];
      cover[std::size_t(y)] = 0;
      if (n > 0) reinterpret_cast<QRgb*>(image.scanLine(y))[x] = shade[std::min(n, MaxLayers)];
    }
    cover[std::size_t(h)] = 0;
  };
  if (high > 0 && !data.empty()) {
    double p = double(g.FirstIndex());
    const double step = g.Step();
    int x = 0, prevY = mid;
    int64_t c = 0;
    while (p >= 0 && p < double(high) && x < w) {
      const int64_t index = int64_t(p);
      const int8_t value = step > 1 ? ExtremeOver(data, levels, index, int64_t(p + step))
                                    : data[std::size_t(std::min<int64_t>(index, int64_t(data.size()) - 1))];
      int y = mid - int(std::trunc(double(value) * scale));
      if (y < 1) y = 0;
      if (y > h - 1) y = h - 1;
      const int lo = std::min(prevY, y), hi = std::max(prevY, y);
      cover[std::size_t(lo)] += 1;
      cover[std::size_t(hi) + 1] -= 1;
      p += step;
      if (c % 30 == 0) {
        flush(x);
        ++x;
      }
      ++c;
      prevY = y;
    }
    if (x < w) flush(x);
  }
  {
    QPainter painter(&image);
    QColor centre = line;
    centre.setAlpha(128);
    painter.setPen(QPen(centre, 1));
    painter.drawLine(0, mid, w, mid);
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}
