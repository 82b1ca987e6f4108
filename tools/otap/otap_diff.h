// BZDIFF40 patches on the host: making one (otap-diff) and the reference
// applier that checks every patch before it is written.
//
// A patch is "BZDIFF40", the control, difference and new lengths as 8-byte
// numbers (magnitude little-endian in bytes 0-3, bytes 4-6 zero, the sign in
// bit 7 of byte 7), then three complete zlib streams: control triples
// (x, y, z), difference bytes and extra bytes. Per triple the next x new
// bytes are old bytes at the old position plus difference bytes (mod 256),
// both positions moving by x; the next y new bytes are extra bytes; then the
// old position moves by z.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otapdiff {

using Bytes = std::vector<uint8_t>;

// The largest old or new content a patch can describe.
inline constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

// One 8-byte number.
void PutNumber(uint8_t* out, int64_t value);
// Reads it as the radio does (a value outside 32 bits reads as negative).
int64_t GetNumber(const uint8_t* in);

// A patch that turns old into neu. False (and why) when the contents are too
// large or the reference applier does not rebuild neu from it.
bool MakePatch(const Bytes& old, const Bytes& neu, Bytes& patch, std::string& error);

// Rebuilds the new content from old and the patch; false (and why) on a bad
// patch: wrong magic, negative lengths, streams that do not inflate whole,
// counts that are negative or run past the new length, old bytes read
// outside old, triples that do not end exactly at the new length.
bool ApplyPatch(const Bytes& old, const Bytes& patch, Bytes& neu, std::string& error);

// The pieces of a patch, for tests and the tool's summary.
struct Triple {
    int64_t x, y, z;
};
struct Stats {
    uint64_t triples = 0;
    uint64_t differenceBytes = 0;  // x summed
    uint64_t extraBytes = 0;       // y summed
};
// A patch from explicit triples and streams (the streams are compressed here).
Bytes BuildPatch(const std::vector<Triple>& triples, const Bytes& difference, const Bytes& extra, int64_t newLength);
Stats Summarise(const Bytes& patch);

}  // namespace otapdiff
