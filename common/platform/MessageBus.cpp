#include "MessageBus.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include "AtomicFile.h"
#include "FileRead.h"
#include "MessageBusFrames.h"

namespace platform {
namespace {

constexpr uint32_t kMagic = 0x41564231;  // "AVB1"
constexpr int kHeaderSize = 4 + 1 + 4 + 8 + 8 + 1 + 4 + 4;
constexpr uint8_t kSend = kBusSend;
constexpr uint8_t kPost = kBusPost;
// A connection that holds a begun frame this long without completing it is closed,
// so a stalled or hostile peer cannot keep a connection and its buffer.
constexpr int kPartialFrameMs = 2000;
// An endpoint record is a few lines; anything larger is not one.
constexpr qint64 kMaxRecordSize = 64 * 1024;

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

QByteArray EncodeFrame(uint8_t kind, const TBusMessage& m) { return EncodeBusFrame({kind, m}); }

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

QByteArray EncodeBusFrame(const TBusFrame& frame) {
  const TBusMessage& m = frame.message;
  QByteArray b;
  b.reserve(kHeaderSize + m.data.size());
  Put<uint32_t>(b, kMagic);
  Put<uint8_t>(b, frame.kind);
  Put<uint32_t>(b, m.msg);
  Put<int64_t>(b, m.wParam);
  Put<int64_t>(b, m.lParam);
  Put<uint8_t>(b, m.hasData ? 1 : 0);
  Put<uint32_t>(b, m.dataTag);
  Put<uint32_t>(b, uint32_t(m.data.size()));
  b.append(m.data);
  return b;
}

void TBusFrameReader::Append(const QByteArray& bytes) {
  if (FOffset > 0) {
    FBuffer.remove(0, FOffset);
    FOffset = 0;
  }
  FBuffer.append(bytes);
}

TBusFrameReader::TNext TBusFrameReader::Next(TBusFrame& frame) {
  const qsizetype left = FBuffer.size() - FOffset;
  if (left < kHeaderSize) {
    // The magic is known as soon as its bytes are there.
    for (qsizetype i = 0; i < std::min<qsizetype>(left, 4); ++i)
      if (uint8_t(FBuffer[FOffset + i]) != ((kMagic >> (8 * i)) & 0xFF)) return TNext::Bad;
    return TNext::NeedMore;
  }
  const char* p = FBuffer.constData() + FOffset;
  if (Get<uint32_t>(p) != kMagic) return TNext::Bad;
  const uint8_t kind = Get<uint8_t>(p + 4);
  const uint32_t len = Get<uint32_t>(p + 30);
  if (len > kMaxBusData || (kind != kSend && kind != kPost)) return TNext::Bad;
  if (left < kHeaderSize + qsizetype(len)) return TNext::NeedMore;
  frame.kind = kind;
  TBusMessage& m = frame.message;
  m.msg = Get<uint32_t>(p + 5);
  m.wParam = Get<int64_t>(p + 9);
  m.lParam = Get<int64_t>(p + 17);
  m.hasData = Get<uint8_t>(p + 25) != 0;
  m.dataTag = Get<uint32_t>(p + 26);
  m.data = FBuffer.mid(FOffset + kHeaderSize, len);
  FOffset += kHeaderSize + qsizetype(len);
  if (FOffset == FBuffer.size()) {
    FBuffer.clear();
    FOffset = 0;
  }
  return TNext::Frame;
}

QByteArray EncodeEndpointRecord(const TEndpointRecord& record) {
  return QByteArray::number(record.stamp) + "\n" + QByteArray::number(record.pid) + "\n" +
         record.title.toUtf8();
}

std::optional<TEndpointRecord> ParseEndpointRecord(const QByteArray& text) {
  const qsizetype nl1 = text.indexOf('\n');
  const qsizetype nl2 = nl1 < 0 ? -1 : text.indexOf('\n', nl1 + 1);
  if (nl2 < 0) return std::nullopt;
  TEndpointRecord r;
  bool stampOk = false, pidOk = false;
  r.stamp = text.left(nl1).toLongLong(&stampOk);
  r.pid = text.mid(nl1 + 1, nl2 - nl1 - 1).toLongLong(&pidOk);
  if (!stampOk || !pidOk || r.pid <= 0 || r.pid > INT32_MAX) return std::nullopt;
  r.title = QString::fromUtf8(text.mid(nl2 + 1));
  return r;
}

namespace {

QMutex gFolderMutex;
QString gFolderError;

QString ErrnoText(int e) { return QString::fromLocal8Bit(strerror(e)); }

}  // namespace

QString BusFolder() {
  // Checked again whenever XDG_RUNTIME_DIR changes (tests move it).
  static QString lastBase = QStringLiteral("\x01");
  static QString lastFolder;
  QMutexLocker lock(&gFolderMutex);
  const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base == lastBase) return lastFolder;
  QString dir;
  if (!base.isEmpty() && QDir(base).exists())
    dir = base + "/airvane/";
  else
    dir = QString("/tmp/airvane-%1/").arg(getuid());
  const QByteArray path = QFile::encodeName(dir.chopped(1));
  QString problem;
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) problem = ErrnoText(errno);
  struct stat st {};
  // A folder that another user owns or others can enter could let them
  // impersonate an endpoint: refuse it (every later call then fails).
  if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
      (st.st_mode & 077))
    ::chmod(path.constData(), 0700);
  if (::lstat(path.constData(), &st) != 0) {
    if (problem.isEmpty()) problem = ErrnoText(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    problem = QStringLiteral("it is not a folder");
  } else if (st.st_uid != getuid()) {
    problem = QStringLiteral("it belongs to another user");
  } else if (st.st_mode & 077) {
    problem = QStringLiteral("other users may enter it");
  } else {
    problem.clear();
  }
  gFolderError.clear();
  if (!problem.isEmpty()) {
    gFolderError = QStringLiteral("The message bus folder \"%1\" cannot be used: %2").arg(dir, problem);
    qWarning("%s", qPrintable(gFolderError));
    dir.clear();
  }
  lastBase = base;
  lastFolder = dir;
  return dir;
}

QString BusFolderError() {
  BusFolder();
  QMutexLocker lock(&gFolderMutex);
  return gFolderError;
}

struct TMessageEndpoint::TImpl {
  TMessageEndpoint* owner = nullptr;
  THandle handle = 0;
  QString title;
  qint64 stamp = 0;
  THandler handler;
  std::unique_ptr<QLocalServer> server;
  QString error;

  void WriteInfo() {
    if (!handle) return;
    const QByteArray record = EncodeEndpointRecord({stamp, qint64(getpid()), title});
    QString why;
    if (!WriteFileAtomic(InfoPath(handle), record.constData(), size_t(record.size()), &why)) error = why;
  }

  int32_t Dispatch(const TBusMessage& m) { return handler ? handler(m) : 0; }

  void Serve(QLocalSocket* sock) {
    if (!PeerIsSameUser(sock->socketDescriptor())) {
      sock->abort();
      sock->deleteLater();
      return;
    }
    auto reader = std::make_shared<TBusFrameReader>();
    auto* stall = new QTimer(sock);
    stall->setSingleShot(true);
    stall->setInterval(kPartialFrameMs);
    QObject::connect(stall, &QTimer::timeout, sock, [sock] { sock->abort(); });
    QPointer<QLocalSocket> guard(sock);
    QObject::connect(sock, &QLocalSocket::readyRead, owner, [this, guard, reader, stall] {
      if (!guard) return;
      reader->Append(guard->readAll());
      bool progressed = false;
      for (;;) {
        TBusFrame frame;
        const TBusFrameReader::TNext next = reader->Next(frame);
        if (next == TBusFrameReader::TNext::NeedMore) break;
        if (next == TBusFrameReader::TNext::Bad) {
          guard->abort();
          return;
        }
        progressed = true;
        const int32_t answer = Dispatch(frame.message);
        // The handler may have ended the connection (or the endpoint).
        if (!guard) return;
        if (frame.kind == kSend && guard->state() == QLocalSocket::ConnectedState) {
          QByteArray reply;
          Put<int32_t>(reply, answer);
          guard->write(reply);
          guard->flush();
        }
      }
      if (!reader->HasPartial())
        stall->stop();
      else if (progressed || !stall->isActive())
        stall->start();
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
  if (BusFolder().isEmpty()) {
    F->error = BusFolderError();
    return;
  }
  for (int attempt = 0; attempt < 32 && !F->handle; ++attempt) {
    const THandle h = 1 + QRandomGenerator::global()->bounded(0x7FFFFFFE);
    if (QFile::exists(SocketPath(h)) || QFile::exists(InfoPath(h))) continue;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(SocketPath(h))) continue;
    F->handle = h;
    F->server = std::move(server);
  }
  if (!F->handle) {
    F->error = QStringLiteral("No endpoint can be opened in the message bus folder \"%1\"").arg(BusFolder());
    qWarning("%s", qPrintable(F->error));
    return;
  }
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
QString TMessageEndpoint::ErrorText() const { return F->error; }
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

bool SendBusMessage(THandle to, uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs,
                    int32_t* result) {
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
    QByteArray text;
    if (ReadWholeFile(folder + name, text, kMaxRecordSize) != TReadResult::Read) continue;
    const std::optional<TEndpointRecord> record = ParseEndpointRecord(text);
    if (!record) continue;
    const pid_t pid = pid_t(record->pid);
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
      // The owner died without closing: clear its traces.
      QFile::remove(folder + name);
      QFile::remove(SocketPath(h));
      continue;
    }
    found.append({record->stamp, {h, record->title}});
  }
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.info.handle < b.info.handle;
  });
  QList<TEndpointInfo> out;
  for (const TFound& f : found) out.append(f.info);
  return out;
}

}  // namespace platform
