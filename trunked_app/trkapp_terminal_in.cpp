// The data-terminal protocol's receive side: each message from the terminal
// is looked up in the table of the 31 known types, its length checked
// (never reading a byte past its end), then handled; the bytes are freed
// on every path. "PERS task".
#include <cstdio>
#include <cstring>

#include "callproc/shutdown/cp_shutdown.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "maintenance/console.h"
#include "pers/pers_requests.h"
#include "pers/pers_startup.h"
#include "pers/pers_testcmd.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/standin_trkapp_req_links.h"
#include "trunked_app/standin_trkapp_terminal_links.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunked_app/trkapp_terminal_parts.h"
#include "trunking/core/trk_network.h"
#include "dmr_tier3/procedures/t3_location_answers.h"

namespace {

using trkterm::SendOwnA6;

constexpr uint32_t kErrB1TooLong = 1324;
constexpr uint32_t kErrTestStatus = 1713;

constexpr uint8_t kInvalid = TRKAPP_TERM_INVALID;
constexpr uint8_t kNotNow = TRKAPP_TERM_NOT_NOW;
constexpr uint8_t kBadLength = TRKAPP_TERM_BAD_LENGTH;
// These two reasons go out through SendOwnA6, while the reasons above go out through Reply. They
// are separate numberings, so a code from one group must not be passed to the other function.
constexpr uint8_t kA6TooLong = 5;
constexpr uint8_t kA6Invalid = 6;

void Reply(uint8_t reason) { TRKAPP_SendErrorReply(reason); }

// The handlers that place a request treat anything but the accepted code alike: the terminal gets
// kNotNow, whatever the actual cause of the refusal.
bool Accepted(uint32_t result) { return result == TRKAPP_REQ_ACCEPTED; }

// ---- address fields

struct Field {
    // An offset from the start of the message, not a pointer, so callers compare it directly with
    // the message length.
    uint32_t end;         // first byte after the field
    uint8_t kind;         // descriptor kind 0..3
    uint8_t shortForm[3];
    // The two parts of the address; how many bits each one takes depends on the configured address
    // format.
    uint16_t high;
    uint16_t low;
};

enum class FieldResult { ok, shortMessage, invalid };

// Field layout: three address bytes, then a descriptor with the kind in its high nibble and the
// number n of extension bytes in its low nibble. With at = 1 and a descriptor of 0x13, the kind is
// 1, three extension bytes follow and the field ends at 1 + 4 + 3 = 8.
FieldResult ReadField(const uint8_t* m, uint32_t length, uint32_t at, Field* f) {
    // Tested before the descriptor is read; the second test below then covers the extension bytes,
    // whose number is known only from the descriptor.
    if (at + 4 > length) return FieldResult::shortMessage;
    const uint8_t descriptor = m[at + 3];
    const uint32_t n = descriptor & 0x0F;
    if (at + 4 + n > length) return FieldResult::shortMessage;
    f->kind = descriptor >> 4;
    std::memcpy(f->shortForm, m + at, 3);
    f->end = at + 4 + n;
    if (TRKAPP_GetAddressFormat() == TRK_ADDRESS_FORMAT_24BIT) {
        // Nine bits go to high and fifteen to low: bytes 12 85 03 (hex) give high = 0x24 | 1 =
        // 0x25 and low = 0x0503.
        f->high = static_cast<uint16_t>(m[at] << 1 | m[at + 1] >> 7);
        f->low = static_cast<uint16_t>((m[at + 1] & 0x7F) << 8 | m[at + 2]);
    } else {
        // Seven bits go to high and thirteen to low; the top bit of the first byte and the top
        // three of the second are ignored. Bytes 12 85 03 (hex) give high = 0x12 and low = 0x0503.
        f->high = m[at] & 0x7F;
        f->low = static_cast<uint16_t>((m[at + 1] & 0x1F) << 8 | m[at + 2]);
    }
    // Kind 3 carries its gateway in the first extension byte, which Target reads without a check
    // of its own, so a field without that byte must be refused here.
    if (f->kind > 3 || (f->kind == 3 && n == 0)) return FieldResult::invalid;
    return FieldResult::ok;
}

TRK_PackedAddress PackedOf(uint16_t high, uint16_t low) {
    return TRK_PackAddress(TRK_AddressParts{TRKAPP_GetAddressFormat(), high, low});
}

// Splits three bare address bytes just as ReadField does, for places where no descriptor follows
// them. A change to the bit split has to be made in both.
TRK_PackedAddress PackedShort(const uint8_t* b) {
    if (TRKAPP_GetAddressFormat() == TRK_ADDRESS_FORMAT_24BIT) {
        return PackedOf(static_cast<uint16_t>(b[0] << 1 | b[1] >> 7), static_cast<uint16_t>((b[1] & 0x7F) << 8 | b[2]));
    }
    return PackedOf(b[0] & 0x7F, static_cast<uint16_t>((b[1] & 0x1F) << 8 | b[2]));
}

// The target of the request from a field; the fleet flag 0x40 for kind 2,
// and for the request types that ask (fleetRule) an own-fleet ident.
void PutTarget(const Field& f, bool fleetRule, TRKAPP_CallRequest* r) {
    // Target handles kinds 1 and 3 itself, so the kinds that arrive here are 0 and 2, the two that
    // carry a plain trunked address.
    switch (f.kind) {
        case 0:
        case 2: {
            r->addressKind = TRKAPP_ADDR_TRUNKED;
            const TRK_PackedAddress p = PackedOf(f.high, f.low);
            r->address.trunked = TRKAPP_ReqTrunkedAddress{p.format, p.value};
            if (f.kind == 2) r->flags |= TRKAPP_REQF_GROUP;
            break;
        }
        default: break;
    }
    // Independent of the kind sent: under MPT1327 an address sent as kind 0 still becomes a group
    // call if it has the radio's own prefix and its ident lies in range 2.
    if (fleetRule && TRKAPP_GetAddressFormat() == TRK_ADDRESS_FORMAT_MPT1327 &&
        f.high == TRKAPP_GetOwnAddress().prefix && TRKAPP_IsInRange2(f.high, f.low)) {
        r->flags |= TRKAPP_REQF_GROUP;
    }
}

// Reads the field at `at` into the request. 0 ok, else the failure kind.
FieldResult Target(const uint8_t* m, uint32_t length, uint32_t at, bool fleetRule, TRKAPP_CallRequest* r,
                   uint32_t* end) {
    Field f{};
    const FieldResult result = ReadField(m, length, at, &f);
    // On failure neither the request nor *end is written, so the caller still sees the value it
    // put there.
    if (result != FieldResult::ok) return result;
    *end = f.end;
    // ReadField has already proved that the descriptor and its n extension bytes lie inside the
    // message, so both can be read again here without another length test.
    const uint32_t n = m[at + 3] & 0x0F;
    const uint8_t* ext = m + at + 4;
    switch (f.kind) {
        case 1: {
            // Dialled digits, two a byte, high nibble first; a final 0xF
            // marks an odd count.
            r->addressKind = f.low == 8101 ? TRKAPP_ADDR_PUBLIC_DIGITS : TRKAPP_ADDR_EXCHANGE_DIGITS;
            // Extension bytes 12 34 5F (hex) give 2 * 3 = 6, less one for the final F, so five
            // digits. With no extension bytes the count stays 0 and the last-byte test is skipped,
            // as there is no last byte to look at.
            uint32_t count = 2 * n;
            if (n > 0 && (ext[n - 1] & 0x0F) == 0x0F) --count;
            r->address.digits.count = static_cast<uint8_t>(count);
            // n comes from a nibble, so at most 15 bytes are copied. The filler nibble of an odd
            // number is copied too; the count is what excludes it.
            std::memcpy(r->address.digits.packed, ext, n);
            return FieldResult::ok;
        }
        case 3:
            r->addressKind = TRKAPP_ADDR_EXCHANGE_SHORT;
            r->address.exchange.extension = f.low;
            // The extension number comes from the address bytes, the gateway from the high nibble
            // of the first extension byte; the low nibble is ignored.
            r->address.exchange.gateway = static_cast<uint8_t>(ext[0] >> 4);
            return FieldResult::ok;
        default:
            PutTarget(f, fleetRule, r);
            return FieldResult::ok;
    }
}

// ---- the coding tables

struct CodingRow {
    uint8_t nibble;
    uint8_t kind;
};
// Used for received messages. Several nibbles may share a kind, for example 9 and 1 both give kind
// 1. Nibbles 12 and 13 have no row and so count as no coding, and nibble 7 is resolved through
// kExtendedToKind before this table is searched.
constexpr CodingRow kNibbleToKind[] = {{0, 0},  {8, 6},   {9, 1},  {1, 1}, {10, 2}, {2, 2}, {11, 3},
                                       {14, 8}, {15, 4},  {3, 7},  {4, 9}, {5, 5},  {6, 10}, {7, 11}};
// Indexed by the extra byte that follows coding nibble 7. Values without a row, such as 0, 2 and
// 3, are answered as no coding. The same table is searched in reverse by NibbleOfKind.
constexpr CodingRow kExtendedToKind[] = {{1, 11},  {4, 12},  {5, 13},  {6, 14},  {7, 15},  {8, 16},  {9, 17},
                                         {10, 18}, {11, 20}, {12, 21}, {13, 22}, {14, 23}, {15, 24}, {16, 28}};
// The sending direction, with one nibble per kind: kind 1 goes out as 9 although 1 is also
// understood on receipt. Kind 11 is left out, so it is sent in the extended form.
constexpr CodingRow kKindToNibble[] = {{0, 0}, {8, 6}, {9, 1}, {10, 2}, {11, 3}, {14, 8},
                                       {15, 4}, {3, 7}, {4, 9}, {5, 5}, {6, 10}};

// ---- length limits

bool WithinLimits(uint32_t kind, uint32_t bytes, uint8_t usedBits) {
    // Must come first: with no bytes, the subtraction below would wrap to a huge unsigned number
    // whenever usedBits is under 8.
    if (bytes == 0) return false;
    // All bytes but the last count in full and the last counts usedBits. Three bytes with 4 used
    // bits give 4 + 24 - 8 = 20 bits.
    const uint32_t bits = usedBits + 8 * bytes - 8;
    const TRKAPP_OptionsRecord& o = *TRKAPP_GetOptionsRecord();
    if (kind >= 1 && kind <= 5) {
        // With unit 1 the text limit counts characters: 4, 5 or 7 bits each for kinds 1, 2 and 3,
        // and one byte each for kinds 4 and 5. The division drops a partial character, so 20 bits
        // of kind 3 count as 2. With another unit the same limit is compared with the number of
        // bits.
        if (o.textSizeUnit == 1) {
            uint32_t characters = bytes;
            if (kind == 1) characters = bits / 4;
            if (kind == 2) characters = bits / 5;
            if (kind == 3) characters = bits / 7;
            return characters <= o.maxTextSize;
        }
        return bits <= o.maxTextSize;
    }
    return bits <= o.maxDataBits;
}

// ---- handlers (m: the whole message, n: its length, already checked
// against the table)

void OnReset(const uint8_t* m, uint32_t) {
    // The second byte has to be this character for the reset to go ahead; a message of the right
    // length with another byte there is still answered with the length error.
    if (m[1] != '^') {
        Reply(kBadLength);
        return;
    }
    PERS_SetResetReasonFromNv();
    SIG_AnnounceShutdown();
}

// The table guarantees three bytes, so m[1] and m[2] can be read. Opening a session needs 0 then
// 1, and the bytes after them go along, possibly none. A first byte of 0 with any other second
// byte ends in the invalid answer.
void OnSession01(const uint8_t* m, uint32_t n) {
    if (m[1] == 0 && m[2] == 1) {
        TRKAPP_OpenTerminalSession(m + 3, n - 3);
    } else if (m[1] == 1) {
        TRK_SetDataTerminalOption(m[2]);
    } else {
        Reply(kInvalid);
    }
}

void OnCommand08(const uint8_t* m, uint32_t n) { TRKAPP_HandleCommand08(m, n); }
// Has its row so that a four-byte 0x19 message is accepted and traced without any action, instead
// of being answered as an unknown type.
void OnNothing(const uint8_t*, uint32_t) {}
void OnSessionCommand(const uint8_t* m, uint32_t n) { TRKAPP_HandleSessionCommand(m, n); }
void OnSessionData(const uint8_t* m, uint32_t n) { TRKAPP_HandleSessionData(m, n); }

// Handed to the location handler as its way to answer. It puts the type byte 0x09 in front and
// cuts the body to 63 bytes so that the whole fits the 64-byte buffer.
void LocationReply(const uint8_t* body, uint32_t length) {
    uint8_t m[64] = {0x09};
    if (length > sizeof m - 1) length = sizeof m - 1;
    std::memcpy(m + 1, body, length);
    TRKAPP_SendToTerminal(m, length + 1);
}

void OnLocation(const uint8_t* m, uint32_t n) {
    TRKAPP_TerminalLocationHandler* handler = trkterm::LocationHandler();
    const uint8_t kind = m[1];
    // Total message length by kind. The table gives just a minimum of two bytes for this type, so
    // the exact length is settled here. The test of kind against 4 has to stand before the lookup
    // to keep the index inside the array.
    static constexpr uint8_t kLength[5] = {3, 5, 5, 2, 3};
    if (handler == nullptr || kind > 4 || n != kLength[kind]) {
        Reply(kBadLength);
        return;
    }
    // Kind 3 is two bytes long and has no value byte, so it passes 0.
    const uint8_t value = n > 2 ? m[2] : 0;
    // Kinds 1 and 2 are five bytes long, which puts a signed big-endian number in bytes 3 and 4:
    // FF FE (hex) becomes -2.
    const int16_t number = kind == 1 || kind == 2 ? static_cast<int16_t>(be::Get16(m + 3)) : 0;
    handler(kind, value, number, &LocationReply);
}

void OnLocationTrigger(const uint8_t* m, uint32_t) { T3_PostLocationTrigger(m[1] & 1); }

void OnStatusSend(const uint8_t* m, uint32_t n) {
    TRKAPP_CallRequest r{};
    uint32_t end = 0;
    // The field starts at byte 1, after the type. Its descriptor is therefore byte 4, the same
    // byte whose low nibble Receive adds to the expected length.
    const FieldResult f = Target(m, n, 1, false, &r, &end);
    if (f == FieldResult::shortMessage) {
        Reply(kBadLength);
        return;
    }
    if (f == FieldResult::invalid) {
        Reply(kInvalid);
        return;
    }
    // Exactly one byte, the status, may follow the field. Without extension bytes the field ends
    // at 5 and the message is 6 bytes long.
    if (end + 1 != n) {
        Reply(kBadLength);
        return;
    }
    const uint8_t status = m[end];
    if (status > TRKAPP_GetOptionsRecord()->maxStatus) {
        Reply(kInvalid);
        return;
    }
    r.type = TRKAPP_REQ_STATUS;
    r.status = status;
    if (!Accepted(TRKAPP_RequestForTerminal(TRKAPP_TERM_STATUS, &r))) Reply(kNotNow);
}

// Walks the message with end as a cursor: address field, a flag byte for type 0x83, the coding
// byte, a further byte for coding nibble 7, then the data. Each optional part moves the cursor, so
// its bound is tested again before every read.
void OnDataMessage(const uint8_t* m, uint32_t n) {
    TRKAPP_CallRequest r{};
    uint32_t end = 0;
    const FieldResult f = Target(m, n, 1, true, &r, &end);
    if (f == FieldResult::shortMessage) {
        Reply(kBadLength);
        return;
    }
    if (f == FieldResult::invalid) {
        SendOwnA6(kA6Invalid);
        return;
    }
    if (m[0] == 0x83) {
        if (end >= n) {
            Reply(kBadLength);
            return;
        }
        if ((m[end] & 0x40) != 0) r.flags |= TRKAPP_REQF_GROUP;
        ++end;
    }
    if (end >= n) {
        Reply(kBadLength);
        return;
    }
    // The high nibble selects the coding and the low three bits hold the used bits of the last
    // data byte less one. Bit 3 has to be clear.
    const uint8_t coding = m[end++];
    if ((coding & 0x08) != 0) {
        SendOwnA6(kA6Invalid);
        return;
    }
    if (TRKAPP_HasRequestOp5() == 0) {
        Reply(kInvalid);
        return;
    }
    const uint8_t nibble = coding >> 4;
    uint8_t extended = 0;
    if (nibble == 7) {
        if (end >= n) {
            Reply(kBadLength);
            return;
        }
        extended = m[end++];
    }
    const uint32_t kind = trkterm::KindOfNibble(nibble, extended);
    // Kind 8, coding nibble 14, is accepted in a 0x83 message under any protocol, but in the other
    // two types only when the stored protocol is MPT1327.
    if (kind == TRKAPP_DATA_KIND_NO_CODING ||
        (kind == 8 && m[0] != 0x83 && TRKAPP_GetStoredProtocol() != TRKAPP_PROTOCOL_MPT1327)) {
        SendOwnA6(kA6Invalid);
        return;
    }
    const uint32_t bytes = n - end;
    // Gives 1 to 8. A coding byte of 0x93 means kind 1 with 4 used bits, so three data bytes make
    // 20 bits, or five characters of 4 bits.
    const uint8_t used = static_cast<uint8_t>((coding & 7) + 1);
    // The size test bounds the copy into r.text below and must stay ahead of it. A message without
    // data bytes is refused here too, since WithinLimits returns false for zero, and so gets the
    // too-long reason.
    if (bytes > TRKAPP_TEXT_DATA_SIZE || !WithinLimits(kind, bytes, used)) {
        SendOwnA6(kA6TooLong);
        return;
    }
    r.type = TRKAPP_REQ_SHORT_DATA;
    TRKAPP_ReqSetU32(&r, TRKAPP_REQ_DATA_AT, kind);
    std::memcpy(r.text, m + end, bytes);
    r.textLength = static_cast<uint16_t>(bytes);
    TRKAPP_ReqSetU16(&r, TRKAPP_REQ_DATA_VALUE_AT, used);
    if (!Accepted(TRKAPP_RequestForTerminal(TRKAPP_TERM_DATA_MESSAGE, &r))) Reply(kNotNow);
}

void OnShortStatus(const uint8_t* m, uint32_t n) {
    TRKAPP_CallRequest r{};
    uint32_t end = 0;
    const FieldResult f = Target(m, n, 1, true, &r, &end);
    if (f == FieldResult::shortMessage || end + 1 != n) {
        Reply(kBadLength);
        return;
    }
    // Translates the terminal's code to the value the request carries: code 2 becomes 1 and code
    // 10 becomes 27. Code 8 has no counterpart and is refused through the -1. The range test
    // precedes the lookup, so the index stays within the table.
    static constexpr int8_t kMap[11] = {6, 10, 1, 3, 4, 7, 9, 5, -1, 11, 27};
    const uint8_t k = m[end];
    if (f == FieldResult::invalid || k > 10 || kMap[k] < 0) {
        SendOwnA6(kA6Invalid);
        return;
    }
    r.type = TRKAPP_REQ_STATUS;
    TRKAPP_ReqSetU32(&r, TRKAPP_REQ_TYPE_WORD_AT, static_cast<uint32_t>(kMap[k]));
    if (!Accepted(TRKAPP_RequestForTerminal(TRKAPP_TERM_SHORT_STATUS, &r))) Reply(kNotNow);
}

void OnGroupList(const uint8_t* m, uint32_t n) {
    TRKAPP_CallRequest r{};
    uint32_t end = 0;
    // Tested before the address is read, so under any other protocol even a malformed message gets
    // the A6 answer and not a length error.
    if (TRKAPP_GetStoredProtocol() != TRKAPP_PROTOCOL_TIER3) {
        SendOwnA6(kA6Invalid);
        return;
    }
    const FieldResult f = Target(m, n, 1, true, &r, &end);
    if (f == FieldResult::shortMessage || end >= n) {
        Reply(kBadLength);
        return;
    }
    const uint8_t kind = m[end++];
    if (f == FieldResult::invalid || kind > 3) {
        SendOwnA6(kA6Invalid);
        return;
    }
    // The request's text area serves as a plain byte buffer here: the list kind first, then
    // whatever that kind needs, with used counting the bytes written so far.
    uint8_t* data = reinterpret_cast<uint8_t*>(r.text);
    uint32_t used = 0;
    data[used++] = kind;
    if (kind == 0 || kind == 3) {
        if (end + 2 > n) {
            Reply(kBadLength);
            return;
        }
        // Any non-zero value from the terminal is passed on as 1.
        data[used++] = m[end] != 0 ? 1 : 0;
        data[used++] = m[end + 1] != 0 ? 1 : 0;
        end += 2;
        const uint32_t rest = n - end;
        if (kind == 0) {
            // Whole three-byte addresses are needed, so the limit of 47 amounts to 45 bytes or 15
            // addresses. An empty list passes.
            if (rest % 3 != 0 || rest > 47) {
                Reply(kBadLength);
                return;
            }
            for (uint32_t i = 0; i < rest / 3; ++i) {
                const TRK_PackedAddress p = PackedShort(m + end + 3 * i);
                // Each address grows from three bytes to five: its index, then the packed value in
                // big-endian order. Fifteen addresses fill 75 bytes after the three already
                // written.
                data[used++] = static_cast<uint8_t>(i);
                be::Put32(data + used, p.value);
                used += 4;
            }
        } else {
            // The first test has to lead: with fewer than four bytes the subtraction would wrap
            // and m[end + 3] would lie past the message. After the four-byte head up to 41 bytes
            // may follow, and their number must be even when the head's last byte is non-zero.
            if (rest < 4 || rest - 4 > 41 || (m[end + 3] != 0 && ((rest - 4) & 1) != 0)) {
                Reply(kBadLength);
                return;
            }
            std::memcpy(data + used, m + end, rest);
            used += rest;
        }
    } else if (kind == 1) {
        data[used++] = 255;
    }
    r.textLength = static_cast<uint16_t>(used);
    r.type = TRKAPP_REQ_SHORT_DATA;
    if (!Accepted(TRKAPP_RequestForTerminal(TRKAPP_TERM_GROUP_LIST, &r))) Reply(kNotNow);
}

// Must not read the message: Receive lets type 0x86 through as a single byte.
void OnPause(const uint8_t*, uint32_t) { TRKAPP_SetPause(0); }

// Bits 3..6 of the option byte: the services asked for; 0 when invalid.
uint32_t ServiceOf(uint8_t option) {
    switch (option & 0x78) {
        // No service bit means all four services: 0x1E is 2 | 4 | 8 | 0x10. A single bit is the
        // option bit shifted down by two, so 0x20 gives 8. Two or more bits together fall to the
        // default and are refused by the callers.
        case 0: return 0x1E;
        case 8: return 2;
        case 16: return 4;
        case 32: return 8;
        case 64: return 0x10;
        default: return 0;
    }
}

void OnModify(const uint8_t* m, uint32_t n) {
    TRKAPP_CallRequest r{};
    uint32_t end = 0;
    FieldResult f = Target(m, n, 1, false, &r, &end);
    if (f == FieldResult::shortMessage || end >= n) {
        Reply(kBadLength);
        return;
    }
    if (f == FieldResult::invalid) {
        Reply(kInvalid);
        return;
    }
    const uint8_t option = m[end++];
    const uint32_t service = ServiceOf(option);
    if (service == 0) {
        Reply(kInvalid);
        return;
    }
    // A clear bit 0 announces a second address field directly after the option byte. It is read
    // into a request of its own so that it cannot overwrite the first target.
    if ((option & 1) == 0) {
        TRKAPP_CallRequest second{};
        uint32_t secondEnd = 0;
        f = Target(m, n, end, false, &second, &secondEnd);
        if (f == FieldResult::shortMessage) {
            Reply(kBadLength);
            return;
        }
        if (f == FieldResult::invalid) {
            Reply(kInvalid);
            return;
        }
        r.secondValid = 1;
        r.secondParty = second.address.trunked;
    }
    TRKAPP_ReqSetU32(&r, TRKAPP_REQ_MODIFY_WORD_AT, service);
    TRKAPP_ReqSetU8(&r, TRKAPP_REQ_MODIFY_FLAGS_AT, option);
    if (!Accepted(TRKAPP_RequestForTerminal(TRKAPP_TERM_MODIFY, &r))) Reply(kNotNow);
}

// The talkgroup list is accepted only for a stored protocol that is never
// set: every one is answered as invalid.
void OnTalkgroupList(const uint8_t*, uint32_t) { SendOwnA6(kA6Invalid); }

// The current call record is a Tier III call of sub-kind 1 with flag 0x40.
bool ExtendedRefused() {
    if (TRKAPP_GetStoredProtocol() != TRKAPP_PROTOCOL_TIER3) return false;
    const TRKAPP_CallRequest* current = TRKAPP_GetCurrentCallRecord();
    return current != nullptr && current->include == 1 && (current->flags & 0x40) != 0;
}

// Common entry test of both data block types. Without the capability bit the block is dropped with
// no answer; without a data call in progress the terminal is told kNotNow. Either way the caller
// just returns, since any reply has been sent. Flag 0x20 is the one OnCallSetup tests before it
// starts a data call.
bool DataCallGate() {
    if ((TRKAPP_GetOptionsRecord()->capabilities & 0x10) == 0) return false;  // dropped
    if ((trkterm::DataFlags() & 0x20) == 0) {
        Reply(kNotNow);
        return false;
    }
    return true;
}

void OnDataCallBlock(const uint8_t* m, uint32_t n) {
    if (!DataCallGate()) return;
    // The table promises just three bytes, so the length test has to come before the header bytes
    // 4 to 7 are looked at.
    if (n < 8 || (m[4] & 3) != 0 || (m[5] & 3) == 3 || m[6] != 0 || m[7] != 0) {
        Reply(kBadLength);
        return;
    }
    // Low bits of 3 were refused above, so the mode is 0 to 2, or 4 to 6 once bit 2 adds four. A
    // value of 5 in m[5] gives mode 1 + 4 = 5 and a limit of 1004 data bytes. The zero at index 3
    // just fills the gap.
    uint32_t mode = m[5] & 3;
    if ((m[5] & 4) != 0) {
        if (ExtendedRefused()) {
            Reply(kInvalid);
            return;
        }
        mode += 4;
    }
    static constexpr uint16_t kLimit[7] = {752, 1130, 1508, 0, 626, 1004, 1382};
    const uint32_t length = n - 8;
    if (length > kLimit[mode]) {
        Reply(kBadLength);
        return;
    }
    TRKAPP_SendDataBlock(PackedShort(m + 1), mode, 0, 8, m, m + 8, static_cast<uint16_t>(length), 0, 0);
}

void OnRawDataBlock(const uint8_t* m, uint32_t n) {
    if (!DataCallGate()) return;
    // Four header bytes, the type and the address, leave at most 749 data bytes. Unlike the block
    // with the eight-byte header, no header is passed on.
    if (n < 4 || n > 753) {
        Reply(kBadLength);
        return;
    }
    TRKAPP_SendDataBlock(PackedShort(m + 1), 0, 0, 0, nullptr, m + 4, static_cast<uint16_t>(n - 4), 0, 0);
}

// The called address in the terminal's long form, kept until the next
// call set-up: kind-and-length byte, own prefix, body.
void HoldTarget(const TRKAPP_CallRequest& r) {
    uint8_t b[16];
    // Starts past the first two bytes, which are filled in last because the first one needs the
    // final length.
    uint32_t n = 2;
    const uint8_t prefix = static_cast<uint8_t>(TRKAPP_GetOwnAddress().prefix);
    uint8_t kind = 0;
    switch (r.addressKind) {
        case TRKAPP_ADDR_TRUNKED: {
            kind = 4;
            b[n++] = 0x53;
            TRKAPP_TerminalShortForm(TRK_PackedAddress{r.address.trunked.format, r.address.trunked.value}, b + n);
            n += 3;
            break;
        }
        case TRKAPP_ADDR_PUBLIC_DIGITS:
        case TRKAPP_ADDR_EXCHANGE_DIGITS: {
            kind = r.addressKind == TRKAPP_ADDR_PUBLIC_DIGITS ? 3 : 5;
            b[n++] = 0x1F;
            b[n++] = r.addressKind == TRKAPP_ADDR_PUBLIC_DIGITS ? 0xA5 : 0xA6;
            // Rounds up, so five digits take three bytes. The cap below keeps the whole within 16
            // bytes, and with it n - 1 within the low nibble of the first byte.
            uint32_t bytes = (r.address.digits.count + 1u) / 2;
            if (bytes > sizeof b - n) bytes = sizeof b - n;
            std::memcpy(b + n, r.address.digits.packed, bytes);
            n += bytes;
            break;
        }
        case TRKAPP_ADDR_EXCHANGE_SHORT:
            kind = 6;
            b[n++] = 0x44;
            b[n++] = prefix;
            be::Put16(b + n, r.address.exchange.extension);
            n += 2;
            b[n++] = static_cast<uint8_t>(r.address.exchange.gateway << 4);
            break;
        // Any other kind of address clears the held one, so that no address of an earlier call
        // stays behind.
        default: TRKAPP_HoldCalledAddress(nullptr, 0); return;
    }
    // The low nibble counts the bytes after this one. A trunked address is 6 bytes in all and
    // gives 0x45; an exchange extension is 7 bytes and gives 0x66.
    b[0] = static_cast<uint8_t>(kind << 4 | (n - 1));
    b[1] = prefix;
    TRKAPP_HoldCalledAddress(b, n);
}

void OnCallSetup(const uint8_t* m, uint32_t n) {
    TRKAPP_CallRequest r{};
    uint32_t end = 0;
    const FieldResult f = Target(m, n, 1, true, &r, &end);
    if (f == FieldResult::shortMessage || end >= n) {
        Reply(kBadLength);
        return;
    }
    if (f == FieldResult::invalid) {
        Reply(kInvalid);
        return;
    }
    const uint8_t o = m[end];
    if (end + 1 != n) {
        Reply(kBadLength);
        return;
    }
    if ((o & 0x40) != 0) {
        Reply(kInvalid);
        return;
    }
    const bool priority = m[0] == 0xA5;
    if (priority) r.flags |= TRKAPP_REQF_EMERGENCY;
    // Bit 0x20 sets two request flags at once, 0x100 and 0x40.
    if ((o & 0x20) != 0) r.flags |= 0x140;
    if ((o & 0x80) != 0) r.flags |= 0x200;
    r.type = TRKAPP_REQ_CALL;
    // From here on a refused call leaves no address held. The refusals above leave the earlier one
    // in place. The new address is held only once the request has been accepted.
    TRKAPP_HoldCalledAddress(nullptr, 0);
    // Bit 0x10 asks for a data call. This branch returns in every case, so the voice rules below
    // do not apply to it.
    if ((o & 0x10) != 0) {
        if (TRKAPP_GetOptionsRecord()->callSetupAllowed == 0) {
            Reply(kInvalid);
            return;
        }
        if ((trkterm::DataFlags() & 0x20) != 0) {
            Reply(kNotNow);
            return;
        }
        // Bit 0 exchanges flag 0x100 for 0x40, even if bit 0x20 has just set both.
        if ((o & 1) != 0) r.flags = static_cast<uint16_t>((r.flags | 0x40) & ~0x100);
        // Raised before the request so that it is already in force while the request runs, and
        // taken back if the request is refused; otherwise the state would show a data call that
        // was not started.
        trkterm::SetDataCallFlag(true);
        if (!Accepted(TRKAPP_RequestForTerminal(TRKAPP_TERM_DATA_CALL, &r))) {
            trkterm::SetDataCallFlag(false);
            Reply(kNotNow);
            return;
        }
        HoldTarget(r);
        return;
    }
    // All three low bits set ask for the conditional call. It needs the option, bit 0x20 clear and
    // a stored protocol other than MPT1327.
    if ((o & 7) == 7) {
        if (!TRKAPP_IsOption807() || (o & 0x20) != 0 || TRKAPP_GetStoredProtocol() == TRKAPP_PROTOCOL_MPT1327) {
            Reply(kInvalid);
            return;
        }
        r.flags |= TRKAPP_REQF_CONDITION;
    }
    if (!priority && (o & 0x08) == 0) {
        // The two low bits choose the option value: 3 gives 2, 2 gives 1, and 0 or 1 gives 3. A
        // priority call, or option bit 0x08, skips this and leaves the flags as they are.
        const uint16_t service = (o & 3) == 3 ? 2 : (o & 2) != 0 ? 1 : 3;
        r.flags = static_cast<uint16_t>((r.flags & ~TRKAPP_REQF_OPTION_MASK) | service);
    }
    const uint32_t result = priority ? TRKAPP_RequestPriorityVoiceCall(&r) : TRKAPP_RequestVoiceCall(&r);
    if (!Accepted(result)) {
        Reply(kNotNow);
        return;
    }
    HoldTarget(r);
}

void OnServiceCall(const uint8_t* m, uint32_t n) {
    TRKAPP_CallRequest r{};
    uint32_t end = 0;
    const FieldResult f = Target(m, n, 1, false, &r, &end);
    if (f == FieldResult::shortMessage || end + 1 != n) {
        Reply(kBadLength);
        return;
    }
    const uint8_t o = m[end];
    const uint32_t service = ServiceOf(o);
    if (f == FieldResult::invalid || service == 0) {
        Reply(kInvalid);
        return;
    }
    // Bit 1 chooses between clearing and setting, and the mask says for which services: option
    // 0x22 clears service 8 alone, while 0x00 sets all four.
    r.type = (o & 2) != 0 ? TRKAPP_REQ_SELECTOR_CLEAR : TRKAPP_REQ_SELECTOR_SET;
    r.selectorMask = static_cast<uint8_t>(service);
    // Kind 4 with bit 0 clear keeps the current target.
    r.cancel = (o & 2) == 0 && (o & 1) == 0 ? 1 : 0;
    TRKAPP_HoldCalledAddress(nullptr, 0);
    if (!Accepted(TRKAPP_RequestForTerminal(TRKAPP_TERM_SERVICE_CALL, &r))) {
        Reply(kNotNow);
        return;
    }
    HoldTarget(r);
}

// ---- queries

void SendIdentity() {
    uint8_t code[6];
    TRK_GetNetSiteCode(code);
    uint8_t m[12] = {0xB0};
    TRKAPP_TerminalShortForm(trkterm::OwnAddress(), m + 1);
    m[4] = code[3];
    // Two parts of the code share this byte: code[0] in the low nibble and code[4] in the high
    // one. Values 2 and 3 give 0x32.
    m[5] = static_cast<uint8_t>(code[0] | code[4] << 4);
    m[6] = code[1];
    m[7] = code[2];
    m[8] = 0xFE;
    m[9] = 0x00;
    // Tells the terminal how the address bytes 1 to 3 are to be split.
    m[10] = TRKAPP_GetAddressFormat() == TRK_ADDRESS_FORMAT_24BIT ? 1 : 0;
    m[11] = 0xEF;
    TRKAPP_SendToTerminal(m, sizeof m);
}

void PutBound(uint8_t* out, uint16_t ident, bool low, uint32_t range) {
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    TRKAPP_TerminalShortForm(PackedOf(own.prefix, ident), out);
    // Under MPT1327 the prefix takes just seven bits of the first byte, so the top bit is free to
    // mark, on the low bound, a range whose flag is not set. In the 24-bit format that bit belongs
    // to the address.
    if (low && TRKAPP_GetAddressFormat() == TRK_ADDRESS_FORMAT_MPT1327 && !TRKAPP_ListIsRangeFlagSet(range)) {
        out[0] |= 0x80;
    }
}

void SendRanges() {
    uint8_t m[160] = {0xB1};
    uint32_t n = 1;
    TRKAPP_TerminalShortForm(trkterm::OwnAddress(), m + n);
    n += 3;
    PutBound(m + n, TRKAPP_GetRange1Low(), true, 1);
    PutBound(m + n + 3, TRKAPP_GetRange1High(), false, 1);
    PutBound(m + n + 6, TRKAPP_GetRange2Low(), true, 2);
    PutBound(m + n + 9, TRKAPP_GetRange2High(), false, 2);
    n += 12;
    TRK_PackedAddress list[32];
    const uint32_t count = TRKAPP_ListGetGroupList(list, 32);
    for (uint32_t i = 0; i < count; ++i, n += 3) TRKAPP_TerminalShortForm(list[i], m + n);
    // The fixed part is 16 bytes and each group adds three, so the 32 groups asked for end at 112.
    // A larger list has to be weighed against both this limit of 140, reached after 41 groups, and
    // the 160-byte buffer.
    if (n > 140) {
        SYSERR_Report(kErrB1TooLong, SYSERR_HERE(), n, 140);
        return;
    }
    TRKAPP_SendToTerminal(m, n);
}

void SendIndicationReport() {
    const uint32_t bits = TRKAPP_GetIndicationBits();
    uint8_t flags = 0x04;
    // Both bits are reported inverted: a clear bit sets its flags. With both clear and the mode
    // off the byte is 0x04 | 0x80 | 0x78 = 0xFC; with both set it is 0x04.
    if ((bits & 2) == 0) flags |= 0x80;
    if ((bits & 1) == 0) flags |= 0x78;
    if (TRKAPP_IsIndicationModeOn() != 0) flags |= 0x02;
    const uint8_t m[5] = {0xB3, flags, 0, 0, 0xEF};
    TRKAPP_SendToTerminal(m, sizeof m);
}

void SendListValues() {
    uint16_t a = 0;
    uint16_t b = 0;
    TRKAPP_ListGetTerminalValues(&a, &b);
    uint8_t m[5] = {0xB5};
    be::Put16(m + 1, a);
    be::Put16(m + 3, b);
    TRKAPP_SendToTerminal(m, sizeof m);
}

uint32_t Serial() {
    uint32_t serial = 0;
    // A failed read counts as serial number 0, so the serial number queries still get an answer.
    if (!DB_GetRadioSerialNumber(&serial)) serial = 0;
    return serial;
}

// Copies at most max characters without a terminator and returns how many, so that the caller can
// advance its length. A null text adds nothing.
uint32_t PutText(uint8_t* out, const char* text, uint32_t max) {
    uint32_t n = 0;
    while (text != nullptr && text[n] != 0 && n < max) {
        out[n] = static_cast<uint8_t>(text[n]);
        ++n;
    }
    return n;
}

// Query 132: the test command "411" through the console parser and the
// PERS command table; the reply's status comes back as 0x07 0x00. The
// console's replies come here until the command's final part.
constexpr uint32_t kTestCommand = 170;  // typed as 411

void OnTestCommandReply(const OS_Message* msg) {
    const auto* reply = reinterpret_cast<const SICCTM_Reply*>(msg);
    // Replies to other commands and the earlier parts of this one are passed over, leaving the
    // hook in place to wait for the final part.
    if (reply->body.command != kTestCommand || reply->body.final_part == 0) return;
    // Removed once the final part has come, so one test command yields one answer to the terminal.
    CONSOLE_SetReplyHook(nullptr);
    const uint32_t status = reply->body.status;
    // An unexpected status is reported but still sent, cut to its low byte.
    if (status > 5) SYSERR_Report(kErrTestStatus, SYSERR_HERE(), status, 0);
    const uint8_t m[3] = {0x07, 0x00, static_cast<uint8_t>(status)};
    TRKAPP_SendToTerminal(m, sizeof m);
}

void RunTestCommand() {
    SICCTM_Request request{};
    if (CONSOLE_ParseCommandLine("411", &request) != CONSOLE_PARSE_OK) return;
    // Installed before the command is dispatched so that a reply produced during the dispatch is
    // not missed. If parsing fails the hook is not touched and the terminal gets no answer.
    CONSOLE_SetReplyHook(&OnTestCommandReply);
    SICCTM_DispatchPersCommand(&request);
}

void OnQuery(const uint8_t* m, uint32_t) {
    const uint8_t q = m[1];
    switch (q) {
        case 0: SendIdentity(); return;
        case 1: SendRanges(); return;
        case 2: SendIndicationReport(); return;
        case 3: TRKAPP_SendTerminalStatus(); return;
        case 4: SendListValues(); return;
        default: break;
    }
    if (q < 128 || q > 135) {
        Reply(kInvalid);
        return;
    }
    // Queries 0 to 4 have been answered above without this test; the ones from 128 up are dropped
    // in silence while the link is down.
    if (!TRKAPP_IsTerminalLinkUp()) return;
    uint8_t a[40] = {0x06};
    // Leaves room for the two leading bytes. The second is a sub-code that each case sets; query
    // 135 replaces the first one as well.
    uint32_t n = 2;
    switch (q) {
        case 128: {
            a[1] = 0x00;
            char text[12];
            std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(Serial()));
            n += PutText(a + n, text, 10);
            break;
        }
        case 129: {
            a[1] = 0x01;
            char text[12];
            const int digits = std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(Serial()));
            int i = 0;
            // Packs the decimal digits two to a byte, right-aligned: with an odd count the first
            // digit gets a byte of its own. 12345 becomes 01 23 45 (hex).
            if ((digits & 1) != 0) a[n++] = static_cast<uint8_t>(text[i++] - '0');
            for (; i + 1 < digits; i += 2) {
                a[n++] = static_cast<uint8_t>((text[i] - '0') << 4 | (text[i + 1] - '0'));
            }
            break;
        }
        case 130:
            a[1] = 0x02;
            be::Put32(a + n, Serial());
            n += 4;
            break;
        case 131:
            a[1] = 0x03;
            // Thirty characters and the two leading bytes make 32, within the limit of 33 tested
            // before sending.
            n += PutText(a + n, OS_GetFirmwareText(), 30);
            break;
        case 133:
            a[1] = 0x04;
            n += PutText(a + n, OS_GetBoardInfo(), 30);
            break;
        // This query and 134 have their answers sent elsewhere, so they return instead of reaching
        // the common send below.
        case 132: RunTestCommand(); return;
        case 134: trkterm::SendListPosition(); return;
        case 135: {
            uint8_t x = 0;
            uint16_t y = 0;
            uint16_t z = 0;
            TRKAPP_ListGetTerminal135(&x, &y, &z);
            a[0] = 0x07;
            a[1] = 0x02;
            a[n++] = x;
            be::Put16(a + n, y);
            be::Put16(a + n + 2, z);
            n += 4;
            break;
        }
        default: break;
    }
    if (n > 33) return;
    TRKAPP_SendToTerminal(a, n);
}

void OnAlertSound(const uint8_t* m, uint32_t) {
    // Bit 1 switches the indication; bit 0 is looked at only when it is switched on.
    if ((m[1] & 2) == 0) {
        TRKAPP_Indicate11Off();
        return;
    }
    TRKAPP_Indicate11On();
    TRKAPP_OnTerminalAlertBit(m[1] & 1);
}

void OnIndicationControl(const uint8_t* m, uint32_t) {
    const uint8_t b = m[1];
    if ((b & 0x02) != 0 && (b & 0x80) == 0) {
        Reply(kInvalid);
        return;
    }
    const bool wantOn = (b & 0x02) != 0;
    const bool on = TRKAPP_IsIndicationModeOn() != 0;
    // The mode is changed first, and only if it differs. If that fails, the masks stay as they
    // were and no report is sent.
    if (on != wantOn && !TRKAPP_SetIndicationModeOn(wantOn ? 1 : 0)) {
        Reply(kInvalid);
        return;
    }
    // Read after the mode change, so the decisions below start from the bits as they stand then.
    const uint32_t bits = TRKAPP_GetIndicationBits();
    const bool b0 = (bits & 1) != 0;
    const bool b1 = (bits & 2) != 0;
    const bool b7 = (b & 0x80) != 0;
    const bool b6 = (b & 0x40) != 0;
    // Follows the inverted sense of SendIndicationReport: bit 7 asks for mask 2 to be off and bit
    // 6 for mask 1 to be off, a clear bit for the reverse. Mask 2 is switched on only while the
    // indication mode is off, in both branches that can do so.
    if (b7 && b6) {
        TRKAPP_SetIndicationMask(1, 0);
        TRKAPP_SetIndicationMask(2, 0);
    } else if (b7) {
        if (b1) TRKAPP_SetIndicationMask(2, 0);
        if (!b0) TRKAPP_SetIndicationMask(1, 1);
    } else if (b6) {
        if (!b1 && TRKAPP_IsIndicationModeOn() == 0) TRKAPP_SetIndicationMask(2, 1);
        if (b0) TRKAPP_SetIndicationMask(1, 0);
    } else if (TRKAPP_IsIndicationModeOn() != 0) {
        TRKAPP_SetIndicationMask(1, 1);
    } else {
        TRKAPP_SetIndicationMask(1, 1);
        TRKAPP_SetIndicationMask(2, 1);
    }
    SendIndicationReport();
}

// Type 0xB4 is in the table, so it is answered as invalid and not as an unknown type.
void OnErrorReply(const uint8_t*, uint32_t) { Reply(kInvalid); }
void OnListCommand(const uint8_t* m, uint32_t n) { TRKAPP_ListHandleTerminalB5(m, n); }

// Builds the message in a heap block and sends it to the PERS task. The block is not freed here,
// as it leaves with OS_ForwardMessage. The node identity is written twice, at bytes 8 and 10, and
// the code fills the last four of the 16 bytes.
void Mute(uint32_t code) {
    auto* msg = static_cast<uint8_t*>(OS_Malloc(16));
    OS_Message header{16, 0x1CA1, OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(msg, &header, sizeof header);
    const uint8_t node = OS_GetLocalNodeId();
    msg[8] = node;
    msg[9] = 0;
    msg[10] = node;
    msg[11] = 0;
    be::Put32(msg + 12, code);
    OS_ForwardMessage(OS_TASK_PERS, 0x1CA1, reinterpret_cast<OS_Message*>(msg));
}

void OnVolume(const uint8_t* m, uint32_t) {
    // The low two bits are the operation, 1 for up, 2 for down and 3 for a set level; 0 does
    // nothing. The high nibble is the level.
    const uint8_t op = m[2] & 3;
    const uint8_t level = m[2] >> 4;
    bool acted = false;
    if ((m[1] & 1) != 0 && op != 0) {
        const uint32_t v = PERS_GetVolume();
        // One step is 17 because the sixteen levels span the full byte: 15 * 17 = 255 and level 8
        // gives 136. Steps stop at the ends, so 250 goes up to 255 and 10 goes down to 0.
        if (op == 1) PERS_SetVolume(static_cast<uint8_t>(v + 17 > 255 ? 255 : v + 17));
        if (op == 2) PERS_SetVolume(static_cast<uint8_t>(v < 17 ? 0 : v - 17));
        if (op == 3) PERS_SetVolume(static_cast<uint8_t>(level * 17));
        acted = true;
    }
    if ((m[1] & 2) != 0 && op != 0) {
        // With the mute bit, operation 1 or a set level above 0 sends 13, and operation 2 or level
        // 0 sends 12. Both bits of m[1] may be set, and then volume and mute are both acted on.
        const bool mute = op == 1 || (op == 3 && level > 0);
        Mute(mute ? 13 : 12);
        acted = true;
    }
    if (!acted) Reply(kInvalid);
}

constexpr uint32_t kDialMax = 135;

// Unpacks two characters a byte, high nibble first. Bytes 12 B3 4F (hex) dial "12*34". A nibble of
// F ends the string wherever it stands, and what follows is not examined. Nibbles A, D and E
// refuse the whole message, and nothing is dialled.
void OnDialString(const uint8_t* m, uint32_t n) {
    char text[kDialMax + 1];
    uint32_t count = 0;
    for (uint32_t i = 1; i < n; ++i) {
        for (int half = 0; half < 2; ++half) {
            const uint8_t nib = half == 0 ? m[i] >> 4 : m[i] & 0x0F;
            char c;
            if (nib <= 9) {
                c = static_cast<char>('0' + nib);
            } else if (nib == 0x0B) {
                c = '*';
            } else if (nib == 0x0C) {
                c = '#';
            } else if (nib == 0x0F) {
                goto done;
            } else {
                Reply(kInvalid);
                return;
            }
            // Tested before storing, so the last element of the array stays free for the
            // terminating zero.
            if (count == kDialMax) {
                Reply(kInvalid);
                return;
            }
            text[count++] = c;
        }
    }
done:
    text[count] = 0;
    TRKAPP_DialString(text, OS_GetLocalNodeId(), 0, 0, 0, 0);
}

// ---- the table

typedef void Handler(const uint8_t* m, uint32_t n);

struct Row {
    uint8_t type;
    uint8_t base;
    // Set for the types whose address field begins at byte 1, which places its descriptor at byte
    // 4.
    uint8_t counted;  // byte 4's low nibble adds to the length
    uint8_t minimum;  // the length is a minimum
    Handler* handler;
};

// The lengths here are what lets handlers read their first bytes unchecked, so a smaller base or a
// change to a minimum calls for a look at the handler. For 0xA4 the base of 6 is the type, four
// field bytes and the option. Each type appears once, so the order of the rows does not matter.
constexpr Row kRows[] = {
    {0x00, 2, 0, 0, &OnReset},          {0x01, 3, 0, 1, &OnSession01},     {0x08, 3, 0, 0, &OnCommand08},
    {0x19, 4, 0, 0, &OnNothing},        {0x90, 3, 0, 0, &OnSessionCommand}, {0x29, 3, 0, 1, &OnSessionData},
    {0x91, 4, 0, 1, &OnSessionData},    {0x09, 2, 0, 1, &OnLocation},      {0x0A, 2, 0, 0, &OnLocationTrigger},
    {0x80, 6, 1, 0, &OnStatusSend},     {0x81, 7, 1, 1, &OnDataMessage},   {0x82, 7, 1, 1, &OnDataMessage},
    {0x83, 7, 1, 1, &OnDataMessage},    {0x84, 6, 1, 0, &OnShortStatus},   {0x85, 6, 1, 1, &OnGroupList},
    {0x86, 5, 0, 0, &OnPause},          {0xA6, 5, 0, 0, &OnPause},         {0x87, 6, 1, 1, &OnModify},
    {0x88, 6, 1, 1, &OnTalkgroupList},  {0xA2, 3, 0, 1, &OnDataCallBlock}, {0xA3, 2, 0, 1, &OnRawDataBlock},
    {0xA4, 6, 1, 0, &OnCallSetup},      {0xA5, 6, 1, 0, &OnCallSetup},     {0xA7, 6, 1, 0, &OnServiceCall},
    {0xB0, 2, 0, 0, &OnQuery},          {0xB2, 2, 0, 0, &OnAlertSound},    {0xB3, 5, 0, 0, &OnIndicationControl},
    {0xB4, 2, 0, 0, &OnErrorReply},     {0xB5, 3, 0, 0, &OnListCommand},   {0xB6, 3, 0, 0, &OnVolume},
    {0xB7, 2, 0, 1, &OnDialString},
};
static_assert(sizeof kRows / sizeof kRows[0] == 31);

void Receive(const uint8_t* m, uint32_t n) {
    // An empty block has no type byte to read.
    if (n == 0) {
        Reply(kBadLength);
        return;
    }
    const Row* row = nullptr;
    for (const Row& r : kRows) {
        if (r.type == m[0]) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) {
        Reply(TRKAPP_TERM_UNKNOWN_TYPE);
        return;
    }
    uint32_t expected = row->base;
    if (row->counted != 0) {
        // A block too short to hold byte 4 is malformed; its nibble is not
        // read.
        if (n < 5) {
            Reply(kBadLength);
            return;
        }
        // A 0xA4 message with a descriptor of 0x13 must be exactly 6 + 3 = 9 bytes long.
        expected += m[4] & 0x0F;
    }
    const bool fits = row->minimum != 0 ? n >= expected : n == expected;
    // Type 0x86 is also taken as a lone type byte.
    if (!fits && !(m[0] == 0x86 && n == 1)) {
        Reply(kBadLength);
        return;
    }
    // Comes after the type and length tests, so a malformed message gets its own error even while
    // the terminal is not enabled. Messages refused up to this point are not traced.
    if (!trkterm::IsEnabled()) {
        Reply(kNotNow);
        return;
    }
    trkterm::TraceReceived(m, n);
    row->handler(m, n);
}

}  // namespace

namespace trkterm {

// Returns the coding nibble for a kind, or -1 if there is none. *extended is written only when the
// result is 7: kind 11 gives 7 with 1 in *extended.
int NibbleOfKind(uint32_t kind, uint8_t* extended) {
    for (const CodingRow& r : kKindToNibble) {
        if (r.kind == kind) return r.nibble;
    }
    for (const CodingRow& r : kExtendedToKind) {
        if (r.kind == kind) {
            *extended = r.nibble;
            return 7;
        }
    }
    return -1;
}

// The reverse direction; extended matters only when the nibble is 7, so callers may pass 0
// otherwise.
uint32_t KindOfNibble(uint8_t nibble, uint8_t extended) {
    if (nibble == 7) {
        for (const CodingRow& r : kExtendedToKind) {
            if (r.nibble == extended) return r.kind;
        }
        return TRKAPP_DATA_KIND_NO_CODING;
    }
    for (const CodingRow& r : kNibbleToKind) {
        if (r.nibble == nibble) return r.kind;
    }
    return TRKAPP_DATA_KIND_NO_CODING;
}

}  // namespace trkterm

// Gives callers outside this file the same field parser as the handlers: 0 for success, 1 for a
// message too short, 2 for an invalid field. On 1 and 2 the request and *end are left as they
// were.
extern "C" uint32_t TRKAPP_ReadTerminalAddress(const uint8_t* message, uint32_t length, uint32_t at,
                                               uint8_t fleetRule, TRKAPP_CallRequest* request, uint32_t* end) {
    switch (Target(message, length, at, fleetRule != 0, request, end)) {
        case FieldResult::ok: return 0;
        case FieldResult::shortMessage: return 1;
        default: return 2;
    }
}

// Takes ownership of the block. It is released as soon as the handler returns, so a handler must
// copy whatever it wants to keep.
extern "C" void TRKAPP_HandleTerminalBytes(uint8_t* bytes, uint32_t length) {
    // A null block counts as empty whatever length came with it, so Receive answers with the
    // length error before it reads anything.
    if (bytes == nullptr) length = 0;
    Receive(bytes, length);
    if (bytes != nullptr) OS_Free(bytes);
}
