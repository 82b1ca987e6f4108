// The serial command interface's command set: the 17-row command table the
// link layer looks frame types up in, and the command handlers. Every
// handler gets (context, payload length, payload) and returns a result
// code (SCI_OK .. SCI_NOT_ALLOWED); a handler that has more to say sends
// its own frames. "PERS task".
#pragma once

#include <cstdint>

#include "maintenance/sci_link.h"
#include "pers/pers_requests.h"

// What the 'p' command hands to the supervision feature's handler: the
// operation and the value.
struct SCI_KindValue {
    uint32_t kind;
    uint32_t value;
};
static_assert(sizeof(SCI_KindValue) == 8);
typedef void SCI_WatchCallback(const SCI_KindValue* record);

typedef uint32_t SCI_CommandHandler(SCI_Context* context, uint32_t length, const char* payload);

struct SCI_CommandRow {
    char letter;
    uint8_t prompt_again;  // write the prompt once more after a successful command
    uint16_t min_length;
    uint16_t max_length;
    SCI_CommandHandler* handler;
};

inline constexpr uint32_t SCI_COMMAND_ROWS = 17;
inline constexpr uint32_t SCI_ERR_REFUSED = 253;

// Data session of the 'z' command.
enum : uint32_t { SCI_SESSION_IDLE = 0, SCI_SESSION_STARTING = 1, SCI_SESSION_SENDING = 2, SCI_SESSION_READY = 3 };
inline constexpr uint32_t SCI_SESSION_BYTES = 128;
inline constexpr uint32_t SCI_NO_SESSION_GROUP = 20;

// Input-report flags of the 'i' command.
inline constexpr uint32_t SCI_INPUT_FLAGS = 6;
enum : uint32_t { SCI_INPUT_A = 0, SCI_INPUT_B, SCI_INPUT_C, SCI_INPUT_D, SCI_INPUT_E, SCI_INPUT_F };

// Requests the commands post.
inline constexpr uint16_t SCI_MSG_KEY = 0x0400;
inline constexpr uint16_t SCI_MSG_DIAL = 0x282E;
inline constexpr uint16_t SCI_MSG_CALL_CONTROL = 0x2830;
inline constexpr uint16_t SCI_MSG_LIST_REFRESH = 0x281D;
// The answers of a console command run by 'q5': a result value {u32
// number, u32 value, u8 0} and the end {u32 number, u32 status, u8 status
// flag}.
inline constexpr uint16_t SCI_MSG_QUERY_VALUE = 0x2C0B;
inline constexpr uint16_t SCI_MSG_QUERY_END = 0x2C0C;
inline constexpr uint32_t SCI_QUERY_VALUES = 5;
inline constexpr uint32_t SCI_ERR_QUERY_VALUES = 239;

extern "C" {
// A request of the group to the "PERS task": `length` bytes in all, the
// body's `body_bytes` bytes after the address block.
void SCI_PostRequest(uint16_t number, uint32_t length, PERS_NodeAddress address, const uint8_t* body,
                     uint32_t body_bytes);
// {3, 1, local node, local sub-address 1}.
PERS_NodeAddress SCI_PersAddress(void);
// The 'f' command (the parameter table).
uint32_t SCI_CmdParameter(SCI_Context* context, uint32_t length, const char* payload);

// The row of a type letter (exact, case-sensitive), null when none.
const SCI_CommandRow* SCI_FindCommand(char letter);

uint32_t SCI_CmdDial(SCI_Context* context, uint32_t length, const char* payload);
// The interface's own handler of a dial request 0x282E of type 5 (a 'd'
// frame of kind 7, a unit number), run by the radio data services in the
// "PERS task": the call to that unit, as 'g' with a number makes it; a call
// that cannot be made is told to the requester as the radio event {7, 17}.
void SCI_OnDialUnitRequest(uint8_t node, uint8_t sub_address, const char* text, uint32_t length);
uint32_t SCI_CmdGoToUnit(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdInputReports(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdDataSession(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdCallControl(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdQuery(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdVirtualKey(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdEcho(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdBypass(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdRefused(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdSupervision(SCI_Context* context, uint32_t length, const char* payload);
uint32_t SCI_CmdOptional(SCI_Context* context, uint32_t length, const char* payload);

// The call state the commands check (0 idle, 1 setting up, 2 in call).
uint32_t SCI_GetCallState(void);
void SCI_SetCallState(uint32_t state);
void SCI_SetProgressFlag(uint8_t flag);

// The input-report flag (SCI_INPUT_*).
bool SCI_InputFlag(uint32_t flag);
// The 'q7' monitor runs (cleared by its end message).
bool SCI_IsMonitorRunning(void);
void SCI_SetMonitorStopped(void);

// The data session's status (message 0x2C08 {group, status}): event 0x22
// and the session's state changes.
void SCI_OnSessionStatus(uint32_t group, uint32_t status);
uint32_t SCI_GetSessionState(void);
uint32_t SCI_GetSessionGroup(void);

// 0x2C0B / 0x2C0C of the pending 'q5' command: frame 'j' with the value, or
// the end (an 'e' frame of class 2 with a failed status); then the prompt.
void SCI_OnQueryAnswer(SCI_Context* context, const OS_Message* msg);
bool SCI_IsQueryBusy(void);

// The supervision feature's handler of the 'p' command (null: none).
void SCI_SetWatchCallback(SCI_WatchCallback* callback);

void SCI_CommandsResetForTest(void);
SCI_WatchCallback* SCI_GetWatchCallbackForTest(void);
void SCI_EventsResetForTest(void);
}
