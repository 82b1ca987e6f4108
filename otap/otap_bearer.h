// The over-the-air programming entity's bearer notices: a bearer that
// came up (its id and transport record) or went down. This form records
// them (each copies its record) until the entity is built.
#pragma once

#include <cstdint>

// The transport record of a bearer (16 bytes).
struct OTAP_BearerRecord {
    uint8_t kind;         // 1
    uint16_t sizeLimit;   // datagram size limit in bytes
    uint32_t rate;        // link rate in bit/s
    uint32_t metric;
    uint16_t profile;     // OTAP profile
};
static_assert(sizeof(OTAP_BearerRecord) == 16);

extern "C" {
void OTAP_PostBearerUp(uint32_t bearerId, const OTAP_BearerRecord* record);
void OTAP_PostBearerDown(uint32_t bearerId);

// ---- tests
struct OTAP_BearerEvent {
    uint8_t up;           // 1 up, 0 down
    uint32_t bearerId;
    OTAP_BearerRecord record;  // zero for a down
};
uint32_t OTAP_BearerEventCountForTest(void);
// Event i since the reset (the last 8 are kept, oldest first).
const OTAP_BearerEvent* OTAP_BearerEventAtForTest(uint32_t i);
void OTAP_BearerResetForTest(void);
}
