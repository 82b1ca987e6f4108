// The conventional DMR voice transmitter. A key press (Start) finds the
// destination, runs the unit-to-unit set-up where the channel asks for it,
// builds the voice LC (and with privacy on, waits for transmit privacy and
// builds the privacy header), wakes the channel where needed and starts
// layer 2's voice transmission; the release (Stop) ends it.
#include "dmr/voice/dmr_voice_tx.h"

#include <cstring>

#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr/voice/dmr_call_setup.h"
#include "dmr/voice/dmr_call_track.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "drivers/audio_route.h"
#include "drivers/audio_route.h"
#include "signalling/codeword/sig_owner.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

constexpr uint8_t kFlcoGroup = 0;
constexpr uint8_t kFlcoUnit = 3;
constexpr uint8_t kFidPrivacy = 0x10;
constexpr uint8_t kOptPrivacy = 0x40;
constexpr uint8_t kOptEmergency = 0x80;
constexpr uint8_t kOptBroadcast = 0x08;
constexpr uint32_t kAllCall = 0xFFFFFF;
constexpr uint32_t kBurstCount = 2;

// The single transmission's whole state. Work that may finish in another context is brought back
// to the "CP task" by the posters below before it touches these fields, so they carry no lock.
struct VoiceTx {
    uint32_t state;
    uint8_t hook_flag;
    uint32_t own_address;
    uint32_t default_destination;
    uint8_t l2_value;
    uint8_t setup_mode;
    uint8_t skip_setup;
    // A stop arrived while preparing: layer 2 is asked to stop as soon as
    // it reports the start.
    uint8_t stop_pending;
    // Start armed a channel-free wait that has not come back yet.
    uint8_t channel_wait;
    // Transmit privacy was asked for this transmission, its outcome to come.
    uint8_t privacy_wait;
    // Taken when the key press is accepted; the same word goes with layer 2's start and stop
    // requests and with the wake-up.
    uint16_t channel_word;
    T3_LcVoiceFields lc;
    T3_PrivacyHeaderFields pi;
    // Both chains belong to this struct from the moment they are built until StartLayer2 hands
    // them over or FreeChains releases them. Non-null therefore means "not yet given to layer 2".
    UTIL_Pbuf* lc_chain;
    UTIL_Pbuf* pi_chain;
};
VoiceTx g;

// ---- layer-2 completions, taken up in the "CP task" (layer 2 may complete
// inside the call that asked it).
void StartedInCp(void* payload) {
    uint32_t status;
    std::memcpy(&status, payload, sizeof status);
    DMR_VoiceTxStarted(status);
}
// The status is copied into the message because the completion runs later, when this function's
// argument is gone.
void StartedPoster(uint16_t, uint32_t, uint16_t, uint32_t status) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, StartedInCp, sizeof status);
    std::memcpy(p, &status, sizeof status);
    OS_SendCallMsg(OS_TASK_CP);
}
void StoppedInCp(void*) { DMR_VoiceTxStopped(); }
void StoppedPoster(uint16_t, uint32_t, uint16_t, uint32_t) { OS_PostCall(OS_TASK_CP, StoppedInCp); }

// Besides the named reasons, raw statuses from layer 2 and the wake-up arrive here as types. A
// value that matches none of the three cases gets the general error bit.
uint32_t FailureBits(uint32_t type) {
    switch (type) {
        case DMR_VTX_FAIL_SETUP_STATUS: return CP_TXERR_KEY_WARNING;
        case DMR_VTX_FAIL_SETUP_REFUSED: return CP_TXERR_DMR_REASON_10;
        case DMR_VTX_FAIL_CHANNEL: return CP_TXERR_KEY1;
        default: return CP_TXERR_DMR_OTHER;
    }
}

// Positions 1 to 3 go into the low bits unchanged, and position 4 sets 0x80, the same bit as
// kOptEmergency. Position 0, or one above 4, adds nothing.
uint8_t PriorityOptions(uint32_t position) {
    if (position >= 1 && position <= 3) return static_cast<uint8_t>(position);
    if (position == 4) return 0x80;
    return 0;
}

// Clearing the pointers makes a second call harmless and lets the next DMR_VoiceTxBuildLc pass its
// check that no chain is held.
void FreeChains() {
    if (g.lc_chain != nullptr) UTIL_PbufFreeChain(g.lc_chain);
    if (g.pi_chain != nullptr) UTIL_PbufFreeChain(g.pi_chain);
    g.lc_chain = nullptr;
    g.pi_chain = nullptr;
}

bool PrivacyOn() { return DMR_GetServiceFlag() != 0 && DMR_GetPrivacySetting() != 0; }

// The destination of a new transmission: the talkback party, else the
// default destination as a group call of this radio's own.
bool Destination(uint32_t* destination, uint8_t* group) {
    if (DMR_CallTrkTalkback(destination, group) != 0) return true;
    DMR_CallTrkClearCall();
    *group = 1;
    *destination = g.default_destination;
    // A default of 0 means there is nobody to call. The old call record has been cleared by then,
    // but no new one is made.
    if (*destination == 0) return false;
    DMR_CallTrkOwnTxRecord(g.own_address, *destination, 1);
    return true;
}

bool NeedsSetup(uint32_t destination, uint8_t group) {
    (void)destination;
    // Set-up applies only to a unit call that opens a new conversation. A reply during a call or
    // its hang time goes straight to the LC.
    return g.setup_mode == 1 && group == 0 && DMR_CallTrkInCall() == 0 && DMR_CallTrkInHang() == 0 &&
           g.skip_setup == 0;
}

// No wake-up is needed when the current talker is the configured digitDestination, nor for a unit
// call addressed to it. Otherwise a group call, or a unit call to any other address, wakes the
// channel first.
bool NeedsWakeup() {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s == nullptr || DMR_TxSvcEnabled() == 0) return false;
    if (DMR_CallTrkGetTalker() == s->digitDestination) return false;
    return DMR_CallTrkGetGroup() != 0 || DMR_CallTrkGetDestination() != s->digitDestination;
}

// The pointers are cleared before the call so that a later DMR_VoiceTxFail cannot free chains
// layer 2 now holds. For a clear transmission pi is null.
void StartLayer2() {
    UTIL_Pbuf* lc = g.lc_chain;
    UTIL_Pbuf* pi = g.pi_chain;
    g.lc_chain = nullptr;  // layer 2's from here on
    g.pi_chain = nullptr;
    DMR_L2StartTx(g.l2_value, lc, pi, kBurstCount, StartedPoster, g.channel_word);
}

// STOP_REQUESTED has two meanings, told apart by stop_pending: 0 means layer 2 has been asked to
// stop, 1 means the key was released while preparing and layer 2 has yet to be asked.
void AskLayer2ToStop() {
    g.state = DMR_VTX_STOP_REQUESTED;
    DMR_L2StopTx(StoppedPoster, g.channel_word);
}

}  // namespace

extern "C" {

void DMR_VoiceTxRegister(void) { CP_SetTxModeHooks(DMR_VoiceTxStart, DMR_VoiceTxStop); }

void DMR_VoiceTxInit(uint8_t hook_flag, uint32_t own_address, uint32_t default_destination, uint8_t l2_value,
                     uint8_t setup_mode) {
    // A leftover privacy header is reported as a fatal error, whereas a leftover LC chain is
    // simply freed.
    if (g.pi_chain != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (g.lc_chain != nullptr) UTIL_PbufFreeChain(g.lc_chain);
    g.lc_chain = nullptr;
    g.state = DMR_VTX_IDLE;
    g.hook_flag = hook_flag;
    g.own_address = own_address;
    g.default_destination = default_destination;
    g.l2_value = l2_value;
    g.setup_mode = setup_mode;
    g.skip_setup = 0;
    g.stop_pending = 0;
    g.channel_wait = 0;
    g.privacy_wait = 0;
    // Each session start installs the hook once.
    DMR_SvcRemoveActivityHook(DMR_VoiceTxOnActivity);
    DMR_SvcAddActivityHook(DMR_VoiceTxOnActivity);
}

void DMR_VoiceTxSetDefaultDest(uint32_t address) { g.default_destination = address; }

// The setting is not used up by one call: it holds until DMR_VoiceTxPostAllowSetup or the next
// DMR_VoiceTxInit.
void DMR_VoiceTxPostSkipSetup(void) {
    OS_PostCall(OS_TASK_CP, [](void*) { g.skip_setup = 1; });
}
void DMR_VoiceTxPostAllowSetup(void) {
    OS_PostCall(OS_TASK_CP, [](void*) { g.skip_setup = 0; });
}

uint8_t DMR_VoiceTxIsPreparing(void) { return g.state == DMR_VTX_PREPARING ? 1 : 0; }
// Also 1 after a failure, while the state is STOPPING, until a stop takes it back to idle.
uint8_t DMR_VoiceTxIsBusy(void) { return g.state != DMR_VTX_IDLE ? 1 : 0; }

void DMR_VoiceTxStart(void) {
    if (DMR_SvcIsSignalBusy() != 0) return;
    if (DMR_SvcDataBusy() != 0) {
        DMR_VoiceTxFail(DMR_VTX_FAIL_BUSY, 0);
        return;
    }
    // A transmission on its way or on the air goes on.
    if (g.state == DMR_VTX_TRANSMITTING || g.state == DMR_VTX_PREPARING || g.state == DMR_VTX_WAKING) return;
    // 0 means the answer comes later through DMR_VoiceTxChannelReady, which runs this function
    // again from the top, so the busy checks above are repeated then.
    if (DMR_SvcWaitChannelFree(DMR_VoiceTxChannelReady) == 0) {
        g.channel_wait = 1;
        return;
    }
    g.channel_wait = 0;
    if (g.state == DMR_VTX_STOP_REQUESTED) g.state = DMR_VTX_IDLE;

    uint32_t destination = 0;
    uint8_t group = 0;
    if (!Destination(&destination, &group)) return;

    // Set before any set-up begins, because DMR_VoiceTxSetupDone builds the LC only from this
    // state. Clearing stop_pending keeps an earlier release from ending this transmission.
    g.state = DMR_VTX_PREPARING;
    g.stop_pending = 0;
    g.channel_word = DMR_SvcGetChannelWord();
    if (!NeedsSetup(destination, group)) {
        DMR_VoiceTxBuildLc(destination, group, 0, g.channel_word);
        return;
    }
    if (DMR_CallSetupStart(destination, 0, DMR_VoiceTxSetupDone) == 0) DMR_VoiceTxFail(DMR_VTX_FAIL_BUSY, 1);
}

void DMR_VoiceTxChannelReady(uint8_t go) {
    // The key was released while the channel was awaited.
    if (g.channel_wait == 0) return;
    // Cleared before the restart, since DMR_VoiceTxStart may find the channel taken again and arm
    // a new wait.
    g.channel_wait = 0;
    if (go != 0) {
        DMR_VoiceTxStart();
    } else {
        DMR_VoiceTxFail(DMR_VTX_FAIL_CHANNEL, 0);
    }
}

void DMR_VoiceTxSetupDone(uint32_t result, uint32_t destination, uint32_t priority_position) {
    switch (result) {
        case DMR_SETUP_PROCEED:
            if (g.state == DMR_VTX_STOP_REQUESTED) {
                // Released during the set-up: nothing goes on the air.
                g.stop_pending = 0;
                g.state = DMR_VTX_IDLE;
                // Layer 2 was never asked to transmit, so no stopped report will follow; the call
                // record and the transmit machine are closed from here.
                DMR_CallTrkEnd(1);
                CP_TxMachineEvent(CP_TXM_EV_STOP_TX);
                return;
            }
            if (g.state != DMR_VTX_PREPARING) return;
            DMR_VoiceTxBuildLc(destination, 0, priority_position, g.channel_word);
            return;
        case DMR_SETUP_REFUSED:
        case DMR_SETUP_NO_ANSWER: DMR_VoiceTxFail(DMR_VTX_FAIL_SETUP_REFUSED, 1); return;
        case DMR_SETUP_STATUS_8: DMR_VoiceTxFail(DMR_VTX_FAIL_SETUP_STATUS, 1); return;
        default: return;
    }
}

// Privacy is read once, so the option bit, the fid and the choice of path agree even if the
// setting changes meanwhile. An all-call group with privacy gets options 0x40 | 0x08 = 0x48, flco
// 0 and fid 0x10; a unit emergency call at position 2 with privacy gets 0x02 | 0x40 | 0x80 = 0xC2
// and flco 3.
void DMR_VoiceTxBuildLc(uint32_t destination, uint8_t group, uint32_t priority_position, uint16_t channel_word) {
    const bool privacy = PrivacyOn();
    if (g.lc_chain != nullptr || g.pi_chain != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g.channel_word = channel_word;

    uint8_t options = PriorityOptions(priority_position);
    if (privacy) options |= kOptPrivacy;
    if (DMR_SvcIsEmergency() != 0) options |= kOptEmergency;
    if (group != 0 && destination == kAllCall) options |= kOptBroadcast;
    g.lc = T3_LcVoiceFields{};
    g.lc.flco = group != 0 ? kFlcoGroup : kFlcoUnit;
    g.lc.fid = privacy ? kFidPrivacy : 0;
    g.lc.serviceOptions = options;
    g.lc.destination = destination;
    g.lc.source = g.own_address;

    uint8_t* block = nullptr;
    T3_EncodeShortPdu46(&g.lc, &block);
    if (block == nullptr) {
        DMR_VoiceTxFail(DMR_VTX_FAIL_BUSY, 0);
        return;
    }
    g.lc_chain = UTIL_PbufAlloc(block, T3_LC_BYTES, UTIL_PBUF_OWNED);

    if (!privacy) {
        DMR_AnnounceClearCall(1);
        DMR_PrivacyStop(DMR_PRIV_TX);
        DMR_VoiceTxBegin();
        return;
    }
    g.pi = T3_PrivacyHeaderFields{};
    g.pi.group = group;
    g.pi.destination = destination;
    g.pi.fid = kFidPrivacy;
    // Must be set before the request, because DMR_VoiceTxPrivacyReady drops an outcome that
    // arrives while it is 0.
    g.privacy_wait = 1;
    uint16_t key_id = 0;
    uint32_t key_type = 0;
    const uint8_t started = DMR_PrivacyStartTx(&key_id, &key_type, DMR_VoiceTxPrivacyReady);
    // DMR_VoiceTxPrivacyReady adds only the iv before it encodes g.pi, so the key id and type have
    // to be in place by then.
    g.pi.keyId = key_id;
    g.pi.keyType = key_type;
    if (started == 0) {
        g.privacy_wait = 0;
        DMR_VoiceTxFail(DMR_VTX_FAIL_BUSY, 0);
    }
}

void DMR_VoiceTxPrivacyReady(uint32_t failed, uint32_t iv) {
    // Only the outcome this transmission waits for counts; the privacy
    // machine also reports set-ups abandoned by a stop.
    if (g.privacy_wait == 0) return;
    g.privacy_wait = 0;
    // (0, 0) is the machine's word for a set-up that was abandoned.
    if (failed != 0 || iv == 0) {
        DMR_VoiceTxFail(DMR_VTX_FAIL_BUSY, 0);
        return;
    }
    g.pi.iv = iv;
    if (g.pi_chain != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    uint8_t* block = nullptr;
    if (T3_EncodePrivacyHeader(&g.pi, &block) == 0 || block == nullptr) {
        // The block is in no chain yet, so DMR_VoiceTxFail would not release it; the LC chain
        // built earlier is freed there.
        OS_Free(block);
        DMR_VoiceTxFail(DMR_VTX_FAIL_BUSY, 0);
        return;
    }
    g.pi_chain = UTIL_PbufAlloc(block, T3_PRIVACY_HEADER_BYTES, UTIL_PBUF_OWNED);
    DMR_VoiceTxBegin();
}

// The clear and the private path meet here. Without a wake-up the state is left as it is, and
// DMR_VoiceTxStarted moves it to TRANSMITTING.
void DMR_VoiceTxBegin(void) {
    if (NeedsWakeup()) {
        // A release noted during preparation stays in stop_pending through the wake-up and is
        // acted on in DMR_VoiceTxStarted.
        g.state = DMR_VTX_WAKING;
        DMR_TxSvcStartBlock(g.channel_word, &g.lc, DMR_VoiceTxWakeupDone);
        return;
    }
    StartLayer2();
}

void DMR_VoiceTxWakeupDone(uint32_t status) {
    // A stop during the wake-up has already failed the transmission and changed the state, so a
    // late result is dropped.
    if (g.state != DMR_VTX_WAKING) return;
    if (status != 0) {
        DMR_VoiceTxFail(status, 0);
        return;
    }
    // Set before layer 2 confirms, so a release from here on asks it to stop at once instead of
    // being kept for later.
    g.state = DMR_VTX_TRANSMITTING;
    StartLayer2();
}

void DMR_VoiceTxStarted(uint32_t status) {
    if (status != 0) {
        DMR_VoiceTxFail(status, 0);
        return;
    }
    CP_TxMachineEvent(CP_TXM_EV_START_TX);
    IO_CodecEnterMode2();
    // This overwrites a STOP_REQUESTED left by an early release; only stop_pending still remembers
    // that release, and it is checked last.
    g.state = DMR_VTX_TRANSMITTING;
    DMR_CallTrkTxEvent(0, 0);
    if (g.hook_flag != 0 && DMR_CallTrkSetupAnswered() == 0 && SIG_IsLinkBusy() == 0) {
        DMR_CallTrkCallTxRunningHook();
    }
    if (g.stop_pending != 0) {
        // Released before layer 2 was asked to transmit.
        g.stop_pending = 0;
        AskLayer2ToStop();
    }
}

void DMR_VoiceTxStop(void) {
    if (g.channel_wait != 0 && (g.state == DMR_VTX_IDLE || g.state == DMR_VTX_STOP_REQUESTED)) {
        // Released while the channel was awaited: nothing was started.
        g.channel_wait = 0;
        CP_TxMachineEvent(CP_TXM_EV_STOP_TX);
        return;
    }
    switch (g.state) {
        case DMR_VTX_PREPARING:
            // Preparation is not cancelled here. The release is only noted, and
            // DMR_VoiceTxSetupDone or DMR_VoiceTxStarted acts on it, whichever comes first.
            g.state = DMR_VTX_STOP_REQUESTED;
            g.stop_pending = 1;
            return;
        case DMR_VTX_WAKING:
            DMR_TxSvcCancel();
            DMR_VoiceTxFail(DMR_VTX_FAIL_CHANNEL, 0);
            return;
        case DMR_VTX_TRANSMITTING: AskLayer2ToStop(); return;
        // DMR_VoiceTxFail leaves the state here. This stop closes the failed transmission without
        // a request to layer 2.
        case DMR_VTX_STOPPING:
            if (IO_AudioCheck2() == 0) IO_PostAudioStepA();
            CP_TxMachineEvent(CP_TXM_EV_STOP_TX);
            if (IO_AudioCheck2() == 0) IO_PostAudioStepB();
            g.state = DMR_VTX_IDLE;
            return;
        default: return;
    }
}

void DMR_VoiceTxStopped(void) {
    // Idle is set before the events go out, so code they call already sees DMR_VoiceTxIsBusy as 0.
    g.state = DMR_VTX_IDLE;
    g.stop_pending = 0;
    DMR_CallTrkTxEnded(0);
    CP_TxMachineEvent(CP_TXM_EV_STOP_TX);
    DMR_PrivacyStop(DMR_PRIV_TX);
}

void DMR_VoiceTxFail(uint32_t type, uint8_t flag) {
    // Cleared before DMR_PrivacyStop, because the privacy machine reports an abandoned set-up;
    // with the flag still set, that report would lead back into this function.
    g.privacy_wait = 0;
    DMR_PrivacyStop(DMR_PRIV_TX);
    FreeChains();
    // Set before the session is aborted, so a stop called from within the abort takes the STOPPING
    // branch and returns to idle.
    g.state = DMR_VTX_STOPPING;
    g.stop_pending = 0;
    CP_TxMachineEvent(CP_TXM_EV_START_TX);
    DMR_CallTrkTxEvent(type, flag);
    CP_TxSetErrorBits(FailureBits(type));
    CP_TxAbortSession();
}

void DMR_VoiceTxSessionStop(void) {
    // Read first, because DMR_VoiceTxFail changes the state and clears stop_pending. With
    // stop_pending 0, STOP_REQUESTED means layer 2 is already stopping, and its own report ends
    // the transmission.
    const bool released = g.state == DMR_VTX_STOP_REQUESTED && g.stop_pending != 0;
    if (g.state != DMR_VTX_PREPARING && g.state != DMR_VTX_WAKING && !released) return;
    // Nothing of it reached layer 2: the LC and privacy header chains are
    // still here, and a privacy header left over would stop the next
    // session's start.
    DMR_VoiceTxFail(DMR_VTX_FAIL_CHANNEL, 1);
    // A channel-free answer that still arrives is now ignored by DMR_VoiceTxChannelReady.
    g.channel_wait = 0;
    // The key was released already: finish as that release would have.
    if (released) DMR_VoiceTxStop();
}

// Activity matters only during a wake-up. Traffic of another party then goes through
// DMR_VoiceTxStop, which cancels the wake-up and reports DMR_VTX_FAIL_CHANNEL.
void DMR_VoiceTxOnActivity(void) {
    if (g.state != DMR_VTX_WAKING) return;
    const DMR_SvcActivity* a = DMR_SvcGetActivity();
    if (a == nullptr) return;
    if (a->state == DMR_ACT_OTHER || a->state == DMR_ACT_OTHER_CALL || a->state == DMR_ACT_UPDATE ||
        (a->state == DMR_ACT_OWN && a->flag == 0)) {
        DMR_VoiceTxStop();
    }
}

void DMR_VoiceTxGetStateForTest(DMR_VoiceTxStateForTest* out) {
    out->state = g.state;
    out->hook_flag = g.hook_flag;
    out->own_address = g.own_address;
    out->default_destination = g.default_destination;
    out->l2_value = g.l2_value;
    out->setup_mode = g.setup_mode;
    out->skip_setup = g.skip_setup;
    out->stop_pending = g.stop_pending;
    out->channel_word = g.channel_word;
    // The LC is laid out as 12 bytes: four single-byte fields, then destination and source as four
    // big-endian bytes each. Destination 0x000102 appears as 00 00 01 02 in bytes 4 to 7.
    out->lc[0] = g.lc.pf;
    out->lc[1] = g.lc.flco;
    out->lc[2] = g.lc.fid;
    out->lc[3] = g.lc.serviceOptions;
    be::Put32(out->lc + 4, g.lc.destination);
    be::Put32(out->lc + 8, g.lc.source);
    out->has_lc_chain = g.lc_chain != nullptr ? 1 : 0;
    out->has_pi_chain = g.pi_chain != nullptr ? 1 : 0;
}

void DMR_VoiceTxResetForTest(void) { g = VoiceTx{}; }
}
