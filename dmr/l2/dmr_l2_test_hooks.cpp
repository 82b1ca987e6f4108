// Layer-2 test hooks (see dmr_l2_test_hooks.h).
#include "dmr/l2/dmr_l2_test_hooks.h"

#include "dmr/mac/dmr_mac.h"
#include "drivers/port.h"
#include "maintenance/console.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// The common checks of a command: the error reports for a null request, a
// wrong command id and a null reply; false when the command cannot run.
bool Checked(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t command, uint32_t first_error) {
    // The order matters: the command can only be read once the request is known to exist. The
    // three failures report consecutive numbers, so a caller passing 87 yields 87, 88 or 89. On
    // false the reply has not been touched.
    if (request == nullptr) {
        SYSERR_Report(first_error, SYSERR_HERE(), 0, 0);
        return false;
    }
    if (request->command != command) {
        SYSERR_Report(first_error + 1, SYSERR_HERE(), request->command, 0);
        return false;
    }
    if (reply == nullptr) {
        SYSERR_Report(first_error + 2, SYSERR_HERE(), 0, 0);
        return false;
    }
    return true;
}

// The value travels as a signed integer, so 0xFFFFFFFF is handed over as -1.
void ReplyValue(SICCTM_ReplyBody* reply, uint32_t value) {
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->results, static_cast<int32_t>(value));
    reply->status = SICCTM_STATUS_REPLY;
}

void ReplyNone(SICCTM_ReplyBody* reply, uint32_t status) {
    sidata_Init(&reply->results, sidata_FLAVOUR_NONE);
    reply->status = status;
}

}  // namespace

extern "C" {

// Without parameters the current mode is returned; one integer from 0 to 2 sets it.
void DMR_L2TestTraceModeCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Checked(request, reply, DMR_L2_CMD_TRACE_MODE, 87)) return;
    const sidata_ParamList* p = &request->params;
    if (sidata_IsFlavour(p, sidata_FLAVOUR_NONE)) return ReplyValue(reply, DMR_MacGetState()->trace_mode);
    // Flavour and count are tested before element 0 is looked at. Two integers, or a single 3,
    // fall through to the bad-parameter reply and leave the mode unchanged.
    if (sidata_IsFlavour(p, sidata_FLAVOUR_INT_32S) && sidata_GetInt32sCount(p) == 1 &&
        sidata_IsInt32sInRange(p, 0, 0, 2)) {
        DMR_MacSetTraceMode(static_cast<uint32_t>(sidata_GetInt32s(p, 0)));
        return ReplyNone(reply, SICCTM_STATUS_REPLY);
    }
    ReplyNone(reply, SICCTM_STATUS_BAD_PARAMS);
}

void DMR_L2TestSettingCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Checked(request, reply, DMR_L2_CMD_HARNESS_SETTING, 149)) return;
    const sidata_ParamList* p = &request->params;
    if (sidata_IsFlavour(p, sidata_FLAVOUR_NONE)) return ReplyValue(reply, DMR_MacGetState()->harness_setting);
    // Unlike the trace mode, there is no range test: -1 is passed on as 0xFFFFFFFF.
    if (sidata_IsFlavour(p, sidata_FLAVOUR_INT_32S) && sidata_GetInt32sCount(p) == 1) {
        DMR_MacSetHarnessSetting(static_cast<uint32_t>(sidata_GetInt32s(p, 0)));
        return ReplyNone(reply, SICCTM_STATUS_REPLY);
    }
    ReplyNone(reply, SICCTM_STATUS_BAD_PARAMS);
}

// Parameters are ignored; a request that passes the checks changes nothing and gets an empty
// result with status 2.
void DMR_L2TestIdleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Checked(request, reply, DMR_L2_CMD_IDLE, 210)) return;
    ReplyNone(reply, 2);
}

void DMR_L2RawTrace(const uint16_t values[6]) {
    PORT_Port* port = CONSOLE_GetPort();
    // With no console port the trace is dropped silently.
    if (port == nullptr) return;
    // Six 16-bit values fill exactly 12 bytes, so this size must change together with the
    // parameter's length.
    uint8_t bytes[12];
    UTIL_U16ToBytesBE(values, bytes, sizeof bytes);
    PORT_Write(port, bytes, sizeof bytes);
}
}
