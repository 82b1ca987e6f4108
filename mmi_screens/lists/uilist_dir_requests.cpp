// Directory entry details and the requests made for an entry (see
// uilist_directory.h). Messages built on the stack are posted to the "PERS
// task"; 0x1435 and 0x1CA9 are built on the heap and forwarded.
#include <cstdio>
#include <cstring>

#include "api/api_radio.h"
#include "callproc/context/cp_personality.h"
#include "data_services/rds_requests.h"
#include "mmi_screens/lists/uilist_chain_classes.h"
#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_kinds.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/dial/trkapp_dir_address.h"

namespace {

// Answers requests about directory entries by building messages: the details a screen shows, and
// the call, text, status and destination requests made for an entry. Begin clears a stack image
// and writes its header, the functions fill fields at fixed offsets, and Post hands it to the PERS
// task. Conventional operation goes through an entry's address or send link, other operation
// through its record in the active column. Link requests need a handler installed beforehand. The
// handler and one waiting data call completion are the state kept between calls.
constexpr uint16_t kNone = 0xFFFF;

// Message numbers and sizes.
constexpr uint16_t kMsgDetails = 0x1D2B;
// The largest of the messages, and so also the buffer size of Image. Begin does not compare the
// length with it, so a longer message would need a larger buffer.
constexpr uint16_t kDetailsBytes = 296;
constexpr uint16_t kMsgCall = 0x1C45;
constexpr uint16_t kCallBytes = 32;
constexpr uint16_t kMsgColumnText = 0x2826;
constexpr uint16_t kColumnTextBytes = 56;
constexpr uint16_t kMsgText = 0x2828;
// One message number has two layouts: the conventional form of 164 bytes has its text at 33, the
// other form of 160 bytes has it at 30.
constexpr uint16_t kTextConvBytes = 164;
constexpr uint16_t kTextBytes = 160;
constexpr uint16_t kMsgStatus = 0x2829;
constexpr uint16_t kStatusBytes = 48;
constexpr uint16_t kMsgKind6 = 0x1435;
constexpr uint16_t kKind6Bytes = 32;
constexpr uint16_t kMsgDestination = 0x1C48;
constexpr uint16_t kDestinationBytes = 116;
constexpr uint16_t kMsgKind3 = 0x2801;
constexpr uint16_t kKind3Bytes = 16;
constexpr uint16_t kMsgKind4 = 0x2802;
constexpr uint16_t kKind4Bytes = 36;

// Offsets of the entry details 0x1D2B.
enum : uint32_t {
    // The text areas touch each other: the name at 46 with 15 bytes ends at 61, where the category
    // name starts, and the last text at 277 with 19 bytes ends at 296. Changing one size therefore
    // means moving the offsets after it.
    D_LIST_TYPE = 12, D_PURPOSE = 16, D_OPTIONS = 20, D_CATEGORY = 24, D_MODE = 28, D_OFFER = 32, D_ROW = 36,
    D_REF = 38, D_SOURCE = 40, D_CHANNEL = 44, D_NAME = 46, D_CATEGORY_NAME = 61, D_NUMBER_TEXT = 76,
    D_LIST_NAME = 139, D_CODE = 154, D_KIND6_NAME = 163, D_PARTY = 178, D_NAME_LEN = 223,
    D_CATEGORY_NAME_LEN = 224, D_NUMBER_TEXT_LEN = 225, D_OPERATION = 226, D_ONE = 227, D_LIST_NAME_LEN = 228,
    D_CODE_LEN = 229, D_KIND6_NAME_LEN = 230, D_PARTY_LEN = 231, D_DISPLAY = 232, D_LINK_OPERATION = 236,
    D_CALL_MODE = 240, D_COLUMN = 244, D_VALID = 248, D_VALUE1 = 250, D_NUMBER = 252, D_FLAG_A = 256,
    D_ROW_FOUND = 257, D_ROW_A = 260, D_ROW_B = 264, D_LINK_KIND0 = 268, D_ROW_TABLE = 269, D_ROW_NUMBER = 270,
    D_EXTRA1 = 272, D_EXTRA2 = 274, D_OWN_NUMBER = 276, D_CE_NAME = 277,
};
constexpr uint32_t kNameSize = 15, kNumberTextSize = 63, kCodeSize = 9, kPartySize = 45, kCeNameSize = 19;

struct State {
    // Null until UILIST_DirSetLinkHandler is called; until then link requests end in the fallback.
    UILIST_DirLinkHandler* link_handler;
    // A single slot: a new start replaces a completion that is still waiting.
    UILIST_DirCompletion* data_completion;
} g{};

bool Read(uint32_t id, uint32_t row, uint32_t* out) {
    *out = 0;
    // row is 32 bits wide so that any link value can be passed in; 0xFFFF and above are refused as
    // no row.
    if (row >= kNone || !DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, row)) return false;
    if (DB_GetParamLength(nullptr, id, row) == 0) return false;
    *out = DB_ReadParam(nullptr, id, row, 0, 0, 0, 0);
    return true;
}
uint32_t ReadOr(uint32_t id, uint32_t row, uint32_t fallback) {
    uint32_t v = 0;
    return Read(id, row, &v) ? v : fallback;
}
// An unreadable channel gives 0xFFFF, which later reads by personality refuse in turn.
uint16_t PersonalityOf(uint32_t channel) { return static_cast<uint16_t>(ReadOr(0x010518, channel, kNone)); }

// A message image on the stack: header and address block.
struct Image {
    uint8_t b[kDetailsBytes];
    uint16_t length;
};
// node and sub go in as the address at bytes 8 and 9; local adds this radio's own address at 10
// and 11, which otherwise stay 0. The whole buffer is cleared, so fields a builder leaves out go
// out as 0.
void Begin(Image* m, uint16_t number, uint16_t length, uint8_t node, uint8_t sub, bool local) {
    std::memset(m->b, 0, sizeof m->b);
    m->length = length;
    *reinterpret_cast<OS_Message*>(m->b) = OS_Message{length, number, 0};
    m->b[8] = node;
    m->b[9] = sub;
    if (local) {
        m->b[10] = OS_GetLocalNodeId();
        m->b[11] = OS_GetLocalSubAddress();
    }
}
void Post(Image* m) { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m->b)); }

void PutText(uint8_t* at, uint32_t size, const char* text) {
    UTIL_StrCopyBounded(reinterpret_cast<char*>(at), text, size);
}
char* TextAt(Image* m, uint32_t offset) { return reinterpret_cast<char*>(m->b + offset); }
// The count is bounded by the area, so a text that fills it without a terminator does not run into
// the next field.
uint8_t Len(const Image* m, uint32_t offset, uint32_t size) {
    return static_cast<uint8_t>(strnlen(reinterpret_cast<const char*>(m->b + offset), size));
}
void Decimal(uint32_t value, char* out, uint32_t size) { std::snprintf(out, size, "%u", static_cast<unsigned>(value)); }

// The reference is 1-based, so row 4 becomes 5, with the editable mark added for that list type.
// Row 0xFFFF of a programmed list wraps to 0.
uint16_t EntryReference(uint32_t list_type, uint16_t row) {
    return static_cast<uint16_t>(row + 1 + (list_type == UILIST_DIR_EDITABLE ? UILIST_DIR_EDITABLE_REF : 0));
}

// ---- digit strings of linked send operations

char DigitChar(uint8_t code) {
    // Codes 0 to 16 index these 17 characters: 10 gives 'A', 14 '#', 15 '*' and 16 'G'. A higher
    // code gives the zero character, which ends the string in AppendDigits.
    static constexpr char kChars[] = "0123456789ABCD#*G";
    return code <= 16 ? kChars[code] : '\0';
}
// Adds to the text already in out, converting at most 32 codes up to the first one above 16: codes
// 1, 2, 16, 255, 5 add "12G". An unreadable row adds nothing.
void AppendDigits(uint32_t id, uint32_t row, char* out, uint32_t size) {
    uint8_t codes[32] = {};
    if (!DB_IsLoaded(1) || row >= kNone || !DB_ParamExists(nullptr, id, row)) return;
    const uint32_t n = DB_ReadBytes(nullptr, id, row, sizeof codes, 0, codes, 0);
    // One byte longer than the codes and cleared, so 32 valid digits still leave a terminator.
    char text[sizeof codes + 1] = {};
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = DigitChar(codes[i]);
        if (c == '\0') break;
        text[k++] = c;
    }
    UTIL_StrCatBounded(out, text, size);
}
// Removes separators left behind by empty last parts: "12-34-" becomes "12-34" and "--" becomes
// empty. Leading dashes stay.
void DropTrailingDashes(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '-') text[--n] = '\0';
}

// ---- call options

struct CallOptions {
    uint32_t mode_class;
    uint16_t value1;
    uint16_t value2;
    uint16_t flags;
};

// Combines the stored column record with what the purpose demands. An incomplete record gives
// false with the options cleared, so no request is built from half-read values.
bool ComputeCallOptions(uint32_t list_type, uint16_t column, uint8_t cls, uint32_t purpose, CallOptions* out) {
    *out = CallOptions{};
    const DirectoryColumnValues r = UILIST_DirReadColumnRecord(list_type, column);
    if (r.valid == 0) return false;
    bool flag_b = r.flag_b != 0;
    uint32_t mode = r.call_mode;
    switch (purpose) {
        case 0: case 1: case 3: case 4: case 18: case 19: break;
        // Purposes 5 and 6 override the stored flag_b, and 7 and 8 the stored call mode; the
        // purposes above keep what the record holds.
        case 5: flag_b = true; break;
        case 6: flag_b = false; break;
        case 7: mode = 1; break;
        case 8: mode = 2; break;
        // An unexpected purpose is reported, but the options are still computed from the stored
        // values.
        default: SYSERR_Report(UILIST_ERR_DIR_CALL_PURPOSE, SYSERR_HERE(), purpose, column); break;
    }
    uint16_t flags = 0;
    // Bits 0x30 belong to class 2: 0x20 is set for it in any case, 0x10 only with flag_b. Class 2
    // with flag_b and mode 2 ends as 0x38.
    if (cls == 2) {
        if (flag_b) flags |= 0x10;
        else flags &= ~0x10;
        flags |= 0x20;
    } else {
        flags &= ~0x30;
    }
    // The mode owns bits 0x0E: mode 1 leaves 0x02, mode 2 leaves 0x08, and any other mode leaves
    // them clear.
    if (mode == 1) flags = static_cast<uint16_t>((flags & ~0x0E) | 0x02);
    if (mode == 2) flags = static_cast<uint16_t>((flags & ~0x0E) | 0x08);
    *out = CallOptions{API_GetRadioModeClass(), r.call_value1, r.call_value2, flags};
    return true;
}
// Writes eight bytes and leaves the flags out; the call request stores those itself at offset 12.
void PutCallOptions(uint8_t* at, const CallOptions& o) {
    be::Put32(at, o.mode_class);
    be::Put16(at + 4, o.value1);
    be::Put16(at + 6, o.value2);
}

// ---- details

void RowDetails(Image* m, bool group_table, uint16_t row) {
    // With no row the fields stay at the zeros Begin wrote, and the message goes out without row
    // details.
    if (row == kNone) return;
    char* name = TextAt(m, D_LIST_NAME);
    uint32_t length = 0;
    if (!group_table) {
        m->b[D_ROW_TABLE] = 0;
        // This read only checks that the row has the field; length is reused below as the output
        // of the text read.
        if (!Read(0x010700, row, &length)) return;
        be::Put16(m->b + D_ROW_NUMBER, static_cast<uint16_t>(ReadOr(0x010704, row, 0)));
        DB_ReadLinkedText010700(row, name, kNameSize, &length, nullptr);
        // Set for the first table alone, after the row proved readable; rows of the second table
        // leave it 0.
        m->b[D_ROW_FOUND] = 1;
        // A missing link becomes 0xFFFF, which makes both reads below fall back to 0.
        const uint32_t r05 = ReadOr(0x010701, row, kNone);
        be::Put32(m->b + D_ROW_A, ReadOr(0x010510, r05, 0));
        be::Put32(m->b + D_ROW_B, ReadOr(0x01050F, r05, 0));
    } else {
        m->b[D_ROW_TABLE] = 1;
        if (!Read(0x011021, row, &length)) return;
        be::Put16(m->b + D_ROW_NUMBER, static_cast<uint16_t>(ReadOr(0x011020, row, 0)));
        DB_ReadLinkedText011021(row, name, kNameSize, &length, nullptr);
    }
}

// Answers the display kind of a send link by its operation and writes the digits it dials, if any.
// Operations 1 to 3 answer 7 even when no digits could be read, so an empty text is possible. An
// unreadable operation becomes 0xFF and answers 0.
uint32_t FormatLink(uint16_t link, uint8_t k, char* text, uint32_t size) {
    const uint32_t f = ReadOr(0x015002, link, 0xFF);
    const uint32_t digits_row = ReadOr(0x015003, link, kNone);
    text[0] = '\0';
    switch (f) {
        // No digits here: the link kind picks the row display, 5 for kind 1 and 6 for kind 2, and
        // PostDetailsOf later writes the row number as text.
        case 0: return k == 1 ? 5 : (k == 2 ? 6 : 0);
        case 1:
            if (digits_row != kNone && DB_ParamExists(nullptr, 0x014C00, digits_row))
                DB_FormatDigitString(digits_row, text, size);
            return 7;
        case 2: AppendDigits(0x014102, digits_row, text, size); DropTrailingDashes(text); return 7;
        case 3: {
            uint16_t row44 = kNone;
            // Three digit parts are joined by dashes. With parts 10, 200 and an empty third part
            // the text is "10-200-", and the final trim makes it "10-200".
            if (DB_IsLoaded(1) && DB_FindEntry0144(digits_row, link, &row44)) {
                AppendDigits(0x014403, row44, text, size);
                UTIL_StrCatBounded(text, "-", size);
                AppendDigits(0x014402, row44, text, size);
                UTIL_StrCatBounded(text, "-", size);
                AppendDigits(0x014404, row44, text, size);
            }
            DropTrailingDashes(text);
            return 7;
        }
        case 4: return 12;
        default: return 0;
    }
}

void ReadNameLinkText(uint32_t name_link, char* out, uint32_t size) {
    out[0] = '\0';
    // Link 0 means no name, as 0xFFFF does; out is already empty at this point.
    if (name_link == 0 || name_link >= kNone || !DB_IsLoaded(1) || !DB_ParamExists(nullptr, 0x014900, name_link)) return;
    const uint32_t n = DB_ReadBytes(nullptr, 0x014900, name_link, size - 1, 0, reinterpret_cast<uint8_t*>(out), 0);
    out[n] = '\0';
}

// Builds the details in stages: common fields, names, then number and display kind by operation,
// then corrections by display kind and the text lengths. Each path posts exactly one message, so
// the requester gets an answer even for an entry without details.
void PostDetailsOf(const DirectoryCursor* c, uint8_t node, uint8_t sub, uint32_t mode) {
    Image m;
    Begin(&m, kMsgDetails, kDetailsBytes, node, sub, true);
    const bool conventional = UILIST_DirIsConventional();
    const uint16_t row = UILIST_DirCurrentRow(c);
    be::Put32(m.b + D_LIST_TYPE, c->list_type);
    be::Put32(m.b + D_PURPOSE, c->purpose);
    be::Put32(m.b + D_OPTIONS, c->options);
    m.b[D_CATEGORY] = c->category;
    be::Put32(m.b + D_MODE, mode);
    be::Put16(m.b + D_ROW, row);
    be::Put16(m.b + D_REF, EntryReference(c->list_type, row));
    be::Put32(m.b + D_SOURCE, conventional ? 2 : 0);
    be::Put16(m.b + D_CHANNEL, c->channel);
    m.b[D_OPERATION] = conventional ? 34 : 31;
    m.b[D_ONE] = 1;

    // A category list has no calls or numbers: position 0 has no name, position n reads row n - 1,
    // and the display kind stays 0.
    if (c->list_type == UILIST_DIR_CATEGORIES) {
        m.b[D_CATEGORY] = c->current == 0 ? 0 : static_cast<uint8_t>(ReadOr(0x01B700, c->current - 1u, 0));
        if (c->current > 0) UILIST_DirReadCategoryName(c->current, kNameSize, TextAt(&m, D_CATEGORY_NAME));
        m.b[D_CATEGORY_NAME_LEN] = Len(&m, D_CATEGORY_NAME, kNameSize);
        Post(&m);
        return;
    }
    const uint32_t state = UILIST_DirEntryState(c);
    // Below state 2 the common fields go out alone, with all texts empty and valid 0.
    if (state < 2) {
        Post(&m);
        return;
    }
    const uint32_t t = c->list_type;
    UILIST_DirFormatName(t, static_cast<uint16_t>(row + 1), false, TextAt(&m, D_NAME), kNameSize, nullptr);
    uint8_t category = 0;
    if (UILIST_DirGetCategory(t, row, &category))
        UILIST_DirReadCategoryName(UILIST_DirCategoryPosition(category), kNameSize, TextAt(&m, D_CATEGORY_NAME));

    char* number_text = TextAt(&m, D_NUMBER_TEXT);
    uint32_t display = 0;
    uint32_t number = 0;
    bool valid = false;
    UILIST_DirAddress a{kNone, kNone, 0, 0, 0, 0};  // filled on the address path only
    bool address_path = false;
    uint8_t address_kind = 0;
    const uint16_t personality = PersonalityOf(c->channel);

    if (!conventional) {
        valid = true;
        uint16_t column = kNone;
        const uint8_t cls = UILIST_DirGetEntryClass(t, row, &column);
        // Without a record in the active column this reads row 0xFFFF and gives zeros; class 0
        // then takes the default case below, which clears valid.
        const DirectoryColumnValues r = UILIST_DirReadColumnRecord(t, column);
        m.b[D_FLAG_A] = r.flag_a;
        be::Put16(m.b + D_VALUE1, r.call_value1);
        number = r.call_value2;
        be::Put32(m.b + D_COLUMN, r.column);
        be::Put32(m.b + D_CALL_MODE, (r.call_mode == 1 || r.call_mode == 2) ? r.call_mode : 0);
        // Purposes 18 and 19 and mode 4 pass 0 to the address formatter, all others 1.
        const uint8_t show = (c->purpose != 18 && c->purpose != 19 && mode != 4) ? 1 : 0;
        switch (cls) {
            // The display kind runs against the class: class 1 shows as 4, class 2 as 3 and class
            // 3 as 2. Later steps look at the display kind, not at the class.
            case 1: display = 4; UILIST_DirGetCodeText(t, column, number_text, kNumberTextSize); break;
            case 2: display = 3; TRK_FormatTrunkedAddress(&r, 2, show, number_text, kNumberTextSize); break;
            case 3: display = 2; TRK_FormatTrunkedAddress(&r, 3, show, number_text, kNumberTextSize); break;
            default:
                SYSERR_Report(UILIST_ERR_DIR_NO_CLASS, SYSERR_HERE(), t, row);
                display = 4;
                valid = false;
                break;
        }
    } else if (state == 3) {
        // The source uses the numbering UILIST_DirActOnEntry switches on: 0 for the column record,
        // 1 for the send link, 2 for the address.
        be::Put32(m.b + D_SOURCE, 2);
        address_path = true;
        uint16_t address = kNone;
        address_kind = UILIST_DirGetAddressKind(t, row, &address);
        // The text goes into the CE name area, which the resolver fills for kind 7 alone.
        valid = UILIST_DirResolveAddress(t, address, address_kind, &a, TextAt(&m, D_CE_NAME), kCeNameSize);
        number = a.number;
        be::Put16(m.b + D_EXTRA1, a.extra);
        switch (address_kind) {
            case 1: display = 5; RowDetails(&m, false, a.row); break;
            case 2: display = 6; RowDetails(&m, true, a.row); break;
            case 3: display = 3; break;
            case 4:
                display = 2;
                m.b[D_OWN_NUMBER] = number == c->own_number;
                break;
            case 5: display = 4; break;  // its text, below
            case 6:
            case 7: {
                uint8_t length = 0;
                UILIST_LookupKind6Name(a.extra, personality, TextAt(&m, D_KIND6_NAME), kNameSize, &length);
                const bool seven = address_kind == 7;
                // The selector decides how the number is named: 1 through the pair table with the
                // cursor's net3, 2 through the party name lookup. Kind 7 shows as 13 or 14 where
                // kind 6 shows as 10 or 11.
                if (a.selector == 1) {
                    display = seven ? 13 : 10;
                    UILIST_LookupPairName(number, c->net3, TextAt(&m, D_PARTY), kPartySize, &length);
                } else if (a.selector == 2) {
                    display = seven ? 14 : 11;
                    m.b[D_OWN_NUMBER] = number == c->own_number;
                    uint32_t n = 0;
                    UILIST_FormatPartyName(number, personality, TextAt(&m, D_PARTY), kPartySize, &n, nullptr);
                } else {
                    display = seven ? 13 : 10;
                    number = 0;
                }
                if (!seven) TextAt(&m, D_CE_NAME)[0] = '\0';
                break;
            }
            default: break;
        }
    } else if (state == 4) {
        be::Put32(m.b + D_SOURCE, 1);
        uint16_t link = kNone;
        const uint8_t k = UILIST_DirGetLinkKind(t, row, &link);
        if (link != kNone) {
            display = UILIST_DirFormatLinkNumber(link, k, number_text, kNumberTextSize);
            be::Put32(m.b + D_LINK_OPERATION, ReadOr(0x015002, link, 0));
            m.b[D_LINK_KIND0] = k == 0;
            // The same link field serves twice: here as the row to describe, in the table chosen
            // by k, and below as the channel whose personality decides about codes.
            const uint16_t target = static_cast<uint16_t>(ReadOr(0x015001, link, kNone));
            if (k == 2) RowDetails(&m, true, target);
            else if (k == 0 || k == 1) RowDetails(&m, false, target);
        }
        // 0xFFFF marks an entry without a send link, which a row number of 0 would not show.
        if (k == 3) be::Put16(m.b + D_ROW_NUMBER, kNone);
        const uint16_t link_channel = link != kNone ? static_cast<uint16_t>(ReadOr(0x015001, link, kNone)) : kNone;
        // Without a link the cursor's own channel decides whether codes apply.
        const uint16_t link_personality = link != kNone ? PersonalityOf(link_channel) : personality;
        char code[kCodeSize] = {};
        // On this path nothing else sets valid: a link that has no usable code, or whose
        // personality lacks the option, is described but marked not valid.
        if (UILIST_DirIsChannelOptionSet(link_personality) && UILIST_DirGetCode(t, row, code, sizeof code)) {
            valid = true;
            PutText(m.b + D_CODE, kCodeSize, code);
            // A code beside dialled digits turns 7 into 9 and keeps the digits as number text.
            // Kind 12 keeps its number but shows the code as text, and anything else, a missing
            // link included, becomes 8 with the code as text.
            if (display == 7) {
                display = 9;
            } else if (display == 12) {
                PutText(m.b + D_NUMBER_TEXT, kNumberTextSize, code);
                const uint32_t ce = ReadOr(0x015007, link, kNone);
                ReadNameLinkText(ReadOr(0x01CE02, ce, 0), TextAt(&m, D_CE_NAME), kCeNameSize);
            } else {
                display = 8;
                PutText(m.b + D_NUMBER_TEXT, kNumberTextSize, code);
            }
        }
    } else {
        SYSERR_Report(UILIST_ERR_DIR_STATE, SYSERR_HERE(), state, row);
    }

    // Final touch by display kind.
    switch (display) {
        case 3:
            // A 0xCA row found through an address replaces the number by that row's key; on the
            // column record path number remains call_value2.
            if (a.ca_row != kNone) number = ReadOr(0x01CA00, a.ca_row, 0);
            valid = true;
            break;
        case 4:
            // In other operation the text was already taken from the column record, so just
            // conventional entries read their kind-5 text here.
            if (conventional) {
                UILIST_DirGetKind5Text(t, a.kind5, number_text, kNumberTextSize);
                valid = true;
            }
            break;
        case 5:
        // Takes the number back out of the message, so RowDetails has to run first; if it found no
        // row, the text is "0".
        case 6: Decimal(be::Get16(m.b + D_ROW_NUMBER), number_text, kNumberTextSize); break;
        case 10: case 11: case 13: case 14: valid = true; break;
        default: break;
    }
    // Starts at 1 and rises to 2 by display kind or purpose: display 5 with purpose 0 stays 1,
    // with purpose 9 it becomes 2.
    uint32_t offer = 1;
    if (display == 4 || display == 8 || (display >= 10 && display <= 14) || c->purpose == 3 || c->purpose == 4 ||
        (c->purpose >= 9 && c->purpose <= 19))
        offer = 2;
    // Has to follow the steps above, because a display kind outside 2 to 14 overrides both the
    // offer and valid.
    if (display < 2 || display > 14) {
        offer = 0;
        valid = false;
    }
    if (address_path && (address_kind == 6 || address_kind == 7) && (a.selector == 1 || a.selector == 2))
        Decimal(number, number_text, kNumberTextSize);
    be::Put32(m.b + D_OFFER, offer);
    be::Put32(m.b + D_DISPLAY, display);
    be::Put32(m.b + D_NUMBER, number);
    m.b[D_VALID] = valid ? 1 : 0;
    // Lengths are taken last, since the steps above may still rewrite the texts.
    m.b[D_NAME_LEN] = Len(&m, D_NAME, kNameSize);
    m.b[D_CATEGORY_NAME_LEN] = Len(&m, D_CATEGORY_NAME, kNameSize);
    m.b[D_NUMBER_TEXT_LEN] = Len(&m, D_NUMBER_TEXT, kNumberTextSize);
    m.b[D_LIST_NAME_LEN] = Len(&m, D_LIST_NAME, kNameSize);
    m.b[D_CODE_LEN] = Len(&m, D_CODE, kCodeSize);
    m.b[D_KIND6_NAME_LEN] = Len(&m, D_KIND6_NAME, kNameSize);
    m.b[D_PARTY_LEN] = Len(&m, D_PARTY, kPartySize);
    Post(&m);
}

// ---- entry requests

// The done word of the data call a start for the data services requested:
// the data services call it with the unit when the call starts. Hands the
// kept completion its result record, once.
void DataCallReported(uint16_t /*unit*/) {
    UILIST_DirCompletion* completion = g.data_completion;
    // Cleared before the call, so a completion that starts another data call can fill the slot
    // without having it wiped afterwards.
    g.data_completion = nullptr;
    if (completion == nullptr) return;
    uint8_t result[UILIST_DIR_DATA_RESULT_BYTES] = {};
    be::Put32(result + 8, OS_GetLocalNodeId());
    be::Put32(result + 12, OS_GetLocalSubAddress());
    result[17] = 1;
    completion(result);
}

// Sends the substitute message only when the request asked for it in its last byte.
void Fallback(uint8_t node, uint8_t sub, bool flag) {
    if (flag) PERS_SendMsg1C17(node, sub, 1, 11, 0);
}

// Maps a purpose to the call type of the kind-4 request. Purposes 17 to 19 are refused quietly,
// unknown ones are refused with a report; ok must be checked, because purpose 16 gives type 0 as a
// real value.
uint32_t CallTypeOf(uint32_t purpose, bool* ok) {
    *ok = true;
    switch (purpose) {
        // && binds before the conditional, so an unloaded database gives 16, and 5 needs the
        // stored option to be 1.
        case 1: return DB_IsLoaded(1) && ReadOr(0x012215, 0, 0) == 1 ? 5 : 16;
        case 0: case 2: case 20: return 16;
        case 3: return 2;
        case 4: return 8;
        case 9: return 7;
        case 10: return 5;
        case 11: return 3;
        case 12: return 4;
        case 13: return 9;
        case 14: return 10;
        case 16: return 0;
        case 17: case 18: case 19: *ok = false; return 0;
        default:
            SYSERR_Report(UILIST_ERR_DIR_CALL_TYPE, SYSERR_HERE(), purpose, 0);
            *ok = false;
            return 0;
    }
}

// The conventional text request (164 bytes) for the entry; false when
// nothing was sent. number_out: the number the text went to.
bool SendConventionalText(uint32_t list_type, uint16_t row, uint16_t channel, const char* text, uint8_t node,
                          uint8_t sub) {
    Image m;
    Begin(&m, kMsgText, kTextConvBytes, node, sub, false);
    be::Put16(m.b + 12, channel);
    PutText(m.b + 33, 129, text);
    const uint16_t personality = PersonalityOf(channel);
    const uint8_t personality_kind = personality != kNone ? DB_GetEntryKind(personality) : 0;
    // Personality kinds 5 and 6 address the text by number; all others, and a channel without a
    // personality, go by send link and code.
    if (personality_kind == 5 || personality_kind == 6) {
        uint16_t address = kNone;
        const uint8_t kind = UILIST_DirGetAddressKind(list_type, row, &address);
        if (kind != 2 && kind != 3 && kind != 4 && kind != 7) return false;
        UILIST_DirAddress a{};
        UILIST_DirResolveAddress(list_type, address, kind, &a, nullptr, 0);
        uint32_t number = 0;
        // A kind-3 address gives the key of its 0xCA row. Kind 7 with selector 1 has no such row
        // and uses the number it resolved itself.
        if (a.selector == 1) number = a.ca_row != kNone ? ReadOr(0x01CA00, a.ca_row, 0) : a.number;
        else if (a.selector == 2) number = a.number;
        m.b[162] = a.selector != 2;
        be::Put32(m.b + 20, number);
        Post(&m);
        // Posted after the text itself and with the same number, so the destination describes the
        // party the text was sent to.
        UILIST_DirPostDestination(node, sub, list_type, row, number);
        return true;
    }
    uint16_t link = kNone;
    const uint8_t k = UILIST_DirGetLinkKind(list_type, row, &link);
    // Tells the receiver whether the link at offset 16 can be used; without a link that field
    // holds 0xFFFF.
    m.b[14] = k != 3;
    be::Put16(m.b + 16, link);
    char code[kCodeSize] = {};
    // Leaves before Post, so an entry without a valid code sends nothing on this path.
    if (!UILIST_DirGetCode(list_type, row, code, sizeof code)) return false;
    PutText(m.b + 24, kCodeSize, code);
    Post(&m);
    return true;
}

}  // namespace

extern "C" {

uint32_t UILIST_DirFormatLinkNumber(uint16_t link_row, uint8_t link_kind, char* text, uint32_t size) {
    // FormatLink writes a terminator at once, so it must not be given an empty buffer.
    if (size == 0) return 0;
    return FormatLink(link_row, link_kind, text, size);
}

void UILIST_DirPostDetails(ListProvider* p, uint8_t node, uint8_t sub_address, uint32_t mode) {
    const DirectoryCursor* c = UILIST_DirCursorOf(p);
    if (c != nullptr) PostDetailsOf(c, node, sub_address, mode);
}

void UILIST_DirDetailsRequest(const OS_Message* msg) {
    if (msg->length < 20) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    UILIST_ListHandle h{};
    if (!UILIST_MakeHandle(m[12], &h)) return;
    UILIST_Context* c = UILIST_FindContext(&h);
    if (c == nullptr) return;
    // Other list kinds are reported and dropped before their provider is treated as a directory.
    if (c->kind != 49 && c->kind != 50 && c->kind != 52) {
        SYSERR_Report(UILIST_ERR_DIR_DETAILS_KIND, SYSERR_HERE(), c->kind, m[12]);
        return;
    }
    // A non-zero field is reported, yet the request is still answered.
    if (be::Get16(m + 14) != 0) SYSERR_Report(UILIST_ERR_DIR_DETAILS_FIELD, SYSERR_HERE(), be::Get16(m + 14), m[12]);
    // Context kind 50 gives mode 0; the other two give 1 when the word at 16 is zero and 2 when it
    // is not.
    const uint32_t mode = c->kind == 50 ? 0 : (be::Get32(m + 16) == 0 ? 1 : 2);
    UILIST_DirPostDetails(c->provider, m[8], m[9], mode);
}

// Describes a programmed entry without an open list: a temporary cursor is set up, moved to the
// wanted position, used for one details message and released.
void UILIST_UpdateType1Entry(const OS_Message* msg) {
    if (msg->length < 24) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t packed = be::Get32(m + 12);
    DirectoryCursor c;
    // The 16-bit value sits in the middle of the packed word: 0x00123400 gives 0x1234.
    UILIST_DirInitCursor(&c, UILIST_DIR_PROGRAMMED, be::Get16(m + 22), 1, (packed >> 8) & 0xFFFF, 0);
    const uint16_t position = be::Get16(m + 20);
    // A position past the end is ignored, and the details then describe the entry the new cursor
    // starts on.
    if (position <= c.last) c.current = position;
    PostDetailsOf(&c, m[8], m[9], 2);
    // Pairs with UILIST_DirInitCursor above; an early return added between them would skip the
    // release.
    UILIST_DirReleaseCursor(&c);
}

// Routes the request by source. A case that made its request returns, while one that could not
// breaks out of the switch and reaches the fallback, so a new case has to follow the same pattern.
// The length check covers the flag byte at 36.
void UILIST_DirActOnEntry(const OS_Message* msg) {
    if (msg->length < 37) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t node = m[8], sub = m[9];
    const uint32_t purpose = be::Get32(m + 12);
    const uint32_t list_type = be::Get32(m + 16);
    const uint16_t row = be::Get16(m + 20);
    const uint32_t source = be::Get32(m + 24);
    const uint16_t value_a = be::Get16(m + 28);
    const uint16_t value_b = be::Get16(m + 30);
    const uint32_t value_c = be::Get32(m + 32);
    const bool fallback = m[36] != 0;
    switch (source) {
        case 0: {
            uint16_t column = kNone;
            const uint8_t cls = UILIST_DirGetEntryClass(list_type, row, &column);
            if (cls == 1) {
                Image r;
                Begin(&r, kMsgColumnText, kColumnTextBytes, node, sub, true);
                UILIST_DirGetCodeText(list_type, column, TextAt(&r, 12), 35);
                // An entry without text sends no empty request but goes to the fallback.
                if (TextAt(&r, 12)[0] == '\0') break;
                be::Put16(r.b + 52, EntryReference(list_type, row));
                Post(&r);
                return;
            }
            if (cls == 2 || cls == 3) {
                CallOptions o{};
                if (!ComputeCallOptions(list_type, column, cls, purpose, &o)) break;
                Image r;
                Begin(&r, kMsgCall, kCallBytes, node, sub, true);
                be::Put16(r.b + 12, o.flags);
                PutCallOptions(r.b + 16, o);
                be::Put16(r.b + 28, EntryReference(list_type, row));
                Post(&r);
                return;
            }
            break;
        }
        case 1: {
            uint16_t link = kNone;
            const uint8_t k = UILIST_DirGetLinkKind(list_type, row, &link);
            // Kind 3 means there is no send link to act on.
            if (k == 3 || g.link_handler == nullptr) break;
            g.link_handler(value_a, link, value_b, value_c, node, sub);
            // Operation 4 also needs the destination shown; it has no number, so 0 is passed and
            // the digits stay empty.
            if (ReadOr(0x015002, link, 0) == 4) UILIST_DirPostDestination(node, sub, list_type, row, 0);
            return;
        }
        case 2:
            if (UILIST_DirActOnAddress(value_a, list_type, row, purpose, node, sub, nullptr)) return;
            break;
        default: break;
    }
    Fallback(node, sub, fallback);
}

void UILIST_DirSendText(const OS_Message* msg) {
    if (msg->length < 24) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t row = be::Get16(m + 12);
    const uint32_t list_type = be::Get32(m + 16);
    const uint16_t channel = be::Get16(m + 20);
    char text[129] = {};
    if (msg->length > 24) {
        // Takes at most 128 bytes into the cleared 129, so the text stays terminated even if the
        // message carries no terminator: a length of 30 gives 6 characters.
        const uint32_t n = msg->length - 24u < 128 ? msg->length - 24u : 128;
        std::memcpy(text, m + 24, n);
    }
    if (UILIST_DirIsConventional()) {
        SendConventionalText(list_type, row, channel, text, m[8], m[9]);
        return;
    }
    uint16_t column = kNone;
    const uint8_t cls = UILIST_DirGetEntryClass(list_type, row, &column);
    CallOptions o{};
    // Purpose 3 leaves the stored mode and flag_b as they are; an entry of another class, or with
    // an incomplete record, sends nothing.
    if ((cls != 2 && cls != 3) || !ComputeCallOptions(list_type, column, cls, 3, &o)) return;
    Image r;
    // Goes out with the fixed address 3, 0 in place of the requester's.
    Begin(&r, kMsgText, kTextBytes, 3, 0, false);
    PutCallOptions(r.b + 16, o);
    be::Put16(r.b + 28, EntryReference(list_type, row));
    PutText(r.b + 30, 129, text);
    Post(&r);
}

// Follows the column record path of the text request, with purpose 4 and the status byte from
// offset 20 in place of a text. Entries without a class 2 or 3 record are dropped without an
// answer.
void UILIST_DirSendStatus(const OS_Message* msg) {
    if (msg->length < 21) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t row = be::Get16(m + 12);
    const uint32_t list_type = be::Get32(m + 16);
    uint16_t column = kNone;
    const uint8_t cls = UILIST_DirGetEntryClass(list_type, row, &column);
    CallOptions o{};
    if ((cls != 2 && cls != 3) || !ComputeCallOptions(list_type, column, cls, 4, &o)) return;
    Image r;
    Begin(&r, kMsgStatus, kStatusBytes, 3, 0, false);
    PutCallOptions(r.b + 16, o);
    be::Put16(r.b + 28, EntryReference(list_type, row));
    r.b[30] = m[20];
    Post(&r);
}

// Turns the entry's address into the request for its kind and answers false when none was made,
// which UILIST_DirActOnEntry uses to choose the fallback. done is passed on for kind 4 alone.
bool UILIST_DirActOnAddress(uint16_t value, uint32_t list_type, uint16_t row, uint32_t purpose, uint8_t node,
                            uint8_t sub_address, RDS_DataCallDone* done) {
    uint16_t address = kNone;
    const uint8_t kind = UILIST_DirGetAddressKind(list_type, row, &address);
    UILIST_DirAddress a{};
    if (!UILIST_DirResolveAddress(list_type, address, kind, &a, nullptr, 0)) return false;
    switch (kind) {
        case 1: UILIST_DirSelectChannelRow(a.row, 2, node, sub_address); return true;
        case 2: UILIST_DirSelectChannelRow(a.row, 9, node, sub_address); return true;
        case 3: {
            Image r;
            Begin(&r, kMsgKind3, kKind3Bytes, node, sub_address, true);
            be::Put16(r.b + 12, a.ca_row);
            be::Put16(r.b + 14, value);
            Post(&r);
            return true;
        }
        case 4: {
            bool ok = false;
            const uint32_t type = CallTypeOf(purpose, &ok);
            // Purposes without a call type stop here, before any message is built.
            if (!ok) return false;
            Image r;
            Begin(&r, kMsgKind4, kKind4Bytes, node, sub_address, true);
            be::Put32(r.b + 12, type);
            be::Put32(r.b + 16, a.number);
            be::Put16(r.b + 28, value);
            // The function travels as a 32-bit word in the message; 0 means nobody waits for the
            // report.
            be::Put32(r.b + 32, done != nullptr ? OS_FnToU32(done) : 0);
            Post(&r);
            return true;
        }
        case 5: {
            // The entry's text goes out as the text list's selection does:
            // the programmed entry's table-0xEB text, the editable entry's
            // own kind-5 text; an empty text makes no request.
            char text[UILIST_TEXT_ENTRY_MAX + 1] = {};
            UILIST_DirGetKind5Text(list_type, a.kind5, text, sizeof text);
            return UILIST_PostTextEntryRequest(value, text);
        }
        case 6: {
            uint8_t* r = UILIST_NewRequest(kMsgKind6, kKind6Bytes, node, sub_address);
            be::Put32(r + 12, 8);
            be::Put16(r + 16, value);
            be::Put32(r + 20, a.selector != 0 ? a.number : 0);
            // Tells the receiver which kind of number precedes it: 1 for selector 1, 0 for the
            // others, where selector 0 also sends number 0.
            r[24] = a.selector == 1;
            be::Put16(r + 26, a.extra);
            UILIST_PostRequest(r);
            return true;
        }
        case 7: {
            // Kind 7 goes out as a conventional text request with an empty text, using value as
            // the channel.
            return SendConventionalText(list_type, row, value, "", node, sub_address);
        }
        default: return false;
    }
}

void UILIST_DirStartFromData(uint16_t channel, UILIST_DirCompletion* completion) {
    uint16_t row = kNone;
    // Without a directory row for the channel nothing starts, and the completion is neither kept
    // nor called.
    if (!CP_GetChannelDirectoryRow(channel, &row) || row == kNone) return;
    UILIST_DirStartFromRow(row, completion);
}

void UILIST_DirStartFromRow(uint16_t row, UILIST_DirCompletion* completion) {
    // Stored before the request goes out, because DataCallReported finds the completion only in
    // this slot; it is taken back if no request was made.
    g.data_completion = completion;
    if (!UILIST_DirActOnAddress(0, UILIST_DIR_PROGRAMMED, row, 20, OS_GetLocalNodeId(), OS_GetLocalSubAddress(),
                                completion != nullptr ? DataCallReported : nullptr))
        g.data_completion = nullptr;
}

void UILIST_DirSetLinkHandler(UILIST_DirLinkHandler* handler) { g.link_handler = handler; }

// Tells the requester whom a request went to. The name takes 45 bytes from 29, the digits 35 bytes
// from 81, ending exactly at the message size of 116.
void UILIST_DirPostDestination(uint8_t node, uint8_t sub_address, uint32_t list_type, uint16_t row,
                               uint32_t number) {
    Image r;
    Begin(&r, kMsgDestination, kDestinationBytes, node, sub_address, true);
    be::Put32(r.b + 12, 1);
    be::Put32(r.b + 16, 1);
    UILIST_DirFormatName(list_type, static_cast<uint16_t>(row + 1), true, TextAt(&r, 29), 45, nullptr);
    r.b[28] = Len(&r, 29, 45);
    be::Put32(r.b + 76, number);
    // Number 0 means there is none: the digit text stays empty and its length becomes 0.
    if (number != 0) Decimal(number, TextAt(&r, 81), 35);
    r.b[80] = Len(&r, 81, 35);
    Post(&r);
}

// Sends the row to the data services and records it in the selector, variant 2 in word A, variant
// 9 in word B with flag C. Any other variant does nothing and is returned unchanged.
uint32_t UILIST_DirSelectChannelRow(uint16_t row, uint32_t variant, uint8_t node, uint8_t sub_address) {
    if (variant == 2) {
        RDS_SendMsg2800(row, node, sub_address, 0, 0xFFFF, 1);
        UILIST_SelectorSetWordA(row);
    } else if (variant == 9) {
        RDS_SendMsg1CA9(row, node, sub_address);
        UILIST_SelectorSetWordB(row);
        UILIST_SelectorSetFlagC(1);
    }
    return variant;
}

void UILIST_DirResetForTest(void) {
    // Drops the installed link handler as well, so a test that needs it must set it again.
    g = State{};
    UILIST_DirCursorResetForTest();
}

}  // extern "C"
