// The board RAM that survives reset, mapped at its target address so that the
// absolute pointers it holds stay valid from boot to boot. The address lies in
// the low window each program reserves (low_window.ld); a mapping that fails
// there is a fatal error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "hal/hal_io.h"
#include "kernel_internal.h"
#include "plat/board.h"

namespace plat {
namespace {
bool g_mapped = false;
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
    kernel::MapLowWindow(leon2::kRamBase, leon2::kRamSize, "the RAM file", fd);
    close(fd);
    g_mapped = true;
    return true;
}

bool MapRamAnonymous() {
    UnmapRamFile();
    kernel::MapLowWindow(leon2::kRamBase, leon2::kRamSize, "the board RAM");
    g_mapped = true;
    return true;
}

void UnmapRamFile() {
    if (g_mapped) {
        // Zero pages again: the window stays reserved.
        kernel::MapLowWindow(leon2::kRamBase, leon2::kRamSize, "the board RAM");
        g_mapped = false;
    }
}

}  // namespace plat
