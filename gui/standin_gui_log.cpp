// Stand-in until the screen manager and GUI start-up: the GUI debug print
// and the failure report of the window library.
#include "gui/standin_gui_log.h"

#include <cstring>

#include "system/syserr.h"

namespace {

constexpr uint32_t kFailureReport = 1041;
constexpr uint32_t kKept = 32;

const char* g_formats[kKept] = {};
uint32_t g_count = 0;

}  // namespace

extern "C" {

void GUI_DebugPrint(const char* format, ...) {
    if (format == nullptr) return;
    g_formats[g_count % kKept] = format;
    ++g_count;
}

void GUI_LogFailure(void) { SYSERR_Report(kFailureReport, SYSERR_CALLER(), 0, 0); }

uint32_t GUI_DebugPrintCount(void) { return g_count; }

int GUI_DebugPrinted(const char* text) {
    const uint32_t kept = g_count < kKept ? g_count : kKept;
    for (uint32_t i = 0; i < kept; ++i) {
        if (g_formats[i] != nullptr && std::strcmp(g_formats[i], text) == 0) return 1;
    }
    return 0;
}

void GUI_DebugPrintResetForTest(void) {
    for (auto& f : g_formats) f = nullptr;
    g_count = 0;
}

}  // extern "C"
