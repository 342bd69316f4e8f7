#include <gtest/gtest.h>

#include "FileTypes.h"

TEST(FileTypes, MediaListHoldsAudioThenVideoThenCmd) {
  const QStringList& media = MediaExtensions();
  ASSERT_EQ(media.size(), 43);
  EXPECT_EQ(media.mid(0, 4), QStringList({"wav", "mp3", "ogg", "wma"}));
  EXPECT_EQ(media.count("mp3"), 2);
  EXPECT_EQ(media.mid(31, 11), VideoExtensions());
  EXPECT_EQ(media.last(), "cmd");
  EXPECT_EQ(VideoExtensions().size(), 11);
}

TEST(FileTypes, ExtensionTestsAcceptAnyPartOfAListedExtension) {
  struct TCase {
    const char* text;
    bool media;
    bool video;
  };
  // media: IsMediaExtension of the text; video: IsVideoFile of the text.
  const TCase cases[] = {
      {".MP3", true, false}, {".xyz", false, false}, {"", false, false},  {".p3", true, false},
      {".avi", true, true},  {".cmd", true, false},  {".mp", true, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsMediaExtension(c.text), c.media) << c.text;
    EXPECT_EQ(IsVideoFile(QStringLiteral("x") + c.text), c.video) << c.text;
  }
  EXPECT_TRUE(IsVideoFile("C:\\Films\\Clip.MKV"));
  EXPECT_TRUE(IsVideoFile("/films/clip.mp4"));
  EXPECT_TRUE(IsVideoFile("clip.v"));
  EXPECT_FALSE(IsVideoFile("song.mp3"));
  EXPECT_FALSE(IsVideoFile("noextension"));
  EXPECT_FALSE(IsVideoFile("/media/disk.mkv/noextension"));
  EXPECT_FALSE(IsVideoFile("trailingdot."));
}

TEST(FileTypes, DialogFilterListsEveryEntryInBothHalves) {
  const QString filter = GetDialogFilter();
  const QStringList halves = filter.split('|');
  ASSERT_EQ(halves.size(), 2);
  EXPECT_TRUE(halves[0].startsWith("wav/mp3/ogg/wma/"));
  EXPECT_TRUE(halves[1].startsWith("*.wav;*.mp3;*.ogg;"));
  EXPECT_TRUE(halves[0].endsWith("/cmd"));
  EXPECT_TRUE(halves[1].endsWith(";*.cmd"));
  EXPECT_EQ(halves[0].split('/').count("mp3"), 2);
  EXPECT_EQ(halves[1].split(';').size(), 43);
}
