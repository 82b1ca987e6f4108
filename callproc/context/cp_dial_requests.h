// The "PERS task" side of live DTMF dialling and of dial requests.
//
// Keypad presses and releases (0x1C43) become digit and end requests for
// the DTMF request sender of the "CP task" (0x1843, 0x1844; 0x1845 aborts).
// The sender first needs the transmitter: events that come before the
// grant wait in a 16-entry ring and are sent in order at the grant; an event
// that finds the ring full is reported and dropped. Dial requests (0x283E
// from the dial capabilities, 0x1C16) go to the radio data services' dial
// operations; their completions hop back to the "PERS task" and are
// answered to the requester.
#pragma once

#include <cstdint>

struct OS_Message;

// Keypad states.
inline constexpr uint32_t CP_KEYPAD_IDLE = 0;
inline constexpr uint32_t CP_KEYPAD_REQUESTING = 1;
inline constexpr uint32_t CP_KEYPAD_SENDING = 2;
inline constexpr uint32_t CP_KEYPAD_STOPPING = 3;

// What was sent last.
inline constexpr uint32_t CP_KEYPAD_SENT_NONE = 0;
inline constexpr uint32_t CP_KEYPAD_SENT_DIGIT = 1;
inline constexpr uint32_t CP_KEYPAD_SENT_END = 2;

inline constexpr uint32_t CP_KEYPAD_RING = 16;
inline constexpr uint32_t CP_KEY_EVENT_DIGIT = 1;
inline constexpr uint32_t CP_KEY_EVENT_END = 2;

inline constexpr uint16_t CP_MSG_KEYPAD = 0x1C43;
inline constexpr uint16_t CP_MSG_DIAL_BY_KIND = 0x1C16;
inline constexpr uint16_t CP_MSG_KEYPAD_NOTICE = 0x2C06;
inline constexpr uint32_t CP_KEYPAD_NOTICE_BYTES = 24;
inline constexpr uint32_t CP_DIAL_DIGITS_MAX = 100;

// Error reports: a keypad event in a state where it cannot happen (dropped),
// and an event that finds the ring full (dropped).
inline constexpr uint32_t CP_ERR_KEYPAD_KIND = 191;
inline constexpr uint32_t CP_ERR_KEYPAD_DOWN = 329;
inline constexpr uint32_t CP_ERR_KEYPAD_UP = 369;
inline constexpr uint32_t CP_ERR_KEYPAD_START = 652;
inline constexpr uint32_t CP_ERR_KEYPAD_GRANT = 693;
inline constexpr uint32_t CP_ERR_KEYPAD_STOPPING = 739;
inline constexpr uint32_t CP_ERR_KEYPAD_RING_FULL = 740;

// Request 0x1C43 (big-endian, as the MMI's live-digit sender builds it):
// node address block at 8 (the requester's node and sub-address first), u32
// end flag at 12 (0: a key pressed, else its release), the dial character at
// 16, u32 send mode at 20 (read as the option, cut to 8 bits), kind byte at
// 24 (1 keypad sender, 2 tone sender), u16 record value at 26 (the channel
// word).
inline constexpr uint32_t CP_KEYPAD_MSG_BYTES = 28;
inline constexpr uint32_t CP_KEYPAD_AT_END = 12;
inline constexpr uint32_t CP_KEYPAD_AT_DIGIT = 16;
inline constexpr uint32_t CP_KEYPAD_AT_OPTION = 20;
inline constexpr uint32_t CP_KEYPAD_AT_KIND = 24;
inline constexpr uint32_t CP_KEYPAD_AT_CHANNEL = 26;
// Request 0x1C16 (big-endian): node address block at 8, u32 kind at 12,
// u32 digit count at 16, byte option at 20, the digits (at most 100) from
// 24.
inline constexpr uint32_t CP_DIAL_BY_KIND_AT_DIGITS = 24;
inline constexpr uint32_t CP_DIAL_BY_KIND_BYTES = CP_DIAL_BY_KIND_AT_DIGITS + CP_DIAL_DIGITS_MAX + 4;

typedef void CP_KeypadRequest(void);
typedef void CP_DialCompletion(uint32_t result);

struct CP_KeypadState {
    uint32_t state;
    uint32_t last_sent;
    uint8_t write_index;
    uint8_t read_index;
    uint8_t pending;  // events in the ring
    uint8_t node, sub_address, option;
    uint32_t kind;
    uint16_t channel_word;
};

extern "C" {
// ---- keypad
void CP_InitDtmfKeypad(CP_KeypadRequest* callback);
void CP_HandleKeypadMessage(const OS_Message* msg);  // 0x1C43
void CP_DtmfKeyDown(const OS_Message* msg);
void CP_DtmfKeyUp(const OS_Message* msg);
void CP_StartDtmfSending(void);
void CP_DtmfGranted(void);
void CP_DtmfStopping(void);
void CP_DtmfStopRequested(void);
void CP_DtmfDone(uint8_t clear_ring);
void CP_DtmfSenderFinished(const OS_Message* msg);  // 0x0C45
uint32_t CP_DtmfCompletion(uint32_t kind);
void CP_RequestDtmfSender(void);
void CP_NotifyKeypadState(uint8_t a, uint8_t b, uint8_t c, uint32_t d, uint16_t e);

// ---- dial requests
void CP_HandleDialRequest(const OS_Message* msg);  // 0x283E
void CP_HandleDialByKind(const OS_Message* msg);   // 0x1C16
uint32_t CP_StartLocationDial(uint8_t node, uint8_t sub_address, const char* number, uint32_t option,
                              uint32_t kind, CP_DialCompletion* completion);

// The "PERS task" router's entry for the messages above and the dial
// capability requests (0x1C43, 0x0C45, 0x283E, 0x1C16, 0x1C3C, 0x1C3E).
void CP_DispatchDialRequest(const OS_Message* msg);

const CP_KeypadState* CP_GetKeypadState(void);
void CP_DialRequestsResetForTest(void);
}
