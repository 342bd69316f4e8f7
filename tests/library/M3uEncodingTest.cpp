// Playlists without a byte-order mark: what this platform's tools write (UTF-8)
// and what the old platform wrote (the legacy code page).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "CodePage.h"
#include "M3u.h"

namespace {

std::vector<TPlaylistEntry> ReadBytes(const QTemporaryDir& dir, const QByteArray& bytes) {
  QFile f(dir.filePath("list.m3u"));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  return ReadM3u(f.fileName());
}

}  // namespace

TEST(M3uEncoding, ValidUtf8IsReadAsUtf8AndOtherBytesInTheLegacyCodePage) {
  QTemporaryDir dir;
  platform::SetAnsiCodePage("CP1251");
  const struct {
    const char* what;
    QByteArray bytes;
    const char* path;  // UTF-8
  } cases[] = {
      {"UTF-8 without a mark", "#EXTM3U\n#EXTINF:215,Кино - Звезда\n/музыка/Кино - Звезда.mp3\n",
       "/музыка/Кино - Звезда.mp3"},
      {"CP1251", "#EXTM3U\r\n/\xec\xf3\xe7\xfb\xea\xe0/\xca\xe8\xed\xee.mp3\r\n", "/музыка/Кино.mp3"},
      {"ASCII", "/music/a.mp3\n", "/music/a.mp3"},
      {"UTF-8 cut inside a character reads as legacy", "/a\xd0\n", "/aР"},
  };
  for (const auto& c : cases) {
    const std::vector<TPlaylistEntry> entries = ReadBytes(dir, c.bytes);
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].filename, QString::fromUtf8(c.path)) << c.what;
  }
  platform::SetAnsiCodePage({});
}
