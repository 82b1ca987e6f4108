// The numbering plans: digit groups of a dialled number to a trunked
// address of the network's plan, and the last emergency call memory.
#include "trunked_app/dial/trkapp_plans.h"

#include <cstring>

#include "mpt1327/stack/trk_address.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_emergency.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_dial.h"

namespace {

constexpr TRKAPP_DialResult kInvalid{TRKAPP_VERDICT_INVALID, 0};
// Carries no kind. The prefix-table form builds its own barred results with kind 2 or 3.
constexpr TRKAPP_DialResult kBarred{TRKAPP_VERDICT_BARRED, 0};
constexpr TRKAPP_DialResult kIndividual{TRKAPP_VERDICT_REQUEST, 2};
constexpr TRKAPP_DialResult kGroup{TRKAPP_VERDICT_REQUEST, 3};
constexpr TRKAPP_DialResult kExchange{TRKAPP_VERDICT_REQUEST, 4};
constexpr TRKAPP_DialResult kPublic{TRKAPP_VERDICT_REQUEST, 5};

// Broadcast is marked by both flags together, so a test for it has to compare against the pair;
// the group flag alone is an ordinary group.
constexpr uint16_t kFlags140 = TRKAPP_REQF_BROADCAST | TRKAPP_REQF_GROUP;
constexpr uint16_t kSpecialIdentBase = 32481;
constexpr uint32_t kNumericMax = 16776415;  // 0xFFFCDF
// Counts the leading 0 and the digit after it that selects the kind of number.
constexpr uint32_t kLongNumberMin = 6;

// The last emergency call, kept until a record with ident 0 clears it.
struct Emergency {
    TRKAPP_EmergencyCallRecord record;
    // Kept beside the record so that readers need not know that ident 0 means "none". It is false
    // until a first record is stored.
    bool set;
};
Emergency g_emergency;

// The decimal value of count digit codes.
uint32_t Value(const uint8_t* d, uint32_t count) {
    // Expects codes 0 to 9. The callers pass at most 8 digits, which cannot overflow. A count of 0
    // gives 0, which is how scheme 0 gets prefix 0.
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v = v * 10 + d[i];
    return v;
}

// The plan functions fill this one shared request as they go, partly before their last checks.
// After an invalid or barred verdict it can hold a fleet or an address already, so callers must go
// by the verdict.
TRKAPP_CallRequest& Request() { return *TRKAPP_GetWorkingRequest(); }

// A permission field of the trunked profile (its getter answers 1 when it
// bars the form); a trusted pass is not asked.
bool Permitted(uint8_t (*barred)(void)) { return TRKAPP_IsDialTrusted() != 0 || barred() == 0; }

// While this flag is clear, the limit tests below accept each ident.
bool RangeChecks() { return TRKAPP_GetRangeCheckFlag() != 0; }

bool InLimits(uint32_t ident, uint16_t low, uint16_t high) { return low <= ident && ident <= high; }
bool InIndividualLimits(uint32_t ident) {
    return !RangeChecks() || InLimits(ident, TRKAPP_GetCfg017803(), TRKAPP_GetCfg017804());
}
bool InGroupLimits(uint32_t ident) {
    return !RangeChecks() || InLimits(ident, TRKAPP_GetCfg017805(), TRKAPP_GetCfg017806());
}

// Sets kind, format and packed value together. Prefix and ident are cut to 16 bits, so callers
// have to check their ranges first where a larger value could occur.
void SetAddress(uint32_t format, uint32_t high, uint32_t low) {
    TRKAPP_CallRequest& r = Request();
    r.addressKind = TRKAPP_ADDR_TRUNKED;
    const TRK_PackedAddress a =
        TRK_PackAddress(TRK_AddressParts{format, static_cast<uint16_t>(high), static_cast<uint16_t>(low)});
    r.address.trunked = TRKAPP_ReqTrunkedAddress{a.format, a.value};
}

void SetGroup() { Request().flags |= TRKAPP_REQF_GROUP; }

// Base and digit form are what the plan 0x01 full form needs to write the address back as a
// dialled number.
void SetFleet(uint16_t base, uint8_t two_digit) {
    Request().fleetBase = base;
    Request().twoDigit = two_digit;
}

uint8_t OptionByte(uint32_t offset) {
    const TRKAPP_OptionsRecord* o = TRKAPP_GetOptionsRecord();
    // Without an options record the byte reads as 0, so status messages do not replace calls and
    // the default status is 0.
    return o == nullptr ? 0 : reinterpret_cast<const uint8_t*>(o)[offset];
}
bool StatusInsteadOfCall() { return OptionByte(6) != 0; }
uint8_t DefaultStatus() { return OptionByte(25); }

// An individual number that resolved to the dispatcher of the own prefix
// is no call while permission field 0x01820E is clear: a barred verdict
// when the status message replaces calls, else the dispatcher recall.
bool Redirected(uint16_t prefix, uint16_t ident, TRKAPP_DialResult* verdict) {
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    // The verdict is written only when the answer is true. Callers leave theirs uninitialised and
    // must not read it after false.
    if (prefix != own.prefix || ident != TRKAPP_GetCfg017309() || TRKAPP_GetCfg01820E() != 0) return false;
    *verdict = StatusInsteadOfCall() ? kBarred : TRKAPP_DialDispatcherRecall();
    return true;
}

// Digit codes stored two a byte behind their count (kinds 3 and 5).
void SetDigits(uint32_t kind, const uint8_t* d, uint32_t n) {
    TRKAPP_CallRequest& r = Request();
    r.addressKind = kind;
    // The packing below ORs half bytes in, so leftovers of an earlier address would mix with the
    // new digits.
    std::memset(r.address.bytes, 0, sizeof r.address.bytes);
    r.address.digits.count = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Even positions go to the high half: digits 0, 1, 2 become the bytes 0x01 and 0x20 with
        // count 3. An odd count leaves the last low half at 0, so the count is needed to read them
        // back.
        r.address.digits.packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? d[i] << 4 : d[i]);
    }
}

// ---- plan 0x01

// The short-form ident: number - offset above the range's first ident.
TRKAPP_DialResult IndividualShort(uint32_t number, uint8_t two_digit) {
    const uint16_t first = TRKAPP_GetOwnIndividualFirst();
    // In the three-digit form with first 202, number 205 gives ident 207; ShortMember in the
    // number display does the reverse.
    const uint32_t ident = number - (two_digit != 0 ? 20u : 200u) + first;
    SetFleet(first, two_digit);
    if (!InIndividualLimits(ident)) return kInvalid;
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    TRKAPP_DialResult verdict;
    // The dispatcher is replaced for plain calls only; for other request types the address is
    // filled in as dialled.
    if (Request().type == TRKAPP_REQ_CALL && Redirected(own.prefix, static_cast<uint16_t>(ident), &verdict)) {
        return verdict;
    }
    SetAddress(own.format, own.prefix, ident);
    return kIndividual;
}

TRKAPP_DialResult GroupShort(uint32_t number, uint8_t two_digit) {
    const uint16_t first = TRKAPP_GetOwnGroupFirst();
    // A first ident of 0 means that no own group range exists, so a group number cannot be
    // resolved.
    if (first == 0) return kInvalid;
    const uint32_t ident = number - (two_digit != 0 ? 90u : 900u) + first;
    SetFleet(first, two_digit);
    if (!InGroupLimits(ident)) return kInvalid;
    SetAddress(TRK_ADDRESS_FORMAT_MPT1327, TRKAPP_GetOwnAddress().prefix, ident);
    // The flag goes into the request as well as the kind into the verdict, since the address value
    // itself does not say that it is a group.
    SetGroup();
    return kGroup;
}

// ---- plan 0x20

// 1 individual, 6 broadcast, 2 group (the first range holding the ident),
// 128 none; 8 more for a prefix other than the own one.
uint8_t ClassOf(uint16_t prefix, uint16_t ident) {
    uint16_t first = 0;
    uint16_t last = 0;
    uint8_t cls = 128;
    if (TRKAPP_GetIndividualRange(prefix, &first, &last) && first <= ident && ident <= last) {
        cls = 1;
    } else if (TRKAPP_GetBroadcastRange(prefix, &first, &last) && first <= ident && ident <= last) {
        cls = 6;
    } else if (TRKAPP_GetGroupRange(prefix, &first, &last) && first <= ident && ident <= last) {
        cls = 2;
    }
    // The 8 lies clear of the class bits, so the callers' tests on 1, 2 and 4 work for either kind
    // of prefix.
    return prefix == TRKAPP_GetOwnAddress().prefix ? cls : static_cast<uint8_t>(cls + 8);
}

// ---- plan 0x08

// The class digit of the own number (the prefix-table rule read backwards).
uint8_t OwnClassDigit(uint16_t ident, uint8_t blocks, uint8_t group_blocks) {
    if (ident < 2) return 7;
    const uint32_t n = ident - 2u;
    // Below the top blocks there is just class digit 7, in both the three-digit and the two-digit
    // part.
    if (ident < 800u * blocks + 2 || ident < 8002u - 800u * group_blocks) return 7;
    const uint32_t r = n % 80;
    // In the top blocks each class digit covers four of the remainders from 68 to 79: remainder 75
    // gives 8.
    if (r > 67) return static_cast<uint8_t>(7 + (r - 68) / 4);
    return static_cast<uint8_t>(7 + r / 22);
}

// Class digit c, prefix, and four digits d.
TRKAPP_DialResult PrefixForm(uint8_t c, uint16_t prefix, const uint8_t* d) {
    uint8_t blocks = 0;
    uint8_t group_blocks = 0;
    // The two block counts decide how the four digits are read, so a prefix without an entry has
    // no numbers.
    if (!TRKAPP_FindPrefixRange(prefix, &blocks, &group_blocks)) return kInvalid;
    uint32_t ident = 0;
    bool group = false;
    if (d[0] < blocks) {
        const uint32_t n = Value(d + 1, 3);
        // The low blocks exist under class digit 7 alone, with members 200 to 998. Digits 1200
        // give 800 + 200 - 198 = ident 802.
        if (c != 7 || n < 200 || n > 998) return kInvalid;
        ident = 800u * d[0] + n - 198;
        group = d[2] == 9;
    } else {
        const uint32_t h = Value(d, 2);
        const uint32_t m = Value(d + 2, 2);
        // Same border as in the number display: the top group_blocks * 10 groups of 80 use the
        // split by class digit. Below it, digits 1258 give 80 * 12 + 58 - 18 = ident 1000.
        if (h < 100u - 10u * group_blocks) {
            if (c != 7 || m < 20) return kInvalid;
            ident = 80 * h + m - 18;
            group = d[2] == 9;
        } else if (m >= 20 && m <= 41) {
            // Each class digit above 7 moves on by 22 idents. Class digit 8 with digits 9528 gives
            // 7600 + 22 + 28 - 18 = ident 7632.
            ident = 80 * h + 22u * (c - 7u) + m - 18;
        } else if (m >= 90 && m <= 93) {
            // Group members 90 to 93 move on by 4 for each class digit: 8 with 9593 gives 7600 + 4
            // + 93 - 20 = ident 7677.
            ident = 80 * h + 4u * (c - 7u) + m - 20;
            group = true;
        } else {
            return kInvalid;
        }
    }
    // Stored before the permissions are asked, so the request holds the address even when the
    // verdict is barred.
    SetAddress(TRK_ADDRESS_FORMAT_MPT1327, prefix, ident);
    if (group) {
        SetGroup();
        return Permitted(TRKAPP_GetCfg018206) ? kGroup : TRKAPP_DialResult{TRKAPP_VERDICT_BARRED, 3};
    }
    if (!Permitted(TRKAPP_GetCfg018205)) return TRKAPP_DialResult{TRKAPP_VERDICT_BARRED, 2};
    TRKAPP_DialResult verdict;
    // Asked after the permission, and for individual numbers only, so a barred number never starts
    // a dispatcher recall.
    if (Redirected(prefix, static_cast<uint16_t>(ident), &verdict)) return verdict;
    return kIndividual;
}

// ---- plan 0x40

uint32_t Fleet24Individual(uint32_t fleet, uint32_t member) {
    // Fleet 41 ends at ident 15400 and fleet 42 starts at 15401. The unsigned differences need a
    // fleet from 20 and a member from 200, which the caller checks first.
    return fleet <= 41 ? 700 * (fleet - 20) + (member - 200) + 1 : 350 * (fleet - 42) + (member - 200) + 15401;
}

// The prefix and fleet of a plan-0x40 fleet number: three digits (member of
// the own fleet), five (fleet, member) or eight (prefix + 296, fleet,
// member). Moves `d` to the member digits; true when they are read, else the
// verdict in `fail`.
bool Fleet24PrefixAndFleet(const uint8_t*& d, uint8_t length, bool group, uint32_t& prefix, uint32_t& fleet,
                           TRKAPP_DialResult& fail) {
    // Malformed input is the default failure; the permission test at the end is the one place that
    // changes it to barred.
    fail = kInvalid;
    prefix = TRKAPP_GetOwnAddress().prefix;
    if (length == 3) {
        fleet = group ? TRKAPP_GetOwnGroupFleet() : TRKAPP_GetOwnIndividualFleet();
        // An own fleet of 0 means none is set, so a member alone cannot be resolved. This form
        // leaves before the permissions are asked, because they concern other fleets and prefixes.
        return fleet != 0;
    }
    if (length == 8) {
        prefix = Value(d, 3);
        if (prefix < 328 || prefix > 806) return false;
        // Dialled 336 becomes prefix 40. The check before it keeps the result between 32 and 510.
        prefix -= 296;
        d += 3;
    } else if (length != 5) {
        return false;
    }
    fleet = Value(d, 2);
    d += 2;
    // An individual number needs field 0x018205 free; for a group it is enough that one of the two
    // fields is.
    const bool permitted = Permitted(TRKAPP_GetCfg018205) || (group && Permitted(TRKAPP_GetCfg018206));
    if (!permitted) fail = kBarred;
    return permitted;
}

}  // namespace

extern "C" {

// The length must equal the configured one exactly. As in the other plan functions, the caller's
// cursor is read but not moved.
TRKAPP_DialResult TRKAPP_PlanIndividualShort(const uint8_t** cursor, uint8_t length) {
    const uint8_t two = TRKAPP_GetCfg017304Is0();
    if (length != (two != 0 ? 2 : 3)) return kInvalid;
    return IndividualShort(Value(*cursor, length), two);
}

TRKAPP_DialResult TRKAPP_PlanGroupShort(const uint8_t** cursor, uint8_t length) {
    const uint8_t two = TRKAPP_GetCfg017307Is0();
    if (length != (two != 0 ? 2 : 3)) return kInvalid;
    return GroupShort(Value(*cursor, length), two);
}

// Takes fleet (four digits) and member (two or three), with three prefix digits before them for 9
// or 10 digits. The member gives the kind, the fleet gives the base, and the own fleets then get
// stricter limits. Digits 2101205 give fleet 2101, base 202, member 205 and ident 207.
TRKAPP_DialResult TRKAPP_PlanFleetFull(const uint8_t** cursor, uint8_t length) {
    const uint8_t* d = *cursor;
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    uint32_t prefix = own.prefix;
    bool own_prefix = true;
    if (length == 9 || length == 10) {
        prefix = Value(d, 3);
        if (prefix < 200 || prefix > 327) return kInvalid;
        prefix -= 200;
        own_prefix = prefix == own.prefix;
        d += 3;
        // From here on the length counts fleet and member alone, so both forms share the checks
        // below.
        length = static_cast<uint8_t>(length - 3);
    }
    if (length != 6 && length != 7) return kInvalid;
    const uint32_t fleet = Value(d, 4);
    const uint32_t member = Value(d + 4, length - 4u);
    if (fleet < 2001 || fleet > 6050) return kInvalid;
    const bool two_digit = length == 6;
    // The member number decides the kind: from 90 or 900 it is a group, below that an individual.
    // The matching start is then taken off to get the offset in the fleet.
    const uint32_t group_from = two_digit ? 90 : 900;
    const uint32_t individual_from = two_digit ? 20 : 200;
    if (member < individual_from || member > (two_digit ? 99u : 998u)) return kInvalid;
    const bool group = member >= group_from;
    const uint32_t offset = group ? group_from : individual_from;
    // A group number needs both permission fields free here.
    if (!Permitted(TRKAPP_GetCfg018205) || (group && !Permitted(TRKAPP_GetCfg018206))) return kBarred;
    // Fleets 2001 to 6050 give bases 2 to 8100, so the cast loses nothing.
    const uint16_t base = static_cast<uint16_t>(2 * fleet - 4000);
    SetFleet(base, two_digit ? 1 : 0);
    const uint32_t ident = base + member - offset;
    // A high fleet can run past the last ident: fleet 6050 has base 8100, so its first member
    // still fits and the next one is barred.
    if (ident > 8100) return kBarred;
    SetAddress(TRK_ADDRESS_FORMAT_MPT1327, prefix, ident);
    TRKAPP_DialResult verdict;
    if (!group && Redirected(static_cast<uint16_t>(prefix), static_cast<uint16_t>(ident), &verdict)) return verdict;
    if (own_prefix) {
        // The own fleets are compared by number. A fleet that is neither of them passes through
        // the branches below without further limits.
        const bool in_individual = fleet == TRKAPP_GetOwnIndividualFleet();
        const bool in_group = fleet == TRKAPP_GetOwnGroupFleet();
        if (!group && in_individual) {
            if (!InIndividualLimits(ident)) return kInvalid;
            // The highest member that exists in the own range: a range from 202 to 251 in the
            // three-digit form gives 249.
            const uint32_t last = TRKAPP_GetOwnIndividualLast() - TRKAPP_GetOwnIndividualFirst() + offset;
            if (member > last) return kBarred;
        } else if (!group && in_group) {
            // The fleet holds the own groups but not the own individuals, so it has no individual
            // number to call.
            return kBarred;
        } else if (group && in_group) {
            if (!InGroupLimits(ident)) return kInvalid;
            if (member > TRKAPP_GetOwnGroupLast() - TRKAPP_GetOwnGroupFirst() + 900u) return kBarred;
        } else if (group && in_individual) {
            return kBarred;
        }
    }
    if (!group) return kIndividual;
    SetGroup();
    return kGroup;
}

TRKAPP_DialResult TRKAPP_PlanFleetIndex(const uint8_t** cursor, uint8_t length) {
    const uint8_t* d = *cursor;
    if (length != 5 || (d[0] != 2 && d[0] != 9)) return kInvalid;
    // The first digit extends the index: 2 leads to records 0 to 9, and 9 to records 10 to 19.
    const uint32_t index = d[1] + (d[0] == 9 ? 10u : 0u);
    if (!Permitted(TRKAPP_GetCfg018205)) return kBarred;
    TRKAPP_FleetRecord fleet{};
    if (!TRKAPP_GetFleetRecord(&fleet, index)) return kInvalid;
    SetFleet(fleet.base, 0);
    const uint32_t member = Value(d + 2, 3);
    // The member must lie within the record's limits, both included. The ident counts from
    // first_member, not from 200: with base 300 and first_member 200, digits 95205 use record 15
    // and give ident 305.
    if (member < fleet.first_member || member > fleet.member_limit) return kInvalid;
    const uint32_t ident = static_cast<uint16_t>(fleet.base + member - fleet.first_member);
    SetAddress(TRK_ADDRESS_FORMAT_MPT1327, fleet.prefix, ident);
    // The kind comes from the record here, not from the member number as in the other fleet forms.
    if (fleet.group == 0) {
        TRKAPP_DialResult verdict;
        if (Redirected(fleet.prefix, static_cast<uint16_t>(ident), &verdict)) return verdict;
        return kIndividual;
    }
    SetGroup();
    return kGroup;
}

TRKAPP_DialResult TRKAPP_PlanPrefixNumber(const uint8_t** cursor, uint8_t length) {
    const uint8_t* d = *cursor;
    const uint8_t scheme = TRKAPP_GetCfg017308();
    uint32_t prefix_digits;
    switch (scheme) {
        case 0: prefix_digits = 0; break;
        case 1: prefix_digits = 1; break;
        case 2: prefix_digits = 2; break;
        // Eight digits leave room for three prefix digits; another length is taken as two and then
        // has to be 7 to pass the check below.
        case 3: prefix_digits = length == 8 ? 3 : 2; break;
        default: SYSERR_Fatal(0, scheme, SYSERR_HERE());
    }
    if (length != 5 + prefix_digits || d[0] < 7 || d[0] > 9) return kInvalid;
    // Under scheme 2, 7051258 is split into class digit 7, prefix 5 and digits 1258. Under scheme
    // 0 the prefix is 0 and the four digits follow the class digit directly.
    return PrefixForm(d[0], static_cast<uint16_t>(Value(d + 1, prefix_digits)), d + 1 + prefix_digits);
}

TRKAPP_DialResult TRKAPP_PlanPrefixFourDigit(const uint8_t** cursor, uint8_t length) {
    if (length != 4) return kInvalid;
    const uint8_t scheme = TRKAPP_GetCfg017308();
    if (scheme > 3) SYSERR_Fatal(0, scheme, SYSERR_HERE());
    if (TRKAPP_GetCfg01731CIs1() != 0) {
        const TRKAPP_Address own = TRKAPP_GetOwnAddress();
        uint8_t blocks = 0;
        uint8_t group_blocks = 0;
        if (!TRKAPP_FindPrefixRange(own.prefix, &blocks, &group_blocks)) return kInvalid;
        // The user leaves out class digit and prefix, so both are taken from the own number. An
        // address with another class digit has to be dialled in full.
        return PrefixForm(OwnClassDigit(own.ident, blocks, group_blocks), own.prefix, *cursor);
    }
    if (TRKAPP_GetCfg01731CIs2() != 0) {
        // Class digit, up to three prefix digits, four digits, terminator.
        uint8_t expanded[12];
        uint8_t four[5];
        std::memcpy(four, *cursor, 4);
        // The expansion reads up to a hash code, so the four digits need one behind them.
        four[4] = TRKAPP_CODE_HASH;
        if (!TRK_ExpandShortNumber(four, expanded, sizeof expanded)) return kInvalid;
        // A local cursor on the expanded digits, which are parsed as a whole number again; the
        // caller's cursor stays on the four dialled ones.
        const uint8_t* c = expanded;
        return TRKAPP_ParseWholeNumber(&c);
    }
    return kInvalid;
}

TRKAPP_DialResult TRKAPP_PlanIdentNumber(const uint8_t** cursor, uint8_t length) {
    const uint8_t* d = *cursor;
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    uint32_t prefix = own.prefix;
    if (length == 7) {
        prefix = Value(d, 3);
        d += 3;
    } else if (length != 4) {
        return kInvalid;
    }
    const uint32_t ident = Value(d, 4);
    if (prefix > 127 || ident < 1 || ident > 8100) return kInvalid;
    const uint8_t cls = ClassOf(static_cast<uint16_t>(prefix), static_cast<uint16_t>(ident));
    if (prefix == own.prefix) {
        // Own-prefix numbers are held to the ident limits, others to the permission fields. Bit 2
        // is set for broadcast as well, so both count as groups here. A failed test is barred, not
        // invalid.
        const bool ok = (cls & 0x02) != 0 ? InGroupLimits(ident) : InIndividualLimits(ident);
        if (!ok) return kBarred;
    } else {
        if ((cls & 0x02) != 0 && !Permitted(TRKAPP_GetCfg018206)) return kBarred;
        if (!Permitted(TRKAPP_GetCfg018205)) return kBarred;
    }
    SetAddress(TRK_ADDRESS_FORMAT_MPT1327, prefix, ident);
    TRKAPP_CallRequest& r = Request();
    // Besides groups, this takes an individual ident when broadcast was already asked for. Such a
    // request matches neither branch inside and ends as invalid.
    if ((cls & 0x01) == 0 || (r.flags & kFlags140) == kFlags140) {
        if ((cls & 0x04) != 0) {
            r.flags |= kFlags140;
            return kGroup;
        }
        if ((cls & 0x02) != 0) {
            SetGroup();
            return kGroup;
        }
        return kInvalid;
    }
    // The number is an individual one, so a group flag left from the service prefix is taken off
    // again.
    r.flags &= static_cast<uint16_t>(~kFlags140);
    return kIndividual;
}

TRKAPP_DialResult TRKAPP_PlanFleet24Individual(const uint8_t** cursor, uint8_t length) {
    const uint8_t* d = *cursor;
    uint32_t prefix = 0;
    uint32_t fleet = 0;
    TRKAPP_DialResult fail{};
    if (!Fleet24PrefixAndFleet(d, length, false, prefix, fleet, fail)) return fail;
    const uint32_t member = Value(d, 3);
    // Fleets from 42 have 350 members, 200 to 549, and the lower ones 700. The test also covers
    // the own fleet taken for a three-digit number.
    if (fleet < 20 || fleet > 89 || member < 200 || member > (fleet >= 42 ? 549u : 899u)) return kInvalid;
    const uint32_t ident = Fleet24Individual(fleet, member);
    // The limits describe the own range, so they are applied only when the fleet was left out.
    if (length == 3 && !InIndividualLimits(ident)) return kInvalid;
    SetAddress(TRK_ADDRESS_FORMAT_24BIT, prefix, ident);
    return kIndividual;
}

TRKAPP_DialResult TRKAPP_PlanFleet24Group(const uint8_t** cursor, uint8_t length) {
    const uint8_t* d = *cursor;
    uint32_t prefix = 0;
    uint32_t fleet = 0;
    TRKAPP_DialResult fail{};
    if (!Fleet24PrefixAndFleet(d, length, true, prefix, fleet, fail)) return fail;
    const uint32_t member = Value(d, 3);
    if (fleet < 20 || fleet > 89 || member < 900) return kInvalid;
    // A hundred groups to a fleet: 33621900 gives prefix 40, fleet 21 and ident 101. The kind must
    // be kept with it, since individuals use the same idents.
    const uint32_t ident = 100 * (fleet - 20) + (member - 900) + 1;
    if (length == 3 && !InGroupLimits(ident)) return kInvalid;
    SetAddress(TRK_ADDRESS_FORMAT_24BIT, prefix, ident);
    SetGroup();
    return kGroup;
}

TRKAPP_DialResult TRKAPP_PlanFleet24Special(const uint8_t** cursor, uint8_t length) {
    const uint8_t* d = *cursor;
    uint32_t prefix = TRKAPP_GetOwnAddress().prefix;
    if (length == 6) {
        prefix = Value(d, 3);
        if (prefix < 328 || prefix > 806) return kInvalid;
        prefix -= 296;
        d += 3;
    } else if (length != 3) {
        return kInvalid;
    }
    const uint32_t n = Value(d, 3);
    if (n < 100 || n > 109) return kInvalid;
    // Member 105 gives ident 32486. The address is stored first because the status message below
    // goes to it too.
    SetAddress(TRK_ADDRESS_FORMAT_24BIT, prefix, kSpecialIdentBase + (n - 100));
    if (TRKAPP_GetCfg01820E() != 0) return kIndividual;
    if (Permitted(TRKAPP_GetCfg01820A) && StatusInsteadOfCall()) {
        TRKAPP_CallRequest& r = Request();
        // The call becomes a status message: type and status change in the request, while the
        // verdict stays that of an individual number.
        r.type = TRKAPP_REQ_STATUS;
        r.status = DefaultStatus();
        return kIndividual;
    }
    return kInvalid;
}

TRKAPP_DialResult TRKAPP_PlanNumeric(const uint8_t** cursor, uint8_t length) {
    if (length < 1 || length > 8) return kInvalid;
    const uint32_t v = Value(*cursor, length);
    if (v < 1 || v > kNumericMax) return kInvalid;
    TRKAPP_CallRequest& r = Request();
    r.addressKind = TRKAPP_ADDR_TRUNKED;
    r.address.trunked = TRKAPP_ReqTrunkedAddress{TRK_ADDRESS_FORMAT_24BIT, v};
    // The number gives no hint of its kind, so the group flag must be in the request before this
    // is called.
    return (r.flags & TRKAPP_REQF_GROUP) != 0 ? kGroup : kIndividual;
}

TRKAPP_DialResult TRKAPP_PlanLongNumber(const uint8_t** cursor, uint32_t length) {
    const uint8_t* d = *cursor;
    // The upper limit keeps the digits within the request's packed field. The second digit then
    // selects the network.
    if (length < kLongNumberMin || length > TRKAPP_REQ_DIGITS_MAX || d[0] != 0) return kInvalid;
    if (d[1] == 1) {
        if (!Permitted(TRKAPP_GetCfg018204)) return kBarred;
        // The leading 0 and 1 are stored as well; nothing is stripped from the dialled number.
        SetDigits(TRKAPP_ADDR_PUBLIC_DIGITS, d, length);
        return kPublic;
    }
    if (d[1] == 2) {
        if (!Permitted(TRKAPP_GetCfg018203)) return kBarred;
        SetDigits(TRKAPP_ADDR_EXCHANGE_DIGITS, d, length);
        return kExchange;
    }
    return kInvalid;
}

void TRKAPP_StoreLastEmergencyCall(const TRKAPP_EmergencyCallRecord* record) {
    g_emergency.record = *record;
    // A record with ident 0 still replaces the old one, but it counts as no call.
    g_emergency.set = record->ident != 0;
}

void TRKAPP_PostLastEmergencyCall(const TRKAPP_EmergencyCallRecord* record) {
    void* payload = OS_AllocCallMsg(
        OS_TASK_PERS,
        [](void* p) {
            // This runs later in the PERS task. The record is stored before the update, so the
            // update finds the new one in place.
            TRKAPP_StoreLastEmergencyCall(static_cast<const TRKAPP_EmergencyCallRecord*>(p));
            TRKAPP_EmergencyUpdate(1);
        },
        sizeof(TRKAPP_EmergencyCallRecord));
    // The message needs its own copy, since the caller's record may be gone when it is handled,
    // and the copy has to be made before sending.
    std::memcpy(payload, record, sizeof(TRKAPP_EmergencyCallRecord));
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_LoadConfiguredEmergencyCall(void) {
    const TRKAPP_EmergencyTarget t = TRKAPP_GetEmergencyTarget();
    // The fields not set below stay 0. A configured ident of 0 clears the memory, just as an empty
    // record would.
    TRKAPP_EmergencyCallRecord r{};
    r.format = TRKAPP_GetOwnAddress().format;
    r.prefix = t.prefix;
    r.ident = t.ident;
    r.group = t.group;
    TRKAPP_StoreLastEmergencyCall(&r);
}

void TRKAPP_FillFromLastEmergencyCall(TRKAPP_CallRequest* request) {
    // Cleared before the check, so without a stored call the caller gets an all-zero request, not
    // an old one.
    std::memset(request, 0, sizeof *request);
    if (!g_emergency.set) return;
    const TRKAPP_EmergencyCallRecord& e = g_emergency.record;
    request->type = TRKAPP_REQ_CALL;
    request->addressKind = TRKAPP_ADDR_TRUNKED;
    const TRK_PackedAddress a = TRK_PackAddress(TRK_AddressParts{e.format, e.prefix, e.ident});
    request->address.trunked = TRKAPP_ReqTrunkedAddress{a.format, a.value};
    // The flags are built afresh: emergency always, group only when the stored call was one.
    request->flags = static_cast<uint16_t>(TRKAPP_REQF_EMERGENCY | (e.group != 0 ? TRKAPP_REQF_GROUP : 0));
    request->valueA = e.valueA;
    request->valueB = e.valueB;
}

bool TRKAPP_HasLastEmergencyCall(void) { return g_emergency.set; }

void TRKAPP_PlansResetForTest(void) { g_emergency = Emergency{}; }

}  // extern "C"
