// Gated channel requests and the per-channel data flags (see the header).
#include "data_services/rds_gated.h"

#include "callproc/context/cp_context.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_channel_steps.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_stun.h"
#include "data_services/rds_sequencer.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

// Sends one gated channel request at a time to call processing and passes its outcome to the
// caller's callbacks. RDS_LoadChannelDataFlags fills the flags from a channel entry, and
// RDS_StartGatedRequest checks them before it posts. The slot replies then arrive at Accepted,
// Failed or Complete, which share the stored object and callbacks in g.
constexpr uint32_t kGatedPayloadKind = 2;
constexpr uint32_t kRequestValue = 7;
constexpr uint8_t kNoSlot = 255;
constexpr DB_ParamId kParamModeEntry = 0x011537;
constexpr DB_ParamId kParamModeCode = 0x014B00;

struct State {
    uint8_t type_flag[3] = {};
    uint8_t rf_check = 0;
    uint8_t permitted = 0;
    uint8_t busy = 0;
    void* object = nullptr;
    RDS_GatedAcceptFn* accept = nullptr;
    RDS_GatedResultFn* result = nullptr;
};
State g{};

uint32_t Param(DB_ParamId id, uint32_t entry) {
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// 1 blocks the request types 0..2.
uint8_t Gate() {
    // Without the permission the gate is shut whatever the RF state; otherwise it shuts only if
    // the RF check is on, RF is active and the postback flag is set.
    if (g.permitted == 0) return 1;
    return g.rf_check != 0 && RDS_IsRfActive() != 0 ? RDS_GetPostbackFlag() : 0;
}

void End(uint8_t slot, uint8_t failed, uint32_t code) {
    // Cleared before the callback, so the callback may start the next request.
    g.busy = 0;
    if (g.result != nullptr) g.result(g.object, slot, failed, code);
}

void Accepted(uint8_t slot, uint32_t) {
    g.busy = 1;
    if (g.accept != nullptr) g.accept(g.object, slot);
}
void Failed(uint8_t slot, uint32_t, uint32_t status) { End(slot, 1, RDS_GatedFailureCode(status)); }
void Complete(uint8_t slot, uint32_t) { End(slot, 0, 0); }

constexpr RDS_SlotReplies kGatedReplies{Accepted, Failed, Complete, Failed, nullptr};

}  // namespace

extern "C" {

void RDS_LoadChannelDataFlags(uint16_t entry) {
    // Parameters read before the database is loaded would be meaningless, so this is fatal.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(RDS_FATAL_GATED_CONFIG, entry, SYSERR_HERE());
    // The three parameter ids are consecutive, so t = 2 reads the third type's permission.
    for (uint32_t t = 0; t < 3; ++t) g.type_flag[t] = Param(RDS_PARAM_TYPE0_ALLOWED + t, entry) != 0 ? 1 : 0;
    g.rf_check = Param(RDS_PARAM_RF_CHECK, entry) != 0 ? 1 : 0;
    g.permitted = Param(RDS_PARAM_REQUESTS_PERMITTED, entry) != 0 ? 1 : 0;
    RDS_LoadDataAnswerConfig(entry);
    RDS_LoadSlotRequestConfig(entry);
    RDS_LoadPositionOptions(entry);
    // The channel-step mode code: parameter 0x14B00 of the entry the
    // channel names by 0x11537.
    const uint32_t mode_entry = Param(kParamModeEntry, entry);
    RDS_SetChannelStepModeCode(Param(kParamModeCode, mode_entry));
}

void RDS_ResetChannelDataFlags(void) {
    g.type_flag[0] = g.type_flag[1] = g.type_flag[2] = 0;
    g.rf_check = 0;
    g.permitted = 0;
    g.busy = 0;
    RDS_InitDataAnswer();
}

uint8_t RDS_ChannelFlag1151C(void) { return g.type_flag[0]; }
uint8_t RDS_ChannelFlag1151D(void) { return g.type_flag[1]; }
uint8_t RDS_ChannelFlag1151E(void) { return g.type_flag[2]; }
uint8_t RDS_ChannelFlag1151F(void) { return g.rf_check; }

bool RDS_StartGatedRequest(uint32_t type, void* object, RDS_GatedAcceptFn* accept, RDS_GatedResultFn* result,
                           uint8_t* slot) {
    if (slot != nullptr) *slot = kNoSlot;
    if (g.busy != 0) return false;
    // Type 3 skips the type flags and the gate but still has to pass both busy checks; higher
    // types are refused.
    if (type < 3) {
        if (g.type_flag[type] == 0 || Gate() != 0) return false;
    } else if (type != 3) {
        return false;
    }
    if (RDS_IsCallRequestBusy()) return false;
    // An object carries its channel big-endian in bytes 16 and 17, so it must be at least 18 bytes
    // long.
    const uint16_t channel =
        object != nullptr ? be::Get16(static_cast<const uint8_t*>(object) + 16) : CP_GetContextChannel();
    uint8_t p[24] = {};
    be::Put32(p, kGatedPayloadKind);
    if (CP_IsActiveNetworkId(channel) != 0) p[18] = 0x20;
    // Stored before posting, because the replies reach the caller through these fields. The object
    // must stay valid until its result is delivered.
    g.object = object;
    g.accept = accept;
    g.result = result;
    const uint8_t s = RDS_PostCpRequest1809(0, &kGatedReplies, 0, p, kRequestValue, RDS_IsEmergencyActive() ? 1 : 0);
    if (slot != nullptr) *slot = s;
    return true;
}

uint8_t RDS_IsGatedRequestBusy(void) { return g.busy; }

// Matches whole values, not bits: 1 and 2 each give 6, but 3 falls to the default 10.
uint32_t RDS_GatedFailureCode(uint32_t status) {
    switch (status) {
        case 1:
        case 2:
        case 4:
        case 16:
        case 32:
        case 128:
        case 512:
        case 4096: return 6;
        case 64:
        case 256: return 2;
        default: return 10;
    }
}

}  // extern "C"
