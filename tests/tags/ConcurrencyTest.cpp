#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TagFixtures.h"
#include "TrackInfo.h"
#include "TrackInfoObjects.h"

using namespace tagtest;

// The library scan reads tags on several threads at once: every thread must
// see exactly what a single thread sees.
TEST(Concurrency, ParallelReadersGetTheSameResultsAsOne) {
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < 24; ++i) {
    const QByteArray n = QByteArray::number(i);
    const QByteArray ape = ApeTag({{"CueIn", n + "00"}, {"Title", "Ape " + n}, {"BPM", n}});
    QByteArray bytes;
    QString name;
    switch (i % 4) {
      case 0:
        name = QStringLiteral("%1.mp3").arg(i);
        bytes =
            Id3v2Tag(3, Frame(3, "TIT2", Utf16Text("Title " + n)) + Frame(3, "TPE1", Latin1Text(n)), 400) +
            AudioBytes(3000 + i) + ape;
        break;
      case 1:
        name = QStringLiteral("%1.mp3").arg(i);
        bytes = AudioBytes(20000 + i) + ape + Id3v1Block(n.constData(), "v1", "", "", "", uint8_t(i));
        break;
      case 2:
        name = QStringLiteral("%1.ape").arg(i);
        bytes = AudioBytes(100 + i) + ape;
        break;
      default:
        name = QStringLiteral("%1.wav").arg(i);
        bytes = AudioBytes(40000 + i) + ape;
        break;
    }
    files << dir.filePath(name);
    ASSERT_TRUE(WriteAll(files.last(), bytes));
  }
  std::vector<TPlaylistEntry> expected(size_t(files.size()));
  std::vector<bool> expectedResult(size_t(files.size()));
  for (qsizetype i = 0; i < files.size(); ++i)
    expectedResult[size_t(i)] = ReadTrackInfo(files[i], expected[size_t(i)], nullptr, rfCustomFields);
  EXPECT_EQ(expected[0].title, "Title 0");
  EXPECT_EQ(expected[1].title, "1");
  EXPECT_EQ(expected[2].title, "Ape 2");
  EXPECT_EQ(expected[3].CueIn, 300);

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Half of the readers work as the library scan's workers do, with a
      // file table of their own.
      if (t % 2 && !UsePrivateFileTable()) ++mismatches;
      for (int round = 0; round < 30; ++round) {
        for (qsizetype k = 0; k < files.size(); ++k) {
          const size_t i = size_t((k * 7 + t + round) % files.size());
          TPlaylistEntry e;
          const bool result = ReadTrackInfo(files[qsizetype(i)], e, nullptr, rfCustomFields);
          if (result != expectedResult[i] || !(e == expected[i])) ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Concurrency, EachThreadHasItsOwnTagObjects) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  ASSERT_TRUE(WriteAll(
      path, Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Mine"))) + AudioBytes(500) + ApeTag({{"CueIn", "7"}})));
  TPlaylistEntry e;
  ASSERT_TRUE(ReadTrackInfo(path, e, nullptr, rfCustomFields));
  EXPECT_EQ(TrackInfoObjects().id3v2.Title(), "Mine");
  EXPECT_EQ(TrackInfoObjects().apeTag.SeekField("CueIn"), "7");
  QString seenElsewhere = "unset";
  std::thread([&] { seenElsewhere = TrackInfoObjects().id3v2.Title(); }).join();
  EXPECT_EQ(seenElsewhere, "");
}
