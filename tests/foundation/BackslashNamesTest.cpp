// A backslash is a character of a name here; only names of the old
// platform's form (a drive letter, a leading double backslash) are split at it.
#include <gtest/gtest.h>

#include "BaseType.h"

TEST(BackslashNames, OnlyOldPlatformPathsAreSplitAtBackslashes) {
  const struct {
    const char* fileName;
    const char* artist;
    const char* title;
    const char* display;
  } cases[] = {
      {"/music/AC\\DC - Back in Black.mp3", "AC\\DC", "Back in Black", "AC\\DC - Back in Black"},
      {"AC\\DC - Back.mp3", "AC\\DC", "Back", "AC\\DC - Back"},
      {"C:\\Music\\AC - DC.mp3", "AC", "DC", "AC - DC"},
      {"\\\\server\\share\\Abba - Waterloo.mp3", "Abba", "Waterloo", "Abba - Waterloo"},
      {"/m/x\\y/Abba - SOS.mp3", "Abba", "SOS", "Abba - SOS"},
  };
  for (const auto& c : cases) {
    QString artist, title;
    SplitArtistTitle(QString::fromLatin1(c.fileName), artist, title);
    EXPECT_EQ(artist, QString::fromLatin1(c.artist)) << c.fileName;
    EXPECT_EQ(title, QString::fromLatin1(c.title)) << c.fileName;
    EXPECT_EQ(TrackDisplayName(QString::fromLatin1(c.fileName)), QString::fromLatin1(c.display))
        << c.fileName;
  }
}
