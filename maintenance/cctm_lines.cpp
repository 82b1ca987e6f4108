// Power-line and stun commands of the "PERS task" table.
#include "maintenance/cctm_lines.h"

#include <cstdio>

#include "drivers/board_ctrl.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_ptr32.h"

namespace {

// Finds a control line's row in a constant table and runs the switch or read function stored
// there, and shows or changes the stun state through the signalling module. Each handler starts
// with a request check and returns at once when that fails. The outcome goes into the reply's
// status or value, or out as a separate text under the command's id. The help list is the only
// state that outlives a call, because its texts leave one part at a time.
constexpr uint32_t kIdLines = 135;
constexpr uint32_t kIdStunStatus = 190;
constexpr uint32_t kIdStunControl = 191;

// The board's line drivers serve four of the lines.
void BoardOn(uint32_t line, uint32_t) { BOARD_ControlLineSet(line); }
// The state goes unused here and in BoardOn: CCTM_PowerLines has already turned it into the choice
// between the two.
void BoardOff(uint32_t line, uint32_t) { BOARD_ControlLineClear(line); }
// The level starts at 0, so the result is defined even if the driver leaves it unwritten.
uint32_t BoardRead(uint32_t line) {
    uint32_t level = 0;
    BOARD_ControlLineRead(line, &level);
    return level;
}

// Lines without a driver operation on this board have none here: switching
// them answers "{C02}", reading them "Read State Not Available.".
constexpr CCTM_ControlLine kLines[CCTM_CONTROL_LINES] = {
    {1, "DIG_3V0_AN_EN", nullptr, nullptr, nullptr},
    {21, "DIG_SYN_EN / DIG_FCL_INH", nullptr, nullptr, nullptr},
    {41, "DIG_RX_EN", nullptr, nullptr, nullptr},
    {42, "DIG_TX_EN", nullptr, nullptr, nullptr},
    {43, "DIG_TX_INH", nullptr, nullptr, nullptr},
    {61, "DIG_DSP_RST", &BoardOn, &BoardOff, &BoardRead},
    {62, "DIG_CDC_RX_ADC_PWR_DWN", nullptr, nullptr, nullptr},
    {63, "DIG_CDC_VCE_PDN", &BoardOn, &BoardOff, &BoardRead},
    {81, "DIG_MMI_RESET", &BoardOn, &BoardOff, &BoardRead},
    {82, "BT_WIFI_CLK_EN", &BoardOn, &BoardOff, &BoardRead},
};

// Written by hand beside kLines, so a changed row must be changed here too. Too few texts for
// CCTM_LINE_HELP_TEXTS would leave null entries at the end.
constexpr const char* kHelp[CCTM_LINE_HELP_TEXTS] = {
    "374 [control_line] [state]",
    "Control Subsystem Power States",
    " ",
    "control_line (Schematic Name): ",
    "01   DIG_3V0_AN_EN",
    "21   DIG_SYN_EN / DIG_FCL_INH",
    "41   DIG_RX_EN",
    "42   DIG_TX_EN",
    "43   DIG_TX_INH",
    "61   DIG_DSP_RST",
    "62   DIG_CDC_RX_ADC_PWR_DWN",
    "63   DIG_CDC_VCE_PDN",
    "81   DIG_MMI_RESET",
    "82   BT_WIFI_CLK_EN",
    " ",
    "state:",
    "1    Subsystem on.",
    "0    Subsystem off.",
};

// Keyword values of typed 520.
enum : int32_t { kStun = 0, kKill = 1, kRevive = 2, kErase = 3, kNoStun = 4, kTxStun = 5, kFullStun = 6 };

}  // namespace

extern "C" {

// Line numbers are sparse and not indexes (61 is the sixth row), hence the search. The row is
// constant and stays valid for good.
const CCTM_ControlLine* CCTM_FindControlLine(uint32_t line) {
    for (const CCTM_ControlLine& row : kLines) {
        if (row.line == line) return &row;
    }
    return nullptr;
}

const char* const* CCTM_PowerLineHelp(void) { return kHelp; }

void CCTM_PowerLines(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdLines)) return;
    if (CCTM_IsNone(request)) {
        // One text a part, in this reply's own sequence.
        static SICCTM_StringList list;
        // The continuation gets the list's address as a number and needs it after this handler
        // returns, so the list must be static. Assigning it afresh restarts at the first text.
        list = SICCTM_StringList{kHelp, 0, CCTM_LINE_HELP_TEXTS};
        reply->status = SICCTM_STATUS_REPLY;
        SICCTM_ContinueStringList(reply, OS_PtrToU32(&list));
        return;
    }
    const bool one = CCTM_HasInts(request, 1);
    if (!one && !CCTM_HasInts(request, 2)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const int32_t number = sidata_GetInt32s(&request->params, 0);
    // Negative input is sorted out before the cast, which would turn -1 into 4294967295.
    const CCTM_ControlLine* row = number < 0 ? nullptr : CCTM_FindControlLine(static_cast<uint32_t>(number));
    if (row == nullptr) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (one) {
        if (row->read == nullptr) {
            SICCTM_SendTextReply(kIdLines, "Read State Not Available.");
            reply->status = SICCTM_STATUS_REPLY;
            return;
        }
        CCTM_SetValue(reply, static_cast<int32_t>(row->read(row->line)));
        return;
    }
    const uint32_t state = static_cast<uint32_t>(sidata_GetInt32s(&request->params, 1));
    // Any state but 0 means on, and the function gets the number as typed: "63 5" calls
    // BoardOn(63, 5).
    CCTM_LineSwitch* op = state != 0 ? row->on : row->off;
    if (op == nullptr) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    op(row->line, state);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_StunStatus(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, kIdStunStatus)) return;
    char text[96];
    // The longest result, with a ten-digit cycle count, is 65 characters and the terminator, so 96
    // bytes hold it.
    std::snprintf(text, sizeof text, "Stun/Kill Status\nSupported: %c\nStunned:   %c\nCycles:    %u\n",
                  SIG_StunSupported() ? 'y' : 'n', SIG_FlashStunRecordIsStunned() ? 'y' : 'n',
                  static_cast<unsigned>(SIG_FlashStunCyclesLeft()));
    SICCTM_SendTextReply(kIdStunStatus, text);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_StunControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdStunControl)) return;
    if (!CCTM_HasInts(request, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Stays false for an unknown keyword, so 9 answers "Operation failed" with a normal status,
    // not bad parameters.
    bool ok = false;
    switch (sidata_GetInt32s(&request->params, 0)) {
        case kStun: ok = SIG_FlashStunRecordSet(true); break;
        case kKill: ok = SIG_FlashStunKill(); break;
        case kRevive: ok = SIG_FlashStunRecordSet(false); break;
        case kErase: ok = SIG_StunRecordErase(); break;
        // Nothing is read back from SIG_SetStunState, so success here means only that the call was
        // made. Keywords 4, 5 and 6 become states 0, 1 and 2.
        case kNoStun: SIG_SetStunState(0, 1); ok = true; break;
        case kTxStun: SIG_SetStunState(1, 1); ok = true; break;
        case kFullStun: SIG_SetStunState(2, 1); ok = true; break;
        default: break;
    }
    SICCTM_SendTextReply(kIdStunControl, ok ? "Operation succeeded" : "Operation failed");
    reply->status = SICCTM_STATUS_REPLY;
}

}  // extern "C"
