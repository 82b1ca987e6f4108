// Synthesiser, lock-detect and RF switch test commands (see the header).
#include "maintenance/cctm_synth.h"

#include <cstdio>

#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/rh_test_services.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"

namespace {

// These are the ids that arrive in request->command, which the header gives in parentheses, not
// the console numbers: console command 407 arrives here as 166.
constexpr uint32_t kIdRefOffset = 166;
constexpr uint32_t kIdSynthParam = 97;
constexpr uint32_t kIdLockStatus = 31;
constexpr uint32_t kIdPin2 = 98;
constexpr uint32_t kIdControl0 = 99;
constexpr uint32_t kIdControl4 = 150;
constexpr uint32_t kId389 = 149;
constexpr uint32_t kLockedMode = 2;

// The result depends on the two pointers alone. A foreign id is reported, but the command still
// runs if the report returns. When this gives false the handler must leave at once, because it may
// have no reply body to write a status into.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_SYNTH_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_SYNTH_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_SYNTH_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// Gives 0 for every flavour other than the 32-bit integers, so a string or an empty parameter set
// fails the count tests before Int reads an element.
uint32_t IntCount(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }
// One value 0 or 1.
bool OneFlag(const SICCTM_Request* r, int32_t* value) {
    // The count is tested first so that element 0 is read only when it is the single value. A
    // value such as 2 is still stored although the result is false, so callers use it only after
    // true.
    if (IntCount(r) != 1) return false;
    *value = Int(r, 0);
    return *value == 0 || *value == 1;
}
// Sets the ordinary reply status along with the text, so even a text that tells of a rejected
// input goes out as a normal reply.
void Text(SICCTM_ReplyBody* reply, const char* text) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, text);
}

const char* LockEventName(uint32_t type) {
    switch (type) {
        case 0: return "LOCK";
        case 1: return "0LOCK";
        case 2: return "LD FAILED TO REGISTER";
        case 3: return "LD ALREADY REGISTERED";
        case 4: return "LD NOT YET REGISTERED";
        default: return "UNEXPECTED LOCK EVENT TYPE";
    }
}

// Runs on a lock event, with no request or reply body at hand, so it posts its own text reply
// under the lock-detect id. The longest text is 26 characters plus the 5 of the side, 32 bytes
// with the terminator, which fits the 48.
void Report(const uint32_t* event, const char* side) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%s", LockEventName(event[0]), side);
    SICCTM_SendTextReply(CCTM_LOCK_DETECT_ID, text);
}
// The event's type does not tell the side, so each side has its own callback to add it.
void ReportRx(uint32_t* event) { Report(event, " (RX)"); }
void ReportTx(uint32_t* event) { Report(event, " (TX)"); }

}  // namespace

extern "C" {

// The array size is the header's constant, which also goes into the list as its length. Change
// both together: an extra line does not compile, while a missing one leaves a null pointer at the
// end of the list.
const char* const CCTM_RefOffsetHelp[CCTM_REF_OFFSET_HELP_LINES] = {
    "   *** SICCTM_CMD_ID_OVERRIDE_SYNTH_REF_OFFSET ***",
    "   Force an override for, or read the reference of",
    "   the offset the main synth requests when setting",
    "   a VCO frequency. Rx/Tx can have different offsets",
    "   set by the Frac N Spurs removal algorithm when",
    "   no override has been set. Setting an override",
    "   still applies to both Rx/Tx channels, disabling",
    "   Frac N Spurs removal algorithm while in effect.",
    " ",
    "   -407 ?        - Show help text",
    "   -407          - Read the current offset values",
    "                   returns Tx followed by Rx",
    "   -407 <number> - Force override and set offset",
    "                   to <number> ",
    "                 - A new frequency request is",
    "                   required to use this value",
    "                   (101 or select channel) ",
    "   -407 R        - Release the override",
    " ",
};

// The parameter flavour picks the action: none reads both offsets, one integer forces an override,
// and a string releases it or asks for help.
void CCTM_RefOffset(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRefOffset)) return;
    if (IsNone(request)) {
        reply->status = SICCTM_STATUS_REPLY;
        sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
        // Tx goes first, the order the help text promises.
        sidata_AddInt32s(&reply->results, IOTXRX_GetSequenceRefOffset(IOTXRX_GetTxSequence()));
        sidata_AddInt32s(&reply->results, IOTXRX_GetSequenceRefOffset(IOTXRX_GetRxSequence()));
        return;
    }
    if (IntCount(request) == 1) {
        // A result of 0 means the offset was not accepted; the console then gets a text instead of
        // the bad-parameter status.
        if (IOTXRX_SetRefOffsetOverride(Int(request, 0)) == 0) {
            Text(reply, "INPUT OUT OF RANGE");
        } else {
            reply->status = SICCTM_STATUS_REPLY;
        }
        return;
    }
    // Only the first character counts, so "Rx" releases just as "R" does. An empty string, or two
    // integers, leaves 0 here and ends in the bad-parameter answer.
    const char first = request->params.flavour == sidata_FLAVOUR_STRING ? sidata_GetString(&request->params)[0] : 0;
    if (first == 'R' || first == 'r') {
        IOTXRX_ReleaseRefOffsetOverride();
        Text(reply, "Override Released");
    } else if (first == '?') {
        // The lines are this reply's parts: the console asks for each next
        // one, the last closes the exchange.
        static SICCTM_StringList list;
        // The reply carries only the list's address, so the list must outlive this call. There is
        // just one, and each new '?' fills it afresh.
        list = SICCTM_StringList{CCTM_RefOffsetHelp, 0, CCTM_REF_OFFSET_HELP_LINES};
        SICCTM_ContinueStringList(reply, OS_PtrToU32(&list));
        reply->status = SICCTM_STATUS_REPLY;
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    }
}

void CCTM_SynthParameter(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdSynthParam)) return;
    const uint32_t n = IntCount(request);
    // Set ahead of the checks so that every early return, and a search that ends without success,
    // answers with bad parameters.
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    if (n != 2 && n != 3) return;
    const int32_t side = Int(request, 0);
    const int32_t parameter = Int(request, 1);
    // Negative numbers are turned away before the cast to unsigned below.
    if ((side != 0 && side != 1) || parameter < 0 || parameter > 255) return;
    // With side 0, two integers read the Rx value of the matching row and three write it; side 1
    // does the same for Tx. A read ends at the first matching row.
    for (const IOTXRX_SynthParamOp& op : IOTXRX_SynthParamOps) {
        if (op.parameter != static_cast<uint32_t>(parameter)) continue;
        if (n == 2) {
            reply->status = SICCTM_STATUS_REPLY;
            sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
            sidata_AddInt32s(&reply->results, static_cast<int32_t>(side == 0 ? op.get_rx() : op.get_tx()));
            return;
        }
        const uint32_t value = static_cast<uint32_t>(Int(request, 2));
        // Nonzero means the setter took the value. A negative input reaches it as a large unsigned
        // number: -1 becomes 4294967295.
        if ((side == 0 ? op.set_rx(value) : op.set_tx(value)) != 0) {
            reply->status = SICCTM_STATUS_REPLY;
            return;
        }
        // A refused value lets the search go on to a later row.
    }
}

void CCTM_LockStatus(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLockStatus)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The answer stays "000" both when neither mode field reads 2 and when the mode fits but no
    // status bit is set.
    char text[4] = {'0', '0', '0', 0};
    // Characters are only ever set by these steps.
    if (FPGA_ReadStatusField(5, 3, 0) == kLockedMode) {
        for (uint32_t i = 0; i < 3; ++i) {
            if (FPGA_ReadStatusField(5, 1, 5 + i) != 0) text[i] = '1';
        }
    }
    // This group adds to the same first two characters and never clears them. If the first group
    // gave "101" and only i = 1 is set here, the answer is "111".
    if (FPGA_ReadStatusField(2, 3, 0) == kLockedMode) {
        for (uint32_t i = 0; i < 2; ++i) {
            if (FPGA_ReadStatusField(2, 1, 5 + i) != 0) text[i] = '1';
        }
    }
    Text(reply, text);
}

void CCTM_LockDetect(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_LOCK_DETECT_ID)) return;
    int32_t on = 0;
    if (!OneFlag(request, &on)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (on != 0) {
        // A is paired with Rx and B with Tx; the unregister calls below keep the same pairs.
        IOTXRX_RegisterLockDetectA(&ReportRx);
        IOTXRX_RegisterLockDetectB(&ReportTx);
    } else {
        IOTXRX_UnregisterLockDetectA(&ReportRx);
        IOTXRX_UnregisterLockDetectB(&ReportTx);
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_BoardPin2(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPin2)) return;
    int32_t on = 0;
    if (!OneFlag(request, &on)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (on != 0) {
        IOTXRX_Pin2High();
    } else {
        IOTXRX_Pin2Low();
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_Control0Pulse(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdControl0)) return;
    int32_t on = 0;
    if (!OneFlag(request, &on)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (on != 0) {
        // Both values act: 1 pulses bit 30 and 0 pulses bit 31, so 0 does not undo 1.
        IOTXRX_PulseControl0Bit30();
    } else {
        IOTXRX_PulseControl0Bit31();
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_Control4Mode(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdControl4)) return;
    int32_t on = 0;
    if (!OneFlag(request, &on)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (on != 0) {
        // 1 selects mode 1, but 0 selects mode 2.
        IOTXRX_SetControl4Mode1();
    } else {
        IOTXRX_SetControl4Mode2();
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_Switch389(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kId389)) return;
    // Needed only as OneFlag's target. A single 0 or 1 is refused, while a 2 or no parameter
    // counts as bad parameters.
    int32_t on = 0;
    // The board has no such switch: its service answers 0 for both values.
    reply->status = OneFlag(request, &on) ? SICCTM_STATUS_REFUSED : SICCTM_STATUS_BAD_PARAMS;
}

}  // extern "C"
