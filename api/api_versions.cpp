// The versions resource and its payload.
#include "api/api_versions.h"

#include <cstdio>
#include <cstring>

#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/proto/system.pb.h"
#include "drivers/hal_tasks.h"
#include "net/coap_message.h"
#include "storage/db_image.h"
#include "storage/flash.h"
#include "storage/sflash.h"
#include "system/os_image_areas.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Answers a GET with the radio's version and identity texts, encoded as a Versions message on the
// heap. API_HandleVersions calls API_BuildVersions, whose encoding calls back into
// API_EncodeVersionEntries; that function gathers the texts into g_texts and writes one submessage
// from them. The callbacks point into this static storage, so one encoding has to finish before
// the next begins. API_RegisterVersions must have created the resource before the handler runs.
constexpr uint32_t kSerialBytes = 11;
constexpr uint32_t kWordDigits = 4;
constexpr uint8_t kErased = 0xFF;

// The texts of the radio's own entry, built before each encoding (the
// string callback rewrites them in place).
struct OwnTexts {
    char node_first[API_FLASH_TEXT_BYTES];
    char node_second[API_FLASH_TEXT_BYTES];
    char flash_text[API_FLASH_TEXT_BYTES];
    char region_text[API_FLASH_TEXT_BYTES];
    char serial[kSerialBytes];
    char db1_version[kWordDigits + 1];
    char db0_version[kWordDigits + 1];
    char db3_version[kWordDigits + 1];
    char db1_text[API_DB_TEXT_BYTES];
    // When false, the encoder is given no serial text, so a number that was not read is not passed
    // off as one.
    bool has_serial;
};
OwnTexts g_texts;
COAP_Resource* g_resource = nullptr;

void CopyNodeText(char (&to)[API_FLASH_TEXT_BYTES], const char* from) {
    // A node without a record gives an empty text, not the one left from the encoding before.
    to[0] = '\0';
    if (from != nullptr) UTIL_StrCopyBounded(to, from, sizeof to);
}

// A flash text ends at its terminator or at the first erased byte.
void SettleFlashText(char (&text)[API_FLASH_TEXT_BYTES]) {
    // The reads fill 31 of the 32 bytes, so the last one is set here; it bounds a text that has
    // neither a terminator nor an erased byte.
    text[API_FLASH_TEXT_BYTES - 1] = '\0';
    for (char& c : text) {
        // The cast matters where char is signed: an erased byte would read as -1 there and not
        // equal 255.
        if (static_cast<uint8_t>(c) == kErased) {
            c = '\0';
            break;
        }
    }
}

void FormatWord(char (&out)[kWordDigits + 1], uint32_t db) {
    // The formatter is given the four digit places; the fifth byte is the terminator's.
    UTIL_FormatDecimalFixed(DB_ReadDescriptorWord(db), kWordDigits, out);
    out[kWordDigits] = '\0';
}

void FillOwnTexts() {
    const uint8_t own = static_cast<uint8_t>(HAL_GetPlatformId());
    CopyNodeText(g_texts.node_first, OS_FindNodeRecord(own));
    CopyNodeText(g_texts.node_second, OS_FindNodeRecordTail(own));
    // The text lies a fixed distance before the end of the image area. With an offset of 0x1000, a
    // size of 0x8000 and a distance of 0x40, the read would start at 0x8FC0.
    const uint32_t text_at = OS_GetImageAreaOffset(0) + OS_GetImageAreaSize() - OS_IMAGE_TEXT_BACK;
    FLASH_SerialFlashRead(text_at, g_texts.flash_text, API_FLASH_TEXT_BYTES - 1);
    SettleFlashText(g_texts.flash_text);
    if (!FLASH_ReadRegion(API_REGION_TEXT_REGION, 0, API_REGION_TEXT_OFFSET, API_FLASH_TEXT_BYTES - 1,
                          g_texts.region_text)) {
        SYSERR_Fatal(API_REGION_TEXT_REGION, 0, SYSERR_HERE());
    }
    SettleFlashText(g_texts.region_text);
    uint32_t serial = 0;
    g_texts.has_serial = DB_GetRadioSerialNumber(&serial);
    // The largest value, 4294967295, has ten digits and fills the 11 bytes together with the
    // terminator.
    std::snprintf(g_texts.serial, sizeof g_texts.serial, "%u", static_cast<unsigned>(serial));
    FormatWord(g_texts.db1_version, 1);
    FormatWord(g_texts.db0_version, 0);
    FormatWord(g_texts.db3_version, 3);
    DB_ReadText(1, API_DB_TEXT_BYTES, g_texts.db1_text);
}

void SetString(pb_callback_t* field, char* text) {
    // The pointer is stored, not the text; nanopb calls the encoder later, so the text must still
    // be there then.
    field->funcs.encode = API_EncodeString;
    field->arg = text;
}

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

}  // namespace

extern "C" {

void API_RegisterVersions(void) {
    if (g_resource != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET, 0};
    g_resource = COAP_CreateResource("system/v0/versions", nullptr, &options, API_HandleVersions, nullptr, 0);
    if (g_resource == nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
}

bool API_EncodeVersionEntries(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    (void)arg;
    FillOwnTexts();
    Version own = Version_init_zero;
    SetString(&own.node_first, g_texts.node_first);
    SetString(&own.flash_text, g_texts.flash_text);
    SetString(&own.node_second, g_texts.node_second);
    SetString(&own.region_text, g_texts.region_text);
    SetString(&own.serial, g_texts.has_serial ? g_texts.serial : nullptr);
    SetString(&own.db1_version, g_texts.db1_version);
    SetString(&own.db0_version, g_texts.db0_version);
    SetString(&own.db3_version, g_texts.db3_version);
    SetString(&own.db1_text, g_texts.db1_text);
    // The tag comes first, then the message with its length. pb_encode_submessage runs through the
    // fields twice, once to measure and once to write, so the string callback has to give the same
    // bytes both times.
    if (!pb_encode_tag_for_field(stream, field) || !pb_encode_submessage(stream, Version_fields, &own)) {
        SYSERR_Fatal(0, 0, SYSERR_HERE());
    }
    // The node table's list of attached units is empty in this system: the
    // radio's own entry is the only one.
    return true;
}

bool API_BuildVersions(API_EncodedPayload* out) {
    // Cleared before the first return, so a false result leaves the caller with no data and length
    // 0.
    out->data = nullptr;
    out->length = 0;
    if (!OS_IsNodeListEmpty()) return false;  // true once the node table is in use
    Versions msg = Versions_init_zero;
    msg.entries.funcs.encode = API_EncodeVersionEntries;
    if (!API_EncodeToHeap(out, &msg, Versions_fields)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    return true;
}

int32_t API_HandleVersions(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g_resource == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // The resource allows GET alone, so another method reaching this point counts as an internal
    // error.
    if (request->code != COAP_METHOD_GET) SYSERR_Fatal(request->code, 0, SYSERR_HERE());
    API_EncodedPayload payload{};
    if (!API_BuildVersions(&payload)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    // Freed before the result is looked at, so none of the returns below has to release the
    // payload.
    API_FreePayload(&payload);
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer made it 4.02
    if (r != COAP_OK) SYSERR_Fatal(static_cast<uint32_t>(r), 0, SYSERR_HERE());
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) == COAP_ERR_OUT_OF_MEMORY) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

void API_VersionsResetForTest(void) { g_resource = nullptr; }
}
