// Identity addresses, scheme tables and the string callbacks of the API.
#include "api/api_address.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Converts between numeric address types and their text forms through constant tables, and moves
// strings in and out of protobuf messages. Formatting indexes a table by type or scheme number,
// while parsing splits the text at ':' and compares the scheme with the rows. The tables use
// different numberings, so a value from one must not be used with another. No state is kept
// between calls; results go to the caller's buffers, and the identity parser also writes into its
// input.
struct IdentityRow {
    const char* scheme;
    uint32_t type;
};

// The parse order of the identity schemes; "dmr-all" (type 0 here) looks at
// its second token.
constexpr IdentityRow kIdentityParse[] = {
    {"dmr-group", API_ID_DMR_GROUP}, {"dmr-unit", API_ID_DMR_UNIT},   {"dmr-all", 0},
    {"mpt-group", API_ID_MPT_GROUP}, {"mpt-unit", API_ID_MPT_UNIT},   {"mpt-all", API_ID_MPT_ALL},
    {"p25-group", API_ID_P25_GROUP}, {"p25-unit", API_ID_P25_UNIT},
};

// Formats by type 1..10: a scheme followed by ":%u", or a fixed text.
struct IdentityFormat {
    const char* text;
    bool numbered;
};
// Indexed by type - 1, so the rows must stay in the order of the API_ID constants.
constexpr IdentityFormat kIdentityFormat[] = {
    {"dmr-group", true}, {"dmr-unit", true},  {"dmr-all:idl", false}, {"dmr-all:idz", false},
    {"dmr-all", false},  {"mpt-group", true}, {"mpt-unit", true},     {"mpt-all", false},
    {"p25-group", true}, {"p25-unit", true},
};

// Indexed by kind - 1 in an order of its own: kind 1 is "dmr-unit", while identity type 1 is
// "dmr-group".
constexpr const char* kIdentityKindNames[] = {
    "dmr-unit", "dmr-group", "dmr-all", "dmr-all:idz", "dmr-all:idl",
    "mpt-unit", "mpt-group", "mpt-all", "p25-unit",    "p25-group",
};

// The position is the scheme index, and the number of entries must equal API_STATUS_SCHEME_NONE,
// which is the bound checked before access.
constexpr const char* kStatusSchemes[] = {
    "p25-unit", "p25-group", "dmr-unit", "dmr-group", "mpt-1327", "mpt-1343", "nokia-ann", "dmr-tier3",
};

struct TextSchemeRow {
    uint32_t kind;
    const char* name;
};
// Searched in this order; the first exact match wins.
constexpr TextSchemeRow kTextSchemes[] = {
    {1, "dmr-unit"}, {2, "dmr-group"}, {3, "analog-unit"}, {4, "analog-all"}, {8, "mpt-1327"},  {9, "mpt-1343"},
    {10, "nokia-ann"}, {11, "dmr-tier3"}, {5, "p25-unit"}, {6, "p25-group"}, {7, "p25-all"},
};

// The next token of text separated by sep, split in place: consecutive and
// leading separators are skipped. Null when no token is left.
char* NextToken(char** cursor, char sep) {
    char* p = *cursor;
    if (p == nullptr) return nullptr;
    while (*p == sep) ++p;
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char* start = p;
    while (*p != '\0' && *p != sep) ++p;
    if (*p == sep) {
        *p = '\0';
        ++p;
    }
    *cursor = p;
    return start;
}

// Decimal value by strtoul's rules, cut to 32 bits.
uint32_t DecimalValue(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

}  // namespace

extern "C" {

void API_FormatIdentityAddress(char* out, uint32_t size, uint32_t id, uint32_t type) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (type == 0 || type > 10) return;
    const IdentityFormat& f = kIdentityFormat[type - 1];
    if (f.numbered) {
        // Type 2 with id 12 gives "dmr-unit:12"; fixed texts such as type 4, "dmr-all:idz", ignore
        // the id. Text longer than the buffer is cut.
        std::snprintf(out, size, "%s:%u", f.text, static_cast<unsigned>(id));
    } else {
        std::snprintf(out, size, "%s", f.text);
    }
}

void API_ParseIdentityAddress(char* text, uint32_t* id, uint32_t* type) {
    *id = 0;
    *type = 0;
    char* cursor = text;
    const char* scheme = NextToken(&cursor, ':');
    if (scheme == nullptr) return;
    uint32_t found = 0;
    bool dmr_all = false;
    bool matched = false;
    // matched is kept apart from found because the "dmr-all" row also carries type 0, which would
    // otherwise look like an unknown scheme.
    for (const IdentityRow& row : kIdentityParse) {
        if (std::strcmp(scheme, row.scheme) == 0) {
            found = row.type;
            dmr_all = row.type == 0;
            matched = true;
            break;
        }
    }
    if (!matched) return;
    if (dmr_all) {
        // An unknown second token, as in "dmr-all:x", leaves type 0.
        const char* which = NextToken(&cursor, ':');
        if (which == nullptr) {
            *type = API_ID_DMR_ALL;
        } else if (std::strcmp(which, "idl") == 0) {
            *type = API_ID_DMR_ALL_IDL;
        } else if (std::strcmp(which, "idz") == 0) {
            *type = API_ID_DMR_ALL_IDZ;
        }
        return;
    }
    *type = found;
    if (found == API_ID_MPT_ALL) return;
    const char* value = NextToken(&cursor, ':');
    // A numbered scheme without a value keeps its type and gets id 0.
    if (value != nullptr) *id = DecimalValue(value);
}

const char* API_IdentityKindName(uint32_t kind) {
    if (kind == 0 || kind > 10) return nullptr;
    return kIdentityKindNames[kind - 1];
}

bool API_FormatSchemeAddress(const char* value, uint32_t scheme, char* out) {
    if (scheme >= API_STATUS_SCHEME_NONE) {
        out[0] = '\0';
        return false;
    }
    // Scheme 2 with value "12" gives "dmr-unit:12". A cut address still returns true.
    std::snprintf(out, API_SCHEME_ADDRESS_BYTES, "%s:%s", kStatusSchemes[scheme], value);
    return true;
}

uint32_t API_TextSchemeFromName(const char* name) {
    // A null name is fatal, while an unknown one gives 0, which no row uses as its kind.
    if (name == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    for (const TextSchemeRow& row : kTextSchemes) {
        if (std::strcmp(name, row.name) == 0) return row.kind;
    }
    return 0;
}

const char* API_TextSchemeName(uint32_t kind) {
    for (const TextSchemeRow& row : kTextSchemes) {
        if (row.kind == kind) return row.name;
    }
    return nullptr;
}

bool API_ParseLastPathNumber(const char* path, uint32_t* number) {
    *number = 0;
    bool result = false;
    if (path == nullptr) return false;
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/') ++p;
        if (*p == '\0') break;
        const char* start = p;
        bool digits = true;
        while (*p != '\0' && *p != '/') {
            if (*p < '0' || *p > '9') digits = false;
            ++p;
        }
        // strtoul stops at the '/' that ends the element.
        *number = DecimalValue(start);
        result = digits;
    }
    return result;
}

bool API_CopyDialDigits(const char* value, char* out) {
    uint32_t n = 0;
    for (; value[n] != '\0'; ++n) {
        if (value[n] < '0' || value[n] > '9') return false;
    }
    // Length and digits are checked before the copy, so a refused value leaves out untouched. An
    // empty value passes and copies the empty text.
    if (n > API_DIAL_DIGITS_BYTES - 1) return false;
    UTIL_StrCopyBounded(out, value, API_DIAL_DIGITS_BYTES);
    return true;
}

bool API_EncodeString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (arg == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    auto* text = static_cast<char*>(*arg);
    if (text == nullptr) return true;
    if (!pb_encode_tag_for_field(stream, field)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // Changes the caller's string in place. Repeating it changes nothing more, so a second
    // encoding pass, as nanopb makes to size a submessage, yields the same bytes.
    UTIL_ReplaceNonAscii(text, '_');
    return pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(text), std::strlen(text));
}

bool API_DecodeString(pb_istream_t* stream, const pb_field_t* field, void** arg) {
    (void)field;
    if (arg == nullptr || *arg == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    auto* buffer = static_cast<API_StringBuffer*>(*arg);
    // Within a string callback nanopb limits the stream to this field, so bytes_left is the length
    // of the string.
    const size_t length = stream->bytes_left;
    if (length > buffer->length) return false;
    if (!pb_read(stream, reinterpret_cast<pb_byte_t*>(buffer->text), length)) return false;
    buffer->text[length] = '\0';
    // The limit is replaced by the stored length, so it must be set again before the buffer is
    // reused. Text and length have already changed when the ASCII check below fails.
    buffer->length = static_cast<uint32_t>(length);
    for (size_t i = length; i > 0; --i) {
        if (static_cast<uint8_t>(buffer->text[i - 1]) >= 0x80) return false;
    }
    return true;
}
}
