#pragma once
// The texts a radio server sends beside its audio: the ICY headers, the
// metadata blocks with the current title, and the playlist files a station
// address may answer with. Pure functions over the bytes received.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

// Station texts arrive as raw bytes: UTF-8 when they are valid UTF-8, else in
// the installation's legacy code page.
QString DecodeStationText(const QByteArray& raw);

// The title of a metadata block such as "StreamTitle='Artist - Song';StreamUrl='';".
// The title ends at the closing "';", so a ";" or a "'" inside it stays; a block
// cut short ends the title at its last quote. False when the block has no StreamTitle.
bool ParseStreamTitle(const QByteArray& meta, QByteArray& title);

// Header lines "Name: value" (one a line, as FFmpeg's HTTP reader keeps them):
// names lower-cased, values trimmed, in the order received.
std::vector<std::pair<QByteArray, QByteArray>> ParseHeaderLines(const QByteArray& headers);

enum class TPlaylistKind { None, Pls, M3u, Asx };
// What a server's answer is, from its content type and, when that says
// nothing specific, from the address's extension.
TPlaylistKind PlaylistKindOf(const QByteArray& mimeType, const QString& url);
// True when the content type leaves the answer open: a generic or missing
// type, or the ASX type that Windows Media servers also send with a stream.
bool PlaylistNeedsHead(const QByteArray& mimeType);
// The same decision with the first bytes of the answer seen.
TPlaylistKind PlaylistKindOf(const QByteArray& mimeType, const QString& url, const QByteArray& head);
// The first stream address of a playlist, resolved against the playlist's own
// address; empty when it names none.
QString FirstPlaylistEntry(TPlaylistKind kind, const QByteArray& body, const QString& baseUrl);
