// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_call_ops.h"

#include <cstring>

#include "system/util_standin_log.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/trkapp_call_events.h"

namespace {
// Answers the call events' operations from two statics: the answers a test sets and one caller
// display record. Most calls leave an entry in the call log first, while the operation query, the
// display pointer and the list value are answered without one. The reset empties both statics, so
// answers have to be set after it.
struct Answers {
    bool ops[8];
    bool ident_accepted;
    bool in_range;
};
Answers g{};
TRKAPP_CallerDisplay g_call_display{};
}  // namespace

extern "C" {
void TRKAPP_NotifyServiceWait(uint32_t a, uint32_t b, uint32_t) { STANDIN_Call("TRKAPP_NotifyServiceWait", nullptr, a, b); }
void TRKAPP_RunWaitFollowUp(void) { STANDIN_Call("TRKAPP_RunWaitFollowUp", nullptr); }
// The bound is tested first, so type 8 or above answers false instead of reading past ops.
bool TRKAPP_HasProtocolOperation(uint32_t type) { return type < 8 && g.ops[type]; }
void TRKAPP_RunProtocolOperation(uint32_t type, TRKAPP_CallRequest* request) {
    STANDIN_Call("TRKAPP_RunProtocolOperation", nullptr, type, request->type);
}
// The answer is 11 for any type; request must not be null, since its flags are logged.
uint32_t TRKAPP_StartRequestOfType(uint32_t type, TRKAPP_CallRequest* request) {
    STANDIN_Call("TRKAPP_StartRequestOfType", nullptr, type, request->flags);
    return 11;
}
void TRKAPP_NotifyTerminalRestart(void) { STANDIN_Call("TRKAPP_NotifyTerminalRestart", nullptr); }
void TRKAPP_FillCallerDisplayFromCall(TRKAPP_CallerDisplay* out) {
    STANDIN_Call("TRKAPP_FillCallerDisplayFromCall", nullptr);
    *out = g_call_display;
}
// Points at the live record that TRKAPP_FillCallerDisplayFromCall copies from; the reset
// overwrites it in place, so the pointer stays valid.
const TRKAPP_CallerDisplay* TRKAPP_GetCallCallerDisplay(void) { return &g_call_display; }
bool TRKAPP_IsIdentAccepted(uint16_t ident) {
    STANDIN_Call("TRKAPP_IsIdentAccepted", nullptr, ident);
    return g.ident_accepted;
}
uint16_t TRKAPP_GetListValue(void) { return 0; }
bool TRKAPP_IsInIdentRange(uint32_t format, uint32_t value) {
    STANDIN_Call("TRKAPP_IsInIdentRange", nullptr, format, value);
    return g.in_range;
}
void TRKAPP_SetProtocolOperationForTest(uint32_t type, bool present) {
    // A type outside the table is dropped silently.
    if (type < 8) g.ops[type] = present;
}
void TRKAPP_SetIdentAcceptedForTest(bool accepted) { g.ident_accepted = accepted; }
void TRKAPP_SetInIdentRangeForTest(bool inside) { g.in_range = inside; }
void TRKAPP_CallOpsResetForTest(void) {
    g = Answers{};
    g_call_display = TRKAPP_CallerDisplay{};
}
}
