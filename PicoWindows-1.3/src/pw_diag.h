// The window library's own diagnostics: warning and failure lines to the
// GUI debug print (which discards them), an error report after each failure
// line, and the report numbers of its argument and contract checks.
#pragma once

#include <cstdint>

#include "gui/gui_screen_manager.h"
#include "system/syserr.h"

namespace pw {

// SYSERR_Report numbers of the library's checks.
inline constexpr uint32_t kReportNullWindowArg = 1040;  // windows and display: a null pointer
inline constexpr uint32_t kReportPoolNotReady = 1042;   // regions: the pool used before its init
inline constexpr uint32_t kReportRegionArg = 1043;      // regions: null argument or bad count
inline constexpr uint32_t kReportContract = 1045;       // windows: linking, unlinking, restacking, root size
inline constexpr uint32_t kReportDrawArg = 1046;        // drawing: null context, window, font or text
inline constexpr uint32_t kReportBitmapEnd = 1048;      // 1-bit operations: a write past the pixel bytes

}  // namespace pw

#define PW_WARN(func, caller, ...)                                                         \
    do {                                                                                   \
        GUI_DebugPrint("WARN<%s(%s:%d:%08x): ", func, __FILE__, __LINE__, (unsigned)(caller)); \
        GUI_DebugPrint(__VA_ARGS__);                                                       \
        GUI_DebugPrint("\n");                                                              \
    } while (0)

#define PW_FAIL(func, caller, ...)                                                         \
    do {                                                                                   \
        GUI_DebugPrint("FAIL<%s(%s:%d:%08x): ", func, __FILE__, __LINE__, (unsigned)(caller)); \
        GUI_DebugPrint(__VA_ARGS__);                                                       \
        GUI_LogFailure();                                                                  \
    } while (0)
