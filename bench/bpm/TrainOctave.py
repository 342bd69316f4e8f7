#!/usr/bin/python3
"""Fits the weights with which the tempo detector chooses between a period and
its octaves and thirds (CandidateWeights in common/soundlib/BpmDetect.cpp).

Input: the candidates and their features as `bench_bpm --features` prints
them, one line per candidate: clip id, 1 if within 4 % of the truth, kind,
features. Fit on the tuning seeds only (1000-1099) of the first two families
of clips and check on others; the benchmark reports seeds 2000 on, which must
never be fitted on, and the third family (ThirdClips.h) is never fitted on.

    for s in 1000 1025 1050 1075; do
      bench_bpm --features --per-kind 25 --seed $s > tune_$s.txt
      bench_bpm --features --per-kind 25 --seed $s --second > tune2_$s.txt; done
    bench_bpm --features --per-kind 12 --seed 3000 > check.txt
    (cat tune_1000.txt; for s in 1025 1050 1075; do grep -v ' drums ' tune_$s.txt |
      awk -v o=$s '{$1 = $1 + o * 1000; print}'; done
     for s in 1000 1025 1050 1075; do
      awk -v o=$s '{$1 = $1 + (o + 5000) * 1000; print}' tune2_$s.txt; done) > tune.txt
    TrainOctave.py tune.txt check.txt

A softmax over the candidates of each clip (a linear score, the products of
the first feature, the octave from 120 BPM, with the third onwards added), L2
regularised, by plain gradient descent; the drum patterns count four times.
"""
import math
import sys

DRUM_WEIGHT = 4
L2 = 0.001
STEPS = 3000
RATE = 0.1


def load(path):
    clips = {}
    for line in open(path):
        t = line.split()
        x = [float(v) for v in t[3:]]
        x = x + [x[0] * x[i] for i in range(2, len(x))]
        clips.setdefault(int(t[0]), []).append((int(t[1]), t[2], x))
    return [c for c in clips.values() if any(r[0] for r in c)]


def main():
    train, check = load(sys.argv[1]), load(sys.argv[2])
    train = train + [c for c in train if c[0][1] == "drums"] * (DRUM_WEIGHT - 1)
    n = len(train[0][0][2])
    rows = [x for c in train for (_, _, x) in c]
    mean = [sum(x[i] for x in rows) / len(rows) for i in range(n)]
    std = [max(1e-6, math.sqrt(sum((x[i] - mean[i]) ** 2 for x in rows) / len(rows))) for i in range(n)]
    z = lambda x: [(x[i] - mean[i]) / std[i] for i in range(n)]
    data = [[(l, z(x)) for (l, _, x) in c] for c in train]
    w = [0.0] * n
    for _ in range(STEPS):
        g = [0.0] * n
        for c in data:
            s = [sum(a * b for a, b in zip(w, x)) for (_, x) in c]
            top = max(s)
            e = [math.exp(v - top) for v in s]
            total = sum(e)
            right = sum(l for (l, _) in c)
            for (l, x), p in zip(c, e):
                d = p / total - l / right
                for i in range(n):
                    g[i] += d * x[i]
        for i in range(n):
            w[i] -= RATE * (g[i] / len(data) + L2 * w[i])

    def score(clips):
        kinds = {}
        for c in clips:
            best = max(c, key=lambda r: sum(a * b for a, b in zip(w, z(r[2]))))
            k = kinds.setdefault(c[0][1], [0, 0])
            k[0] += best[0]
            k[1] += 1
        return ", ".join("%s %d/%d" % (k, v[0], v[1]) for k, v in sorted(kinds.items()))

    print("fitted on:", score(train))
    print("checked on:", score(check))
    # In the features' own units: the mean is the same for every candidate of a clip and drops out.
    print("weights:", ", ".join("%.5g" % (w[i] / std[i]) for i in range(n)))


if __name__ == "__main__":
    main()
