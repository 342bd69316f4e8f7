#include "BaseScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "FileTypes.h"
#include "JsonFileName.h"
#include "M3u.h"
#include "MeasureDuration.h"
#include "TrackInfo.h"

namespace {

bool InList(QStringView ext, const QStringList& list) {
  for (const QString& e : list)
    if (ext.compare(e, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

QStringView NameExtension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0 || fileName.indexOf(u'/', dot) >= 0) return {};
  return QStringView(fileName).mid(dot);
}

bool IsMediaExtensionExact(QStringView extension) {
  if (extension.size() < 2 || extension.front() != u'.') return false;
  return InList(extension.mid(1), MediaExtensions());
}

bool IsVideoNameExact(const QString& fileName) {
  const QStringView ext = NameExtension(fileName);
  return ext.size() >= 2 && InList(ext.mid(1), VideoExtensions());
}

bool PassesTypeCheck(const QString& path, TTypeChoice choice) {
  if (choice.audio && choice.video) return true;
  const bool video = IsVideoNameExact(path);
  return (choice.audio && !video) || (choice.video && video);
}

// ---- the folder scan ---------------------------------------------------------------

namespace {

bool IsAscii(const char* text, size_t size) {
  return std::all_of(text, text + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// IsMediaExtensionExact(NameExtension(name)) of a name without a slash.
bool IsMediaExtensionLatin1(QLatin1StringView name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || name.size() - dot < 2) return false;
  const QLatin1StringView ext = name.sliced(dot + 1);
  for (const QString& e : MediaExtensions())
    if (ext.compare(e, Qt::CaseInsensitive) == 0) return true;
  return false;
}

struct TScan {
  std::vector<TCandidate>& out;
  const std::atomic<bool>& cancel;
  const TScanCallback& onFolder;
  TScanReport* report;
  std::set<std::pair<dev_t, ino_t>> entered;
  size_t sinceCallback = 0;

  void Folder(const QByteArray& native, const QString& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !entered.insert({st.st_dev, st.st_ino}).second) {
      ::close(fd);
      return;
    }
    if (onFolder) onFolder(path, out.size());
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      if (report) report->unreadableFolders << path;
      return;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> holder(dir, ::closedir);
    while (!cancel.load(std::memory_order_relaxed)) {
      const dirent* d = ::readdir(dir);
      if (!d) break;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (onFolder && ++sinceCallback >= 4096) {
        sinceCallback = 0;
        onFolder(path, out.size());
      }
      unsigned type = d->d_type;
      if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat es {};
        if (::fstatat(::dirfd(dir), name, &es, 0) != 0) continue;  // a dangling link
        type = S_ISDIR(es.st_mode) ? DT_DIR : S_ISREG(es.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type != DT_DIR && type != DT_REG) continue;
      const size_t nameLen = std::strlen(name);
      if (type == DT_REG && IsAscii(name, nameLen)) {
        // Most names: ASCII decodes as it is and always gives the same bytes
        // back, and only a media file costs a text, its path.
        const QLatin1StringView latin(name, qsizetype(nameLen));
        if (IsMediaExtensionLatin1(latin)) out.push_back({path + u'/' + latin, -1});
        continue;
      }
      const QByteArray nameBytes(name, qsizetype(nameLen));
      const QByteArray childNative = native + '/' + nameBytes;
      if (!FileNameRoundTrips(nameBytes)) {
        // Its decoded name would lead to another (usually missing) file.
        if (report && (type == DT_DIR || IsMediaExtensionExact(NameExtension(QFile::decodeName(nameBytes)))))
          report->unencodable << QFile::decodeName(childNative);
        continue;
      }
      if (type == DT_DIR) {
        const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QString childPath = path + u'/' + QFile::decodeName(nameBytes);
        if (child < 0) {
          if (report) report->unreadableFolders << childPath;
          continue;
        }
        Folder(childNative, childPath, child);
        continue;
      }
      const QString fileName = QFile::decodeName(nameBytes);
      if (IsMediaExtensionExact(NameExtension(fileName))) out.push_back({path + u'/' + fileName, -1});
    }
  }
};

}  // namespace

void ScanFolder(const QString& folder, std::vector<TCandidate>& candidates, const std::atomic<bool>& cancel,
                const TScanCallback& onFolder, TScanReport* report) {
  QString path = folder;
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (report) report->unreadableFolders << path;
    return;
  }
  TScan scan{candidates, cancel, onFolder, report, {}, 0};
  // The root "/" would give children "//name".
  if (path == QLatin1String("/")) {
    scan.Folder(QByteArray(), QString(), fd);
    return;
  }
  scan.Folder(native, path, fd);
}

// ---- work on all cores --------------------------------------------------------------

size_t RunOnAllCores(size_t count, const std::function<void(size_t)>& work, const std::atomic<bool>& cancel,
                     const std::function<void(size_t done)>& onProgress, bool privateFiles) {
  if (count == 0) {
    if (onProgress) onProgress(0);
    return 0;
  }
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 64);
  // Small chunks keep the cores busy to the end and a cancel quick; large
  // enough that taking one costs nothing beside the work.
  const size_t chunk = std::clamp<size_t>(count / (threads * 32), 1, 32);
  std::vector<std::atomic<uint8_t>> done(count);
  std::atomic<size_t> next{0}, doneCount{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = std::min(threads, (count + chunk - 1) / chunk);
  std::vector<std::thread> pool;
  pool.reserve(running);
  for (size_t t = 0, n = running; t < n; ++t)
    pool.emplace_back([&] {
      if (privateFiles) UsePrivateFileTable();
      while (!cancel.load(std::memory_order_relaxed)) {
        const size_t first = next.fetch_add(chunk);
        if (first >= count) break;
        const size_t last = std::min(count, first + chunk);
        for (size_t i = first; i < last; ++i) {
          work(i);
          done[i].store(1, std::memory_order_release);
          doneCount.fetch_add(1, std::memory_order_relaxed);
        }
      }
      std::lock_guard lock(mutex);
      if (--running == 0) finished.notify_all();
    });
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(20));
      if (running > 0 && onProgress) {
        lock.unlock();
        onProgress(doneCount.load(std::memory_order_relaxed));
        lock.lock();
      }
    }
  }
  for (std::thread& t : pool) t.join();
  if (onProgress) onProgress(doneCount.load());
  size_t prefix = 0;
  while (prefix < count && done[prefix].load(std::memory_order_acquire)) ++prefix;
  return prefix;
}

// ---- entries from files -------------------------------------------------------------

QString DateAddedNow() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool MakeAddedEntry(const QString& path, int64_t size, bool tagFound, bool noEmptyTags, TPlaylistEntry& read,
                    const QString& dateAdded) {
  if (!tagFound && noEmptyTags) return false;
  TPlaylistEntry e = std::move(read);
  e.DateAdded = dateAdded;
  if (tagFound) {
    for (QString* s : {&e.title, &e.artist, &e.album, &e.year, &e.comment, &e.genre}) *s = TrimBlanks(*s);
    if (e.title.isEmpty() && e.artist.isEmpty()) SplitArtistTitle(path, e.artist, e.title);
  } else {
    SplitArtistTitle(path, e.artist, e.title);
    e.album.clear();
    e.year.clear();
    e.comment.clear();
    e.genre.clear();
  }
  e.filename = path;
  e.time = 0;
  e.size = size;
  read = std::move(e);
  return true;
}

QSet<QString> LibraryFileNames(const TBaseList& list) {
  QSet<QString> names;
  names.reserve(qsizetype(list.Count()));
  for (const TPlaylistEntry& e : list.Slots()) names.insert(e.filename);
  return names;
}

namespace {

enum class TOutcome : uint8_t { NotRead, WrongType, Duplicate, NoTag, Added };

struct TRead {
  TOutcome outcome = TOutcome::NotRead;
  bool unreadable = false;
  TPlaylistEntry entry;
};

}  // namespace

namespace {

// Fills r, which the caller made empty.
void ReadCandidate(const TCandidate& c, const TAddOptions& options, const QSet<QString>& known,
                   const QString& dateAdded, TRead& r) {
  if (!PassesTypeCheck(c.path, options.types)) {
    r.outcome = TOutcome::WrongType;
    return;
  }
  if (options.skipKnown && known.contains(c.path)) {
    r.outcome = TOutcome::Duplicate;
    return;
  }
  TPlaylistEntry& read = r.entry;
  TTrackFileStatus status;
  bool tag = ReadTrackInfo(c.path, read, nullptr, rfCustomFields, status);
  // The reader's own open tells the size and that the file is readable; the
  // name is looked up again only for a file it could not open.
  int64_t size = c.size;
  QByteArray native;
  if (!status.opened) native = QFile::encodeName(c.path);
  if (size < 0) {
    struct stat st {};
    size = status.opened ? status.size : ::stat(native.constData(), &st) == 0 ? st.st_size : 0;
  }
  // A file that cannot be read is taken as if a tag had been found, with
  // what the record holds: its names then come from the file name.
  if (!tag && !status.opened && ::access(native.constData(), R_OK) != 0) {
    r.unreadable = true;
    tag = true;
  }
  r.outcome = MakeAddedEntry(c.path, size, tag, options.noEmptyTags, read, dateAdded) ? TOutcome::Added
                                                                                           : TOutcome::NoTag;
}

// Counts the reads and moves their entries out, in order.
void Collect(std::vector<TRead>& reads, size_t count, const std::function<const QString&(size_t)>& pathOf,
             TAddResult& result, std::vector<TPlaylistEntry>& added) {
  size_t adding = 0;
  for (size_t i = 0; i < count; ++i) adding += reads[i].outcome == TOutcome::Added;
  // Grown by doubling, the vector would move every record a second time.
  if (added.capacity() < added.size() + adding) added.reserve(std::max(added.size() + adding, added.capacity() * 2));
  for (size_t i = 0; i < count; ++i) {
    TRead& r = reads[i];
    if (r.outcome != TOutcome::WrongType) ++result.passedType;
    if (r.outcome == TOutcome::Duplicate) ++result.duplicates;
    if (r.outcome == TOutcome::NoTag) ++result.withoutTag;
    if (r.unreadable) result.unreadable << pathOf(i);
    if (r.outcome == TOutcome::Added) added.push_back(std::move(r.entry));
  }
}

}  // namespace

TAddResult AddCandidates(TBaseList& list, const std::vector<TCandidate>& candidates, const TAddOptions& options,
                         const QSet<QString>& known, const std::atomic<bool>& cancel,
                         const std::function<void(size_t done, size_t total)>& onProgress) {
  std::vector<TRead> reads(candidates.size());
  // One stamp for the run: the local time's conversion takes a process-wide
  // lock that every core would queue on.
  const QString dateAdded = DateAddedNow();
  const size_t total = candidates.size();
  const size_t prefix = RunOnAllCores(
      total, [&](size_t i) { ReadCandidate(candidates[i], options, known, dateAdded, reads[i]); }, cancel,
      [&](size_t done) { if (onProgress) onProgress(done, total); }, true);
  TAddResult result;
  result.examined = prefix;
  result.cancelled = prefix < total;
  std::vector<TPlaylistEntry> added;
  Collect(reads, prefix, [&](size_t i) -> const QString& { return candidates[i].path; }, result, added);
  result.added = added.size();
  list.AppendMany(std::move(added));
  return result;
}

namespace {

// Candidates handed from the scan to the readers, a few dozen at a time.
struct TChunk {
  std::vector<TCandidate> candidates;
  std::vector<TRead> reads;
  std::atomic<bool> done{false};
};

}  // namespace

TAddResult ScanAndAdd(TBaseList& list, const QString& folder, const TAddOptions& options, const QSet<QString>& known,
                      const std::atomic<bool>& scanCancel, const std::atomic<bool>& addCancel,
                      const TScanCallback& onFolder, const std::function<void(size_t done, size_t total)>& onProgress,
                      TScanReport* report) {
  const QString dateAdded = DateAddedNow();
  std::mutex mutex;
  std::condition_variable ready, finished;
  std::vector<std::unique_ptr<TChunk>> chunks;  // guarded by mutex; the chunks themselves stay put
  size_t next = 0;                              // the next chunk to read, guarded by mutex
  size_t waiting = 0;                           // readers waiting for a chunk, guarded by mutex
  bool scanDone = false;
  std::atomic<size_t> doneCount{0};
  size_t running = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 64);
  std::vector<std::thread> pool;
  for (size_t t = 0, n = running; t < n; ++t)
    pool.emplace_back([&] {
      UsePrivateFileTable();
      for (;;) {
        TChunk* chunk = nullptr;
        {
          std::unique_lock lock(mutex);
          while (next >= chunks.size() && !scanDone && !addCancel.load()) {
            ++waiting;
            ready.wait(lock);
            --waiting;
          }
          if (addCancel.load() || next >= chunks.size()) {
            if (addCancel.load() || scanDone) break;
            continue;
          }
          chunk = chunks[next++].get();
        }
        chunk->reads.resize(chunk->candidates.size());
        for (size_t i = 0; i < chunk->candidates.size(); ++i)
          ReadCandidate(chunk->candidates[i], options, known, dateAdded, chunk->reads[i]);
        doneCount.fetch_add(chunk->candidates.size(), std::memory_order_relaxed);
        chunk->done.store(true, std::memory_order_release);
      }
      std::lock_guard lock(mutex);
      if (--running == 0) finished.notify_all();
    });
  // The scan runs here (its callback pumps the caller's events) and hands
  // over what it found at each callback, in whole chunks until the end: the
  // scan is the one thread every reader waits on, so it wakes only as many
  // of them as it has new chunks for.
  std::vector<TCandidate> found;
  size_t published = 0;
  const auto publish = [&](bool all) {
    constexpr size_t kChunk = 32;
    std::vector<std::unique_ptr<TChunk>> fresh;
    while (found.size() - published >= (all ? 1 : kChunk)) {
      auto chunk = std::make_unique<TChunk>();
      const size_t end = std::min(found.size(), published + kChunk);
      chunk->candidates.assign(std::make_move_iterator(found.begin() + qsizetype(published)),
                               std::make_move_iterator(found.begin() + qsizetype(end)));
      published = end;
      fresh.push_back(std::move(chunk));
    }
    if (fresh.empty()) return;
    size_t wake = 0;
    {
      std::lock_guard lock(mutex);
      for (auto& c : fresh) chunks.push_back(std::move(c));
      wake = std::min(fresh.size(), waiting);
    }
    for (size_t i = 0; i < wake; ++i) ready.notify_one();
  };
  ScanFolder(folder, found, scanCancel, [&](const QString& dir, size_t count) {
    publish(false);
    if (onFolder) onFolder(dir, count);
  }, report);
  publish(true);
  size_t total = 0;
  {
    std::lock_guard lock(mutex);
    scanDone = true;
    for (const auto& c : chunks) total += c->candidates.size();
    ready.notify_all();
  }
  // From here on the chunks vector stays as it is. The entries of the chunks
  // read so far are taken, in order, while the readers go on: this thread has
  // nothing else to do, and the end of the run then finds little left.
  TAddResult result;
  std::vector<TPlaylistEntry> added;
  added.reserve(total);
  size_t collected = 0;
  const auto collectDone = [&] {
    for (; collected < chunks.size(); ++collected) {
      TChunk& chunk = *chunks[collected];
      if (!chunk.done.load(std::memory_order_acquire)) return false;
      result.examined += chunk.candidates.size();
      Collect(chunk.reads, chunk.reads.size(),
              [&](size_t i) -> const QString& { return chunk.candidates[i].path; }, result, added);
      chunk.reads = {};
      chunk.candidates = {};
    }
    return true;
  };
  {
    auto lastProgress = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(5));
      lock.unlock();
      collectDone();
      const auto now = std::chrono::steady_clock::now();
      if (onProgress && now - lastProgress >= std::chrono::milliseconds(20)) {
        lastProgress = now;
        onProgress(doneCount.load(std::memory_order_relaxed), total);
      }
      lock.lock();
      if (addCancel.load()) ready.notify_all();
    }
  }
  for (std::thread& t : pool) t.join();
  if (onProgress) onProgress(doneCount.load(), total);
  // A chunk left unread ends the entries taken.
  result.cancelled = !collectDone();
  result.added = added.size();
  list.AppendMany(std::move(added));
  return result;
}

// ---- durations ----------------------------------------------------------------------

uint32_t EntryDuration(const QString& fileName) {
  if (IsStreamUrl(fileName)) return uint32_t(std::clamp<int64_t>(StreamUrlMinutes(fileName), 0, INT32_MAX));
  // Only a path that begins with "/" is a file to the decoder whatever it
  // holds; "pipe:0", "http:..." or a relative name would be a protocol.
  if (!fileName.startsWith(u'/')) return 0;
  struct stat st {};
  if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return uint32_t(std::max(MeasureDuration(fileName), 0));
}

TCountResult CountAllTime(TBaseList& list, bool onlyNew, const std::atomic<bool>& cancel,
                          const std::function<void(size_t done, size_t total)>& onProgress) {
  std::vector<uint32_t> positions;
  for (const uint32_t p : list.Indexes())
    if (!onlyNew || list.At(p).time == 0) positions.push_back(p);
  std::vector<uint32_t> times(positions.size());
  std::vector<uint8_t> measured(positions.size(), 0);
  std::vector<QString> names(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) names[i] = list.At(positions[i]).filename;
  const size_t total = positions.size();
  RunOnAllCores(
      total,
      [&](size_t i) {
        times[i] = EntryDuration(names[i]);
        measured[i] = 1;
      },
      cancel, [&](size_t done) { if (onProgress) onProgress(done, total); });
  TCountResult result;
  std::vector<std::pair<uint32_t, uint32_t>> changes;
  for (size_t i = 0; i < total; ++i) {
    if (!measured[i]) {
      result.cancelled = true;
      continue;
    }
    ++result.measured;
    if (list.At(positions[i]).time != times[i]) changes.emplace_back(positions[i], times[i]);
  }
  result.changed = changes.size();
  list.SetTimes(changes);
  return result;
}

TCountResult CountLibraryTime(TBaseLibrary& library, bool onlyNew, const std::atomic<bool>& cancel,
                              const std::function<void(size_t done, size_t total)>& onProgress) {
  const TCountResult r = CountAllTime(library.List(), onlyNew, cancel, onProgress);
  if (r.changed > 0) library.SetModified(true);
  return r;
}
