// Stand-in until the information lines' text is built.
#include "gui/standin_info_text.h"

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {
// Keeps one text, which the setter replaces and the getter logs and copies out.
char g_text[131] = "";
}

extern "C" {
void GUI_GetInfoText(char* buffer, uint32_t size) {
    STANDIN_Call("GUI_GetInfoText", nullptr);
    // With a null buffer or zero size, only the log entry remains.
    if (buffer != nullptr && size > 0) UTIL_StrCopyBounded(buffer, g_text, size);
}
void GUI_InfoTextSetForTest(const char* text) {
    UTIL_StrCopyBounded(g_text, text != nullptr ? text : "", sizeof g_text);
}
}
