// The board RAM that survives reset, mapped at its target address so that the
// absolute pointers it holds stay valid from boot to boot.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "hal/hal_io.h"
#include "plat/board.h"

namespace plat {
namespace {
bool g_mapped = false;
void* const kRam = reinterpret_cast<void*>(static_cast<uintptr_t>(leon2::kRamBase));
}  // namespace

bool MapRamFile(const char* path, bool clear) {
    UnmapRamFile();
    const int fd = open(path, O_RDWR | O_CREAT | (clear ? O_TRUNC : 0), 0644);
    if (fd < 0) {
        std::perror(path);
        return false;
    }
    if (ftruncate(fd, leon2::kRamSize) != 0) {
        std::perror(path);
        close(fd);
        return false;
    }
    void* p = mmap(kRam, leon2::kRamSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE,
                   fd, 0);
    close(fd);
    if (p != kRam) {
        std::fprintf(stderr, "cannot map the RAM file at %p\n", kRam);
        if (p != MAP_FAILED) munmap(p, leon2::kRamSize);
        return false;
    }
    g_mapped = true;
    return true;
}

bool MapRamAnonymous() {
    UnmapRamFile();
    void* p = mmap(kRam, leon2::kRamSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != kRam) {
        if (p != MAP_FAILED) munmap(p, leon2::kRamSize);
        return false;
    }
    g_mapped = true;
    return true;
}

void UnmapRamFile() {
    if (g_mapped) {
        munmap(kRam, leon2::kRamSize);
        g_mapped = false;
    }
}

}  // namespace plat
