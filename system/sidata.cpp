// Typed parameter lists of the test console and reply continuations.
#include "system/sidata.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/syserr.h"

extern "C" {

void sidata_Init(sidata_ParamList* list, uint32_t flavour) {
    std::memset(list, 0, sizeof *list);
    list->flavour = flavour;
    if (flavour == sidata_FLAVOUR_STRING_WITH_TWO_INT_16S) {
        list->two_int16s.first = -1;
        list->two_int16s.second = -1;
    }
}

bool sidata_IsFlavour(const sidata_ParamList* list, uint32_t flavour) {
    return list->flavour == flavour;
}

uint32_t sidata_SetCommandLine(sidata_ParamList* list, const char* text) {
    sidata_Init(list, sidata_FLAVOUR_COMMAND_LINE);
    const size_t length = std::strlen(text);
    std::strncpy(list->line.text, text, sidata_STRING_MAX);
    bool in_token = false;
    for (uint32_t i = 0; list->line.text[i] != 0; ++i) {
        char& c = list->line.text[i];
        if (c == ' ' || c == '\t') {
            c = 0;
            in_token = false;
        } else if (!in_token) {
            if (list->line.count == sidata_TOKENS_MAX) return 0;
            list->line.token[list->line.count++] = i;
            in_token = true;
        }
    }
    return length <= sidata_STRING_MAX + 1 ? 1 : 0;
}

uint32_t sidata_GetArgCount(const sidata_ParamList* list) { return list->line.count; }

const char* sidata_GetArg(const sidata_ParamList* list, uint32_t index) {
    return index < list->line.count ? &list->line.text[list->line.token[index]] : nullptr;
}

int32_t sidata_MatchKeyword(const sidata_ParamList* list, const char* const* keywords) {
    const char* first = sidata_GetArg(list, 0);
    if (first == nullptr) return -1;
    for (int32_t i = 0; keywords[i] != nullptr; ++i) {
        if (std::strcmp(first, keywords[i]) == 0) return i;
    }
    return -1;
}

void sidata_SetStringOrFail(sidata_ParamList* list, const char* text) {
    if (std::strlen(text) > sidata_STRING_MAX) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    sidata_Init(list, sidata_FLAVOUR_STRING);
    std::strcpy(list->text, text);
}

int sidata_FormatString(sidata_ParamList* list, const char* format, ...) {
    sidata_Init(list, sidata_FLAVOUR_STRING);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(list->text, sidata_STRING_MAX, format, args);
    va_end(args);
    return n;
}

void sidata_AppendString(sidata_ParamList* list, const char* text) {
    const size_t have = std::strlen(list->text);
    std::strncat(list->text, text, sidata_STRING_MAX - have);
}

const char* sidata_GetString(const sidata_ParamList* list) { return list->text; }

uint32_t sidata_GetInt32sCount(const sidata_ParamList* list) {
    if (list->flavour != sidata_FLAVOUR_INT_32S) {
        SYSERR_Report(137, SYSERR_CALLER(), list->flavour, 0);
        return 0;
    }
    return list->ints.count;
}

bool sidata_IsInt32sInRange(const sidata_ParamList* list, uint32_t index, int32_t min, int32_t max) {
    if (index >= sidata_INTS_MAX) return false;
    const int32_t v = list->ints.values[index];
    return v >= min && v <= max;
}

int32_t sidata_GetInt32s(const sidata_ParamList* list, uint32_t index) {
    return index < sidata_INTS_MAX ? list->ints.values[index] : 0;
}

void sidata_AddInt32s(sidata_ParamList* list, int32_t value) {
    if (list->ints.count >= sidata_INTS_MAX) {
        SYSERR_Report(190, SYSERR_CALLER(), value, 0);
        return;
    }
    list->ints.values[list->ints.count++] = value;
}

uint32_t sidata_GetFlavour(const sidata_ParamList* list) { return list->flavour; }

uint32_t sidata_GetInt32uCount(const sidata_ParamList* list) {
    if (list->flavour != sidata_FLAVOUR_INT_32U) {
        SYSERR_Report(137, SYSERR_CALLER(), list->flavour, 0);
        return 0;
    }
    return list->uints.count;
}

uint32_t sidata_GetInt32u(const sidata_ParamList* list, uint32_t index) {
    return index < sidata_INTS_MAX ? list->uints.values[index] : 0;
}

void sidata_AddInt32u(sidata_ParamList* list, uint32_t value) {
    if (list->uints.count >= sidata_INTS_MAX) {
        SYSERR_Report(190, SYSERR_CALLER(), value, 0);
        return;
    }
    list->uints.values[list->uints.count++] = value;
}

uint32_t sidata_GetBytesCount(const sidata_ParamList* list) {
    if (list->flavour != sidata_FLAVOUR_BYTES) {
        SYSERR_Report(137, SYSERR_CALLER(), list->flavour, 0);
        return 0;
    }
    return list->bytes.count;
}

uint8_t sidata_GetByte(const sidata_ParamList* list, uint32_t index) {
    return index < sidata_BYTES_MAX ? list->bytes.values[index] : 0;
}

void sidata_AddByte(sidata_ParamList* list, uint8_t value) {
    if (list->bytes.count >= sidata_BYTES_MAX) {
        SYSERR_Report(190, SYSERR_CALLER(), value, 0);
        return;
    }
    list->bytes.values[list->bytes.count++] = value;
}

void SICCTM_InitReplyBody(SICCTM_ReplyBody* reply, uint32_t command) {
    std::memset(reply, 0, sizeof *reply);
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_NONE);
    reply->final_part = 1;
    reply->command = command;
}

void SICCTM_SetReplyContinuation(SICCTM_ReplyBody* reply, SICCTM_Continuation* function,
                                 uint32_t data) {
    reply->final_part = 0;
    reply->continuation = function;
    reply->continuation_data = data;
    reply->continuation_task = OS_GetCurrentTaskId();
}

}  // extern "C"
