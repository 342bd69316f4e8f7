// airvane-library: the music library's operations for scripts and schedulers,
// on the library program's own core.
//   airvane-library scan FOLDER... -o LIBRARY [--audio] [--video] [--only-new] [--count-time]
//   airvane-library missing LIBRARY [--remove]
//   airvane-library dupes LIBRARY [--remove]
//   airvane-library update LIBRARY
//   airvane-library export LIBRARY -o PLAYLIST.m3u [--filter FIELD=TEXT]...
//   airvane-library stats LIBRARY
// Results that are lists go to standard output as one JSON object per line;
// progress goes to standard error when that is a terminal. Exit status: 0, 1
// when some files failed and the rest was done, 2 on bad arguments or a
// library that cannot be read or written. A library file is only ever
// replaced whole, through a temporary file.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <map>

#include "BaseExport.h"
#include "BaseFunc.h"
#include "BaseLibrary.h"
#include "BaseMaintenance.h"
#include "BaseScan.h"
#include "CommandLine.h"
#include "JsonFileName.h"
#include "M3u.h"

const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-library"),
    QStringLiteral("scan FOLDER... -o LIBRARY [--audio] [--video] [--only-new] [--count-time] | "
                   "missing LIBRARY [--remove] | dupes LIBRARY [--remove] | update LIBRARY | "
                   "export LIBRARY -o PLAYLIST.m3u [--filter FIELD=TEXT]... | stats LIBRARY"),
    QStringLiteral(
        "Builds and keeps music library files for scripts and schedulers: adds folders, removes entries\n"
        "of missing files and duplicates, reads tags again, exports playlists and counts the library.\n"
        "Lists are printed as one JSON object per line. Exit status: 0 done, 1 some files failed,\n"
        "2 bad arguments or a library that cannot be read or written.\n"
        "Filter fields: title, artist, album, year, genre, comment, time, filename."),
    {{QStringLiteral("-o"), QStringLiteral("FILE"), QStringLiteral("the library (scan) or playlist (export) written")},
     {QStringLiteral("--audio"), {}, QStringLiteral("scan: add audio files (the default when neither is given)")},
     {QStringLiteral("--video"), {}, QStringLiteral("scan: add video files")},
     {QStringLiteral("--only-new"), {}, QStringLiteral("scan: do not add files already in the library")},
     {QStringLiteral("--count-time"), {}, QStringLiteral("scan: measure the durations of the new entries")},
     {QStringLiteral("--remove"), {}, QStringLiteral("missing, dupes: remove the entries listed and save")},
     {QStringLiteral("--filter"), QStringLiteral("FIELD=TEXT"),
      QStringLiteral("export: only entries whose FIELD contains TEXT (letter case aside)")}},
    false,
    {}};

namespace {

const char* const kFieldNames[kFilterFieldCount] = {"title", "artist", "album", "year",
                                                    "genre", "comment", "time", "filename"};

int Fail(const QString& text) {
  std::fprintf(stderr, "airvane-library: %s\n", qPrintable(text));
  return 2;
}

int BadArguments(const QString& text) {
  std::fprintf(stderr, "airvane-library: %s (see airvane-library --help)\n", qPrintable(text));
  return 2;
}

void PrintJson(const QJsonObject& o) {
  const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fputc('\n', stdout);
}

QJsonObject EntryJson(const TPlaylistEntry& e) {
  QJsonObject o;
  o["title"] = e.title;
  o["artist"] = e.artist;
  o["album"] = e.album;
  o["year"] = e.year;
  o["comment"] = e.comment;
  o["genre"] = e.genre;
  PutJsonFileName(o, QStringLiteral("filename"), QFile::encodeName(e.filename));
  o["duration"] = qint64(e.time);
  o["filesize"] = qint64(e.size);
  o["bitrate"] = e.bitrate;
  o["DateAdded"] = e.DateAdded;
  o["BPM"] = e.BPM;
  o["Rating"] = e.Rating;
  o["Language"] = e.Language;
  o["Gender"] = e.Gender;
  o["PlayCount"] = e.PlayCount;
  return o;
}

// Progress on a terminal only: a pipe or a log file gets the results alone.
class TProgress {
 public:
  TProgress() : FShow(::isatty(2) == 1) {}
  ~TProgress() { Done(); }
  void Show(const QString& text) {
    if (!FShow) return;
    std::fprintf(stderr, "\r%-70s", qPrintable(text.left(70)));
    std::fflush(stderr);
    FShown = true;
  }
  void Done() {
    if (FShown) std::fprintf(stderr, "\r%-70s\r", "");
    FShown = false;
  }

 private:
  bool FShow;
  bool FShown = false;
};

struct TArgs {
  QString command;
  QStringList positional;
  QString output;
  bool audio = false, video = false, onlyNew = false, countTime = false, remove = false;
  std::vector<std::pair<int, QString>> filters;
};

// Parses the words after the command; an empty result is fine, else the error.
QString Parse(const QStringList& words, TArgs& a) {
  bool optionsEnd = false;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& w = words[i];
    const auto value = [&](const QString& name, QString& out) -> bool {
      if (w.startsWith(name + u'=')) {
        out = w.mid(name.size() + 1);
        return true;
      }
      if (i + 1 >= words.size()) return false;
      out = words[++i];
      return true;
    };
    if (optionsEnd || !w.startsWith(u'-') || w == QLatin1String("-")) {
      a.positional << w;
    } else if (w == QLatin1String("--")) {
      optionsEnd = true;
    } else if (w == QLatin1String("-o") || w.startsWith(QLatin1String("-o="))) {
      if (!value(QStringLiteral("-o"), a.output) || a.output.isEmpty()) return QStringLiteral("-o needs a file");
    } else if (w == QLatin1String("--audio")) {
      a.audio = true;
    } else if (w == QLatin1String("--video")) {
      a.video = true;
    } else if (w == QLatin1String("--only-new")) {
      a.onlyNew = true;
    } else if (w == QLatin1String("--count-time")) {
      a.countTime = true;
    } else if (w == QLatin1String("--remove")) {
      a.remove = true;
    } else if (w == QLatin1String("--filter") || w.startsWith(QLatin1String("--filter="))) {
      QString f;
      if (!value(QStringLiteral("--filter"), f)) return QStringLiteral("--filter needs FIELD=TEXT");
      const qsizetype eq = f.indexOf(u'=');
      int field = -1;
      for (int k = 0; k < kFilterFieldCount && eq > 0; ++k)
        if (f.left(eq) == QLatin1String(kFieldNames[k])) field = k;
      if (field < 0) return QStringLiteral("unknown filter '%1' (FIELD=TEXT, FIELD one of title, artist, album, "
                                           "year, genre, comment, time, filename)").arg(f);
      a.filters.emplace_back(field, f.mid(eq + 1));
    } else {
      return QStringLiteral("unknown option '%1'").arg(w);
    }
  }
  return {};
}

// Options a command does not take are refused rather than ignored.
QString CheckOptions(const TArgs& a) {
  const bool scan = a.command == QLatin1String("scan"), exp = a.command == QLatin1String("export");
  const bool removable = a.command == QLatin1String("missing") || a.command == QLatin1String("dupes");
  if (!scan && (a.audio || a.video || a.onlyNew || a.countTime))
    return QStringLiteral("--audio, --video, --only-new and --count-time belong to scan");
  if (!removable && a.remove) return QStringLiteral("--remove belongs to missing and dupes");
  if (!exp && !a.filters.empty()) return QStringLiteral("--filter belongs to export");
  if ((scan || exp) && a.output.isEmpty()) return QStringLiteral("%1 needs -o FILE").arg(a.command);
  if (!scan && !exp && !a.output.isEmpty()) return QStringLiteral("-o belongs to scan and export");
  if (scan && a.positional.isEmpty()) return QStringLiteral("scan needs at least one folder");
  if (!scan && a.positional.size() != 1) return QStringLiteral("%1 needs exactly one LIBRARY").arg(a.command);
  return {};
}

// Opens an existing library; false (with the line to print) when it is missing,
// of an unknown kind or cannot be read.
bool OpenExisting(const QString& name, TBaseLibrary& lib, QString& error) {
  const QFileInfo fi(name);
  if (!fi.exists()) return error = QStringLiteral("no library '%1'").arg(name), false;
  if (!fi.isFile()) return error = QStringLiteral("'%1' is not a file").arg(name), false;
  if (!IsXmlLibraryName(name) && !IsDfsLibraryName(name))
    return error = QStringLiteral("'%1' is not a library (.xml or .dfs)").arg(name), false;
  QString reason;
  if (!lib.Open(name, &reason)) return error = QStringLiteral("cannot read library '%1': %2").arg(name, reason), false;
  return true;
}

bool Save(TBaseLibrary& lib, const QString& name, QString& error) {
  QString reason;
  if (lib.SaveAs(name, &reason)) return true;
  error = QStringLiteral("cannot write library '%1': %2").arg(name, reason);
  return false;
}

int Scan(const TArgs& a) {
  if (!IsXmlLibraryName(a.output)) return BadArguments(QStringLiteral("the library written must be an .xml file"));
  for (const QString& f : a.positional)
    if (!QFileInfo(f).isDir()) return BadArguments(QStringLiteral("'%1' is not a folder").arg(f));
  TBaseLibrary lib;
  QString error;
  if (QFileInfo::exists(a.output) && !OpenExisting(a.output, lib, error)) return Fail(error);
  TProgress progress;
  const std::atomic<bool> cancel{false};
  TScanReport report;
  TAddOptions options;
  options.types = {a.audio || !a.video, a.video};
  options.skipKnown = a.onlyNew;
  const size_t before = lib.List().Count();
  // The duplicate check is against the library as it was before this scan.
  const QSet<QString> known = LibraryFileNames(lib.List());
  TAddResult added;
  for (const QString& folder : a.positional) {
    const TAddResult r = ScanAndAdd(
        lib.List(), QFileInfo(folder).absoluteFilePath(), options, known, cancel, cancel,
        [&](const QString& dir, size_t found) { progress.Show(QStringLiteral("%1 files  %2").arg(found).arg(dir)); },
        [&](size_t done, size_t total) { progress.Show(QStringLiteral("reading tags %1 / %2").arg(done).arg(total)); },
        &report);
    added.added += r.added;
    added.unreadable += r.unreadable;
  }
  if (a.countTime && added.added > 0) {
    // Only the new entries: they are the shown rows from here on.
    lib.List().ResetFilter();
    TFilterResult only;
    only.generation = lib.List().Generation();
    only.active = true;
    for (size_t p = before; p < lib.List().Count(); ++p) only.rows.push_back(uint32_t(p));
    lib.List().ApplyFilter(std::move(only));
    CountLibraryTime(lib, true, cancel, [&](size_t done, size_t total) {
      progress.Show(QStringLiteral("measuring durations %1 / %2").arg(done).arg(total));
    });
    lib.List().ResetFilter();
  }
  progress.Done();
  if (!Save(lib, a.output, error)) return Fail(error);
  for (size_t p = before; p < lib.List().Count(); ++p) PrintJson(EntryJson(lib.List().At(p)));
  int code = 0;
  for (const QString& f : added.unreadable) {
    std::fprintf(stderr, "airvane-library: cannot read '%s' (added by its file name)\n", qPrintable(f));
    code = 1;
  }
  for (const QString& f : report.unencodable) {
    std::fprintf(stderr, "airvane-library: skipped '%s': the name is not valid UTF-8\n", qPrintable(f));
    code = 1;
  }
  for (const QString& f : report.unreadableFolders) {
    std::fprintf(stderr, "airvane-library: cannot read the folder '%s'\n", qPrintable(f));
    code = 1;
  }
  return code;
}

int RemoveRows(TBaseLibrary& lib, const QString& name, const std::vector<size_t>& rows, bool remove) {
  for (const size_t r : rows) PrintJson(EntryJson(lib.List().Shown(r)));
  if (!remove || rows.empty()) return 0;
  lib.List().RemoveShownRows(rows);
  QString error;
  if (!Save(lib, name, error)) return Fail(error);
  return 0;
}

int Run(const TArgs& a) {
  if (a.command == QLatin1String("scan")) return Scan(a);
  const QString name = a.positional.front();
  TBaseLibrary lib;
  QString error;
  if (!OpenExisting(name, lib, error)) return Fail(error);
  if ((a.remove || a.command == QLatin1String("update")) && !IsXmlLibraryName(name))
    return Fail(QStringLiteral("'%1' cannot be written: only .xml libraries are").arg(name));
  TProgress progress;
  const std::atomic<bool> cancel{false};
  const auto show = [&](const char* what) {
    return [&progress, what](size_t done, size_t total) {
      progress.Show(QStringLiteral("%1 %2 / %3").arg(QLatin1String(what)).arg(done).arg(total));
    };
  };
  if (a.command == QLatin1String("missing")) {
    const std::vector<size_t> rows = MissingRows(lib.List(), show("checking files"));
    progress.Done();
    return RemoveRows(lib, name, rows, a.remove);
  }
  if (a.command == QLatin1String("dupes")) {
    const std::vector<size_t> rows = *DuplicateRows(lib.List(), cancel, show("comparing"));
    progress.Done();
    return RemoveRows(lib, name, rows, a.remove);
  }
  if (a.command == QLatin1String("update")) {
    std::vector<TPlaylistEntry> before(lib.List().Slots());
    const size_t changed = UpdateLibraryInfo(lib, cancel, show("reading tags"));
    progress.Done();
    for (size_t p = 0; p < lib.List().Count(); ++p)
      if (!SameStoredFields(lib.List().At(p), before[lib.List().Order()[p]])) PrintJson(EntryJson(lib.List().At(p)));
    int code = 0;
    for (size_t p = 0; p < lib.List().Count(); ++p)
      if (!EntryFileExists(lib.List().At(p).filename)) {
        std::fprintf(stderr, "airvane-library: cannot read '%s'\n", qPrintable(lib.List().At(p).filename));
        code = 1;
      }
    if (changed > 0 && !Save(lib, name, error)) return Fail(error);
    return code;
  }
  if (a.command == QLatin1String("export")) {
    TFilterTexts texts;
    for (const auto& [field, text] : a.filters) {
      if (!texts[size_t(field)].isEmpty())
        return BadArguments(QStringLiteral("--filter %1 given twice").arg(QLatin1String(kFieldNames[field])));
      texts[size_t(field)] = text;
    }
    lib.List().Filter(texts);
    const std::vector<const TPlaylistEntry*> taken = TakenEntries(lib.List(), TakenRows(lib.List().ShownCount(), {}));
    if (!SavePlaylist(a.output, std::span<const TPlaylistEntry* const>(taken), &error,
                      [](const QString& line) { std::fprintf(stderr, "airvane-library: left out %s\n", qPrintable(line)); }))
      return Fail(QStringLiteral("cannot write the playlist '%1': %2").arg(a.output, error));
    return 0;
  }
  if (a.command == QLatin1String("stats")) {
    const TDurationTotal total = lib.List().LibraryTotal();
    qint64 bytes = 0, unknown = 0;
    QSet<QString> artists;
    for (const TPlaylistEntry& e : lib.List().Slots()) {
      bytes += e.size;
      unknown += e.time == 0;
      if (!TrimBlanks(e.artist).isEmpty()) artists.insert(TrimBlanks(e.artist));
    }
    QJsonObject o;
    o["library"] = name;
    o["tracks"] = qint64(lib.List().Count());
    o["duration"] = qint64(total.ms);
    o["durationText"] = FormatTotal(total);
    o["unknownDurations"] = unknown;
    o["filesize"] = bytes;
    o["artists"] = qint64(artists.size());
    PrintJson(o);
    return 0;
  }
  return BadArguments(QStringLiteral("unknown command '%1'").arg(a.command));
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  QCoreApplication app(argc, argv);
  QStringList words = ProgramArguments(argc, argv);
  if (words.isEmpty()) return BadArguments(QStringLiteral("no command given"));
  TArgs a;
  a.command = words.takeFirst();
  static const QStringList commands{"scan", "missing", "dupes", "update", "export", "stats"};
  if (!commands.contains(a.command)) return BadArguments(QStringLiteral("unknown command '%1'").arg(a.command));
  QString error = Parse(words, a);
  if (error.isEmpty()) error = CheckOptions(a);
  if (!error.isEmpty()) return BadArguments(error);
  return Run(a);
}
