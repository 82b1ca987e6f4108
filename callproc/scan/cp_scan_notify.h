// Builders of the scan notifications (0x0C00 family) posted to the "PERS
// task". Each lays the message out on its own stack, every byte written
// (bytes not named are 0), and posts a copy.
// Called in the "CP task" (the scan machines).
#pragma once

#include <cstdint>

#include "callproc/context/cp_activity.h"  // CP_MSG_SCAN_STARTED, CP_MSG_SCAN_START_FAILED

inline constexpr uint16_t CP_MSG_SCAN_DELETE_REFUSED = 0x0C1F;
inline constexpr uint16_t CP_MSG_SCAN_REFERENCE = 0x0C20;

extern "C" {
// 12 bytes: u32 value at 8.
void CP_ScanNotifyWord(uint16_t number, uint32_t value);
// 8 bytes: the header only.
void CP_ScanNotifyBare(uint16_t number);
// 16 bytes: u16 member at 8, u32 value at 12.
void CP_ScanNotifyMemberWord(uint16_t number, uint16_t member, uint32_t value);
// 0x0C17, 16 bytes: u16 list at 8, member at 10, start member at 12.
void CP_ScanNotifyStart(uint16_t list, uint16_t member, uint16_t startMember);
// 0x0C18, 16 bytes: u32 list at 8, u32 reason at 12.
void CP_ScanNotifyStartFailed(uint32_t list, uint32_t reason);
// 0x0C1F, 12 bytes: u32 reason at 8.
void CP_ScanNotifyDeleteRefused(uint32_t reason);
// 0x0C20, 24 bytes: u16 member at 8, u32 class at 12, u32 landed at 16, u8 1 at 20.
void CP_ScanNotifyReference(uint16_t member, uint32_t memberClass, uint32_t landed);
}
