#include "IcyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace airvane::test {

namespace {

constexpr int MaxConnections = 64;  // the tests make a handful; a runaway client stops here
constexpr int PollMs = 20;

}  // namespace

TIcyServer::TIcyServer() = default;

TIcyServer::~TIcyServer() {
  FStop = true;
  if (FListen >= 0) ::shutdown(FListen, SHUT_RDWR);
  if (FAcceptThread.joinable()) FAcceptThread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard guard(FLock);
    for (int fd : FOpen) ::shutdown(fd, SHUT_RDWR);
    connections.swap(FConnections);
  }
  for (std::thread& t : connections) t.join();
  if (FListen >= 0) ::close(FListen);
}

void TIcyServer::AddRoute(const QByteArray& path, TIcyRoute route) { FRoutes[path] = std::move(route); }

bool TIcyServer::Start() {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListen < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return false;
  if (::listen(FListen, 16) < 0) return false;
  socklen_t len = sizeof addr;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
  FPort = ntohs(addr.sin_port);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

QString TIcyServer::Url(const QString& path) const {
  return QString("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

int TIcyServer::Requests(const QByteArray& path) const {
  std::lock_guard guard(FLock);
  return int(std::count(FPaths.begin(), FPaths.end(), path));
}

std::vector<QByteArray> TIcyServer::RequestPaths() const {
  std::lock_guard guard(FLock);
  return FPaths;
}

int TIcyServer::RefusingPort() {
  // Bind a port, then let it go: nothing listens there afterwards.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

void TIcyServer::AcceptLoop() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, PollMs) <= 0) continue;
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard guard(FLock);
    if (FConnections.size() >= MaxConnections || FStop) {
      ::close(fd);
      continue;
    }
    FOpen.push_back(fd);
    FConnections.emplace_back([this, fd] {
      Serve(fd);
      std::lock_guard inner(FLock);
      FOpen.erase(std::find(FOpen.begin(), FOpen.end(), fd));
      ::close(fd);
    });
  }
}

bool TIcyServer::SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    if (FStop) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, PollMs) <= 0) continue;
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool TIcyServer::Hold(int fd) {
  while (!FStop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, PollMs) <= 0) continue;
    char sink[256];
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the client went
  }
  return false;
}

void TIcyServer::Serve(int fd) {
  QByteArray request;
  while (!request.contains("\r\n\r\n")) {
    if (FStop || request.size() > 16384) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, PollMs) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    request.append(buf, n);
  }
  const QByteArray firstLine = request.left(request.indexOf("\r\n"));
  const QList<QByteArray> parts = firstLine.split(' ');
  const QByteArray path = parts.size() >= 2 ? parts[1] : QByteArray();
  const bool wantsMeta = request.toLower().contains("\r\nicy-metadata: 1");
  {
    std::lock_guard guard(FLock);
    FPaths.push_back(path);
  }
  const auto it = FRoutes.find(path);
  if (it == FRoutes.end()) {
    const QByteArray answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    SendAll(fd, answer.constData(), size_t(answer.size()));
    return;
  }
  const TIcyRoute& route = it->second;
  if (route.silent) {
    Hold(fd);
    return;
  }
  const int metaInt = wantsMeta ? route.metaInt : 0;
  QByteArray head = route.statusLine + "\r\n";
  head += "Content-Type: " + route.contentType + "\r\n";
  for (const QByteArray& h : route.headers) head += h + "\r\n";
  if (metaInt > 0) head += "icy-metaint: " + QByteArray::number(metaInt) + "\r\n";
  head += "\r\n";
  if (!SendAll(fd, head.constData(), size_t(head.size()))) return;

  // Audio in pieces up to the next metadata point; each point carries the
  // title in force there when it differs from the last one sent, else an empty block.
  const int64_t total = route.body.size();
  int64_t sent = 0;
  QByteArray lastTitle;
  const int chunk = route.bytesPerSecond > 0 ? std::max(route.bytesPerSecond / 50, 1) : 16384;
  auto nextPace = std::chrono::steady_clock::now();
  while (sent < total) {
    if (route.stallAfter >= 0 && sent >= route.stallAfter) {
      Hold(fd);
      return;
    }
    int64_t piece = std::min<int64_t>(chunk, total - sent);
    if (metaInt > 0) piece = std::min<int64_t>(piece, metaInt - sent % metaInt);
    if (route.stallAfter >= 0) piece = std::min<int64_t>(piece, route.stallAfter - sent);
    if (route.bytesPerSecond > 0) {
      std::this_thread::sleep_until(nextPace);
      nextPace += std::chrono::microseconds(piece * 1000000 / route.bytesPerSecond);
    }
    if (!SendAll(fd, route.body.constData() + sent, size_t(piece))) return;
    sent += piece;
    if (metaInt > 0 && sent % metaInt == 0) {
      QByteArray title;
      for (const auto& [offset, text] : route.titles)
        if (offset <= sent) title = text;
      QByteArray block(1, '\0');
      if (title != lastTitle) {
        lastTitle = title;
        const int n16 = int((title.size() + 15) / 16);
        block[0] = char(n16);
        block += title;
        block += QByteArray(n16 * 16 - title.size(), '\0');
      }
      if (!SendAll(fd, block.constData(), size_t(block.size()))) return;
    }
  }
  // The end of the body ends the stream: the connection closes.
}

}  // namespace airvane::test
