// Cue point rules: loading, typing, Set, Test and saving, as tables of the
// cases that show each rule.
#include <gtest/gtest.h>

#include "CuePoints.h"

namespace {

constexpr int64_t Len200 = 200000;  // a 200-second track
constexpr int32_t Bis = 4 * 2 * 44100;

TEST(CuePointTable, NamesColoursAndFields) {
  EXPECT_EQ(MarkerCaption(ptFadeOut), QStringLiteral("FADEOUT"));
  EXPECT_EQ(MarkerCaption(ptFadeIn), QStringLiteral("FADEIN"));
  EXPECT_EQ(CuePoints[ptEnd].Field, &TPlaylistEntry::CueOut);
  EXPECT_EQ(CuePoints[ptMix].Field, &TPlaylistEntry::MixPoint);
  EXPECT_TRUE(CuePoints[ptOutro].FromEnd && CuePoints[ptMix].FromEnd && CuePoints[ptFadeOut].FromEnd);
  EXPECT_FALSE(CuePoints[ptStart].FromEnd || CuePoints[ptEnd].FromEnd);
  EXPECT_EQ(CuePoints[ptEnd].MaxSec, 36000);
}

// Loading a stored field: the edit's value, the tick and the marker.
struct TLoadCase {
  const char* name;
  int tag;
  int32_t field;
  int64_t fileLenMs;
  double edit;
  bool ticked;
  int64_t marker;  // when ticked
  int32_t saved;   // OK without touching anything
};
class LoadPoint : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(LoadPoint, ShowsTicksPlacesAndSavesBack) {
  const TLoadCase& c = GetParam();
  const double max = EditMaximum(c.tag, c.fileLenMs);
  const double v = LoadedEditValue(c.field, max);
  EXPECT_NEAR(v, c.edit, 1e-9);
  const bool ticked = LoadedTicked(c.tag, c.field);
  EXPECT_EQ(ticked, c.ticked);
  if (ticked) {
    EXPECT_EQ(MarkerPos(c.tag, v, c.fileLenMs), c.marker);
  }
  EXPECT_EQ(KeptField(ticked, false, c.field, std::round(v * 100) / 100, max), c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadPoint,
    ::testing::Values(TLoadCase{"OutroFromTheEnd", ptOutro, 15000, Len200, 15.0, true, 185000, 15000},
                      TLoadCase{"EndZeroIsUnset", ptEnd, 0, Len200, 0.0, false, 0, -1},
                      TLoadCase{"MixZeroIsUnset", ptMix, 0, Len200, 0.0, false, 0, -1},
                      // A start of 0 is a set point: ticked, its marker at 0.
                      TLoadCase{"StartZeroIsSet", ptStart, 0, Len200, 0.0, true, 0, 0},
                      TLoadCase{"UnsetShowsZero", ptIntro, -1, Len200, 0.0, false, 0, -1},
                      // Over the edit's maximum on a short file: clamped and saved clamped.
                      TLoadCase{"CueInOverAnHour", ptStart, 5000000, Len200, 3600.0, true, 3600000, 3600000},
                      // On a two-hour file the maximum is the file's length: kept as stored.
                      TLoadCase{"LongFileKeepsItsPoint", ptIntro, 5000000, 7200000, 5000.0, true, 5000000,
                                5000000},
                      // Three decimals survive opening and saving although the edit shows two.
                      TLoadCase{"MillisecondsKept", ptFadeIn, 1234, Len200, 1.234, true, 1234, 1234}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CuePointRules, TypingAValueMovesTheMarker) {
  EXPECT_EQ(MarkerPos(ptIntro, 12.34, Len200), 12340);
  EXPECT_EQ(SavedField(true, 12.34), 12340);
  // Two-decimal values whose product with 1000 falls just below a whole number.
  for (const double v : {2.01, 0.29, 4.35, 1.15, 9.95, 16.08})
    EXPECT_EQ(SavedField(true, v), int32_t(std::lround(v * 1000))) << v;
  EXPECT_EQ(SavedField(false, 12.34), -1);
}

struct TSetCase {
  const char* name;
  int tag;
  double cursorSec;
  double edit;
  int32_t saved;
  int64_t marker;
};
class SetPoint : public ::testing::TestWithParam<TSetCase> {};

TEST_P(SetPoint, TakesTheCursor) {
  const TSetCase& c = GetParam();
  const TSetResult r = SetFromCursor(c.tag, int64_t(c.cursorSec * 44100) * 8, Bis, Len200);
  EXPECT_EQ(r.Pos, c.marker);
  EXPECT_NEAR(r.EditValue, c.edit, 1e-9);
  EXPECT_EQ(SavedField(true, r.EditValue), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetPoint,
                         ::testing::Values(TSetCase{"MixAt190_5", ptMix, 190.5, 9.50, 9500, 190500},
                                           TSetCase{"IntroAt12_34", ptIntro, 12.34, 12.34, 12340, 12340},
                                           TSetCase{"FadeOutPastTheEnd", ptFadeOut, 200.5, 0.0, 0, 200500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CuePointRules, TestSeeksToTheMarker) {
  // FadeOut 8000 on a 200-second track plays from 192 s.
  const int64_t pos = MarkerPos(ptFadeOut, 8.0, Len200);
  EXPECT_EQ(pos, 192000);
  EXPECT_EQ(TestSeekBytes(pos, Bis), int64_t(192) * Bis);
  EXPECT_LT(TestSeekBytes(-1, Bis), 0);
}

}  // namespace
