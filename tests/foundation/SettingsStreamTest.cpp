// The component text format: what the writer produces byte for byte, what the
// reader accepts and refuses, and how a failed load or save leaves things.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "CodePage.h"
#include "IniFile.h"
#include "SettingsObject.h"
#include "SettingsStream.h"
#include "com_settings.h"

namespace {

// Lines joined with CR LF, the file's line end, and one after the last.
QByteArray Lines(std::initializer_list<const char*> lines) {
  QByteArray text;
  for (const char* line : lines) text += QByteArray(line) + "\r\n";
  return text;
}

QByteArray ReadAll(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A small object that holds one key of each kind the format knows.
class TSample : public TSettingsComponent {
  Q_OBJECT
  Q_CLASSINFO("Symbols:Colour", "Color")
  Q_CLASSINFO("Default:Level", "7")
 public:
  enum TMode : int32_t { mdOff, mdOn, mdAuto };
  Q_ENUM(TMode)
  enum TOption : int32_t { opFast = 1, opLoud = 2, opLast = 4 };
  Q_DECLARE_FLAGS(TOptions, TOption)
  Q_FLAG(TOptions)

  SETTINGS_PROPERTY(QString, Text, QStringLiteral("start"))
  SETTINGS_PROPERTY(int32_t, Count, 5)
  SETTINGS_PROPERTY(int32_t, Level, 7)
  SETTINGS_PROPERTY(bool, Flag, false)
  SETTINGS_PROPERTY(double, Ratio, 0.5)
  SETTINGS_PROPERTY(float, Single, 0)
  SETTINGS_PROPERTY(qlonglong, Big, 0)
  SETTINGS_PROPERTY(uint32_t, Unsigned, 0)
  SETTINGS_PROPERTY(int32_t, Colour, clBlack)
  SETTINGS_PROPERTY(TMode, Mode, mdOff)
  Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
  SETTINGS_OBJECT(TSettingsFont, Font)
  SETTINGS_OBJECT(TIntegerArr, Numbers)
  SETTINGS_PROPERTY(QString, Last, QStringLiteral("end"))

 public:
  TSample() { FNumbers->AddValues({1, 2, 3}); }
  TOptions Options() const { return FOptions; }
  void SetOptions(TOptions options) { FOptions = options; }

 private:
  TOptions FOptions;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TSample::TOptions)

QByteArray SampleWith(const QByteArray& lines) { return "object TSample\r\n" + lines + "end\r\n"; }

}  // namespace

TEST(SettingsStream, FreshBaseIniWithOneColumnIsWrittenExactly) {
  TBaseIni ini;
  TMyColumn& column = ini.Col_List().Add();
  column.SetWidth(120);
  column.SetIdx(0);
  column.SetVersion(1);
  const QByteArray expected = Lines({
      "object TBaseIni",
      "  ListFont.Charset = DEFAULT_CHARSET",
      "  ListFont.Color = clWindowText",
      "  ListFont.Height = -11",
      "  ListFont.Name = 'Tahoma'",
      "  ListFont.Style = []",
      "  ListColor = clWindow",
      "  NoError = True",
      "  NoEmptyTags = False",
      "  OverwriteCopy = False",
      "  OpenLastBase = True",
      "  QuickSearch = True",
      "  LastVolume = 100",
      "  CountTime = True",
      "  OnlyNew = True",
      "  MonitorType = 3",
      "  LastBaseName = '---'",
      "  Col_List = <",
      "    item",
      "      Width = 120",
      "      Idx = 0",
      "      Version = 1",
      "    end>",
      "  IncludeAudio = True",
      "  IncludeVideo = False",
      "  DoNotAddDupes = True",
      "  SPPos = 1",
      "end",
  });
  EXPECT_EQ(SettingsObjectToText(ini), expected);

  TBaseIni back;
  back.SetNoError(false);
  back.SetSPPos(3);
  QString error;
  ASSERT_TRUE(LoadSettingsObjectFromText(back, expected, &error)) << error.toStdString();
  EXPECT_TRUE(back.NoError());
  EXPECT_EQ(back.SPPos(), 1);
  ASSERT_EQ(back.Col_List().Count(), 1);
  EXPECT_EQ(back.Col_List().Items(0).Width(), 120);
  EXPECT_EQ(back.Col_List().Items(0).Version(), 1);
  EXPECT_EQ(back.ListFont().Name(), QStringLiteral("Tahoma"));
  EXPECT_EQ(back.ListColor(), clWindow);
}

// How each value is written: apostrophes, long strings, codes, numbers, names.
TEST(SettingsStream, ValuesAreWrittenByTheirRules) {
  struct TCase {
    const char* what;
    std::function<void(TSample&)> set;
    QByteArray line;  // the line the key must produce; empty = the key is absent
    const char* key;
  };
  const QString seventy = QString(64, QLatin1Char('a')) + QStringLiteral("bbbbbb");
  const TCase cases[] = {
      {"apostrophe", [](TSample& s) { s.SetText(QStringLiteral("Don't")); }, "  Text = 'Don'#39't'\r\n",
       "Text"},
      {"line break and accents", [](TSample& s) { s.SetText(QStringLiteral("a\r\n\u00e9")); },
       "  Text = 'a'#13#10#233\r\n", "Text"},
      {"cyrillic", [](TSample& s) { s.SetText(QStringLiteral("\u043f\u0440\u0438")); },
       "  Text = #1087#1088#1080\r\n", "Text"},
      {"seventy characters", [&](TSample& s) { s.SetText(seventy); },
       "  Text = \r\n    '" + QByteArray(64, 'a') + "' +\r\n    'bbbbbb'\r\n", "Text"},
      {"empty string", [](TSample& s) { s.SetText({}); }, {}, "Text ="},
      {"negative integer", [](TSample& s) { s.SetCount(-42); }, "  Count = -42\r\n", "Count"},
      {"declared default", [](TSample& s) { s.SetLevel(7); }, {}, "Level ="},
      {"beside the default", [](TSample& s) { s.SetLevel(0); }, "  Level = 0\r\n", "Level"},
      {"double", [](TSample& s) { s.SetRatio(0.09); }, "  Ratio = 0.090000000000000000\r\n", "Ratio"},
      {"negative double", [](TSample& s) { s.SetRatio(-1234.5); }, "  Ratio = -1234.500000000000000000\r\n",
       "Ratio"},
      {"zero double", [](TSample& s) { s.SetRatio(0.0); }, {}, "Ratio ="},
      {"single", [](TSample& s) { s.SetSingle(2.5f); }, "  Single = 2.500000000000000000\r\n", "Single"},
      {"64-bit", [](TSample& s) { s.SetBig(5000000000LL); }, "  Big = 5000000000\r\n", "Big"},
      {"64-bit zero", [](TSample& s) { s.SetBig(0); }, {}, "Big ="},
      {"unsigned above 2^31", [](TSample& s) { s.SetUnsigned(4000000000u); }, "  Unsigned = 4000000000\r\n",
       "Unsigned"},
      {"named colour", [](TSample& s) { s.SetColour(clNavy); }, "  Colour = clNavy\r\n", "Colour"},
      {"unnamed colour", [](TSample& s) { s.SetColour(8816262); }, "  Colour = 8816262\r\n", "Colour"},
      {"enumeration", [](TSample& s) { s.SetMode(TSample::mdAuto); }, "  Mode = mdAuto\r\n", "Mode"},
      {"set", [](TSample& s) { s.SetOptions(TSample::opFast | TSample::opLast); },
       "  Options = [opFast, opLast]\r\n", "Options"},
      {"empty set", [](TSample& s) { s.SetOptions({}); }, "  Options = []\r\n", "Options"},
      {"font style", [](TSample& s) { s.Font().SetStyle(TSettingsFont::fsBold | TSettingsFont::fsItalic); },
       "  Font.Style = [fsBold, fsItalic]\r\n", "Font.Style"},
      {"font pitch at its default", [](TSample&) {}, {}, "Font.Pitch"},
      {"font pitch", [](TSample& s) { s.Font().SetPitch(TSettingsFont::fpFixed); },
       "  Font.Pitch = fpFixed\r\n", "Font.Pitch"},
      {"font size is never written", [](TSample& s) { s.Font().SetSize(12); }, {}, "Font.Size"},
      {"empty collection", [](TSample& s) { s.Numbers().Clear(); }, "  Numbers = <>\r\n", "Numbers"},
  };
  for (const TCase& c : cases) {
    TSample sample;
    c.set(sample);
    const QByteArray text = SettingsObjectToText(sample);
    if (c.line.isEmpty())
      EXPECT_FALSE(text.contains(c.key)) << c.what << "\n" << text.toStdString();
    else
      EXPECT_TRUE(text.contains(c.line)) << c.what << "\n" << text.toStdString();
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF")) << c.what;

    // What is left out, and an empty list, come back as the constructor's values.
    if (c.line.isEmpty() || c.line.contains("<>")) continue;
    TSample back;
    QString error;
    ASSERT_TRUE(LoadSettingsObjectFromText(back, text, &error)) << c.what << ": " << error.toStdString();
    EXPECT_EQ(SettingsObjectToText(back), text) << c.what;
  }
}

TEST(SettingsStream, CollectionItemsAndNestingAreIndented) {
  TSample sample;
  sample.Numbers().Clear();
  sample.Numbers().AddValues({4, -5});
  EXPECT_TRUE(SettingsObjectToText(sample).contains(Lines({
      "  Numbers = <",
      "    item",
      "      Value = 4",
      "    end",
      "    item",
      "      Value = -5",
      "    end>",
  })));
  // A long string inside an item is cut one level deeper than its key.
  TProfile profile;
  profile.PlaylistTabs().Items(0).SetFileName(QString(65, QLatin1Char('x')));
  EXPECT_TRUE(SettingsObjectToText(profile).contains("      FileName = \r\n        '" + QByteArray(64, 'x') +
                                                     "' +\r\n        'x'\r\n"));
}

TEST(SettingsStream, NonAsciiNamesGetTheUtf8Mark) {
  TSample sample;
  sample.setObjectName(QStringLiteral("St\u00e4tion"));
  const QByteArray text = SettingsObjectToText(sample);
  EXPECT_TRUE(text.startsWith("\xEF\xBB\xBFobject St\xC3\xA4tion: TSample\r\n"));
  TSample back;
  ASSERT_TRUE(LoadSettingsObjectFromText(back, text));
  EXPECT_EQ(back.objectName(), sample.objectName());
}

TEST(SettingsStream, ReaderAcceptsTheWiderSyntax) {
  struct TCase {
    const char* what;
    QByteArray body;
    std::function<void(const TSample&)> check;
  };
  const TCase cases[] = {
      {"keywords in any case", "  Count = 3\r\n", [](const TSample& s) { EXPECT_EQ(s.Count(), 3); }},
      {"doubled apostrophe", "  Text = 'Don''t'\r\n",
       [](const TSample& s) { EXPECT_EQ(s.Text(), QStringLiteral("Don't")); }},
      {"codes and runs mixed", "  Text = #65'b'#$43'd'#10\r\n",
       [](const TSample& s) { EXPECT_EQ(s.Text(), QStringLiteral("AbCd\n")); }},
      {"continued over lines", "  Text = \r\n    'ab' +\r\n    'cd' + #33\r\n",
       [](const TSample& s) { EXPECT_EQ(s.Text(), QStringLiteral("abcd!")); }},
      {"code beyond the basic plane", "  Text = #128512\r\n",
       [](const TSample& s) { EXPECT_EQ(s.Text(), QString::fromUcs4(U"\U0001F600")); }},
      {"hexadecimal integer", "  Count = $1F\r\n", [](const TSample& s) { EXPECT_EQ(s.Count(), 31); }},
      {"hexadecimal unsigned", "  Unsigned = $FFFFFFFF\r\n",
       [](const TSample& s) { EXPECT_EQ(s.Unsigned(), 0xFFFFFFFFu); }},
      {"integer into a double", "  Ratio = 3\r\n", [](const TSample& s) { EXPECT_EQ(s.Ratio(), 3.0); }},
      {"exponent", "  Ratio = 1.5E3\r\n", [](const TSample& s) { EXPECT_EQ(s.Ratio(), 1500.0); }},
      {"point without decimals", "  Ratio = 2.\r\n  Count = 4\r\n",
       [](const TSample& s) {
         EXPECT_EQ(s.Ratio(), 2.0);
         EXPECT_EQ(s.Count(), 4);
       }},
      {"point before the exponent", "  Ratio = -1.E3\r\n",
       [](const TSample& s) { EXPECT_EQ(s.Ratio(), -1000.0); }},
      {"single type letter", "  Ratio = 0.25s\r\n", [](const TSample& s) { EXPECT_EQ(s.Ratio(), 0.25); }},
      {"currency type letter", "  Ratio = 1.23456c\r\n",
       [](const TSample& s) { EXPECT_EQ(s.Ratio(), 1.2346); }},
      {"date type letter", "  Ratio = 45000.5d\r\n", [](const TSample& s) { EXPECT_EQ(s.Ratio(), 45000.5); }},
      {"names in any case", "  Flag = TRUE\r\n  Mode = MDON\r\n  Colour = CLRED\r\n  Options = [OPLOUD]\r\n",
       [](const TSample& s) {
         EXPECT_TRUE(s.Flag());
         EXPECT_EQ(s.Mode(), TSample::mdOn);
         EXPECT_EQ(s.Colour(), clRed);
         EXPECT_EQ(s.Options(), TSample::TOptions(TSample::opLoud));
       }},
      {"dotted path in any case", "  font.name = 'Arial'\r\n  FONT.HEIGHT = -13\r\n",
       [](const TSample& s) {
         EXPECT_EQ(s.Font().Name(), QStringLiteral("Arial"));
         EXPECT_EQ(s.Font().Size(), 10);
       }},
      {"numbered items",
       "  Numbers = <\r\n    ITEM [0]\r\n      Value = 8\r\n    End\r\n    item [1]\r\n    end>\r\n",
       [](const TSample& s) {
         EXPECT_EQ(s.Numbers().Values(), (QList<int32_t>{8, 0}));
       }},
  };
  for (const TCase& c : cases) {
    TSample sample;
    QString error;
    QByteArray text = SampleWith(c.body);
    if (QByteArray(c.what) == "keywords in any case") text = "OBJECT TSample\r\n" + c.body + "End\r\n";
    EXPECT_TRUE(LoadSettingsObjectFromText(sample, text, &error)) << c.what << ": " << error.toStdString();
    c.check(sample);
  }
}

TEST(SettingsStream, EncodingsAndLineLength) {
  // Without a mark the bytes are in the ANSI code page, with it UTF-8.
  platform::SetAnsiCodePage("CP1251");
  TSample ansi;
  EXPECT_TRUE(LoadSettingsObjectFromText(ansi, SampleWith("  Text = '\xEF\xF0\xE8'\r\n")));
  EXPECT_EQ(ansi.Text(), QStringLiteral("\u043f\u0440\u0438"));
  platform::SetAnsiCodePage({});
  TSample utf8;
  EXPECT_TRUE(LoadSettingsObjectFromText(utf8, "\xEF\xBB\xBF" + SampleWith("  Text = '\xD0\xBF'\r\n")));
  EXPECT_EQ(utf8.Text(), QStringLiteral("\u043f"));

  struct TCase {
    const char* what;
    QByteArray text;
    const char* message;
  };
  const QByteArray utf16 =
      QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"object TSample\r\nend\r\n"), 42);
  const TCase refused[] = {
      {"UTF-16 little endian", utf16, "ANSI or UTF8 encoding expected"},
      {"UTF-16 big endian", "\xFE\xFF" + SampleWith({}), "ANSI or UTF8 encoding expected"},
      {"line over 4096 bytes", SampleWith("  Text = '" + QByteArray(4090, 'x') + "'\r\n"), "Line too long"},
      {"line break inside quotes", SampleWith("  Text = 'ab\r\ncd'\r\n"), "Invalid string constant"},
      {"unterminated", SampleWith("  Text = 'abc"), "Invalid string constant"},
      {"no end", "object TSample\r\n  Count = 1\r\n", "'end' expected"},
      {"no header", "  Count = 1\r\nend\r\n", "'object' expected"},
      {"integer beyond 64 bits", SampleWith("  Big = 99999999999999999999\r\n"), "Invalid integer value"},
  };
  for (const TCase& c : refused) {
    TSample sample;
    QString error;
    EXPECT_FALSE(LoadSettingsObjectFromText(sample, c.text, &error)) << c.what;
    EXPECT_TRUE(error.startsWith(QLatin1String(c.message))) << c.what << ": " << error.toStdString();
    EXPECT_EQ(sample.Count(), 5) << c.what;
  }
  // 4096 bytes are still within the buffer.
  TSample longest;
  const QByteArray value(4096 - 11, 'x');
  EXPECT_TRUE(LoadSettingsObjectFromText(longest, SampleWith("  Text = '" + value + "'\r\n")));
  EXPECT_EQ(longest.Text().size(), value.size());
}

// A syntax error assigns nothing; a bad key or value stops there and keeps what came before.
TEST(SettingsStream, PartialLoadKeepsWhatCameBeforeTheFault) {
  struct TCase {
    const char* what;
    QByteArray body;
    int count;
    QString last;
    const char* message;
  };
  const TCase cases[] = {
      {"first key unknown", "  Nope = 1\r\n  Count = 9\r\n  Last = 'x'\r\n", 5, "end",
       "Property Nope does not exist"},
      {"last key unknown", "  Count = 9\r\n  Last = 'x'\r\n  Nope = 1\r\n", 9, "x",
       "Property Nope does not exist"},
      {"unknown nested key", "  Count = 9\r\n  Font.Nope = 1\r\n  Last = 'x'\r\n", 9, "end",
       "Property Font.Nope does not exist"},
      {"path through a plain key", "  Count = 9\r\n  Text.Name = 'a'\r\n  Last = 'x'\r\n", 9, "end",
       "Invalid property path"},
      {"string into an integer", "  Count = 9\r\n  Level = 'a'\r\n  Last = 'x'\r\n", 9, "end",
       "Invalid property value"},
      {"integer beyond 32 bits", "  Count = 9\r\n  Level = 4294967296\r\n  Last = 'x'\r\n", 9, "end",
       "Invalid property value"},
      {"unknown enumeration member", "  Count = 9\r\n  Mode = mdMaybe\r\n  Last = 'x'\r\n", 9, "end",
       "Invalid property value"},
      {"integer into a Boolean", "  Count = 9\r\n  Flag = 1\r\n  Last = 'x'\r\n", 9, "end",
       "Invalid property value"},
      {"syntax error late in the file", "  Count = 9\r\n  Last = 'x'\r\n  Level = = 3\r\n", 5, "end",
       "Invalid property value"},
  };
  for (const TCase& c : cases) {
    TSample sample;
    QString error;
    EXPECT_FALSE(LoadSettingsObjectFromText(sample, SampleWith(c.body), &error)) << c.what;
    EXPECT_EQ(sample.Count(), c.count) << c.what;
    EXPECT_EQ(sample.Last(), c.last) << c.what;
    EXPECT_TRUE(error.startsWith(QLatin1String(c.message))) << c.what << ": " << error.toStdString();
  }
}

TEST(SettingsStream, CollectionsAreReplacedUnlessTheListIsEmpty) {
  TSample kept;
  ASSERT_TRUE(LoadSettingsObjectFromText(kept, SampleWith("  Numbers = <>\r\n")));
  EXPECT_EQ(kept.Numbers().Values(), (QList<int32_t>{1, 2, 3}));

  TSample replaced;
  ASSERT_TRUE(
      LoadSettingsObjectFromText(replaced, SampleWith("  Numbers = <\r\n    item\r\n      Value = 7\r\n"
                                                      "    end>\r\n")));
  EXPECT_EQ(replaced.Numbers().Values(), (QList<int32_t>{7}));

  // A fault inside an item stops there: the items read so far stay.
  TSample broken;
  EXPECT_FALSE(LoadSettingsObjectFromText(
      broken,
      SampleWith("  Numbers = <\r\n    item\r\n      Value = 7\r\n    end\r\n    item\r\n      Nope = 1\r\n"
                 "    end>\r\n  Count = 9\r\n")));
  EXPECT_EQ(broken.Numbers().Values(), (QList<int32_t>{7, 0}));
  EXPECT_EQ(broken.Count(), 5);
}

TEST(SettingsStream, FloatZeroIsAbsentAndLoadingKeepsTheConstructorValue) {
  TSample zero;
  zero.SetRatio(0.0);
  TSample back;
  ASSERT_TRUE(LoadSettingsObjectFromText(back, SettingsObjectToText(zero)));
  EXPECT_EQ(back.Ratio(), 0.5);
  // Likewise a cleared string: the constructor's text survives.
  TSample cleared;
  cleared.SetText({});
  TSample again;
  ASSERT_TRUE(LoadSettingsObjectFromText(again, SettingsObjectToText(cleared)));
  EXPECT_EQ(again.Text(), QStringLiteral("start"));
}

TEST(SettingsStream, FloatsKeepSixteenDigits) {
  const double values[] = {0.0177827941, 0.0070794578438, 1.0 / 3.0, 123456789.125, 1e-12, -2.5e20, 1e300};
  for (double v : values) {
    TSample sample;
    sample.SetRatio(v);
    const QByteArray text = SettingsObjectToText(sample);
    const qsizetype at = text.indexOf("Ratio = ") + 8;
    const QByteArray number = text.mid(at, text.indexOf('\r', at) - at);
    EXPECT_EQ(number.size() - number.indexOf('.') - 1, 18) << number.toStdString();
    TSample back;
    ASSERT_TRUE(LoadSettingsObjectFromText(back, text)) << number.toStdString();
    EXPECT_NEAR(back.Ratio(), v, std::abs(v) * 1e-15) << number.toStdString();
  }
}

TEST(SettingsStream, ChildObjectsAndTextAfterTheEndAreIgnored) {
  TSample sample;
  const QByteArray text =
      "object Main: TSample [2]\r\n  Count = 1\r\n  Bin = {00FF\r\n  10}\r\n"
      "  object Child: TButton\r\n    Caption = 'x'\r\n  end\r\nend\r\n[WindowPos]\r\nX=1\r\n";
  QString error;
  // The binary key is not one of ours: everything before it is taken.
  EXPECT_FALSE(LoadSettingsObjectFromText(sample, text, &error));
  EXPECT_EQ(error, QStringLiteral("Property Bin does not exist"));
  EXPECT_EQ(sample.Count(), 1);
  EXPECT_EQ(sample.objectName(), QStringLiteral("Main"));

  TSample plain;
  EXPECT_TRUE(LoadSettingsObjectFromText(
      plain,
      "object TSample\r\n  Count = 2\r\n  object Child: TButton\r\n  end\r\nend\r\n[WindowPos]\r\nX=1\r\n"));
  EXPECT_EQ(plain.Count(), 2);
}

TEST(SettingsStream, BaseIniWithAWindowPositionSectionLoads) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fileName = dir.filePath(QStringLiteral("base.ini"));
  TBaseIni stored;
  stored.SetLastDir(QStringLiteral("/music/new"));
  stored.SetSPPos(2);
  ASSERT_TRUE(SaveSettingsObject(stored, fileName));
  // The window position store adds its section after the component text.
  platform::TIniFile positions(fileName);
  positions.BeginUpdate();
  positions.WriteInteger(QStringLiteral("WindowPos"), QStringLiteral("X"), 10);
  positions.WriteInteger(QStringLiteral("WindowPos"), QStringLiteral("W"), 800);
  ASSERT_TRUE(positions.EndUpdate());
  ASSERT_TRUE(ReadAll(fileName).startsWith(SettingsObjectToText(stored)));

  TBaseIni ini;
  EXPECT_TRUE(LoadSettingsObject(ini, fileName));
  EXPECT_EQ(ini.LastDir(), QStringLiteral("/music/new"));
  EXPECT_EQ(ini.SPPos(), 2);
  EXPECT_EQ(platform::TIniFile(fileName).ReadInteger(QStringLiteral("WindowPos"), QStringLiteral("W"), 0),
            800);
}

TEST(SettingsStream, LoadingAMissingOrBrokenFileKeepsDefaults) {
  QTemporaryDir dir;
  TSample sample;
  EXPECT_FALSE(LoadSettingsObject(sample, dir.filePath(QStringLiteral("missing.ini"))));
  EXPECT_FALSE(LoadSettingsObject(sample, dir.path()));  // a folder
  const QString broken = dir.filePath(QStringLiteral("broken.ini"));
  WriteAll(broken, "object TSample\r\n  Count = 9\r\n  Text = 'open\r\nend\r\n");
  EXPECT_FALSE(LoadSettingsObject(sample, broken));
  EXPECT_EQ(sample.Count(), 5);
  EXPECT_EQ(sample.Text(), QStringLiteral("start"));
}

TEST(SettingsStream, SaveReplacesTheFileWhole) {
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("sample.ini"));
  WriteAll(fileName, QByteArray(10000, 'z'));
  TSample sample;
  QString error;
  ASSERT_TRUE(SaveSettingsObject(sample, fileName, &error)) << error.toStdString();
  EXPECT_EQ(ReadAll(fileName), SettingsObjectToText(sample));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("sample.ini")});
}

// A save that cannot be completed leaves the previous file as it was and says why.
TEST(SettingsStream, FailedSaveKeepsTheOldFile) {
  QTemporaryDir dir;
  const QByteArray old = SampleWith("  Count = 1\r\n");
  TSample sample;
  sample.SetText(QString(3000, QLatin1Char('t')));
  QString error;

  // The disk fills up while writing: simulated by a file size limit below the text.
  {
    const QString fileName = dir.filePath(QStringLiteral("full.ini"));
    WriteAll(fileName, old);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = SaveSettingsObject(sample, fileName, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(fileName), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("full.ini")});
  }
  // The folder does not exist.
  error.clear();
  EXPECT_FALSE(SaveSettingsObject(sample, dir.filePath(QStringLiteral("no/such/folder.ini")), &error));
  EXPECT_TRUE(error.startsWith(QLatin1String("Cannot create file"))) << error.toStdString();
}

// A settings file that leads to a device, or is far larger than any settings file,
// is not read (a link to /dev/zero would otherwise fill the memory): the object keeps
// its defaults and the reason is given.
TEST(SettingsStream, ADeviceOrAHugeFileIsNotRead) {
  QTemporaryDir dir;
  const QString zero = dir.filePath(QStringLiteral("system.ini"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  const QString huge = dir.filePath(QStringLiteral("player.ini"));
  WriteAll(huge, SampleWith("  Count = 1\r\n") + QByteArray(17 << 20, ' '));
  struct TCase {
    QString file;
    const char* reason;
  } cases[] = {{zero, "is not a regular file"}, {huge, "is larger than 16 MB"}};
  for (const TCase& c : cases) {
    TSample sample;
    QString error;
    EXPECT_FALSE(LoadSettingsObject(sample, c.file, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    EXPECT_EQ(sample.Count(), 5);
  }
}

// A read-only file and a folder the user may not write to: the save is refused
// and the file stays. Run as an unprivileged user, since permissions do not bind root.
TEST(SettingsStream, ReadOnlyFileOrFolderIsNotReplaced) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray old = SampleWith("  Count = 1\r\n");
  const QString readOnly = dir.filePath(QStringLiteral("readonly.ini"));
  WriteAll(readOnly, old);
  const QString folder = dir.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString inLocked = folder + QStringLiteral("/sample.ini");
  WriteAll(inLocked, old);
  const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                   QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  const auto readAll = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  const auto enterAll = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(dir.path(), all));
  ASSERT_TRUE(QFile::setPermissions(readOnly, readAll));
  ASSERT_TRUE(QFile::setPermissions(
      inLocked, all & ~(QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
  ASSERT_TRUE(QFile::setPermissions(folder, readAll | enterAll));

  // Bit 0: the read-only file was refused, bit 1: the locked folder was.
  const auto attempt = [&] {
    TSample sample;
    QString error;
    int refused = 0;
    if (!SaveSettingsObject(sample, readOnly, &error) && !error.isEmpty()) refused |= 1;
    if (!SaveSettingsObject(sample, inLocked, &error) && !error.isEmpty()) refused |= 2;
    return refused;
  };
  int refused = 0;
  if (geteuid() == 0) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      _exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    refused = WEXITSTATUS(status);
    ASSERT_NE(refused, 100) << "could not become an unprivileged user";
  } else {
    refused = attempt();
  }
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(ReadAll(readOnly), old);
  EXPECT_EQ(ReadAll(inLocked), old);
  QFile::setPermissions(folder, all);
}

#include "SettingsStreamTest.moc"
