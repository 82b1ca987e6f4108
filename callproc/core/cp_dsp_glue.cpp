#include "callproc/core/cp_dsp_glue.h"

#include <cstdio>
#include <cstring>

#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_services.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/scan/cp_scan_meas.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_services.h"
#include "maintenance/sicctm_cp.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_host.h"
#include "radio_hw/rx_status.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/sig_sibt.h"
#include "signalling/tones/toneseq.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kSignalSubSig = 3;  // receiver status signal "SUB_SIG"

enum Gate : uint8_t { kNever, kA, kB };

CP_DspMessageRecord g_record;

bool Passes(Gate gate) {
    const uint32_t state = CP_GetCpState();
    if (state == 1 || state == 4) return gate == kNever;
    return !(gate == kB && state == 3);
}

uint16_t Value(const void* payload) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The receiver of this event is not built yet: keep what it would get.
void Pending(uint32_t id, const void* payload, uint32_t length) {
    g_record.id = id;
    g_record.length = length;
    std::memcpy(g_record.bytes, payload, length);
    ++g_record.count;
}

template <uint32_t Id, Gate G, uint32_t Length>
void Gated(void* payload) {
    if (Passes(G)) Pending(Id, payload, Length);
}

void OnEvent16(void* payload) {
    (void)payload;
    if (Passes(kB)) SIG_OnDigitEnd();
}

}  // namespace

extern "C" {

// The two-path audio module's hook events.
void CP_OnDspMessage8(void* payload) {
    if (Passes(kA)) PERS_OnAudioPathHookEvent(*static_cast<const uint8_t*>(payload));
}
void CP_OnDspMessage9(void* payload) {
    if (Passes(kA)) PERS_OnAudioPathHookEvent(*static_cast<const uint8_t*>(payload));
}

// Receivers that are not built yet (their events are kept by Pending):
// 12 tone-sequence signalling.
#define CP_GATED(n, gate, length) \
    void CP_OnDspMessage##n(void* payload) { Gated<n, gate, length>(payload); }
CP_GATED(12, kB, 2)
#undef CP_GATED

// Never dropped: the DMR MAC test harness (59..71), the DMR data-link layer
// (72), the test command handler (73) and the DMR service adapter (87..90).
#define CP_DMR(n, receiver) \
    void CP_OnDspMessage##n(void* payload) { receiver(n, payload); }
CP_DMR(59, DMR_MacTestOnDspMessage) CP_DMR(60, DMR_MacTestOnDspMessage) CP_DMR(61, DMR_MacTestOnDspMessage)
CP_DMR(62, DMR_MacTestOnDspMessage) CP_DMR(63, DMR_MacTestOnDspMessage) CP_DMR(64, DMR_MacTestOnDspMessage)
CP_DMR(65, DMR_MacTestOnDspMessage) CP_DMR(66, DMR_MacTestOnDspMessage) CP_DMR(67, DMR_MacTestOnDspMessage)
CP_DMR(68, DMR_MacTestOnDspMessage) CP_DMR(69, DMR_MacTestOnDspMessage) CP_DMR(70, DMR_MacTestOnDspMessage)
CP_DMR(71, DMR_MacTestOnDspMessage)
CP_DMR(87, DMR_ServiceOnDspMessage) CP_DMR(88, DMR_ServiceOnDspMessage) CP_DMR(89, DMR_ServiceOnDspMessage)
CP_DMR(90, DMR_ServiceOnDspMessage)
#undef CP_DMR

// The DSP status watch and the DSP request's record list.
void CP_OnDspMessage91(void* payload) {
    if (Passes(kA)) CP_OnDspStatus(Value(payload));
}
void CP_OnDspMessage93(void* payload) {
    if (Passes(kA)) CP_OnDspRecordList(static_cast<const uint8_t*>(payload));
}

void CP_OnDspMessage72(void* payload) { DMR_DataLinkOnDsp72(payload); }
void CP_OnDspMessage73(void* payload) { SICCTM_OnDsp73(payload); }

// The PERS-hosted application module (gate B).
void CP_OnDspMessage21(void* payload) {
    if (Passes(kB)) PERS_AppOnDsp21(payload);
}
void CP_OnDspMessage51(void* payload) {
    if (Passes(kB)) PERS_AppOnDsp51(Value(payload));
}

void CP_OnDspMessage6(void* payload) {
    RXSTAT_MarkSignal(kSignalSubSig);
    if (Passes(kA)) PERS_OnAudioPathEvent(Value(payload));
}

void CP_OnDspMessage7(void* payload) {
    RXSTAT_MarkSignal(kSignalSubSig);
    if (Passes(kA)) PERS_OnAudioPathEvent(Value(payload));
}

// The tone decoder's digit: the tone-sequence decoder's step, then the
// switchboard's digit collector; the end of a digit ends a collection.
void CP_OnDspMessage10(void* payload) {
    if (!Passes(kB)) return;
    TONESEQ_OnDigit(Value(payload));
    SIG_OnDecodedDigit(static_cast<uint8_t>(Value(payload)));
}

void CP_OnDspMessage11(void*) {
    if (Passes(kB)) SIG_OnDigitEnd();
}

// The end of a pattern record goes to the DTMF sender of the tone path's
// mode (0 the request sender's record A, 1 the channel sender's record B),
// which ends its string activity; other modes take nothing. An end while
// no record plays is stale and dropped.
void CP_OnDspMessage20(void*) {
    if (!Passes(kB) || CP_GetTonePathState()->busy != 1) return;
    DTMF_OnPatternPlayed(CP_GetTonePathMode());
}

void CP_OnDspMessage57(void*) {
    if (Passes(kA)) CP_MeasOnDspReady();
}

void CP_OnDspMessage58(void*) {
    if (Passes(kA)) CP_MeasOnDspDeclined();
}

void CP_OnDspMessage15(void*) {
    if (Passes(kA)) SIG_NotifyTxDataWanted();
}

void CP_OnDspMessage16(void*) {
    if (Passes(kA)) SIG_NotifyTxEnded();
}

// SIBT tone present and absent.
void CP_OnDspMessage52(void*) {
    if (Passes(kB)) SIG_SibtOnTonePresent();
}

void CP_OnDspMessage53(void*) {
    if (Passes(kB)) SIG_SibtOnToneAbsent();
}

void CP_OnDspMessage17(void*) { (void)CP_GetCpState(); }
void CP_OnDspMessage54(void*) {}

void CP_OnDspMessage56(void* payload) {
    char text[16];
    std::snprintf(text, sizeof text, "DSP: 0x%04X", Value(payload));
    SICCTM_SendTextReply(0, text);
}

void CP_PostCpEvent16(uint16_t value) {
    auto* p = static_cast<uint16_t*>(OS_AllocCallMsg(OS_TASK_CP, OnEvent16, sizeof value));
    *p = value;
    OS_SendCallMsg(OS_TASK_CP);
}

const CP_DspMessageRecord* CP_GetDspMessageRecord(void) { return &g_record; }
void CP_DspGlueResetForTest(void) { g_record = CP_DspMessageRecord{}; }

}  // extern "C"
