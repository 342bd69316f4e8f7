#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "CodePage.h"
#include "IniFile.h"

using namespace platform;

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Utf16(const QString& text, bool littleEndian) {
  QStringEncoder enc(littleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
  return QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF", 2) + QByteArray(enc.encode(text));
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    SetAnsiCodePage("CP1251");
  }
  void TearDown() override { SetAnsiCodePage({}); }
  QString Path(const QString& name = QStringLiteral("t.ini")) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

TEST_F(IniFileTest, SectionsAndKeysMatchCaseInsensitivelyAndTheFirstMatchWins) {
  WriteBytes(
      Path(),
      "[Main]\r\nTitle = first \r\ntitle=second\r\n; Comment=no\r\nnoequals\r\n\r\n[MAIN]\r\nOther=x\r\n"
      "[Next]\r\nA=1\r\n");
  const TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("main", "TITLE", "d"), "first");
  // Only the first section of a name is searched.
  EXPECT_EQ(ini.ReadString("Main", "Other", "d"), "d");
  EXPECT_EQ(ini.ReadSection("mAiN"), QStringList({"Title", "title"}));
  EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "MAIN", "Next"}));
  EXPECT_EQ(ini.ReadSectionValues("main"), QStringList({"Title=first", "title=first"}));
  EXPECT_TRUE(ini.SectionExists("NEXT"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
  EXPECT_TRUE(ini.ValueExists("next", "a"));
  EXPECT_FALSE(ini.ValueExists("next", "Comment"));
  EXPECT_FALSE(ini.ValueExists("Main", "; Comment"));
  EXPECT_EQ(ini.ReadString("Missing", "A", "dflt"), "dflt");
}

TEST_F(IniFileTest, ValuesAreCutAt2047CharactersAndValuesUpTo2000SurviveARoundTrip) {
  const QString longValue(3000, u'x');
  WriteBytes(Path(), "[S]\r\nLong=" + longValue.toLatin1() + "\r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "Long").size(), 2047);

  QString preset;
  for (int i = 0; i < 2000; ++i) preset += QChar(u'a' + i % 26);
  preset[0] = u' ';  // a leading blank and a trailing quote must come back too
  preset[1999] = u'"';
  ASSERT_TRUE(ini.WriteString("S", "Preset", preset));
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "Preset"), preset);
}

TEST_F(IniFileTest, QuotedValuesLoseOneEnclosingPairAndWrittenValuesReadBackUnchanged) {
  WriteBytes(Path(), "[S]\r\na=\"  padded  \"\r\nb='x'\r\nc=\"open\r\nd=\"\r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "a"), "  padded  ");
  EXPECT_EQ(ini.ReadString("S", "b"), "x");
  EXPECT_EQ(ini.ReadString("S", "c"), "\"open");
  EXPECT_EQ(ini.ReadString("S", "d"), "\"");
  for (const QString& value : {QStringLiteral(" lead"), QStringLiteral("trail\t"), QStringLiteral("\"q\""),
                               QStringLiteral("'s'"), QStringLiteral("a = b"), QString()}) {
    ASSERT_TRUE(ini.WriteString("S", "v", value)) << value.toStdString();
    EXPECT_EQ(TIniFile(Path()).ReadString("S", "v", "missing"), value) << value.toStdString();
  }
}

TEST_F(IniFileTest, WritesThatWouldChangeTheFileStructureAreRefused) {
  WriteBytes(Path(), "[S]\r\nk=1\r\n");
  TIniFile ini(Path());
  EXPECT_FALSE(ini.WriteString("S", "k", "1\r\n[Evil]\r\nx=2"));
  EXPECT_FALSE(ini.WriteString("S", "a=b", "1"));
  EXPECT_FALSE(ini.WriteString("S", "", "1"));
  EXPECT_FALSE(ini.WriteString("S\n[T]", "k", "1"));
  EXPECT_FALSE(ini.WriteString("S", "[T]", "1"));
  EXPECT_EQ(ReadBytes(Path()), QByteArray("[S]\r\nk=1\r\n"));
}

TEST_F(IniFileTest, IntegersAreDecimalOrHexadecimalElseTheDefault) {
  struct {
    const char* text;
    int expected;
  } cases[] = {{"12", 12},
               {"-7", -7},
               {"+3", 3},
               {"0x1F", 31},
               {"0XfF", 255},
               {"$10", 16},
               {"0xFFFFFFFF", -1},
               {" 42 ", 42},
               {"12abc", -99},
               {"", -99},
               {"0x", -99},
               {"99999999999", -99},
               {"2147483647", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"0x1G", -99},
               {"1.5", -99}};
  QByteArray text = "[N]\r\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    text += "k" + QByteArray::number(qsizetype(i)) + "=" + cases[i].text + "\r\n";
  WriteBytes(Path(), text);
  const TIniFile ini(Path());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.ReadInteger("N", "k" + QString::number(i), -99), cases[i].expected) << cases[i].text;
  EXPECT_EQ(ini.ReadInteger("N", "missing", 5), 5);
  EXPECT_TRUE(ini.ReadBool("N", "k0", false));
  EXPECT_FALSE(ini.ReadBool("Missing", "k", false));
  EXPECT_TRUE(ini.ReadBool("Missing", "k", true));
}

TEST_F(IniFileTest, TheByteOrderMarkDecidesTheEncodingAndWritesKeepIt) {
  const QString cyr = QString::fromUtf8("Привет");
  const QString text = QStringLiteral("[Strings]\r\ns0=") + cyr + QStringLiteral("\r\n");
  struct {
    const char* name;
    QByteArray bytes;
    TIniEncoding encoding;
  } cases[] = {
      {"utf16le", Utf16(text, true), TIniEncoding::Utf16Le},
      {"utf16be", Utf16(text, false), TIniEncoding::Utf16Be},
      {"utf8bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TIniEncoding::Utf8Bom},
      {"ansi", UnicodeToAnsi(text), TIniEncoding::Ansi},
  };
  for (const auto& c : cases) {
    const QString path = Path(QString::fromLatin1(c.name) + ".ini");
    WriteBytes(path, c.bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.Encoding(), c.encoding) << c.name;
    EXPECT_EQ(ini.ReadString("strings", "S0"), cyr) << c.name;
    ASSERT_TRUE(ini.WriteString("Strings", "s1", QString::fromUtf8("Треков"))) << c.name;
    const QString expected = text + QString::fromUtf8("s1=Треков\r\n");
    QByteArray want;
    switch (c.encoding) {
      case TIniEncoding::Utf16Le:
        want = Utf16(expected, true);
        break;
      case TIniEncoding::Utf16Be:
        want = Utf16(expected, false);
        break;
      case TIniEncoding::Utf8Bom:
        want = QByteArray("\xEF\xBB\xBF") + expected.toUtf8();
        break;
      case TIniEncoding::Ansi:
        want = UnicodeToAnsi(expected);
        break;
    }
    EXPECT_EQ(ReadBytes(path), want) << c.name;
  }
}

TEST_F(IniFileTest, AnAnsiFileBecomesUtf16RatherThanLoseCharactersItsCodePageLacks) {
  WriteBytes(Path(), "[S]\r\na=1\r\n");
  TIniFile ini(Path());
  const QString japanese = QString::fromUtf8("日本");
  ASSERT_TRUE(ini.WriteString("S", "b", japanese));
  EXPECT_TRUE(ReadBytes(Path()).startsWith("\xFF\xFE"));
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "b"), japanese);
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "a"), "1");
}

TEST_F(IniFileTest, LinesBeforeTheFirstSectionAreIgnoredAndKeptOnWrite) {
  const QByteArray component = "object TBaseIni\r\n  LastVolume = 100\r\n  X=5\r\nend\r\n";
  WriteBytes(Path(), component + "[WindowPos]\r\nX=10\r\n\r\n[Other]\r\nk=v\r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadSections(), QStringList({"WindowPos", "Other"}));
  EXPECT_EQ(ini.ReadInteger("WindowPos", "X", 0), 10);
  ASSERT_TRUE(ini.WriteInteger("WindowPos", "Y", 20));
  ASSERT_TRUE(ini.WriteString("New", "n", "1"));
  // New keys follow the section's last entry; blank lines between sections stay.
  EXPECT_EQ(ReadBytes(Path()),
            component + "[WindowPos]\r\nX=10\r\nY=20\r\n\r\n[Other]\r\nk=v\r\n[New]\r\nn=1\r\n");
}

TEST_F(IniFileTest, EraseSectionDeleteKeyAndCreateSection) {
  WriteBytes(Path(), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
  TIniFile ini(Path());
  ASSERT_TRUE(ini.DeleteKey("a", "X"));
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  EXPECT_EQ(ini.ReadString("A", "y"), "2");
  ASSERT_TRUE(ini.EraseSection("A"));
  EXPECT_EQ(ReadBytes(Path()), QByteArray("[B]\r\nz=3\r\n"));
  ASSERT_TRUE(ini.CreateSection("Empty"));
  EXPECT_TRUE(TIniFile(Path()).SectionExists("empty"));
  EXPECT_TRUE(ini.DeleteKey("Missing", "k"));
}

TEST_F(IniFileTest, ANewFileIsCreatedOnFirstWriteAndLfLineBreaksAreKept) {
  TIniFile fresh(Path("new.ini"));
  EXPECT_EQ(fresh.ReadString("S", "k", "d"), "d");
  ASSERT_TRUE(fresh.WriteBool("S", "k", true));
  EXPECT_EQ(ReadBytes(Path("new.ini")), QByteArray("[S]\r\nk=1\r\n"));

  WriteBytes(Path("lf.ini"), "[S]\na=1\n");
  TIniFile lf(Path("lf.ini"));
  ASSERT_TRUE(lf.WriteInteger("S", "b", 2));
  EXPECT_EQ(ReadBytes(Path("lf.ini")), QByteArray("[S]\na=1\nb=2\n"));
}

TEST_F(IniFileTest, ABatchWritesTheFileOnceAtTheEnd) {
  WriteBytes(Path(), "[P]\r\n");
  TIniFile ini(Path());
  ini.BeginUpdate();
  ini.BeginUpdate();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(ini.WriteInteger("P", "k" + QString::number(i), i));
  EXPECT_EQ(ini.ReadInteger("P", "k99", -1), 99);  // visible to this object at once
  EXPECT_TRUE(ini.EndUpdate());
  EXPECT_EQ(ReadBytes(Path()), QByteArray("[P]\r\n"));  // still inside the outer level
  EXPECT_TRUE(ini.EndUpdate());
  const TIniFile other(Path());
  EXPECT_EQ(other.ReadSection("P").size(), 100);
  EXPECT_EQ(other.ReadInteger("P", "k42", -1), 42);
}

TEST_F(IniFileTest, ReadsSeeWhatAnotherWriterStored) {
  TIniFile reader(Path());
  EXPECT_EQ(reader.ReadString("S", "k", "none"), "none");
  ASSERT_TRUE(TIniFile(Path()).WriteString("S", "k", "one"));
  EXPECT_EQ(reader.ReadString("S", "k"), "one");
  ASSERT_TRUE(TIniFile(Path()).WriteString("S", "k", "two"));
  EXPECT_EQ(reader.ReadString("S", "k"), "two");
  ASSERT_TRUE(reader.WriteString("S", "j", "x"));
  EXPECT_EQ(TIniFile(Path()).ReadString("S", "k"), "two");
}

// A write that cannot reach the disk returns false and leaves the old file
// byte for byte; the object then reads what is on disk.
TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileAndReturnsFalse) {
  const QByteArray old = "[S]\r\nk=old\r\n[T]\r\nx=1\r\n";
  struct TCase {
    const char* name;
    QString path;
    std::function<void()> lock;
    std::function<void()> unlock;
  };
  const QString roDir = FDir.filePath("ro");
  ASSERT_TRUE(QDir().mkpath(roDir));
  std::vector<TCase> cases;
  // Refused for every user, root included.
  const QString readOnly = Path("readonly.ini");
  cases.push_back({"read-only file", readOnly,
                   [readOnly] { QFile::setPermissions(readOnly, QFile::ReadOwner); },
                   [readOnly] { QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner); }});
  // The disk fills while writing: simulated by a file size limit below the new text.
  auto saved = std::make_shared<rlimit>();
  auto handler = std::make_shared<void (*)(int)>();
  cases.push_back({"full disk", Path("full.ini"),
                   [saved, handler] {
                     getrlimit(RLIMIT_FSIZE, saved.get());
                     *handler = std::signal(SIGXFSZ, SIG_IGN);
                     rlimit small = *saved;
                     small.rlim_cur = 4;
                     setrlimit(RLIMIT_FSIZE, &small);
                   },
                   [saved, handler] {
                     setrlimit(RLIMIT_FSIZE, saved.get());
                     std::signal(SIGXFSZ, *handler);
                   }});
  if (geteuid() != 0)
    cases.push_back(
        {"read-only folder", roDir + "/t.ini",
         [roDir] { QFile::setPermissions(roDir, QFile::ReadOwner | QFile::ExeOwner); },
         [roDir] { QFile::setPermissions(roDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }});
  for (const TCase& c : cases) {
    WriteBytes(c.path, old);
    TIniFile ini(c.path);
    c.lock();
    EXPECT_FALSE(ini.WriteString("S", "k", "new")) << c.name;
    EXPECT_FALSE(ini.EraseSection("S")) << c.name;
    ini.BeginUpdate();
    ini.WriteString("S", "k", "batch");
    EXPECT_FALSE(ini.EndUpdate()) << c.name;
    c.unlock();
    EXPECT_EQ(ReadBytes(c.path), old) << c.name;
    EXPECT_EQ(ini.ReadString("S", "k"), "old") << c.name;
  }
}

// Found by fuzzing: a stray carriage return at the end of a line of a file with
// LF line breaks read as part of the value until a rewrite dropped it.
TEST_F(IniFileTest, StrayCarriageReturnsAreWhiteSpaceAndRewritesChangeNoValue) {
  WriteBytes(Path(), "[S]\nk=v\r\r\nj=\r\r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "k"), "v");
  EXPECT_EQ(ini.ReadString("S", "j", "d"), "");
  ASSERT_TRUE(ini.WriteString("T", "x", "1"));
  const TIniFile again(Path());
  EXPECT_EQ(again.ReadString("S", "k"), "v");
  EXPECT_EQ(again.ReadString("S", "j", "d"), "");
}

TEST(IniParse, SectionsAndEncodingOfRawBytes) {
  const auto r = ParseIniBytes("junk\n[ A ]\r\n[b]]\n[c\nx=1\n");
  EXPECT_EQ(r.encoding, TIniEncoding::Ansi);
  EXPECT_EQ(r.sections, QStringList({"A", "b]"}));
  EXPECT_EQ(ParseIniBytes("\xFF\xFE[").encoding, TIniEncoding::Utf16Le);
  EXPECT_TRUE(ParseIniBytes({}).sections.isEmpty());
}

}  // namespace
