// Typed parameter lists of the test console, the reply record that test
// command handlers fill, and the ready-made replies and continuations for
// unsolicited reports, string lists and long texts.
// Kept in the system layer (the console itself is in maintenance/) because
// the command handlers of drivers and storage fill these records too.
// Any task; nothing is locked: a list or reply belongs to its caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/os_msg.h"
#include "system/os_task.h"

inline constexpr uint32_t sidata_FLAVOUR_NONE = 1;
inline constexpr uint32_t sidata_FLAVOUR_INT_32S = 2;
inline constexpr uint32_t sidata_FLAVOUR_INT_32U = 3;
inline constexpr uint32_t sidata_FLAVOUR_INT_8U = 4;
inline constexpr uint32_t sidata_FLAVOUR_BYTES = sidata_FLAVOUR_INT_8U;
inline constexpr uint32_t sidata_FLAVOUR_STRING = 5;
inline constexpr uint32_t sidata_FLAVOUR_INT_16S_WITH_PREFIX = 6;
inline constexpr uint32_t sidata_FLAVOUR_STRING_WITH_TWO_INT_16S = 7;
inline constexpr uint32_t sidata_FLAVOUR_COMMAND_LINE = 8;
inline constexpr uint32_t sidata_STRING_MAX = 340;
inline constexpr uint32_t sidata_TOKENS_MAX = 64;
inline constexpr uint32_t sidata_INTS_MAX = 32;
inline constexpr uint32_t sidata_BYTES_MAX = 128;
inline constexpr uint32_t sidata_TWO_INT16S_TEXT_MAX = 120;
inline constexpr uint32_t sidata_VALUES_MAX = 32;  // flavour 6

// Error reports of the accessors (each call site reports with its own
// address): a list of another flavour, a count or index past what the list
// holds, a flavour word above 8. Fatal stops: an index past the layout's
// fixed size, a full byte list or a cut text where the caller demanded room.
inline constexpr uint32_t sidata_ERR_FLAVOUR = 137;
inline constexpr uint32_t sidata_ERR_FULL = 190;
inline constexpr uint32_t sidata_ERR_INDEX = 191;
inline constexpr uint32_t sidata_ERR_BAD_FLAVOUR = 192;
inline constexpr uint32_t sidata_FATAL_LAYOUT = 193;

// Fixed-size container; flavour 8 keeps its tokens as offsets into its own
// copy of the command line, so a copied list still yields them.
struct sidata_ParamList {
    uint32_t flavour;
    union {
        struct {
            uint16_t count;
            uint16_t unused;
            int32_t values[sidata_INTS_MAX];
        } ints;
        struct {
            uint16_t count;
            uint16_t unused;
            uint32_t values[sidata_INTS_MAX];
        } uints;
        struct {
            uint16_t count;
            uint16_t unused;
            uint8_t values[sidata_BYTES_MAX];
        } bytes;
        char text[sidata_STRING_MAX + 1];
        // Flavour 6: a prefix (-1 after sidata_Init) and 16-bit values.
        struct {
            int16_t prefix;
            uint16_t count;
            int16_t values[sidata_VALUES_MAX];
        } prefixed;
        struct {
            uint16_t count;
            uint16_t unused;
            uint32_t token[sidata_TOKENS_MAX];  // offsets into text; sidata_NO_TOKEN: empty
            char text[sidata_STRING_MAX + 1];
            char empty;
        } line;
        // Flavour 7: two 16-bit values (-1 after sidata_Init) and a text of
        // at most 120 characters whose last byte (list byte 128) stays 0.
        struct {
            int16_t first;
            int16_t second;
            char text[sidata_TWO_INT16S_TEXT_MAX + 1];
        } two_int16s;
    };
};
static_assert(sizeof(sidata_ParamList) == 608);
static_assert(offsetof(sidata_ParamList, prefixed.prefix) == 4);
static_assert(offsetof(sidata_ParamList, prefixed.count) == 6);
inline constexpr uint32_t sidata_NO_TOKEN = 0xFFFFFFFF;
static_assert(offsetof(sidata_ParamList, two_int16s.first) == 4);
static_assert(offsetof(sidata_ParamList, two_int16s.second) == 6);
static_assert(offsetof(sidata_ParamList, two_int16s.text) == 8);
static_assert(offsetof(sidata_ParamList, two_int16s.text) + sidata_TWO_INT16S_TEXT_MAX == 128);

// Reply status: 0 renders the results; 1 is the dispatchers' placeholder
// that every handler replaces; 2..7 are shown as "{C01}".."{C06}".
inline constexpr uint32_t SICCTM_STATUS_REPLY = 0;
inline constexpr uint32_t SICCTM_STATUS_UNSET = 1;
inline constexpr uint32_t SICCTM_STATUS_UNKNOWN = 2;
inline constexpr uint32_t SICCTM_STATUS_BAD_PARAMS = 3;

struct SICCTM_Request {
    uint32_t command;
    sidata_ParamList params;
};

struct SICCTM_ReplyBody;
typedef void SICCTM_Continuation(SICCTM_ReplyBody* reply, uint32_t data);

// The body of the 640-byte reply message.
struct SICCTM_ReplyBody {
    uint32_t status;
    sidata_ParamList results;
    uint8_t final_part;
    uint8_t unused[3];
    uint32_t continuation_task;
    OS_Fn32<SICCTM_Continuation> continuation;
    uint32_t continuation_data;
    uint32_t command;
};
static_assert(sizeof(SICCTM_ReplyBody) + sizeof(OS_Message) == 640);

typedef void SICCTM_CommandHandler(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

// The state of a long text answered in parts (owned by the handler's module;
// it must outlive the reply sequence). A text the state owns came from
// OS_Malloc and is freed after the final part.
struct SICCTM_LongText {
    const char* text;
    uint32_t offset;
    uint32_t length;
    uint8_t owns_text;
};
// The one string-list answer in progress.
struct SICCTM_StringList {
    const char* const* texts;
    uint32_t next;
    uint32_t count;
};

// Fatal stops of the replies.
inline constexpr uint32_t SICCTM_FATAL_TEXT_TOO_LONG = 194;
inline constexpr uint32_t SICCTM_FATAL_LONG_TEXT_OFFSET = 195;
inline constexpr uint32_t SICCTM_FATAL_EMPTY_STRING_LIST = 196;

extern "C" {
// Stores the flavour and empties the value (counts 0, texts empty, prefix
// and the flavour-7 numbers -1, no tokens); a flavour above 8 is reported
// and stored all the same.
void sidata_Init(sidata_ParamList* list, uint32_t flavour);
uint32_t sidata_GetFlavour(const sidata_ParamList* list);
bool sidata_IsFlavour(const sidata_ParamList* list, uint32_t flavour);

// Every accessor below belongs to one flavour: a list of another flavour is
// reported and the accessor works on the stored bytes all the same. An
// index past the layout's fixed size is a fatal stop.

// Flavour 2: signed 32-bit values.
uint32_t sidata_GetInt32sCount(const sidata_ParamList* list);
uint32_t sidata_GetInt32sFree(const sidata_ParamList* list);
int32_t sidata_GetInt32s(const sidata_ParamList* list, uint32_t index);
void sidata_AddInt32s(sidata_ParamList* list, int32_t value);  // a full list is reported
bool sidata_IsInt32sInRange(const sidata_ParamList* list, uint32_t index, int32_t min, int32_t max);
// Flavour 3: unsigned 32-bit values.
uint32_t sidata_GetInt32uCount(const sidata_ParamList* list);
uint32_t sidata_GetInt32u(const sidata_ParamList* list, uint32_t index);
void sidata_AddInt32u(sidata_ParamList* list, uint32_t value);
// Flavour 4: bytes. AddByte answers 1, or 0 (nothing added) on a full list;
// AddByteOrFail stops on a full list.
uint32_t sidata_GetByteCount(const sidata_ParamList* list);
uint32_t sidata_GetBytesCount(const sidata_ParamList* list);  // = sidata_GetByteCount
uint8_t sidata_GetByte(const sidata_ParamList* list, uint32_t index);
uint32_t sidata_AddByte(sidata_ParamList* list, uint8_t value);
void sidata_AddByteOrFail(sidata_ParamList* list, uint8_t value);
// Flavour 5: one text of at most 340 characters. SetString sets the
// flavour, copies at most 340 characters (length out) and answers 1 when
// the whole text fitted; SetStringOrFail stops on a cut text; FormatString
// keeps at most 339; AppendString cuts at 340; AppendChar answers 0, or 1
// (nothing appended) when 340 characters are held.
uint32_t sidata_SetString(sidata_ParamList* list, const char* text, uint32_t* length);
void sidata_SetStringOrFail(sidata_ParamList* list, const char* text);
int sidata_FormatString(sidata_ParamList* list, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void sidata_AppendString(sidata_ParamList* list, const char* text);
uint32_t sidata_AppendChar(sidata_ParamList* list, char c);
const char* sidata_GetString(const sidata_ParamList* list);
// Flavour 6: a prefix and up to 32 16-bit values.
int16_t sidata_GetPrefix(const sidata_ParamList* list);
void sidata_SetPrefix(sidata_ParamList* list, int16_t value);
uint32_t sidata_GetValueCount(const sidata_ParamList* list);
uint32_t sidata_GetValueFree(const sidata_ParamList* list);
int16_t sidata_GetValue(const sidata_ParamList* list, uint32_t index);
void sidata_AddValue(sidata_ParamList* list, int16_t value);  // a full list is reported
// Flavour 7: two 16-bit numbers and a text of at most 120 characters
// (SetText/GetText and SetSecond are the accessors of sidata_text_values.h).
int16_t sidata_GetFirst(const sidata_ParamList* list);
int16_t sidata_GetSecond(const sidata_ParamList* list);
void sidata_SetFirst(sidata_ParamList* list, int16_t value);
void sidata_SetSecond(sidata_ParamList* list, int16_t value);
void sidata_SetText(sidata_ParamList* list, const char* text, uint32_t length);
const char* sidata_GetText(const sidata_ParamList* list);
// Flavour 8: splits a command line (at most 340 characters kept) at spaces
// and tabs; 1 on success, 0 when a 65th token would begin (64 kept) or the
// text was longer than 341 characters.
uint32_t sidata_SetCommandLine(sidata_ParamList* list, const char* text);
uint32_t sidata_GetArgCount(const sidata_ParamList* list);
// The token, null when index >= the token count.
const char* sidata_GetArg(const sidata_ParamList* list, uint32_t index);
// Index of the keyword equal to the first token (case-sensitive); -1 when
// none or no tokens.
int32_t sidata_MatchKeyword(const sidata_ParamList* list, const char* const* keywords);

// Status 0, results of flavour 1, final flag set, no continuation.
void SICCTM_InitReplyBody(SICCTM_ReplyBody* reply, uint32_t command);
// Registers the function that fills the next part of a long answer, run in
// the calling task; clears the final flag.
void SICCTM_SetReplyContinuation(SICCTM_ReplyBody* reply, SICCTM_Continuation* function,
                                 uint32_t data);
// Continuations. data is the address of a SICCTM_StringList /
// SICCTM_LongText (OS_PtrToU32). The string list puts the next text and a carriage return into
// the results and re-arms itself while texts remain; the long text puts up
// to 340 characters from its offset and re-arms itself while more remains
// (the text is freed after the last part when the state owns it). A handler
// starts a long answer by calling SICCTM_ContinueLongText on its own reply.
void SICCTM_ContinueStringList(SICCTM_ReplyBody* reply, uint32_t data);
void SICCTM_ContinueLongText(SICCTM_ReplyBody* reply, uint32_t data);
}
