#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "TagFile.h"

namespace {

// Bytes whose value changes with every position, so a read from the wrong
// offset cannot match by chance.
QByteArray Pattern(qsizetype size) {
  QByteArray out(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) out[i] = char((i * 7 + i / 251) & 0xFF);
  return out;
}

class TagFile : public ::testing::Test {
 protected:
  QString Make(const QString& name, const QByteArray& bytes) {
    const QString path = FDir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
  }
  QTemporaryDir FDir;
};

struct TRange {
  const char* name;
  int64_t pos;
  int64_t len;
};

// Every way of reading a range must give the file's own bytes there, or fail
// for a range outside the file.
void CheckRanges(tagio::TSource& source, const QByteArray& bytes, std::initializer_list<TRange> ranges) {
  for (const TRange& r : ranges) {
    const bool inside = r.pos >= 0 && r.len >= 0 && r.pos + r.len <= bytes.size();
    const QByteArray expected = inside ? bytes.mid(r.pos, r.len) : QByteArray();
    QByteArray copy;
    EXPECT_EQ(source.ReadAt(r.pos, r.len, copy), inside) << r.name;
    EXPECT_EQ(copy, expected) << r.name;
    QByteArray scratch;
    QByteArrayView view;
    EXPECT_EQ(source.View(r.pos, r.len, scratch, view), inside) << r.name;
    if (inside) {
      EXPECT_EQ(view, expected) << r.name;
    }
  }
}

}  // namespace

TEST_F(TagFile, LargeFileReadsAgreeInTheCachesBetweenAndAcrossThem) {
  const QByteArray bytes = Pattern(65536);
  const int64_t size = bytes.size();
  tagio::TFileSource source;
  ASSERT_TRUE(source.Open(Make("large.bin", bytes)));
  ASSERT_EQ(source.Size(), size);
  CheckRanges(source, bytes,
              {{"start of the head", 0, 10},
               {"whole head", 0, 16384},
               {"across the end of the head", 16380, 10},
               {"between the caches", 30000, 100},
               {"across the start of the tail", size - 8192 - 3, 10},
               {"tail", size - 8192, 8192},
               {"last byte", size - 1, 1},
               {"empty at the end", size, 0},
               {"past the end", size - 4, 5},
               {"before the start", -1, 4},
               {"negative length", 10, -1}});
}

TEST_F(TagFile, SmallFileIsReadWholeAndMemoryViewsAreNotCopies) {
  const QByteArray bytes = Pattern(5000);
  tagio::TFileSource file;
  ASSERT_TRUE(file.Open(Make("small.bin", bytes)));
  const std::initializer_list<TRange> ranges = {
      {"start", 0, 32}, {"middle", 2000, 1000}, {"end", 4968, 32}, {"past the end", 4990, 11}};
  CheckRanges(file, bytes, ranges);

  tagio::TMemorySource memory(bytes);
  CheckRanges(memory, bytes, ranges);
  QByteArray scratch;
  QByteArrayView view;
  ASSERT_TRUE(memory.View(2000, 1000, scratch, view));
  EXPECT_EQ(view.data(), bytes.constData() + 2000);
  EXPECT_TRUE(scratch.isEmpty());
}

TEST_F(TagFile, BytesGoneSinceTheOpenAreAFailureNotStaleData) {
  const QByteArray bytes = Pattern(65536);
  const QString path = Make("shrinks.bin", bytes);
  tagio::TFileSource source;
  ASSERT_TRUE(source.Open(path));
  ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 100), 0);
  QByteArray scratch;
  QByteArrayView view;
  EXPECT_FALSE(source.View(0, 10, scratch, view)) << "head";
  EXPECT_FALSE(source.View(65536 - 32, 32, scratch, view)) << "tail";
  EXPECT_FALSE(source.View(30000, 10, scratch, view)) << "between";
}

TEST(FileNames, EncodedBytesOfEveryKindOfName) {
  // Names as they come from a folder: the bytes on disk, the text they decode
  // to, and back. Escaped bytes and characters beyond the first plane take the
  // careful way; everything else the plain UTF-8 of the text.
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"ASCII", "/music/01 - Song.mp3"},
      {"Cyrillic", "/music/\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE.mp3"},
      {"beyond the first plane", "/music/\xF0\x9F\x8E\xB5 note.mp3"},
      {"bytes that are not UTF-8", "/music/caf\xE9 \xFF.mp3"},
      {"escaped byte after a plain character", "/m\xC3\xBCsic/\x80.mp3"},
      {"a cut sequence at the end", "/music/x\xE2\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = tagio::DecodeFileName(c.bytes);
    EXPECT_EQ(tagio::EncodeFileName(name), c.bytes);
  }
  EXPECT_EQ(tagio::DecodeFileName("caf\xE9"), QStringView(u"caf\xDCE9").toString());
  EXPECT_EQ(tagio::EncodeFileName(QStringView(u"\x043A\xDCE9").toString()), QByteArray("\xD0\xBA\xE9"));
  EXPECT_EQ(tagio::EncodeFileName(QString::fromUtf8("\xF0\x9F\x8E\xB5")), QByteArray("\xF0\x9F\x8E\xB5"));
}
