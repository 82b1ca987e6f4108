// Stand-in until the PERS task host's request 0x1C47 is built: the
// quick-call dialling request, recorded for tests.
#pragma once

#include <cstdint>

// The texts the request carries.
inline constexpr uint32_t PERS_1C47_TEXT_MAX = 128;
inline constexpr uint32_t PERS_1C47_SECOND_TEXT_MAX = 14;

struct PERS_QuickCallLog {
    uint32_t count;  // requests since the reset
    uint32_t kind;
    uint32_t value;  // 254
    uint8_t text_kind;
    char text[PERS_1C47_TEXT_MAX + 1];
    uint8_t source_node;
    uint8_t source_sub_address;
    bool second_given;
    char second_text[PERS_1C47_SECOND_TEXT_MAX + 1];
    uint16_t row;
    uint8_t last;
};

extern "C" {
// Request 0x1C47 (kind, 254, text, 2, source node, source sub-address,
// second text or null, row, 0); texts beyond their limits are cut.
void PERS_SendMsg1C47(uint32_t kind, uint32_t value, const char* text, uint8_t text_kind, uint8_t source_node,
                      uint8_t source_sub_address, const char* second_text, uint16_t row, uint8_t last);
const PERS_QuickCallLog* PERS_GetQuickCallLog(void);
void PERS_QuickCallLogReset(void);
}
