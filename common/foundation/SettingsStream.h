#pragma once
// Saving and loading settings objects (SettingsObject.h) in the component text
// format that every program of the suite, the main player included, reads and
// writes:
//
//   object TBaseIni
//     ListColor = clWindow
//     LastBaseName = '---'
//     Col_List = <
//       item
//         Width = 120
//       end>
//   end
//
// Lines end with CR LF. Strings are ASCII: every character outside 32..127 and
// the apostrophe are written as #<UTF-16 code>, so settings files carry no
// byte-order mark.
#include <QByteArray>
#include <QObject>
#include <QString>

// Writes the object to fileName through a temporary file in the same folder
// that replaces the old file only once the whole text is on disk: a failed save
// leaves the previous file as it was. A read-only existing file is not replaced.
// False with a message in *error when the file could not be written.
bool SaveSettingsObject(const QObject& object, const QString& fileName, QString* error = nullptr);

// Reads fileName into the existing object. Never reports anything: a missing or
// unreadable file, a wrong encoding or a syntax error changes nothing; an unknown
// key or a value that does not fit stops the assignment there, keeping what was
// assigned before. True only when the whole file was assigned. A name that leads to
// something other than a regular file, or a file larger than 16 MB, is not read;
// error (when given) receives the reason of any failure.
bool LoadSettingsObject(QObject& object, const QString& fileName, QString* error = nullptr);

// The text SaveSettingsObject writes (CR LF line ends, with the UTF-8 mark first
// only when a name needs non-ASCII characters).
QByteArray SettingsObjectToText(const QObject& object);

// LoadSettingsObject on text in memory; *error receives the reason the load
// stopped ("Property X does not exist", "Invalid property value",
// "Line too long", ...).
bool LoadSettingsObjectFromText(QObject& object, const QByteArray& text, QString* error = nullptr);
