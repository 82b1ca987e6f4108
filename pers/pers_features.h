// Feature switches and system notices of the "PERS task": a numbered feature
// kind is set, reset, toggled (0x1C5B) or queried (0x1C59) through the module
// that owns it; a query answers with the feature state 0x1C5A; any change
// made anywhere is announced as the system notice 0x1C5C.
// PERS_PostSystemNotice and PERS_PostFeatureState only build heap messages
// and forward them, so any task may call them; the rest runs in the
// "PERS task".
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t PERS_MSG_FEATURE_QUERY = 0x1C59;
inline constexpr uint16_t PERS_MSG_FEATURE_STATE = 0x1C5A;
inline constexpr uint16_t PERS_MSG_FEATURE_REQUEST = 0x1C5B;
inline constexpr uint16_t PERS_MSG_FEATURE_ON = 0x2008;    // feature kind 8 set
inline constexpr uint16_t PERS_MSG_FEATURE_OFF = 0x2009;   // feature kind 8 reset
inline constexpr uint16_t PERS_MSG_RADIO_DATA_ON = 0x2823;
inline constexpr uint16_t PERS_MSG_RADIO_DATA_OFF = 0x2824;
inline constexpr uint16_t PERS_MSG_LINK_UP = 0x0C3D;     // kind-4 notices from call processing
inline constexpr uint16_t PERS_MSG_LINK_DOWN = 0x0C3E;
inline constexpr uint16_t PERS_MSG_LINK_NOTE = 0x0C3F;

inline constexpr uint32_t PERS_FEATURE_STATE_BYTES = 20;
inline constexpr uint32_t PERS_SYSTEM_NOTICE_BYTES = 24;

// Error reports: a kind without a set, without a reset, without a query
// answer, and a toggle of a kind other than 19.
inline constexpr uint32_t PERS_ERR_FEATURE_SET = 237;
inline constexpr uint32_t PERS_ERR_FEATURE_RESET = 376;
inline constexpr uint32_t PERS_ERR_FEATURE_QUERY = 574;
inline constexpr uint32_t PERS_ERR_FEATURE_TOGGLE = 395;

// Operations of 0x1C5B (body word 2); others are the dispatcher's error.
inline constexpr uint32_t PERS_FEATURE_OP_SET = 0;
inline constexpr uint32_t PERS_FEATURE_OP_RESET = 1;
inline constexpr uint32_t PERS_FEATURE_OP_SET3 = 3;
inline constexpr uint32_t PERS_FEATURE_OP_TOGGLE = 5;

struct PERS_NoticeRecord {
    uint32_t kind;
    uint32_t value;
    uint8_t a;
    uint8_t b;
};

extern "C" {
// 0x1C5C {u32 kind, u32 value, u8 a, u8 b} to own node sub-address 0.
void PERS_PostSystemNotice(uint32_t kind, uint32_t value, uint8_t a, uint8_t b);
// For callers outside the "PERS task": the notice is built there.
void PERS_PostNoticeRecord(const PERS_NoticeRecord* record);
// 0x1C5A {u32 kind, u32 state} to own node sub-address 0.
void PERS_PostFeatureState(uint32_t kind, uint32_t state);

// 0x1C5B by operation (body {u32 kind, u32 operation, u8 value}) and 0x1C59
// (body {u32 kind}).
void PERS_FeatureSet(const OS_Message* request);
void PERS_FeatureReset(const OS_Message* request);
void PERS_FeatureToggle(const OS_Message* request);
void PERS_FeatureQuery(const OS_Message* query);

// 0x0C3D, 0x0C3E, 0x0C3F: the signalling link's state (feature kind 4).
void PERS_HandleLinkUp(const OS_Message* msg);
void PERS_HandleLinkDown(const OS_Message* msg);
void PERS_HandleLinkNote(const OS_Message* msg);
uint32_t PERS_GetLinkFeatureFlag(void);

// Runs the location lists' deferred step in the "PERS task".
void PERS_PostLocationCall(void);

void PERS_FeaturesResetForTest(void);
}
