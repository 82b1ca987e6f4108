// The "CP task" side of test-command dispatch: requests the "PERS task"
// table does not serve are copied into a call-message for the "CP task",
// where its command table runs them; an id no table serves is answered
// "Command Not Implemented; Parameters: " and the parameters it came with.
// SICCTM_ForwardToCp: any task (usually the "PERS task"); the rest: "CP task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

// A command table row: the internal command id and its handler.
struct SICCTM_CommandEntry {
    uint32_t command;
    SICCTM_CommandHandler* handler;
};

inline constexpr uint32_t SICCTM_CP_TABLE_ROWS = 174;

// Fatal stops: a command-line request reaching the not-implemented answer
// (every command-line command has a handler); a parameter list of an
// unknown flavour.
inline constexpr uint32_t SICCTM_FATAL_CP_COMMAND_LINE = 2221;
inline constexpr uint32_t SICCTM_FATAL_CP_FLAVOUR = 2222;
// Reported, nothing answered: a null request or reply body.
inline constexpr uint32_t SICCTM_ERR_CP_NO_REQUEST = 2223;
inline constexpr uint32_t SICCTM_ERR_CP_NO_REPLY = 2224;

// How one not-implemented answer shows the parameters it came with; the
// CP answer and the "PERS task" twin differ only in these.
struct SICCTM_ParameterRendering {
    bool unsigned_as_signed;   // unsigned values shown as signed 32-bit numbers
    const char* byte_format;   // one byte (printf, unsigned argument)
    uint32_t command_line_fatal;  // a command line stops with this; 0: shown by its flavour name
    uint32_t flavour_fatal;       // an unknown flavour stops with this
};
inline constexpr SICCTM_ParameterRendering SICCTM_CP_RENDERING{true, "%02x ", SICCTM_FATAL_CP_COMMAND_LINE,
                                                                SICCTM_FATAL_CP_FLAVOUR};

extern "C" {
// Appends the request's parameters to the text list out: "<none>", one
// number and a space per value, the text, or the flavour's name for
// flavours 6 and 7 (and 8 when the rendering names it).
void SICCTM_AppendParameters(const sidata_ParamList* in, sidata_ParamList* out,
                             const SICCTM_ParameterRendering* rendering);
// Copies the whole request into a call-message that runs
// SICCTM_DispatchCpCommand on the copy in the "CP task".
void SICCTM_ForwardToCp(const SICCTM_Request* request);
// Searches the CP table: the row's handler (or, for an id without a row,
// SICCTM_ReplyNotImplemented) fills a fresh reply (status 1 before it
// runs), which is then posted.
void SICCTM_DispatchCpCommand(const SICCTM_Request* request);
// Status 0 and the text "Command Not Implemented; Parameters: " and the
// parameters ("<none>", "%ld " per signed and unsigned value, "%02lx " per
// byte, the text, or the flavour's name for flavours 6 and 7), cut at 340
// characters. A command-line request is a fatal stop.
void SICCTM_ReplyNotImplemented(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// The CP table (SICCTM_CP_TABLE_ROWS rows).
const SICCTM_CommandEntry* SICCTM_CpTable(void);
}
