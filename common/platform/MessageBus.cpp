#include "MessageBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Frame: magic, kind, msg, wParam, lParam, hasData, dataTag, length, bytes.
// A sent message is answered with one 32-bit integer; a posted one is not.
constexpr uint32_t kMagic = 0x41564231;  // "AVB1"
constexpr uint8_t kSend = 1;
constexpr uint8_t kPost = 2;
constexpr int kHeaderSize = 4 + 1 + 4 + 8 + 8 + 1 + 4 + 4;
constexpr uint32_t kMaxData = 16 * 1024 * 1024;

template <typename T>
void Put(QByteArray& b, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) b.append(char((uint64_t(v) >> (8 * i)) & 0xFF));
}
template <typename T>
T Get(const char* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(uint8_t(p[i])) << (8 * i);
  return T(v);
}

QByteArray EncodeFrame(uint8_t kind, const TBusMessage& m) {
  QByteArray b;
  b.reserve(kHeaderSize + m.data.size());
  Put<uint32_t>(b, kMagic);
  Put<uint8_t>(b, kind);
  Put<uint32_t>(b, m.msg);
  Put<int64_t>(b, m.wParam);
  Put<int64_t>(b, m.lParam);
  Put<uint8_t>(b, m.hasData ? 1 : 0);
  Put<uint32_t>(b, m.dataTag);
  Put<uint32_t>(b, uint32_t(m.data.size()));
  b.append(m.data);
  return b;
}

// Returns false when more bytes are needed; sets bad on a malformed frame.
bool DecodeFrame(const QByteArray& b, uint8_t& kind, TBusMessage& m, bool& bad) {
  bad = false;
  if (b.size() < kHeaderSize) return false;
  const char* p = b.constData();
  if (Get<uint32_t>(p) != kMagic) {
    bad = true;
    return false;
  }
  kind = Get<uint8_t>(p + 4);
  m.msg = Get<uint32_t>(p + 5);
  m.wParam = Get<int64_t>(p + 9);
  m.lParam = Get<int64_t>(p + 17);
  m.hasData = Get<uint8_t>(p + 25) != 0;
  m.dataTag = Get<uint32_t>(p + 26);
  const uint32_t len = Get<uint32_t>(p + 30);
  if (len > kMaxData || (kind != kSend && kind != kPost)) {
    bad = true;
    return false;
  }
  if (b.size() < kHeaderSize + qsizetype(len)) return false;
  m.data = b.mid(kHeaderSize, len);
  return true;
}

bool PeerIsSameUser(qintptr fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

QString SocketPath(THandle h) { return BusFolder() + QString::number(h) + ".sock"; }
QString InfoPath(THandle h) { return BusFolder() + QString::number(h) + ".ep"; }

// Endpoints of this process, so a message to one of them from its own thread
// is delivered by a direct call instead of a socket round trip that would wait
// on the very event loop it blocks.
QMutex gLocalMutex;
QHash<THandle, TMessageEndpoint*> gLocal;

}  // namespace

QString BusFolder() {
  // Checked again whenever XDG_RUNTIME_DIR changes (tests move it).
  static QMutex mutex;
  static QString lastBase = QStringLiteral("\x01");
  static QString lastFolder;
  QMutexLocker lock(&mutex);
  const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base == lastBase) return lastFolder;
  QString dir;
  if (!base.isEmpty() && QDir(base).exists())
    dir = base + "/airvane/";
  else
    dir = QString("/tmp/airvane-%1/").arg(getuid());
  const QByteArray path = QFile::encodeName(dir);
  ::mkdir(path.constData(), 0700);
  struct stat st {};
  // A folder that another user owns or others can enter could let them
  // impersonate an endpoint: refuse it (every later call then fails).
  if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077))
    ::chmod(path.constData(), 0700);
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
    dir.clear();
  lastBase = base;
  lastFolder = dir;
  return dir;
}

struct TMessageEndpoint::TImpl {
  TMessageEndpoint* owner = nullptr;
  THandle handle = 0;
  QString title;
  qint64 stamp = 0;
  THandler handler;
  std::unique_ptr<QLocalServer> server;

  void WriteInfo() {
    if (!handle) return;
    QSaveFile f(InfoPath(handle));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QByteArray::number(stamp) + "\n" + QByteArray::number(qint64(getpid())) + "\n" + title.toUtf8());
    f.commit();
  }

  int32_t Dispatch(const TBusMessage& m) { return handler ? handler(m) : 0; }

  void Serve(QLocalSocket* sock) {
    if (!PeerIsSameUser(sock->socketDescriptor())) {
      sock->abort();
      sock->deleteLater();
      return;
    }
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(sock, &QLocalSocket::readyRead, owner, [this, sock, buffer] {
      buffer->append(sock->readAll());
      uint8_t kind = 0;
      TBusMessage m;
      bool bad = false;
      if (!DecodeFrame(*buffer, kind, m, bad)) {
        if (bad) sock->abort();
        return;
      }
      buffer->clear();
      const int32_t answer = Dispatch(m);
      if (kind == kSend && sock->state() == QLocalSocket::ConnectedState) {
        QByteArray reply;
        Put<int32_t>(reply, answer);
        sock->write(reply);
        sock->flush();
      }
    });
    QObject::connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
  }
};

TMessageEndpoint::TMessageEndpoint(const QString& title, QObject* parent) : QObject(parent), F(new TImpl) {
  F->owner = this;
  F->title = title;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  F->stamp = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  if (BusFolder().isEmpty()) return;
  for (int attempt = 0; attempt < 32 && !F->handle; ++attempt) {
    const THandle h = 1 + QRandomGenerator::global()->bounded(0x7FFFFFFE);
    if (QFile::exists(SocketPath(h)) || QFile::exists(InfoPath(h))) continue;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(SocketPath(h))) continue;
    F->handle = h;
    F->server = std::move(server);
  }
  if (!F->handle) return;
  connect(F->server.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = F->server->nextPendingConnection()) F->Serve(s);
  });
  F->WriteInfo();
  QMutexLocker lock(&gLocalMutex);
  gLocal.insert(F->handle, this);
}

TMessageEndpoint::~TMessageEndpoint() {
  if (!F->handle) return;
  {
    QMutexLocker lock(&gLocalMutex);
    gLocal.remove(F->handle);
  }
  F->server.reset();
  QFile::remove(SocketPath(F->handle));
  QFile::remove(InfoPath(F->handle));
}

bool TMessageEndpoint::IsOpen() const { return F->handle != 0; }
THandle TMessageEndpoint::Handle() const { return F->handle; }
QString TMessageEndpoint::Title() const { return F->title; }
void TMessageEndpoint::SetTitle(const QString& title) {
  F->title = title;
  F->WriteInfo();
}
void TMessageEndpoint::SetHandler(THandler handler) { F->handler = std::move(handler); }
int32_t TMessageEndpoint::Dispatch(const TBusMessage& message) { return F->Dispatch(message); }

namespace {

bool Deliver(THandle to, uint8_t kind, const TBusMessage& m, int timeoutMs, int32_t* result) {
  if (to == 0 || BusFolder().isEmpty()) return false;
  {
    QMutexLocker lock(&gLocalMutex);
    auto it = gLocal.constFind(to);
    if (it != gLocal.constEnd() && it.value()->thread() == QThread::currentThread()) {
      QPointer<TMessageEndpoint> ep = it.value();
      lock.unlock();
      if (kind == kPost) {
        // Posted messages arrive later, from the event loop, as they do between processes.
        TBusMessage copy = m;
        QMetaObject::invokeMethod(
            ep.data(),
            [ep, copy] {
              if (ep) ep->Dispatch(copy);
            },
            Qt::QueuedConnection);
        return true;
      }
      const int32_t answer = ep->Dispatch(m);
      if (result) *result = answer;
      return true;
    }
  }
  QLocalSocket sock;
  sock.connectToServer(SocketPath(to));
  if (!sock.waitForConnected(std::max(1, timeoutMs))) return false;
  sock.write(EncodeFrame(kind, m));
  if (!sock.waitForBytesWritten(std::max(1, timeoutMs))) return false;
  if (kind == kPost) {
    sock.disconnectFromServer();
    return true;
  }
  QByteArray reply;
  QElapsedTimer clock;
  clock.start();
  while (reply.size() < 4) {
    const int left = timeoutMs - int(clock.elapsed());
    if (left <= 0 || !sock.waitForReadyRead(left)) return false;
    reply.append(sock.readAll());
  }
  if (result) *result = Get<int32_t>(reply.constData());
  return true;
}

}  // namespace

bool SendBusMessage(THandle to, uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs, int32_t* result) {
  TBusMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  return Deliver(to, kSend, m, timeoutMs, result);
}

bool PostBusMessage(THandle to, uint32_t msg, int64_t wParam, int64_t lParam) {
  TBusMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  return Deliver(to, kPost, m, 2000, nullptr);
}

bool SendBusData(THandle to, uint32_t dataTag, const QByteArray& data, int timeoutMs, int32_t* result) {
  TBusMessage m;
  m.hasData = true;
  m.dataTag = dataTag;
  m.data = data;
  return Deliver(to, kSend, m, timeoutMs, result);
}

QList<TEndpointInfo> EnumEndpoints() {
  struct TFound {
    qint64 stamp;
    TEndpointInfo info;
  };
  QList<TFound> found;
  const QString folder = BusFolder();
  if (folder.isEmpty()) return {};
  const QStringList names = QDir(folder).entryList({"*.ep"}, QDir::Files);
  for (const QString& name : names) {
    bool ok = false;
    const THandle h = name.chopped(3).toUInt(&ok);
    if (!ok || !h) continue;
    QFile f(folder + name);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = f.readAll();
    const qsizetype nl1 = text.indexOf('\n');
    const qsizetype nl2 = nl1 < 0 ? -1 : text.indexOf('\n', nl1 + 1);
    if (nl2 < 0) continue;
    const qint64 stamp = text.left(nl1).toLongLong();
    const pid_t pid = pid_t(text.mid(nl1 + 1, nl2 - nl1 - 1).toLongLong());
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) {
      // The owner died without closing: clear its traces.
      QFile::remove(folder + name);
      QFile::remove(SocketPath(h));
      continue;
    }
    found.append({stamp, {h, QString::fromUtf8(text.mid(nl2 + 1))}});
  }
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.info.handle < b.info.handle;
  });
  QList<TEndpointInfo> out;
  for (const TFound& f : found) out.append(f.info);
  return out;
}

}  // namespace platform
