// The comms resources: "comms/v0" tells whether a comms session with the
// radio application exists and points to it (Location-Path); the session's
// resource "comms/v0/<session id>" reports the list's size, the current
// selection and the current entry's name, delivers list entries in blocks
// ("index=", "blocks=") and selects an entry by index (PUT). The radio
// application serves the list through the list messages of group 0x1C
// (open 0x1C50/0x1C51, entries 0x1C52/0x1C53, close 0x1C54/0x1C55, select
// 0x1C56 or, for zone and workgroup lists, 0x1CD6), all from sub-address 6.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint8_t API_COMMS_SUB_ADDRESS = 6;
inline constexpr uint32_t API_COMMS_SESSION_KEY_ITEM = 7;  // 16 bytes
inline constexpr uint32_t API_COMMS_SELECT_GAP_MS = 999;

// Session states.
inline constexpr uint32_t API_COMMS_IDLE = 0;
inline constexpr uint32_t API_COMMS_OPENING = 1;
inline constexpr uint32_t API_COMMS_OPEN = 2;
inline constexpr uint32_t API_COMMS_READING = 3;

// Comms modes.
inline constexpr uint32_t API_COMMS_MODE_NAMED = 1;
inline constexpr uint32_t API_COMMS_MODE_ZONES = 46;
inline constexpr uint32_t API_COMMS_MODE_NONE = 255;

// Special starts of a read request.
inline constexpr uint16_t API_COMMS_START_SELECTION = 0x8000;
inline constexpr uint16_t API_COMMS_START_LAST = 0x7FFF;

// Messages.
inline constexpr uint16_t API_MSG_COMMS_SELECT_ZONE = 0x1CD6;  // 40 bytes
inline constexpr uint16_t API_MSG_COMMS_MODE = 0x1C6A;         // 36 bytes
inline constexpr uint16_t API_MSG_COMMS_WORKGROUP = 0x1C7F;    // 112 bytes
inline constexpr uint16_t API_MSG_COMMS_RESTART_A = 0x1C80;
inline constexpr uint16_t API_MSG_COMMS_ZONE = 0x1C81;         // 104 bytes
inline constexpr uint16_t API_MSG_COMMS_RESTART_B = 0x1C83;
inline constexpr uint16_t API_MSG_COMMS_ZONE_GROUP = 0x1CD9;   // 156 bytes

// The session as the tests see it.
struct API_CommsView {
    uint32_t state;
    uint8_t handle;
    uint32_t mode;
    int32_t count;
    int32_t window_start;
    uint32_t window_length;
    int32_t selected;
    int32_t pending_select;
    int32_t zone;
    int32_t workgroup;
    uint8_t close_requested;
    bool session_resource;
};

extern "C" {
void API_StartComms(void);
// The indications of the session protocol, copied into call-messages for
// the "PERS task"; 0x1C80 and 0x1C83 post the session start.
void API_CommsListener(OS_Message* msg);
int32_t API_HandleComms(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyComms(COAP_Observer* observer, COAP_Message* response);
int32_t API_HandleCommsSession(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyCommsSession(COAP_Observer* observer, COAP_Message* response);
// Read request 0x1C52: kind 0 entries, 1 last-index query; count 1..5.
void API_CommsPostRead(uint32_t kind, uint16_t start, uint32_t count);
// The session resource's path ("" while none was made).
const char* API_CommsSessionPath(void);

API_CommsView API_CommsViewForTest(void);
void API_CommsResetForTest(void);
}
