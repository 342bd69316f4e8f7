#pragma once
// The process-wide legacy single-byte code page: used for ID3v1, ".dfs"
// libraries, M3U and INI files without a byte-order mark, and file-name CRCs.
#include <QByteArray>
#include <QString>

namespace platform {

// Name understood by iconv, e.g. "CP1251". From AIRVANE_CODEPAGE when set, else
// derived from the locale's language. Fixed at the first call.
QByteArray AnsiCodePageName();
// For tests: replace the process-wide code page (pass an empty name to re-derive).
void SetAnsiCodePage(const QByteArray& name);
// The code page is a property of the installation, not of each process's
// locale: the first start stores the one in use in settingsFile (an INI file of
// the data folder), and every later start uses the stored one, whatever its
// locale or AIRVANE_CODEPAGE. A file that cannot be written changes nothing.
// The name in use afterwards.
QByteArray UseInstallationCodePage(const QString& settingsFile);

QString AnsiToUnicode(const char* data, qsizetype length);
inline QString AnsiToUnicode(const QByteArray& bytes) { return AnsiToUnicode(bytes.constData(), bytes.size()); }
// Characters the code page cannot hold become '?'.
QByteArray UnicodeToAnsi(const QString& text);

}  // namespace platform
