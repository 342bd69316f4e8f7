#include "rnd_gen.h"

#include <chrono>
#include <utility>

void TRandom::SetFixedSeed(std::optional<uint64_t> seed) {
  FFixedSeed = seed;
  FReseeds = 0;
}

void TRandom::Reseed() {
  if (FFixedSeed) {
    FEngine.seed(*FFixedSeed + FReseeds++);
    return;
  }
  FEngine.seed(uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int TRandom::Below(int n) {
  if (n <= 0) return 0;
  // Multiply-shift: unbiased enough for lists far below 2^32 entries and
  // needs no division.
  const uint64_t r = FEngine() >> 32;
  return int((r * uint64_t(n)) >> 32);
}

void TShuffle::Init(int max) {
  if (max < 0) max = 0;
  FItems.resize(size_t(max));
  for (int i = 0; i < max; ++i) FItems[size_t(i)] = i;
  for (int r = max; r >= 2; --r) std::swap(FItems[size_t(FRandom.Below(r))], FItems[size_t(r - 1)]);
  FSize = max;
  FPos = -1;
}

int TShuffle::GetNum(bool noChangePos) {
  int old = FPos;
  FPos = old + 1;
  if (old + 1 >= FSize) {
    Init(FSize);
    FPos = 0;
    old = -1;
  }
  const int result = FPos < FSize ? FItems[size_t(FPos)] : 0;
  if (noChangePos) FPos = old;
  return result;
}

int TShuffle::Prv() {
  if (FPos > 0) --FPos;
  if (FPos >= 0 && FPos < FSize) return FItems[size_t(FPos)];
  return FSize <= 0 ? -1 : FItems[0];
}
