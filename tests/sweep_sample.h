// Cut points of the power-cut sweeps. A normal run tries a sample of the
// points, chosen by a seed, so that runs from different commits cover
// different points; RADIO_SWEEP_SEED sets the seed (a number, decimal or 0x
// hex; any other text is hashed), RADIO_SWEEP_FULL=1 runs every point.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

// The seed of this run's sample (1 when RADIO_SWEEP_SEED is not set).
inline uint64_t SweepSeed() {
    const char* s = std::getenv("RADIO_SWEEP_SEED");
    if (s == nullptr || *s == '\0') return 1;
    char* end = nullptr;
    const uint64_t v = std::strtoull(s, &end, 0);
    if (end != nullptr && *end == '\0') return v;
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a of the text (a commit hash, say)
    for (const char* p = s; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull;
    return h;
}

// Whether every point is to be tried.
inline bool SweepFull() {
    const char* s = std::getenv("RADIO_SWEEP_FULL");
    return s != nullptr && std::strcmp(s, "1") == 0;
}

// The points of 0..total-1 to try, in ascending order: all of them in a full
// sweep or when there are no more than sample; otherwise the first, the last
// and sample - 2 others drawn with the seed.
inline std::vector<uint32_t> SweepPoints(uint32_t total, uint32_t sample) {
    std::vector<uint32_t> points;
    if (SweepFull() || total <= sample) {
        for (uint32_t k = 0; k < total; ++k) points.push_back(k);
        return points;
    }
    std::set<uint32_t> chosen{0, total - 1};
    std::mt19937_64 rng(SweepSeed());
    while (chosen.size() < std::max<uint32_t>(sample, 2)) chosen.insert(static_cast<uint32_t>(rng() % total));
    points.assign(chosen.begin(), chosen.end());
    return points;
}
