// Tier III uplink request builders: field computations and the C_RAND
// builders (see t3_uplink.h). The UDT builders and the radio-information
// records are in t3_uplink_udt.cpp.
#include "dmr_tier3/procedures/t3_uplink.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace {

// C_RAND service kinds.
constexpr uint8_t kSkVoice = 0;
constexpr uint8_t kSkVoiceGroup = 1;
constexpr uint8_t kSkData = 2;
constexpr uint8_t kSkDataGroup = 3;
constexpr uint8_t kSkShortData = 4;
constexpr uint8_t kSkShortDataGroup = 5;
constexpr uint8_t kSkPoll = 6;
constexpr uint8_t kSkStatus = 7;
constexpr uint8_t kSkDiversion = 8;
constexpr uint8_t kSkAnswer = 9;
constexpr uint8_t kSkMaker = 12;
constexpr uint8_t kSkSupplementary = 14;
constexpr uint8_t kSkCancel = 15;

constexpr uint8_t kFidMaker = 0x58;
constexpr uint8_t kAppendedAddressBlocks = 2;

// Service-option bits.
constexpr uint8_t kSoEmergency = 0x40;
// The link-control form keeps emergency in bit 7 where the voice form uses bit 6, so VoiceOptions
// takes the bit as a parameter. T3_OptionWordFromHeader and T3_OptionWordFromAhoy read back the
// matching positions.
constexpr uint8_t kSoEmergencyLc = 0x80;
constexpr uint8_t kSoBroadcast = 0x08;
// Same bit as kSoBroadcast: the service kind decides its meaning. Voice options carry broadcast
// here and data options carry the data flag, so an options byte cannot be read without knowing
// which form built it.
constexpr uint8_t kSoDataOption = 0x08;
constexpr uint8_t kSoLevel3 = 0x04;
constexpr uint8_t kSoStatusGroup = 0x40;

// Diversion options.
constexpr uint8_t kDivDivert = 16;
constexpr uint8_t kDivBit2 = 4;
constexpr uint8_t kDivBit1 = 8;
constexpr uint8_t kDivBit3 = 2;
constexpr uint8_t kDivBit4 = 1;

uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }
uint32_t OwnFormat() { return TRK_GetOwnAddress().format; }

bool Talkgroup(uint32_t flags) { return (flags & T3_RF_TALKGROUP) != 0; }
bool AllCall(uint32_t flags) { return (flags & T3_RF_ALL_CALL) != 0; }
// The all-call address depends on the protocol level in force when the request is built, so it is
// looked up on each use and not kept.
uint32_t AllCallTarget() { return T3_ProtocolLevelAtLeast2() ? T3_ALL_CALL : T3_GW_ALL_CALL_OLD; }

// The common start of every C_RAND: zeroed, sent from the radio's own
// individual address.
void Begin(T3_RandomAccessFields* out, uint8_t serviceKind) {
    // The zeroing makes every field a builder does not set go out as 0, and it wipes anything
    // written earlier. Begin therefore has to be the first call in each builder.
    std::memset(out, 0, sizeof *out);
    out->serviceKind = serviceKind;
    out->source = OwnAddress();
}

// Voice, packet-data, status and short-data targets: a unit request names
// its own target, other kinds go to their gateway; an all-call unit request
// goes to the all-call address. Returns whether the all-call applied.
bool RequestTarget(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    if (request->kind != T3_REQ_UNIT) {
        out->target = T3_TargetForKind(request->kind, request->flags);
        return false;
    }
    // All-call wins over request->target, which is then ignored. The true result lets voice, data
    // and short-data builders switch to their group service kind, which the talkgroup flag alone
    // may not have selected.
    if (AllCall(request->flags)) {
        out->target = AllCallTarget();
        return true;
    }
    out->target = request->target;
    return false;
}

// Voice-type service options (voice and link-control forms).
uint8_t VoiceOptions(uint32_t flags, uint8_t emergencyBit, uint32_t errInvalid, uint32_t errBroadcast) {
    // An invalid flag word is reported and yields plain options of 0. The builder still completes
    // its request, so the report is the only sign of the bad input.
    if ((flags & T3_RF_INVALID) != 0) {
        SYSERR_Report(errInvalid, SYSERR_HERE(), flags, 0);
        return 0;
    }
    const bool emergency = (flags & T3_RF_EMERGENCY) != 0;
    uint8_t o = emergency ? emergencyBit : 0;
    if ((flags & T3_RF_BROADCAST) != 0) {
        if (Talkgroup(flags)) {
            o |= kSoBroadcast;
        } else {
            // Broadcast needs a talkgroup. Without one the bit stays clear and the rest of the
            // options are still built, unless the all-call test below sets the same bit.
            SYSERR_Report(errBroadcast, SYSERR_HERE(), flags, 0);
        }
    }
    if (AllCall(flags)) o |= kSoBroadcast;
    // Emergency replaces the priority: an emergency call goes out with priority bits 0 whatever
    // the request asked for.
    if (!emergency) o |= static_cast<uint8_t>(flags & T3_RF_PRIORITY);
    return o;
}

// The request's flag bits are reordered, not just shifted: 0x04 gives 4, 0x02 gives 8, 0x08 gives
// 2 and 0x10 gives 1. Flags 0x06 thus become 12. Other input bits are ignored, so the result stays
// within 0 to 15.
uint8_t DiversionBits(uint8_t flags) {
    uint8_t o = 0;
    if (flags & 0x04) o += kDivBit2;
    if (flags & 0x02) o += kDivBit1;
    if (flags & 0x08) o += kDivBit3;
    if (flags & 0x10) o += kDivBit4;
    return o;
}

}  // namespace

extern "C" {

// ---- field computations

uint8_t T3_ServiceOptionsVoice(uint32_t flags) {
    return VoiceOptions(flags, kSoEmergency, T3_ERR_UL_VOICE_FLAGS, T3_ERR_UL_VOICE_BROADCAST);
}

uint8_t T3_ServiceOptionsFromWord(uint32_t flags) {
    return VoiceOptions(flags, kSoEmergencyLc, T3_ERR_UL_WORD_FLAGS, T3_ERR_UL_WORD_BROADCAST);
}

uint8_t T3_ServiceOptionsData(uint32_t flags) {
    if ((flags & T3_RF_INVALID) != 0) {
        SYSERR_Report(T3_ERR_UL_DATA_FLAGS, SYSERR_HERE(), flags, 0);
        return 0;
    }
    const bool emergency = (flags & T3_RF_EMERGENCY) != 0;
    uint8_t o = 0;
    if ((flags & T3_RF_DATA) != 0) o |= kSoDataOption;
    // This bit reflects the protocol level and not the request, so equal flags can give different
    // option bytes on different networks.
    if (T3_ProtocolLevelAtLeast3()) o |= kSoLevel3;
    if (emergency) {
        o |= kSoEmergency;
    } else {
        o |= static_cast<uint8_t>(flags & T3_RF_PRIORITY);
    }
    return o;
}

// Turns received service options back into request flags. A null pointer gives 0, the same word as
// a call without options.
uint16_t T3_OptionWordFromAhoy(const T3_AhoyFields* fields) {
    if (fields == nullptr) return 0;
    uint16_t w = static_cast<uint16_t>(fields->serviceOptions & T3_RF_PRIORITY);
    if (fields->serviceOptions & 0x40) w |= T3_RF_EMERGENCY;
    // Both flags are set together because VoiceOptions reports a broadcast without a talkgroup; a
    // word made here can be passed back to it without that report.
    if (fields->serviceOptions & 0x08) w |= T3_RF_BROADCAST | T3_RF_TALKGROUP;
    if (fields->ambientListening & 0x01) w |= T3_RF_APPENDED;
    return w;
}

// Counterpart of T3_ServiceOptionsFromWord: emergency is read from 0x80, not from 0x40 as in the
// Ahoy form.
uint16_t T3_OptionWordFromHeader(uint8_t headerFlags) {
    uint16_t w = static_cast<uint16_t>(headerFlags & T3_RF_PRIORITY);
    if (headerFlags & 0x80) w |= T3_RF_EMERGENCY;
    if (headerFlags & 0x08) w |= T3_RF_BROADCAST | T3_RF_TALKGROUP;
    return w;
}

// Here bit 0x08 means data, as T3_ServiceOptionsData writes it, so no broadcast or talkgroup flag
// can come out of this form.
uint16_t T3_OptionWordFromFlags(uint8_t flags) {
    uint16_t w = static_cast<uint16_t>(flags & T3_RF_PRIORITY);
    if (flags & 0x40) w |= T3_RF_EMERGENCY;
    if (flags & 0x08) w |= T3_RF_DATA;
    return w;
}

// Builds the word from a stored call and not from received bits. Emergency must be exactly 1 while
// the other fields count when non-zero, and no priority is carried over.
uint16_t T3_CallOptionWord(const T3_CallRecord* record) {
    if (record == nullptr) return 0;
    uint16_t w = 0;
    if (record->emergency == 1) w |= T3_RF_EMERGENCY;
    if (record->broadcast != 0) w |= T3_RF_BROADCAST | T3_RF_TALKGROUP;
    if (record->group != 0) w |= T3_RF_TALKGROUP;
    if (record->requested != 0) w |= T3_RF_REQUESTED;
    return w;
}

// The result goes into the proxy field of the C_RAND. A dialled number is long from 21 digits on:
// 20 gives 0 and 21 gives 1. For IP the decision rests on ipKind, which T3_PeerFromUdt sets to 1
// for a 16-byte address.
uint8_t T3_LongAddressFlag(const T3_CallRequest* request) {
    switch (request->kind) {
        case T3_REQ_PSTN:
        case T3_REQ_PABX: return request->address.number.count > 20 ? 1 : 0;
        case T3_REQ_IP: return request->address.ip.ipKind == 1 ? 1 : 0;
        case T3_REQ_NONE:
        case T3_REQ_NONE4:
        case T3_REQ_NONE7: SYSERR_Report(T3_ERR_UL_LONG_KIND, SYSERR_HERE(), request->kind, 0); return 0;
        default: return 0;  // 1, 2 and above 7
    }
}

// Gives the gateway for a kind, not the peer itself. RequestTarget handles units on its own, so
// the unit case serves callers such as T3_BuildDiversionRequest, which passes flags 0 and gets
// T3_GW_DEFAULT.
uint32_t T3_TargetForKind(uint32_t kind, uint32_t flags) {
    switch (kind) {
        case T3_REQ_UNIT:
            if (AllCall(flags)) return AllCallTarget();
            return Talkgroup(flags) ? T3_GW_TALKGROUP : T3_GW_DEFAULT;
        case T3_REQ_PSTN: return T3_GW_PSTN;
        case T3_REQ_PABX: return T3_GW_PABX;
        case T3_REQ_IP: return T3_GW_IP;
        case T3_REQ_NONE:
        case T3_REQ_NONE2:
        case T3_REQ_NONE4:
        case T3_REQ_NONE7: SYSERR_Report(T3_ERR_UL_TARGET_KIND, SYSERR_HERE(), kind, flags); return T3_GW_DEFAULT;
        default: return T3_GW_DEFAULT;
    }
}

// Individual and group variants of a service share one bit, so 2 and 3 both give 0x0010. The bits
// do not follow the numeric order of the kinds. Kinds without a case, such as 10, 11 and 13, are
// reported and fall back to the voice bit.
uint16_t T3_ServiceKindBit(uint32_t serviceKind) {
    switch (serviceKind) {
        case 0:
        case 1: return 0x0001;
        case 2:
        case 3: return 0x0010;
        case 4:
        case 5: return 0x0002;
        case 6: return 0x0004;
        case 7: return 0x0008;
        case 8: return 0x0020;
        case 9: return 0x0800;
        case 12: return 0x1000;
        case 14: return 0x0400;
        case 15: return 0x0040;
        default: SYSERR_Report(T3_ERR_UL_SERVICE_KIND, SYSERR_HERE(), serviceKind, 0); return 0x0001;
    }
}

// Channel 4095 is accepted without a table lookup. Channel 0 and values above 4095 are refused
// before the lookup, so the table is asked about 1 to 4094 only.
bool T3_IsKnownChannel(uint16_t channel) {
    if (channel == 4095) return true;  // absolute channel, given in the grant itself
    if (channel == 0 || channel > 4095) return false;
    return TRK_FindChannel12(channel);
}

// Compares the address word with the three main gateways only. The alternative PSTN and PABX
// gateways that T3_DescribePeer recognises are not tested here.
bool T3_IsPlainAddress(T3_AddressPair pair) {
    const uint32_t a = pair.word[1];
    return a != T3_GW_PSTN && a != T3_GW_PABX && a != T3_GW_IP;
}

// word[0] of the pair is the format and word[1] the address. For a telephone gateway the address
// is given as 0 with the radio's own format, since the gateway address does not identify the far
// party.
void T3_DescribePeer(T3_AddressPair pair, T3_PeerDescription* out) {
    const uint32_t a = pair.word[1];
    if (a == T3_GW_PSTN || a == T3_GW_PSTN_ALT) {
        *out = {T3_REQ_PSTN, OwnFormat(), 0};
    } else if (a == T3_GW_PABX || a == T3_GW_PABX_ALT) {
        *out = {T3_REQ_PABX, OwnFormat(), 0};
    } else {
        *out = {T3_REQ_UNIT, pair.word[0], a};
    }
}

// Rebuilds the peer from received unified data, choosing the payload layout by destination. The
// output is written even when the result is false, so callers must test the result before using
// it.
bool T3_PeerFromUdt(const T3_UdtFields* fields, T3_PeerAddress* out) {
    std::memset(out, 0, sizeof *out);
    const uint32_t d = fields->destination;
    if (d == T3_GW_PSTN || d == T3_GW_PABX) {
        // Digits two a byte; an odd count leaves the last low nibble unused.
        out->kind = d == T3_GW_PSTN ? T3_REQ_PSTN : T3_REQ_PABX;
        // length includes the last, possibly half-used byte, so its two nibbles are taken off and
        // the used ones added back. Length 5 with 4 bits used gives 10 + 1 - 2 = 9 digits; with 8
        // bits used it gives 10. Length 0 would come out negative, hence the clamp to 0, and the
        // upper clamp keeps the loop inside the digits array.
        int32_t count = 2 * fields->length + fields->lastByteBits / 4 - 2;
        if (count < 0) count = 0;
        if (count > static_cast<int32_t>(T3_NUMBER_DIGITS_MAX)) count = T3_NUMBER_DIGITS_MAX;
        out->address.number.count = static_cast<uint8_t>(count);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t b = fields->payload.bytes[i / 2];
            out->address.number.digits[i] = static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F);
        }
        return true;
    }
    if (d == T3_GW_IP) {
        out->kind = T3_REQ_IP;
        out->address.ip.ipKind = fields->length == 16 ? 1 : 0;
        // At most 16 bytes are copied. A shorter address leaves the remaining bytes at 0 from the
        // memset above.
        const uint32_t n = fields->length < 16 ? fields->length : 16;
        std::memcpy(out->address.ip.bytes, fields->payload.bytes, n);
        return true;
    }
    out->kind = T3_REQ_UNIT;
    out->address.unit.format = OwnFormat();
    out->address.unit.address = fields->payload.list.addresses[0];
    if (d == T3_GW_DEFAULT || d == T3_GW_ALL_CALL_OLD || d == T3_GW_TALKGROUP) return true;
    // A diversion payload holds an address list only in the T3_UDT_ADDRESSES format; in another
    // format the address taken above is not meaningful and the result is false.
    if (d == T3_GW_DIVERSION) return fields->format == T3_UDT_ADDRESSES;
    return false;
}

// Writes digit values 0 to 9, not characters, backwards from end, which points one past the last
// digit. For 305 it stores 5, 0, 3 going down and returns 3, so the number starts at end - 3. Zero
// yields one digit. The caller must leave room for 5 digits, the most a 16-bit value needs.
uint32_t T3_DecimalDigits(uint16_t value, uint8_t* end) {
    uint32_t n = 0;
    do {
        *--end = static_cast<uint8_t>(value % 10);
        value = static_cast<uint16_t>(value / 10);
        ++n;
    } while (value != 0);
    return n;
}

// Packs high nibble first, the order T3_PeerFromUdt reads: digits 1, 2, 3 give 0x12 0x30. The
// output takes (count + 1) / 2 bytes, which must be cleared first because the nibbles are ORed in.
void T3_PackDigits(uint8_t* out, const uint8_t* digits, uint32_t count) {
    std::memset(out, 0, (count + 1) / 2);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t d = digits[i] & 0x0F;
        out[i / 2] = static_cast<uint8_t>(out[i / 2] | (i % 2 == 0 ? d << 4 : d));
    }
}

// Replaces the control range 127 to 159 with 127 and keeps the length. Codes below 127, including
// 0, and from 160 up pass unchanged.
void T3_SanitizeText8(uint8_t* out, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        out[i] = (c >= 127 && c <= 159) ? 127 : c;
    }
}

// As T3_SanitizeText8, but characters that do not fit one byte also become 127 instead of being
// cut to their low byte: 0x00E9 stays 0xE9, while 0x20AC becomes 127.
void T3_SanitizeText16(uint8_t* out, const uint16_t* chars, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t c = chars[i];
        out[i] = (c >= 256 || (c >= 127 && c <= 159)) ? 127 : static_cast<uint8_t>(c);
    }
}

// Maps tenths of a dBm to 0 to 63, one step per dB from -120: -1000 gives -100 and so level 20.
// The division truncates toward zero, so inputs from -9 to 9 count as 0 and give level 0, not 63.
// From -56 dBm up, other than that zero case, the level stays at 63.
uint8_t T3_DbmLevel(int32_t tenthsDbm) {
    const int32_t level = tenthsDbm / 10;
    if (level == 0 || level < -120) return 0;
    if (level < -56) return static_cast<uint8_t>(level + 120);
    return 63;
}

// ---- C_RAND builders

void T3_BuildVoiceRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, Talkgroup(request->flags) ? kSkVoiceGroup : kSkVoice);
    out->serviceOptions = T3_ServiceOptionsVoice(request->flags);
    out->proxy = T3_LongAddressFlag(request);
    // An all-call without the talkgroup flag started as an individual voice request, so the kind
    // is corrected once the target is known.
    if (RequestTarget(request, out)) out->serviceKind = kSkVoiceGroup;
    if (request->flags & T3_RF_APPENDED) out->appendedBlocks = kAppendedAddressBlocks;
}

void T3_BuildDataRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, Talkgroup(request->flags) ? kSkDataGroup : kSkData);
    out->serviceOptions = T3_ServiceOptionsData(request->flags);
    out->proxy = T3_LongAddressFlag(request);
    if (RequestTarget(request, out)) out->serviceKind = kSkDataGroup;
}

void T3_BuildDiversionRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkDiversion);
    const T3_DiversionRequest& d = request->diversion;
    // The diverted-to peer as a request of its own.
    T3_CallRequest to{};
    // Only kind and address are filled in, so the long-address test below looks at the peer being
    // diverted to and not at the request's own address.
    to.kind = d.to.kind;
    to.address = d.to.address;
    uint8_t o = d.mode == 0 ? kDivDivert : 0;
    // DiversionBits stays below 16, so the sum cannot disturb kDivDivert: mode 0 with flags 0x06
    // gives 16 + 12 = 28.
    o = static_cast<uint8_t>(o + DiversionBits(d.flags));
    out->serviceOptions = o;
    out->proxy = T3_LongAddressFlag(&to);
    // Setting a diversion goes to the gateway of the new peer's kind; the other modes have no such
    // peer to reach and go to the diversion gateway for the protocol level.
    if (o & kDivDivert) {
        out->target = T3_TargetForKind(to.kind, 0);
    } else {
        out->target = T3_ProtocolLevelAtLeast3() ? T3_GW_DIVERSION_NEW : T3_GW_DIVERSION;
    }
}

// Carries the same reordered flags as a diversion request but never kDivDivert, and uses
// T3_GW_DIVERSION at every protocol level.
void T3_BuildDiversionCancel(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkDiversion);
    out->serviceOptions = DiversionBits(request->cancelFlags);
    out->target = T3_GW_DIVERSION;
}

// Service options stay 0. The gateway substitution runs after RequestTarget because it applies
// only to a unit request whose target came out as 0; data kinds outside the two tests keep that 0.
void T3_BuildShortDataRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, Talkgroup(request->flags) ? kSkShortDataGroup : kSkShortData);
    out->proxy = T3_LongAddressFlag(request);
    if (RequestTarget(request, out)) {
        out->serviceKind = kSkShortDataGroup;
    } else if (request->kind == T3_REQ_UNIT && request->target == 0) {
        // Radio-information replies without a requester go to their
        // gateways, where their unified data goes (the quality record to
        // its own one).
        if (request->dataKind >= T3_DK_BOARD && request->dataKind <= T3_DK_CAPABILITY) {
            out->target = T3_GW_INFO_REPLY;
        } else if (request->dataKind == T3_DK_QUALITY) {
            out->target = T3_GW_QUALITY_REPLY;
        }
    }
}

// Differs from T3_BuildShortDataRequest in two ways: other kinds get no gateway, and a unit target
// of 0 is sent as it is, whatever the data kind.
void T3_BuildShortDataReportRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, Talkgroup(request->flags) ? kSkShortDataGroup : kSkShortData);
    out->proxy = T3_LongAddressFlag(request);
    if (request->kind != T3_REQ_UNIT) return;  // no target of its own: left 0
    if (AllCall(request->flags)) {
        out->target = AllCallTarget();
        out->serviceKind = kSkShortDataGroup;
    } else {
        out->target = request->target;
    }
}

void T3_BuildPollRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkPoll);
    uint8_t o = 0;
    // The request's subKind is translated, not copied: 1 becomes 2 and 6 becomes 0, for example.
    // An unlisted value is reported and sent as 5, the same code as subKind 7.
    switch (request->address.service.subKind) {
        case 1: o = 2; break;
        case 3: o = 3; break;
        case 4: o = 4; break;
        case 5: o = 7; break;
        case 6: o = 0; break;
        case 7: o = 5; break;
        case 9: o = 6; break;
        case 10: o = 1; break;
        case 11: o = 9; break;
        case 27: o = 10; break;
        default:
            SYSERR_Report(T3_ERR_UL_POLL_SUBKIND, SYSERR_HERE(), request->address.service.subKind, 0);
            o = 5;
            break;
    }
    out->serviceOptions = o;
    out->target = request->address.service.address;
}

void T3_BuildStatusRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkStatus);
    // The 7-bit status is split: bits 2 to 6 travel in the service options and the low two in
    // appendedBlocks, which holds no block count here. Status 77 gives 19 and 1, and 19 * 4 + 1
    // restores it. The mask keeps the upper part clear of kSoStatusGroup.
    uint8_t o = static_cast<uint8_t>((request->status >> 2) & 0x1F);
    if (request->kind == T3_REQ_UNIT && Talkgroup(request->flags)) o |= kSoStatusGroup;
    out->serviceOptions = o;
    out->proxy = T3_LongAddressFlag(request);
    // The all-call result is not needed, since status has a single service kind for units and
    // groups.
    RequestTarget(request, out);
    out->appendedBlocks = request->status & 3;
}

void T3_BuildPresetStatusRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkStatus);
    // The preset comes from the site parameters at build time and is split like an explicit
    // status: preset 10 gives options 2 and appendedBlocks 2.
    const uint8_t preset =
        request->address.service.selector != 0 ? T3_GetPresetStatusSelected() : T3_GetPresetStatusNormal();
    out->serviceOptions = static_cast<uint8_t>(preset >> 2);
    out->target = request->address.service.address;
    out->appendedBlocks = preset & 3;
}

void T3_BuildMakerServiceRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkMaker);
    const uint32_t sub = request->address.service.subKind;
    // subKind 0 to 3 gives 16, 20, 24 and 28; larger values send options 0 without a report.
    out->serviceOptions = sub <= 3 ? static_cast<uint8_t>(16 + 4 * sub) : 0;
    out->target = request->address.service.address;
    // The other builders leave fid at the 0 set by Begin, so this field marks the request as
    // maker-specific.
    out->fid = kFidMaker;
}

void T3_BuildKind14Request(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkSupplementary);
    const bool asked = request->address.service.asked != 0;
    out->serviceOptions = 1;
    // When asked is set, the request goes to the fixed gateway and the service address is not
    // used; appendedSupplementary rises from 1 to 2 in step with it.
    out->target = asked ? T3_GW_KIND14 : request->address.service.address;
    out->appendedSupplementary = asked ? 2 : 1;
}

void T3_BuildRegistrationServiceRequest(const T3_CallRequest* request, T3_RandomAccessFields* out) {
    Begin(out, kSkSupplementary);
    // Shares its service kind with T3_BuildKind14Request; the options tell them apart, 16 or 17
    // here against 1 there. The target is the current system code, not a radio or gateway address.
    out->serviceOptions = request->address.service.selector != 0 ? 17 : 16;
    out->target = TRK_GetSystemCode();
}

void T3_BuildAnswerRequest(T3_AddressPair caller, uint32_t withData, T3_RandomAccessFields* out) {
    Begin(out, kSkAnswer);
    out->target = caller.word[1];
    // Only the exact value 1 announces appended blocks; other non-zero values count as no data.
    if (withData == 1) out->appendedBlocks = kAppendedAddressBlocks;
}

// Kind and target are all that is set here: options, proxy and appended counts stay 0. Only the
// address word of the pair is used, not its format.
void T3_BuildKind15Request(T3_AddressPair target, T3_RandomAccessFields* out) {
    Begin(out, kSkCancel);
    out->target = target.word[1];
}
}
