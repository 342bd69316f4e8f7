// The waveform view's arithmetic and its rendered image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AudioPaintCore.h"

namespace {

TEST(ViewZoom, ClampsToOneToFifty) {
  EXPECT_EQ(ClampZoom(0.5), 1.0f);
  EXPECT_EQ(ClampZoom(75), 50.0f);
  EXPECT_EQ(ClampZoom(std::numeric_limits<double>::quiet_NaN()), 1.0f);
  float z = 1;
  int steps = 0;
  while (z < 50) {
    z = ClampZoom(z * 1.5);
    ++steps;
  }
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(ClampZoom(z / 1.5), float(50 / 1.5));
}

struct TGeoCase {
  const char* name;
  double zoom;
  int scroll;
  double offset;
  int64_t firstIndex;
};
class Geometry : public ::testing::TestWithParam<TGeoCase> {};

TEST_P(Geometry, VisiblePart) {
  const TGeoCase& c = GetParam();
  TViewGeometry g{800, 200, c.zoom, c.scroll, 800000, 49999};
  EXPECT_NEAR(g.Offset(), c.offset, 1e-9);
  EXPECT_EQ(g.FirstIndex(), c.firstIndex);
}

INSTANTIATE_TEST_SUITE_P(Cases, Geometry,
                         ::testing::Values(TGeoCase{"ZoomOneIgnoresScroll", 1, 7000, 0, 0},
                                           TGeoCase{"ZoomTwoScrolledToTheEnd", 2, 10000, 800, 24999},
                                           TGeoCase{"ZoomTwoHalfway", 2, 5000, 400, 12499},
                                           TGeoCase{"ZoomEightStart", 8, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, ClicksAndPositionsConvert) {
  TViewGeometry g{800, 200, 1, 0, 1000000, 62499};
  EXPECT_EQ(g.ByteOfX(400), 500000);  // a click at w/2 is half the file
  EXPECT_EQ(g.XOfByte(500000), 400);
  g.Zoom = 2;
  g.ScrollPos = 10000;  // the second half
  EXPECT_EQ(g.ByteOfX(0), 500000);
  EXPECT_EQ(g.XOfByte(1000000), 800);
  EXPECT_EQ(g.XOfByte(250000), -400);
}

TEST(PlatformColour, LowByteIsRed) {
  EXPECT_EQ(PlatformColor(6472704), QColor(0, 196, 98));
  EXPECT_EQ(PlatformColor(30960), QColor(240, 120, 0));
  EXPECT_EQ(PlatformColor(7614209), QColor(1, 47, 116));
}

// Columns of a loud first half and a silent second half.
TEST(Render, DrawsTheEnvelopeAboveAndBelowTheCentre) {
  std::vector<int8_t> data(60000, 0);
  for (std::size_t i = 0; i < 30000; ++i) data[i] = (i / 3) % 2 ? 100 : -100;
  const QColor back(251, 251, 251), line(1, 47, 116);
  const QImage img = RenderWaveform(data, BuildPeakLevels(data), 100.0f / 127,
                                    TViewGeometry{200, 100, 1, 0, 240000, 59999}, back, line);
  ASSERT_EQ(img.size(), QSize(200, 100));
  auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 150; };
  // Loud half: dark near the top and the bottom edge.
  EXPECT_TRUE(dark(50, 2));
  EXPECT_TRUE(dark(50, 97));
  // Silent half: background away from the centre line, which is drawn.
  EXPECT_EQ(img.pixel(150, 10), back.rgb());
  EXPECT_EQ(img.pixel(150, 90), back.rgb());
  EXPECT_NE(img.pixel(150, 50), back.rgb());
}

// A sample held at full scale stays on its own side of the centre.
TEST(Render, FullScaleStaysOnItsSide) {
  std::vector<int8_t> data(6000, 127);
  const QColor back(255, 255, 255), line(0, 0, 128);
  const QImage img = RenderWaveform(data, BuildPeakLevels(data), 1.0f,
                                    TViewGeometry{100, 100, 1, 0, 24000, 5999}, back, line);
  EXPECT_LT(qGray(img.pixel(50, 1)), 150);
  EXPECT_EQ(img.pixel(50, 80), back.rgb());
}

// Short bursts between the values the lines would sample still reach their
// height: every column holding a burst is drawn to the top.
TEST(Render, ShortBurstsReachTheirHeight) {
  std::vector<int8_t> data(200000, 0);
  for (std::size_t i = 0; i < data.size(); i += 997) data[i + 3] = 120;
  const QColor back(255, 255, 255), line(0, 0, 128);
  const QImage img = RenderWaveform(data, BuildPeakLevels(data), 120.0f / 127,
                                    TViewGeometry{200, 100, 1, 0, 800000, 199999}, back, line);
  int reached = 0;
  for (int x = 1; x < 200; ++x) reached += qGray(img.pixel(x, 1)) < 250;
  EXPECT_GE(reached, 190);
}

TEST(PeakLevels, ExtremesOfRanges) {
  std::vector<int8_t> data(1000, 1);
  data[5] = -90;
  data[700] = 80;
  const TPeakLevels levels = BuildPeakLevels(data);
  ASSERT_EQ(levels.size(), 3u);  // 125, 16, 2 blocks
  EXPECT_EQ(levels[0][0], -90);
  EXPECT_EQ(ExtremeOver(data, levels, 0, 1000), -90);
  EXPECT_EQ(ExtremeOver(data, levels, 600, 1000), 80);
  EXPECT_EQ(ExtremeOver(data, levels, 6, 7), 1);
  EXPECT_EQ(ExtremeOver(data, levels, 100, 300), 1);
}

TEST(Render, EmptySizeGivesNoImage) {
  EXPECT_TRUE(
      RenderWaveform({1, 2, 3}, {}, 1.0f, TViewGeometry{0, 100, 1, 0, 12, 2}, Qt::white, Qt::black).isNull());
}

}  // namespace
