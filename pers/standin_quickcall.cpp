// Stand-in until the PERS task host's request 0x1C47 is built: records what
// the quick-call dialling hands it.
#include "pers/standin_quickcall.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {
// Holds one record that each request overwrites, with only the count adding up. The getter hands
// out a pointer to this same record, so what a test reads through it changes with the next
// request.
PERS_QuickCallLog g_log{};

// Cuts at max characters and then adds the terminator, so out needs max + 1 bytes.
void CopyText(char* out, const char* text, uint32_t max) {
    uint32_t n = 0;
    if (text != nullptr) {
        while (n < max && text[n] != '\0') {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = '\0';
}
}  // namespace

extern "C" {
void PERS_SendMsg1C47(uint32_t kind, uint32_t value, const char* text, uint8_t text_kind, uint8_t source_node,
                      uint8_t source_sub_address, const char* second_text, uint16_t row, uint8_t last) {
    ++g_log.count;
    g_log.kind = kind;
    g_log.value = value;
    g_log.text_kind = text_kind;
    CopyText(g_log.text, text, PERS_1C47_TEXT_MAX);
    g_log.source_node = source_node;
    g_log.source_sub_address = source_sub_address;
    // Tells a null second text from an empty one, as both are copied as an empty string.
    g_log.second_given = second_text != nullptr;
    CopyText(g_log.second_text, second_text, PERS_1C47_SECOND_TEXT_MAX);
    g_log.row = row;
    g_log.last = last;
    STANDIN_Call("PERS_SendMsg1C47", nullptr, kind, row);
}

const PERS_QuickCallLog* PERS_GetQuickCallLog(void) { return &g_log; }
void PERS_QuickCallLogReset(void) { g_log = PERS_QuickCallLog{}; }
}
