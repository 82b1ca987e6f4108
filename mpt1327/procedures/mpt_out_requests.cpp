// The outgoing call requests (see the header): request composition, the
// request's timer events, the cancel, and the two steps the answers share
// (accepted, waiting for the call's answer). The codeword handling is in
// mpt_out_answers.cpp.
#include "mpt1327/procedures/mpt_out_requests.h"

#include <cstring>

#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"

namespace {

// Timer events of the Outgoing state.
constexpr uint32_t kTimerRequest = 2;

// Service events.
constexpr uint32_t kEndCancelled = 10;

// Call option byte: bit 6 repeats the request to the previous address;
// with it, the low 6 bits (non-zero) carry the repeat's level.
constexpr uint8_t kOptionRepeat = 0x40;
constexpr uint8_t kOptionRepeatLevel = 0x3F;
// Option word: bit 6 priority (bit 8 its level), bit 7 all-call, bits 0..1
// the call type (both 0: bit 45 of the request set).
constexpr uint16_t kWordPriority = 0x0040;
constexpr uint16_t kWordPriorityLevel = 0x0100;
constexpr uint16_t kWordAllCall = 0x0080;
constexpr uint16_t kWordCallType = 0x0003;

// Status bit 1: a registration holds the channel.
constexpr uint8_t kStatusRegistering = 0x02;
// Transaction flag bit 0: the outgoing request.
constexpr uint8_t kTransactionOutgoing = 0x01;

// The diversion type bit 0: the target is the radio itself.
constexpr uint8_t kDiversionToSelf = 0x01;

// Being noreturn, it lets the switch defaults below end without a value or a fallback path.
[[noreturn]] void Stop(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

// The record starts right behind the message header. No length is checked here, so the caller must
// have done that: MPT_StartOutgoingRequest compares the length with the one for the message
// number.
const uint8_t* Record(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message); }

// Unpacked afresh on each call: high is the prefix, low the ident.
TRK_AddressParts Own() { return TRK_UnpackAddress(TRK_GetOwnAddress()); }

// Reads 8 bytes, two big-endian words, through be::Get32, so the record needs no alignment.
TRK_AddressParts UnpackAt(const uint8_t* at) {
    return TRK_UnpackAddress(TRK_PackedAddress{be::Get32(at), be::Get32(at + 4)});
}

void SetFlags(uint16_t set) { MPT_CommonState.requestFlags = static_cast<uint16_t>(MPT_CommonState.requestFlags | set); }
void ClearFlags(uint16_t clear) {
    MPT_CommonState.requestFlags = static_cast<uint16_t>(MPT_CommonState.requestFlags & ~clear);
}

// Any non-zero value becomes 1, so callers can pass a masked bit as it stands. The priority level
// mask gives 0x0100, which a plain cast to 8 bits would turn into 0.
void Bit(uint32_t field, uint32_t value) { MPT_SetDecodedU8(field, static_cast<uint8_t>(value != 0 ? 1 : 0)); }

// Keeps the stored ident and the send field in step. The stored copy outlives the codeword: the
// repeat, the cancel and the GTC checks in mpt_outgoing.cpp read it later.
void SetIdentSent(uint16_t ident1) {
    MPT_CommonState.requestIdent1 = ident1;
    MPT_SetDecodedU16(MPT_D_SEND_IDENT1, ident1);
}

// The request's dialled digits in their stored form.
void StoreDigits(const uint8_t* r) {
    MPT_Common& c = MPT_CommonState;
    uint8_t count = r[MPT_REQ_DIGIT_COUNT_AT];
    // Limits the copy below to the record's 16 digit bytes, whatever count the message claims.
    if (count > MPT_REQ_DIGITS_MAX) count = MPT_REQ_DIGITS_MAX;
    // Unused positions read as 0xF, so no digit of an earlier, longer number remains.
    std::memset(c.requestDigits, 0xFF, sizeof c.requestDigits);
    std::memcpy(c.requestDigits, r + MPT_REQ_DIGITS_AT, (count + 1u) / 2u);
    // An odd count leaves half a byte over. With 5 digits, 3 bytes are copied and the low nibble
    // of requestDigits[2] is forced to F, whatever the message had there.
    if ((count & 1u) != 0) {
        uint8_t& last = c.requestDigits[count / 2u];
        last = static_cast<uint8_t>(last | 0x0F);
    }
    c.requestDigitCount = count;
}

// The called address of an individual request: the called ident, or 8189
// with an extended address to follow for another prefix.
void SetIndividual(TRK_AddressParts parts, bool allCall) {
    MPT_Common& c = MPT_CommonState;
    // The all-call ident takes the place of the called one before the prefixes are compared, so an
    // all-call to another prefix also goes the extended way.
    const uint16_t ident = allCall ? MPT_IDENT_ALL_CALL : parts.low;
    c.requestPrefix = static_cast<uint8_t>(parts.high);
    c.calledIdent = ident;
    // requestPrefix and calledIdent keep the real target in both branches; just the ident sent
    // differs. With own prefix 5, a call to prefix 5, ident 100 sends 100, while prefix 6, ident
    // 100 sends the inter-prefix ident and leaves 100 in calledIdent.
    if (parts.high == Own().high) {
        SetIdentSent(ident);
    } else {
        SetIdentSent(MPT_IDENT_INTER_PREFIX);
        SetFlags(MPT_REQ_EXTENDED);
    }
}

// A gateway request: the call goes to the radio's own prefix.
void SetGateway(uint16_t ident1) {
    MPT_Common& c = MPT_CommonState;
    c.requestPrefix = static_cast<uint8_t>(Own().high);
    c.calledIdent = ident1;
    SetIdentSent(ident1);
}

void StoreShortNumber(const uint8_t* r) {
    MPT_Common& c = MPT_CommonState;
    c.requestShortNumber = be::Get16(r + MPT_REQ_SHORT_NUMBER_AT);
    c.requestShortFlags = r[MPT_REQ_SHORT_FLAGS_AT];
}

// The address part of RQS, RQE, RQC and the status request: the request
// fields and bits 46..48 by the address kind.
void ComposeAddress(const uint8_t* r) {
    MPT_Common& c = MPT_CommonState;
    // Has an effect for an individual address only; the gateway kinds ignore it.
    const bool allCall = (be::Get16(r + MPT_REQ_OPTION_WORD_AT) & kWordAllCall) != 0;
    switch (be::Get32(r + MPT_REQ_ADDRESS_KIND_AT)) {
        case MPT_ADDRESS_INDIVIDUAL:
            // Bit 47 is left alone here because ComposeCall uses it for the priority level of an
            // individual call.
            SetIndividual(UnpackAt(r + MPT_REQ_ADDRESS_AT), allCall);
            Bit(MPT_D_SEND_BIT46, 0);
            Bit(MPT_D_SEND_BIT48, 0);
            return;
        case MPT_ADDRESS_PABX:
            SetGateway(MPT_IDENT_PABX);
            SetFlags(MPT_REQ_EXTENDED);
            StoreDigits(r);
            // Tells short numbers from long ones: 9 digits give 0, 10 give 1.
            Bit(MPT_D_SEND_BIT47, c.requestDigitCount > 9);
            Bit(MPT_D_SEND_BIT46, 0);
            Bit(MPT_D_SEND_BIT48, 0);
            return;
        case MPT_ADDRESS_SHORT_PSTN:
            SetFlags(MPT_REQ_SHORT_PSTN);
            // Must come before SetGateway, which sends the number just stored as the ident. The
            // number fits in the request itself, so no extended address is flagged.
            StoreShortNumber(r);
            SetGateway(c.requestShortNumber);
            Bit(MPT_D_SEND_BIT46, 1);
            Bit(MPT_D_SEND_BIT48, c.requestShortFlags & 0x01);
            Bit(MPT_D_SEND_BIT47, c.requestShortFlags & 0x02);
            return;
        case MPT_ADDRESS_PSTN:
            SetGateway(MPT_IDENT_PSTN);
            SetFlags(MPT_REQ_EXTENDED);
            StoreDigits(r);
            Bit(MPT_D_SEND_BIT46, 0);
            Bit(MPT_D_SEND_BIT47, 0);
            Bit(MPT_D_SEND_BIT48, 0);
            return;
        default:
            Stop(be::Get32(r + MPT_REQ_ADDRESS_KIND_AT));
    }
}

// RQS and RQE.
void ComposeCall(const uint8_t* r) {
    MPT_Common& c = MPT_CommonState;
    const uint8_t option = r[MPT_REQ_OPTION_BYTE_AT];
    const uint16_t word = be::Get16(r + MPT_REQ_OPTION_WORD_AT);
    const uint32_t addressKind = be::Get32(r + MPT_REQ_ADDRESS_KIND_AT);
    // On a repeat the address part of the message is not read: prefix, called ident and digits
    // stay as the previous request left them.
    if ((option & kOptionRepeat) == 0) {
        ComposeAddress(r);
    } else {
        // The previous address again: its ident sent, and the extended
        // address it needs.
        SetIdentSent(c.requestIdent1);
        // The flag has to be set again, since MPT_StartOutgoingRequest resets requestFlags to
        // MPT_REQ_OPEN before composing.
        if (c.requestIdent1 == MPT_IDENT_INTER_PREFIX || c.requestIdent1 == MPT_IDENT_PABX ||
            c.requestIdent1 == MPT_IDENT_PSTN) {
            SetFlags(MPT_REQ_EXTENDED);
        }
    }
    const uint8_t level = option & kOptionRepeatLevel;
    // Levels 1 to 4 map to bits 44 and 47 as 0/0, 1/0, 0/1 and 1/1. Option 0x43 is a repeat at
    // level 3: bit 44 is 0 as 3 is odd, bit 47 is 1 as 3 is above 2. The level byte, call type and
    // priority are then skipped.
    if ((option & kOptionRepeat) != 0 && level != 0) {
        Bit(MPT_D_SEND_BIT44, (level & 0x01) == 0);
        Bit(MPT_D_SEND_BIT47, level > 2);
        return;
    }
    // Reached by new requests and by a repeat with level 0.
    Bit(MPT_D_SEND_BIT44, r[MPT_REQ_LEVEL_AT] & 0x01);
    Bit(MPT_D_SEND_BIT45, (word & kWordCallType) == 0);
    // For the PABX and short PSTN kinds ComposeAddress has already given bit 47 another meaning,
    // so the priority level must not overwrite it.
    if (addressKind != MPT_ADDRESS_INDIVIDUAL) return;
    if ((word & kWordPriority) != 0) {
        SetFlags(MPT_REQ_PRIORITY);
        Bit(MPT_D_SEND_BIT47, word & kWordPriorityLevel);
    } else {
        ClearFlags(MPT_REQ_PRIORITY);
        Bit(MPT_D_SEND_BIT47, 0);
    }
}

// RQT: the diversion type field, then the target.
void ComposeDiversion(uint16_t number, const uint8_t* r) {
    MPT_Common& c = MPT_CommonState;
    ClearFlags(MPT_REQ_DIVERSION_TARGET | MPT_REQ_DIVERSION_DATA);
    // The small diversion message has its type byte at the start of the record and no address
    // part, so none of the later offsets may be read for it.
    const bool typeFirst = number == MPT_MSG_DIVERSION_BYTE;
    const uint8_t type = typeFirst ? r[0] : r[MPT_REQ_DIVERSION_TYPE_AT];
    // Bits 1..2 of the type select the field, in a different order: 0 gives 1, 1 gives 2, 2 gives
    // 0, and 3 stops. Type 0x03 therefore gives field value 2, with bit 0 naming the radio itself.
    switch ((type >> 1) & 0x03) {
        case 2: MPT_SetDecodedU8(MPT_D_FIELD44B, 0); break;
        case 1: MPT_SetDecodedU8(MPT_D_FIELD44B, 2); break;
        case 0: MPT_SetDecodedU8(MPT_D_FIELD44B, 1); break;
        default: Stop(type);
    }
    if (typeFirst) {
        c.requestPrefix = static_cast<uint8_t>(Own().high);
        c.calledIdent = MPT_IDENT_DIVERSION;
        SetIdentSent(MPT_IDENT_DIVERSION);
        Bit(MPT_D_BIT46B, 1);
        Bit(MPT_D_SEND_BIT47, 0);
        Bit(MPT_D_SEND_BIT48, 0);
        return;
    }
    // Non-zero means a diversion without data: the request names a single address, and the address
    // kind is not looked at.
    if (be::Get32(r + MPT_REQ_FIRST_WORD_AT) != 0) {
        Bit(MPT_D_BIT46B, 1);
        Bit(MPT_D_SEND_BIT47, 0);
        Bit(MPT_D_SEND_BIT48, 0);
        // With Own() the prefixes match by definition, so the radio's own ident is sent and no
        // extended address is flagged.
        SetIndividual((type & kDiversionToSelf) != 0 ? Own() : UnpackAt(r + MPT_REQ_ADDRESS_AT), false);
        return;
    }
    SetFlags(MPT_REQ_DIVERSION_DATA);
    Bit(MPT_D_BIT46B, 0);
    Bit(MPT_D_SEND_BIT47, 0);
    Bit(MPT_D_SEND_BIT48, 0);
    // When the target is not the radio itself, its address travels separately from the called one,
    // in diversionPrefix and diversionIdent.
    if ((type & kDiversionToSelf) == 0) {
        const TRK_AddressParts own = UnpackAt(r + MPT_REQ_OWN_SIDE_AT);
        c.diversionPrefix = static_cast<uint8_t>(own.high);
        c.diversionIdent = own.low;
        SetFlags(MPT_REQ_EXTENDED | MPT_REQ_DIVERSION_TARGET);
        Bit(MPT_D_SEND_BIT48, 1);
    }
    switch (be::Get32(r + MPT_REQ_ADDRESS_KIND_AT)) {
        case MPT_ADDRESS_INDIVIDUAL:
            SetIndividual(UnpackAt(r + MPT_REQ_ADDRESS_AT), false);
            return;
        case MPT_ADDRESS_PABX:
            SetGateway(MPT_IDENT_PABX);
            StoreDigits(r);
            return;
        case MPT_ADDRESS_SHORT_PSTN:
            StoreShortNumber(r);
            // Unlike in ComposeAddress, the PSTN ident is sent here and the short number stays in
            // requestShortNumber, with an extended address flagged.
            SetGateway(MPT_IDENT_PSTN);
            SetFlags(MPT_REQ_EXTENDED | MPT_REQ_SHORT_PSTN);
            return;
        case MPT_ADDRESS_PSTN:
            SetGateway(MPT_IDENT_PSTN);
            StoreDigits(r);
            return;
        default:
            Stop(be::Get32(r + MPT_REQ_ADDRESS_KIND_AT));
    }
}

// RQQ: a status to a radio or to the system.
void ComposeStatus(uint16_t number, const uint8_t* r) {
    MPT_Common& c = MPT_CommonState;
    if (number == MPT_MSG_STATUS_REQUEST) {
        if (be::Get32(r + MPT_REQ_ADDRESS_KIND_AT) != MPT_ADDRESS_INDIVIDUAL) {
            Stop(be::Get32(r + MPT_REQ_ADDRESS_KIND_AT));
        }
        ComposeAddress(r);
        // For a status request this byte holds the status number, not call options.
        MPT_SetDecodedU8(MPT_D_SEND_STATUS, r[MPT_REQ_OPTION_BYTE_AT]);
        return;
    }
    if (number != MPT_MSG_SYSTEM_STATUS) Stop(number);
    const TRK_AddressParts called = UnpackAt(r + MPT_REQ_ADDRESS_AT);
    c.requestPrefix = static_cast<uint8_t>(called.high);
    c.calledIdent = called.low;
    // The ident goes out as given: the prefix is not compared with the radio's own, and no
    // extended address is flagged.
    SetIdentSent(called.low);
    switch (be::Get32(r + MPT_REQ_FIRST_WORD_AT)) {
        case 0: MPT_SetDecodedU8(MPT_D_SEND_STATUS, MPT_GetLowestStatus()); return;
        case 1: MPT_SetDecodedU8(MPT_D_SEND_STATUS, MPT_GetHighestStatus()); return;
        default: Stop(be::Get32(r + MPT_REQ_FIRST_WORD_AT));
    }
}

// RQC: the data message encoded first, then the address and, for an
// individual address, the data format.
void ComposeData(const uint8_t* r) {
    MPT_Common& c = MPT_CommonState;
    MPT_AppDataRecord record{};
    MPT_ReadAppDataRecord(r + MPT_REQ_DATA_RECORD_AT, &record);
    // Encoded before the format is chosen below, where the long form and size class are asked for.
    MPT_EncodeDataMessage(&record);
    c.dataKind8Mark = record.kind == 8 ? 1 : 0;
    ComposeAddress(r);
    // The gateway kinds keep the bits ComposeAddress gave them and get no format field.
    if (be::Get32(r + MPT_REQ_ADDRESS_KIND_AT) != MPT_ADDRESS_INDIVIDUAL) return;
    // The long form takes format 3 whatever the size class.
    const uint32_t format = MPT_ShortDataIsLongForm() != 0 ? 3 : MPT_ShortDataSizeClass();
    MPT_SetDecodedU8(MPT_D_SEND_FIELD44, static_cast<uint8_t>(format));
    Bit(MPT_D_SEND_BIT46, 0);
    Bit(MPT_D_SEND_BIT48, 0);
}

void NotifyOwnAddressEvent() {
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    TRK_NotifyAddressEvent(&own, 1);
}

}  // namespace

extern "C" {

// Sets neither the sender's prefix nor ident 2; the caller does that, then passes the returned
// kind's fields to MPT_BuildCodeword. It also adds request flags, so requestFlags must be reset
// before the call, not after.
uint32_t MPT_ComposeRequest(uint32_t kind, const OS_Message* msg) {
    const uint8_t* r = Record(msg);
    // The optional fields start clear: the send fields outlive the last
    // request until a received message clears the decoded record.
    for (const uint32_t f : {MPT_D_SEND_BIT44, MPT_D_SEND_BIT45, MPT_D_SEND_BIT46, MPT_D_SEND_BIT47,
                             MPT_D_SEND_BIT48, MPT_D_FIELD44B, MPT_D_BIT46B, MPT_D_SEND_STATUS,
                             MPT_D_SEND_FIELD44}) {
        MPT_SetDecodedU8(f, 0);
    }
    switch (kind) {
        case MPT_SEND_RQS:
        case MPT_SEND_RQE: ComposeCall(r); break;
        case MPT_SEND_RQT: ComposeDiversion(msg->number, r); break;
        case MPT_SEND_RQQ: ComposeStatus(msg->number, r); break;
        case MPT_SEND_RQC: ComposeData(r); break;
        case MPT_SEND_RQX:
        // Nothing is taken from the message for these two. The cancel fills its own fields in
        // MPT_CancelOutgoingRequest.
        case MPT_SEND_RQR: break;
        default: Stop(kind);
    }
    return kind;
}

void MPT_OutgoingOnTimer(uint32_t event) {
    switch (event) {
        case kTimerRequest:
            // Reason 1 marks the timeout: MPT_EndRequestAttempt ends the call only if nothing was
            // transmitted and no cancel is wanted.
            MPT_EndRequestAttempt(1);
            return;
        case MPT_ANSWER_TIMER_EVENT:
            MPT_SetConfirmedArea(MPT_GetRegistrationArea());
            NotifyOwnAddressEvent();
            MPT_EndOutgoingCall(MPT_OUT_END_UNANSWERED);
            return;
        case MPT_CANCEL_GUARD_TIMER_EVENT:
            NotifyOwnAddressEvent();
            MPT_EndOutgoingCall(kEndCancelled);
            return;
        default:
            return;
    }
}

// Three outcomes: a request not yet transmitted ends at once, one still settling has its cancel
// deferred, and any other sends RQX in place of the request.
void MPT_CancelOutgoingRequest(OS_Message* msg) {
    MPT_Common& c = MPT_CommonState;
    // Acts only on a message with a body whose first byte is 0. The length is tested first, so
    // that byte is not read from an empty body.
    if (msg->length <= sizeof(OS_Message) || Record(msg)[0] != 0) return;
    // A cancel already under way is not restarted.
    if ((c.requestFlags & MPT_REQ_CANCEL_WANTED) != 0) return;
    if ((c.requestFlags & MPT_REQ_TRANSMITTED) == 0) {
        NotifyOwnAddressEvent();
        MPT_EndOutgoingCall(kEndCancelled);
        return;
    }
    // Started before the settle check, so a deferred cancel is under the guard time too. When the
    // guard runs out, MPT_OutgoingOnTimer ends the call as cancelled.
    MPT_StartCancelGuard();
    if (MPT_IsSettling() != 0) {
        MPT_MarkCancelPending();
        return;
    }
    MPT_AttemptRecord* attempt = MPT_GetRequestAttempt();
    MPT_DropAttempt(attempt);
    SetFlags(MPT_REQ_CANCEL_WANTED);
    const TRK_AddressParts own = Own();
    // The sender's fields are filled again, since a received message may have cleared the decoded
    // record after the request was built.
    MPT_SetDecodedU8(MPT_D_SEND_PREFIX, static_cast<uint8_t>(own.high));
    MPT_SetDecodedU16(MPT_D_SEND_IDENT1,
                      (c.requestFlags & MPT_REQ_SHORT_PSTN) != 0 ? MPT_IDENT_PSTN : c.requestIdent1);
    MPT_SetDecodedU16(MPT_D_SEND_IDENT2, own.low);
    MPT_BuildCodeword(MPT_SEND_RQX, c.requestCodeword);
    // Reuses the request's attempt record and codeword buffer, hence the drop above before they
    // are overwritten.
    MPT_InitAttempt(MPT_CATEGORY_CANCEL, MPT_GetRequestRepeats(), c.requestCodeword, attempt);
    // While a registration holds the channel, the attempt is prepared but not made current.
    if ((c.status & kStatusRegistering) == 0) MPT_SetCurrentAttempt(attempt);
    MPT_StartRequestTimer(uint32_t{MPT_GetTimer92434Secs()} * 1000u);
}

void MPT_StartCallAnswerWait(void) {
    const uint8_t kind = MPT_CommonState.callKind;
    // Calls and emergency calls wait for a time of their own; status, data and diversion share the
    // other one. Both are widened before the conversion to milliseconds.
    const uint32_t secs = (kind == MPT_CALL_KIND_CALL || kind == MPT_CALL_KIND_EMERGENCY)
                              ? uint32_t{MPT_GetParameter92442()}
                              : uint32_t{MPT_GetTimer92436Secs()};
    MPT_StartOutgoingAnswerTimer(secs * 1000u);
    // Stays set until MPT_EndOutgoingCall clears it.
    MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() | kTransactionOutgoing));
}

void MPT_RequestAccepted(void) {
    MPT_DropAttempt(MPT_GetRequestAttempt());
    MPT_DeleteRequestTimer();
    // A cancel held back by the settle time is issued here, through MPT_OnSettleTimer.
    MPT_EndSettle();
    // From here on MPT_IsGtcForRequest accepts a GTC by the radio's own ident on either side,
    // without comparing the requested ident.
    SetFlags(MPT_REQ_ACKNOWLEDGED);
}

}  // extern "C"
