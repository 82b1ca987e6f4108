// MPT1327 channel operations and channel lending (see the header).
#include "mpt1327/link/mpt_chanops.h"

#include <cstring>
#include <cyg/kernel/kapi.h>

#include "callproc/context/cp_list_reports.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_rx_path.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/core/cp_task_msgs.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/cp_mpt_aliases.h"
#include "callproc/cp_app_inputs.h"
#include "drivers/audio_route.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

constexpr uint32_t kEventListenerKind = 1;
constexpr uint32_t kRfWatchKind = 2;
constexpr uint32_t kLendOwner = 7;  // the signalling channel's other user
constexpr uint8_t kLowActivityBits = 0x03;  // hunting, registering
constexpr uint8_t kAwaitingSync = 0x01;
constexpr uint16_t kTuneParamsCount = 20;
constexpr DB_ParamId kToneWord = 0x003606;
constexpr uint32_t kExtraBytes = 5;

// A tune request of the "MPT task" (the call-message's payload).
struct TuneRequest {
    uint16_t channel;
    uint8_t attribute;
    uint8_t flag;
};

// Channel-operation state (row 18 of the module reset table).
struct ChanState {
    uint16_t channel;
    uint8_t attribute;
    uint8_t measuring;
    uint8_t level_listeners;
    uint8_t context_listeners;
    uint8_t tune_flag;
    // The run the last registration opened has not yet been applied (the
    // adapter still holds the operations until the controller closes it).
    uint8_t run_opening;
    // A tune request that came while that run was opening; registered as
    // soon as the run is applied.
    uint8_t deferred;
    TuneRequest deferred_request;
};
ChanState g_chan{};

// Lending state (row 19).
struct LendState {
    cyg_sem_t semaphore;
    uint8_t ready;  // the semaphore has been initialised
    OS_Timer* timer;
    uint8_t lent;  // the suspend mark
};
LendState g_lend{};

// The lending semaphore, initialised to 0 when `fresh` or on first use.
cyg_sem_t* LendSemaphore(bool fresh) {
    if (fresh || g_lend.ready == 0) {
        cyg_semaphore_init(&g_lend.semaphore, 0);
        g_lend.ready = 1;
    }
    return &g_lend.semaphore;
}

// MPT_LendTimeout (timer context): call processing ends the lending.
void LendTimeout() { OS_PostEvent(OS_TASK_CP, MPT_EVT_LEND_TIMEOUT, 0); }

[[noreturn]] void Fatal(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

void LendStatus(uint8_t status) { OS_PostEvent(OS_TASK_PERS, MPT_EVT_LEND_STATUS, status); }
void LendResult(uint8_t value) { OS_PostEvent(OS_TASK_CP, MPT_MSG_LEND_RESULT, value); }

// ---- the tune request, the level reports ("CP task" call-messages)

void OnTuneRequest(void* payload) {
    TuneRequest r;
    std::memcpy(&r, payload, sizeof r);
    MPT_ChanRegister(r.channel, r.attribute, r.flag);
}

void PostTuneRequest(const TuneRequest& r) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, &OnTuneRequest, sizeof r);
    std::memcpy(p, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_CP);
}

struct LevelEvent {
    uint32_t frequency;
    int16_t level;
    uint8_t carrier;
};

uint32_t KindOf(uint8_t carrier) { return carrier != 0 ? MPT_CHAN_CARRIER : MPT_CHAN_NO_CARRIER; }

// MPT_ChanCheckEvent: a report of another frequency than the one received
// now is stale.
void CheckEvent(void* payload) {
    LevelEvent e;
    std::memcpy(&e, payload, sizeof e);
    if (e.frequency != IOTXRX_GetRxFrequency()) return;
    MPT_ChanReportLevel(KindOf(e.carrier), e.level);
}

// MPT_ChanReadSample.
void ReadSample(void* payload) {
    uint8_t carrier = 0;
    std::memcpy(&carrier, payload, sizeof carrier);
    int16_t level = 0;
    if (IOTXRX_ReadSignalLevel(&level) != 0) level = MPT_CHAN_LEVEL_UNREADABLE;
    MPT_ChanReportLevel(KindOf(carrier), level);
}

// The receiver's listeners (its context): only post to the "CP task".
void OnEvent(int16_t level, uint32_t frequency, uint32_t carrier) {
    const LevelEvent e{frequency, level, static_cast<uint8_t>(carrier != 0 ? 1 : 0)};
    void* p = OS_AllocCallMsg(OS_TASK_CP, &CheckEvent, sizeof e);
    std::memcpy(p, &e, sizeof e);
    OS_SendCallMsg(OS_TASK_CP);
}

void OnSample(const uint8_t* carrier) {
    const uint8_t c = carrier != nullptr ? *carrier : 0;
    void* p = OS_AllocCallMsg(OS_TASK_CP, &ReadSample, sizeof c);
    std::memcpy(p, &c, sizeof c);
    OS_SendCallMsg(OS_TASK_CP);
}

// MPT_ChanOnRfState.
void OnRfState(uint32_t) {
    if (g_lend.lent != 0) return;
    OS_PostEvent(OS_TASK_MPT, MPT_MSG_CARRIER, CP_IsRfStateOne() ? 1 : 0);
}

void PostChannelState(uint32_t kind, int16_t level) {
    struct {
        OS_Message header;
        uint8_t body[8];
    } m{};
    static_assert(sizeof m == 16);
    m.header = OS_Message{sizeof m, MPT_MSG_CHANNEL_STATE, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, kind);
    be::Put16(m.body + 4, static_cast<uint16_t>(level));
    OS_PostMessage(OS_TASK_MPT, &m.header);
}

// ---- the channel record

// MPT_ChanExtraByte: the channel table's extra bytes (options A).
uint8_t ExtraByte(uint32_t n) {
    const uint8_t* extra = TRK_GetChannelTableExtra();
    if (extra == nullptr || n >= kExtraBytes) Fatal(n);
    return extra[n];
}

// MPT_ChanEntryWord: the word of the channel range's extra entry; report 93
// and 0 without one.
uint32_t EntryWord(const TRK_ChannelExtra* entry) {
    if (entry == nullptr) {
        SYSERR_Report(MPT_ERR_NO_CHANNEL_ENTRY, SYSERR_HERE(), 0, 0);
        return 0;
    }
    return entry->value_105219;
}

uint16_t ToneWord() {
    if (!DB_IsLoaded(DB_IdDatabase(kToneWord))) return 0;
    return static_cast<uint16_t>(DB_ReadParam(nullptr, kToneWord, 0, 0, 16, 0, 0));
}

// MPT_ChanFillParams.
void FillParams(MPT_ChanParams* p, uint32_t attribute, const TRK_ChannelExtra* entry, uint32_t word) {
    std::memset(p, 0, sizeof *p);
    if (attribute == 0 || entry == nullptr) return;
    p->valid = word != 0 ? 1 : 0;
    p->entry_word = word;
    p->entry_flags = entry->flag_105226;
    p->field_3606 = ToneWord();
    p->count = kTuneParamsCount;
}

// ---- the record's operations (the transmitter machine's steps; they take
// no argument here, so the channel mode calls get 0)

void OpModemOff() {
    IO_AudioModemOff();
    CP_SetChannelMode(0);
}

void OpEnsureListeners() {
    if (g_chan.context_listeners != 0) return;
    CP_RxPathStart();
    g_chan.context_listeners = 1;
}

void OpClearMode() { CP_ResetChannelMode(); }
void OpSetMode() { CP_SetChannelMode(0); }

}  // namespace

extern "C" {

const CP_RadioUserOps MPT_ChanOps{&MPT_ChanOpGetFlag,      &MPT_ChanBuildRecord,   &MPT_ChanStartMeasuring,
                                  &MPT_ChanWatchRf,        &MPT_ChanStopMeasuring, &MPT_ChanFreeRecord};

const CP_TxUserOps MPT_ChanRecordOps{{&OpModemOff, &OpEnsureListeners, nullptr, &OpClearMode, nullptr, nullptr,
                                      &OpSetMode}};

void MPT_PostTuneRequest(uint16_t channel, uint8_t attribute) { PostTuneRequest(TuneRequest{channel, attribute, 0}); }

void MPT_ChanRegister(uint16_t channel, uint8_t attribute, uint8_t flag) {
    // The first level report of a run wakes the "MPT task" while the
    // controller may still be activating that run; a quick sample (no
    // carrier) then asks for the next channel before the adapter has let go
    // of the operations. That request waits for the run to be applied
    // (MPT_ChanWatchRf) instead of being refused: refused, the tune would
    // never complete and its guard would stop the radio. The opening run
    // still reads the channel kept here, so the waiting request is kept
    // apart; a later request replaces it.
    if (g_chan.run_opening != 0) {
        g_chan.deferred_request = TuneRequest{channel, attribute, flag};
        g_chan.deferred = 1;
        return;
    }
    g_chan.channel = channel;
    g_chan.attribute = attribute;
    g_chan.tune_flag = flag;
    if (CP_RegisterTxOps(&MPT_ChanOps) != 0) {
        SYSERR_Report(MPT_ERR_CHAN_OPS_TAKEN, SYSERR_HERE(), channel, 0);
        return;
    }
    g_chan.run_opening = 1;
}

uint8_t MPT_ChanOpGetFlag(uint32_t) { return g_chan.tune_flag; }

CP_TxOperatingRecord* MPT_ChanBuildRecord(void) {
    const uint16_t channel = g_chan.channel;
    uint16_t index = 0;
    if (!TRK_FindChannel(channel, &index)) Fatal(channel);
    TRK_ChannelFrequencies f{};
    if (TRK_ChannelToFrequencies(channel, &f) == 0) Fatal(channel);

    auto* r = static_cast<MPT_ChanRecord*>(OS_Malloc(sizeof(MPT_ChanRecord)));
    std::memset(r, 0, sizeof *r);
    const TRK_ChannelExtra* entry = TRK_GetChannelExtraA(index);
    uint32_t word = EntryWord(entry);
    if (f.frequency2 == f.frequency1) word = 0;

    IOTXRX_ModeDescriptor& d = r->base.descriptor;
    d.kind = 0;
    d.bandwidth = word;
    d.rx_frequency = f.frequency1;
    d.spur_flag = IOTXRX_ChannelOnRaster(f.frequency1) ? 1 : 0;
    d.second_flag = ExtraByte(0);
    d.tx_present = 1;
    d.tx_frequency = f.frequency2;
    d.power_level = f.attribute;
    r->personality_value = MPT_GetSpareByte();

    FillParams(&r->params, f.attribute, entry, word);
    r->base.audio_value = 1;
    r->base.audio_flag_1 = ExtraByte(4);
    r->base.audio_flag_2 = r->params.valid;
    r->base.gain = ExtraByte(2);
    r->base.alt_gain = ExtraByte(3);
    r->base.rx_mode = ExtraByte(1);
    r->base.audio_option = TRK_IsNetField100864Set();
    r->base.route_option = 0;
    TRK_InitChannelResult(f.attribute, &r->base.tracker_input);
    r->channel = channel;
    r->base.self = &r->base;
    r->base.own_ops = &MPT_ChanRecordOps;

    CP_ModifyRadioModeRecord();
    return &r->base;
}

void MPT_ChanStartMeasuring(CP_TxOperatingRecord*) {
    IO_AudioModemOff();
    CP_RequestAudioPath4();
    CP_RequestAudioPath5();
    CP_RequestAudioPath8();
    g_chan.measuring = 1;
    if (g_chan.level_listeners == 0) {
        IOTXRX_AddEventListener(kEventListenerKind, &OnEvent);
        IOTXRX_AddSampleListener(&OnSample);
        g_chan.level_listeners = 1;
    }
}

void MPT_ChanReportLevel(uint32_t kind, int16_t level) {
    if (g_chan.measuring == 0) return;
    g_chan.measuring = 0;
    if (kind == 0) Fatal(0);
    if (g_lend.lent == 0) PostChannelState(kind, level);
    MPT_TuneDone();
    MPT_TxSettleOnReport();
}

uint8_t MPT_ChanStopMeasuring(CP_TxOperatingRecord*, IOTXRX_ClientDone*) {
    g_chan.measuring = 0;
    CP_RfWatchRemove(&OnRfState);
    if (g_chan.context_listeners != 0) {
        CP_RxPathStop();
        g_chan.context_listeners = 0;
    }
    CP_ResetChannelMode();
    return 1;
}

void MPT_ChanWatchRf(CP_TxOperatingRecord*) {
    CP_RfWatchRegister(&OnRfState, kRfWatchKind);
    // The run is applied: the adapter is free for the next registration.
    // A request that waited goes through the "CP task"'s queue, after the
    // controller has finished this change.
    g_chan.run_opening = 0;
    if (g_chan.deferred != 0) {
        g_chan.deferred = 0;
        PostTuneRequest(g_chan.deferred_request);
    }
}

void MPT_ChanFreeRecord(CP_TxOperatingRecord* owner) {
    if (owner == nullptr) {
        SYSERR_Report(MPT_ERR_NO_RECORD, SYSERR_HERE(), 0, 0);
        return;
    }
    OS_Free(owner);
}

void MPT_ChanStopListening(void) {
    if (g_chan.level_listeners == 0) return;
    IOTXRX_RemoveEventListener(kEventListenerKind, &OnEvent);
    IOTXRX_RemoveSampleListener(&OnSample);
    g_chan.level_listeners = 0;
}

void MPT_ChanOnCpEvent1000(const OS_Message* msg) {
    MPT_ChanResetCpTransmit();
    if (IOTXRX_GetReadyByte() == 0) {
        if (g_lend.lent == 0) OS_PostEvent(OS_TASK_MPT, MPT_MSG_TUNE_FAILED, 0);
        MPT_TuneDone();
        MPT_TxAbort();
        return;
    }
    if (IOTXRX_GetFrontEndFlag() != 0) {
        MPT_TxOnTxState(msg);
        return;
    }
    MPT_TxAbort();
    OS_PostEvent(OS_TASK_PERS, CP_MSG_RADIO_STATE_CLEAR, 0);  // call processing's handler of 0x104B
}

uint32_t MPT_IsLent(void) { return g_lend.lent; }

void MPT_OnLendRequest(const OS_Message*) {
    if (g_lend.lent != 0) {
        LendStatus(MPT_LEND_ALREADY_LENT);
        return;
    }
    OS_PostEvent(OS_TASK_MPT, MPT_MSG_LEND_REQUEST, 0);
}

void MPT_OnLendReturn(const OS_Message*) {
    cyg_count32 count = 0;
    cyg_sem_t* sem = LendSemaphore(false);
    cyg_semaphore_peek(sem, &count);
    if (count != 0) {
        LendStatus(MPT_LEND_ALREADY_RETURNED);
        return;
    }
    cyg_semaphore_post(sem);
}

void MPT_OnLendResult(uint8_t value) {
    if (value != MPT_LEND_RESUMED && value != MPT_LEND_REFUSED) {
        SYSERR_Report(MPT_ERR_LEND_RESULT, SYSERR_HERE(), value, 0);
        return;
    }
    LendStatus(value);
}

void MPT_LendChannel(const OS_Message*) {
    if (OS_GetCurrentTaskId() != OS_TASK_MPT) Fatal(OS_GetCurrentTaskId());
    const uint32_t state = MPT_GetCallState();
    if ((state != MPT_CALL_INACTIVE && state != MPT_CALL_PAYLOAD) ||
        (MPT_CommonState.status & kLowActivityBits) != 0) {
        LendResult(MPT_LEND_REFUSED);
        return;
    }
    if (state == MPT_CALL_PAYLOAD && MPT_IsTransmitting() != 0) MPT_SetTransmit(0);
    // Stop receiving; the stack waits for a sync word again when it resumes.
    MPT_SetReceiveMode(MPT_RX_OFF);
    MPT_CommonState.receiveMode = kAwaitingSync;
    LendStatus(MPT_LEND_LENT);
    cyg_sem_t* sem = LendSemaphore(true);
    if (g_lend.timer == nullptr) g_lend.timer = OS_TimerCreate(&LendTimeout);
    g_lend.lent = 1;
    SIG_CallOwnerHookA();
    SIG_CallOwnerHookB();
    MPT_TuneParkGuard();
    OS_TimerStart(g_lend.timer, MPT_LEND_SUPERVISION_MS);
    cyg_semaphore_wait(sem);

    g_lend.lent = 0;
    if (g_lend.timer != nullptr) OS_TimerStop(g_lend.timer);
    SIG_ReleaseChannel(kLendOwner);
    MPT_TxClaimChannel();
    if (MPT_GetCallState() == MPT_CALL_PAYLOAD) {
        if (MPT_IsTransmitting() != 0) {
            MPT_SetReceiveMode(MPT_RX_OFF);
            MPT_TuneChannel(TRK_GetTrafficChannel(), 1);
            MPT_SetTransmit(1);
        } else {
            MPT_TuneChannel(TRK_GetTrafficChannel(), 1);
            MPT_RearmReceiver();
        }
    } else {
        MPT_PostChannelEvent(TRK_HUNT_SINGLE_CHANNEL, TRK_GetCurrentChannel12(), 0);
    }
    MPT_TuneResumeGuard();
    LendResult(MPT_LEND_RESUMED);
}

void MPT_LendStop(void) {
    if (g_lend.timer != nullptr) OS_TimerDelete(&g_lend.timer);
}

void MPT_ChanReset(void) {
    g_chan = ChanState{};
    g_chan.tune_flag = 1;
}

void MPT_LendReset(void) {
    g_lend.timer = nullptr;
    g_lend.lent = 0;
    LendSemaphore(true);
}

MPT_ChanInfo MPT_ChanGetInfoForTest(void) {
    return MPT_ChanInfo{g_chan.channel,         g_chan.attribute,         g_chan.measuring,
                        g_chan.level_listeners, g_chan.context_listeners, g_chan.tune_flag};
}
}
