// Backing store shared by the flash device models: the array followed by a
// trailer of device state, either in process memory or in an image file
// mapped shared so that a later process finds what this one left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// The trailer opens with an 8-byte magic and a 32-bit format number; the
// rest is the model's own.
class FlashImage {
public:
    FlashImage(uint32_t array_bytes, uint32_t trailer_bytes, const char (&magic)[8], uint32_t format)
        : array_bytes_(array_bytes), trailer_bytes_(trailer_bytes), magic_(magic), format_(format) {}
    ~FlashImage() { Release(); }
    FlashImage(const FlashImage&) = delete;
    FlashImage& operator=(const FlashImage&) = delete;

    uint8_t* data() const { return mem_; }
    uint8_t* trailer() const { return mem_ + array_bytes_; }

    // Process memory: the array erased (0xFF), a fresh trailer (the rest zero).
    void UseMemory();

    enum class Opened { kFailed, kKept, kNewTrailer };
    // Maps `path` shared, creating it or growing it when missing or short:
    // the part of the array the file did not hold yet is erased, and a
    // trailer without the magic and format is started afresh (kNewTrailer;
    // *fault is "no device state record" when the file was already full size,
    // else ""). On failure prints why and keeps the store as it was.
    Opened OpenFile(const std::string& path, std::string* fault);
    void Release();

    // FNV-1a over the 64-bit words of the whole store: the random source of
    // a tear is seeded from it, so the same image always tears the same way.
    uint64_t Hash() const;

private:
    void StartTrailer();

    const uint32_t array_bytes_;
    const uint32_t trailer_bytes_;
    const char* const magic_;
    const uint32_t format_;
    uint8_t* mem_ = nullptr;
    uint32_t bytes_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> heap_;
};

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
