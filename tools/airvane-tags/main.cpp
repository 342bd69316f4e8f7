// airvane-tags: the track info reader and writer for station engineers'
// batch work and scripts.
//   airvane-tags read [--flags N] FILE...
//   airvane-tags write FILE --set FIELD=VALUE ... [--flags N]
//   airvane-tags remove-custom FILE...
// "read" prints one JSON object per line and file. Exit status: 0 on success,
// 1 when a file is missing or the writer failed, 2 on bad arguments.
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <vector>

#include "BaseType.h"
#include "TagFile.h"
#include "TagMessages.h"
#include "TrackInfo.h"

namespace {

enum class TFieldKind { Bool, TagType, Text, Int32, UInt32, Int64 };

struct TField {
  const char* name;
  TFieldKind kind;
  bool TPlaylistEntry::*boolField = nullptr;
  TTagType TPlaylistEntry::*tagField = nullptr;
  QString TPlaylistEntry::*textField = nullptr;
  int32_t TPlaylistEntry::*intField = nullptr;
  uint32_t TPlaylistEntry::*uintField = nullptr;
  int64_t TPlaylistEntry::*int64Field = nullptr;
};

TField Text(const char* n, QString TPlaylistEntry::*f) { return {n, TFieldKind::Text, nullptr, nullptr, f}; }
TField Int(const char* n, int32_t TPlaylistEntry::*f) {
  return {n, TFieldKind::Int32, nullptr, nullptr, nullptr, f};
}

// The record's fields in declaration order.
const std::vector<TField>& Fields() {
  static const std::vector<TField> fields = {
      {"hastag", TFieldKind::Bool, &TPlaylistEntry::hastag},
      {"tagtype", TFieldKind::TagType, nullptr, &TPlaylistEntry::tagtype},
      Text("title", &TPlaylistEntry::title),
      Text("artist", &TPlaylistEntry::artist),
      Text("album", &TPlaylistEntry::album),
      Text("year", &TPlaylistEntry::year),
      Text("comment", &TPlaylistEntry::comment),
      Text("genre", &TPlaylistEntry::genre),
      Text("filename", &TPlaylistEntry::filename),
      {"time", TFieldKind::UInt32, nullptr, nullptr, nullptr, nullptr, &TPlaylistEntry::time},
      {"size", TFieldKind::Int64, nullptr, nullptr, nullptr, nullptr, nullptr, &TPlaylistEntry::size},
      Int("bitrate", &TPlaylistEntry::bitrate),
      Text("BPM", &TPlaylistEntry::BPM),
      Int("Rating", &TPlaylistEntry::Rating),
      Int("Gender", &TPlaylistEntry::Gender),
      Text("DateAdded", &TPlaylistEntry::DateAdded),
      Text("DateLastPlayed", &TPlaylistEntry::DateLastPlayed),
      Int("PlayCount", &TPlaylistEntry::PlayCount),
      Int("Intro", &TPlaylistEntry::Intro),
      Int("Outro", &TPlaylistEntry::Outro),
      Int("CueIn", &TPlaylistEntry::CueIn),
      Int("CueOut", &TPlaylistEntry::CueOut),
      Int("FadeIn", &TPlaylistEntry::FadeIn),
      Int("FadeOut", &TPlaylistEntry::FadeOut),
      Int("MixPoint", &TPlaylistEntry::MixPoint),
      Text("Language", &TPlaylistEntry::Language),
      Int("TrackLen", &TPlaylistEntry::TrackLen),
  };
  return fields;
}

void Print(FILE* out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

QString JsonString(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '"' || u == '\\') {
      out += QLatin1Char('\\');
      out += c;
    } else if (u < 0x20) {
      out += QString::asprintf("\\u%04x", unsigned(u));
    } else {
      out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

QString JsonLine(const QString& fileName, bool result, const TPlaylistEntry& e) {
  QString line = QStringLiteral("{\"file\":") + JsonString(fileName) + QStringLiteral(",\"result\":") +
                 (result ? QStringLiteral("true") : QStringLiteral("false"));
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

bool CheckExists(const QString& fileName) {
  if (tagio::FileExists(fileName)) return true;
  Print(stderr, QStringLiteral("airvane-tags: %1: no such file\n").arg(fileName));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QFile::decodeName(argv[i]);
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
      const bool exists = CheckExists(file);
      const bool result = ReadTrackInfo(file, entry, nullptr, flags < 0 ? rfCustomFields : flags);
      Print(stdout, JsonLine(file, result, entry));
      if (!exists) status = 1;
    }
    std::fflush(stdout);
    return status;
  }
  if (command == QLatin1String("write")) {
    if (files.size() != 1) return BadArguments(QStringLiteral("write needs exactly one file"));
    TPlaylistEntry entry;
    const QString& file = files.first();
    TPlaylistEntry probe;
    QString error;
    for (const QString& s : sets)
      if (!ApplyField(probe, s, error)) return BadArguments(error);
    if (!CheckExists(file)) return 1;
    ReadTrackInfo(file, entry, nullptr, rfCustomFields);
    entry.hastag = true;
    for (const QString& s : sets) ApplyField(entry, s, error);
    return WriteTrackInfo(file, entry, flags < 0 ? wfCustomFields : flags) ? 0 : 1;
  }
  if (command == QLatin1String("remove-custom")) {
    if (files.isEmpty()) return BadArguments(QStringLiteral("remove-custom needs at least one file"));
    if (flags >= 0) return BadArguments(QStringLiteral("--flags is not used by remove-custom"));
    int status = 0;
    for (const QString& file : files) {
      TPlaylistEntry entry;
      if (!CheckExists(file) || !WriteTrackInfo(file, entry, wfRemoveCustom)) status = 1;
    }
    return status;
  }
  return BadArguments(QStringLiteral("unknown command \"%1\"").arg(command));
}
