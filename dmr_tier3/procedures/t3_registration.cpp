// Tier III registration (see t3_registration.h).
#include "dmr_tier3/procedures/t3_registration.h"

#include <cstring>

#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_trunk_session.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_auth.h"
#include "dmr_tier3/procedures/t3_control_channel.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace {

// Hunt trace event types.
constexpr uint32_t kHuntEventRegistration = 11;
constexpr uint32_t kHuntEventRegistrationAbort = 21;

// Message ids.
constexpr uint32_t kIdAhoy = 5;
constexpr uint32_t kIdAckd = 26;
constexpr uint32_t kIdAcku = 28;
constexpr uint32_t kIdPacku = 29;

// Acquisition states that concern registration.
constexpr uint32_t kAcqRegistering = 7;
constexpr uint32_t kAcqDeregistering = 8;
constexpr uint32_t kAcqInService = 9;

constexpr uint16_t kNotRegistered = 0x8000;
constexpr uint32_t kPairKind = 2;

struct State {
    uint32_t state;
    uint32_t kind;
    uint16_t code;
    TRK_RegistrationDoneCallback* callback;
    uint8_t authenticated;
    uint8_t pendingValid;
    T3_RegistrationCmd pending;
    uint8_t permitted = 1;
    T3_RefusedSite refused[T3_REFUSED_SITES_MAX];
    uint8_t refusedCount;
    OS_Timer* refusedTimer;
    OS_Timer* responseTimer;
    OS_Timer* reregTimer;
    uint8_t reregHours;
    T3_RaHandle ra;
};
State g;

// ---- the core's system

// The code's site number scaled to its network's site-field width.
uint16_t ScaledSite(uint16_t code) {
    const T3_SystemCode s = T3_SplitSystemCode(code);
    return static_cast<uint16_t>(T3_ScaleSiteNumber(s.model, s.site, T3_NetworkSiteWidth(code)));
}

void SetCoreSystem(uint16_t code) {
    const T3_SystemCode s = T3_SplitSystemCode(code);
    TRK_SystemPair pair = TRK_GetCurrentSystemPair();
    pair.code = ScaledSite(code);
    pair.word = kPairKind;
    TRK_SetCurrentSystemPair(&pair);
    TRK_SetCurrentSystemByte(static_cast<uint16_t>(s.network));
}

// ---- results and timers

void Result(uint32_t result, uint32_t value) {
    if (g.callback != nullptr) g.callback(result, value);
}

void StopResponseTimer() {
    if (g.responseTimer != nullptr) OS_TimerDelete(&g.responseTimer);
}

void ResponseExpired();
void ResponseExpiredPosted() { OS_PostCall(OS_TASK_CP, [](void*) { ResponseExpired(); }); }

void StartResponseTimer(uint32_t ms) {
    if (g.responseTimer == nullptr) g.responseTimer = OS_TimerCreateCall(ResponseExpiredPosted);
    OS_TimerStart(g.responseTimer, ms);
}

uint32_t SiteResponseMs() { return static_cast<uint32_t>(T3_GetResponseSecs()) * 1000u; }

// A deregistration that ends (answered, refused or timed out) leaves the
// radio unregistered.
void Deregistered() {
    TRK_ClearRegisteredSystem();
    Result(T3_REG_RESULT_DONE, 0);
    T3_FinishRegistration();
}

void Fail() {
    Result(T3_REG_RESULT_FAILED, 0);
    T3_FinishRegistration();
}

// ---- refused-site list

void RefusedTick() {
    for (uint32_t i = 0; i < g.refusedCount; ++i) {
        if (g.refused[i].countdown != 0) --g.refused[i].countdown;
    }
    while (g.refusedCount != 0 && g.refused[g.refusedCount - 1].countdown == 0) {
        g.refused[--g.refusedCount] = T3_RefusedSite{};
    }
    if (g.refusedCount == 0 && g.refusedTimer != nullptr) OS_TimerDelete(&g.refusedTimer);
}
void RefusedTickPosted() { OS_PostCall(OS_TASK_CP, [](void*) { RefusedTick(); }); }

T3_RefusedSite SiteOf(uint16_t code) {
    const T3_SystemCode s = T3_SplitSystemCode(code);
    T3_RefusedSite e{};
    e.model = s.model;
    e.network = static_cast<uint16_t>(s.network);
    e.site = ScaledSite(code);
    return e;
}

void RememberRefusal(uint16_t code) {
    if (T3_IsSiteRefused(code)) return;
    if (g.refusedCount == 0) {
        if (g.refusedTimer == nullptr) g.refusedTimer = OS_TimerCreateCall(RefusedTickPosted);
        OS_TimerStartPeriodic(g.refusedTimer, T3_REFUSED_TICK_MS);
    }
    const uint32_t keep = g.refusedCount < T3_REFUSED_SITES_MAX ? g.refusedCount : T3_REFUSED_SITES_MAX - 1;
    for (uint32_t i = keep; i > 0; --i) g.refused[i] = g.refused[i - 1];
    g.refused[0] = SiteOf(code);
    g.refused[0].countdown = T3_GetRefusedHoldSecs();
    g.refusedCount = static_cast<uint8_t>(keep + 1);
}

// ---- re-registration

void ReRegistrationExpired() {
    if (g.reregHours != 0) --g.reregHours;
    if (g.reregHours == 0) {
        TRK_ClearRegisteredSystem();
        TRK_RequestRegistration();
    } else if (g.reregTimer != nullptr) {
        OS_TimerStart(g.reregTimer, T3_REREGISTRATION_HOUR_MS);
    }
}
void ReRegistrationPosted() { OS_PostCall(OS_TASK_CP, [](void*) { ReRegistrationExpired(); }); }

// ---- requests

uint32_t StartAccess(uint8_t serviceOptions, uint8_t supplementary, uint32_t target) {
    T3_RandomAccessFields f{};
    f.serviceOptions = serviceOptions;
    f.appendedSupplementary = supplementary;
    f.serviceKind = T3_REG_SERVICE_KIND;
    f.target = target;
    f.source = TRK_GetOwnAddress().value;
    return T3_RaStart(&f, T3_OnRegistrationRaDone, g.ra);
}

void RunCommand(const T3_RegistrationCmd& c);

void Deregister(const T3_RegistrationCmd& c) {
    switch (g.state) {
    case T3_REG_REQUEST_SENT:
    case T3_REG_CHALLENGE_ANSWERED:
        if (c.callback) c.callback.get()(T3_REG_RESULT_DONE, 0);
        return;
    case T3_REG_DEREGISTRATION_SENT:
        return;
    case T3_REG_IDLE:
        break;
    default:
        SYSERR_Report(T3_ERR_REG_STATE, SYSERR_HERE(), g.state, c.kind);
        if (c.callback) c.callback.get()(T3_REG_RESULT_ERROR, 0);
        return;
    }
    g.pendingValid = 0;
    DMR_SetLocationReportDone(0);
    T3_ClearLocationReportDone();
    if (!T3_IsRegistered()) {
        if (c.callback) c.callback.get()(T3_REG_RESULT_DONE, 0);
        return;
    }
    g.callback = c.callback.get();
    g.code = c.systemCode;
    StartAccess(0, 0, c.systemCode);
    g.state = T3_REG_DEREGISTRATION_SENT;
    StartResponseTimer(T3_DEREGISTRATION_WAIT_MS);
}

void Register(const T3_RegistrationCmd& c) {
    switch (g.state) {
    case T3_REG_IDLE:
        T3_StartRegistration(c.kind, c.systemCode, c.callback.get());
        return;
    case T3_REG_REQUEST_SENT:
    case T3_REG_CHALLENGE_ANSWERED:
    case T3_REG_DEREGISTRATION_SENT:
        break;
    default:
        SYSERR_Report(T3_ERR_REG_COMMAND_STATE, SYSERR_HERE(), g.state, c.kind);
        SYSERR_Report(T3_ERR_REG_STATE, SYSERR_HERE(), g.state, c.kind);
        return;
    }
    if (c.kind == T3_REG_KIND_REGISTER || g.kind == T3_REG_KIND_REREGISTER) return;
    if (g.state == T3_REG_DEREGISTRATION_SENT) return;
    if (g.state == T3_REG_CHALLENGE_ANSWERED) {
        g.pending = c;
        g.pendingValid = 1;
        return;
    }
    // Request sent: the held command waits for the answer to the running
    // request when its access was still active. The running request then
    // waits no longer than the site's response time for that answer (its
    // access gone, nothing else would end it).
    const bool active = T3_RaIsActive(g.ra);
    T3_RaCancel(g.ra);
    if (active) {
        g.pending = c;
        g.pendingValid = 1;
        StartResponseTimer(SiteResponseMs());
        return;
    }
    T3_FinishRegistration();
    RunCommand(c);
}

void RunCommand(const T3_RegistrationCmd& c) {
    if (c.kind == T3_REG_KIND_DEREGISTER) {
        Deregister(c);
    } else {
        Register(c);
    }
}

void CommandPosted(void* payload) { T3_RegistrationCommand(static_cast<const T3_RegistrationCmd*>(payload)); }

// ---- responses

bool Requesting() { return g.state == T3_REG_REQUEST_SENT || g.state == T3_REG_CHALLENGE_ANSWERED; }

void OnChallenge(const T3_AhoyFields* f) {
    if (f->serviceKind != T3_REG_SERVICE_KIND) return;
    T3_RaOnResponse(g.ra);
    const uint32_t challenge = f->source;
    if (challenge > T3_CHALLENGE_MAX_IN_REGISTRATION) {
        if (challenge == T3_GW_REGISTRATION) {
            SYSERR_Report(T3_ERR_REG_CHALLENGE_GATEWAY, SYSERR_HERE(), challenge, g.state);
        } else if (f->serviceKindFlag == 1) {
            SYSERR_Report(T3_ERR_REG_CHALLENGE_OPTION, SYSERR_HERE(), challenge, g.state);
        }
        return;
    }
    if (Requesting()) {
        T3_SendAuthResponse(challenge, T3_OnAuthRaDone);
        g.state = T3_REG_CHALLENGE_ANSWERED;
        StartResponseTimer(SiteResponseMs());
    } else if (g.state == T3_REG_DEREGISTRATION_SENT) {
        Deregistered();
    }
}

void OnAcknowledgement(const T3_AckdFields* f) {
    T3_RaOnResponse(g.ra);
    const bool gateway = f->source == T3_GW_REGISTRATION || f->source == T3_GW_REGISTRATION_ALT ||
                         f->source == T3_GW_REGISTRATION_ALT2;
    const uint8_t reason = gateway ? f->reasonCode : 0;
    switch (reason) {
    case T3_REG_REASON_ACCEPTED: {
        const uint32_t value = g.authenticated;
        T3_RegistrationAccepted(value);
        g.authenticated = 0;
        return;
    }
    case T3_REG_REASON_ACCEPTED_PLAIN:
        if (f->source == T3_GW_REGISTRATION_ALT && f->responseInfo == 0) T3_RegistrationAccepted(0);
        return;
    case T3_REG_REASON_WAIT:
        return;
    case T3_REG_REASON_REFUSED:
        if (Requesting()) {
            RememberRefusal(g.code);
            Fail();
        } else if (g.state == T3_REG_DEREGISTRATION_SENT) {
            Deregistered();
        }
        return;
    case T3_REG_REASON_MORE_TIME:
        if (Requesting()) {
            StartResponseTimer(SiteResponseMs());
        } else if (g.state == T3_REG_DEREGISTRATION_SENT) {
            Deregistered();
        }
        return;
    default:
        if (Requesting()) {
            Fail();
        } else if (g.state == T3_REG_DEREGISTRATION_SENT) {
            Deregistered();
        }
        return;
    }
}

void NothingToDo(uint32_t*) {}

void OnInServiceChallenge(const T3_DecodedPdu* pdu) {
    const auto* f = static_cast<const T3_AhoyFields*>(pdu->fields);
    if (f == nullptr) {
        SYSERR_Report(T3_ERR_REG_NO_AHOY_FIELDS, SYSERR_HERE(), pdu->messageId, 0);
        return;
    }
    if (f->serviceKind != T3_REG_SERVICE_KIND) return;
    const uint32_t challenge = f->source;
    if (challenge == T3_GW_PLAIN_ACK_CHALLENGE) {
        T3_AckuFields ack{};
        ack.reasonCode = T3_ACK_REASON_PLAIN;
        ack.target = T3_GW_PLAIN_ACK_CHALLENGE;
        ack.source = TRK_GetOwnAddress().value;
        ack.responseInfo = static_cast<uint8_t>((TRK_GetSystemCode() >> 2) & 0x3Fu);
        const uint32_t id = T3_GetControlChannelSlotUse() == 2 ? kIdPacku : kIdAcku;
        const T3_AddressPair pair = T3_GetReplyAddressPair(1);
        T3_SendUplinkPdu(TRK_GetControlChannel(), id, &ack, 1, 1, pair.word, 2, NothingToDo);
    } else if (challenge <= T3_CHALLENGE_MAX_IN_SERVICE) {
        T3_SendAuthResponse(challenge, NothingToDo);
    }
}

// The completion of the access or of the challenge answer.
void AccessDone(const uint32_t* status) {
    if (status == nullptr) SYSERR_Fatal(T3_FATAL_REG_NULL_REPORT, g.state, SYSERR_HERE());
    if (*status == T3_RA_ANSWERED) return;
    // A deregistration that gets no answer leaves the radio unregistered
    // all the same.
    if (g.state == T3_REG_DEREGISTRATION_SENT) {
        Deregistered();
    } else {
        Fail();
    }
}

}  // namespace

extern "C" {

void T3_OpStartRegistration(uint32_t kind, uint32_t systemCode, TRK_RegistrationDoneCallback* done) {
    if (kind == T3_REG_KIND_REREGISTER) TRKAPP_PostStatusReportReset();
    T3_RegistrationCmd c{};
    c.kind = kind;
    c.systemCode = static_cast<uint16_t>(systemCode);
    c.callback = done;
    void* payload = OS_AllocCallMsg(OS_TASK_CP, CommandPosted, sizeof c);
    std::memcpy(payload, &c, sizeof c);
    OS_SendCallMsg(OS_TASK_CP);
}

void T3_OpAbortRegistration(void) {
    switch (g.state) {
    case T3_REG_REQUEST_SENT:
    case T3_REG_CHALLENGE_ANSWERED:
        T3_RaCancel(g.ra);
        T3_FinishRegistration();
        return;
    case T3_REG_IDLE:
    case T3_REG_DEREGISTRATION_SENT:
        return;
    default:
        SYSERR_Report(T3_ERR_REG_ABORT_STATE, SYSERR_HERE(), g.state, 0);
        return;
    }
}

void T3_RegistrationCommand(const T3_RegistrationCmd* command) {
    const T3_RegistrationCmd c = *command;
    RunCommand(c);
}

void T3_StartRegistration(uint32_t kind, uint16_t systemCode, TRK_RegistrationDoneCallback* done) {
    g.callback = done;
    g.code = systemCode;
    g.kind = kind;
    TRK_TraceHuntEvent(kHuntEventRegistration, ScaledSite(systemCode), 0);
    if (kind == T3_REG_KIND_REREGISTER) {
        if (TRK_IsInService()) TRK_SetInService(0, 0);
    } else {
        if (g.permitted != 1) {
            TRK_ClearRegisteredSystem();
            Result(T3_REG_RESULT_DONE, 0);
            T3_FinishRegistration();
            T3_SetLocationReportDue();
            return;
        }
        if (TRK_GetCurrentSystemPair().code == ScaledSite(systemCode) && T3_IsRegistered()) {
            SetCoreSystem(systemCode);
            Result(T3_REG_RESULT_DONE, 0);
            T3_FinishRegistration();
            return;
        }
        if (T3_IsSiteRefused(systemCode)) {
            Result(T3_REG_RESULT_FAILED, 0);
            T3_FinishRegistration();
            return;
        }
    }
    TRK_ClearRegisteredSystem();
    TRK_PackedAddress marked{};
    uint32_t started;
    if (T3_ProtocolLevelAtLeast3() && TRK_IsNetMode108One() != 0 && TRK_GetSoleMarkedAddress(&marked)) {
        g.authenticated = 1;
        started = StartAccess(1, 1, marked.value);
    } else {
        g.authenticated = 0;
        started = StartAccess(1, 0, systemCode);
    }
    if (started != T3_RA_STARTED) {
        Fail();
        return;
    }
    g.state = T3_REG_REQUEST_SENT;
}

bool T3_IsSiteRefused(uint16_t systemCode) {
    const T3_RefusedSite s = SiteOf(systemCode);
    for (uint32_t i = 0; i < g.refusedCount; ++i) {
        const T3_RefusedSite& e = g.refused[i];
        if (e.model == s.model && e.network == s.network && e.site == s.site) return true;
    }
    return false;
}

void T3_ClearRefusedSites(void) {
    for (T3_RefusedSite& e : g.refused) e = T3_RefusedSite{};
    g.refusedCount = 0;
    if (g.refusedTimer != nullptr) OS_TimerDelete(&g.refusedTimer);
}

bool T3_IsRegistered(void) { return (TRK_GetCurrentSystemPair().code & kNotRegistered) == 0; }

bool T3_IsRegistrationPermitted(void) { return g.permitted == 1; }

bool T3_RegistrationAllowsService(void) { return g.permitted == 1 ? T3_IsRegistered() : true; }

void T3_SetRegistrationPermitted(uint8_t flag) {
    if (T3_IsTxInterruptRunning()) return;
    if (TRK_IsInService() && !T3_IsRegistered() && g.permitted != 1 && flag == 1 && g.state == T3_REG_IDLE) {
        TRK_RequestRegistration();
    }
    g.permitted = flag;
}

void T3_RegistrationReset(void) {
    g.permitted = 1;
    g.kind = 0;
    g.authenticated = 0;
    g.pendingValid = 0;
    g.pending = T3_RegistrationCmd{};
    T3_ClearRefusedSites();
    T3_ClearLocationReportDone();
    T3_FinishRegistration();
}

void T3_RegistrationInit(void) {
    g.ra = T3_RaAcquire(0);
    T3_RegistrationReset();
}

void T3_RegistrationStop(void) {
    T3_RegistrationReset();
    if (g.ra != nullptr) T3_RaRelease(&g.ra);
    if (g.reregTimer != nullptr) OS_TimerDelete(&g.reregTimer);
    g.reregHours = 0;
}

void T3_OnRegistrationRaDone(uint32_t* status) { AccessDone(status); }

void T3_OnAuthRaDone(uint32_t* status) { AccessDone(status); }

void T3_OnRegistrationPdu(const T3_DecodedPdu* pdu) {
    const uint32_t acq = TRK_GetAcqState();
    if (acq == kAcqRegistering || acq == kAcqDeregistering) {
        if (pdu == nullptr || (pdu->targetCheck & 1u) == 0) return;
        if (pdu->messageId == kIdAhoy) {
            if (pdu->fields == nullptr) {
                SYSERR_Report(T3_ERR_REG_NO_AHOY_FIELDS, SYSERR_HERE(), pdu->messageId, g.state);
                return;
            }
            OnChallenge(static_cast<const T3_AhoyFields*>(pdu->fields));
        } else if (pdu->messageId == kIdAckd) {
            if (pdu->fields == nullptr) {
                SYSERR_Report(T3_ERR_REG_NO_ACKD_FIELDS, SYSERR_HERE(), pdu->messageId, g.state);
                return;
            }
            OnAcknowledgement(static_cast<const T3_AckdFields*>(pdu->fields));
        } else if (acq == kAcqRegistering && !T3_IsRegistered()) {
            SetCoreSystem(TRK_GetSystemCode());
        }
    } else if (acq == kAcqInService) {
        if (pdu == nullptr) {
            SYSERR_Report(T3_ERR_REG_NO_MESSAGE, SYSERR_HERE(), acq, 0);
            return;
        }
        if (pdu->messageId == kIdAhoy && (pdu->targetCheck & 1u) != 0) OnInServiceChallenge(pdu);
    }
}

void T3_RegistrationAccepted(uint32_t value) {
    if (Requesting()) {
        SetCoreSystem(g.code);
        T3_SetLocationReportDue();
        Result(T3_REG_RESULT_DONE, value);
        T3_FinishRegistration();
        T3_StartReRegistration();
    } else if (g.state == T3_REG_DEREGISTRATION_SENT) {
        Deregistered();
    }
}

void T3_StartReRegistration(void) {
    g.reregHours = T3_GetReRegistrationHours();
    if (g.reregHours == 0) return;
    if (g.reregTimer == nullptr) g.reregTimer = OS_TimerCreateCall(ReRegistrationPosted);
    OS_TimerStart(g.reregTimer, T3_REREGISTRATION_HOUR_MS);
}

void T3_FinishRegistration(void) {
    g.state = T3_REG_IDLE;
    g.kind = 0;
    g.code = 0;
    g.callback = nullptr;
    StopResponseTimer();
    if (g.pendingValid != 0) {
        const T3_RegistrationCmd c = g.pending;
        g.pendingValid = 0;
        g.pending = T3_RegistrationCmd{};
        T3_StartRegistration(c.kind, c.systemCode, c.callback.get());
    }
}

void T3_RegistrationAbortOnLeave(void) {
    // A deregistration keeps running: it ends with result 1 in any case.
    if (!Requesting()) return;
    TRK_TraceHuntEvent(kHuntEventRegistrationAbort, TRK_GetControlChannel(), 0);
    Result(T3_REG_RESULT_FAILED, 0);
    T3_OpAbortRegistration();
}

uint32_t T3_RegistrationState(void) { return g.state; }
uint32_t T3_RegistrationKind(void) { return g.kind; }
bool T3_RegistrationHasPending(void) { return g.pendingValid != 0; }
uint32_t T3_RefusedSiteCount(void) { return g.refusedCount; }
T3_RefusedSite T3_RefusedSiteAt(uint32_t i) { return i < g.refusedCount ? g.refused[i] : T3_RefusedSite{}; }
uint8_t T3_ReRegistrationHours(void) { return g.reregHours; }


void T3_RegistrationForgetForTest(void) { g = State{}; }
}  // extern "C"

namespace {
void ResponseExpired() {
    if (Requesting()) {
        T3_RaCancel(g.ra);
        Result(T3_REG_RESULT_FAILED, 0);
    } else if (g.state == T3_REG_DEREGISTRATION_SENT) {
        T3_RaCancel(g.ra);
        TRK_ClearRegisteredSystem();
        Result(T3_REG_RESULT_DONE, 0);
    } else {
        return;
    }
    T3_FinishRegistration();
}
}  // namespace
