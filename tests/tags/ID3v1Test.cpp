#include <gtest/gtest.h>

#include "CodePage.h"
#include "ID3v1.h"
#include "TagFixtures.h"
#include "TagMessages.h"

using namespace tagtest;

TEST(ID3v1, GenreTableAndIndex) {
  ASSERT_EQ(ID3v1Genres().size(), 148);
  const std::pair<int, const char*> spelled[] = {
      {40, "AlternRock"}, {67, "Psychadelic"}, {85, "Bebob"},        {92, "Progessive Rock"},
      {123, "A capella"}, {132, "BritPop"},    {144, "Trash Metal"}, {146, "JPop"},
      {147, "Synthpop"},  {0, "Blues"},        {79, "Hard Rock"},    {80, "Folk"}};
  for (const auto& [index, name] : spelled) EXPECT_EQ(ID3v1Genres()[index], name) << index;

  const std::pair<const char*, int> lookups[] = {
      {"rock", 17}, {"  ROCK \t", 17}, {"Progressive Rock", 255}, {"Progessive Rock", 92},
      {"", 255},    {"Synthpop", 147}};
  for (const auto& [text, index] : lookups) EXPECT_EQ(GenreIndex(text), index) << text;
}

TEST(ID3v1, BlockFieldsEndAtTheirFirstZeroAndUseTheLegacyCodePage) {
  platform::SetAnsiCodePage("CP1251");
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  QByteArray block = Id3v1Block("Title", "\xCF\xF0\xE8\xE2\xE5\xF2", "Album", "1999", "Comment", 17);
  block[97 + 28] = 0;
  block[97 + 29] = 7;  // an ID3v1.1 track number stays part of the comment field
  ASSERT_TRUE(WriteAll(path, AudioBytes(300) + block));
  TID3v1Fields fields;
  ASSERT_TRUE(ReadID3v1(path, fields));
  EXPECT_EQ(fields.title, "Title");
  EXPECT_EQ(fields.artist, QString::fromUtf8("Привет"));
  EXPECT_EQ(fields.year, "1999");
  EXPECT_EQ(fields.comment, "Comment");
  EXPECT_EQ(fields.genre, "Rock");

  block[127] = char(255);
  ASSERT_TRUE(WriteAll(path, AudioBytes(300) + block));
  ASSERT_TRUE(ReadID3v1(path, fields));
  EXPECT_EQ(fields.genre, "");
  platform::SetAnsiCodePage({});

  ASSERT_TRUE(WriteAll(path, AudioBytes(127)));
  EXPECT_FALSE(ReadID3v1(path, fields));
}

TEST(ID3v1, WriteBlockAppendsReplacesAndRemoves) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  const QByteArray audio = AudioBytes(500);
  const QByteArray a = Id3v1Block("A", "", "", "", "", 1);
  const QByteArray b = Id3v1Block("B", "", "", "", "", 2);
  TID3v1Block blockA, blockB, none{};
  std::copy(a.begin(), a.end(), blockA.begin());
  std::copy(b.begin(), b.end(), blockB.begin());

  struct TCase {
    const char* name;
    QByteArray before;
    const TID3v1Block* block;
    QByteArray after;
  };
  const TCase cases[] = {
      {"append to a file without a block", audio, &blockA, audio + a},
      {"replace a present block", audio + a, &blockB, audio + b},
      {"remove a present block", audio + a, &none, audio},
      {"no block, nothing to remove", audio, &none, audio},
      {"short file gets the block appended", "TAG", &blockA, QByteArray("TAG") + a},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(WriteAll(path, c.before));
    EXPECT_TRUE(WriteID3v1Block(path, *c.block)) << c.name;
    EXPECT_EQ(ReadAll(path), c.after) << c.name;
  }
}

TEST(ID3v1, WriteBlockReportsMissingFileAndClearsReadOnly) {
  QStringList messages;
  SetTagMessageReporter(
      [&](const QString& text, const QString& caption) { messages << caption + ": " + text; });
  QTemporaryDir dir;
  TID3v1Block block{};
  EXPECT_FALSE(WriteID3v1Block(dir.filePath("missing.mp3"), block));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], "TagEdit: Error: file " + dir.filePath("missing.mp3") + " not found!");

  const QString path = dir.filePath("ro.mp3");
  ASSERT_TRUE(WriteAll(path, AudioBytes(200)));
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
  const QByteArray a = Id3v1Block("A", "", "", "", "", 1);
  std::copy(a.begin(), a.end(), block.begin());
  EXPECT_TRUE(WriteID3v1Block(path, block));
  EXPECT_TRUE(QFile::permissions(path) & QFile::WriteOwner);
  EXPECT_EQ(ReadAll(path).right(128), a);
  SetTagMessageReporter({});
  EXPECT_EQ(messages.size(), 1);
}

// An APE tag of 131 bytes ends the file with bytes whose first three at
// size - 128 are "TAG" (inside "APETAGEX"); that is no ID3v1 block.
TEST(ID3v1, TheHeaderOfAShortApeTagIsNoBlock) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  QByteArray ape = ApeTag({{"Key1", "value-number-1"}, {"K2", "v2"}, {"Third", "abcdefghijklm"}});
  ASSERT_EQ(ape.size(), 131);
  const QByteArray before = AudioBytes(400) + ape;
  ASSERT_TRUE(WriteAll(path, before));
  TID3v1Fields fields;
  EXPECT_FALSE(ReadID3v1(path, fields));
  const QByteArray block = Id3v1Block("T", "", "", "", "", 1);
  TID3v1Block b;
  std::copy(block.begin(), block.end(), b.begin());
  ASSERT_TRUE(WriteID3v1Block(path, b));
  EXPECT_EQ(ReadAll(path), before + block);
}
