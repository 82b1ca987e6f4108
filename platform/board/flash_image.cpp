#include "board/flash_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace plat {

uint8_t* FlashImage::UseMemory(uint32_t bytes) {
    Release();
    heap_.assign(bytes, 0xFF);
    mem_ = heap_.data();
    bytes_ = bytes;
    return mem_;
}

uint8_t* FlashImage::OpenFile(const std::string& path, uint32_t bytes, uint64_t* old_size) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || (st.st_size < bytes && ftruncate(fd, bytes) != 0)) {
        std::perror(path.c_str());
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        std::perror(path.c_str());
        return nullptr;
    }
    Release();
    mem_ = static_cast<uint8_t*>(p);
    bytes_ = bytes;
    mapped_ = true;
    *old_size = static_cast<uint64_t>(st.st_size);
    return mem_;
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
    for (uint32_t i = 0; i + 8 <= bytes_; i += 8) h = (h ^ GetLe(mem_ + i, 8)) * 0x100000001B3ull;
    return h;
}

void StartTrailer(uint8_t* t, uint32_t bytes, const char (&magic)[8], uint32_t format) {
    std::memset(t, 0, bytes);
    std::memcpy(t, magic, sizeof magic);
    PutLe(t + 8, format, 4);
}

bool TrailerKnown(const uint8_t* t, const char (&magic)[8], uint32_t format) {
    return std::memcmp(t, magic, sizeof magic) == 0 && GetLe(t + 8, 4) == format;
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
