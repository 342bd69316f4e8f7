#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>

#include "MessageBus.h"
#include "MessageBusFrames.h"

using namespace platform;

namespace {

// An endpoint living on a thread of its own, with its own event loop, as a
// peer window in another program would.
class TPeerThread {
 public:
  explicit TPeerThread(const QString& title, TMessageEndpoint::THandler handler) {
    FAnchor.moveToThread(&FThread);
    FThread.start();
    std::atomic<bool> ready{false};
    QMetaObject::invokeMethod(
        &FAnchor,
        [&] {
          FEndpoint = new TMessageEndpoint(title);
          FEndpoint->SetHandler(std::move(handler));
          ready = true;
        },
        Qt::QueuedConnection);
    while (!ready) QThread::msleep(1);
  }
  ~TPeerThread() {
    QMetaObject::invokeMethod(
        &FAnchor, [this] { delete FEndpoint; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
  }
  THandle Handle() const { return FEndpoint->Handle(); }

 private:
  QThread FThread;
  QObject FAnchor;
  TMessageEndpoint* FEndpoint = nullptr;
};

void PumpUntil(const std::function<bool()>& done, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

}  // namespace

TEST(MessageBus, BusFolderIsPrivateToTheUser) {
  const QString folder = BusFolder();
  ASSERT_FALSE(folder.isEmpty());
  const QFileInfo info(folder);
  EXPECT_TRUE(info.isDir());
  EXPECT_EQ(info.ownerId(), getuid());
  EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
}

TEST(MessageBus, SendReturnsTheAnswerOfAPeerOnAnotherThread) {
  TPeerThread peer("peer", [](const TBusMessage& m) -> int32_t {
    return int32_t(m.msg * 1000 + m.wParam * 10 + m.lParam);
  });
  int32_t answer = 0;
  ASSERT_TRUE(SendBusMessage(peer.Handle(), 7, 3, 2, 2000, &answer));
  EXPECT_EQ(answer, 7032);
  // Negative and wide parameters survive the trip.
  TPeerThread echo("echo", [](const TBusMessage& m) -> int32_t {
    return m.wParam == -5 && m.lParam == (int64_t(1) << 40);
  });
  ASSERT_TRUE(SendBusMessage(echo.Handle(), 1, -5, int64_t(1) << 40, 2000, &answer));
  EXPECT_EQ(answer, 1);
}

TEST(MessageBus, SendToOwnThreadIsDeliveredDirectlyAndPostArrivesFromTheEventLoop) {
  std::vector<uint32_t> seen;
  TMessageEndpoint ep("self");
  ASSERT_TRUE(ep.IsOpen());
  ep.SetHandler([&](const TBusMessage& m) -> int32_t {
    seen.push_back(m.msg);
    return 42;
  });
  int32_t answer = 0;
  ASSERT_TRUE(SendBusMessage(ep.Handle(), 1130, 0, 0, 100, &answer));
  EXPECT_EQ(answer, 42);
  ASSERT_TRUE(PostBusMessage(ep.Handle(), 1129, 0, 0));
  EXPECT_EQ(seen, std::vector<uint32_t>({1130}));  // not yet: posting never waits
  PumpUntil([&] { return seen.size() == 2; });
  EXPECT_EQ(seen, std::vector<uint32_t>({1130, 1129}));
}

TEST(MessageBus, FailsForUnknownGoneAndHungPeers) {
  EXPECT_FALSE(SendBusMessage(0, 1, 0, 0, 100));
  THandle gone = 0;
  {
    TMessageEndpoint ep("short-lived");
    gone = ep.Handle();
  }
  EXPECT_FALSE(SendBusMessage(gone, 1, 0, 0, 100));
  EXPECT_FALSE(PostBusMessage(gone, 1, 0, 0));

  TPeerThread hung("hung", [](const TBusMessage&) -> int32_t {
    QThread::msleep(600);
    return 1;
  });
  int32_t answer = -1;
  EXPECT_FALSE(SendBusMessage(hung.Handle(), 1, 0, 0, 100, &answer));
  EXPECT_EQ(answer, -1);
}

TEST(MessageBus, EnumerationListsLiveEndpointsInCreationOrderWithTheirTitles) {
  auto a = std::make_unique<TMessageEndpoint>("Airvane Test A");
  auto b = std::make_unique<TMessageEndpoint>("Test B");
  auto c = std::make_unique<TMessageEndpoint>("Test C");
  b->SetTitle("Airvane Test B renamed");
  auto positions = [&] {
    QList<THandle> order;
    for (const auto& e : EnumEndpoints())
      if (e.handle == a->Handle() || e.handle == b->Handle() || (c && e.handle == c->Handle()))
        order.append(e.handle);
    return order;
  };
  EXPECT_EQ(positions(), QList<THandle>({a->Handle(), b->Handle(), c->Handle()}));
  for (const auto& e : EnumEndpoints()) {
    if (e.handle == b->Handle()) {
      EXPECT_EQ(e.title, "Airvane Test B renamed");
    }
  }
  c.reset();
  EXPECT_EQ(positions(), QList<THandle>({a->Handle(), b->Handle()}));
}

TEST(MessageBus, CopyDataCarriesBytesAndTag) {
  QByteArray got;
  uint32_t tag = 0;
  TPeerThread peer("data", [&](const TBusMessage& m) -> int32_t {
    got = m.data;
    tag = m.dataTag;
    return m.hasData ? 1 : 0;
  });
  const QByteArray payload("\x01\x00\xFFpayload", 10);
  int32_t answer = 0;
  ASSERT_TRUE(SendBusData(peer.Handle(), 9, payload, 2000, &answer));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(tag, 9u);
  EXPECT_EQ(got, payload);
}

// A process of another user must not be able to deliver anything.
TEST(MessageBus, PeersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  std::atomic<int> received{0};
  TPeerThread peer("guarded", [&](const TBusMessage&) -> int32_t {
    ++received;
    return 1;
  });
  const QByteArray path = QFile::encodeName(BusFolder() + QString::number(peer.Handle()) + ".sock");
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(0);  // refused: good
    const char frame[34] = {0x31, 0x42, 0x56, 0x41, 1};
    (void)!write(fd, frame, sizeof frame);
    char reply[4];
    _exit(read(fd, reply, 4) == 4 ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received.load(), 0);
}

namespace {

// A raw connection to an endpoint, written with plain system calls so the test
// decides how the bytes are cut.
class TRawConnection {
 public:
  explicit TRawConnection(THandle handle) {
    const QByteArray path = QFile::encodeName(BusFolder() + QString::number(handle) + ".sock");
    FFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TRawConnection() {
    if (FFd >= 0) close(FFd);
  }
  bool IsOpen() const { return FFd >= 0; }
  bool Write(const QByteArray& bytes) {
    return ::write(FFd, bytes.constData(), size_t(bytes.size())) == bytes.size();
  }
  // The answers to sent frames, in order; stops at count answers, the end of the
  // connection, or after ms without data.
  QList<int32_t> Answers(int count, int ms = 5000) {
    QByteArray got;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (got.size() < count * 4) {
      char buffer[256];
      const ssize_t n = ::read(FFd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, n);
    }
    QList<int32_t> answers;
    for (qsizetype i = 0; i + 4 <= got.size(); i += 4) {
      int32_t v = 0;
      memcpy(&v, got.constData() + i, 4);
      answers.append(v);
    }
    return answers;
  }
  // True when the endpoint closed the connection within ms.
  bool ClosedByPeer(int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    return ::read(FFd, &c, 1) == 0;
  }

 private:
  int FFd = -1;
};

QByteArray Frame(uint8_t kind, uint32_t msg, int64_t wParam, const QByteArray& data = {}) {
  TBusFrame f;
  f.kind = kind;
  f.message.msg = msg;
  f.message.wParam = wParam;
  f.message.hasData = !data.isEmpty();
  f.message.data = data;
  return EncodeBusFrame(f);
}

}  // namespace

// Several frames in one write, and frames cut anywhere over many writes, are each
// handled and each sent one answered in order.
TEST(MessageBus, EveryFrameOfAConnectionIsHandledHoweverTheBytesArrive) {
  std::atomic<int> posted{0};
  TPeerThread peer("frames", [&](const TBusMessage& m) -> int32_t {
    if (m.msg == 2) ++posted;
    return int32_t(m.wParam * 10 + m.data.size());
  });
  {
    TRawConnection c(peer.Handle());
    ASSERT_TRUE(c.IsOpen());
    const QByteArray all = Frame(kBusSend, 1, 1) + Frame(kBusPost, 2, 9) + Frame(kBusSend, 1, 2, "abc") +
                           Frame(kBusSend, 1, 3) + Frame(kBusPost, 2, 9) +
                           Frame(kBusSend, 1, 4, QByteArray(70000, 'x'));
    ASSERT_TRUE(c.Write(all));
    EXPECT_EQ(c.Answers(4), (QList<int32_t>{10, 23, 30, 70040}));
    EXPECT_EQ(posted.load(), 2);
  }
  {
    TRawConnection c(peer.Handle());
    ASSERT_TRUE(c.IsOpen());
    const QByteArray all = Frame(kBusSend, 1, 5, "hello") + Frame(kBusSend, 1, 6);
    // Cut inside the header, inside the data and across the two frames.
    for (const qsizetype cut : {qsizetype(3), qsizetype(20), qsizetype(36), qsizetype(41)}) {
      static qsizetype at = 0;
      ASSERT_TRUE(c.Write(all.mid(at, cut - at)));
      usleep(20000);
      at = cut;
    }
    ASSERT_TRUE(c.Write(all.mid(41)));
    EXPECT_EQ(c.Answers(2), (QList<int32_t>{55, 60}));
  }
}

// A connection that starts a frame and never finishes it is closed; one that sends
// no frame at all is dropped at once.
TEST(MessageBus, AConnectionHoldingAPartialFrameIsClosed) {
  TPeerThread peer("stalled", [](const TBusMessage&) -> int32_t { return 1; });
  TRawConnection stalled(peer.Handle());
  ASSERT_TRUE(stalled.IsOpen());
  ASSERT_TRUE(stalled.Write(Frame(kBusSend, 1, 1).left(20)));
  EXPECT_TRUE(stalled.ClosedByPeer(15000));
  TRawConnection garbage(peer.Handle());
  ASSERT_TRUE(garbage.Write("GET / HTTP/1.0\r\n\r\n"));
  EXPECT_TRUE(garbage.ClosedByPeer(15000));
  // The endpoint still serves others.
  int32_t answer = 0;
  EXPECT_TRUE(SendBusMessage(peer.Handle(), 1, 0, 0, 2000, &answer));
  EXPECT_EQ(answer, 1);
}

// An endpoint folder that cannot be used is named, with what is wrong with it.
TEST(MessageBus, AnUnusableFolderIsNamedInTheError) {
  QTemporaryDir runtime;
  QFile blocker(runtime.filePath("airvane"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  EXPECT_TRUE(BusFolder().isEmpty());
  const QString error = BusFolderError();
  TMessageEndpoint endpoint("nowhere");
  if (had)
    qputenv("XDG_RUNTIME_DIR", saved);
  else
    qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(error.contains(runtime.filePath("airvane"))) << error.toStdString();
  EXPECT_TRUE(error.contains("not a folder")) << error.toStdString();
  EXPECT_FALSE(endpoint.IsOpen());
  EXPECT_EQ(endpoint.ErrorText(), error);
  EXPECT_FALSE(BusFolder().isEmpty());
  EXPECT_TRUE(BusFolderError().isEmpty());
}

// Endpoint records as they are stored, and the malformed ones the enumeration skips.
TEST(MessageBus, EndpointRecordsRoundTripAndMalformedOnesAreRejected) {
  const TEndpointRecord record{123456789, 4242, QStringLiteral("Airvane – Base\nsecond line")};
  const auto back = ParseEndpointRecord(EncodeEndpointRecord(record));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->stamp, record.stamp);
  EXPECT_EQ(back->pid, record.pid);
  EXPECT_EQ(back->title, record.title);
  for (const char* bad : {"", "1\n", "1\n0\ntitle", "x\n5\ntitle", "1\n-3\ntitle", "1\n99999999999\ntitle"})
    EXPECT_FALSE(ParseEndpointRecord(QByteArray(bad)).has_value()) << bad;
}
