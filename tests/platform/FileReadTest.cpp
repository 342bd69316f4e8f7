// Bounded reads of settings-sized files: what is refused, and that the INI reader
// (presets, translations, option files, the registry stand-in) refuses it too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileRead.h"
#include "IniFile.h"

using namespace platform;

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

TEST(FileRead, RefusesWhatIsNotARegularFileOrTooLarge) {
  QTemporaryDir dir;
  const QString zero = dir.filePath("zero.prs");
  ASSERT_TRUE(QFile::link("/dev/zero", zero));
  const QString fifo = dir.filePath("pipe.ini");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir.filePath("folder.ini");
  ASSERT_TRUE(QDir().mkpath(folder));
  // A sparse file just over the limit costs no disk.
  const QString huge = dir.filePath("huge.ini");
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kMaxTextFileSize + 1));
  }
  const QString small = dir.filePath("small.ini");
  WriteBytes(small, "[S]\nk=v\n");

  struct TCase {
    QString path;
    TReadResult result;
    const char* reason;
  } cases[] = {
      {zero, TReadResult::Failed, "is not a regular file"},
      {fifo, TReadResult::Failed, "is not a regular file"},
      {folder, TReadResult::Failed, "is a folder"},
      {huge, TReadResult::Failed, "is larger than 16 MB"},
      {dir.filePath("missing.ini"), TReadResult::Missing, ""},
      {small, TReadResult::Read, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    QByteArray bytes = "stale";
    QString error;
    EXPECT_EQ(ReadWholeFile(c.path, bytes, kMaxTextFileSize, &error), c.result);
    EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    if (c.result == TReadResult::Failed) {
      EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
    }
    EXPECT_EQ(bytes, c.result == TReadResult::Read ? QByteArray("[S]\nk=v\n") : QByteArray());
  }
}

// A preset (an INI file) linked to /dev/zero reads as empty at once, says why, and is
// never "saved" over the device; an oversized file is not replaced by the little the
// reader took from it.
TEST(FileRead, AnIniFileThatIsRefusedReadsAsDefaultsAndIsNotOverwritten) {
  QTemporaryDir dir;
  const QString preset = dir.filePath("news.prs");
  ASSERT_TRUE(QFile::link("/dev/zero", preset));
  TIniFile ini(preset);
  EXPECT_EQ(ini.ReadInteger("Step1", "Count", 7), 7);
  EXPECT_EQ(ini.ReadString("Step1", "BasePath", "default"), "default");
  EXPECT_TRUE(ini.ReadSections().isEmpty());
  EXPECT_TRUE(ini.ErrorText().contains("is not a regular file")) << ini.ErrorText().toStdString();
  EXPECT_FALSE(ini.WriteInteger("Step1", "Count", 3));
  EXPECT_TRUE(QFileInfo(preset).isSymLink());

  const QString huge = dir.filePath("Listwright.ini");
  QByteArray text = "[Options]\r\nMinTime=3\r\n";
  text.append(QByteArray(kMaxTextFileSize, ';'));
  WriteBytes(huge, text);
  TIniFile options(huge);
  EXPECT_EQ(options.ReadInteger("Options", "MinTime", 2), 2);
  EXPECT_TRUE(options.ErrorText().contains("is larger than 16 MB")) << options.ErrorText().toStdString();
  EXPECT_FALSE(options.WriteInteger("Options", "MinTime", 4));
  EXPECT_FALSE(options.EraseSection("Options"));
  EXPECT_EQ(QFileInfo(huge).size(), text.size());
}
