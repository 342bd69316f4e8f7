#pragma once
// Randomness of the generator: one uniform source reseeded at the start of
// every run, and TShuffle, the permutation that hands out rotation items.
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// Uniform integers below n. Seeded from the clock unless a fixed seed is set,
// so that tests and benchmarks can replay a run exactly.
class TRandom {
 public:
  // Reseeds: the fixed seed plus the number of earlier reseeds when one is set
  // (each run of a generation gets its own stream), else the clock.
  void Reseed();
  void SetFixedSeed(std::optional<uint64_t> seed);
  // An integer in [0, n); 0 when n <= 0.
  int Below(int n);

 private:
  std::mt19937_64 FEngine{0};
  std::optional<uint64_t> FFixedSeed;
  uint64_t FReseeds = 0;
};

// A random permutation of 0..size-1 handed out in order and renewed when used
// up. Its state is the generator's one shared instance.
class TShuffle {
 public:
  explicit TShuffle(TRandom& random) : FRandom(random) {}

  void Init(int max);
  int GetNum(bool noChangePos);
  int Prv();
  void Back() { --FPos; }
  int GetCount() const { return FSize; }

 private:
  TRandom& FRandom;
  std::vector<int> FItems;
  int FSize = 0;
  int FPos = -1;
};
