// Analog signalling's services to the radio side.
#include "signalling/sig_services.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"
#include "system/util_standin_log.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/packets/sig_packets.h"
#include "signalling/tones/sig_sibt.h"

namespace {

uint8_t g_hook6[106], g_hook7[34];
uint32_t g_data_service_state = 0;
SIG_ReceiveResetHook* g_receive_reset = nullptr;
SIG_DigitReporter* g_reporter = nullptr;
// The analog data mode level ("CP task").
uint32_t g_data_mode_level = 0;
// The analog transfers' port table: {port, channel}, port 0 = free.
struct TransferPort {
    uint32_t port;
    uint16_t channel;
};
TransferPort g_ports[SIG_TRANSFER_PORTS]{};

void StoreDataModeLevel(void* payload) {
    uint32_t level = 0;
    std::memcpy(&level, payload, sizeof level);
    g_data_mode_level = level;
}

// The switchboard's digit delivery as the reporter's record ("CP task").
void ReportDelivery(const SIG_DigitDelivery* delivery) {
    SIG_DigitReporter* const reporter = g_reporter;
    if (reporter == nullptr || delivery == nullptr) return;
    SIG_DigitRecord record{};
    record.count = delivery->count;
    const uint32_t n = delivery->count < SIG_DIGITS_MAX ? delivery->count : SIG_DIGITS_MAX;
    for (uint32_t i = 0; i < n; ++i) record.digits[i] = delivery->digits[i];
    reporter(&record);
}

}  // namespace

extern "C" {

// ---- key class

uint32_t SIG_KeyClass(uint32_t key) {
    if (key == SIG_KEY_NONE) {
        SYSERR_Report(SIG_REPORT_KEY_NONE, SYSERR_HERE(), key, 0);
        return 0;
    }
    if (!DB_IsLoaded(DB_IdDatabase(SIG_KEY_CLASS_PARAM)) || key >= DB_GetEntryCount(nullptr, SIG_KEY_CLASS_PARAM)) {
        return 0;
    }
    uint8_t list[64];
    uint32_t count = 0;
    DB_ReadParamIfLoaded(SIG_KEY_CLASS_PARAM, key, sizeof list, list, &count);
    return count != 0 ? list[0] : 0;
}

// ---- DSP

void SIG_AudioClientHook6(void) { DSP_SendMsg54(g_hook6); }
void SIG_AudioClientHook7(void) { DSP_SendMsg55(g_hook7); }
void SIG_AudioClientHook10(void) { SIG_SibtOnClient10Active(); }
void SIG_AudioClientHook11(void) { SIG_SibtOnClient11Active(); }

void SIG_StoreHookParameters(uint32_t client, const void* bytes, uint32_t length) {
    uint8_t* to = client == 6 ? g_hook6 : client == 7 ? g_hook7 : nullptr;
    const uint32_t size = client == 6 ? sizeof g_hook6 : sizeof g_hook7;
    if (to != nullptr) std::memcpy(to, bytes, length < size ? length : size);
}

// The channel DTMF sender wants route A for its digits.
uint8_t SIG_AudioRouteWanted(void) { return DTMF_WantsRouteA(); }

// ---- services of the "PERS task" modules and the radio view records

uint32_t SIG_GetDataServiceState(void) { return __atomic_load_n(&g_data_service_state, __ATOMIC_RELAXED); }
void SIG_SetDataServiceState(uint32_t state) { __atomic_store_n(&g_data_service_state, state, __ATOMIC_RELAXED); }

void SIG_SetDataModeLevel(uint32_t level) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, StoreDataModeLevel, sizeof level);
    std::memcpy(p, &level, sizeof level);
    OS_SendCallMsg(OS_TASK_CP);
}
uint32_t SIG_GetDataModeLevel(void) { return g_data_mode_level; }

// ---- the analog transfers' port table

bool SIG_TransferAddPort(uint32_t port, uint16_t channel) {
    if (port == 0) return false;
    for (TransferPort& e : g_ports) {
        if (e.port == 0) {
            e = TransferPort{port, channel};
            return true;
        }
    }
    return false;
}

void SIG_TransferRemovePort(uint32_t port) {
    if (port == 0) return;
    for (TransferPort& e : g_ports) {
        if (e.port == port) e = TransferPort{};
    }
}

bool SIG_TransferAnyPort(void) {
    for (const TransferPort& e : g_ports) {
        if (e.port != 0) return true;
    }
    return false;
}

void SIG_TransferClearPorts(void) {
    for (TransferPort& e : g_ports) e = TransferPort{};
}

void SIG_SetReceiveResetHook(SIG_ReceiveResetHook* hook) { g_receive_reset = hook; }
void SIG_ResetReceiveHook(void) {
    if (g_receive_reset != nullptr) g_receive_reset();
}

void SIG_PostPendingNotice(void) { SIG_AnnounceShutdown(); }
void SIG_PostRestartRequest(void) { SIG_PostPendingNotice(); }
void SIG_NotifyExternalAccess(void) { SIG_PostRestartRequest(); }
void SIG_SetExternalAccessInhibit(uint8_t flag) { SIG_SuppressShutdownAnnounce(flag); }

// The reporter is stored before the hook's post, so the "CP task" sees it
// by the time the hook is installed there.
void SIG_RegisterDigitReporter(SIG_DigitReporter* reporter) {
    g_reporter = reporter;
    SIG_PostDigitHook(reporter != nullptr ? ReportDelivery : nullptr);
}

void SIG_LaunchFunction19(void) { STANDIN_Call("SIG_LaunchFunction19", nullptr); }
void SIG_LinkSwitchOn(void) { STANDIN_Call("SIG_LinkSwitchOn", nullptr); }
void SIG_LinkSwitchOff(void) { STANDIN_Call("SIG_LinkSwitchOff", nullptr); }
void SIG_RestartContinuation(void) { STANDIN_Call("SIG_RestartContinuation", nullptr); }
// The answer is the data packet's code request of its kind (0: type word
// 0xD000, 1: 0xD030) carrying the address as its value; the "CP task" builds
// and transmits it.
namespace {
void SendAnswerCall(void* payload) { SIG_DataPacketSendCode(static_cast<const SIG_DataPacketRequest*>(payload)); }
}  // namespace

void SIG_PostDataPacketAnswer(const SIG_DataPacketAnswer* answer) {
    static_assert(sizeof(SIG_DataPacketRequest) == 8);
    const SIG_DataPacketRequest request{answer->kind, answer->address, 0};
    std::memcpy(OS_AllocCallMsg(OS_TASK_CP, SendAnswerCall, sizeof request), &request, sizeof request);
    OS_SendCallMsg(OS_TASK_CP);
}
bool SIG_StartToneSender(uint8_t option, uint16_t channel_word, const uint32_t parameters[6]) {
    (void)parameters;
    STANDIN_Call("SIG_StartToneSender", nullptr, option, channel_word);
    return false;
}

void SIG_ResetForTest(void) {
    SIG_StunResetForTest();
    g_data_service_state = 0;
    g_data_mode_level = 0;
    SIG_TransferClearPorts();
    g_receive_reset = nullptr;
    g_reporter = nullptr;
}

}  // extern "C"
