// ReadTrackInfo on encoded Ogg, FLAC and WMA files: the standard fields and
// the custom fields come from one read of the file, and the calling thread's
// tag objects carry nothing of one file into the next.
#include "OggFlacWmaTestKit.h"
#include "TrackInfo.h"
#include "TrackInfoObjects.h"

namespace {

class OggFlacWmaTrackInfoTest : public tagkit::TEncodedFixture {};

}  // namespace

TEST_F(OggFlacWmaTrackInfoTest, NothingOfTheFileReadBeforeIsKept) {
  for (const char* ext : {"ogg", "flac", "wma"}) {
    SCOPED_TRACE(ext);
    const QString tagged = Encode(QStringLiteral("tagged.%1").arg(ext), 0.5);
    const QString plain = Encode(QStringLiteral("plain.%1").arg(ext), 0.5);
    TPlaylistEntry e;
    e.hastag = true;
    e.title = "A title";
    e.artist = "An artist";
    e.album = "An album";
    e.year = "1999";
    e.comment = "A comment";
    e.genre = "Jazz";
    e.CueIn = 1500;
    e.BPM = "120";
    ASSERT_TRUE(WriteTrackInfo(tagged, e, wfCustomFields));

    TPlaylistEntry first;
    ASSERT_TRUE(ReadTrackInfo(tagged, first, nullptr, rfCustomFields));
    EXPECT_EQ(first.title, "A title");
    EXPECT_EQ(first.artist, "An artist");
    EXPECT_EQ(first.album, "An album");
    EXPECT_EQ(first.year, "1999");
    EXPECT_EQ(first.comment, "A comment");
    EXPECT_EQ(first.genre, "Jazz");
    EXPECT_EQ(first.CueIn, 1500);
    EXPECT_EQ(first.BPM, "120");

    TPlaylistEntry second;
    EXPECT_TRUE(ReadTrackInfo(plain, second, nullptr, rfCustomFields));
    for (const QString* field : {&second.title, &second.artist, &second.album, &second.year, &second.comment,
                                 &second.genre, &second.BPM})
      EXPECT_EQ(*field, "");
    EXPECT_EQ(second.CueIn, -1);
    EXPECT_FALSE(TrackInfoObjects().apeTag.pExists);
  }
}
