#pragma once
// A local message bus standing in for addressable windows: every window the
// suite can address owns an endpoint with a handle (a positive 32-bit number)
// and a title. A message is (number, wParam, lParam[, bytes]) and gets a 32-bit
// answer. Endpoints live as Unix-domain sockets in a private per-user folder;
// peers running as another user are refused.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using THandle = uint32_t;

struct TBusMessage {
  uint32_t msg = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  bool hasData = false;  // a copy-data message: data and dataTag are set
  uint32_t dataTag = 0;
  QByteArray data;
};

class TMessageEndpoint : public QObject {
  Q_OBJECT
 public:
  // Handler called on the thread that owns the endpoint (its event loop) for
  // every message received; its return value is the answer to a sent message.
  using THandler = std::function<int32_t(const TBusMessage&)>;

  explicit TMessageEndpoint(const QString& title, QObject* parent = nullptr);
  ~TMessageEndpoint() override;

  bool IsOpen() const;
  // Why the endpoint could not be opened (or its record not written), naming the
  // folder; empty when all is well.
  QString ErrorText() const;
  THandle Handle() const;
  QString Title() const;
  void SetTitle(const QString& title);
  void SetHandler(THandler handler);
  // Hands a message to the handler at once, on the calling thread.
  int32_t Dispatch(const TBusMessage& message);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Sends and waits at most timeoutMs for the answer. False when the endpoint is
// gone, refuses the sender, or did not answer in time.
bool SendBusMessage(THandle to, uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs,
                    int32_t* result = nullptr);
// Delivers without waiting for the answer.
bool PostBusMessage(THandle to, uint32_t msg, int64_t wParam, int64_t lParam);
// Sends bytes with a tag number and waits for the answer.
bool SendBusData(THandle to, uint32_t dataTag, const QByteArray& data, int timeoutMs,
                 int32_t* result = nullptr);

struct TEndpointInfo {
  THandle handle = 0;
  QString title;
};
// Live endpoints of this user in creation order.
QList<TEndpointInfo> EnumEndpoints();

// The private folder holding the endpoints: $XDG_RUNTIME_DIR/airvane, else
// /tmp/airvane-UID; created with mode 0700, refused when owned by another user.
QString BusFolder();
// Why BusFolder() is empty: the folder and what is wrong with it; empty when usable.
QString BusFolderError();

}  // namespace platform
