// Invariants of generation over many seeds, libraries and settings.
#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <cmath>
#include <random>

#include "GenFixtures.h"
#include "Generator.h"

using namespace lwtest;

namespace {

struct TCase {
  TLibraryShape lib;
  bool timeMode = false;
  int count = 0;
  int startHour = 0;
  int minutes = 0;
  bool dontRepeatTracks = false;
  bool dontRepeatArtists = false;
  TGenOptions options;
  TGenParams params;
};

const QStringList kComments = {QStringLiteral("rock"), QStringLiteral("Pop hits"),
                               QStringLiteral("jazz delit"), QStringLiteral("")};

// Minutes of an item as the fill consumes it.
double Consumed(const TPlaylistEntry& e, const TGenOptions& o) {
  const bool music = e.filename.startsWith(QStringLiteral("/music/"));
  return (double(e.time) + (music ? o.CfadeLen * 1000.0 : 0.0)) / 60000.0;
}

}  // namespace

TEST(GeneratorPropertyTest, RulesHoldOverRandomRuns) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Auxiliary lists shared by all cases: short jingles, 2-4 minute rotation
  // items, a signal for every hour, spots at half past.
  std::vector<TPlaylistEntry> jingles, rotation, clockItems;
  for (int i = 0; i < 4; ++i) jingles.push_back(Item(QStringLiteral("/jin/j%1.mp3").arg(i), 5000 + 4000 * i));
  for (int i = 0; i < 5; ++i)
    rotation.push_back(Item(QStringLiteral("/rot/r%1.mp3").arg(i), 120000 + 30000 * i));
  for (int h = 0; h < 24; ++h)
    clockItems.push_back(Item(QStringLiteral("%1 clock.mp3").arg(h, 2, 10, QChar(u'0')), 6000));
  ASSERT_TRUE(WritePlaylist(dir.filePath("jin.m3u"), jingles));
  ASSERT_TRUE(WritePlaylist(dir.filePath("rot.m3u"), rotation));
  ASSERT_TRUE(WritePlaylist(dir.filePath("clock.m3u"), clockItems));
  QStringList adFiles;
  for (int h : {7, 9, 12, 15, 18, 21}) {
    const QString f = dir.filePath(QStringLiteral("%1-30 ads.m3u").arg(h, 2, 10, QChar(u'0')));
    ASSERT_TRUE(WritePlaylist(f, {Item("/ads/a.mp3", 30000), Item("/ads/b.mp3", 20000)}));
    adFiles << f;
  }
  const double maxJingle = 17000 / 60000.0, maxRotation = 4.0;

  std::mt19937_64 rng(20261224);
  auto pick = [&](int lo, int hi) { return lo + int(rng() % uint64_t(hi - lo + 1)); };
  int runs = 0, successes = 0;
  for (int round = 0; round < 160; ++round) {
    TCase c;
    c.lib.tracks = pick(20, 600);
    c.lib.artists = pick(3, c.lib.tracks);
    c.lib.minMs = uint32_t(pick(90, 240)) * 1000;
    c.lib.maxMs = c.lib.minMs + uint32_t(pick(0, 180)) * 1000;
    c.lib.seed = rng();
    c.timeMode = round % 2 == 1;
    c.count = pick(1, 120);
    c.minutes = pick(20, 600);
    c.startHour = pick(0, (1440 - c.minutes) / 60);
    const int repeat = pick(0, 2);
    c.dontRepeatTracks = repeat == 1;
    c.dontRepeatArtists = repeat == 2;
    c.options = {.MinTime = pick(2, 5),
                 .FindTime = pick(0, 10),
                 .TryCount = pick(0, 500),
                 .FindTry = pick(10, 100),
                 .CfadeLen = pick(0, 10)};
    c.params.rotation = pick(0, 1);
    c.params.rotationOrder = pick(1, 2);
    c.params.rotationEvery = pick(1, 6);
    c.params.rotationFile = dir.filePath("rot.m3u");
    c.params.jingles = pick(0, 1);
    c.params.jingleOrder = pick(1, 2);
    c.params.jingleEvery = pick(1, 6);
    c.params.jingleFile = dir.filePath("jin.m3u");
    c.params.timeSignal = pick(0, 1);
    c.params.timeSignalFile = dir.filePath("clock.m3u");
    c.params.ads = pick(0, 1);
    c.params.adFiles = adFiles;
    c.params.commentFilter = pick(0, 3) == 0;
    c.params.comment = pick(0, 1) ? QStringLiteral("ROCK, delit") : QStringLiteral("pop");

    std::vector<TPlaylistEntry> lib = MakeLibrary(c.lib);
    for (size_t i = 0; i < lib.size(); ++i) lib[i].comment = kComments[qsizetype(i % kComments.size())];
    QSet<QString> poolFiles;
    for (const auto& e : lib) {
      bool keep = !c.params.commentFilter;
      for (const QString& piece : c.params.comment.split(u','))
        if (c.params.commentFilter && !piece.trimmed().isEmpty() &&
            e.comment.contains(piece.trimmed(), Qt::CaseInsensitive))
          keep = true;
      if (keep) poolFiles.insert(e.filename);
    }

    TGenerator gen;
    gen.SetTrace(nullptr);
    gen.SetFixedSeed(rng());
    gen.SetCandidates(std::move(lib));
    gen.SetDontRepeatTracks(c.dontRepeatTracks);
    gen.SetDontRepeatArtists(c.dontRepeatArtists);
    gen.SetOptions(c.options);
    const QString out = dir.filePath(QStringLiteral("out%1.m3u").arg(round));
    const TRunResult r = c.timeMode ? gen.GenerateByTime(out, c.startHour, c.minutes, c.params)
                                    : gen.GenerateByCount(out, c.count, c.params);
    ++runs;
    successes += r.ok;
    const std::string where = "round " + std::to_string(round) + (c.timeMode ? " time" : " count");

    const auto& output = gen.Output();
    QSet<QString> files, artists;
    for (const auto& e : output) {
      if (!e.filename.startsWith(QStringLiteral("/music/"))) continue;
      EXPECT_TRUE(poolFiles.contains(e.filename))
          << where << ": not from the pool: " << e.filename.toStdString();
      if (c.dontRepeatTracks) {
        EXPECT_FALSE(files.contains(e.filename)) << where << ": file repeated";
      }
      if (c.dontRepeatArtists) {
        EXPECT_FALSE(artists.contains(e.artist)) << where << ": artist repeated";
      }
      files.insert(e.filename);
      artists.insert(e.artist);
    }
    if (!c.timeMode) {
      if (r.ok) {
        const int music = int(std::count_if(output.begin(), output.end(),
                                            [](const auto& e) { return e.filename.startsWith("/music/"); }));
        const int rotations = int(std::count_if(
            output.begin(), output.end(), [](const auto& e) { return e.filename.startsWith("/rot/"); }));
        EXPECT_EQ(music + rotations, c.count) << where;
      }
      continue;
    }
    if (!r.ok) continue;

    // Each segment is filled to its corrected length: never more than the
    // remainder that may stay empty short of it, and past it by no more than
    // one item can overrun (a track when the fitting search does not run or
    // may be up to three minutes long, a rotation item, a jingle after them).
    const double maxTrack = c.lib.maxMs / 60000.0;
    const double trackOverrun = std::max(3.0, maxTrack - c.options.FindTime) + c.options.CfadeLen / 60.0;
    const double over = std::max({trackOverrun + maxJingle, maxRotation - 2, maxJingle});
    const double under = std::max(double(c.options.MinTime), 2.0);
    for (const TSegmentReport& s : r.segments) {
      double used = 0;
      for (size_t i = s.firstEntry; i < s.endEntry; ++i) used += Consumed(output[i], c.options);
      EXPECT_NEAR(s.budget - used, s.remaining, 1e-6) << where;
      EXPECT_LE(s.remaining, under + 1e-9) << where << " segment at " << s.startMinute;
      EXPECT_GE(s.remaining, -over - 1e-9) << where << " segment at " << s.startMinute;
    }
    // The whole list: short of the request by at most the remainder, longer
    // by at most one overrun and the fixed items that open the last segment.
    // The crossfades of the last segment's tracks count against its budget
    // but not in the plain sum of lengths.
    double total = 0, lastBlock = 0, lastFades = 0;
    for (const auto& e : output) total += e.time / 60000.0;
    const TSegmentReport& last = r.segments.back();
    for (size_t i = last.blockStart; i < last.firstEntry; ++i) lastBlock += output[i].time / 60000.0;
    for (size_t i = last.firstEntry; i < last.endEntry; ++i)
      if (output[i].filename.startsWith(QStringLiteral("/music/"))) lastFades += c.options.CfadeLen / 60.0;
    EXPECT_GE(total, c.minutes - under - lastFades - 1e-6) << where;
    EXPECT_LE(total, c.minutes + over + lastBlock + 1e-6) << where;
  }
  EXPECT_GT(successes, runs / 2);
}
