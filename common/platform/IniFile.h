#pragma once
// INI files with the semantics the suite's files were written for: sections and
// keys case-insensitive, the first match wins, values cut at 2047 characters on
// read, text in the legacy code page unless the file starts with a UTF-16 (or
// UTF-8) byte-order mark, lines before the first section ignored (and kept).
//
// Every write reaches the disk before the call returns, through a temporary file
// renamed over the old one, so a failed write leaves the old file as it was and
// returns false. Between BeginUpdate() and EndUpdate() writes are collected in
// memory and EndUpdate() stores them in one go.
//
// Reads see changes made on disk by other objects or programs: the file is read
// again whenever its size or modification time changed.
//
// A name that leads to something other than a regular file, or a file larger than
// 16 MB, is refused: it reads as empty, every write to it fails, and ErrorText()
// says why.
#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

enum class TIniEncoding {
  Ansi,     // the process-wide legacy code page (new files start so)
  Utf16Le,  // FF FE
  Utf16Be,  // FE FF
  Utf8Bom,  // EF BB BF
};

class TIniFile {
 public:
  explicit TIniFile(const QString& fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;
  TIniFile(TIniFile&&) noexcept;
  TIniFile& operator=(TIniFile&&) noexcept;

  QString FileName() const;
  // Why the file was refused or could not be read, else why the last write failed;
  // empty when neither happened (a missing file is no error).
  QString ErrorText() const;

  // The value of the first matching key of the first matching section, with
  // surrounding blanks and one pair of enclosing quotes removed; defaultValue
  // when the key is missing.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
  // Decimal with optional sign, or hexadecimal written "0x..." or "$..."; defaultValue
  // when missing or not a number in the 32-bit range.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  // ReadInteger(...) != 0.
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

  // False when the file could not be written (the old file stays), or when the
  // section or key cannot be stored as such (empty, line breaks, '=' in a key,
  // a key beginning with '[' or ';'). A value that the file's code page cannot hold makes
  // an ANSI file UTF-16 (with byte-order mark) rather than lose characters.
  // Values with blanks at either end or enclosing quotes are written quoted so
  // they read back unchanged; line breaks in a value are refused.
  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);  // "1" / "0"

  QStringList ReadSection(const QString& section) const;        // keys in file order
  QStringList ReadSections() const;                             // section names in file order
  QStringList ReadSectionValues(const QString& section) const;  // "key=value" in file order
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  // Adds an empty section when none of that name exists (true when it exists afterwards).
  bool CreateSection(const QString& section);
  bool EraseSection(const QString& section);  // removes every section of that name
  bool DeleteKey(const QString& section, const QString& key);

  // Batch writes; nestable. EndUpdate() of the outermost level writes the file
  // when anything changed and returns false when that write failed.
  void BeginUpdate();
  bool EndUpdate();
  // Writes pending changes now (also inside an update); true when nothing was pending.
  bool UpdateFile();

  TIniEncoding Encoding() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Parses INI text as the reader does (exposed for the fuzz target and tools):
// the encoding is taken from the byte-order mark.
struct TIniParseResult {
  TIniEncoding encoding = TIniEncoding::Ansi;
  QStringList sections;
};
TIniParseResult ParseIniBytes(const QByteArray& bytes);

}  // namespace platform
