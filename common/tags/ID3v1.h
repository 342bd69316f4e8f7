#pragma once
// The 128-byte ID3v1 block at the end of MPEG, TTA and "line.in" files, and
// the genre table it indexes.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace tagio {
class TSource;
struct TFileEdit;
}  // namespace tagio

using TID3v1Block = std::array<char, 128>;

struct TID3v1Fields {
  QString title;
  QString artist;
  QString album;
  QString year;
  QString comment;
  uint8_t genreIndex = 255;
  QString genre;  // the table name; empty for an index of 148 or more
};

// The 148 genre names, indexes 0 to 147.
const QStringList& ID3v1Genres();
// Index of the first table name equal to the trimmed text, ignoring case; 255 when none.
uint8_t GenreIndex(const QString& genre);

// True when the last 128 bytes are an ID3v1 block. Bytes that begin "TAG"
// inside the header of an APE tag that ends the file are not one.
bool HasID3v1(tagio::TSource& source);
// Reads the block from the last 128 bytes; false when there is none ("TAG").
bool ReadID3v1(tagio::TSource& source, TID3v1Fields& fields);
bool ReadID3v1(const QString& fileName, TID3v1Fields& fields);
// Decodes a block (legacy code page, each field up to its first zero byte).
bool DecodeID3v1Block(const char* block, TID3v1Fields& fields);

// The ID3v1.1 track number of a block (a zero byte before the last byte of
// the comment, the number in that last byte); 0 when it has none.
uint8_t ID3v1Track(const char* block);
// Puts an ID3v1.1 track number into the block, shortening its comment to 28 bytes.
void SetID3v1Track(TID3v1Block& block, uint8_t track);
// The change that stores, replaces or removes the block (as WriteID3v1Block),
// the track number of a present block carried into a new one that has none.
bool ComposeID3v1Block(tagio::TSource& source, TID3v1Block block, tagio::TFileEdit& edit);

// Stores, replaces or removes the file's block: a block starting "TAG" is
// written over a present one or appended; any other block removes a present
// one. Reports a missing file and a file that cannot be made writable through
// the tag message reporter (caption "TagEdit").
bool WriteID3v1Block(const QString& fileName, const TID3v1Block& block);
