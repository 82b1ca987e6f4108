// MPT1327 control-channel message procedures (see the header).
#include "mpt1327/procedures/mpt_cc_procedures.h"

#include <cstring>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_timer.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace {

// Answers: the function field and the qualifier (bit 44) of an
// acknowledgement.
constexpr uint8_t kFnAck = 0;
constexpr uint8_t kFnAckx = 3;
constexpr uint8_t kFnAckv = 4;
constexpr uint8_t kFnAckb = 7;

constexpr uint32_t kKindAck = 4;
constexpr uint32_t kKindSamis = 43;

// Hunt requests and radio events raised here.
constexpr uint32_t kHuntSingleChannel = 3;
constexpr uint32_t kHuntPreferred = 5;
constexpr uint32_t kRadioEventRegister = 16;
constexpr uint32_t kRadioEventRegisterDone = 0;
constexpr uint32_t kRadioEventMove = 17;

constexpr uint8_t kAlohaRegister = 4;  // frame function "ALHR"
constexpr uint8_t kMoveAllBits = 20;

// Short-data flags.
constexpr uint8_t kSdRunning = 0x02;
constexpr uint8_t kSdDelivered = 0x20;  // kept across messages
constexpr uint8_t kSdAborted = 0x40;
constexpr uint8_t kSdFormatSegmented = 6;
constexpr uint8_t kSdFormatStatus = 3;
constexpr uint32_t kSdFirstCodeword = 2;  // reception state: first codeword of a segment

constexpr uint32_t kIncomingKindOther = 1;
constexpr uint32_t kIncomingKindInterPrefix = 2;
constexpr uint32_t kIncomingKindPabx = 3;
constexpr uint32_t kIncomingKindPstn = 5;

constexpr uint32_t kNetOptionGps = 0x20;  // bit 5 of the network option flags

// One record serves the whole module. The timer handle stays null until the first dwell, and the
// four values count only while the timer runs, since DwellHoldsSavedGtc tests the timer first.
MPT_DwellRecord g_dwell{};

MPT_Common& C() { return MPT_CommonState; }
uint8_t U8(uint32_t at) { return MPT_DecodedU8(at); }
uint16_t U16(uint32_t at) { return MPT_DecodedU16(at); }

bool Stunned() { return SIG_IsStunned(); }
bool OnControlChannel() { return TRK_IsOnControlChannel() != 0; }

// Sends the acknowledgement answering the message: prefix, idents and N as
// the record holds them, the function and the qualifier as given.
void Answer(uint8_t function, uint8_t qualifier) {
    // The answer is built in the decoded message record itself, so the message's own function and
    // qualifier are lost here. A handler that still needs them must read them before it answers.
    MPT_SetDecodedU8(MPT_D_FUNCTION, function);
    MPT_SetDecodedU8(MPT_D_QUALIFIER, qualifier);
    MPT_SendAcknowledge();
}

// The radio's own address as the answer's prefix and ident 1.
void OwnAddressAsSender() {
    // This overwrites the received prefix and ident 1. Callers therefore judge the address from
    // addressCheck, which was worked out earlier, and not from the record after this point. Ident
    // 2 is left alone.
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    MPT_SetDecodedU8(MPT_D_PREFIX, static_cast<uint8_t>(own.high));
    MPT_SetDecodedU16(MPT_D_IDENT1, own.low);
}

// A timer that was never created counts as not running, so callers need no null test of their own.
bool Running(const OS_Ptr32<OS_Timer>& t) { return t != nullptr && OS_TimerIsRunning(t); }

void StartSeconds(const OS_Ptr32<OS_Timer>& t, uint32_t seconds) { OS_TimerStart(t, seconds * 1000u); }

TRK_PackedAddress Packed(uint8_t prefix, uint16_t ident) {
    return TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, prefix, ident});
}

// "x": a data call the network marks acceptable also to a stunned or barred
// radio.
bool DataCallForced() {
    // All three must hold: the message's own D bit and both network settings. The result overrides
    // stun in MPT_AhyProcedure, and stun or option A0 in some branches of AcceptGtc.
    return U8(MPT_D_BIT_D) != 0 && MPT_IsOption97539Set() != 0 && TRK_IsNetField97550Set() != 0;
}

bool DwellHoldsSavedGtc() {
    const MPT_Common& c = C();
    // The comparison is with the saved GTC and not with the decoded record, so AcceptGtc or the
    // pair completion must have filled the saved values first. One differing value is enough to
    // make it another call.
    return Running(g_dwell.timer) && g_dwell.prefix == c.gtcPrefix && g_dwell.ident1 == c.gtcIdent1 &&
           g_dwell.ident2 == c.gtcIdent2 && g_dwell.channel == c.gtcChannel;
}

// The timer is not touched here. Callers stop or delete it themselves, otherwise a running timer
// would guard an all-zero GTC.
void ZeroDwellValues() {
    g_dwell.prefix = 0;
    g_dwell.ident1 = 0;
    g_dwell.ident2 = 0;
    g_dwell.channel = 0;
}

// The incoming-call record for the application (68 bytes; bytes 2-3 and
// 16-55 stay zero). The caller goes in as a whole address pair, its format
// word (1, an MPT1327 prefix and ident) with its packed value, as the
// offered call's record of the idle procedure carries it: with a format
// word of 0 the application cannot read the packed value as a prefix and
// ident, and shows the caller as the packed number (prefix 1, ident 300 as
// "8492").
void PostIncomingCall() {
    // The caller is read from the decoded record and the called group from the saved GTC. After an
    // inter-prefix pair these have different prefixes, so the two sources must not be swapped.
    // dataCallMark and callFlags must be set before the call.
    const MPT_Common& c = C();
    const uint16_t caller = U16(MPT_D_IDENT2);
    uint32_t kind = kIncomingKindOther;
    if (caller == MPT_IDENT_PABX) {
        kind = kIncomingKindPabx;
    } else if (caller == MPT_IDENT_PSTN) {
        kind = kIncomingKindPstn;
    } else if (caller == MPT_IDENT_INTER_PREFIX) {
        kind = kIncomingKindInterPrefix;
    }
    // A gateway has no radio address to show, so its record carries 1 at byte 8 and leaves the
    // packed caller and the called address at zero.
    const bool gateway = kind == kIncomingKindPabx || kind == kIncomingKindPstn;
    uint8_t r[TRKAPP_INCOMING_CALL_SIZE] = {};
    r[0] = 1;
    r[1] = c.dataCallMark;
    be::Put32(r + 4, kind);
    if (gateway) {
        be::Put32(r + 8, 1);
    } else {
        const TRK_PackedAddress calling = Packed(U8(MPT_D_PREFIX), caller);
        be::Put32(r + 8, calling.format);
        be::Put32(r + 12, calling.value);
        const TRK_PackedAddress called = Packed(c.gtcPrefix, c.gtcIdent1);
        be::Put32(r + 56, called.format);
        be::Put32(r + 60, called.value);
    }
    be::Put16(r + 64, c.callFlags);
    r[66] = 2;
    r[67] = 0;
    TRKAPP_PostIncomingCall(r);
}

// Step 3 of the GTC procedure: saves the GTC (outside the Payload state) and
// decides whether it is accepted.
bool AcceptGtc(bool s) {
    MPT_Common& c = C();
    const uint8_t a = c.addressCheck;
    const uint32_t state = MPT_GetCallState();
    const bool d = U8(MPT_D_BIT_D) != 0;
    const bool x = DataCallForced();
    // A GTC that concerns neither party is refused before anything is saved, so the previously
    // saved GTC survives it.
    if ((a & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_LISTED | MPT_ADDR_IDENT1_ALL | MPT_ADDR_IDENT2_OWN)) == 0) {
        return false;
    }
    // A GTC during a call keeps the call's saved values.
    if (state == MPT_CALL_PAYLOAD) return s;

    // The values are saved even if the GTC is refused further down. The dwell comparison, the
    // incoming-call record and the second half of an inter-prefix pair all read them from here.
    c.gtcPrefix = U8(MPT_D_PREFIX);
    c.callerPrefix = c.gtcPrefix;
    c.gtcIdent1 = U16(MPT_D_IDENT1);
    c.gtcIdent2 = U16(MPT_D_IDENT2);
    c.gtcChannel = U16(MPT_D_CHANNEL);
    c.gtcAddressResult = a;
    c.gtcDataBit = d ? 1 : 0;
    const bool own = (a & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT2_OWN)) != 0;
    if (MPT_IsCallForRadio(a) != 0 || own) MPT_ChangeArea(MPT_GetRegistrationArea());

    const bool group = (a & MPT_ADDR_IDENT1_LISTED) != 0;
    // Timer A runs during a short data exchange with this radio. In that time a GTC whose low four
    // address bits show nothing but a listed group is refused, while one that also names the radio
    // itself goes on to the tests below.
    if (MPT_IsProcTimerARunning() != 0 && (a & 0x0F) == MPT_ADDR_IDENT1_LISTED) return false;
    // The order matters: an open emergency request decides first, then an incoming emergency, and
    // the call state is looked at only when neither exists. In both emergency cases a stunned
    // radio is refused.
    if (MPT_IsEmergencyRequestOpen() != 0) return s && MPT_IsGtcForRequest(c.gtcAddressResult) != 0;
    if (MPT_IsIncomingEmergency() != 0) return s && own;
    if (state == MPT_CALL_INCOMING) {
        if ((a & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_ALL | MPT_ADDR_IDENT2_OWN)) == 0) return false;
        // A forced data call gets through here even when the radio is stunned. The outgoing state
        // below has no such exception.
        return s || x;
    }
    if (state == MPT_CALL_OUTGOING) {
        if (group && U16(MPT_D_IDENT2) == MPT_IDENT_INTER_PREFIX) return false;
        return MPT_IsCallForRadio(a) != 0 && s;
    }
    // Inactive.
    if (!group) return s;
    // Group calls split on the D bit: without it option A1 bars the call, with it option A0 does.
    // For a data call with option 97539 set, tracing must also be on unless the call is forced.
    if (!d) return !TRK_IsOptionA1Set() && s;
    if (x) return true;
    return s && !TRK_IsOptionA0Set() && (MPT_IsOption97539Set() == 0 || TRK_IsTraceEnabled());
}

// Step 5: leaves the control channel for the call (or, for a GTC the dwell
// record holds, only restarts the dwell timer). true when the call was
// entered.
bool EnterCall() {
    MPT_Common& c = C();
    c.limitSwitch = 0;
    // The same GTC is repeated while the group call lasts, so each repeat heard extends the dwell
    // and the radio stays out. With a configured time of 0 the running timer is left to expire.
    // Returning false lets the handler go on to its step 6.
    if (DwellHoldsSavedGtc()) {
        const uint8_t seconds = TRK_GetNetField98834();
        if (seconds != 0) MPT_StartDwellTimer(seconds);
        return false;
    }
    const uint32_t state = MPT_GetCallState();
    if (state == MPT_CALL_PAYLOAD) {
        // The radio is already in a call, so nothing is announced and no attempt or timer is
        // cleared; the radio just goes to the traffic channel.
        MPT_EnterTrafficChannel();
        return true;
    }
    if (state == MPT_CALL_INACTIVE) TRK_NotifyServiceEvent(0);
    // The application is told here only of a call it has not been offered before and that is not
    // addressed to the radio as such. The marks below must be set before PostIncomingCall, which
    // copies two of them into its record.
    if (state != MPT_CALL_INCOMING && MPT_IsCallForRadio(c.gtcAddressResult) == 0) {
        c.callOptions = 0;
        c.dataCallMark = U8(MPT_D_BIT_D) != 0 ? 1 : 0;
        // Moves bits 1 and 2 of the address result to bits 6 and 7. A result of 2 gives 64 (0x40),
        // 4 gives 128 (0x80), and 1 gives 32, which the mask removes.
        c.callFlags = static_cast<uint16_t>((uint32_t{c.gtcAddressResult} * 32u) & 0xC0u);
        PostIncomingCall();
    }
    // Whatever was pending on the control channel ends before the change of channel. A timer or
    // attempt left behind would act on a transaction that the call has already replaced.
    MPT_DropAttempt(MPT_GetRequestAttempt());
    MPT_DropAttempt(MPT_GetRegistrationAttempt());
    MPT_DeleteOutgoingAnswerTimer();
    MPT_DeleteRequestTimer();
    MPT_DeleteAnswerTimer();
    MPT_SetTransactionFlags(0);
    if (MPT_PaiIsActive() != 0) MPT_PaiSetControlChannelMode(0);
    // A dwell still running here belongs to another GTC, because a matching one has returned
    // above. Entering a different call ends it.
    if (Running(g_dwell.timer)) {
        OS_TimerStop(g_dwell.timer);
        ZeroDwellValues();
    }
    MPT_EnterTrafficChannel();
    return true;
}

// The delivery step of a received short data message; the new result.
uint32_t DeliverShortData(uint32_t result) {
    MPT_Common& c = C();
    if (c.badAppended != 0) return MPT_HEAD_BAD;
    // With no reception running and a sequence other than 0 there is nothing to hand over, so the
    // reception's own result stands.
    if ((c.shortDataFlags & kSdRunning) == 0 && c.shortDataSequence != 0) return result;
    const bool individual = (c.addressCheck & MPT_ADDR_IDENT1_OWN) != 0;
    // Individual and group messages have separate repeat timers, so a group message does not make
    // an individual one look like a repeat.
    const OS_Ptr32<OS_Timer>& t = individual ? c.procTimerA : c.procTimerB;
    // A HEAD heard again inside the timer's time, after a delivery was tried, is a repeat. It gets
    // the stored result and the application does not receive the message twice.
    if (Running(t) && (c.shortDataFlags & kSdDelivered) != 0) return c.lastHeadResult;
    // The mark is set before the delivery is tried, so a refused delivery also counts as done and
    // its repeats are not offered again.
    c.shortDataFlags = static_cast<uint8_t>(c.shortDataFlags | kSdDelivered);
    if (MPT_DeliverDataMessage() == 0) return MPT_HEAD_REFUSED;
    return result;
}

bool StartsWith(const uint8_t* data, uint8_t a, uint8_t b, uint8_t c) {
    return data[0] == a && data[1] == b && data[2] == c;
}

// Answers an AHYK (stun 0) or AHYL (stun 1).
void AnswerLinkAhoy(uint32_t stun) {
    // The stun state is not consulted in this function, so a stunned radio can still answer and
    // pass on an AHYK. A group address is ignored.
    if ((C().addressCheck & MPT_ADDR_IDENT1_OWN) == 0) return;
    OwnAddressAsSender();
    // Only ident 2 = 8190 is obeyed. Any other sender gets ACKX, and no stun request is passed on.
    const uint8_t function = U16(MPT_D_IDENT2) == MPT_IDENT_SYSTEM ? kFnAck : kFnAckx;
    Answer(function, 0);
    if (function == kFnAck) TRK_NotifyStunRequest(stun);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- GTC

void MPT_GtcProcedure(void) {
    MPT_Common& c = C();
    const bool s = !Stunned();
    // 1.
    if (!TRK_FindChannel12(U16(MPT_D_CHANNEL)) && c.limitSwitch == 0) return;

    bool accepted;
    bool pair_completed = false;
    if (c.limitSwitch != 0) {
        // 2. The second GTC of an inter-prefix pair, or the substitute at
        // the codeword-count limit.
        c.limitSwitch = 0;
        // The channel comes from the first GTC, whatever the message now in the record holds.
        MPT_SetDecodedU16(MPT_D_CHANNEL, c.gtcChannel);
        if (U16(MPT_D_IDENT1) == MPT_IDENT_INTER_PREFIX) {
            // Example: the first GTC has prefix 5, ident 1 6001, ident 2 8189; the second has
            // prefix 9, ident 1 8189, ident 2 300. The record becomes prefix 9, ident 1 6001,
            // ident 2 300, while gtcPrefix stays 5. The application then sees group 5/6001 called
            // by 9/300.
            MPT_SetDecodedU16(MPT_D_IDENT1, c.gtcIdent1);
            c.callerPrefix = U8(MPT_D_PREFIX);
            c.gtcIdent2 = U16(MPT_D_IDENT2);
        } else {
            // No caller arrived, so the record is refilled from the saved GTC. Ident 2 is then
            // still 8189, and the incoming call is shown with the inter-prefix kind.
            MPT_SetDecodedU8(MPT_D_PREFIX, c.gtcPrefix);
            MPT_SetDecodedU16(MPT_D_IDENT2, c.gtcIdent2);
            MPT_SetDecodedU16(MPT_D_IDENT1, c.gtcIdent1);
            MPT_SetDecodedU8(MPT_D_BIT_D, c.gtcDataBit);
        }
        // The group was checked on the first GTC. The result is set by hand because the current
        // message need not name the group, and AcceptGtc is skipped because it would save over the
        // first GTC.
        c.addressCheck = MPT_ADDR_IDENT1_LISTED;
        c.gtcAddressResult = MPT_ADDR_IDENT1_LISTED;
        accepted = true;
        pair_completed = true;
    } else {
        accepted = AcceptGtc(s);  // 3.
    }

    if (accepted) {
        // 4. A group call from another prefix: the caller comes in the next
        // GTC (or not at all, then the substitute completes the call).
        const uint8_t mask = MPT_GetOption98836Mask();
        // The substitute still has ident 2 = 8189, so without the pair_completed test it would
        // start another wait instead of entering the call. A mask of 0 turns the wait off and the
        // call is entered at once.
        if (!pair_completed && U16(MPT_D_IDENT2) == MPT_IDENT_INTER_PREFIX &&
            (c.gtcAddressResult & MPT_ADDR_IDENT1_LISTED) != 0 && OnControlChannel() && mask != 0) {
            c.limitSwitch = 1;
            // The wait is counted in codewords from now: a counter of 100 and a mask of 8 give a
            // limit of 108. The sum is cut to 16 bits.
            c.codewordCountLimit = static_cast<uint16_t>(c.codewordCounter + mask);
            c.messageReceived = 1;
            return;
        }
        // 5.
        if (EnterCall()) return;
    }
    // 6. A GTC naming the control channel itself: look for another.
    if (OnControlChannel() && U16(MPT_D_CHANNEL) == TRK_GetCurrentChannel12() &&
        MPT_GetTransactionFlags() == 0) {
        MPT_PostChannelEvent(kHuntPreferred, 0, 0);
    }
}

// ---------------------------------------------------------------- ALOHA, AHY

void MPT_AlohaProcedure(void) {
    const MPT_Common& c = C();
    if (c.frameFunction != kAlohaRegister || (c.addressCheck & MPT_ADDR_ALOHA_NAMED) == 0) return;
    MPT_RequestRegistration(2, c.wantedCode);
    SIG_BroadcastRadioEvent(kRadioEventRegister);
    SIG_BroadcastRadioEvent(kRadioEventRegisterDone);
}

void MPT_AhyProcedure(void) {
    if (!OnControlChannel()) return;
    MPT_Common& c = C();
    const uint8_t a = c.addressCheck;
    const uint16_t ident2 = U16(MPT_D_IDENT2);
    const bool bit45 = U8(MPT_D_BIT45) != 0;
    if ((a & MPT_ADDR_IDENT1_OWN) != 0 && !bit45) {
        // r = 1 lets a stunned radio answer, and for a short data offer it also overrides option
        // A0.
        uint32_t r = 0;
        if (DataCallForced()) {
            r = 1;
        } else if (ident2 == MPT_IDENT_SHORT_DATA) {
            r = TRK_IsNetField97549Set() != 0 ? 1 : 0;
        }
        if (MPT_IsCallableIdent(ident2) == 0) {
            Answer(kFnAckx, 0);
        } else if (Stunned() && r == 0) {
            Answer(kFnAckx, 0);
        } else if (ident2 == MPT_IDENT_SHORT_DATA) {
            if (!TRK_IsOptionA0Set() || r == 1) {
                // Clearing the flags also drops the delivered mark. Otherwise the HEAD of this new
                // message could be taken for a repeat of the last one while timer A runs.
                c.shortDataState = 0;
                c.shortDataFlags = 0;
                StartSeconds(c.procTimerA, TRK_GetNetField92439Secs());
                Answer(kFnAck, 0);
            } else {
                Answer(kFnAckv, 1);
            }
        } else if (ident2 == 0) {
            Answer(U8(MPT_D_BIT_D) != 0 ? kFnAckx : kFnAck, 0);
        } else {
            // Other callable senders are not answered here, so the answer mark below must stay
            // unset for them.
            return;
        }
        c.ahyAnswerMark = 1;
        return;
    }
    // Here the radio is named as the calling party. Without an outgoing call of its own it knows
    // of no such request, so it refuses.
    if ((a & MPT_ADDR_IDENT2_OWN) != 0 && bit45 && MPT_GetCallState() != MPT_CALL_OUTGOING) Answer(kFnAckx, 0);
}

void MPT_AhykProcedure(void) { AnswerLinkAhoy(0); }

void MPT_AhylProcedure(void) { AnswerLinkAhoy(1); }

// ---------------------------------------------------------------- AHYQ

MPT_UnpackedAddress MPT_GetAhyqSender(void) {
    if (U16(MPT_D_IDENT2) == MPT_IDENT_INTER_PREFIX) {
        return MPT_UnpackedAddress{1, U8(MPT_D_PREFIX2), U16(MPT_D_APPENDED_IDENT2)};
    }
    return MPT_UnpackedAddress{1, U8(MPT_D_PREFIX), U16(MPT_D_IDENT2)};
}

void MPT_AhyqProcedure(void) {
    const MPT_Common& c = C();
    const MPT_UnpackedAddress sender = MPT_GetAhyqSender();
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    // The radio's own status, heard back through a group it belongs to, must be neither answered
    // nor reported.
    if (sender.prefix == static_cast<uint8_t>(own.high) && sender.ident == own.low) return;
    if (!OnControlChannel()) return;
    if ((c.addressCheck & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_LISTED)) == 0) return;
    const bool individual = (c.addressCheck & MPT_ADDR_IDENT1_OWN) != 0;
    const uint8_t status = U8(MPT_D_STATUS);
    const uint16_t ident2 = U16(MPT_D_IDENT2);

    // r = 1 marks the one configured status that the network may ask for at any time, provided GPS
    // is available or the network option is set. It gets past the stun test and most of the
    // refusals in MPT_AnswerStatusMessage.
    uint32_t r = 0;
    if (TRK_IsNetField97552Set() != 0 && status == MPT_GetParameter97553()) {
        r = (TRK_IsGpsAvailable() != 0 || (TRK_GetNetOptionFlags() & kNetOptionGps) != 0) ? 1 : 0;
    }
    if (Stunned() && r == 0) {
        Answer(kFnAckx, 0);
        return;
    }
    // Senders 1 to 8100 and 8189 are accepted. 8101, the PABX gateway, is therefore refused, and
    // so is 0. A group message is dropped without an answer.
    if (ident2 == 0 || (ident2 > 8100 && ident2 != MPT_IDENT_INTER_PREFIX)) {
        if (individual) Answer(kFnAckx, 0);
        return;
    }
    if (status == MPT_GetLowestStatus() || status == MPT_GetHighestStatus()) {
        if (TRK_IsNetFlag98831Set() == 0) {
            if (!TRK_IsCallParamHighZero()) {
                if (individual) Answer(kFnAckx, 0);
                return;
            }
            // The lowest and highest status are treated as call requests here, so they lose the
            // override and the call settings apply to them.
            r = 0;
        }
    }
    MPT_AnswerStatusMessage(individual ? 1 : 0, r);
}

void MPT_AnswerStatusMessage(uint32_t individual, uint32_t r) {
    const MPT_Common& c = C();
    const uint8_t status = U8(MPT_D_STATUS);
    // The class is worked out from the status value, although the function's name speaks of a
    // channel.
    const uint8_t band = TRK_ChannelToBandClass(status);
    const MPT_UnpackedAddress sender = MPT_GetAhyqSender();
    const TRK_PackedAddress pair = Packed(sender.prefix, sender.ident);
    // Group messages take the same decisions and reach the application in the same way, but stay
    // silent on the air.
    const auto answer = [individual](uint8_t function, uint8_t qualifier) {
        if (individual != 0) Answer(function, qualifier);
    };
    switch (band) {
        // Classes 4, 1 and 3 are settled before the call settings are read. Class 4 is refused
        // without a report, while 1 and 3 are passed on and acknowledged.
        case 4:
            answer(kFnAckx, 0);
            return;
        case 1:
            TRK_ReportChannelBandEvent(status, &pair);
            answer(kFnAck, 0);
            return;
        case 3:
            TRK_SendBandIndication(status);
            answer(kFnAck, 0);
            return;
        default:
            break;
    }
    const bool flag98831 = TRK_IsNetFlag98831Set() != 0;
    const bool end_status = status == MPT_GetLowestStatus() || status == MPT_GetHighestStatus();
    // 1.
    if (TRK_IsOptionB0Set() && !(r == 1 || (!flag98831 && status == MPT_GetHighestStatus()))) {
        answer(kFnAckx, 1);
        return;
    }
    // 2. The refusal mark.
    bool m = false;
    if (end_status && !flag98831) {
        // The lowest and highest status follow option A1, as group calls without the D bit do in
        // AcceptGtc, as long as flag 98831 is clear. All others follow option A0, which r = 1
        // overrides.
        m = TRK_IsOptionA1Set();
    } else {
        m = TRK_IsOptionA0Set() && r == 0;
    }
    // 3. Console tracing (or a status the network wants anyway) overrides
    // the call settings' refusals.
    if (TRK_IsTraceEnabled() || r == 1) {
        if (m) {
            answer(kFnAckv, 1);
            return;
        }
    } else if (TRK_IsOptionB0Set() || TRK_IsOptionB2Set()) {
        answer(kFnAckv, 1);
        return;
    } else if (TRK_IsCallModeTwo()) {
        answer(kFnAckx, 0);
        return;
    } else if (m) {
        answer(kFnAckv, 1);
        return;
    }
    // 4.
    answer(kFnAck, 0);
    // A status the network asked for is reported through TRK_NotifyAck and does not reach the
    // application as call information.
    if (r == 1) {
        TRK_NotifyAck(&pair, 0, status);
        return;
    }
    // The application gets k = 0, v = 0 for the lowest status, k = 1, v = 0 for the highest and k
    // = 0, v = 2 for an ordinary one. With flag 98831 set, the two end values count as ordinary.
    uint32_t k = 0;
    uint32_t v = 2;
    if (end_status && !flag98831) {
        k = status == MPT_GetHighestStatus() ? 1 : 0;
        v = 0;
    }
    uint32_t flags = (uint32_t{c.addressCheck} * 32u) & 0xC0u;
    if (band == 2) flags |= TRK_GetChannelRaster(status);
    uint8_t block[TRK_CALL_BLOCK_BYTES] = {};
    block[0] = status;
    TRK_NotifyCallInfo(k, v, block, static_cast<uint16_t>(flags), &pair);
}

uint32_t MPT_IsProcTimerARunning(void) { return Running(C().procTimerA) ? 1 : 0; }

// ---------------------------------------------------------------- AHYC, MOVE

void MPT_AhycProcedure(void) {
    if ((C().addressCheck & MPT_ADDR_IDENT1_OWN) == 0) return;
    uint32_t kind = kKindSamis;
    // The serial number is given only to ident 2 = 8190, with no slots and a field 44 of 1, and
    // not by a stunned radio. Everything else gets ACKX with N cleared.
    if (Stunned() || U16(MPT_D_IDENT2) != MPT_IDENT_SYSTEM || U8(MPT_D_SLOTS) != 0 || U8(MPT_D_FIELD44) != 1) {
        MPT_SetDecodedU8(MPT_D_FUNCTION, kFnAckx);
        MPT_SetDecodedU8(MPT_D_QUALIFIER, 0);
        MPT_SetDecodedU8(MPT_D_N, 0);
        kind = kKindAck;
    } else {
        // The serial number: the 18-bit payload, byte 2, nibble 10 and
        // byte 14 of the SAMIS lie one after the other in the record.
        uint8_t serial[6];
        TRK_GetNetSiteCode(serial);
        for (uint32_t i = 0; i < 6; ++i) MPT_SetDecodedU8(MPT_D_DIALLED_PART2 + i, serial[i]);
    }
    // Off the control channel its synchronisation must not be used, and the options then depend on
    // whether the radio is transmitting.
    uint8_t options = MPT_BURST_CONTROL_SYNC;
    if (!OnControlChannel()) options = MPT_IsTransmitting() != 0 ? MPT_BURST_NO_HEADER2 : 0;
    MPT_SendKind(options, kind, 1);
    MPT_RearmReceiver();
}

void MPT_MoveProcedure(void) {
    if (!OnControlChannel()) return;
    MPT_Common& c = C();
    const uint8_t prefix = U8(MPT_D_PREFIX);
    const uint16_t ident1 = U16(MPT_D_IDENT1);
    const uint8_t m = U8(MPT_D_M);
    bool addressed;
    // M = 20 names a single address and takes the general address check. Other values go with the
    // prefix and ident into a key that is compared using M.
    if (m == kMoveAllBits) {
        addressed = MPT_IsAddressedToRadio(TRK_AddressParts{1, prefix, ident1}, kMoveAllBits) != 0;
    } else {
        const MPT_AddressKey key{prefix, ident1, m};
        addressed = MPT_IsOwnAddress(&key, m) != 0;
    }
    if (!addressed) {
        c.messageReceived = 0;
        return;
    }
    const uint16_t back = U16(MPT_D_RETURN_CHANNEL);
    if (back == 0) {
        MPT_PostChannelEvent(kHuntPreferred, 0, 0);
    } else if (TRK_FindChannel12(back)) {
        // A return channel of 0 starts a preferred hunt and a known channel a hunt on that channel
        // alone. An unknown one starts no hunt, yet the move event below is still raised.
        MPT_PostChannelEvent(kHuntSingleChannel, back, 0);
    } else {
        c.messageReceived = 0;
    }
    SIG_BroadcastRadioEvent(kRadioEventMove);
}

// ---------------------------------------------------------------- HEAD

void MPT_HeadProcedure(void) {
    MPT_Common& c = C();
    const uint8_t a = c.addressCheck;
    if (!OnControlChannel() ||
        (a & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_LISTED | MPT_ADDR_IDENT1_ALL)) == 0) {
        return;
    }
    OwnAddressAsSender();
    const uint8_t format = c.shortDataFormat;
    const uint8_t* data = c.shortDataBuffer;
    // These messages are let through on a stunned or barred radio. The test needs format 0 and one
    // of three fixed openings in the buffer.
    const bool x = format == 0 && TRK_IsNetField97549Set() != 0 &&
                   (StartsWith(data, 2, 16, 6) || StartsWith(data, 2, 16, 1) || StartsWith(data, 6, 0, 5));
    const bool net94990 = TRK_GetNetField94990() == 1;

    // The reception's own result is the starting value, and the branches that do not assign one
    // keep it.
    uint32_t result = c.shortDataResult;
    if (Stunned() && !x) {
        result = MPT_HEAD_REFUSED;
    } else if ((c.shortDataFlags & kSdAborted) != 0) {
        // a repeated segment or an error: the reception's own result
    } else if (format == kSdFormatSegmented) {
        if ((c.shortDataFlags & kSdRunning) != 0) result = net94990 ? DeliverShortData(result) : MPT_HEAD_REFUSED;
    } else if (TRK_IsOptionA0Set() && !x) {
        result = MPT_HEAD_BARRED;
    } else if (TRK_IsTraceEnabled() || x) {
        result = DeliverShortData(result);
    } else if (format == kSdFormatStatus && !TRK_IsOptionB1Set() && !TRK_IsOptionB2Set() && !TRK_IsCallModeTwo()) {
        result = DeliverShortData(result);
    } else {
        result = MPT_HEAD_REFUSED;
    }
    c.shortDataResult = result;

    // 4. A group or all-call HEAD is never answered.
    if ((a & MPT_ADDR_IDENT1_OWN) == 0) {
        // Timer B lets DeliverShortData recognise a repeated group HEAD. lastHeadResult is not
        // updated on this path.
        StartSeconds(c.procTimerB, TRK_GetNetField97538());
        return;
    }
    // 5.
    c.lastHeadResult = result;
    // A repeat is answered with the same result as the first HEAD, because DeliverShortData
    // returns the value stored just above.
    switch (result) {
        case MPT_HEAD_DELIVERED:
            // A segmented message is left unanswered when the low five bits of the field are 2 or
            // less and net field 94990 is not 1. So 0x22 (low bits 2) stays silent and 0x23 (low
            // bits 3) gets an ACK.
            if (!(format == kSdFormatSegmented && (c.shortDataField6 & 0x1F) <= 2 && !net94990)) Answer(kFnAck, 0);
            break;
        case MPT_HEAD_REFUSED: Answer(kFnAckx, 0); break;
        case MPT_HEAD_BAD: Answer(kFnAckb, 1); break;
        case MPT_HEAD_BARRED: Answer(kFnAckv, 1); break;
        default: Answer(kFnAckx, 1); break;
    }
    // 6.
    if (result == MPT_HEAD_BAD) {
        // During a reception only the current segment starts again, from its first codeword with
        // the bit count at 0. With no reception under way everything is cleared.
        if (c.shortDataState != 0) {
            c.shortDataTotalBits = 0;
            c.shortDataJob.destinationBit = 1;
            c.shortDataState = kSdFirstCodeword;
        } else {
            MPT_ClearShortDataReception();
        }
    }
    // 7.
    c.shortDataFlags = static_cast<uint8_t>(c.shortDataFlags & ~kSdAborted);
    if (result == MPT_HEAD_DELIVERED || result == MPT_HEAD_BAD) StartSeconds(c.procTimerA, TRK_GetNetField97537());
}

// ---------------------------------------------------------------- dwell

void MPT_StartGtcDwell(void) {
    const MPT_Common& c = C();
    const uint8_t seconds = TRK_GetNetField98834();
    if (seconds == 0 || (c.gtcAddressResult & MPT_ADDR_IDENT1_LISTED) == 0 ||
        (c.gtcAddressResult & MPT_ADDR_IDENT2_OWN) != 0) {
        return;
    }
    MPT_StartDwellTimer(seconds);
    g_dwell.prefix = c.gtcPrefix;
    g_dwell.ident1 = c.gtcIdent1;
    g_dwell.ident2 = c.gtcIdent2;
    g_dwell.channel = c.gtcChannel;
}

void MPT_StartDwellTimer(uint32_t seconds) {
    // The timer is created on first use and kept for later dwells until it is deleted.
    if (g_dwell.timer == nullptr) g_dwell.timer = OS_TimerCreateCall(&MPT_OnDwellTimer);
    StartSeconds(g_dwell.timer, seconds);
}

// The expiry only posts an event. The record is cleared when that event is handled, not inside the
// timer callback.
void MPT_OnDwellTimer(void) { MPT_PostTimerEvent(MPT_EVENT_DWELL); }

void MPT_ClearDwell(void) {
    MPT_DeleteDwellTimer();
    ZeroDwellValues();
}

void MPT_DeleteDwellTimer(void) {
    if (g_dwell.timer == nullptr) return;
    if (OS_TimerIsValid(g_dwell.timer)) {
        // OS_TimerDelete takes the address of a plain pointer, which the 32-bit handle in the
        // record cannot provide, so a local copy is passed and the handle is cleared separately.
        OS_Timer* t = g_dwell.timer;
        OS_TimerDelete(&t);
    }
    g_dwell.timer = nullptr;
}

// The handle is zeroed too, and the timer behind it is neither stopped nor deleted. MPT_ClearDwell
// is the call that deletes it.
void MPT_ResetDwell(void) { g_dwell = MPT_DwellRecord{}; }

const MPT_DwellRecord* MPT_GetDwellRecord(void) { return &g_dwell; }

uint32_t MPT_GetLastHeadResult(void) { return C().lastHeadResult; }

}  // extern "C"
