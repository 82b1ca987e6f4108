// The outgoing request's codeword handling in the Outgoing call state (see
// mpt_out_requests.h): the answers to the system's ahoys (AHY, AHYQ, AHYX,
// AHYC), the extended address or the short data an AHYC asks for, the
// acknowledgements by call kind with their report to the application, and
// the stepping of the request attempt.
#include <cstring>

#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_out_requests.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"

namespace {

// Message kinds handled here.
constexpr uint32_t kKindAcknowledge = 4;
constexpr uint32_t kKindAhy = 5;
constexpr uint32_t kKindAhyx = 9;
constexpr uint32_t kKindAhyq = 10;
constexpr uint32_t kKindAhyc = 11;
// Codeword kinds sent: SAMIS with an address, with digits (two forms), with
// a short PSTN number, and a data codeword.
constexpr uint32_t kSendSamisAddress = 39;
constexpr uint32_t kSendSamisDigits1 = 40;
constexpr uint32_t kSendSamisDigits2 = 41;
constexpr uint32_t kSendSamisShort = 42;
constexpr uint32_t kSendDataCodeword = 44;

// Gateway and substitute idents.
constexpr uint16_t kIdentDiversion = 8187;

// Acknowledgement functions.
constexpr uint8_t kFuncAck = 0;
constexpr uint8_t kFuncAckx = 3;
constexpr uint8_t kFuncAckt = 6;

// Service events that end the request.
constexpr uint32_t kEndUnavailable = 8;
constexpr uint32_t kEndRejected = 9;
constexpr uint32_t kEndCancelled = 10;
constexpr uint32_t kEndUnavailable44 = 11;
constexpr uint32_t kEndRejected44 = 12;
constexpr uint32_t kEndDiverted = 13;
constexpr uint32_t kEndDataAck = 17;
constexpr uint32_t kEndStatusAck = 18;
constexpr uint32_t kEndCallBack = 19;
constexpr uint32_t kEndDiversionDataAck = 20;
constexpr uint32_t kEndDiversionAck = 21;
// Service events raised with some acknowledgement outcomes.
constexpr uint32_t kEventIntermediate = 3;
constexpr uint32_t kEventQueued = 2;

// Status bits 0 (hunting) and 1 (registration in progress): the channel is
// held and no procedure acts on the codewords.
constexpr uint8_t kStatusBusy = 0x03;

// Digits: nine in a SAMIS, eleven in each data codeword after it.
constexpr uint32_t kSamisDigits = 9;
constexpr uint32_t kDataCodewordDigits = 11;
constexpr uint32_t kTwoCodewordDigits = kSamisDigits + kDataCodewordDigits;  // 20
constexpr uint32_t kStoredDigits = 32;

// The list event's target kinds.
constexpr uint32_t kTargetAddress = 1;
constexpr uint32_t kTargetPabxDigits = 3;
constexpr uint32_t kTargetShortNumber = 4;
constexpr uint32_t kTargetPstnDigits = 5;
constexpr uint32_t kListDescriptorBytes = 52;

uint8_t U8(uint32_t field) { return MPT_DecodedU8(field); }
uint16_t U16(uint32_t field) { return MPT_DecodedU16(field); }

MPT_Common& C() { return MPT_CommonState; }

uint16_t Flags() { return C().requestFlags; }
bool Has(uint16_t bits) { return (C().requestFlags & bits) != 0; }
void SetFlags(uint16_t bits) { C().requestFlags = static_cast<uint16_t>(C().requestFlags | bits); }

bool ShortPstn() { return Has(MPT_REQ_SHORT_PSTN); }
// An extended address is pending and not yet sent.
bool Held() { return (Flags() & (MPT_REQ_EXTENDED | MPT_REQ_EXTENDED_SENT)) == MPT_REQ_EXTENDED; }
// An emergency request the system has not acknowledged.
bool UnacknowledgedEmergency() {
    return C().callKind == MPT_CALL_KIND_EMERGENCY && !Has(MPT_REQ_ACKNOWLEDGED);
}
// The ident 1 the system's answers name: the PSTN gateway for a short-form
// PSTN request, else the ident sent.
uint16_t AnsweredIdent() { return ShortPstn() ? MPT_IDENT_PSTN : C().requestIdent1; }

// Ident 2 of the message just received is the radio's own address.
bool Ident2Own() {
    return (MPT_CheckAddress(U8(MPT_D_PREFIX), MPT_NO_IDENT, U16(MPT_D_IDENT2), MPT_ADDRESS_BITS) &
            MPT_ADDR_IDENT2_OWN) != 0;
}

TRK_PackedAddress Pack(uint16_t prefix, uint16_t ident) {
    return TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, prefix, ident});
}

void Answer(uint8_t function) {
    MPT_SetDecodedU8(MPT_D_FUNCTION, function);
    MPT_SetDecodedU8(MPT_D_QUALIFIER, 0);
    MPT_SendAcknowledge();
}

// The area of the current system becomes the current pair's.
void Area() { MPT_ChangeArea(MPT_GetRegistrationArea()); }

// ---- the extended address and the data an AHYC asks for

// Digit i (0-based) of the dialled number; 0xF past the stored digits.
uint32_t Digit(uint32_t i) {
    if (i >= kStoredDigits) return 0xF;
    const uint8_t b = C().requestDigits[i / 2];
    return (i % 2 == 0 ? b >> 4 : b) & 0xFu;
}

// Digits first..first+count-1 as one number, the first in the highest place.
uint64_t Digits(uint32_t first, uint32_t count) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v = v << 4 | Digit(first + i);
    return v;
}

void SetDecodedBits(uint32_t field, uint32_t bytes, uint64_t value) {
    for (uint32_t i = 0; i < bytes; ++i) {
        MPT_SetDecodedU8(field + i, static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))));
    }
}

// SAMIS with the first nine digits: digits 1..5 in bits 2..21; in bits
// 31..48 the digit-count field (1 for 10..20 digits, 2 for more, else 0) and
// digits 6..9. Then one data codeword per further eleven digits (bit 2
// clear, in bits 3..4 the number of data codewords still following, digits
// in bits 5..48).
void QueueDigits(uint32_t kind) {
    const uint32_t n = C().requestDigitCount;
    const uint32_t countField = n > kTwoCodewordDigits ? 2 : (n > kSamisDigits ? 1 : 0);
    SetDecodedBits(MPT_D_DIALLED_PART1, 3, Digits(0, 5));
    SetDecodedBits(MPT_D_DIALLED_PART2, 3, uint64_t{countField} << 16 | Digits(5, 4));
    MPT_QueueKind(kind, 1);
    for (uint32_t k = 0; k < countField; ++k) {
        const uint32_t following = countField - 1 - k;
        MPT_SetDecodedU8(MPT_D_FIRST_BIT, 0);
        SetDecodedBits(MPT_D_PAYLOAD46, 6,
                       uint64_t{following} << 44 | Digits(kSamisDigits + k * kDataCodewordDigits, kDataCodewordDigits));
        MPT_QueueKind(kSendDataCodeword, 1);
    }
}

void QueueAddress(uint8_t prefix, uint16_t ident) {
    MPT_SetDecodedU8(MPT_D_SERIAL_PREFIX, prefix);
    MPT_SetDecodedU16(MPT_D_SERIAL_IDENT, ident);
    MPT_QueueKind(kSendSamisAddress, 1);
}

// The send step: what the AHYC (ident 1, bits 46..48) asks for goes out at
// once; false when there is nothing to send.
bool SendRequested(uint16_t ident1, uint8_t slots) {
    const MPT_Common& c = C();
    if (ident1 == MPT_IDENT_SHORT_DATA) {
        if (MPT_SendDataMessage() == 0) return false;
    } else if (ident1 == kIdentDiversion) {
        QueueAddress(c.diversionPrefix, c.diversionIdent);
    } else if (ident1 == MPT_IDENT_INTER_PREFIX || c.requestIdent1 == MPT_IDENT_INTER_PREFIX) {
        QueueAddress(c.requestPrefix, c.calledIdent);
    } else if (ShortPstn() && c.requestIdent1 != MPT_IDENT_PABX) {
        MPT_SetDecodedU8(MPT_D_FIELD7, c.requestShortFlags);
        MPT_SetDecodedU16(MPT_D_SERIAL_IDENT, c.requestShortNumber);
        MPT_QueueKind(kSendSamisShort, 1);
    } else {
        QueueDigits(slots == 1 ? kSendSamisDigits1 : kSendSamisDigits2);
    }
    MPT_TransmitQueued(MPT_BURST_CONTROL_SYNC);
    MPT_RearmReceiver();
    SetFlags(MPT_REQ_EXTENDED_SENT);
    MPT_RequestAccepted();
    MPT_StartCallAnswerWait();
    return true;
}

void SendOrRefuse(uint16_t ident1, uint8_t slots) {
    if (!SendRequested(ident1, slots)) Answer(kFuncAckx);
}

// The data format the AHYC of a data request must name: 3 for the long
// form, else the size class the RQC stated.
uint8_t ExpectedDataFormat() {
    if (MPT_ShortDataIsLongForm() != 0) return 3;
    return static_cast<uint8_t>(MPT_ShortDataSizeClass());
}

void OnDataAhyc(uint16_t ident1, uint8_t field44, uint8_t slots) {
    if (ident1 == MPT_IDENT_SHORT_DATA) {
        if (field44 != ExpectedDataFormat()) {
            const TRK_PackedAddress pair = Pack(U8(MPT_D_PREFIX), MPT_IDENT_SHORT_DATA);
            uint8_t record[TRKAPP_PACKED_ADDRESS_SIZE];
            be::Put32(record, pair.format);
            be::Put32(record + 4, pair.value);
            TRKAPP_PostPackedAddress(record);
            Answer(kFuncAckx);
            return;
        }
        if (MPT_ShortDataAllSent() != 0 && (slots & 0x4u) == 0) {
            Answer(kFuncAckx);
            return;
        }
        SendOrRefuse(ident1, slots);
        return;
    }
    if (ident1 == MPT_IDENT_INTER_PREFIX && field44 == 1) {
        SendOrRefuse(ident1, slots);
        return;
    }
    Answer(kFuncAckx);
}

void OnAhyc() {
    const MPT_Common& c = C();
    if (!Ident2Own() || !Has(MPT_REQ_TRANSMITTED)) return;
    const uint16_t ident1 = U16(MPT_D_IDENT1);
    const uint8_t field44 = U8(MPT_D_FIELD44);
    const uint8_t slots = U8(MPT_D_SLOTS);
    if (c.callKind == MPT_CALL_KIND_DATA) {
        OnDataAhyc(ident1, field44, slots);
        return;
    }
    if (!Has(MPT_REQ_EXTENDED) || UnacknowledgedEmergency()) return;
    bool match = ident1 == c.requestIdent1;
    if (match && Has(MPT_REQ_DIVERSION_TARGET) && ident1 == kIdentDiversion && slots == 0) {
        match = field44 == 1;
    } else if (match) {
        const uint8_t wantedSlots = ident1 == MPT_IDENT_PABX ? 1 : (ident1 == MPT_IDENT_INTER_PREFIX ? 0 : 2);
        uint8_t wantedField = 1;
        if (ident1 == MPT_IDENT_PABX) wantedField = c.requestDigitCount > kSamisDigits ? 2 : 1;
        match = slots == wantedSlots && field44 == wantedField;
    }
    if (!match) {
        Answer(kFuncAckx);
        return;
    }
    SendOrRefuse(ident1, slots);
}

// ---- the ahoys

void OnAhy() {
    const MPT_Common& c = C();
    const uint16_t ident1 = U16(MPT_D_IDENT1);
    const bool emergencyOk = c.callKind != MPT_CALL_KIND_EMERGENCY || U8(MPT_D_BIT47) != 0;
    if (U8(MPT_D_BIT45) == 0) {
        if ((c.addressCheck & MPT_ADDR_IDENT1_OWN) != 0) {
            // A call to the radio: the incoming-call procedure decides.
            if (MPT_GetCallState() != MPT_CALL_INCOMING) MPT_OnIncomingCallOffer();
            return;
        }
        if (!Has(MPT_REQ_EXTENDED) && Ident2Own() && ident1 == c.calledIdent && emergencyOk) MPT_RequestAccepted();
        return;
    }
    // The system checks that the caller is still there.
    if (!Ident2Own()) return;
    if (ident1 == AnsweredIdent() && emergencyOk) {
        MPT_RequestAccepted();
        MPT_StartCallAnswerWait();
        Answer(kFuncAck);
        return;
    }
    Answer(kFuncAckx);
}

void OnAhyq() {
    const MPT_Common& c = C();
    if (c.callKind == MPT_CALL_KIND_STATUS && !Has(MPT_REQ_EXTENDED) && Ident2Own() &&
        U16(MPT_D_IDENT1) == c.requestIdent1) {
        MPT_RequestAccepted();
    }
}

void OnAhyx() {
    const MPT_Common& c = C();
    if ((c.callKind == MPT_CALL_KIND_CALL || c.callKind == MPT_CALL_KIND_EMERGENCY) && Has(MPT_REQ_CANCEL_SENT) &&
        Ident2Own() && U16(MPT_D_IDENT1) == c.requestIdent1) {
        MPT_EndOutgoingCall(kEndCancelled);
    }
}

// ---- the acknowledgements

// The application call type of a call kind; 0 for none.
uint16_t AppCallType(uint8_t kind) {
    switch (kind) {
        case 0x01: return 1;
        case 0x02: return 0x10;
        case 0x04: return 0x40;
        case 0x08: return 0x20;
        case 0x10: return 0x80;
        case 0x20: return 0x400;
        case 0x40: return 8;
        case 0x80: return 2;
        default: return 0;
    }
}

uint16_t AppCallTypeOrStop() {
    const uint16_t type = AppCallType(C().callKind);
    if (type == 0) SYSERR_Fatal(0, C().callKind, SYSERR_CALLER());
    return type;
}

// The outcome code by function: bit 44 clear, set.
constexpr uint8_t kOutcome[8][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 10}, {0, 0}, {11, 12}};

struct Ack {
    uint8_t function;
    bool b44;
};

void End(uint32_t event) { MPT_EndOutgoingCall(event); }

void CancelAck(Ack a) {
    if (!Has(MPT_REQ_CANCEL_SENT)) return;
    if (a.b44) {
        Area();
        End(kEndCancelled);
    } else {
        MPT_NoteAcceptedRequest();
    }
}

void CancelAck44(Ack a) {
    if (!Has(MPT_REQ_CANCEL_SENT) || !a.b44) return;
    Area();
    End(kEndCancelled);
}

void ShortAck(Ack a) {
    if (a.b44) {
        if (!Has(MPT_REQ_CANCEL_SENT)) return;
        Area();
        End(kEndCancelled);
        return;
    }
    if (Held()) return;
    Area();
    if (C().callKind == MPT_CALL_KIND_STATUS) {
        End(kEndStatusAck);
    } else {
        End(Has(MPT_REQ_DIVERSION_DATA) ? kEndDiversionDataAck : kEndDiversionAck);
    }
}

void DataAck(Ack a) {
    if (!a.b44) {
        Area();
        End(kEndDataAck);
    } else if (Has(MPT_REQ_CANCEL_SENT)) {
        Area();
        End(kEndCancelled);
    }
}

void Intermediate(Ack a) {
    if (UnacknowledgedEmergency()) return;
    if (!Held() || a.b44) MPT_RequestAccepted();
    if (!a.b44) C().ackIntermediateMark = 1;
}

void QueuedIf44(Ack a) {
    if (!Held() && a.b44) MPT_RequestAccepted();
}

void Queued(Ack) {
    if (!UnacknowledgedEmergency() && !Held()) MPT_RequestAccepted();
}

void Rejected(Ack a) {
    if (UnacknowledgedEmergency()) return;
    End(a.b44 ? kEndRejected44 : kEndRejected);
    if (C().callKind == MPT_CALL_KIND_CALL) MPT_NoteAcceptedRequest();
}

void Unavailable(Ack a) {
    if ((Held() && a.b44) || UnacknowledgedEmergency()) return;
    Area();
    if (Has(MPT_REQ_PRIORITY) && a.b44) {
        MPT_RequestAccepted();
        if (MPT_IsOption98832Set() != 0) {
            // Held for a GTC: the system calls back when a channel is free.
            SetFlags(MPT_REQ_HELD);
            return;
        }
    }
    End(a.b44 ? kEndUnavailable44 : kEndUnavailable);
    if (C().callKind == MPT_CALL_KIND_CALL) MPT_NoteAcceptedRequest();
}

void UnavailableEnd8(Ack a) {
    if (a.b44) return;
    Area();
    End(kEndUnavailable);
}

void EmergencyAck(Ack a) {
    if (a.b44) return;
    MPT_RequestAccepted();
    Area();
}

void CallBack(Ack a) {
    if (Held() || a.b44 || UnacknowledgedEmergency()) return;
    Area();
    End(kEndCallBack);
    if (C().callKind == MPT_CALL_KIND_CALL) MPT_NoteAcceptedRequest();
}

// The digits of the ACKT's codewords into a target: a digit count byte,
// then the digits two a byte.
void PutReceivedDigits(uint8_t* descriptor) {
    const MPT_Common& c = C();
    const uint32_t n = c.digitCount < 2 * sizeof c.digitBuffer ? c.digitCount : 2 * sizeof c.digitBuffer;
    descriptor[4] = static_cast<uint8_t>(n);
    std::memcpy(descriptor + 5, c.digitBuffer, (n + 1) / 2);
}

void PostDiversion(uint16_t type) {
    const MPT_Common& c = C();
    uint8_t target[kListDescriptorBytes] = {};
    uint8_t value = 0;
    const uint16_t ident1 = U16(MPT_D_IDENT1);
    if (c.appendedReceived == 0) {
        const TRK_PackedAddress pair = Pack(U8(MPT_D_PREFIX), ident1);
        be::Put32(target, kTargetAddress);
        be::Put32(target + 4, pair.format);
        be::Put32(target + 8, pair.value);
    } else if (ident1 == MPT_IDENT_PSTN) {
        if (U8(MPT_D_DIGITS_FLAG) != 0) {
            be::Put32(target, kTargetShortNumber);
            be::Put16(target + 4, U16(MPT_D_SERIAL_IDENT));
            target[6] = U8(MPT_D_FIELD7);
        } else {
            be::Put32(target, kTargetPstnDigits);
            PutReceivedDigits(target);
        }
    } else if (ident1 == MPT_IDENT_INTER_PREFIX) {
        const TRK_PackedAddress pair = Pack(U8(MPT_D_APPENDED_PREFIX), U16(MPT_D_APPENDED_IDENT));
        be::Put32(target, kTargetAddress);
        be::Put32(target + 4, pair.format);
        be::Put32(target + 8, pair.value);
        value = U8(MPT_D_APPENDED_FLAG);
    } else {
        be::Put32(target, kTargetPabxDigits);
        PutReceivedDigits(target);
    }
    TRK_NotifyListEvent(type, target, value);
}

void Diverted(Ack a) {
    MPT_Common& c = C();
    if (c.badAppended != 0 || Held() || a.b44 || UnacknowledgedEmergency()) return;
    Area();
    if (c.callKind == MPT_CALL_KIND_CALL) MPT_BlockRequests();
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    const bool toSelf = c.appendedReceived == 0 && U8(MPT_D_PREFIX) == own.high && U16(MPT_D_IDENT1) == own.low;
    if (toSelf || c.dataKind8Mark != 0) {
        End(kEndRejected);
        return;
    }
    End(kEndDiverted);
    PostDiversion(AppCallTypeOrStop());
}

using Handler = void (*)(Ack);

// The handler by call kind and function (null: nothing).
struct HandlerRow {
    uint8_t kind;
    Handler byFunction[8];
};
constexpr HandlerRow kHandlers[] = {
    {MPT_CALL_KIND_CALL, {CancelAck, Intermediate, Queued, Rejected, Unavailable, nullptr, Diverted, CallBack}},
    {MPT_CALL_KIND_STATUS, {ShortAck, QueuedIf44, Queued, Rejected, Unavailable, nullptr, Diverted, nullptr}},
    {MPT_CALL_KIND_EMERGENCY,
     {CancelAck44, Intermediate, Queued, Rejected, Unavailable, EmergencyAck, Diverted, CallBack}},
    {MPT_CALL_KIND_DIVERSION, {ShortAck, QueuedIf44, Queued, Rejected, UnavailableEnd8, nullptr, nullptr, nullptr}},
    {MPT_CALL_KIND_DATA, {DataAck, Intermediate, Queued, Rejected, Unavailable, nullptr, Diverted, nullptr}},
};

// The acknowledgement to the application: {call type, 0, outcome, the
// ACK's prefix and ident 1, the called address}.
void ReportOutcome(uint8_t function, bool b44, uint8_t prefix, uint16_t ident1) {
    if (function == kFuncAckt) SYSERR_Fatal(0, function, SYSERR_CALLER());
    const uint16_t type = AppCallTypeOrStop();
    const uint32_t outcome = kOutcome[function & 7u][b44 ? 1 : 0];
    const TRK_PackedAddress ack = Pack(prefix, ident1);
    const TRK_PackedAddress called = Pack(C().requestPrefix, C().calledIdent);
    TRK_NotifyAddressPairs(type, outcome, &ack, &called);
    if (outcome == 2) TRK_NotifyServiceEvent(kEventIntermediate);
    if (outcome == 4 || outcome == 5 || outcome == 10) TRK_NotifyServiceEvent(kEventQueued);
}

void OnAcknowledge() {
    const MPT_Common& c = C();
    if (!Ident2Own()) return;
    const uint8_t function = static_cast<uint8_t>(c.ackFunction & 7u);
    const uint16_t ident1 = U16(MPT_D_IDENT1);
    if (ShortPstn() ? ident1 != MPT_IDENT_PSTN : (function != kFuncAckt && ident1 != c.requestIdent1)) return;
    // The fields are read before a handler's answer could overwrite them.
    const Ack a{function, U8(MPT_D_QUALIFIER) != 0};
    const uint8_t prefix = U8(MPT_D_PREFIX);
    for (const HandlerRow& row : kHandlers) {
        if (row.kind != c.callKind) continue;
        if (row.byFunction[function] != nullptr) row.byFunction[function](a);
        break;
    }
    if (function != kFuncAckt) ReportOutcome(function, a.b44, prefix, ident1);
}

// ---- the request attempt

void StepAttempt() {
    MPT_AttemptRecord* attempt = MPT_GetRequestAttempt();
    switch (attempt->flags & MPT_ATTEMPT_STATE_MASK) {
        case MPT_ATTEMPT_EXHAUSTED:
            MPT_EndRequestAttempt(0);
            return;
        case MPT_ATTEMPT_ACTIVE:
            if (MPT_AttemptStep() == 0) return;
            if (Has(MPT_REQ_CANCEL_WANTED)) {
                SetFlags(MPT_REQ_CANCEL_SENT);
            } else {
                SetFlags(MPT_REQ_TRANSMITTED);
                MPT_StartCallAnswerWait();
            }
            return;
        default:
            return;
    }
}

}  // namespace

extern "C" {

void MPT_OutgoingOnCodeword(OS_Message* msg) {
    (void)msg;
    const MPT_Common& c = C();
    if (((c.previousStatus | c.status) & kStatusBusy) != 0) return;
    if (c.appendedReceived == c.appendedExpected && Has(MPT_REQ_TRANSMITTED | MPT_REQ_CANCEL_SENT)) {
        switch (MPT_GetMessageKind()) {
            case kKindAhy: OnAhy(); break;
            case kKindAhyq: OnAhyq(); break;
            case kKindAhyx: OnAhyx(); break;
            case kKindAhyc: OnAhyc(); break;
            case kKindAcknowledge: OnAcknowledge(); break;
            default: break;
        }
    }
    StepAttempt();
}
}
