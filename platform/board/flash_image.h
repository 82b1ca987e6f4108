// Backing store shared by the flash device models: the array followed by a
// trailer of device state, either in process memory or in an image file
// mapped shared so that a later process finds what this one left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

class FlashImage {
public:
    FlashImage() = default;
    ~FlashImage() { Release(); }
    FlashImage(const FlashImage&) = delete;
    FlashImage& operator=(const FlashImage&) = delete;

    uint8_t* data() const { return mem_; }

    // Process memory of `bytes`, erased (0xFF).
    uint8_t* UseMemory(uint32_t bytes);
    // Maps `path` shared, creating it or growing it to `bytes` when missing
    // or short; *old_size is its size before. On failure prints why and keeps
    // the store as it was (nullptr).
    uint8_t* OpenFile(const std::string& path, uint32_t bytes, uint64_t* old_size);
    void Release();

    // FNV-1a over the 64-bit words of the whole store: the random source of
    // a tear is seeded from it, so the same image always tears the same way.
    uint64_t Hash() const;

private:
    uint8_t* mem_ = nullptr;
    uint32_t bytes_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> heap_;
};

// A trailer opens with an 8-byte magic and a 32-bit format number; the rest
// is the model's. Start writes a fresh one (the rest zero); Known checks both.
void StartTrailer(uint8_t* t, uint32_t bytes, const char (&magic)[8], uint32_t format);
bool TrailerKnown(const uint8_t* t, const char (&magic)[8], uint32_t format);

// Little-endian integers of the trailer.
void PutLe(uint8_t* p, uint64_t v, unsigned bytes);
uint64_t GetLe(const uint8_t* p, unsigned bytes);

// A short formatted line (the models' tear and fault reports).
std::string Printf(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace plat
