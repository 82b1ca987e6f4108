// Stand-in until the vote scan is built: records its calls.
#include "callproc/scan/standin_vote.h"

#include <cstring>

namespace {
CP_ScanStandIns g{};
void Reset() {
    g = CP_ScanStandIns{};
    g.service_clear = 1;
}
struct Init {
    Init() { Reset(); }
} g_init;
}  // namespace

CP_ScanStandIns& CP_ScanStandInsGet() { return g; }
void CP_ScanStandInsReset() { Reset(); }
void CP_ScanStandInsNote(const char* name, uint32_t arg) {
    g.calls[g.count % 64] = name;
    ++g.count;
    g.last_arg = arg;
}
uint32_t CP_ScanStandInsCount(const char* name) {
    uint32_t n = 0;
    const uint32_t first = g.count > 64 ? g.count - 64 : 0;
    for (uint32_t i = first; i < g.count; ++i) n += std::strcmp(g.calls[i % 64], name) == 0 ? 1 : 0;
    return n;
}


