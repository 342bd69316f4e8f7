// airvane-tags: the track info reader and writer for station engineers'
// batch work and scripts.
//   airvane-tags read [--flags N] FILE...
//   airvane-tags write FILE --set FIELD=VALUE ... [--flags N]
//   airvane-tags remove-custom FILE...
// "read" prints one JSON object per line and file. "write" stores only the
// fields its --set options name. File names are taken byte for byte; in the
// JSON output a byte of a name that is not valid UTF-8 appears as the escape
// \udc80 + (byte - 0x80), and such a name also gets "fileBytes", the base64 of
// its bytes, as every tool of the suite writes it (JsonFileName.h). Exit status: 0 on success, 1 when a file cannot be
// read or written (the reason on standard error), 2 on bad arguments.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include "BaseType.h"
#include "CommandLine.h"
#include "JsonFileName.h"
#include "FileTypes.h"
#include "TagFile.h"
#include "TagMessages.h"
#include "TrackInfo.h"

namespace {

enum class TFieldKind { Bool, TagType, Text, Int32, UInt32, Int64 };

struct TField {
  const char* name;
  TFieldKind kind;
  uint32_t stored = 0;  // the writer's field bit; 0 for fields no tag holds
  bool TPlaylistEntry::*boolField = nullptr;
  TTagType TPlaylistEntry::*tagField = nullptr;
  QString TPlaylistEntry::*textField = nullptr;
  int32_t TPlaylistEntry::*intField = nullptr;
  uint32_t TPlaylistEntry::*uintField = nullptr;
  int64_t TPlaylistEntry::*int64Field = nullptr;
};

TField Text(const char* n, QString TPlaylistEntry::*f, uint32_t bit = 0) {
  return {n, TFieldKind::Text, bit, nullptr, nullptr, f};
}
TField Int(const char* n, int32_t TPlaylistEntry::*f, uint32_t bit = 0) {
  return {n, TFieldKind::Int32, bit, nullptr, nullptr, nullptr, f};
}

// The record's fields in declaration order.
const std::vector<TField>& Fields() {
  static const std::vector<TField> fields = {
      {"hastag", TFieldKind::Bool, 0, &TPlaylistEntry::hastag},
      {"tagtype", TFieldKind::TagType, 0, nullptr, &TPlaylistEntry::tagtype},
      Text("title", &TPlaylistEntry::title, tfTitle),
      Text("artist", &TPlaylistEntry::artist, tfArtist),
      Text("album", &TPlaylistEntry::album, tfAlbum),
      Text("year", &TPlaylistEntry::year, tfYear),
      Text("comment", &TPlaylistEntry::comment, tfComment),
      Text("genre", &TPlaylistEntry::genre, tfGenre),
      Text("filename", &TPlaylistEntry::filename),
      {"time", TFieldKind::UInt32, 0, nullptr, nullptr, nullptr, nullptr, &TPlaylistEntry::time},
      {"size", TFieldKind::Int64, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &TPlaylistEntry::size},
      Int("bitrate", &TPlaylistEntry::bitrate),
      Text("BPM", &TPlaylistEntry::BPM, tfBPM),
      Int("Rating", &TPlaylistEntry::Rating, tfRating),
      Int("Gender", &TPlaylistEntry::Gender, tfGender),
      Text("DateAdded", &TPlaylistEntry::DateAdded),
      Text("DateLastPlayed", &TPlaylistEntry::DateLastPlayed, tfDateLastPlayed),
      Int("PlayCount", &TPlaylistEntry::PlayCount, tfPlayCount),
      Int("Intro", &TPlaylistEntry::Intro, tfIntro),
      Int("Outro", &TPlaylistEntry::Outro, tfOutro),
      Int("CueIn", &TPlaylistEntry::CueIn, tfCueIn),
      Int("CueOut", &TPlaylistEntry::CueOut, tfCueOut),
      Int("FadeIn", &TPlaylistEntry::FadeIn, tfFadeIn),
      Int("FadeOut", &TPlaylistEntry::FadeOut, tfFadeOut),
      Int("MixPoint", &TPlaylistEntry::MixPoint, tfMixPoint),
      Text("Language", &TPlaylistEntry::Language, tfLanguage),
      Int("TrackLen", &TPlaylistEntry::TrackLen, tfTrackLen),
  };
  return fields;
}

// File names that are not valid UTF-8 go out as the bytes they came in as.
void Print(FILE* out, const QString& text) {
  const QByteArray bytes = tagio::EncodeFileName(text);
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

QString JsonString(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    const bool pairStart = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    if (pairStart) {
      out += c;
      out += text.at(++i);
    } else if (u == '"' || u == '\\') {
      out += QLatin1Char('\\');
      out += c;
    } else if (u < 0x20 || c.isSurrogate()) {
      // Control characters, and the lone surrogates that stand for the bytes
      // of a name that is not UTF-8, as escapes.
      out += QString::asprintf("\\u%04x", unsigned(u));
    } else {
      out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

QString JsonLine(const QString& fileName, bool result, const TPlaylistEntry& e) {
  QString line = QStringLiteral("{\"file\":") + JsonString(fileName);
  const QByteArray native = tagio::EncodeFileName(fileName);
  if (!FileNameRoundTrips(native))
    line += QStringLiteral(",\"fileBytes\":\"") + QString::fromLatin1(native.toBase64()) + QLatin1Char('"');
  line += QStringLiteral(",\"result\":") + (result ? QStringLiteral("true") : QStringLiteral("false"));
  for (const TField& f : Fields()) {
    line += QStringLiteral(",\"") + QLatin1String(f.name) + QStringLiteral("\":");
    switch (f.kind) {
      case TFieldKind::Bool:
        line += e.*f.boolField ? QStringLiteral("true") : QStringLiteral("false");
        break;
      case TFieldKind::TagType:
        line += QString::number(int(e.*f.tagField));
        break;
      case TFieldKind::Text:
        line += JsonString(e.*f.textField);
        break;
      case TFieldKind::Int32:
        line += QString::number(e.*f.intField);
        break;
      case TFieldKind::UInt32:
        line += QString::number(e.*f.uintField);
        break;
      case TFieldKind::Int64:
        line += QString::number(e.*f.int64Field);
        break;
    }
  }
  return line + QStringLiteral("}\n");
}

int BadArguments(const QString& message) {
  Print(stderr, QStringLiteral("airvane-tags: ") + message + QLatin1Char('\n'));
  return 2;
}

int Usage() {
  Print(stderr, QStringLiteral("usage: airvane-tags read [--flags N] FILE...\n"
                               "       airvane-tags write FILE --set FIELD=VALUE ... [--flags N]\n"
                               "       airvane-tags remove-custom FILE...\n"));
  return 2;
}

// Sets one field from its text; false with a message naming the problem.
bool ApplyField(TPlaylistEntry& e, const QString& assignment, QString& error) {
  const qsizetype eq = assignment.indexOf(QLatin1Char('='));
  if (eq <= 0) {
    error = QStringLiteral("--set needs FIELD=VALUE, got \"%1\"").arg(assignment);
    return false;
  }
  const QString name = assignment.left(eq);
  const QString value = assignment.mid(eq + 1);
  for (const TField& f : Fields()) {
    if (name != QLatin1String(f.name)) continue;
    bool ok = true;
    switch (f.kind) {
      case TFieldKind::Bool:
        if (value == QLatin1String("true") || value == QLatin1String("1"))
          e.*f.boolField = true;
        else if (value == QLatin1String("false") || value == QLatin1String("0"))
          e.*f.boolField = false;
        else
          ok = false;
        break;
      case TFieldKind::TagType: {
        const int v = value.toInt(&ok);
        ok = ok && v >= ttTag && v <= ttID3v2;
        if (ok) e.*f.tagField = TTagType(v);
        break;
      }
      case TFieldKind::Text:
        e.*f.textField = value;
        break;
      case TFieldKind::Int32:
        e.*f.intField = value.toInt(&ok);
        break;
      case TFieldKind::UInt32:
        e.*f.uintField = value.toUInt(&ok);
        break;
      case TFieldKind::Int64:
        e.*f.int64Field = value.toLongLong(&ok);
        break;
    }
    if (!ok) error = QStringLiteral("field %1: \"%2\" is not a valid value").arg(name, value);
    return ok;
  }
  error = QStringLiteral("unknown field \"%1\"").arg(name);
  return false;
}

bool ParseFlags(const QString& text, int& flags) {
  bool ok = false;
  flags = text.toInt(&ok);
  return ok && flags >= 0;
}

void Say(const QString& fileName, const QString& text) {
  Print(stderr, QStringLiteral("airvane-tags: %1: %2\n").arg(fileName, text));
}

// A file the tools can read: a regular file that opens. Otherwise the cause
// goes to standard error.
bool CheckReadable(const QString& fileName) {
  tagio::TFileSource source;
  if (source.Open(fileName)) return true;
  const int error = source.OpenError();
  Say(fileName, error == EINVAL ? QStringLiteral("not a regular file") : tagio::ErrorCause(error));
  return false;
}

bool IsLineIn(const QString& fileName) {
  return QFileInfo(fileName).fileName().compare(QLatin1String("line.in"), Qt::CaseInsensitive) == 0;
}

int Write(const QString& file, const QStringList& sets, int flags) {
  TPlaylistEntry entry;
  entry.hastag = true;
  uint32_t fields = 0;
  QString error;
  for (const QString& s : sets) {
    if (!ApplyField(entry, s, error)) return BadArguments(error);
    const QString name = s.left(s.indexOf(QLatin1Char('=')));
    for (const TField& f : Fields())
      if (name == QLatin1String(f.name)) fields |= f.stored;
  }
  if (!CheckReadable(file)) return 1;
  const QString suffix = QFileInfo(file).suffix();
  if (!IsLineIn(file) && (suffix.isEmpty() || !IsMediaExtension(QLatin1Char('.') + suffix))) {
    Say(file, QStringLiteral("not a media file; nothing was written"));
    return 1;
  }
  const bool standard = fields & tfStandardFields;
  const bool custom = fields & tfCustomFields;
  if (flags < 0) flags = custom ? (standard ? wfCustomFields : wfCustomOnly) : 0;
  TTrackWriteOptions options;
  options.fields = fields;
  TTrackWriteReport report;
  const bool ok = WriteTrackInfo(file, entry, flags, options, &report);
  for (const QString& problem : report.problems) Print(stderr, QStringLiteral("airvane-tags: %1\n").arg(problem));
  if (!report.droppedFrames.isEmpty())
    Say(file, QStringLiteral("frames of the old ID3v2 tag without a counterpart were dropped: %1")
                  .arg(report.droppedFrames.join(QStringLiteral(", "))));
  if (report.noStandardTag && standard) {
    Say(file, QStringLiteral("this format stores no standard tag here; title, artist, album, year, comment and "
                             "genre were not written"));
    return 1;
  }
  return ok ? 0 : 1;
}

}  // namespace

const TCommandLineSpec kCommandLine{
    QStringLiteral("airvane-tags"),
    QStringLiteral("read [--flags N] FILE... | write FILE --set FIELD=VALUE... [--flags N] | remove-custom FILE..."),
    QStringLiteral("Reads the tags and the suite's per-track fields of audio files as JSON lines, writes them,\n"
                   "or removes the per-track fields."),
    {{QStringLiteral("--flags"), QStringLiteral("N"), QStringLiteral("reader or writer flags")},
     {QStringLiteral("--set"), QStringLiteral("FIELD=VALUE"), QStringLiteral("write: the value of one field")}},
    false,
    {}};

int main(int argc, char** argv) {
  if (const std::optional<int> code = HandleCommandLine(argc, argv, kCommandLine)) return *code;
  QStringList args;
  // Names are taken byte for byte, whatever they hold.
  for (int i = 1; i < argc; ++i) args << tagio::DecodeFileName(QByteArrayView(argv[i]));
  if (args.isEmpty()) return Usage();
  SetTagMessageReporter([](const QString& text, const QString& caption) {
    Print(stderr, QStringLiteral("airvane-tags: %1: %2\n").arg(caption, text));
  });
  const QString command = args.takeFirst();
  QStringList files;
  QStringList sets;
  int flags = -1;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--flags")) {
      if (i + 1 >= args.size()) return BadArguments(QStringLiteral("--flags needs a number"));
      if (!ParseFlags(args[++i], flags))
        return BadArguments(QStringLiteral("--flags: \"%1\" is not a number").arg(args[i]));
    } else if (a == QLatin1String("--set")) {
      if (command != QLatin1String("write")) return BadArguments(QStringLiteral("--set is only for write"));
      if (i + 1 >= args.size()) return BadArguments(QStringLiteral("--set needs FIELD=VALUE"));
      sets << args[++i];
    } else if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
      return BadArguments(QStringLiteral("unknown option \"%1\"").arg(a));
    } else {
      files << a;
    }
  }

  if (command == QLatin1String("read")) {
    if (files.isEmpty()) return BadArguments(QStringLiteral("read needs at least one file"));
    int status = 0;
    for (const QString& file : files) {
      TPlaylistEntry entry;
      const bool readable = CheckReadable(file);
      const bool result = ReadTrackInfo(file, entry, nullptr, flags < 0 ? rfCustomFields : flags);
      Print(stdout, JsonLine(file, result, entry));
      if (!readable) status = 1;
    }
    std::fflush(stdout);
    return status;
  }
  if (command == QLatin1String("write")) {
    if (files.size() != 1) return BadArguments(QStringLiteral("write needs exactly one file"));
    TPlaylistEntry probe;
    QString error;
    for (const QString& s : sets)
      if (!ApplyField(probe, s, error)) return BadArguments(error);
    return Write(files.first(), sets, flags);
  }
  if (command == QLatin1String("remove-custom")) {
    if (files.isEmpty()) return BadArguments(QStringLiteral("remove-custom needs at least one file"));
    if (flags >= 0) return BadArguments(QStringLiteral("--flags is not used by remove-custom"));
    int status = 0;
    for (const QString& file : files) {
      if (!CheckReadable(file)) {
        status = 1;
        continue;
      }
      TPlaylistEntry entry;
      TTrackWriteReport report;
      if (!WriteTrackInfo(file, entry, wfRemoveCustom, TTrackWriteOptions{}, &report)) {
        for (const QString& problem : report.problems)
          Print(stderr, QStringLiteral("airvane-tags: %1\n").arg(problem));
        status = 1;
      }
    }
    return status;
  }
  return BadArguments(QStringLiteral("unknown command \"%1\"").arg(command));
}
