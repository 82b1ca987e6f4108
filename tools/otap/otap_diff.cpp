/*
 * Makes, applies and summarises BZDIFF40 patches. To make one, the old content is indexed by
 * hashed 8-byte seeds, stretches of the new content that resemble old ones are collected in
 * ascending order without overlap, and these become control triples plus difference and extra
 * bytes, deflated behind a 32-byte header. MakePatch then runs ApplyPatch on its own result and
 * succeeds only if the new content comes back byte for byte. ApplyPatch checks each triple against
 * all the buffers involved before it copies anything for it.
 */
#include "tools/otap/otap_diff.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace otapdiff {

namespace {

constexpr uint8_t kMagic[8] = {'B', 'Z', 'D', 'I', 'F', 'F', '4', '0'};
constexpr size_t kSeed = 8;         // bytes hashed to find a candidate
constexpr size_t kMinMatch = 12;    // shorter alignments are sent as extra bytes
constexpr size_t kLooseWindow = 32; // approximate extension: the window...
constexpr size_t kLooseMisses = 8;  // ...and the mismatches it may hold

bool Deflate(const Bytes& in, Bytes& out) {
    // compressBound gives the worst case, so one call is enough; compress2 then sets size to the
    // bytes really used and the buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    out.resize(size);
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), Z_BEST_COMPRESSION) != Z_OK) return false;
    out.resize(size);
    return true;
}

// Inflates one complete zlib stream occupying exactly [from, from + length).
bool Inflate(const uint8_t* from, size_t length, Bytes& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    // zlib declares next_in without const by default, though inflate does not write to its input.
    z.next_in = const_cast<Bytes::value_type*>(from);
    z.avail_in = static_cast<uInt>(length);
    out.clear();
    uint8_t chunk[16384];
    int r = Z_OK;
    // Output is collected after every call, the last one included. Truncated input ends the loop
    // too: without progress inflate returns Z_BUF_ERROR and not Z_OK.
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (r == Z_OK);
    // The stream must have ended and used up its input, so both a cut-off stream and one followed
    // by stray bytes are refused.
    const bool whole = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

// Needs kSeed readable bytes at p. The shift by 40 keeps the top 24 bits of the product, which is
// why Index shifts by 24 - bits to get a slot number.
uint32_t Hash(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, kSeed);
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> 40);
}

// Index of old: for each hash, the latest old position whose seed has it
// (in steps of `stride` for large contents).
struct Index {
    // Holds an old position or -1 for an empty slot; 32 bits are enough because MakePatch refuses
    // contents above kMaxBytes.
    std::vector<int32_t> table;
    uint32_t bits = 0;
    Index(const Bytes& old) {
        // The table has at least as many slots as old has bytes, within 2^16 to 2^24: 100000 bytes
        // give 17 bits, or 131072 slots.
        bits = 16;
        while (bits < 24 && (size_t{1} << bits) < old.size()) ++bits;
        table.assign(size_t{1} << bits, -1);
        if (old.size() < kSeed) return;
        for (size_t i = 0; i + kSeed <= old.size(); ++i) {
            // A later position overwrites an earlier one in the same slot. Different seeds can
            // also share a slot, so what Find returns is only a candidate whose bytes must still
            // be compared.
            table[Hash(&old[i]) >> (24 - bits)] = static_cast<int32_t>(i);
        }
    }
    int64_t Find(const uint8_t* p) const { return table[Hash(p) >> (24 - bits)]; }
};

// From old[o], new[n] on: bytes that align exactly.
size_t ExactRun(const Bytes& old, size_t o, const Bytes& neu, size_t n) {
    size_t k = 0;
    while (o + k < old.size() && n + k < neu.size() && old[o + k] == neu[n + k]) ++k;
    return k;
}

// The aligned stretch from old[o], new[n] on, allowing scattered changed
// bytes (they cost a difference byte each, which compresses well): it ends
// at the last equal byte before a window of kLooseWindow bytes holds more
// than kLooseMisses mismatches.
size_t LooseRun(const Bytes& old, size_t o, const Bytes& neu, size_t n) {
    size_t end = 0;   // one past the last equal byte
    size_t misses = 0;
    size_t k = 0;
    // Mismatch flags of the last kLooseWindow bytes. It starts as zeros, so nothing is subtracted
    // until the window has filled once.
    std::vector<uint8_t> ring(kLooseWindow, 0);
    while (o + k < old.size() && n + k < neu.size()) {
        const uint8_t miss = old[o + k] != neu[n + k] ? 1 : 0;
        misses += miss;
        // The slot still holds the flag from 32 bytes ago, which leaves the window as the new one
        // enters; misses is thus always the sum of the ring.
        misses -= ring[k % kLooseWindow];
        ring[k % kLooseWindow] = miss;
        if (misses > kLooseMisses) break;
        ++k;
        // Only an equal byte moves the end. After 20 equal bytes followed by nothing but different
        // ones, the ninth mismatch breaks the loop at k = 28 and the result is 20.
        if (!miss) end = k;
    }
    return end;
}

// new[n, n + length) is aligned with old[o, o + length); some bytes within may differ.
struct Match {
    size_t n, o, length;
};

std::vector<Match> FindMatches(const Bytes& old, const Bytes& neu) {
    std::vector<Match> matches;
    if (old.size() < kSeed || neu.size() < kSeed) return matches;
    const Index index(old);
    size_t n = 0;
    int64_t shift = 0;  // o - n of the last match: tried first
    bool haveShift = false;
    while (n + kSeed <= neu.size()) {
        size_t bestO = 0;
        size_t best = 0;
        // The shift can be negative, so the position is worked out signed and tested against both
        // ends of old before it is used.
        if (haveShift && int64_t(n) + shift >= 0 && size_t(int64_t(n) + shift) < old.size()) {
            const auto o = size_t(int64_t(n) + shift);
            // A whole exact seed is required first, because LooseRun alone would accept a start
            // that is mostly mismatches.
            if (ExactRun(old, o, neu, n) >= kSeed) {
                bestO = o;
                best = LooseRun(old, o, neu, n);
            }
        }
        // The index is asked only when the previous alignment does not carry on well enough. This
        // keeps to one alignment where old repeats itself and the index knows just the latest
        // copy.
        if (best < kMinMatch) {
            const int64_t c = index.Find(&neu[n]);
            if (c >= 0 && ExactRun(old, size_t(c), neu, n) >= kSeed) {
                const size_t length = LooseRun(old, size_t(c), neu, n);
                if (length > best) {
                    best = length;
                    bestO = size_t(c);
                }
            }
        }
        if (best < kMinMatch) {
            ++n;
            continue;
        }
        // Grow backwards over bytes not yet covered.
        const size_t floor = matches.empty() ? 0 : matches.back().n + matches.back().length;
        while (n > floor && bestO > 0 && old[bestO - 1] == neu[n - 1]) {
            --n;
            --bestO;
            ++best;
        }
        matches.push_back(Match{n, bestO, best});
        shift = int64_t(bestO) - int64_t(n);
        haveShift = true;
        // Growth lowered n and raised best by the same amount, so the scan resumes at the end of
        // the stretch LooseRun found.
        n += best;
    }
    return matches;
}

}  // namespace

// Sign and magnitude, not two's complement: -5 becomes 05 00 00 00 00 00 00 80. Only the low 32
// bits of the magnitude are stored.
void PutNumber(uint8_t* out, int64_t value) {
    const uint64_t magnitude = value < 0 ? uint64_t(-value) : uint64_t(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(magnitude >> (8 * i));
    out[4] = out[5] = out[6] = 0;
    out[7] = value < 0 ? 0x80 : 0;
}

int64_t GetNumber(const uint8_t* in) {
    const uint32_t magnitude = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
    // A magnitude of 0x80000000 turns negative here. With the sign bit set it is negated to 2^31,
    // which the last test maps back to INT32_MIN, so it reads as negative either way.
    int64_t v = static_cast<int32_t>(magnitude);
    if ((in[7] & 0x80) != 0) v = -v;
    if (v > INT32_MAX) v = INT32_MIN;
    return v;
}

Bytes BuildPatch(const std::vector<Triple>& triples, const Bytes& difference, const Bytes& extra, int64_t newLength) {
    Bytes control(triples.size() * 24);
    for (size_t i = 0; i < triples.size(); ++i) {
        PutNumber(&control[i * 24], triples[i].x);
        PutNumber(&control[i * 24 + 8], triples[i].y);
        PutNumber(&control[i * 24 + 16], triples[i].z);
    }
    Bytes c, d, e;
    Deflate(control, c);
    Deflate(difference, d);
    Deflate(extra, e);
    Bytes patch(32);
    std::memcpy(patch.data(), kMagic, 8);
    // The header gives the compressed lengths of the control and difference streams and the
    // uncompressed new length. The extra stream has no length of its own: it runs to the end of
    // the patch.
    PutNumber(&patch[8], int64_t(c.size()));
    PutNumber(&patch[16], int64_t(d.size()));
    PutNumber(&patch[24], newLength);
    patch.insert(patch.end(), c.begin(), c.end());
    patch.insert(patch.end(), d.begin(), d.end());
    patch.insert(patch.end(), e.begin(), e.end());
    return patch;
}

bool MakePatch(const Bytes& old, const Bytes& neu, Bytes& patch, std::string& error) {
    if (old.size() > kMaxBytes || neu.size() > kMaxBytes) {
        error = "contents above 2 GiB cannot be described";
        return false;
    }
    const std::vector<Match> matches = FindMatches(old, neu);
    std::vector<Triple> triples;
    Bytes difference, extra;
    size_t n = 0;
    size_t o = 0;
    // Leading extra bytes before the first match (or all of new).
    const size_t firstN = matches.empty() ? neu.size() : matches[0].n;
    const size_t firstO = matches.empty() ? 0 : matches[0].o;
    // The first triple copies nothing from old: it sends the unmatched head of new as extra bytes
    // and moves the old position to the first match. Without a match it carries all of new.
    triples.push_back(Triple{0, int64_t(firstN), int64_t(firstO) - int64_t(o)});
    extra.insert(extra.end(), neu.begin(), neu.begin() + ptrdiff_t(firstN));
    n = firstN;
    o = firstO;
    for (size_t i = 0; i < matches.size(); ++i) {
        const Match& m = matches[i];
        // The subtraction wraps modulo 256 as the applier's addition does: new 3 over old 250
        // gives 9, and 250 + 9 wraps to 3.
        for (size_t k = 0; k < m.length; ++k) difference.push_back(static_cast<uint8_t>(neu[m.n + k] - old[m.o + k]));
        n += m.length;
        o += m.length;
        // The gap up to the next match goes out as extra bytes, and z takes the old position to
        // that match, backwards if need be. A 100-byte match at new 0, old 0, followed by one at
        // new 110, old 300, gives the triple (100, 10, 200).
        const size_t nextN = i + 1 < matches.size() ? matches[i + 1].n : neu.size();
        const size_t nextO = i + 1 < matches.size() ? matches[i + 1].o : o;
        extra.insert(extra.end(), neu.begin() + ptrdiff_t(n), neu.begin() + ptrdiff_t(nextN));
        triples.push_back(Triple{int64_t(m.length), int64_t(nextN - n), int64_t(nextO) - int64_t(o)});
        n = nextN;
        o = nextO;
    }
    patch = BuildPatch(triples, difference, extra, int64_t(neu.size()));
    Bytes check;
    if (!ApplyPatch(old, patch, check, error)) {
        error = "the reference applier refused the patch: " + error;
        return false;
    }
    if (check != neu) {
        error = "the reference applier did not rebuild the new content";
        return false;
    }
    return true;
}

bool ApplyPatch(const Bytes& old, const Bytes& patch, Bytes& neu, std::string& error) {
    neu.clear();
    if (patch.size() < 32 || std::memcmp(patch.data(), kMagic, 8) != 0) {
        error = "no BZDIFF40 header";
        return false;
    }
    const int64_t cl = GetNumber(&patch[8]);
    const int64_t dl = GetNumber(&patch[16]);
    const int64_t nl = GetNumber(&patch[24]);
    if (cl < 0 || dl < 0 || nl < 0) {
        error = "negative length in the header";
        return false;
    }
    // Each length fits in 31 bits, so the sum cannot overflow; once it holds, the subtraction that
    // sizes the extra stream cannot go below zero.
    if (uint64_t(32 + cl + dl) > patch.size()) {
        error = "streams run past the patch";
        return false;
    }
    Bytes control, difference, extra;
    if (!Inflate(&patch[32], size_t(cl), control) || !Inflate(&patch[size_t(32 + cl)], size_t(dl), difference) ||
        !Inflate(&patch[size_t(32 + cl + dl)], patch.size() - size_t(32 + cl + dl), extra)) {
        error = "a stream does not inflate whole";
        return false;
    }
    neu.assign(size_t(nl), 0);
    int64_t n = 0;
    int64_t o = 0;
    size_t c = 0, d = 0, e = 0;
    // Stops as soon as the new length is reached, so an empty new content reads no triple at all.
    while (n < nl) {
        if (c + 24 > control.size()) {
            error = "control stream ends before the new length";
            return false;
        }
        const int64_t x = GetNumber(&control[c]);
        const int64_t y = GetNumber(&control[c + 8]);
        const int64_t z = GetNumber(&control[c + 16]);
        c += 24;
        if (x < 0 || y < 0 || n + x + y > nl) {
            error = "a triple is negative or runs past the new length";
            return false;
        }
        // The old position is judged when a triple uses it, not when z moves it, so the z of the
        // last triple may point anywhere.
        if (o < 0 || o + x > int64_t(old.size())) {
            error = "old bytes read outside the old content";
            return false;
        }
        if (d + size_t(x) > difference.size() || e + size_t(y) > extra.size()) {
            error = "difference or extra stream too short";
            return false;
        }
        for (int64_t k = 0; k < x; ++k) neu[size_t(n + k)] = static_cast<uint8_t>(old[size_t(o + k)] + difference[d++]);
        n += x;
        o += x;
        for (int64_t k = 0; k < y; ++k) neu[size_t(n + k)] = extra[e++];
        n += y;
        o += z;
    }
    return true;
}

// Opens only the control stream. The totals stay zero when the patch is too short or that stream
// does not inflate whole. For a patch from MakePatch, the triple count is one more than the number
// of matches.
Stats Summarise(const Bytes& patch) {
    Stats s;
    if (patch.size() < 32) return s;
    const int64_t cl = GetNumber(&patch[8]);
    Bytes control;
    if (cl < 0 || uint64_t(32 + cl) > patch.size() || !Inflate(&patch[32], size_t(cl), control)) return s;
    for (size_t c = 0; c + 24 <= control.size(); c += 24) {
        ++s.triples;
        s.differenceBytes += uint64_t(GetNumber(&control[c]));
        s.extraBytes += uint64_t(GetNumber(&control[c + 8]));
    }
    return s;
}

}  // namespace otapdiff
