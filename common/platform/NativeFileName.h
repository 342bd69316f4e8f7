#pragma once
// Reaching a file whose name is not valid UTF-8 through the QString interfaces of the
// suite: the file-name codec would replace its undecodable bytes and name another
// (usually missing) file. TNativeFileName gives such a file a path that survives
// QString: a symbolic link with a plain name, keeping the file's extension, in a
// private folder of the process, pointing to the file's real name. Reading, writing
// in place and replacing through TAtomicFileWriter (which follows links) all reach
// the very file. Valid UTF-8 names are passed through unchanged.
#include <QByteArray>
#include <QString>

namespace platform {

class TNativeFileName {
 public:
  TNativeFileName() = default;
  ~TNativeFileName();  // removes the link
  TNativeFileName(const TNativeFileName&) = delete;
  TNativeFileName& operator=(const TNativeFileName&) = delete;

  // False (errorNumber set) when a name that needs a link cannot get one.
  bool Open(const QByteArray& nativeName);
  QString Path() const { return FPath; }
  int ErrorNumber() const { return FErrorNumber; }

 private:
  void Close();
  QByteArray FLink;
  int FErrorNumber = 0;
  QString FPath;
};

}  // namespace platform
