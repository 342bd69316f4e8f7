#include "NativeFileName.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// The process's link folder, made on first use (mode 0700) and removed at exit.
class TLinkFolder {
 public:
  ~TLinkFolder() {
    if (!FPath.isEmpty()) ::rmdir(FPath.constData());
  }
  QByteArray Get(int& errorNumber) {
    std::lock_guard lock(FMutex);
    if (FPath.isEmpty()) {
      QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/airvane-names-XXXXXX";
      if (::mkdtemp(pattern.data()))
        FPath = pattern;
      else
        errorNumber = errno;
    }
    return FPath;
  }

 private:
  std::mutex FMutex;
  QByteArray FPath;
};

TLinkFolder gFolder;
std::atomic<unsigned> gCounter{0};

// The extension of a name when it is plain ASCII letters and digits, with its dot.
QByteArray PlainExtension(const QByteArray& name) {
  const QByteArray base = name.mid(name.lastIndexOf('/') + 1);
  const qsizetype dot = base.lastIndexOf('.');
  if (dot <= 0 || base.size() - dot > 16) return {};
  for (qsizetype i = dot + 1; i < base.size(); ++i) {
    const char c = base[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  }
  return base.mid(dot);
}

}  // namespace

TNativeFileName::~TNativeFileName() { Close(); }

void TNativeFileName::Close() {
  if (!FLink.isEmpty()) ::unlink(FLink.constData());
  FLink.clear();
  FPath.clear();
}

bool TNativeFileName::Open(const QByteArray& nativeName) {
  Close();
  FErrorNumber = 0;
  const QString decoded = QFile::decodeName(nativeName);
  if (QFile::encodeName(decoded) == nativeName) {
    FPath = decoded;
    return true;
  }
  const QByteArray folder = gFolder.Get(FErrorNumber);
  if (folder.isEmpty()) return false;
  QByteArray target = nativeName;
  if (!target.startsWith('/')) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
      FErrorNumber = errno;
      return false;
    }
    target = QByteArray(cwd) + '/' + target;
  }
  const QByteArray link = folder + '/' + QByteArray::number(qint64(::getpid())) + '-' +
                          QByteArray::number(gCounter++) + PlainExtension(nativeName);
  if (::symlink(target.constData(), link.constData()) != 0) {
    FErrorNumber = errno;
    return false;
  }
  FLink = link;
  FPath = QFile::decodeName(link);
  return true;
}

}  // namespace platform
