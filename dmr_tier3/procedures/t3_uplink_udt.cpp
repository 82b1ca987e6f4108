// Tier III uplink request builders: the unified-data (UDT) header builders
// and the two radio-information records (see t3_uplink.h).
#include <cstdio>
#include <cstring>

#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/standin_t3_position.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/os_identity.h"
#include "system/syserr.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// Blocks kinds of T3_UdtBlocksNeeded, by what the payload holds.
constexpr uint32_t kBkBcd = 1;
// The numbers 7, 11, 16 and 29 equal the matching T3_DK_ data kinds. T3_BuildShortDataUdt relies
// on this when it passes its data kind straight to Result, so neither set can be renumbered alone.
constexpr uint32_t kBkLocation = 7;
constexpr uint32_t kBkFixed = 8;  // counted bytes (also the quality record)
constexpr uint32_t kBkIp = 9;
constexpr uint32_t kBkAddresses = 10;
constexpr uint32_t kBkPosition1 = 11;
constexpr uint32_t kBkPosition2 = 16;
constexpr uint32_t kBkFormat11 = 29;

// Position-record kinds of the position-record builder.
constexpr uint32_t kPosFormat5 = 1;
// These selectors also match the kinds of T3_PollData, where 4 is likewise left out.
constexpr uint32_t kPosFormat9Kind1 = 2;
constexpr uint32_t kPosFormat9Kind2 = 3;
constexpr uint32_t kPosFormat11 = 5;

// Payload lengths.
constexpr uint8_t kLenAddressBlock = 10;
constexpr uint8_t kLenLocationShort = 9;
constexpr uint8_t kLenLocationLong = 11;
constexpr uint8_t kLenPosition1 = 10;
constexpr uint8_t kLenPosition2 = 16;
constexpr uint8_t kLenFormat11 = 10;
constexpr uint8_t kLenShortFormat11 = 8;
constexpr uint8_t kLenF9Record = 5;  // report and quality records
// The byte counts say how much of a prepared record is copied into the payload, while the lengths
// above go into the header's length field. The two differ for one record, for example 26 bytes
// copied for a length of 10.
constexpr uint32_t kBytesPosition1 = 26;
constexpr uint32_t kBytesPosition2 = 28;
constexpr uint32_t kBytesLocationShort = 21;
constexpr uint32_t kBytesLocationLong = 24;

// Quality record.
constexpr uint16_t kQualityUnknown = 1001;
constexpr uint16_t kSampleAgeMax = 8191;

constexpr uint8_t kNibblePad = 0x0F;

uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Appended blocks minus one for a payload.
uint32_t Result(uint32_t kind, uint32_t count, uint32_t lastByteBits) {
    // Callers want the appended blocks minus one, so a payload that fits one block gives 0. The
    // subtraction is unsigned and counts on at least one block being needed.
    return T3_UdtBlocksNeeded(kind, count, lastByteBits) - 1u;
}

// A header from the radio with its payload zeroed.
void Begin(T3_UdtFields* out, uint8_t format, uint32_t destination) {
    // Clearing comes first, so builders must set their flags, length and payload after this call.
    // Unused payload entries can then be relied on to be zero.
    std::memset(out, 0, sizeof *out);
    out->format = format;
    out->destination = destination;
    out->source = OwnAddress();
    // Whole bytes are the default; PackBcd and the raw data kinds change it where the last byte is
    // only partly used.
    out->lastByteBits = 8;
}

// Digits two a byte into a BCD payload; returns the bytes used. With
// padOdd an odd count ends with the pad nibble.
uint32_t PackBcd(T3_UdtFields* out, const uint8_t* digits, uint32_t count, bool padOdd) {
    // The limit is in digits, two for each payload byte, and keeps the packed result inside the
    // payload.
    count = Min(count, 2 * T3_UDT_PAYLOAD_BYTES);
    T3_PackDigits(out->payload.bytes, digits, count);
    const uint32_t bytes = (count + 1) / 2;
    out->length = static_cast<uint8_t>(bytes);
    // Five digits 1 2 3 4 5 pack to 12 34 50 in hex, giving length 3 and 4 valid bits in the last
    // byte. With padOdd the last byte becomes 5F; the OR works because T3_PackDigits leaves the
    // unused low nibble zero.
    if (count % 2 != 0) {
        out->lastByteBits = 4;
        if (padOdd) out->payload.bytes[bytes - 1] |= kNibblePad;
    }
    return bytes;
}

// A text of sub-kind 4..7 in a format-9 payload, bounded.
void PutInfoText(T3_UdtFields* out, const char* text) {
    // A null text counts as empty, and a longer one is cut at 44 characters. The text must be
    // zero-terminated, because its length comes from strlen.
    const uint32_t n = text == nullptr ? 0 : Min(static_cast<uint32_t>(std::strlen(text)), T3_INFO_TEXT_MAX);
    out->payload.f9.text.length = static_cast<uint8_t>(n);
    if (n != 0) std::memcpy(out->payload.f9.text.text, text, n);
    // The 2 covers the sub-kind and length bytes in front of the text, so a full text of 44 gives
    // 46 and an empty one gives 2.
    out->length = static_cast<uint8_t>(n + 2);
}

// The position record of a location request in one of the four location
// formats; returns the appended blocks minus one.
uint32_t PutPosition(T3_UdtFields* out, uint32_t positionKind, const uint8_t* positionPart) {
    // The request carries only the position part of a snapshot, so it is laid at its offset in an
    // otherwise zero GPS_Position for the payload builder to read.
    GPS_Position position{};
    std::memcpy(reinterpret_cast<uint8_t*>(&position) + GPS_POSITION_PART_OFFSET, positionPart,
                GPS_POSITION_PART_BYTES);
    const uint32_t written = T3_BuildPositionPayload(positionKind, &position, out->payload.bytes);
    switch (positionKind) {
        case kPosFormat9Kind1:
            out->format = T3_UDT_FORMAT9;
            // Set after the payload has been built, so that the sub-kind is what remains in the
            // record.
            out->payload.f9.subKind = 1;
            out->length = kLenPosition1;
            return Result(kBkPosition1, out->length, 8);
        case kPosFormat9Kind2:
            out->format = T3_UDT_FORMAT9;
            out->payload.f9.subKind = 2;
            out->length = kLenPosition2;
            return Result(kBkPosition2, out->length, 8);
        case kPosFormat11:
            out->format = T3_UDT_FORMAT11;
            out->length = kLenFormat11;
            return Result(kBkFormat11, out->length, 8);
        default:
            out->format = T3_UDT_LOCATION;
            // Format 5 has a short and a long form, told apart by what the payload builder wrote:
            // 24 bytes give length 11, and any other count gives 9.
            out->length = written == kBytesLocationLong ? kLenLocationLong : kLenLocationShort;
            return Result(kBkLocation, out->length, 8);
    }
}

}  // namespace

extern "C" {

uint32_t T3_BuildAppendedAddress(const T3_CallRequest* request, uint32_t flags, T3_UdtFields* out) {
    switch (request->kind) {
        case T3_REQ_UNIT: {
            const bool group = (flags & T3_RF_TALKGROUP) != 0;
            // The header goes to a gateway or all-call address, not to the called party, whose
            // address travels in the payload. For a talkgroup the all-call address depends on the
            // protocol level, 0xFFFFFF from level 2 and 0xFFFEC8 below it.
            uint32_t destination = T3_GW_DEFAULT;
            if (group) destination = T3_ProtocolLevelAtLeast2() ? T3_ALL_CALL : T3_GW_ALL_CALL_OLD;
            Begin(out, T3_UDT_ADDRESSES, destination);
            out->ig = group ? 1 : 0;
            out->sf = 1;
            // Length 10 is what three addresses take by the formula in T3_BuildAddressListUdt (3 *
            // 3 + 1). Only the first entry is filled here and the others stay zero.
            out->length = kLenAddressBlock;
            out->payload.list.addresses[0] = request->target;
            return Result(kBkAddresses, out->length, 8);
        }
        case T3_REQ_PSTN:
        case T3_REQ_PABX: {
            Begin(out, T3_UDT_BCD, request->kind == T3_REQ_PSTN ? T3_GW_PSTN : T3_GW_PABX);
            out->sf = 1;
            const uint32_t count = Min(request->address.number.count, T3_NUMBER_DIGITS_MAX);
            // An odd number is not padded here, unlike in short data: 31 digits give 16 bytes,
            // with the last low nibble zero and marked unused by 4 valid bits.
            PackBcd(out, request->address.number.digits, count, false);
            return Result(kBkBcd, out->length, out->lastByteBits);
        }
        case T3_REQ_IP: {
            Begin(out, T3_UDT_IP_ADDRESS, T3_GW_IP);
            out->sf = 1;
            out->length = request->address.ip.ipKind == 1 ? 16 : 4;
            std::memcpy(out->payload.bytes, request->address.ip.bytes, out->length);
            return Result(kBkIp, out->length, 8);
        }
        default:
            SYSERR_Report(T3_ERR_UL_APPENDED_KIND, SYSERR_HERE(), request->kind, flags);
            std::memset(out, 0, sizeof *out);
            // Zero is also the result for a payload of one block, so the value alone does not show
            // the failure; the error report and the zeroed header do.
            return 0;
    }
}

uint32_t T3_BuildShortDataUdt(const T3_CallRequest* request, T3_UdtFields* out) {
    const uint32_t kind = request->dataKind;
    // The data bytes the request holds, bounded by the payload area.
    const uint32_t count = Min(Min(request->dataCount, T3_REQUEST_DATA_BYTES), T3_UDT_PAYLOAD_BYTES);
    const uint8_t* data = request->data;
    Begin(out, T3_UDT_BINARY, request->target);
    out->ig = (request->flags & T3_RF_TALKGROUP) != 0 ? 1 : 0;
    out->ackRequested = 1;
    T3_UdtPayload& p = out->payload;
    switch (kind) {
        case T3_DK_RAW:
        case T3_DK_RAW6: {
            std::memcpy(p.bytes, data, count);
            out->length = static_cast<uint8_t>(count);
            const uint8_t last = request->lastByteBits;
            // A count of valid bits outside 1 to 8 is taken as a full byte, so a request that
            // leaves the member zero sends whole bytes.
            out->lastByteBits = (last == 0 || last > 8) ? 8 : last;
            return Result(kind, out->length, out->lastByteBits);
        }
        case T3_DK_DIGITS:
            out->format = T3_UDT_BCD;
            // Here dataCount counts digits, one a byte in the request, so it is bounded by the
            // request's data area and PackBcd applies the payload limit after halving. Seven
            // digits give four bytes, the last ending in the nibble F.
            PackBcd(out, data, Min(request->dataCount, T3_REQUEST_DATA_BYTES), true);
            return Result(kBkBcd, out->length, out->lastByteBits);
        case T3_DK_TEXT7:
        case T3_DK_TEXT8:
            out->format = kind == T3_DK_TEXT7 ? T3_UDT_TEXT7 : T3_UDT_TEXT8;
            std::memcpy(p.bytes, data, count);
            out->length = static_cast<uint8_t>(count);
            return Result(kind, out->length, 8);
        case T3_DK_TEXT16: {
            out->format = T3_UDT_UTF16;
            // An odd last byte is dropped: 5 bytes give 4, that is two characters. Each character
            // is put together high byte first, so 04 10 in hex becomes 0x0410.
            const uint32_t n = count & ~1u;  // whole characters
            for (uint32_t i = 0; i < n / 2; ++i) {
                p.chars[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
            }
            out->length = static_cast<uint8_t>(n);
            return Result(kind, out->length, 8);
        }
        case T3_DK_LOCATION:
            out->format = T3_UDT_LOCATION;
            std::memcpy(p.bytes, data, count);
            // The form is recognised by the byte count alone, 21 for the short and 24 for the long
            // one; another count leaves the length 0.
            out->length = count == kBytesLocationShort ? kLenLocationShort
                          : count == kBytesLocationLong ? kLenLocationLong
                                                        : 0;
            return Result(kind, out->length, 8);
        case T3_DK_POSITION1:
        case T3_DK_POSITION2: {
            const bool first = kind == T3_DK_POSITION1;
            out->format = T3_UDT_FORMAT9;
            // The copied size depends on the kind and not on dataCount, and the sub-kind is
            // written afterwards so that it replaces whatever the data held there.
            std::memcpy(p.bytes, data, first ? kBytesPosition1 : kBytesPosition2);
            p.f9.subKind = first ? 1 : 2;
            out->length = first ? kLenPosition1 : kLenPosition2;
            return Result(kind, out->length, 8);
        }
        case T3_DK_BOARD:
        case T3_DK_FIRMWARE:
        case T3_DK_SERIAL:
        case T3_DK_ALIAS:
        case T3_DK_CAPABILITY: {
            out->format = T3_UDT_FORMAT9;
            // Maps data kinds 20 to 24 onto sub-kinds 4 to 8, so the order of these T3_DK_ values
            // matters.
            p.f9.subKind = static_cast<uint8_t>(kind - 16);
            // A request without a target is sent to the radio-information gateway; a given target
            // is kept.
            if (out->destination == 0) out->destination = T3_GW_INFO_REPLY;
            if (kind == T3_DK_BOARD) {
                PutInfoText(out, OS_GetBoardInfo());
            } else if (kind == T3_DK_FIRMWARE) {
                PutInfoText(out, OS_GetFirmwareVersionPart());
            } else if (kind == T3_DK_SERIAL) {
                char text[16] = {};
                uint32_t serial = 0;
                // If the serial number cannot be read, the text stays empty and a record of length
                // 2 is still built. The largest 32-bit number has ten digits and fits the buffer
                // with its terminator.
                if (DB_GetRadioSerialNumber(&serial)) {
                    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(serial));
                }
                PutInfoText(out, text);
            } else if (kind == T3_DK_ALIAS) {
                char text[32] = {};
                T3_GetOwnAlias(text, sizeof text);
                // Makes sure of the terminator that PutInfoText needs, whatever was written into
                // the buffer.
                text[sizeof text - 1] = 0;
                PutInfoText(out, text);
            } else {
                T3_BuildCapabilityRecord(&p.f9.k8);
                out->length = sizeof(T3_UdtF9Kind8) + 2;
            }
            return Result(kind, out->length, 8);
        }
        case T3_DK_QUALITY:
            out->format = T3_UDT_FORMAT9;
            p.f9.subKind = 9;
            T3_BuildQualityRecord(&p.f9.k9);
            out->length = kLenF9Record;
            if (out->destination == 0) out->destination = T3_GW_QUALITY_REPLY;
            // Sized as counted bytes, like the short-data report, instead of by its own data kind
            // 25.
            return Result(kBkFixed, out->length, 8);
        case T3_DK_FORMAT11:
            out->format = T3_UDT_FORMAT11;
            std::memcpy(p.bytes, data, kLenShortFormat11);
            out->length = kLenShortFormat11;
            return Result(kind, out->length, 8);
        default:
            SYSERR_Report(T3_ERR_UL_DATA_KIND, SYSERR_HERE(), kind, 0);
            std::memset(out, 0, sizeof *out);
            return 0;
    }
}

uint32_t T3_BuildShortDataReportUdt(const T3_CallRequest* request, T3_UdtFields* out) {
    Begin(out, T3_UDT_FORMAT9, request->target);
    out->ig = (request->flags & T3_RF_TALKGROUP) != 0 ? 1 : 0;
    out->ackRequested = 1;
    out->length = kLenF9Record;
    T3_UdtFormat9& f9 = out->payload.f9;
    f9.subKind = 3;
    // The first and third report words are cut to their low eight bits, so larger values lose
    // their upper part.
    f9.k3.a = static_cast<uint8_t>(request->reportWords[0]);
    f9.k3.b = request->reportWords[1];
    f9.k3.c = static_cast<uint8_t>(request->reportWords[2]);
    return Result(kBkFixed, out->length, 8);
}

uint32_t T3_BuildPollReplyUdt(const T3_PollData* data, T3_UdtFields* out, uint8_t ig, uint32_t destination,
                              uint8_t isLong) {
    Begin(out, T3_UDT_LOCATION, destination);
    out->ig = ig;
    // Only replies to the poll gateway 0xFFFEC4 carry 1 here. The acknowledgement request stays 0,
    // unlike in the short-data builders.
    out->sf = destination == T3_GW_POLL_SF ? 1 : 0;
    T3_UdtPayload& p = out->payload;
    switch (data->kind) {
        case 1:
            // The full 24 bytes are copied for both forms; isLong alone decides whether the header
            // announces 11 or 9.
            std::memcpy(p.bytes, data->bytes, kBytesLocationLong);
            out->length = isLong ? kLenLocationLong : kLenLocationShort;
            return Result(kBkLocation, out->length, 8);
        case 2:
        case 3: {
            const bool first = data->kind == 2;
            out->format = T3_UDT_FORMAT9;
            std::memcpy(p.bytes, data->bytes, first ? kBytesPosition1 : kBytesPosition2);
            p.f9.subKind = first ? 1 : 2;
            out->length = first ? kLenPosition1 : kLenPosition2;
            return Result(first ? kBkPosition1 : kBkPosition2, out->length, 8);
        }
        case 5:
            out->format = T3_UDT_FORMAT11;
            std::memcpy(p.bytes, data->bytes, kLenFormat11);
            out->length = kLenFormat11;
            return Result(kBkFormat11, out->length, 8);
        default:
            SYSERR_Report(T3_ERR_UL_POLL_KIND, SYSERR_HERE(), data->kind, destination);
            std::memset(out, 0, sizeof *out);
            return 0;
    }
}

uint32_t T3_BuildMakerDataUdt(const T3_MakerData* data, T3_AddressPair destination, T3_UdtFields* out) {
    // The second word of the pair is the destination. The individual/group flag is then set for
    // every maker message, whatever the address.
    Begin(out, T3_UDT_FORMAT8, destination.word[1]);
    out->ig = 1;
    out->ackRequested = 1;
    // A count beyond the record or the payload area is cut there; the
    // header encoder refuses what does not fit its blocks.
    const uint32_t n = Min(Min(data->count, sizeof data->bytes), T3_UDT_PAYLOAD_BYTES);
    std::memcpy(out->payload.bytes, data->bytes, n);
    out->length = static_cast<uint8_t>(n);
    return Result(data->kind, n, 8);
}

uint32_t T3_BuildLocationUdt(const T3_CallRequest* request, T3_UdtFields* out) {
    // An explicit data kind decides the format; any other value falls back to the site's location
    // format. A setting outside 0 to 3 is reported and format 5 is used, so a message is still
    // built.
    uint32_t positionKind = kPosFormat5;
    switch (request->dataKind) {
        case T3_DK_LOCATION: positionKind = kPosFormat5; break;
        case T3_DK_POSITION1: positionKind = kPosFormat9Kind1; break;
        case T3_DK_POSITION2: positionKind = kPosFormat9Kind2; break;
        case T3_DK_FORMAT11: positionKind = kPosFormat11; break;
        default:
            switch (T3_GetLocationFormat()) {
                case 0: positionKind = kPosFormat5; break;
                case 1: positionKind = kPosFormat9Kind1; break;
                case 2: positionKind = kPosFormat9Kind2; break;
                case 3: positionKind = kPosFormat11; break;
                default:
                    SYSERR_Report(T3_ERR_UL_LOCATION_FORMAT, SYSERR_HERE(), T3_GetLocationFormat(), 0);
                    positionKind = kPosFormat5;
                    break;
            }
            break;
    }
    // The location format given here is only a start value, since PutPosition sets the final
    // format together with the matching length.
    Begin(out, T3_UDT_LOCATION, request->target);
    out->ig = (request->flags & T3_RF_TALKGROUP) != 0 ? 1 : 0;
    out->ackRequested = 1;
    return PutPosition(out, positionKind, request->position);
}

uint32_t T3_BuildAddressListUdt(const uint32_t* addresses, uint32_t count, uint32_t destination,
                                T3_UdtFields* out) {
    if (count > T3_ADDRESS_LIST_MAX) {
        SYSERR_Report(T3_ERR_UL_LIST_SIZE, SYSERR_HERE(), count, destination);
        count = T3_ADDRESS_LIST_MAX;
    }
    // A missing list is treated as an empty one, which gives length 1 and result 0.
    if (addresses == nullptr) count = 0;
    Begin(out, T3_UDT_ADDRESSES, destination);
    out->sf = 1;
    out->length = static_cast<uint8_t>(3 * count + 1);
    for (uint32_t i = 0; i < count; ++i) out->payload.list.addresses[i] = addresses[i];
    // Up to three addresses stay within length 10 and need one block: 3 * 3 + 1 = 10 gives 0. Four
    // give 13 and the maximum of seven gives 22, both returning 1.
    return out->length > kLenAddressBlock ? 1 : 0;
}

// ---- radio-information records

void T3_BuildCapabilityRecord(T3_UdtF9Kind8* out) {
    std::memset(out, 0, sizeof *out);
    // Stays 0 without the large network values; otherwise the network mode selects 2 or 1.
    if (T3_HasLargeNetworkValues()) out->a = TRK_GetNetMode108() == 1 ? 2 : 1;
    OS_FirmwareVersion v{};
    OS_ParseFirmwareVersion(&v);
    switch (v.kind) {
        case OS_FW_VERSION_RELEASE:
            out->b = static_cast<uint8_t>(v.major);
            out->c = static_cast<uint8_t>(v.minor);
            out->d = static_cast<uint8_t>(v.patch);
            break;
        case OS_FW_VERSION_THREE_NUMBER:
            // The leading number is 100 or more: shown split in two.
            out->b = static_cast<uint8_t>(v.major / 100);
            // A leading number of 123 is split into 1 for the field above and 23 for this one,
            // since both must fit the record's two-digit parts. The minor number is not carried in
            // this case.
            out->c = static_cast<uint8_t>(v.major % 100);
            out->d = static_cast<uint8_t>(v.patch);
            break;
        case OS_FW_VERSION_NOT_NUMERIC:
            // The 99 marks a version without numbers, and the build number takes the other two
            // fields: build 1234 gives 12 and 34.
            out->b = 99;
            out->c = static_cast<uint8_t>(v.build / 100);
            out->d = static_cast<uint8_t>(v.build % 100);
            break;
        default: SYSERR_Fatal(T3_FATAL_UL_VERSION_KIND, v.kind, SYSERR_HERE());
    }
    out->e = T3_PosDataOption() != 0 ? 2 : 0;
    out->f = T3_HasOwnAlias() != 0 ? 1 : 0;
    out->g = T3_HasLocationTemplate() != 0 ? 1 : 0;
    out->h = 1;
    T3_PosStateValues(&out->i, &out->j);
    out->k = 1;
}

void T3_BuildQualityRecord(T3_UdtF9Kind9* out) {
    std::memset(out, 0, sizeof *out);
    const uint16_t decode = TRK_GetDecodeQuality();
    // The division drops the last decimal digit without rounding, so 987 becomes 98. The unknown
    // marker has to be tested first, or it would be scaled like a real value.
    out->a = decode == TRK_QUALITY_UNKNOWN ? kQualityUnknown : static_cast<uint16_t>(decode / 10);
    out->b = T3_DbmLevel(TRK_RefreshChannelLevel());
    const uint16_t averaged = TRK_GetAveragedQuality(0);
    out->c = averaged == TRK_QUALITY_UNKNOWN ? kQualityUnknown : static_cast<uint16_t>(averaged / 10);
    // Zeroed beforehand so that both values are defined even if the call below leaves them
    // unwritten.
    int16_t level = 0;
    uint16_t word = 0;
    const uint16_t age = TRK_GetLastSample(&level, &word);
    out->d = word & 0x0FFF;
    // Zero only when the top two bits of the word are 01: 0x4123 gives 0 here and 0x123 above,
    // while 0x8123 gives 1 with the same low bits.
    out->e = (word & 0xC000) == 0x4000 ? 0 : 1;
    out->f = T3_DbmLevel(level);
    // An older sample is shown as 8191 instead of wrapping, so that value means this age or more.
    out->g = age > kSampleAgeMax ? kSampleAgeMax : age;
    // This read also clears the counter, so building a record has a side effect: one that is built
    // and then dropped loses the events counted so far.
    out->h = PERS_GetCallEventCount(1);
}
}
