// Signalling, logging and audio-path test commands (see the header).
#include "maintenance/cctm_sibt.h"

#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "drivers/audio_paths.h"
#include "maintenance/sicctm_dispatch.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kIdModem = 205;
constexpr uint32_t kIdLog83 = 207;
constexpr uint32_t kIdPath = 4;
constexpr uint32_t kIdPathA = 5;
constexpr uint16_t kDspModemLog = 82;

bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_SIBT_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_SIBT_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_SIBT_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
uint32_t IntCount(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }

// DSP request 82 with one 16-bit value; a refusal is a fatal stop.
void SendModemLog(uint16_t value) {
    uint8_t word[2];
    be::Put16(word, value);
    const DSP_Item item{sizeof word, word, 0};
    if (DSP_SendMessageItems(kDspModemLog, 0, nullptr, 1, &item) != 0) {
        SYSERR_Fatal(CCTM_SIBT_FATAL_MSG82, value, SYSERR_CALLER());
    }
}

}  // namespace

extern "C" {

void CCTM_ModemLogging(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdModem)) return;
    const int32_t mode = IntCount(request) == 1 ? Int(request, 0) : -1;
    if (mode == 0) {
        SendModemLog(0);
        IOTXRX_PostIdleRequest();
        SIG_SetRxModemLoggingOff();
    } else if (mode == 5 || mode == 6) {
        SIG_SetRxModemLoggingOn();
        IOTXRX_PostL1TimedRequest();
        SendModemLog(static_cast<uint16_t>(mode - 4));
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_DspLogging83(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLog83)) return;
    // No parameter checks: the first value goes to the DSP as it is.
    SIG_SetDspDataLoggingOn();
    DSP_SendMsg83(IntCount(request) != 0 ? static_cast<uint16_t>(Int(request, 0)) : 0);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_StartAudioPath(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPath)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t code = CP_GetTxStateCode();
    const uint32_t type = code >= 1 && code <= 3 ? code : 0;
    if (PERS_StartAudioPath(type) != 0) CP_TxRequestByMode();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_AudioPathAValue(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPathA)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t value = PERS_GetAudioPathAValue();
    if (value > 2) SYSERR_Fatal(CCTM_SIBT_FATAL_PATH_A, value, SYSERR_CALLER());
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->results, value == 1 ? 1 : 0);
}

void CCTM_Reserved(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const uint32_t id = request != nullptr ? request->command : 0;
    const bool reserved = id == 20 || id == 117 || id == 124 || id == 125 || id == 126;
    if (!Check(request, reply, reserved ? id : 20)) return;
    SICCTM_ReplyNotImplemented(request, reply);
}

}  // extern "C"
