#include "PlayerLink.h"

#include "BaseType.h"

bool AnswersAsPlayer(platform::THandle window, int timeoutMs) {
  int32_t answer = 0;
  return window != 0 && platform::SendBusMessage(window, WM_GEN_ACTIVATE, 0, 0, timeoutMs, &answer) &&
         answer == kPlayerLivenessValue;
}

platform::THandle FindPlayerWindow(int timeoutMs) {
  for (const platform::TEndpointInfo& e : platform::EnumEndpoints())
    if (e.title.left(99).contains(QLatin1String(kProductName)) && AnswersAsPlayer(e.handle, timeoutMs))
      return e.handle;
  return 0;
}

bool ExportToPlayer(platform::THandle& playerWindow, int32_t insertionMode, const std::function<bool()>& writeHandoff) {
  if (!writeHandoff()) return false;
  if (!AnswersAsPlayer(playerWindow)) {
    if (const platform::THandle found = FindPlayerWindow()) playerWindow = found;
  }
  return platform::PostBusMessage(playerWindow, WM_PLAYLIST_READY, kHandoffFromLibrary,
                                  LibraryHandoffParam(insertionMode));
}

bool SendCopyData(uint32_t window, const QString& text, uint32_t tag) {
  // The text with its terminating zero character and two bytes more, as the
  // receivers of this message have always been given it.
  QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  bytes.append(4, '\0');
  return platform::SendBusData(window, tag, bytes, 5000);
}
