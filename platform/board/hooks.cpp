// Diagnostics of a run: the message trace and the boot log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/hooks.h"
#include "plat/kernel.h"

namespace plat {
namespace {
FILE* g_trace = nullptr;
std::string g_prefix;
FatalStopHook g_fatal_hook = nullptr;
void (*g_boot_log_observer)(const char*) = nullptr;
}  // namespace

void SetBootLogObserver(void (*observer)(const char* text)) { g_boot_log_observer = observer; }

void SetFatalStopHook(FatalStopHook hook) { g_fatal_hook = hook; }

void ExitOnFatalStop(uint32_t code, uint32_t info, uint32_t caller) {
    std::fflush(stdout);
    std::fprintf(stderr, "fatal stop: code %u (0x%X), info %u (0x%X), caller 0x%08X\n", code, code, info,
                 info, caller);
    std::_Exit(3);
}

void SetTraceFile(const char* path) {
    if (g_trace != nullptr) {
        std::fclose(g_trace);
        g_trace = nullptr;
    }
    if (path != nullptr && path[0] != '\0') g_trace = std::fopen(path, "a");
    // Line by line: the trace is followed while the radio runs (a script or
    // test waits on its virtual time), so a line is never held back in the
    // buffer nor seen cut in two.
    if (g_trace != nullptr) std::setvbuf(g_trace, nullptr, _IOLBF, 0);
}

void SetBootLogPrefix(const char* prefix) { g_prefix = prefix != nullptr ? prefix : ""; }

}  // namespace plat

extern "C" void PLAT_TraceMessage(uint32_t sender, uint32_t receiver, uint32_t number) {
    if (plat::g_trace == nullptr) return;
    std::fprintf(plat::g_trace, "%llu %u %u 0x%04X\n",
                 static_cast<unsigned long long>(plat::CountsToUs(plat::Now())), sender, receiver,
                 number);
}

extern "C" void PLAT_BootLog(const char* text) {
    const uint64_t us = plat::CountsToUs(plat::Now());
    std::printf("%s[%4llu.%06llu] %s\n", plat::g_prefix.c_str(),
                static_cast<unsigned long long>(us / 1000000),
                static_cast<unsigned long long>(us % 1000000), text);
    std::fflush(stdout);
    if (plat::g_boot_log_observer != nullptr) plat::g_boot_log_observer(text);
}

extern "C" void PLAT_FatalStop(uint32_t code, uint32_t info, uint32_t caller) {
    if (plat::g_fatal_hook != nullptr) plat::g_fatal_hook(code, info, caller);
}
