// Stand-in until the PERS task's status notices to a node are built.
// A status notice of the given kind (2, 9, 31, 32, 33) to a node; recorded.
#pragma once

#include <cstdint>

extern "C" {
void PERS_SendStatusNotice(uint32_t kind, uint8_t node, uint8_t sub);

// ---- tests: notices sent; the last one's kind, node and sub-address
uint32_t PERS_StatusNoticesForTest(uint32_t* kind, uint8_t* node, uint8_t* sub);
void PERS_StatusNoticeResetForTest(void);
}
