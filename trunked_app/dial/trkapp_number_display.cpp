// Trunked addresses as dialled digits, display texts and dial strings: the
// reverse of the numbering plans. A plan converter turns an address into
// digit codes (or has no answer); the converters of the current plan are
// tried in a fixed order until one answers.
#include "trunked_app/dial/trkapp_number_display.h"

#include <cstdio>
#include <cstring>

#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunking/app_interface/trk_dial.h"

namespace {

using Converter = int32_t (*)(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*);

// A row's mask is a set of plan bits, and a converter's -1 means "try the next row", so the table
// order decides which form wins. Under plan 0x01 the short own-fleet number comes first, then the
// index form, then the full form. 0xBF leaves out bit 0x40, so that plan has just its own
// converter. Under 0x80 the numeric row always answers, and the short row behind it is not
// reached.
struct DigitRow {
    uint8_t mask;
    Converter converter;
};

// Tried in this order; a row is used when its mask has the current plan bit.
constexpr DigitRow kAddressDigitRows[] = {
    {0x20, TRKAPP_PrefixIdentDigits},   {0x40, TRKAPP_FleetDigits24},    {0x80, TRKAPP_NumericDigits},
    {0xBF, TRKAPP_OwnFleetShortDigits}, {0x01, TRKAPP_FleetIndexDigits}, {0x01, TRKAPP_FleetFullDigits},
    {0x08, TRKAPP_PrefixTableDigits},
};

// Plan 0x40 prefixes are dialled as prefix + 296.
constexpr uint16_t kPrefixDialOffset = 296;
// With the offset these limits are dialled as 328 to 806, the span the plan 0x40 parser accepts
// before it takes 296 off again.
constexpr uint16_t kPrefix24First = 32;
constexpr uint16_t kPrefix24Last = 510;
// Plan 0x40 special idents 32481..32490 are members 100..109 of no fleet.
constexpr uint16_t kSpecialFirst = 32481;
constexpr uint16_t kSpecialCount = 10;
constexpr uint16_t kSpecialMember = 100;
// Plan 0x40 individual fleets: 700 members up to fleet 41, 350 from 42.
constexpr uint16_t kWideFleetIdents = 15400;
// Plan 0x01 fleet and prefix numbers.
constexpr uint32_t kFleetNumberOffset = 2000;
// Prefix 10 is dialled 210. The plan 0x01 parser takes 200 to 327, so prefixes 0 to 127 survive
// the way there and back.
constexpr uint32_t kPrefix01Offset = 200;

struct Own {
    uint16_t prefix;
    uint16_t ident;
};

// Nothing is cached: each call asks for the own address again, so a change of it shows in the next
// conversion.
Own OwnAddress() {
    const TRKAPP_Address a = TRKAPP_GetOwnAddress();
    return Own{a.prefix, a.ident};
}

TRK_AddressParts Unpack(TRK_PackedAddress address) { return TRK_UnpackAddress(address); }

// For callers that hold just a prefix and an ident. The format comes from the current setting, so
// an address that must be 24-bit whatever the setting is packed separately, as the plan 0x40
// display text does.
TRK_PackedAddress PackOwnFormat(uint16_t prefix, uint16_t ident) {
    return TRK_PackAddress(TRK_AddressParts{TRKAPP_GetAddressFormat(), prefix, ident});
}

// Both ends count as inside, and a range whose first exceeds its last holds nothing.
bool InRange(uint16_t ident, uint16_t first, uint16_t last) { return ident >= first && ident <= last; }

// The range getters give idents alone, so the prefix has to match too: the same ident under
// another prefix is a different number.
bool InOwnIndividualRange(uint16_t prefix, uint16_t ident) {
    return prefix == OwnAddress().prefix &&
           InRange(ident, TRKAPP_GetOwnIndividualFirst(), TRKAPP_GetOwnIndividualLast());
}

bool InOwnGroupRange(uint16_t prefix, uint16_t ident) {
    return prefix == OwnAddress().prefix && InRange(ident, TRKAPP_GetOwnGroupFirst(), TRKAPP_GetOwnGroupLast());
}

// Appends the width decimal digits of value (leading zeros) as codes.
uint32_t PutFixed(uint8_t* digits, uint32_t at, uint32_t value, uint32_t width) {
    // Fills from the right, so short values get leading zeros (7 in width 3 gives 0, 0, 7) and a
    // value too long for the width loses its leading digits (1234 gives 2, 3, 4). The codes are
    // the values 0 to 9, not characters; WriteDigits turns them into text.
    for (uint32_t i = width; i > 0; --i) {
        digits[at + i - 1] = static_cast<uint8_t>(value % 10);
        value /= 10;
    }
    return at + width;
}

// Appends the decimal digits of value (no leading zeros) as codes.
uint32_t PutDecimal(uint8_t* digits, uint32_t at, uint32_t value) {
    return PutFixed(digits, at, value, UTIL_CountDecimalDigits(value));
}

// The short number of ident relative to the first ident of its range: the
// member offset 20/200 (individual) or 90/900 (group) by the two-digit flag;
// -1 outside the member numbers the dial rules accept.
int32_t ShortMember(uint16_t ident, uint16_t first, uint8_t two_digit, bool individual) {
    // The difference below is unsigned, so an ident under the range start would wrap to a huge
    // offset.
    if (ident < first) return TRKAPP_NO_DIGITS;
    const uint32_t diff = ident - first;
    if (individual) {
        // Individual members take 20 to 89 or 200 to 899, leaving 90 to 99 and 900 to 999 to
        // groups, so the number itself tells the two apart. With first 202, ident 207 gives 205 in
        // the three-digit form and 25 in the two-digit form.
        if (two_digit != 0) return diff < 70 ? static_cast<int32_t>(diff + 20) : TRKAPP_NO_DIGITS;
        return diff < 700 ? static_cast<int32_t>(diff + 200) : TRKAPP_NO_DIGITS;
    }
    if (two_digit != 0) return diff < 10 ? static_cast<int32_t>(diff + 90) : TRKAPP_NO_DIGITS;
    return diff < 100 ? static_cast<int32_t>(diff + 900) : TRKAPP_NO_DIGITS;
}

// Plan 0x40 fleet and member of an ident: individual numbers through
// TRKAPP_IdentToFleetMember; groups 100 to a fleet from 900 (member 0 above
// fleet 89).
TRKAPP_FleetMember FleetMember24(uint16_t ident, bool individual) {
    // The split needs the caller's word for the kind, since both kinds share the same idents:
    // ident 1 is fleet 20 member 200 as an individual and fleet 20 member 900 as a group.
    if (individual) return TRKAPP_IdentToFleetMember(ident);
    // Ident 0 would otherwise give -1 in the divisions below and come out as fleet 20, member 899.
    if (ident == 0) return TRKAPP_FleetMember{0, 0};
    // Ident 101 gives fleet 21, member 900. Ident 7000 is the last with a number (fleet 89, member
    // 999); from 7001 the member is 0, which callers take as "no number".
    const uint16_t fleet = static_cast<uint16_t>((ident - 1) / 100 + 20);
    const uint16_t member = fleet > 89 ? 0 : static_cast<uint16_t>((ident - 1) % 100 + 900);
    return TRKAPP_FleetMember{fleet, member};
}

bool ValidMember24(uint16_t member) {
    return (member >= 200 && member <= 999) || (member >= kSpecialMember && member < kSpecialMember + kSpecialCount);
}

// Plan 0x08: the digits of {prefix, ident} by the prefix table: class digit,
// prefix digits by the scheme, then four digits; -1 when the address has no
// such number. The prefix digit count goes to *prefix_digits.
int32_t PrefixTableRule(uint16_t prefix, uint16_t ident, uint8_t* digits, uint32_t* prefix_digits) {
    // Indexed by the scheme, which is also the prefix digit count for 0 to 2. The scheme has to be
    // checked before it is used as an index.
    static constexpr uint16_t kLargestPrefix[] = {0, 9, 99, 127};
    const uint8_t scheme = TRKAPP_GetCfg017308();
    if (scheme > 3) SYSERR_Fatal(scheme, 0, SYSERR_HERE());
    if (prefix > kLargestPrefix[scheme]) return TRKAPP_NO_DIGITS;
    uint8_t blocks = 0;
    uint8_t group_blocks = 0;
    if (!TRKAPP_FindPrefixRange(prefix, &blocks, &group_blocks)) return TRKAPP_NO_DIGITS;
    // Scheme 3 mixes widths: prefixes below 100 take two digits, the others three. The parser
    // tells them apart by the total length, 7 or 8 digits.
    const uint32_t width = scheme == 3 ? (prefix < 100 ? 2 : 3) : scheme;
    // The rule covers 8000 idents, which it cuts into ten blocks of 800 or a hundred of 80. Taking
    // 2 off makes n run from 0 to 7999.
    if (ident < 2 || ident > 8001) return TRKAPP_NO_DIGITS;
    const uint32_t n = ident - 2u;
    uint8_t tail[4];
    uint8_t class_digit = 7;
    // The lowest blocks use one block digit and a three-digit member from 200: ident 802 gives n
    // 800 and the tail 1200.
    if (ident < 800u * blocks + 2u) {
        // The last ident of a block would become member 999, and the parser stops at 998.
        if (n % 800 == 799) return TRKAPP_NO_DIGITS;
        tail[0] = static_cast<uint8_t>(n / 800);
        PutFixed(tail, 1, n % 800 + 200, 3);
    } else {
        PutFixed(tail, 0, n / 80, 2);
        const uint32_t r = n % 80;
        // The middle part has two digits for the group of 80 and a member from 20 to 99. With at
        // most one low block, ident 1000 gives n 998, group 12, remainder 38 and the tail 1258,
        // with class digit 7.
        if (ident < 8002u - 800u * group_blocks) {
            PutFixed(tail, 2, r + 20, 2);
        } else if (r > 67) {
            // In the top blocks the member range is narrower and the class digit carries the rest.
            // Remainders 68 to 79 become 90 to 93 under class digits 7, 8 and 9: remainder 75
            // gives 93 with class digit 8.
            PutFixed(tail, 2, 90 + (r - 68) % 4, 2);
            class_digit = static_cast<uint8_t>(7 + (r - 68) / 4);
        } else if (r < 66) {
            // 66 and 67 would need class digit 10: no number.
            PutFixed(tail, 2, r % 22 + 20, 2);
            // Remainders 0 to 65 make three runs of 22, members 20 to 41: remainder 30 gives
            // member 28 with class digit 8.
            class_digit = static_cast<uint8_t>(7 + r / 22);
        } else {
            return TRKAPP_NO_DIGITS;
        }
    }
    uint32_t at = 0;
    digits[at++] = class_digit;
    // A width of 0 (scheme 0) writes nothing here, so the tail follows the class digit directly.
    // Under scheme 2, prefix 5 with ident 1000 gives 7051258.
    at = PutFixed(digits, at, prefix, width);
    std::memcpy(digits + at, tail, sizeof tail);
    *prefix_digits = width;
    // One class digit, up to three prefix digits and four more: between 5 and 8 codes.
    return static_cast<int32_t>(at + sizeof tail);
}

// Writes count digit codes as characters: at most size - 1 and a terminator.
uint32_t WriteDigits(const uint8_t* digits, uint32_t count, char* out, uint32_t size) {
    // With no room even for the terminator, nothing may be written.
    if (size == 0) return 0;
    uint32_t n = 0;
    // One character stays free for the terminator. A number that is too long is cut without
    // notice, and the count returned is that of the characters written.
    while (n < count && n + 1 < size) {
        out[n] = static_cast<char>('0' + digits[n]);
        ++n;
    }
    out[n] = '\0';
    return n;
}

void Clear(char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
}

}  // namespace

extern "C" {

// ---- plan converters

int32_t TRKAPP_PrefixIdentDigits(TRK_PackedAddress address, uint16_t, uint8_t, uint8_t, uint8_t* digits) {
    uint8_t seven[7];
    const TRKAPP_ClassDigits c = TRKAPP_PrefixIdentDigitsOf(address, seven);
    // A bit test, not a comparison: an unknown ident under another prefix has class 136 (128 + 8).
    if ((c.ident_class & TRKAPP_IDENT_NONE) != 0) return TRKAPP_NO_DIGITS;
    if ((c.ident_class & TRKAPP_IDENT_OTHER_PREFIX) != 0) {
        std::memcpy(digits, seven, 7);
        return 7;
    }
    // Under the own prefix the ident is enough: ident 123 gives 0123, while prefix 5 with the same
    // ident gives 0050123.
    std::memcpy(digits, seven + 3, 4);
    return 4;
}

// Gives the shortest form the plan 0x40 parsers take: member alone, fleet and member, or prefix,
// fleet and member. A special ident has no fleet part, so it has three or six digits. From another
// prefix, prefix 40 with individual ident 701 gives 336, 21, 200.
int32_t TRKAPP_FleetDigits24(TRK_PackedAddress address, uint16_t, uint8_t, uint8_t individual, uint8_t* digits) {
    const TRK_AddressParts parts = Unpack(address);
    const TRKAPP_FleetMember fm = FleetMember24(parts.low, individual != 0);
    if (fm.member == 0) return TRKAPP_NO_DIGITS;
    const uint16_t own_fleet = individual != 0 ? TRKAPP_GetOwnIndividualFleet() : TRKAPP_GetOwnGroupFleet();
    uint32_t at = 0;
    if (parts.high == OwnAddress().prefix) {
        // A special ident (fleet 0) is dialled by its member alone as well.
        if (fm.fleet != own_fleet && fm.fleet != 0) at = PutFixed(digits, at, fm.fleet, 2);
        return static_cast<int32_t>(PutFixed(digits, at, fm.member, 3));
    }
    // Reached for other prefixes only. Outside these limits the dialled prefix would not be
    // accepted back by the parser.
    if (parts.high < kPrefix24First || parts.high > kPrefix24Last) return TRKAPP_NO_DIGITS;
    at = PutFixed(digits, at, parts.high + kPrefixDialOffset, 3);
    if (fm.fleet != 0) {
        if (fm.fleet < 20 || fm.fleet > 89) return TRKAPP_NO_DIGITS;
        at = PutFixed(digits, at, fm.fleet, 2);
    }
    if (!ValidMember24(fm.member)) return TRKAPP_NO_DIGITS;
    return static_cast<int32_t>(PutFixed(digits, at, fm.member, 3));
}

// Works on the whole packed value, not on prefix and ident. A 32-bit value has at most ten digits,
// which fits the caller's buffer.
int32_t TRKAPP_NumericDigits(TRK_PackedAddress address, uint16_t, uint8_t, uint8_t, uint8_t* digits) {
    return static_cast<int32_t>(PutDecimal(digits, 0, address.value));
}

int32_t TRKAPP_OwnFleetShortDigits(TRK_PackedAddress address, uint16_t, uint8_t, uint8_t, uint8_t* digits) {
    const TRK_AddressParts parts = Unpack(address);
    if (parts.low == 0) return TRKAPP_NO_DIGITS;
    int32_t number = TRKAPP_NO_DIGITS;
    // Plan 0x20 uses the ident itself as the short number; the other plans count from the start of
    // the own range. Groups have their own range and their own two-digit setting.
    if (InOwnIndividualRange(parts.high, parts.low)) {
        number = TRKAPP_GetAddressPlan() == TRKAPP_PLAN_0x20
                     ? parts.low
                     : ShortMember(parts.low, TRKAPP_GetOwnIndividualFirst(), TRKAPP_GetCfg017304Is0(), true);
    } else if (InOwnGroupRange(parts.high, parts.low)) {
        number = ShortMember(parts.low, TRKAPP_GetOwnGroupFirst(), TRKAPP_GetCfg017307Is0(), false);
    }
    if (number <= 0) return TRKAPP_NO_DIGITS;
    return static_cast<int32_t>(PutDecimal(digits, 0, static_cast<uint32_t>(number)));
}

// The looked-up number already has the dialled shape: 21234 gives 2, 1, 2, 3, 4 and 95123 gives 9,
// 5, 1, 2, 3. A leading 9 stands for fleet indexes 10 to 19, as the index parser reads it.
int32_t TRKAPP_FleetIndexDigits(TRK_PackedAddress address, uint16_t, uint8_t, uint8_t, uint8_t* digits) {
    const TRK_AddressParts parts = Unpack(address);
    const TRKAPP_Address a{parts.format, parts.high, parts.low};
    const uint32_t number = TRKAPP_GetFleetIndexNumber(&a);
    if (number == 0) return TRKAPP_NO_DIGITS;
    const bool high = number >= 90000;
    const uint32_t rest = high ? number - 90000 : number - 20000;
    // Index digit and three-digit member: anything longer is no number of
    // this form.
    if (number < 20000 || rest > 9999) return TRKAPP_NO_DIGITS;
    // The rest is padded to four digits so that index digit and member keep their places: 20205
    // gives 2 and then 0205.
    digits[0] = high ? 9 : 2;
    return static_cast<int32_t>(PutFixed(digits, 1, rest, 4));
}

int32_t TRKAPP_FleetFullDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit, uint8_t individual,
                               uint8_t* digits) {
    // Base 0 means the caller knows no fleet. TRKAPP_AddressToDigitText always passes 0, so it
    // never gets the full form.
    if (base == 0) return TRKAPP_NO_DIGITS;
    const TRK_AddressParts parts = Unpack(address);
    const int32_t member = ShortMember(parts.low, base, two_digit, individual != 0);
    if (member < 0) return TRKAPP_NO_DIGITS;
    // The fleet number is the base halved plus 2000; the parser undoes this with 2 * fleet - 4000.
    // Prefix 10, base 202 and ident 207 give 210, 2101 and 205 in the three-digit form.
    const uint32_t fleet = base / 2u + kFleetNumberOffset;
    const bool own_prefix = parts.high == OwnAddress().prefix;
    uint32_t at = 0;
    if (!own_prefix) {
        at = PutDecimal(digits, at, parts.high + kPrefix01Offset);
        at = PutDecimal(digits, at, fleet);
    } else {
        // Within the own prefix the fleet may be dropped just for the own range of the same kind;
        // elsewhere the member alone would be read as a number of the own fleet.
        const bool own_range = individual != 0 ? InOwnIndividualRange(parts.high, parts.low)
                                               : InOwnGroupRange(parts.high, parts.low);
        if (!own_range) at = PutDecimal(digits, at, fleet);
    }
    return static_cast<int32_t>(PutDecimal(digits, at, static_cast<uint32_t>(member)));
}

int32_t TRKAPP_PrefixTableDigits(TRK_PackedAddress address, uint16_t, uint8_t, uint8_t, uint8_t* digits) {
    const TRK_AddressParts parts = Unpack(address);
    uint8_t full[TRKAPP_DIGITS_MAX + 1];
    uint32_t prefix_digits = 0;
    const int32_t n = PrefixTableRule(parts.high, parts.low, full, &prefix_digits);
    if (n < 0) return TRKAPP_NO_DIGITS;
    if (TRKAPP_GetCfg01731CIs2() != 0) {
        // The unmapping call reads up to an end code, so one is put behind the digits. The full
        // number has at most 8 codes and leaves room for it. When no short form comes back, the
        // full number is used.
        full[n] = TRK_DIAL_END;
        uint8_t short_form[8];
        if (TRK_UnmapDialString(full, short_form, sizeof short_form) != 0) {
            std::memcpy(digits, short_form, 4);
            return 4;
        }
    } else if (TRKAPP_GetCfg01731CIs1() != 0) {
        const Own own = OwnAddress();
        uint8_t own_digits[TRKAPP_DIGITS_MAX + 1];
        uint32_t own_prefix_digits = 0;
        // The four-digit parser supplies the own prefix and the own class digit. The short form is
        // therefore right only when both agree with this address; otherwise the full number stays.
        if (parts.high == own.prefix && PrefixTableRule(own.prefix, own.ident, own_digits, &own_prefix_digits) > 0 &&
            own_digits[0] == full[0]) {
            // The own prefix's four-digit form: the digits after the class
            // digit and the prefix.
            std::memcpy(digits, full + 1 + prefix_digits, 4);
            return 4;
        }
    }
    std::memcpy(digits, full, static_cast<uint32_t>(n));
    return n;
}

// ---- texts

TRKAPP_DigitsAnswer TRKAPP_AddressToDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit,
                                           uint8_t individual, char* out, uint32_t size) {
    // The terminator is written before any converter runs, so "not found" leaves an empty text.
    // That needs at least one byte.
    if (size == 0) return TRKAPP_DigitsAnswer{false, 0};
    out[0] = '\0';
    const uint8_t plan = TRKAPP_GetAddressPlan();
    for (const DigitRow& row : kAddressDigitRows) {
        if ((row.mask & plan) == 0) continue;
        uint8_t digits[TRKAPP_DIGITS_MAX + 1];
        const int32_t n = row.converter(address, base, two_digit, individual, digits);
        // A negative count passes the address on to the next row of the same plan; the first
        // converter with an answer ends the search.
        if (n < 0) continue;
        return TRKAPP_DigitsAnswer{true, WriteDigits(digits, static_cast<uint32_t>(n), out, size)};
    }
    return TRKAPP_DigitsAnswer{false, 0};
}

void TRKAPP_AddressToDigitText(TRK_PackedAddress address, uint8_t individual, char* out, uint32_t size) {
    TRKAPP_AddressToDigits(address, 0, 0, individual, out, size);
}

void TRKAPP_FormatFleetNumber(TRK_PackedAddress address, uint8_t individual, char* out, uint32_t size) {
    if (size == 0) return;
    const TRK_AddressParts parts = Unpack(address);
    TRKAPP_FleetMember fm = FleetMember24(parts.low, individual != 0);
    // A prefix that cannot be dialled is treated like a missing member, so that the raw value is
    // shown instead.
    if (parts.high < kPrefix24First || parts.high > kPrefix24Last) fm.member = 0;
    const uint32_t dialled_prefix = parts.high + kPrefixDialOffset;
    if (fm.member != 0) {
        if (fm.fleet != 0) {
            std::snprintf(out, size, "%u-%u-%u", dialled_prefix, unsigned{fm.fleet}, unsigned{fm.member});
        } else {
            std::snprintf(out, size, "%u-%u", dialled_prefix, unsigned{fm.member});
        }
        return;
    }
    // The fallback shows the packed value with a letter for the kind, because the number alone
    // does not tell an individual from a group. Value 0 gives an empty text.
    if (address.value != 0) {
        std::snprintf(out, size, individual != 0 ? "%u-i" : "%u-g", unsigned{address.value});
        return;
    }
    out[0] = '\0';
}

void TRKAPP_FormatAddressForPlan(uint16_t prefix, uint16_t ident, uint8_t restricted, uint16_t base,
                                 uint8_t individual, uint8_t two_digit, char* out, uint32_t size) {
    if (size == 0) {
        SYSERR_Report(TRKAPP_ERR_PLAN_TEXT_SIZE, SYSERR_HERE(), prefix, ident);
        return;
    }
    out[0] = '\0';
    const TRK_PackedAddress packed = PackOwnFormat(prefix, ident);
    switch (TRKAPP_GetAddressPlan()) {
        case TRKAPP_PLAN_0x08: {
            // The longest number has 8 digits and needs 9 bytes with its terminator. A smaller
            // buffer gets an empty text, never a shortened number.
            if (size <= 8) return;
            uint8_t digits[TRKAPP_DIGITS_MAX + 1];
            const int32_t n = TRKAPP_PrefixTableDigits(packed, base, two_digit, individual, digits);
            if (n > 0) WriteDigits(digits, static_cast<uint32_t>(n), out, size);
            return;
        }
        case TRKAPP_PLAN_0x20:
            // Zero-padded to 3 and 4 places: prefix 5 with ident 123 gives "005-0123".
            std::snprintf(out, size, "%0*u-%0*u", 3, unsigned{prefix}, 4, unsigned{ident});
            return;
        case TRKAPP_PLAN_0x40:
            TRKAPP_FormatFleetNumber(TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_24BIT, prefix, ident}),
                                     individual, out, size);
            return;
        case TRKAPP_PLAN_0x80:
            UTIL_FormatDecimal(packed.value, out, size);
            return;
        case TRKAPP_PLAN_0x01: {
            // For the own ranges the passed base and digit form are replaced by the configured
            // ones. The individual flag is kept as passed, so the caller must have set it to suit
            // the range.
            if (InOwnIndividualRange(prefix, ident)) {
                base = TRKAPP_GetOwnIndividualFirst();
                two_digit = TRKAPP_GetCfg017304Is0();
            } else if (InOwnGroupRange(prefix, ident)) {
                base = TRKAPP_GetOwnGroupFirst();
                two_digit = TRKAPP_GetCfg017307Is0();
            } else if (restricted != 0) {
                // A restricted caller gets no text for addresses outside the own ranges.
                return;
            }
            const int32_t member = ShortMember(ident, base, two_digit, individual != 0);
            if (member < 0) return;
            // Prefix 10, base 202 and ident 207 give "210-2101-205" in the three-digit form.
            // Unlike the dialled digits, this text keeps prefix and fleet even for the own fleet.
            std::snprintf(out, size, "%u-%u-%u", prefix + kPrefix01Offset, base / 2u + kFleetNumberOffset,
                          static_cast<unsigned>(member));
            return;
        }
        default:
            return;
    }
}

void TRKAPP_FormatOwnFleetAddress(uint16_t prefix, uint16_t ident, uint8_t restricted, char* out, uint32_t size) {
    if (size == 0) {
        SYSERR_Report(TRKAPP_ERR_OWN_FLEET_TEXT_SIZE, SYSERR_HERE(), prefix, ident);
        return;
    }
    out[0] = '\0';
    uint16_t base = 0;
    uint8_t two_digit = 0;
    uint8_t individual = 1;
    if (InOwnIndividualRange(prefix, ident)) {
        base = TRKAPP_GetOwnIndividualFirst();
        two_digit = TRKAPP_GetCfg017304Is0();
    } else if (InOwnGroupRange(prefix, ident)) {
        base = TRKAPP_GetOwnGroupFirst();
        two_digit = TRKAPP_GetCfg017307Is0();
        individual = 0;
    } else if (TRKAPP_GetAddressPlan() == TRKAPP_PLAN_0x01) {
        // Plan 0x01 needs a fleet base, and outside the own ranges none is known here. The other
        // plans do not use the base and go on, with the address taken as an individual one.
        return;
    }
    TRKAPP_FormatAddressForPlan(prefix, ident, restricted, base, individual, two_digit, out, size);
}

void TRKAPP_FormatOwnAddress(char* digits, uint32_t digits_size, char* display, uint32_t display_size, char* fleet,
                             uint32_t fleet_size) {
    const Own own = OwnAddress();
    TRKAPP_AddressToDigitText(PackOwnFormat(own.prefix, own.ident), 1, digits, digits_size);
    TRKAPP_FormatOwnFleetAddress(own.prefix, own.ident, 1, display, display_size);
    // Emptied first, so plans without a fleet number leave a valid empty text.
    Clear(fleet, fleet_size);
    const uint8_t plan = TRKAPP_GetAddressPlan();
    if ((plan == TRKAPP_PLAN_0x01 || plan == TRKAPP_PLAN_0x40) && fleet_size != 0) {
        std::snprintf(fleet, fleet_size, "%u", unsigned{TRKAPP_GetOwnGroupFleet()});
    }
}

void TRKAPP_BuildDialStringFromAddress(uint16_t prefix, uint16_t ident, uint8_t prefix_ident_form, uint32_t flags,
                                       uint16_t base, uint8_t two_digit, char* out, uint32_t size) {
    if (size == 0) return;
    out[0] = '\0';
    // The longest head is "*8*11*", six characters and the terminator.
    char head[8] = "";
    // Bits 1 to 3 as a number in steps of two: 2, 4 and 6 share one prefix, 8 has its own, and
    // other values add none.
    const uint32_t option = flags & 0x0E;
    if (option == 2 || option == 4 || option == 6) {
        UTIL_StrCatBounded(head, "*8", sizeof head);
    } else if (option == 8) {
        UTIL_StrCatBounded(head, "*9", sizeof head);
    }
    const bool group = (flags & 0x20) != 0;
    if (group && (flags & 0x10) != 0) {
        UTIL_StrCatBounded(head, "*11", sizeof head);
    } else if (group && TRKAPP_GetAddressPlan() == TRKAPP_PLAN_0x01 && !InOwnGroupRange(prefix, ident)) {
        UTIL_StrCatBounded(head, "*1", sizeof head);
    }
    // The parts carry a leading star only; this one closes the head before the number. Flags 0x32
    // give "*8", then "*11", then "*".
    if (head[0] != '\0') UTIL_StrCatBounded(head, "*", sizeof head);
    const uint32_t used = UTIL_StrCopyBounded(out, head, size);
    // Without this test, size - used could be 0 or wrap to a huge room.
    if (used >= size) return;
    if (prefix_ident_form != 0) {
        std::snprintf(out + used, size - used, "%0*u-%0*u", 3, unsigned{prefix}, 4, unsigned{ident});
        return;
    }
    // The kind follows the group flag. If no converter answers, an empty text is written behind
    // the head, so the result is the service prefix alone.
    TRKAPP_AddressToDigits(PackOwnFormat(prefix, ident), base, two_digit, group ? 0 : 1, out + used, size - used);
}

uint16_t TRKAPP_ParseShortNumber(const char* text) {
    uint32_t value = 0;
    uint32_t n = 0;
    while (text[n] >= '0' && text[n] <= '9') {
        // A fifth digit makes the text invalid, which also keeps the value within 16 bits.
        if (n == 4) return 0;
        value = value * 10 + static_cast<uint32_t>(text[n] - '0');
        ++n;
    }
    // A single digit or a trailing character gives 0. So does "00", which a caller cannot tell
    // from a failure.
    if (text[n] != '\0' || n < 2) return 0;
    return static_cast<uint16_t>(value);
}

void TRKAPP_FormatDecimalValue(TRK_PackedAddress address, char* out, uint32_t size) {
    if (size == 0) return;
    UTIL_FormatDecimal(address.value, out, size);
}

TRKAPP_FleetMember TRKAPP_IdentToFleetMember(uint16_t ident) {
    if (ident == 0) return TRKAPP_FleetMember{0, 0};
    // This has to come before the fleet arithmetic, where 32481 would land in fleet 90 and lose
    // its member.
    if (ident >= kSpecialFirst && ident < kSpecialFirst + kSpecialCount) {
        return TRKAPP_FleetMember{0, static_cast<uint16_t>(kSpecialMember + ident - kSpecialFirst)};
    }
    TRKAPP_FleetMember fm{};
    if (ident <= kWideFleetIdents) {
        // Fleets 20 to 41 hold 700 members each, 22 * 700 = 15400 idents. Ident 15400 is fleet 41,
        // member 899, and 15401 starts fleet 42 at member 200.
        fm.fleet = static_cast<uint16_t>((ident - 1) / 700 + 20);
        fm.member = static_cast<uint16_t>((ident - 1) % 700 + 200);
    } else {
        fm.fleet = static_cast<uint16_t>((ident - kWideFleetIdents - 1) / 350 + 42);
        fm.member = static_cast<uint16_t>((ident - kWideFleetIdents - 1) % 350 + 200);
    }
    // Fleets end at 89, that is at ident 32200. A member of 0 marks the idents above it as having
    // no number.
    if (fm.fleet > 89) fm.member = 0;
    return fm;
}

// Reverse of the ident split for individuals and for groups. It answers 0 when fleet and member
// form no number.
uint32_t TRKAPP_FleetMemberToValue(uint16_t prefix, uint16_t fleet, uint16_t member) {
    uint32_t ident = 0;
    if (fleet == 0 && member >= kSpecialMember && member < kSpecialMember + kSpecialCount) {
        ident = kSpecialFirst + (member - kSpecialMember);
    } else if (fleet < 20 || fleet > 89) {
        return 0;
    } else if (member >= 900 && member <= 999) {
        // Groups are tested first, because members 900 to 999 mean the same for narrow and wide
        // fleets.
        ident = 100u * (fleet - 20u) + (member - 900u) + 1u;
    } else if (member >= 200 && fleet <= 41 && member <= 899) {
        ident = 700u * (fleet - 20u) + (member - 200u) + 1u;
    } else if (member >= 200 && member <= 549) {
        // Fleets up to 41 with members 200 to 549 were taken by the branch before, so the fleet is
        // at least 42 here and the subtraction cannot wrap.
        ident = 350u * (fleet - 42u) + (member - 200u) + 15401u;
    } else {
        return 0;
    }
    // The ident takes the lower 15 bits. Prefix 40, fleet 21, member 200 gives 40 * 32768 + 701 =
    // 1311421.
    return uint32_t{prefix} * 32768u + ident;
}

uint8_t TRKAPP_ClassifyIdent(uint16_t prefix, uint16_t ident) {
    uint16_t first = 0;
    uint16_t last = 0;
    uint8_t cls = TRKAPP_IDENT_NONE;
    // The first range that holds the ident wins, so a broadcast ident lying inside the group range
    // is still classed as broadcast. Class 6 contains the group bit 2, which lets callers test for
    // both at once.
    if (TRKAPP_GetIndividualRange(prefix, &first, &last) && InRange(ident, first, last)) {
        cls = TRKAPP_IDENT_INDIVIDUAL;
    } else if (TRKAPP_GetBroadcastRange(prefix, &first, &last) && InRange(ident, first, last)) {
        cls = TRKAPP_IDENT_BROADCAST;
    } else if (TRKAPP_GetGroupRange(prefix, &first, &last) && InRange(ident, first, last)) {
        cls = TRKAPP_IDENT_GROUP;
    }
    if (prefix != OwnAddress().prefix) cls = static_cast<uint8_t>(cls + TRKAPP_IDENT_OTHER_PREFIX);
    return cls;
}

TRKAPP_ClassDigits TRKAPP_PrefixIdentDigitsOf(TRK_PackedAddress address, uint8_t* digits) {
    const TRK_AddressParts parts = Unpack(address);
    const uint8_t cls = TRKAPP_ClassifyIdent(parts.high, parts.low);
    if ((cls & TRKAPP_IDENT_NONE) != 0) {
        // Without a class the seven codes are zeroed, so the caller's buffer is defined even when
        // it ignores the class.
        std::memset(digits, 0, 7);
    } else {
        PutFixed(digits, 0, parts.high, 3);
        PutFixed(digits, 3, parts.low, 4);
    }
    return TRKAPP_ClassDigits{cls, address};
}

}  // extern "C"
