// Received data-session bytes on their way to the serial command interface:
// message 0x0C49 {data, count} from the radio data services becomes message
// 0x2C07 with a copy, which the interface writes as a 'z' frame. "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t SCI_MSG_SESSION_DATA = 0x2C07;
inline constexpr uint32_t SCI_SESSION_DATA_BYTES = 16;  // the message, both numbers
inline constexpr uint32_t SCI_SESSION_DATA_MAX = 0xFFFF;
inline constexpr uint32_t SCI_SESSION_FRAME_BYTES = 63;  // bytes shown in one 'z' frame

extern "C" {
// Takes the data block (freed here), copies its bytes into a new block and
// posts message 0x2C07 {u32 block, u32 count} to the "PERS task". A count
// above 65535 is copied and counted as 65535 bytes.
void PERS_ForwardSessionData(void* data, uint32_t count);
// The block and count of a 0x2C07 message (null and 0 when it is short).
uint8_t* SCI_SessionDataBlock(const OS_Message* msg, uint32_t* count);
}
