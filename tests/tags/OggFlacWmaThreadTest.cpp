#include <atomic>
#include <thread>

#include "FLACfile.h"
#include "OggFlacWmaTestKit.h"
#include "OggVorbis.h"
#include "WMAfile.h"

namespace {

// Separate objects on separate files, all at once: every thread must see its
// own reads and writes, whatever the others do.
class OggFlacWmaThreadTest : public tagkit::TEncodedFixture {};

template <class T>
bool Cycle(const QString& path, const QString& title, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    T tag;
    const QString text = title + QString::number(i);
    if constexpr (std::is_same_v<T, TOggVorbis>) {
      if (!tag.ReadFromFile(path)) return false;
      tag.SetTitle(text);
      if (!tag.SaveTag(path) || !tag.ReadFromFile(path)) return false;
    } else if constexpr (std::is_same_v<T, TFLACfile>) {
      if (!tag.ReadFromFile(path)) return false;
      tag.SetTitle(text);
      if (!tag.SaveToFile(path) || !tag.ReadFromFile(path)) return false;
    } else {
      if (!tag.LoadFromFile(path)) return false;
      tag.SetTitle(text);
      if (!tag.SaveToFile(path) || !tag.LoadFromFile(path)) return false;
    }
    if (tag.Title() != text) return false;
  }
  return true;
}

TEST_F(OggFlacWmaThreadTest, SeparateObjectsOnSeparateThreads) {
  const QString files[] = {Encode("a.ogg", 0.3),  Encode("b.ogg", 0.3), Encode("a.flac", 0.3),
                           Encode("b.flac", 0.3), Encode("a.wma", 0.3), Encode("b.wma", 0.3)};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      const QString title = QString("thread %1 round ").arg(i);
      bool ok = i < 2   ? Cycle<TOggVorbis>(files[i], title, 5)
                : i < 4 ? Cycle<TFLACfile>(files[i], title, 5)
                        : Cycle<TWMA>(files[i], title, 5);
      if (!ok) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
