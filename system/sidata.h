// Typed parameter lists of the test console, and the reply record that test
// command handlers fill. Only the flavours and operations used so far.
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
inline constexpr uint32_t sidata_FLAVOUR_BYTES = 4;
inline constexpr uint32_t sidata_FLAVOUR_STRING = 5;
inline constexpr uint32_t sidata_FLAVOUR_INT_16S_WITH_PREFIX = 6;
inline constexpr uint32_t sidata_FLAVOUR_STRING_WITH_TWO_INT_16S = 7;
inline constexpr uint32_t sidata_FLAVOUR_COMMAND_LINE = 8;
inline constexpr uint32_t sidata_STRING_MAX = 340;
inline constexpr uint32_t sidata_TOKENS_MAX = 64;
inline constexpr uint32_t sidata_INTS_MAX = 32;
inline constexpr uint32_t sidata_BYTES_MAX = 128;
inline constexpr uint32_t sidata_TWO_INT16S_TEXT_MAX = 120;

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
        struct {
            uint16_t count;
            uint16_t unused;
            uint32_t token[sidata_TOKENS_MAX];  // offsets into text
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
static_assert(offsetof(sidata_ParamList, two_int16s.first) == 4);
static_assert(offsetof(sidata_ParamList, two_int16s.second) == 6);
static_assert(offsetof(sidata_ParamList, two_int16s.text) == 8);
static_assert(offsetof(sidata_ParamList, two_int16s.text) + sidata_TWO_INT16S_TEXT_MAX == 128);

inline constexpr uint32_t SICCTM_STATUS_REPLY = 0;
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

extern "C" {
void sidata_Init(sidata_ParamList* list, uint32_t flavour);
bool sidata_IsFlavour(const sidata_ParamList* list, uint32_t flavour);
// Splits a command line at spaces and tabs; 1 on success.
uint32_t sidata_SetCommandLine(sidata_ParamList* list, const char* text);
uint32_t sidata_GetArgCount(const sidata_ParamList* list);
const char* sidata_GetArg(const sidata_ParamList* list, uint32_t index);
// Index of the keyword equal to the first token; -1 when none or no tokens.
int32_t sidata_MatchKeyword(const sidata_ParamList* list, const char* const* keywords);
// Flavour-5 text: set (a text over 340 characters is a fatal stop),
// formatted (at most 339 characters), appended (cut at 340).
void sidata_SetStringOrFail(sidata_ParamList* list, const char* text);
int sidata_FormatString(sidata_ParamList* list, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void sidata_AppendString(sidata_ParamList* list, const char* text);
const char* sidata_GetString(const sidata_ParamList* list);
// Flavour-2 lists of signed 32-bit values.
uint32_t sidata_GetInt32sCount(const sidata_ParamList* list);
bool sidata_IsInt32sInRange(const sidata_ParamList* list, uint32_t index, int32_t min, int32_t max);
int32_t sidata_GetInt32s(const sidata_ParamList* list, uint32_t index);
void sidata_AddInt32s(sidata_ParamList* list, int32_t value);
uint32_t sidata_GetFlavour(const sidata_ParamList* list);
// Flavour-3 lists of unsigned 32-bit values and flavour-4 lists of bytes;
// the counts of a list of another flavour are 0 (reported).
uint32_t sidata_GetInt32uCount(const sidata_ParamList* list);
uint32_t sidata_GetInt32u(const sidata_ParamList* list, uint32_t index);
void sidata_AddInt32u(sidata_ParamList* list, uint32_t value);
uint32_t sidata_GetBytesCount(const sidata_ParamList* list);
uint8_t sidata_GetByte(const sidata_ParamList* list, uint32_t index);
void sidata_AddByte(sidata_ParamList* list, uint8_t value);

void SICCTM_InitReplyBody(SICCTM_ReplyBody* reply, uint32_t command);
// Registers the function that fills the next part of a long answer.
void SICCTM_SetReplyContinuation(SICCTM_ReplyBody* reply, SICCTM_Continuation* function,
                                 uint32_t data);
}
