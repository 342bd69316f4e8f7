// The atomic writer every file write of the suite goes through: what it replaces,
// what it refuses, what it leaves behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "AtomicFile.h"

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

bool Write(const QString& path, const QByteArray& bytes, QString* error = nullptr) {
  return WriteFileAtomic(path, bytes.constData(), size_t(bytes.size()), error);
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Runs body as an unprivileged user when the test runs as root, since permissions
// do not bind root; the result is body's exit value (100: could not drop rights).
int AsOrdinaryUser(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace

// A link at the target is followed: the file it names is replaced (created when it
// does not exist yet) and the link itself stays a link.
TEST(AtomicFile, ALinkedTargetReplacesTheFileItNamesAndKeepsTheLink) {
  QTemporaryDir dir;
  const QString real = dir.filePath("music/real.ini");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("music")));
  const QString link = dir.filePath("link.ini");
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing file" : "dangling link");
    QFile::remove(real);
    QFile::remove(link);
    if (exists) WriteBytes(real, "old");
    ASSERT_TRUE(QFile::link("music/real.ini", link));
    QString error;
    ASSERT_TRUE(Write(link, "new", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(real), "new");
    EXPECT_EQ(Entries(dir.filePath("music")), QStringList{"real.ini"});
  }
}

// Planted names: a "name~" link, and links named like our temporary files, lead to a
// file that must not change; none of them is written through or followed.
TEST(AtomicFile, PlantedLinksBesideTheTargetAreNeverWrittenThrough) {
  QTemporaryDir dir;
  const QString victim = dir.filePath("victim");
  WriteBytes(victim, "precious");
  const QString target = dir.filePath("base.xml");
  WriteBytes(target, "old");
  for (const char* planted : {"base.xml~", ".base.xml.tmp", ".base.xml.0.tmp", ".base.xml.zzzzzz.tmp"})
    ASSERT_TRUE(QFile::link(victim, dir.filePath(planted)));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Write(target, "new " + QByteArray::number(i)));
  EXPECT_EQ(ReadBytes(victim), "precious");
  EXPECT_EQ(ReadBytes(target), "new 19");
  for (const char* planted : {"base.xml~", ".base.xml.tmp", ".base.xml.0.tmp", ".base.xml.zzzzzz.tmp"})
    EXPECT_TRUE(QFileInfo(dir.filePath(planted)).isSymLink()) << planted;
}

// What cannot be replaced is refused and left byte for byte: a folder, a device, a
// read-only file, a file in a read-only folder, a write that fills the disk.
TEST(AtomicFile, AFailedWriteLeavesTheTargetByteIdenticalAndNoTemporaryFile) {
  QTemporaryDir dir;
  const QByteArray old(5000, 'o');
  const QByteArray big(64 * 1024, 'n');

  QString error;
  ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
  EXPECT_FALSE(Write(dir.filePath("folder"), big, &error));
  EXPECT_TRUE(error.contains("folder")) << error.toStdString();
  EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());

  ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("device")));
  EXPECT_FALSE(Write(dir.filePath("device"), big, &error));
  EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
  EXPECT_TRUE(QFileInfo(dir.filePath("device")).isSymLink());
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // Read-only: refused also for root.
  const QString readOnly = dir.filePath("readonly");
  WriteBytes(readOnly, old);
  ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  EXPECT_FALSE(Write(readOnly, big, &error));
  EXPECT_TRUE(error.contains("Permission denied")) << error.toStdString();
  EXPECT_EQ(ReadBytes(readOnly), old);

  // A disk that fills while writing, simulated by a file size limit below the content.
  const QString full = dir.filePath("full");
  WriteBytes(full, old);
  {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TAtomicFileWriter writer(full);
    const bool ok = writer.Open() && writer.Write(big.constData(), size_t(big.size())) && writer.Commit();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(writer.ErrorNumber(), EFBIG);
  }
  EXPECT_EQ(ReadBytes(full), old);

  // A folder the writer may not add files to.
  const QString locked = dir.filePath("locked");
  ASSERT_TRUE(QDir().mkpath(locked));
  const QString inLocked = locked + "/file";
  WriteBytes(inLocked, old);
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
  ASSERT_TRUE(QFile::setPermissions(inLocked, QFileDevice::Permissions(0x6666)));
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions(0x5555)));
  const int refused = AsOrdinaryUser([&] {
    QString why;
    return !Write(inLocked, big, &why) && why.contains("Permission denied") ? 1 : 0;
  });
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions(0x7777)));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(ReadBytes(inLocked), old);

  EXPECT_EQ(Entries(dir.path()), (QStringList{"device", "folder", "full", "locked", "readonly"}));
  EXPECT_EQ(Entries(locked), QStringList{"file"});
}

// A writer killed before its commit leaves its temporary file; the next write of the
// same target removes it, but never the temporary file of a writer still at work, nor
// the temporary files of another target.
TEST(AtomicFile, LeftoversOfKilledWritersAreRemovedByTheNextWrite) {
  QTemporaryDir dir;
  const QString target = dir.filePath("Base.xml");
  const QString other = dir.filePath("Other.xml");
  ASSERT_TRUE(Write(target, "v0"));
  TAtomicFileWriter otherWriter(other);
  ASSERT_TRUE(otherWriter.Open());
  TAtomicFileWriter busy(target);
  ASSERT_TRUE(busy.Open());
  for (int i = 0; i < 5; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TAtomicFileWriter writer(target);
      if (!writer.Open() || !writer.Write("half", 4)) _exit(1);
      ::kill(getpid(), SIGKILL);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // Each killed writer removed the one before it: the target, the two live
  // temporary files and the last leftover.
  ASSERT_EQ(Entries(dir.path()).size(), 4) << Entries(dir.path()).join(' ').toStdString();

  ASSERT_TRUE(Write(target, "v1"));
  EXPECT_EQ(ReadBytes(target), "v1");
  EXPECT_EQ(Entries(dir.path()).size(), 3) << Entries(dir.path()).join(' ').toStdString();
  ASSERT_TRUE(busy.Write("v2", 2));
  ASSERT_TRUE(busy.Commit());
  ASSERT_TRUE(otherWriter.Commit());
  EXPECT_EQ(ReadBytes(target), "v2");
  EXPECT_EQ(Entries(dir.path()), (QStringList{"Base.xml", "Other.xml"}));
}

// The lock is exclusive between holders, and a holder that replaces the file hands the
// next locker the new file, not the replaced one.
TEST(AtomicFile, FileLockExcludesOtherHoldersAndFollowsAReplacedFile) {
  QTemporaryDir dir;
  const QString target = dir.filePath("track.mp3");
  WriteBytes(target, "old");
  TFileLock held;
  ASSERT_TRUE(held.Lock(target));
  TFileLock second;
  EXPECT_FALSE(second.TryLock(target));
  EXPECT_EQ(second.ErrorNumber(), EWOULDBLOCK);

  std::atomic<bool> locked{false};
  QByteArray seen;
  std::thread waiter([&] {
    TFileLock lock;
    if (lock.Lock(target)) {
      locked = true;
      seen = ReadBytes(target);
    }
  });
  usleep(50000);
  EXPECT_FALSE(locked);
  ASSERT_TRUE(Write(target, "new"));
  held.Unlock();
  waiter.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(seen, "new");

  TFileLock missing;
  EXPECT_FALSE(missing.Lock(dir.filePath("none")));
  EXPECT_EQ(missing.ErrorNumber(), ENOENT);
}
