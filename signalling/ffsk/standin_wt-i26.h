// The switchboard's monitor request that channel activities post, and the
// message record of the FFSK message layer that the data-message service
// fills.
#pragma once

#include <cstdint>

inline constexpr uint32_t FMSG_ADDRESS_CHARS = 8;
inline constexpr uint32_t FMSG_TEXT_BYTES = 200;

struct FMSG_MsgRecord {
    char address[FMSG_ADDRESS_CHARS];
    uint8_t assembled;  // bytes assembled so far
    uint8_t expected;   // bytes expected
    uint16_t length;    // length of the complete message in text
    uint32_t word;      // bits 0..2, 24..26 and 27..31 are passed on
    uint8_t text[FMSG_TEXT_BYTES];
};

extern "C" {
void SIG_PostMonitorForceOn(void);
// Requests taken so far (tests).
uint32_t SIG_MonitorForceOnCount(void);
}
