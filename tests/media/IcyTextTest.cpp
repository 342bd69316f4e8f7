#include <gtest/gtest.h>

#include "CodePage.h"
#include "IcyText.h"

namespace {

struct TTitleCase {
  const char* name;
  QByteArray meta;
  bool found;
  QByteArray title;
};

class StreamTitleTest : public ::testing::TestWithParam<TTitleCase> {};

TEST_P(StreamTitleTest, TitleUpToTheClosingQuote) {
  const TTitleCase& c = GetParam();
  QByteArray title;
  EXPECT_EQ(ParseStreamTitle(c.meta, title), c.found);
  if (c.found) {
    EXPECT_EQ(title, c.title);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, StreamTitleTest,
    ::testing::Values(TTitleCase{"Plain", "StreamTitle='Artist - Song';StreamUrl='';", true, "Artist - Song"},
                      TTitleCase{"SemicolonInside", "StreamTitle='Rock; Roll - Live';StreamUrl='';", true,
                                 "Rock; Roll - Live"},
                      TTitleCase{"QuoteInside", "StreamTitle='Guns N' Roses - Don't Cry';", true,
                                 "Guns N' Roses - Don't Cry"},
                      TTitleCase{"PaddedBlock", QByteArray("StreamTitle='A - B';\0\0\0\0", 24), true,
                                 "A - B"},
                      TTitleCase{"CutShort", QByteArray("StreamTitle='A - B'\0\0", 21), true, "A - B"},
                      TTitleCase{"Empty", "StreamTitle='';StreamUrl='x';", true, ""},
                      TTitleCase{"NoTitle", "StreamUrl='http://x/';", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StationTextTest, Utf8WhenValidElseTheCodePage) {
  platform::SetAnsiCodePage("CP1251");
  EXPECT_EQ(DecodeStationText(QByteArray("\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe")), QString::fromUtf8("Кино"));
  EXPECT_EQ(DecodeStationText(QByteArray("\xca\xe8\xed\xee")), QString::fromUtf8("Кино"));
  EXPECT_EQ(DecodeStationText("Plain ASCII"), "Plain ASCII");
  platform::SetAnsiCodePage({});
}

TEST(HeaderLinesTest, NamesIgnoreCaseValuesTrimmed) {
  const auto lines =
      ParseHeaderLines("Icy-Name: Radio One \nICY-BR:128\nicy-description:  Hits\nbroken line\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "icy-name");
  EXPECT_EQ(lines[0].second, "Radio One");
  EXPECT_EQ(lines[1].first, "icy-br");
  EXPECT_EQ(lines[1].second, "128");
  EXPECT_EQ(lines[2].second, "Hits");
}

struct TPlaylistCase {
  const char* name;
  QByteArray mime;
  QString url;
  TPlaylistKind kind;
  QByteArray body;
  QString first;
};

class PlaylistTest : public ::testing::TestWithParam<TPlaylistCase> {};

TEST_P(PlaylistTest, FirstStreamOfTheAnswer) {
  const TPlaylistCase& c = GetParam();
  EXPECT_EQ(PlaylistKindOf(c.mime, c.url), c.kind);
  if (c.kind != TPlaylistKind::None) {
    EXPECT_EQ(FirstPlaylistEntry(c.kind, c.body, c.url), c.first);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PlaylistTest,
    ::testing::Values(
        TPlaylistCase{"Pls", "audio/x-scpls", "http://h/listen", TPlaylistKind::Pls,
                      "[playlist]\r\nNumberOfEntries=2\r\nFile2=http://b/2\r\nFile1=http://a/1\r\n",
                      "http://a/1"},
        TPlaylistCase{"M3uComments", "audio/x-mpegurl", "http://h/x", TPlaylistKind::M3u,
                      "#EXTM3U\n#EXTINF:-1,Radio\n\nhttp://a/live\nhttp://b/live\n", "http://a/live"},
        TPlaylistCase{"M3uRelative", "audio/mpegurl", "http://h/dir/list.m3u", TPlaylistKind::M3u,
                      "live.mp3\n", "http://h/dir/live.mp3"},
        TPlaylistCase{"Asx", "video/x-ms-asf", "http://h/a", TPlaylistKind::Asx,
                      "<asx version=\"3.0\"><entry><REF HREF=\"mms://a/live\"/></entry></asx>",
                      "mms://a/live"},
        TPlaylistCase{"ExtensionWhenTypeIsGeneric", "text/plain", "http://h/radio.pls", TPlaylistKind::Pls,
                      "[playlist]\nFile1=http://a/1\n", "http://a/1"},
        TPlaylistCase{"AudioIsNoPlaylist", "audio/mpeg", "http://h/radio.pls", TPlaylistKind::None, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct THeadCase {
  const char* name;
  QByteArray mime;
  QByteArray head;
  TPlaylistKind kind;
};

class PlaylistHeadTest : public ::testing::TestWithParam<THeadCase> {};

TEST_P(PlaylistHeadTest, FirstBytesDecideWhereTheTypeLeavesItOpen) {
  EXPECT_EQ(PlaylistKindOf(GetParam().mime, "http://h/listen", GetParam().head), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, PlaylistHeadTest,
    ::testing::Values(
        THeadCase{"PlsAsText", "text/plain", "\r\n[Playlist]\r\nFile1=", TPlaylistKind::Pls},
        THeadCase{"M3uUntyped", "", "#EXTM3U\n", TPlaylistKind::M3u},
        THeadCase{"BareAddresses", "application/octet-stream", "http://a/1\n", TPlaylistKind::M3u},
        THeadCase{"AsxDocument", "video/x-ms-asf", "<ASX version=\"3\">", TPlaylistKind::Asx},
        THeadCase{"WindowsMediaStream", "video/x-ms-asf", QByteArray("\x30\x26\xb2\x75\x8e\x66", 6),
                  TPlaylistKind::None},
        THeadCase{"AudioTypeIsTrusted", "audio/mpeg", "[playlist]", TPlaylistKind::None},
        THeadCase{"GenericAudioBytes", "application/octet-stream", "\xff\xfb\x90\x64", TPlaylistKind::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
