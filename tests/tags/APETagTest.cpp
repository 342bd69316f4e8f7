#include <gtest/gtest.h>

#include "APETag.h"
#include "TagFixtures.h"

using namespace tagtest;

namespace {

class APETagFile : public ::testing::Test {
 protected:
  QString Path() const { return FDir.filePath("a.mp3"); }
  TAPETag Read() const {
    TAPETag tag;
    EXPECT_TRUE(tag.ReadFromFile(Path()));
    return tag;
  }
  QTemporaryDir FDir;
  const QByteArray FAudio = AudioBytes(1000);
  const QByteArray FId3v1 = Id3v1Block("Title", "Artist", "", "", "", 17);
};

}  // namespace

TEST_F(APETagFile, ReadsItemsBeforeAnId3v1Block) {
  ASSERT_TRUE(WriteAll(Path(), FAudio + ApeTag({{"CueIn", "1500"}, {" Title\t", "Sång"}}) + FId3v1));
  const TAPETag tag = Read();
  EXPECT_TRUE(tag.pExists);
  EXPECT_EQ(tag.pVersion, 2000);
  EXPECT_EQ(tag.pSize, 32 + (5 + 4 + 9) + (7 + 5 + 9));
  ASSERT_EQ(tag.pField.size(), 2u);
  EXPECT_EQ(tag.pField[1].Name, "Title");
  EXPECT_EQ(tag.SeekField("title"), QString::fromUtf8("Sång"));
  EXPECT_EQ(tag.SeekField("Cuein"), "1500");
  EXPECT_EQ(tag.SeekField("Missing"), "");
}

TEST_F(APETagFile, ShortOrDamagedTags) {
  ASSERT_TRUE(WriteAll(Path(), AudioBytes(32)));
  TAPETag tag;
  EXPECT_FALSE(tag.ReadFromFile(Path()));
  EXPECT_FALSE(tag.pExists);
  ASSERT_TRUE(WriteAll(Path(), AudioBytes(33)));
  EXPECT_TRUE(tag.ReadFromFile(Path()));
  EXPECT_FALSE(tag.pExists);

  // An item count larger than the items keeps what could be read.
  QByteArray damaged = ApeTag({{"A", "1"}, {"B", "2"}}, false);
  damaged.replace(damaged.size() - 16, 4, Le32(1000));
  ASSERT_TRUE(WriteAll(Path(), FAudio + damaged));
  tag = Read();
  EXPECT_TRUE(tag.pExists);
  ASSERT_GE(tag.pField.size(), 2u);
  EXPECT_EQ(tag.SeekField("B"), "2");

  // A value length beyond the file stops the walk.
  QByteArray huge = ApeTag({{"A", "1"}}, false);
  huge.replace(0, 4, Le32(0x7FFFFFFF));
  ASSERT_TRUE(WriteAll(Path(), FAudio + huge));
  tag = Read();
  EXPECT_TRUE(tag.pExists);
  EXPECT_TRUE(tag.pField.empty());
}

TEST_F(APETagFile, EditAndSeekCaseRules) {
  TAPETag tag;
  // Keys are case-insensitive: an item of another spelling is replaced and gets ours.
  tag.pField.push_back({"CUEIN", "1", 0});
  tag.pField.push_back({"Other", "o", 0});
  tag.pField.push_back({"cuein", "shadowed", 0});
  tag.EditField("CueIn", "2");
  ASSERT_EQ(tag.pField.size(), 2u);
  EXPECT_EQ(tag.pField[0].Name, "CueIn");
  EXPECT_EQ(tag.SeekField("CUEIN"), "2");
  tag.EditField("cueIN", 3);
  EXPECT_EQ(tag.pField[0].Value, "3");
  EXPECT_EQ(tag.pField[0].Name, "cueIN");
  tag.EditField("Title", "");
  tag.EditField("", "x");
  EXPECT_EQ(tag.pField.size(), 2u);
  tag.EditField("Intro", -1);
  EXPECT_EQ(tag.pField[2].Value, "-1");
  tag.DeleteField("CUEIN");
  ASSERT_EQ(tag.pField.size(), 2u);
  EXPECT_EQ(tag.pField[0].Name, "Other");
  EXPECT_EQ(tag.pField[1].Name, "Intro");
}

TEST_F(APETagFile, WriteSizesAndPlacement) {
  // Three items whose keys and values total 40 bytes.
  TAPETag tag;
  tag.EditField("Key1", "value-number-1");  // 18
  tag.EditField("K2", "v2");                // 4
  tag.EditField("Third", "abcdefghijklm");  // 18
  ASSERT_TRUE(WriteAll(Path(), FAudio));
  ASSERT_TRUE(tag.WriteTagInFile(Path()));
  const QByteArray after = ReadAll(Path());
  EXPECT_EQ(after.size(), FAudio.size() + 131);
  EXPECT_EQ(Read().pSize, 99);
  EXPECT_EQ(after.left(FAudio.size()), FAudio);
  EXPECT_EQ(after.mid(FAudio.size()), tag.ComposeTag());
}

TEST_F(APETagFile, WriteKeepsExactlyOneId3v1BlockBehindExactlyOneTag) {
  struct TCase {
    const char* name;
    QByteArray before;
  };
  const QByteArray footerOnly = ApeTag({{"Old", "x"}}, false);
  const TCase cases[] = {
      {"no tag, ID3v1 block", FAudio + FId3v1},
      {"larger tag, ID3v1 block", FAudio + ApeTag({{"Old", QByteArray(300, 'o')}, {"More", "m"}}) + FId3v1},
      {"smaller tag, no ID3v1 block", FAudio + ApeTag({{"O", "1"}})},
      {"footer-only tag", FAudio + footerOnly + FId3v1},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(WriteAll(Path(), c.before));
    TAPETag tag = Read();
    tag.EditField("CueIn", 1500);
    tag.EditField("BPM", "128");
    ASSERT_TRUE(tag.WriteTagInFile(Path())) << c.name;
    const QByteArray after = ReadAll(Path());
    const bool hasV1 = c.before.endsWith(FId3v1);
    EXPECT_EQ(after, FAudio + tag.ComposeTag() + (hasV1 ? FId3v1 : QByteArray())) << c.name;
    EXPECT_EQ(after.count("APETAGEX"), 2) << c.name;
    EXPECT_EQ(after.count(FId3v1), hasV1 ? 1 : 0) << c.name;
  }
}

TEST_F(APETagFile, RemoveKeepsTheId3v1Block) {
  ASSERT_TRUE(WriteAll(Path(), FAudio + ApeTag({{"A", "1"}}) + FId3v1));
  TAPETag tag;
  EXPECT_TRUE(tag.RemoveTagFromFile(Path()));
  EXPECT_EQ(ReadAll(Path()), FAudio + FId3v1);
  EXPECT_TRUE(tag.RemoveTagFromFile(Path()));  // nothing to remove
  EXPECT_EQ(ReadAll(Path()), FAudio + FId3v1);

  const QByteArray footerOnly = ApeTag({{"A", "1"}}, false);
  ASSERT_TRUE(WriteAll(Path(), FAudio + footerOnly));
  EXPECT_TRUE(tag.RemoveTagFromFile(Path()));
  EXPECT_EQ(ReadAll(Path()), FAudio);
}

TEST_F(APETagFile, FailedWriteLeavesTheFileAsItWas) {
  // A footer whose size does not lead back to its header: cutting there would cut audio.
  QByteArray broken = ApeTag({{"A", "1"}});
  broken.replace(broken.size() - 20, 4, Le32(600));
  const QByteArray before = FAudio + broken + FId3v1;
  ASSERT_TRUE(WriteAll(Path(), before));
  TAPETag tag;
  tag.EditField("CueIn", 1);
  EXPECT_FALSE(tag.WriteTagInFile(Path()));
  EXPECT_FALSE(tag.RemoveTagFromFile(Path()));
  EXPECT_EQ(ReadAll(Path()), before);
  EXPECT_FALSE(tag.WriteTagInFile(FDir.filePath("missing.mp3")));
  EXPECT_FALSE(QFile::exists(FDir.filePath("missing.mp3")));
}
