#pragma once
// File names in the JSON output of the command-line tools. A file system name is a
// string of bytes; JSON text is Unicode. A name whose bytes are valid UTF-8 (as the
// file-name codec decodes and encodes them unchanged) is written as text under its
// key, and that is all. Any other name is written as text too, for people to read,
// with each undecodable byte shown as U+FFFD, and exactly, as the base64 of its bytes,
// under the key followed by "Bytes":
//
//   {"file":"/music/caf\ufffd.mp3","fileBytes":"L211c2ljL2NhZukubXAz", ...}
//
// A reader takes "<key>Bytes" when it is there, else the text encoded as UTF-8.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// True when the file-name codec gives back exactly these bytes (valid UTF-8).
bool FileNameRoundTrips(const QByteArray& nativeName);

// Sets object[key] (and object[key + "Bytes"] for a name that is not valid UTF-8).
void PutJsonFileName(QJsonObject& object, const QString& key, const QByteArray& nativeName);

// The native bytes of a name PutJsonFileName wrote; empty when key is missing.
QByteArray JsonFileNameBytes(const QJsonObject& object, const QString& key);
