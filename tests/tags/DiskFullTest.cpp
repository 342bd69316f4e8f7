// A write that runs out of space must leave the file as it was.
#include <gtest/gtest.h>

#include "APETag.h"
#include "ID3v1.h"
#include "ID3v2.h"
#include "TagFixtures.h"
#include "TrackInfo.h"

using namespace tagtest;

TEST(DiskFull, FailedWritesLeaveTheFileAsItWas) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.mp3");
  const QByteArray before = Id3v2Tag(3, Frame(3, "TIT2", Latin1Text("Old")), 64) + AudioBytes(6000) +
                            ApeTag({{"CueIn", "1"}, {"Keep", "me"}}) + Id3v1Block("Old", "", "", "", "", 1);
  ASSERT_TRUE(WriteAll(path, before));

  TAPETag ape;
  ASSERT_TRUE(ape.ReadFromFile(path));
  ape.EditField("Big", QString(4000, 'b'));
  TID3v2 id3;
  ASSERT_TRUE(id3.ReadFromFile(path));
  id3.SetTitle(QString(500, 'n'));  // does not fit the old tag: a rewrite
  TPlaylistEntry e;
  e.hastag = true;
  e.title = QString(500, 't');
  e.Language = QString(3000, 'l');
  {
    TFileSizeLimit limit(rlim_t(before.size() + 16));
    ASSERT_TRUE(limit.Active());
    EXPECT_FALSE(ape.WriteTagInFile(path));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(id3.SaveToFile(path));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(QFile::exists(path + "~"));
    EXPECT_FALSE(WriteTrackInfo(path, e, wfCustomFields));
  }
  // The whole write failed in one piece: nothing of it reached the file.
  EXPECT_EQ(ReadAll(path), before);
  TPlaylistEntry back;
  ReadTrackInfo(path, back, nullptr, rfCustomFields);
  EXPECT_EQ(back.title, "Old");
  EXPECT_EQ(back.CueIn, 1);
}
