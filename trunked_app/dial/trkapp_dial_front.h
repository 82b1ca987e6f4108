// The dial front end of the trunked-mode application: takes a dial string
// from the MMI (message 0x2826), the application API, a list or the data
// terminal, runs the dial parser on the module's working call request,
// carries out the local functions itself and hands real requests to the
// application's starters. Also the address check of a dialled text used by
// the trunking core's screens, and the list-action request. "PERS task".
#pragma once

#include <cstdint>

#include "trunked_app/dial/trkapp_dial_strings.h"

struct OS_Message;
struct TRKAPP_CallRequest;
struct TRK_PendingRequest;

// TRKAPP_Dial's outcome: the values below, or a starter's own result for a
// request handed to it (2 busy, 11 accepted, 14 report started, 17 report
// queue full, 23..28 refused).
typedef uint32_t TRKAPP_DialOutcome;
inline constexpr TRKAPP_DialOutcome TRKAPP_DIAL_INVALID = 0;
inline constexpr TRKAPP_DialOutcome TRKAPP_DIAL_NOT_PERMITTED = 2;
inline constexpr TRKAPP_DialOutcome TRKAPP_DIAL_LOCAL_10 = 3;  // .. 6 for local functions 10..13
inline constexpr TRKAPP_DialOutcome TRKAPP_DIAL_DONE = 11;
inline constexpr TRKAPP_DialOutcome TRKAPP_DIAL_REFUSED = 12;
inline constexpr TRKAPP_DialOutcome TRKAPP_DIAL_LOCAL_16 = 13;
inline constexpr TRKAPP_DialOutcome TRKAPP_DIAL_NO_SERVICE_SETTING = 29;

// Origins of a dial.
inline constexpr uint32_t TRKAPP_ORIGIN_ORDINARY = 0;
inline constexpr uint32_t TRKAPP_ORIGIN_PREVIEW = 1;
inline constexpr uint32_t TRKAPP_ORIGIN_TERMINAL = 3;
inline constexpr uint32_t TRKAPP_ORIGIN_LIST = 4;

// The preview's switch delay.
inline constexpr uint32_t TRKAPP_PREVIEW_SWITCH_MS = 1500;

// Message 0x2826 (56 bytes): reply node at 8, reply sub-address at 9, the
// text from 12 (read up to byte 47), values A, B, C at 48, 50, 52.
inline constexpr uint16_t TRKAPP_MSG_DIAL_REQUEST = 0x2826;
inline constexpr uint32_t TRKAPP_DIAL_REQUEST_SIZE = 56;
// The list-action request (40 bytes).
inline constexpr uint16_t TRKAPP_MSG_LIST_ACTION = 0x1CD6;
inline constexpr uint32_t TRKAPP_LIST_ACTION_SIZE = 40;

// Error reports.
inline constexpr uint32_t TRKAPP_ERR_DIAL_STATUS = 0xED4;
inline constexpr uint32_t TRKAPP_ERR_TERMINAL_TYPE = 0xDD7;

extern "C" {
TRKAPP_DialOutcome TRKAPP_Dial(const char* text, uint8_t trusted, uint32_t origin, uint16_t value_a,
                               uint16_t value_b, uint16_t value_c, uint8_t byte_value, uint8_t execute_direct,
                               uint32_t word1, uint32_t word2);
// TRKAPP_Dial with executeDirect 0.
TRKAPP_DialOutcome TRKAPP_DialDirect(const char* text, uint8_t trusted, uint32_t origin, uint16_t value_a,
                                     uint16_t value_b, uint16_t value_c, uint8_t byte_value, uint32_t word1,
                                     uint32_t word2);
// The entry for a text that may be a pre-programmed dial entry.
TRKAPP_DialOutcome TRKAPP_DialText(const char* text, uint8_t trusted, uint8_t from_list, uint8_t from_selection,
                                   uint8_t from_menu, uint16_t value_a, uint16_t value_b, uint16_t value_c,
                                   uint8_t byte_value, uint32_t word1, uint32_t word2);
// Message 0x2826 from the MMI; any outcome but 11 is replied with 0x1C3D.
void TRKAPP_HandleDialRequest(const OS_Message* msg);
// The "*#" function: 11, or 12 when the list state is above 4.
TRKAPP_DialOutcome TRKAPP_ShowPlanState(void);
// The dial parser for other modules.
TRKAPP_DialResult TRKAPP_ParseDialCopy(const char* text, uint8_t trusted, TRKAPP_CallRequest* out);
// 0 not a valid or permitted number, 1 trunked address, 2 private-exchange
// or public number, 3 not a plain number. The working record is cleared.
uint8_t TRKAPP_ParseDialledAddress(const char* text, uint16_t* prefix, uint16_t* ident, uint16_t* flags,
                                   uint16_t* base, uint8_t* kind);
// Starts the procedure for the request's type; the starter's outcome.
TRKAPP_DialOutcome TRKAPP_DispatchCallRequest(TRKAPP_CallRequest* request);
// The same for the working record on the data-terminal path.
TRKAPP_DialOutcome TRKAPP_ExecuteWorkingRequest(void);
// Posts the list-action request 0x1CD6 to the "PERS task".
void TRKAPP_PostListAction(uint32_t action, uint16_t a, uint16_t b);

// ---- tests
// Forgets the preview (its timer without deleting it: a test boot starts a
// new kernel).
void TRKAPP_DialFrontResetForTest(void);
// The preview: mode (0, 1, 2), list index, and whether its timer runs.
bool TRKAPP_PreviewForTest(uint32_t* mode, uint16_t* index);
}
