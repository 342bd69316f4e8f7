#pragma once
// A small radio server on the loopback address for the stream tests and the
// stream benchmark: ICY or HTTP answers with headers, audio with metadata
// blocks every metaint bytes and titles that change at given byte offsets,
// playlist answers, a server that stalls after some bytes or never answers.
// Plain sockets, one thread per connection; every connection ends when the
// server is destroyed.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace airvane::test {

struct TIcyRoute {
  QByteArray statusLine = "ICY 200 OK";
  std::vector<QByteArray> headers;  // "icy-name: Radio One", sent as given
  QByteArray contentType = "audio/mpeg";
  QByteArray body;  // the audio, or the playlist text
  int metaInt = 0;  // metadata every metaInt audio bytes, when the client asks for it
  // Metadata texts ("StreamTitle='...';") by the audio byte offset from which they hold.
  std::vector<std::pair<int64_t, QByteArray>> titles;
  int64_t stallAfter = -1;  // stop sending after that many audio bytes and hold the connection
  int bytesPerSecond = 0;   // 0 = as fast as the client reads
  bool silent = false;      // read the request and never answer
};

class TIcyServer {
 public:
  TIcyServer();
  ~TIcyServer();
  TIcyServer(const TIcyServer&) = delete;
  TIcyServer& operator=(const TIcyServer&) = delete;

  // Routes are set before Start; an unknown path gets 404.
  void AddRoute(const QByteArray& path, TIcyRoute route);
  bool Start();
  int Port() const { return FPort; }
  QString Url(const QString& path) const;
  // Requests received for the exact request path (as sent, percent-encoding included).
  int Requests(const QByteArray& path) const;
  std::vector<QByteArray> RequestPaths() const;
  // A loopback port where nothing listens: connecting is refused.
  static int RefusingPort();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool SendAll(int fd, const char* data, size_t size);
  bool Hold(int fd);  // waits until the client goes or the server stops

  std::map<QByteArray, TIcyRoute> FRoutes;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FAcceptThread;
  mutable std::mutex FLock;
  std::vector<std::thread> FConnections;
  std::vector<int> FOpen;
  std::vector<QByteArray> FPaths;
};

}  // namespace airvane::test
