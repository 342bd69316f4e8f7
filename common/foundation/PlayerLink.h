#pragma once
// The companions' side of the contract with the suite's main player: message
// numbers, the values both sides agree on, the hand-off playlists, and the
// library's export sequence.
#include <QString>
#include <cstdint>
#include <functional>

#include "MessageBus.h"

// Message numbers (WM_USER is 1024).
enum : uint32_t {
  WM_GEN_CLOSE = 1124,       // player -> generator: close as if the close button were pressed
  WM_GEN_ATTACH = 1127,      // player -> generator: wParam player handle, lParam handshake code
  WM_BASE_SHOW = 1128,       // player -> library: show the main window (of a library started hidden)
  WM_PLAYLIST_READY = 1129,  // library or generator -> player: take the sender's hand-off file
  WM_GEN_ACTIVATE = 1130,    // liveness query (library -> player, player -> generator)
};

// Values fixed with the player. They tell the two sides apart and keep a
// stray program from attaching; they are no secret (only same-user peers can
// reach an endpoint at all).
constexpr int32_t kPlayerLivenessValue = 0x41565031;     // the player's answer to 1130
constexpr int32_t kGeneratorLivenessValue = 0x41564731;  // the generator's answer to 1130
constexpr int32_t kHandshakeCode = 0x41564831;           // lParam of 1127 that keeps the generator open

// The text every main window of the suite carries in its title.
inline const char* const kProductName = "Airvane";

// Title of the library's endpoint: it holds no product name, so the player's
// window search never takes the library for the player.
inline const char* const kBaseEndpointTitle = "TBase_main_window";
// The library's answers to WM_BASE_SHOW: the window was hidden and is shown
// now, or it was visible already.
constexpr int32_t kBaseShownValue = 1;
constexpr int32_t kBaseWasVisibleValue = 2;

// Hand-off playlists, relative to the data folder.
inline const char* const kLibraryHandoffFile = "Temp/DBTemp.m3u";
inline const char* const kGeneratorHandoffFile = "Temp/Stack.m3u";

// wParam of 1129 names the sender.
enum : int64_t { kHandoffFromGenerator = 0, kHandoffFromLibrary = 1 };

// Insertion modes of the library's hand-off.
enum TInsertionMode : int32_t { imToEnd = 1, imAfterPlaying = 2, imAfterCursor = 3 };

// lParam of the library's 1129: low 16 bits 1, high 16 bits the insertion mode.
constexpr int64_t LibraryHandoffParam(int32_t mode) { return int64_t(mode) * 65536 + 1; }

// Time the library waits for the player's liveness answer.
constexpr int kPlayerQueryTimeoutMs = 2000;

// Whether window answers the liveness query with the player's value within timeoutMs.
bool AnswersAsPlayer(platform::THandle window, int timeoutMs = kPlayerQueryTimeoutMs);

// The first endpoint in creation order whose title (its first 99 characters)
// holds the product name and that answers as the player; 0 when none does.
// The suite's other windows carry the product name too, so the title alone
// does not make a player.
platform::THandle FindPlayerWindow(int timeoutMs = kPlayerQueryTimeoutMs);

// The library's export to the player: writeHandoff writes the hand-off file
// (false stops the export); then the player is asked whether it is alive, a
// new player window is searched for when it does not answer correctly, and
// 1129 is posted. playerWindow is updated by the search. Returns true when the
// notification was delivered.
bool ExportToPlayer(platform::THandle& playerWindow, int32_t insertionMode, const std::function<bool()>& writeHandoff);
