// The "PERS task"'s entry for test-console commands: the commands of its own
// table run here, every other command goes on to the "CP task" table. Also
// the gate that may refuse commands, the answer for unimplemented commands
// (which echoes the parameters) and a test command's wait for a radio event
// in test mode.
// "PERS task" only: the state is not locked.
#pragma once

#include <cstdint>

#include "maintenance/sicctm_dispatch.h"
#include "system/sidata.h"

inline constexpr uint32_t SICCTM_PERS_TABLE_ROWS = 40;

// Reply status words of the commands run here.
inline constexpr uint32_t SICCTM_STATUS_NOT_IMPLEMENTED = 0;
inline constexpr uint32_t SICCTM_STATUS_REFUSED = 4;

inline constexpr uint32_t SICCTM_ERR_GATE_REPLACED = 412;
inline constexpr uint32_t SICCTM_ERR_NO_REQUEST = 534;
inline constexpr uint32_t SICCTM_ERR_NO_REPLY = 535;
inline constexpr uint32_t SICCTM_ERR_CMD0_NO_REQUEST = 671;
inline constexpr uint32_t SICCTM_ERR_CMD0_NOT_ZERO = 672;
inline constexpr uint32_t SICCTM_ERR_CMD0_NO_REPLY = 673;
// Fatal stops: a parameter list of a flavour the answer does not know, a
// waiting command id that no radio event answers.
inline constexpr uint32_t SICCTM_FATAL_FLAVOUR = 536;
inline constexpr uint32_t SICCTM_FATAL_AWAITED = 674;

inline constexpr char SICCTM_NOT_IMPLEMENTED_PREFIX[] = "Command Not Implemented; Parameters: ";

// Returns non-zero to let the command run.
typedef uint32_t SICCTM_CommandGate(uint32_t command);

extern "C" {
// Runs the command when the gate lets it and the table has a row for its
// id (reply status 1, then the row's handler fills the reply), forwards it
// to the "CP task" table when the table has none; a refused command is
// answered with status 4. Every reply is posted (0x2400).
void SICCTM_DispatchPersCommand(const SICCTM_Request* request);
// Installs the gate (null clears it); replacing a different gate is
// reported.
void SICCTM_SetCommandGate(SICCTM_CommandGate* gate);
// The answer for unimplemented commands: status 0 and the text
// "Command Not Implemented; Parameters: " followed by the request's
// parameters.
void SICCTM_ReplyNotImplementedPers(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// The table (SICCTM_PERS_TABLE_ROWS rows, in search order).
const SICCTM_CommandEntry* SICCTM_PersTable(void);
// Records the id of a command that waits for a radio event (0 = none).
void SICCTM_SetAwaitedCommand(uint32_t command);
uint32_t SICCTM_GetAwaitedCommand(void);
// Test mode: called with every message's number after its handler; answers
// and clears the waiting command when the message is its event.
void SICCTM_CheckAwaitedEvent(uint16_t number);

// ---- tests
void SICCTM_PersResetForTest(void);
}
