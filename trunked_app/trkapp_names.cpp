// Display names of trunked addresses and dialled strings, and the number-plan
// store of the network information record. The resolver tries its sources
// in a fixed order and stops at the first that answers; the name is built
// in a local buffer and reaches the caller's text only when one is found,
// so a caller's text (a number it already wrote) stays when none is.
#include "trunked_app/trkapp_names.h"

#include <cstdio>
#include <cstring>

#include "api/api_kinds.h"
#include "drivers/hal_board.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/standin_trkapp_view_links.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunking/app_interface/trk_dial.h"

namespace {

constexpr uint32_t kPlanDigitsChars = TRKAPP_PLAN_DIGITS_BYTES - 1;  // 13
constexpr uint32_t kPlanTextChars = TRKAPP_PLAN_TEXT_BYTES - 1;      // 4
constexpr uint32_t kPlanTextCChars = TRKAPP_PLAN_TEXT_C_BYTES - 1;   // 3
constexpr uint32_t kPrefixedMax = 7;     // mode 0x20: three plan digits and the text
constexpr uint32_t kPlanFormMax = 13;    // modes 1 and 0x40
constexpr uint32_t kConvertedBytes = 5;  // the trunking core's converted number
constexpr uint32_t kTailChars = 4;       // mode 8 tail: from four before the prefix length
constexpr uint32_t kNumberChars = 15;    // the numeric form of an address
constexpr uint8_t kProtocolKindNoDialForms = 10;
constexpr uint32_t kLengthMax = 255;     // lengths are reported in a byte

struct Plan {
    char textA[TRKAPP_PLAN_TEXT_BYTES];
    char digitsB[TRKAPP_PLAN_DIGITS_BYTES];
    char textC[TRKAPP_PLAN_TEXT_C_BYTES];
    uint8_t prefixLength;
    uint8_t highRange;
    uint8_t shortRange;
    uint8_t tail;
    uint8_t conversion;
    uint8_t mode;
};
Plan g{};

// A text field of the record: at most max characters, ending at the first
// zero byte; '-' dropped when asked.
void CopyField(char* out, const uint8_t* field, uint32_t bytes, uint32_t max, bool dropDash) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < bytes && n < max; ++i) {
        const char c = static_cast<char>(field[i]);
        if (c == '\0') break;
        if (dropDash && c == '-') continue;
        out[n++] = c;
    }
    out[n] = '\0';
}

// Appends at most the characters that keep the text within max characters.
void Append(char* text, uint32_t max, const char* tail, uint32_t tailMax = 0xFFFFFFFFu) {
    uint32_t n = static_cast<uint32_t>(std::strlen(text));
    for (uint32_t i = 0; i < tailMax && tail[i] != '\0' && n < max; ++i) text[n++] = tail[i];
    text[n] = '\0';
}

// The decimal value of a text of digits only; anything else reads as 0
// (no number class). Values beyond 9999 are kept at 9999: no class goes
// that high.
uint32_t DecimalValue(const char* text) {
    uint32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + static_cast<uint32_t>(*p - '0');
        if (n > 9999) n = 9999;
    }
    return n;
}

// A group whose name is exactly the candidate: the link text or the id as
// digits into out.
bool Hit(uint16_t entry, char* out, uint32_t size) {
    if (out == nullptr || size == 0) return true;
    const uint16_t link = static_cast<uint16_t>(DB_ReadParam(nullptr, 0x017F02, entry, 0, 0, 0, 0));
    if (link != 0 && BOARD_ShowsGroupNames() != 0) {
        const uint32_t n =
            size == 1 ? 0 : DB_ReadBytes(nullptr, 0x014900, link, size - 1, 0, reinterpret_cast<uint8_t*>(out), 0);
        out[n < size ? n : size - 1] = '\0';
        return true;
    }
    const uint32_t id = DB_ReadParam(nullptr, 0x017F00, entry, 0, 0, 0, 0) & 0xFFFF;
    const int digits = id <= 9 ? 1 : id <= 19 ? 2 : 3;
    std::snprintf(out, size, "%0*u", digits, static_cast<unsigned>(id));
    return true;
}

bool LookUp(const char* candidate, char* out, uint32_t size) {
    uint16_t entry = 0;
    if (candidate[0] == '\0' || !TRKAPP_FindGroupByName(candidate, &entry)) return false;
    return Hit(entry, out, size);
}

// The plan digits B from position at, at most count of them.
const char* PlanDigitsFrom(uint32_t at) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(g.digitsB));
    return g.digitsB + (at < n ? at : n);
}

// Modes 1 and 0x40: k plan digits after the first three (short form) or
// plan text A (long form), without and then with the first three digits.
bool LookUpPlanForms(const char* text, bool longForm, uint32_t k, char* out, uint32_t size) {
    char candidate[kPlanFormMax + 1];
    for (int withLead = 0; withLead < 2; ++withLead) {
        candidate[0] = '\0';
        if (withLead != 0) Append(candidate, kPlanFormMax, g.digitsB, 3);
        if (longForm) {
            Append(candidate, kPlanFormMax, g.textA);
        } else {
            Append(candidate, kPlanFormMax, PlanDigitsFrom(3), k);
        }
        Append(candidate, kPlanFormMax, text);
        if (LookUp(candidate, out, size)) return true;
    }
    return false;
}

// Mode 8: the number's digits overwrite the plan digits just before the
// prefix length. The prefix length counts the '-' taken out of the plan
// digits, so the positions can lie before the first or beyond the last
// copied digit: such a candidate is not looked up.
bool LookUpTailForms(uint32_t n, uint32_t digits, char* out, uint32_t size) {
    char number[TRKAPP_PLAN_DIGITS_BYTES];
    UTIL_StrCopyBounded(number, g.digitsB, sizeof number);
    const uint32_t length = static_cast<uint32_t>(std::strlen(number));
    const uint32_t p = g.prefixLength;
    if (p < digits || p > length) return false;
    // The number's last `digits` decimal digits (it has at most three).
    uint32_t rest = n;
    for (uint32_t i = 0; i < digits; ++i) {
        number[p - 1 - i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    if (g.conversion != 0) {
        char converted[kConvertedBytes] = "";
        if (TRK_ConvertNumber(number, converted, sizeof converted) != 0 && LookUp(converted, out, size)) return true;
    }
    if (g.tail == 0) return LookUp(number, out, size);
    if (p < kTailChars) return false;
    return LookUp(number + p - kTailChars, out, size);
}

bool ChannelValid(uint32_t channel) {
    return channel != 0 && DB_RangesReady() && channel >= DB_RangeBFirst() && channel <= DB_RangeBLast();
}

bool ZoneValid(uint32_t zone) {
    return zone >= 2 && DB_RangesReady() && zone >= DB_RangeAFirst() && zone <= DB_RangeALast();
}

// The dial-string forms of the form flags (and of the alternative "*9#"),
// tried in this order.
uint32_t DialForms(const char* alternative, uint32_t formFlags, const char** forms) {
    if (std::strcmp(alternative, "*9#") == 0 || (formFlags & TRKAPP_FORM_NINE) != 0) {
        forms[0] = "*9*%s";
        forms[1] = "*9*1*%s";
        return 2;
    }
    const uint32_t service = formFlags & TRKAPP_FORM_SERVICE_MASK;
    if (service != 0) {
        forms[0] = service == 2 ? "*83*%s" : service == 4 ? "*82*%s" : "*81*%s";
        forms[1] = "*8*%s";
        forms[2] = "*8*1*%s";
        return 3;
    }
    if ((formFlags & TRKAPP_FORM_ELEVEN) != 0) {
        forms[0] = "*11*%s";
        return 1;
    }
    if ((formFlags & TRKAPP_FORM_ONE) != 0) {
        forms[0] = "*1*%s";
        return 1;
    }
    return 0;
}

// The channel's name (with zone mode on, the zone's name and a line feed
// first); 0 when the channel is not a valid one.
uint32_t ChannelName(uint16_t zone, uint16_t channel, char* name, uint32_t size) {
    if (!ChannelValid(channel)) return 0;
    const uint32_t nameZone = ZoneValid(zone) ? zone : TRKAPP_GetEntryZone(0, 0);
    char channelName[TRKAPP_NAME_PART_CHARS + 1] = "";
    DB_ReadText01AA(nameZone, channel, channelName, sizeof channelName);
    if (!DB_IsZoneModeOn()) {
        UTIL_StrCopyBounded(name, channelName, size);
        return 1;
    }
    char zoneName[TRKAPP_NAME_PART_CHARS + 1] = "";
    DB_ReadText019C00(nameZone, zoneName, sizeof zoneName);
    std::snprintf(name, size, "%s\n%s", zoneName, channelName);
    return 1;
}

uint8_t LengthByte(const char* text) {
    const size_t n = std::strlen(text);
    return static_cast<uint8_t>(n < kLengthMax ? n : kLengthMax);
}

}  // namespace

extern "C" {

uint32_t TRKAPP_ResolveAddressName(const char* dialled, const char* alternative, TRK_PackedAddress address,
                                   uint32_t formFlags, int32_t startIndex, uint16_t* zone, uint16_t* channel,
                                   uint32_t* extra, char* out, uint32_t outSize, uint8_t* outLen, char* usedOut,
                                   uint32_t usedSize, uint8_t* usedLen, uint8_t clearFirst, uint8_t useBook,
                                   uint8_t mode) {
    const char* text = dialled != nullptr ? dialled : "";
    const char* alt = alternative != nullptr ? alternative : "";
    bool fallback = TRKAPP_IsOption19405();
    const uint8_t book = TRKAPP_IsOption1262C() ? useBook : 0;
    const uint8_t bookOption = TRKAPP_IsOption1262B() ? 1 : 0;
    const uint32_t high = address.value >> 16;
    const uint32_t ident = address.value & 0xFFFF;
    uint16_t z = zone != nullptr ? *zone : 0;
    uint16_t c = channel != nullptr ? *channel : 0;
    uint32_t x = extra != nullptr ? *extra : 0;

    if (clearFirst != 0) {
        if (out != nullptr && outSize != 0) out[0] = '\0';
        if (outLen != nullptr) *outLen = 0;
    }

    char name[TRKAPP_DIAL_FORM_BYTES] = "";
    char candidate[TRKAPP_DIAL_FORM_BYTES] = "";
    const char* used = text;
    uint32_t result = 0;

    uint32_t aliasLength = 0;
    if (TRKAPP_FindAlias(address.value, name, sizeof name, &aliasLength)) result = 1;

    if (result == 0) {
        result = UILIST_LookupAddressBook(address, mode, formFlags, text, book, fallback ? 1 : 0, bookOption, &x, 0,
                                          name, sizeof name);
    }

    bool channelKnown = false;
    if (result == 0) {
        if (!ChannelValid(c) && ident != 0) {
            uint16_t fz = z;
            uint16_t fc = c;
            if (TRKAPP_FindEntryForCodeplug(address.value, mode, static_cast<uint32_t>(startIndex), &fz, &fc)) {
                z = fz;
                c = fc;
            }
        }
        channelKnown = ChannelValid(c);
    }

    if (result == 0 && !channelKnown && text[0] != '\0') {
        const char* forms[3];
        const uint32_t count = DialForms(alt, formFlags, forms);
        for (uint32_t i = 0; i < count && result == 0; ++i) {
            std::snprintf(candidate, sizeof candidate, forms[i], text);
            if (TRKAPP_FindGroupNameForDial(candidate, name, sizeof name)) {
                result = 1;
                used = candidate;
            }
        }
    }

    if (result == 0 && !channelKnown &&
        !(API_GetProtocolKind() == kProtocolKindNoDialForms && (formFlags & TRKAPP_FORM_ONE) != 0)) {
        if (TRKAPP_FindGroupNameForDial(alt, name, sizeof name)) {
            result = 1;
            used = alt;
        } else if (TRKAPP_FindGroupNameForDial(text, name, sizeof name)) {
            result = 1;
        }
    }

    bool ended = false;
    if (result == 0) {
        if (c == 0 && ident == 0) {
            ended = true;
        } else {
            if (!ChannelValid(c) && ident != 0) {
                uint16_t lz = z;
                uint16_t lc = c;
                if (TRKAPP_LookupCodeplugAddress(high, ident, mode, &lz, &lc)) {
                    z = lz;
                    c = lc;
                }
            }
            result = ChannelName(z, c, name, sizeof name);
        }
    }

    if (result == 0 && !ended) {
        // The own ranges 1 and 2 belong to the prefix/ident plans: a radio
        // on the 24-bit plan has none (asking reports a plan mismatch for
        // every unnamed party), so its parties always fall back to the number.
        if (!fallback && address.format == TRK_ADDRESS_FORMAT_24BIT &&
            (TRKAPP_GetAddressFormat() == TRK_ADDRESS_FORMAT_24BIT || !TRKAPP_IsOwnRangeAddress(address, mode))) {
            fallback = true;
        }
        if (fallback && ident != 0) {
            char number[kNumberChars + 1] = "";
            TRKAPP_FormatPartyAddress(address, number, sizeof number);
            if (number[0] != '\0') {
                UTIL_StrCopyBounded(name, number, sizeof name);
                result = 1;
            }
        }
    }

    if (zone != nullptr) *zone = z;
    if (channel != nullptr) *channel = c;
    if (extra != nullptr) *extra = x;
    if (result != 0 && out != nullptr && outSize != 0) {
        UTIL_StrCopyBounded(out, name, outSize);
        if (outLen != nullptr) *outLen = LengthByte(out);
    }
    if (usedOut != nullptr && usedSize != 0) {
        UTIL_StrCopyBounded(usedOut, used, usedSize);
        if (usedLen != nullptr) *usedLen = LengthByte(usedOut);
    }
    return result;
}

uint32_t TRKAPP_ResolveName(const char* dialled, TRK_PackedAddress address, uint32_t formFlags, int32_t startIndex,
                            uint16_t* zone, uint16_t* channel, uint32_t* extra, char* out, uint32_t outSize,
                            uint8_t* outLen, uint8_t clearFirst, uint8_t useBook, uint8_t mode) {
    return TRKAPP_ResolveAddressName(dialled, "", address, formFlags, startIndex, zone, channel, extra, out, outSize,
                                     outLen, nullptr, 0, nullptr, clearFirst, useBook, mode);
}

bool TRKAPP_FindGroupNameForDial(const char* text, char* out, uint32_t size) {
    if (text == nullptr || text[0] == '\0') return false;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const uint32_t n = DecimalValue(text);
    if (LookUp(text, out, size)) return true;

    if (g.mode == TRKAPP_NUMBERING_NAMES_ONLY) return false;
    if (g.mode == TRKAPP_NUMBERING_PREFIXED) {
        char candidate[kPrefixedMax + 1] = "";
        Append(candidate, kPrefixedMax, g.digitsB, 3);
        Append(candidate, kPrefixedMax, text);
        return LookUp(candidate, out, size);
    }

    uint32_t digits = 0;
    bool longForm = false;
    if (g.shortRange != 0 && n >= 20 && n <= 89) {
        digits = 2;
    } else if (g.highRange != 0 && n >= 90 && n <= 99) {
        digits = 2;
        longForm = true;
    } else if (g.shortRange == 0 && n >= 200 && n <= 899) {
        digits = 3;
    } else if (g.highRange == 0 && n >= 900 && n <= 998) {
        digits = 3;
        longForm = true;
    } else {
        return false;
    }

    switch (g.mode) {
        case TRKAPP_NUMBERING_PLAN_1:
            return LookUpPlanForms(text, longForm, 4, out, size);
        case TRKAPP_NUMBERING_PLAN_40:
            return LookUpPlanForms(text, longForm, 2, out, size);
        case TRKAPP_NUMBERING_TAIL:
            return LookUpTailForms(n, digits, out, size);
        default:
            SYSERR_Report(TRKAPP_ERR_NUMBERING_MODE, SYSERR_HERE(), g.mode, n);
            return false;
    }
}

void TRKAPP_StoreNumberPlan(const uint8_t* record) {
    if (record == nullptr) return;
    CopyField(g.textA, record + TRKAPP_NETINFO_PLAN_TEXT_A, TRKAPP_PLAN_TEXT_BYTES, kPlanTextChars, false);
    CopyField(g.digitsB, record + TRKAPP_NETINFO_PLAN_DIGITS, TRKAPP_PLAN_DIGITS_BYTES, kPlanDigitsChars, true);
    CopyField(g.textC, record + TRKAPP_NETINFO_PLAN_TEXT_C, TRKAPP_PLAN_TEXT_C_BYTES, kPlanTextCChars, false);
    g.prefixLength = record[TRKAPP_NETINFO_PREFIX_LENGTH];
    g.highRange = be::Get16(record + TRKAPP_NETINFO_HIGH_RANGE) <= 99 ? 1 : 0;
    g.shortRange = be::Get16(record + TRKAPP_NETINFO_SHORT_RANGE) <= 89 ? 1 : 0;
    g.tail = record[TRKAPP_NETINFO_TAIL_FLAG];
    g.conversion = record[TRKAPP_NETINFO_CONVERSION];
}

void TRKAPP_SetNumberingMode(uint8_t mode) { g.mode = mode; }
uint8_t TRKAPP_GetPlanNumberingMode(void) { return g.mode; }
bool TRKAPP_IsShortRangePlan(void) { return g.shortRange != 0; }
bool TRKAPP_IsHighRangePlan(void) { return g.highRange != 0; }

uint8_t TRKAPP_GetPlanDigits(char* buf) {
    if (buf != nullptr) UTIL_StrCopyBounded(buf, g.digitsB, TRKAPP_PLAN_DIGITS_BYTES);
    return g.prefixLength;
}

void TRKAPP_GetPlanText(char* buf) {
    if (buf != nullptr) UTIL_StrCopyBounded(buf, g.textA, TRKAPP_PLAN_TEXT_BYTES);
}

void TRKAPP_GetPlanTextC(char* buf) {
    if (buf != nullptr) UTIL_StrCopyBounded(buf, g.textC, TRKAPP_PLAN_TEXT_C_BYTES);
}

bool TRKAPP_IsConversionEnabled(void) { return g.conversion != 0; }
bool TRKAPP_IsTailMatch(void) { return g.tail != 0; }

void TRKAPP_NamesResetForTest(void) { g = Plan{}; }
}
