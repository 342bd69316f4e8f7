#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MessageBus.h"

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
    QMetaObject::invokeMethod(&FAnchor, [this] { delete FEndpoint; }, Qt::BlockingQueuedConnection);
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
  TPeerThread echo("echo", [](const TBusMessage& m) -> int32_t { return m.wParam == -5 && m.lParam == (int64_t(1) << 40); });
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
      if (e.handle == a->Handle() || e.handle == b->Handle() || (c && e.handle == c->Handle())) order.append(e.handle);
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
