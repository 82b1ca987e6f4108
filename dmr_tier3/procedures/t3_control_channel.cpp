/*
 * Turns what is decoded on the control channel into trunking-core updates, gateway work and
 * registration steps. A PDU enters through T3_OnControlChannelPdu or, for the other timeslot,
 * T3_OnSecondSlotPdu; both check where it came from and share the broadcast handler. An ALOHA also
 * sets the protocol level that later checks depend on, switches the second timeslot and sends a
 * location report that is due. Mass registration is a small state machine driven by one timer. The
 * state g has no lock, so timer expiry and location results are posted to the CP task instead of
 * being handled where they occur.
 */
#include "dmr_tier3/procedures/t3_control_channel.h"

#include <cstring>

#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_trunk_session.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_gateway.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/standin_t3_location_request.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_protocol_notes.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

struct State {
    // 0 while second-slot reception is off, otherwise the timeslot bits a channel word must carry.
    uint16_t secondSlotMask;
    uint32_t massRegState;
    // Part of the window, in ms, that is left once the running delay has ended.
    uint32_t massRegRemaining;
    OS_Timer* massRegTimer;
    // Asks for a report on the next ALOHA.
    uint8_t reportDue;
    // Blocks further reports until an announcement, an idle ALOHA or a reset clears it.
    uint8_t reportDone;
};
State g{};

constexpr uint16_t kTimeslotsMask = 0xC000;
// A channel word has its timeslot in the top two bits and the channel number in the low twelve:
// 0x4123 is channel 0x123 with timeslot mask 0x4000.
constexpr uint16_t kChannelMask = 0x0FFF;
constexpr uint8_t kFidNoQuality = 0x58;
// Acquisition events the control channel raises in the trunking core.
constexpr uint32_t kAcqEventLeaveSite = 5;
constexpr uint32_t kAcqEventMove = 13;
constexpr uint32_t kForceRegKind = 2;

// A target check naming the radio: its own id (bit 0) or every address of
// a masked check (bit 3).
bool IsCheckedOwn(uint8_t check) { return (check & 0x09u) != 0; }

// ---- broadcast timers

uint32_t Piecewise9(uint32_t v) {
    // Neighbouring segments agree at their limits, so the time never jumps back: 10 gives 10 s, 20
    // gives 60, 28 gives 180, 40 gives 540, 51 gives 1200 and 62 gives 4500. Moving a limit means
    // recomputing the next offset too.
    if (v <= 10) return v;
    if (v <= 20) return 5 * v - 40;
    if (v <= 28) return 15 * v - 240;
    if (v <= 40) return 30 * v - 660;
    if (v <= 51) return 60 * v - 1860;
    if (v <= 62) return 300 * v - 14100;
    // Codes 63 to 510 give 0, the same result as all ones.
    return 0;
}

uint32_t Piecewise5(uint32_t v) {
    // The step grows from 1 s to 300 s, and both formulas agree at each limit: 12 gives 60 and 20
    // gives 300 by either line. The top code 30 gives 2100 s.
    if (v <= 5) return v;
    if (v <= 10) return 5 * v - 20;
    if (v <= 12) return 15 * v - 120;
    if (v <= 20) return 30 * v - 300;
    if (v <= 25) return 60 * v - 900;
    return 300 * v - 6900;  // up to 30 (31 is all ones)
}

uint32_t Piecewise12(uint32_t v) {
    if (v <= 59) return v;
    if (v <= 107) return 5 * v - 240;
    if (v <= 138) return 30 * v - 2940;
    // This segment outgrows 16 bits: 1210 gives 65520, but 1211 gives 65580, which
    // T3_ConvertBroadcastTimer limits to 65534.
    return 60 * v - 7080;  // up to 4094 (4095 is all ones)
}

void HandleTimers(const T3_BcastTimers& t) {
    const uint16_t values[4] = {
        T3_ConvertBroadcastTimer(t.timer1, 9),
        T3_ConvertBroadcastTimer(t.timer2, 5),
        T3_ConvertBroadcastTimer(t.timer3, 12),
        T3_ConvertBroadcastTimer(t.timer4, 12),
    };
    // Four 32-bit words in timer order. A coded 0 travels as 0x0000FFFF, the 16-bit keep marker
    // widened without sign, not as all 32 bits set.
    uint8_t record[16];
    for (uint32_t i = 0; i < 4; ++i) be::Put32(record + 4 * i, values[i]);
    TRK_NotifySiteParams(record);
}

// ---- channel samples and adjacent sites

// A channel sample result in the core's 12-byte record: {channel, word,
// byte, byte}.
void PostSample(uint16_t channel, uint32_t second, uint8_t third, uint8_t fourth) {
    TRK_BroadcastChannelRecord record{};
    record.channel = channel;
    record.preferred = second;
    record.site_value = third;
    record.value = fourth;
    TRK_PostSampleResult(&record);
}

// Once past the hunting check, the advised channel is reported as a sample in any case, but it
// joins the adjacent sites only if TRK_IsAdjacentSiteCandidate accepts it.
void HandleVoteNow(const T3_BcastFields& b) {
    if (TRK_IsBackgroundHuntEnabled() == 0) return;
    T3_RestartBackgroundHuntTimer();
    const bool noQuality = b.head.fid == kFidNoQuality;
    const T3_BcastSite& s = b.params.site;
    // {channel, level, quality, 0}; a FID-0x58 advice carries neither.
    PostSample(s.channel, noQuality ? 0 : s.value1, noQuality ? 0 : s.value2, 0);
    if (TRK_IsAdjacentSiteCandidate(s.channel, s.systemIdentity) != 0) {
        if (noQuality) {
            TRK_AddAdjacentSiteNoQuality(s.channel, s.systemIdentity, s.value1);
        } else {
            TRK_AddAdjacentSite(s.channel, s.systemIdentity, s.value1, s.value2);
        }
    }
}

void HandleMassRegistration(const T3_BcastMassReg& m) {
    const uint8_t check = T3_CallAddressCheckHook(m.msAddress, m.mask, T3_KIND_INDIVIDUAL, nullptr, 1);
    if (!IsCheckedOwn(check)) return;
    // Lets the registration that follows make a new location report due. The window code is then
    // passed on even when it is 0, which stops a running delay.
    g.reportDone = 0;
    T3_StartMassRegistration(m.value);
}

// System code, backoff and registration flag are applied before the type is looked at, so they
// count even for announcement types the switch ignores.
void HandleBroadcast(const T3_BcastFields& b) {
    TRK_CheckHandOff(b.systemCode);
    T3_RaSetBackoff(b.backoff);
    T3_SetRegistrationPermitted(b.reg);
    switch (b.announcementType) {
        case T3_BCAST_TIMERS:
            HandleTimers(b.params.timers);
            break;
        case T3_BCAST_VOTE_NOW:
            HandleVoteNow(b);
            break;
        case T3_BCAST_MASS_REG:
            HandleMassRegistration(b.params.massReg);
            break;
        case T3_BCAST_ADJACENT_SITE:
            // {channel, 0, value1, value2}.
            if (T3_ProtocolLevelAtLeast2()) {
                // The site values go into the two last bytes here, with the word left 0; vote-now
                // advice fills the word and the first byte instead.
                PostSample(b.params.site.channel, 0, b.params.site.value1, b.params.site.value2);
            }
            break;
        case T3_BCAST_TYPE7:
            if (T3_ProtocolLevelAtLeast4()) TRK_SetMoveOption(b.params.type7.flagB == 1);
            break;
        default:
            break;
    }
}

// ---- the other messages

void HandleAloha(uint16_t channelWord, const T3_DecodedPdu* pdu) {
    const auto& a = *static_cast<const T3_AlohaFields*>(pdu->fields);
    // Judged by the protocol level known before this ALOHA, whose own version is stored further
    // down. Below level 3 the option is true whatever the offset.
    TRK_SetAlohaOption(T3_ProtocolLevelAtLeast3() ? a.offset != 1 : true);
    // With a non-zero offset the reg field is not used: the permission is set to 1 regardless.
    if (a.offset != 0) {
        T3_SetRegistrationPermitted(1);
        T3_RegistrationAbortOnLeave();
    } else {
        T3_SetRegistrationPermitted(a.reg);
    }
    TRK_CheckHandOff(a.systemCode);
    if (!TRK_IsInCall()) {
        TRK_AddChannelList8(a.activeConnection == 1 ? 1 : 0, channelWord);
        // An ALOHA without an active connection, heard outside a call, forgets the finished
        // report, so the next registration can make one due again.
        if (a.activeConnection == 0) g.reportDone = 0;
    }
    // Comes before T3_SetSecondSlot, which checks the protocol level and should judge by this
    // ALOHA's version, not by the previous one.
    T3_SetProtocolLevel(a.version);
    T3_RaOnAloha(pdu, channelWord);
    // A reserved value other than 1 switches the second timeslot off again.
    T3_SetSecondSlot(channelWord, a.reserved == 1 ? 1 : 0);
    if (g.reportDue != 0) T3_SendLocationReport();
}

void HandleAhoy(const T3_DecodedPdu* pdu) {
    if (!IsCheckedOwn(pdu->targetCheck)) return;
    const auto& a = *static_cast<const T3_AhoyFields*>(pdu->fields);
    if (a.source == T3_GATEWAY_COMMAND) {
        T3_OnGatewayCommand(pdu);
    } else if (a.source == T3_GATEWAY_KILL) {
        T3_OnGatewayKill(pdu);
    }
}

void HandleMove(const T3_DecodedPdu* pdu) {
    const auto& m = *static_cast<const T3_MoveFields*>(pdu->fields);
    // The registration flag is taken even from a move addressed to another radio; only the channel
    // change needs the target check.
    T3_SetRegistrationPermitted(m.reg);
    if (!IsCheckedOwn(pdu->targetCheck)) return;
    // Channel number 0 leaves the site without naming a new channel. A number that
    // TRK_FindChannel12 does not know posts no event.
    if (m.lpcn == 0) {
        TRK_PostAcqEvent(kAcqEventLeaveSite, 0, 0);
    } else if (TRK_FindChannel12(m.lpcn)) {
        TRK_PostAcqEvent(kAcqEventMove, m.lpcn, 0);
    }
}

void HandleAckd(const T3_DecodedPdu* pdu) {
    const auto& k = *static_cast<const T3_AckdFields*>(pdu->fields);
    // From level 2 the reason code alone picks out a gateway answer. Below it the source must
    // match as well: setting bit 1 on both sides lets 0xFFFECD and 0xFFFECF through, and
    // T3_OnGatewayAnswer then goes on only with 0xFFFECD.
    if (T3_ProtocolLevelAtLeast2()) {
        if (k.reasonCode == T3_GW_ANSWER_REASON) T3_OnGatewayAnswer(pdu);
    } else if ((k.source | 2u) == (T3_GATEWAY_ANSWER | 2u) && k.reasonCode == T3_GW_ANSWER_REASON_OLD) {
        T3_OnGatewayAnswer(pdu);
    }
}

// ---- mass registration timer

// A delay stopped after its expiry was posted leaves nothing to do.
void MassRegExpiredInTask(void*) {
    if (g.massRegTimer != nullptr && !OS_TimerIsRunning(g.massRegTimer)) T3_MassRegExpired();
}
void MassRegExpired() { OS_PostCall(OS_TASK_CP, MassRegExpiredInTask); }

// One timer serves the random delay, the busy retry and the hold after the request. It is created
// on demand because T3_StopMassRegistration deletes it.
void MassRegStartTimer(uint32_t ms) {
    if (g.massRegTimer == nullptr) g.massRegTimer = OS_TimerCreateCall(MassRegExpired);
    OS_TimerStart(g.massRegTimer, ms);
}

bool MassRegRunning() { return g.massRegTimer != nullptr && OS_TimerIsRunning(g.massRegTimer); }

// ---- location report

void LocationReportResult(void* payload) {
    uint32_t result = 0;
    std::memcpy(&result, payload, sizeof result);
    // T3_SendLocationReport has already cleared reportDue, so result 2 queues another try for the
    // next ALOHA. Results other than 1 and 2 leave both flags alone, and no retry follows.
    if (result == 1) {
        g.reportDone = 1;
        DMR_SetLocationReportDone(1);
    } else if (result == 2) {
        g.reportDue = 1;
    }
}

// The location request's completion may run in another task.
void LocationReportDone(uint32_t* result) {
    if (result == nullptr) return;
    void* payload = OS_AllocCallMsg(OS_TASK_CP, LocationReportResult, sizeof *result);
    // The value is copied because the handler runs later and must not depend on the caller's
    // storage.
    if (payload != nullptr) std::memcpy(payload, result, sizeof *result);
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

// Runs in the "CP task" when the mass-registration timer expires.
void T3_MassRegExpired(void) {
    switch (g.massRegState) {
        case T3_MASS_REG_WAITING:
            // Registration is forced only outside a call and in the service state; otherwise the
            // attempt is put off by one retry period.
            if (!TRK_IsInCall() && TRK_GetAcqState() == Svc_St) {
                TRK_ClearRegisteredSystem();
                TRK_AcqEventForceReg(TRK_GetSystemCode(), kForceRegKind);
                // Waits out the rest of the window, so that an announcement repeated meanwhile
                // finds the timer running and cannot cause a second registration. With 7000 ms
                // left it waits 7000, with 0 left still 20.
                MassRegStartTimer(g.massRegRemaining < T3_MASS_REG_MIN_DELAY_MS ? T3_MASS_REG_MIN_DELAY_MS
                                                                                : g.massRegRemaining);
                g.massRegState = T3_MASS_REG_REQUESTED;
            } else {
                // Charges the coming retry to the window and stops at 0 instead of wrapping: 2500
                // becomes 1500, 500, then 0. Retries continue after that until the radio is free.
                g.massRegRemaining =
                    g.massRegRemaining > T3_MASS_REG_RETRY_MS ? g.massRegRemaining - T3_MASS_REG_RETRY_MS : 0;
                MassRegStartTimer(T3_MASS_REG_RETRY_MS);
            }
            break;
        case T3_MASS_REG_REQUESTED:
            // The hold is over; from here a new announcement can start a delay again.
            T3_StopMassRegistration();
            break;
        default:
            SYSERR_Report(T3_ERR_MASS_REG_STATE, SYSERR_HERE(), g.massRegState, 0);
            break;
    }
}

// Code 30 of width 9 gives 900 s below level 1 (30 times 30) and 240 s from level 1 on (900 less
// 660). A width other than 9 or 5 is converted as 12.
uint16_t T3_ConvertBroadcastTimer(uint32_t value, uint32_t width) {
    const uint32_t allOnes = (1u << width) - 1;
    if (value == 0) return T3_TIMER_KEEP;
    if (value >= allOnes) return 0;
    uint32_t seconds = 0;
    if (!T3_ProtocolLevelAtLeast1()) {
        seconds = value * (width == 9 ? 30 : width == 5 ? 5 : 10);
    } else {
        seconds = width == 9 ? Piecewise9(value) : width == 5 ? Piecewise5(value) : Piecewise12(value);
    }
    // A 12-bit value converts to more than 16 bits hold: keep the largest
    // time that is not the "keep" marker rather than wrapping to a short one.
    return static_cast<uint16_t>(seconds > T3_TIMER_LIMIT ? T3_TIMER_LIMIT : seconds);
}

// A PDU of another block class, without fields or from another channel is dropped here, so random
// access and registration do not see it either.
void T3_OnControlChannelPdu(uint16_t channelWord, uint32_t pduClass, const T3_DecodedPdu* pdu) {
    if (pduClass != T3_CLASS_BLOCK && pduClass != T3_CLASS_TWO_BLOCKS && pduClass != T3_CLASS_UDT) return;
    if (pdu == nullptr || pdu->fields == nullptr) return;
    if (channelWord != TRK_GetControlChannel()) return;

    const uint32_t id = pdu->messageId;
    bool handle = false;
    // During a call only ALOHA and broadcasts are acted on. Outside one C_MOVE is too, while the
    // remaining messages need the acquisition flag.
    if (TRK_IsInCall()) {
        handle = id == T3_MSG_C_ALOHA || id == T3_MSG_C_BCAST;
    } else {
        handle = id == T3_MSG_C_ALOHA || id == T3_MSG_C_BCAST || id == T3_MSG_C_MOVE ||
                 TRK_GetAcquisitionFlag() != 0;
    }
    if (handle) {
        switch (id) {
            case T3_MSG_C_BCAST:
                HandleBroadcast(*static_cast<const T3_BcastFields*>(pdu->fields));
                break;
            case T3_MSG_C_ALOHA:
                HandleAloha(channelWord, pdu);
                break;
            case T3_MSG_C_AHOY:
                HandleAhoy(pdu);
                break;
            case T3_MSG_C_MOVE:
            case T3_MSG_C_MOVE_ABS:
                HandleMove(pdu);
                break;
            case T3_MSG_C_ACKD:
                HandleAckd(pdu);
                break;
            default:
                break;
        }
    }

    // Reached also by PDUs that no handler above took: random access is told of each PDU that
    // passed the first checks.
    T3_RaOnSlot();
    // Read after the handlers, so a state they changed decides whether registration gets this PDU.
    const uint32_t state = TRK_GetAcqState();
    if (state == Reg_St || state == Dereg_St || state == Svc_St) T3_OnRegistrationPdu(pdu);
}

uint16_t T3_OnSecondSlotPdu(uint16_t channelWord, uint32_t pduClass, const T3_DecodedPdu* pdu) {
    // The test for 0 is needed by itself: with reception off, a channel word without timeslot bits
    // would otherwise match the mask.
    if (g.secondSlotMask == 0 || (channelWord & kTimeslotsMask) != g.secondSlotMask) return 0;
    if ((channelWord & kChannelMask) != (TRK_GetTunedChannel() & kChannelMask)) return 0;
    if (pdu == nullptr || pdu->fields == nullptr || TRK_IsInCall()) return 0;
    if (pduClass == T3_CLASS_BLOCK && pdu->messageId == T3_MSG_C_BCAST) {
        HandleBroadcast(*static_cast<const T3_BcastFields*>(pdu->fields));
        return channelWord;
    }
    if (pduClass == T3_CLASS_APPENDED && pdu->messageId == T3_MSG_APPENDED_DATA &&
        static_cast<const uint8_t*>(pdu->fields)[8] == 1) {
        T3_OnAppendedDataIdle(pdu->fields, channelWord);
        return channelWord;
    }
    return 0;
}

void T3_SetSecondSlot(uint16_t channelWord, uint8_t on) {
    if (on != 0) {
        if (g.secondSlotMask != 0 || !TRK_IsInService() || !T3_ProtocolLevelAtLeast3()) return;
        // Picks the timeslot the ALOHA did not come from: 0x4123 gives 0x8000 and 0x8123 gives
        // 0x4000. Repeated calls change nothing, since an existing mask ends the on branch and a
        // zero mask skips the off branch.
        g.secondSlotMask = (channelWord & kTimeslotsMask) == 0x4000 ? 0x8000 : 0x4000;
        T3_SetSlotUse(g.secondSlotMask, T3_SLOT_USE_SECOND_CC);
        DMR_TrunkAddTimeslot(g.secondSlotMask);
    } else if (g.secondSlotMask != 0) {
        T3_SetSlotUse(g.secondSlotMask, T3_SLOT_USE_NONE);
        DMR_TrunkRemoveTimeslot(g.secondSlotMask);
        // Cleared last because both calls above need it.
        g.secondSlotMask = 0;
    }
}

void T3_ResetSecondSlot(void) {
    // Drops only the stored mask. Slot use and the added timeslot stay as they are, unlike with
    // T3_SetSecondSlot and 0.
    g.secondSlotMask = 0;
    T3_SetAddressCheckHook(T3_TrunkAddressCheck);
}

void T3_ClearSecondSlotMask(void) { g.secondSlotMask = 0; }

uint16_t T3_GetSecondSlotMask(void) { return g.secondSlotMask; }

void T3_OnPayloadSiteMessage(const T3_ShortLc* record) {
    if (record == nullptr) return;
    // Only slco 2 supplies the registration flag; slco 3 leaves the permission unchanged, and
    // other values are ignored.
    if (record->slco == 2) {
        T3_SetRegistrationPermitted(record->registration);
        TRK_CheckHandOff(record->systemCode);
    } else if (record->slco == 3) {
        TRK_CheckHandOff(record->systemCode);
    }
}

// A registration ended: a report is due only when none was done yet and
// the site asks for one.
void T3_SetLocationReportDue(void) {
    if (T3_IsLocationReportWanted()) g.reportDue = 1;
}
void T3_ClearLocationReportDone(void) { g.reportDone = 0; }
bool T3_IsLocationReportWanted(void) { return g.reportDone == 0 && T3_HasLocationTemplate() != 0; }
bool T3_IsLocationReportDue(void) { return g.reportDue != 0; }
bool T3_IsLocationReportDone(void) { return g.reportDone != 0; }

void T3_SendLocationReport(void) {
    // Cleared before the request goes out, so one due mark yields one request.
    g.reportDue = 0;
    uint8_t templ[52] = {};
    T3_GetLocationTemplate(templ);
    uint8_t request[T3_LOCATION_REQUEST_SIZE] = {};
    request[0] = 1;
    // Only the first 20 of the 52 template bytes are used, placed after the leading 1; the rest of
    // the request stays zero.
    std::memcpy(request + 1, templ, 20);
    TRK_NotifyLocationRequest(request, sizeof request, LocationReportDone);
}

void T3_StartMassRegistration(uint32_t windowCode) {
    if (windowCode >= T3_MASS_REG_WINDOW_CODES) {
        SYSERR_Report(T3_ERR_MASS_REG_WINDOW, SYSERR_HERE(), windowCode, 0);
        return;
    }
    if (windowCode == 0) {
        T3_StopMassRegistration();
        return;
    }
    // An announcement heard again must not restart a delay or hold that is running, or the
    // registration could be put off repeatedly.
    if (MassRegRunning()) return;
    const uint32_t window = T3_MassRegWindowMs[windowCode];
    // Spreads the radios over the window. Code 5 gives 10000 ms: a draw of 3000 waits 3000 and
    // leaves 7000 for the hold, while a draw of 5 is raised to 20 and leaves 9980.
    uint32_t delay = UTIL_RandomBelow(window + 1);
    if (delay < T3_MASS_REG_MIN_DELAY_MS) delay = T3_MASS_REG_MIN_DELAY_MS;
    g.massRegRemaining = window > delay ? window - delay : 0;
    MassRegStartTimer(delay);
    g.massRegState = T3_MASS_REG_WAITING;
}

// The timer lives only while a delay runs.
void T3_StopMassRegistration(void) {
    if (g.massRegTimer != nullptr) OS_TimerDelete(&g.massRegTimer);
    g.massRegState = T3_MASS_REG_IDLE;
    g.massRegRemaining = 0;
}

uint32_t T3_GetMassRegState(void) { return g.massRegState; }
uint32_t T3_GetMassRegRemainingMs(void) { return g.massRegRemaining; }

void T3_ControlChannelForgetForTest(void) { g = State{}; }

void T3_ControlChannelReset(void) {
    // Also clears the mass-registration state and remaining time, so only the other fields are set
    // below.
    T3_StopMassRegistration();
    g.secondSlotMask = 0;
    g.reportDue = 0;
    g.reportDone = 0;
}
}
