#include "board/flash_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>

namespace plat {

void FlashImage::StartTrailer() {
    uint8_t* t = trailer();
    std::memset(t, 0, trailer_bytes_);
    std::memcpy(t, magic_, 8);
    PutLe(t + 8, format_, 4);
}

void FlashImage::UseMemory() {
    Release();
    bytes_ = array_bytes_ + trailer_bytes_;
    // Populated at once: filling megabytes page by page costs a fault per
    // page, which every process that links the flash pays at start.
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) {
        heap_.assign(bytes_, 0xFF);
        mem_ = heap_.data();
    } else {
        mem_ = static_cast<uint8_t*>(p);
        mapped_ = true;
        std::memset(mem_, 0xFF, bytes_);
    }
    StartTrailer();
}

FlashImage::Opened FlashImage::OpenFile(const std::string& path, std::string* fault) {
    const uint32_t bytes = array_bytes_ + trailer_bytes_;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        return Opened::kFailed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || (st.st_size < bytes && ftruncate(fd, bytes) != 0)) {
        std::perror(path.c_str());
        close(fd);
        return Opened::kFailed;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        std::perror(path.c_str());
        return Opened::kFailed;
    }
    Release();
    mem_ = static_cast<uint8_t*>(p);
    bytes_ = bytes;
    mapped_ = true;
    const auto old_size = static_cast<uint64_t>(st.st_size);
    if (old_size < array_bytes_) std::memset(mem_ + old_size, 0xFF, array_bytes_ - old_size);
    fault->clear();
    const uint8_t* t = trailer();
    if (std::memcmp(t, magic_, 8) == 0 && GetLe(t + 8, 4) == format_) return Opened::kKept;
    // A new file has no trailer yet; a full-size one should have had it.
    if (old_size >= bytes) *fault = "no device state record";
    StartTrailer();
    return Opened::kNewTrailer;
}

void FlashImage::Release() {
    if (mapped_) munmap(mem_, bytes_);
    mapped_ = false;
    mem_ = nullptr;
    bytes_ = 0;
    heap_.clear();
    heap_.shrink_to_fit();
}

uint64_t FlashImage::Hash() const {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i + 8 <= bytes_; i += 8) {
        // GetLe(mem_ + i, 8) as one load: the image is hashed whole at every power-on.
        uint64_t w;
        std::memcpy(&w, mem_ + i, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        h = (h ^ w) * 0x100000001B3ull;
    }
    return h;
}

void PutLe(uint8_t* p, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLe(const uint8_t* p, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace plat
