// Cut-point sampling shared by the power-cut sweeps.
//
// A sweep numbers its cut points 0..total-1. The normal test run tries a
// sample of them chosen by a seed: one point from each of `sample` equal
// stretches, plus the first and the last, so the sample covers the whole
// run and moves with the seed. The seed comes from RADIO_SWEEP_SEED (the
// test entry of tools/setup.sh derives it from the commit and prints it, so
// a failing sample can be repeated; a fixed default otherwise). With
// RADIO_SWEEP_FULL=1 every point is tried (tools/setup.sh sweep).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sweep {

inline constexpr uint64_t kDefaultSeed = 0x5EED2026;

inline uint64_t Mix(uint64_t x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace sweep

inline uint64_t SweepSeed() {
    const char* s = std::getenv("RADIO_SWEEP_SEED");
    if (s == nullptr || *s == '\0') return sweep::kDefaultSeed;
    char* end = nullptr;
    const uint64_t v = std::strtoull(s, &end, 0);
    if (end != nullptr && *end == '\0') return v;
    uint64_t h = 0xCBF29CE484222325ull;  // any other text (a commit hash, say): its FNV-1a hash
    for (const char* p = s; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull;
    return h;
}

inline bool SweepFull() {
    const char* s = std::getenv("RADIO_SWEEP_FULL");
    return s != nullptr && std::strcmp(s, "1") == 0;
}

// Every point when full, else the seeded sample (ascending, no repeats).
inline std::vector<uint32_t> SweepPoints(uint32_t total, uint32_t sample) {
    std::vector<uint32_t> points;
    if (total == 0) return points;
    if (SweepFull() || sample + 2 >= total) {
        for (uint32_t k = 0; k < total; ++k) points.push_back(k);
        return points;
    }
    const uint64_t seed = SweepSeed();
    points.push_back(0);
    for (uint32_t i = 0; i < sample; ++i) {
        const uint64_t lo = uint64_t{total} * i / sample;
        const uint64_t hi = uint64_t{total} * (i + 1) / sample;
        const uint32_t k = static_cast<uint32_t>(lo + sweep::Mix(seed ^ (uint64_t{i} << 32) ^ total) % (hi - lo));
        if (k != points.back()) points.push_back(k);
    }
    if (points.back() != total - 1) points.push_back(total - 1);
    return points;
}

// Torn-bit patterns tried at each cut point: 3 in a full sweep, else
// `sample_patterns`.
inline uint32_t SweepPatterns(uint32_t sample_patterns = 2) { return SweepFull() ? 3 : sample_patterns; }

// Seeds of the torn bits at a cut point: `patterns` different ones, which
// move with the sweep seed too.
inline uint64_t SweepTearSeed(uint32_t point, uint32_t pattern) {
    return sweep::Mix(SweepSeed() * 31 + (uint64_t{point} << 8) + pattern) | 1;
}

// One line a sweep prints at its end: what was covered and under which seed.
inline void SweepReport(const char* name, size_t tried, uint32_t total, uint32_t patterns, uint32_t failed) {
    std::printf("%s: %zu of %u cut points x %u tear patterns (%s, seed %llu), %u failed\n", name, tried, total,
                patterns, SweepFull() ? "full" : "sample", static_cast<unsigned long long>(SweepSeed()), failed);
}
