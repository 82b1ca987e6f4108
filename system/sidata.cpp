// Typed parameter lists of the test console and reply continuations.
#include "system/sidata.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"

namespace {

// Every accessor passes its own call site, so each mismatch is told apart.
void CheckFlavour(const sidata_ParamList* list, uint32_t flavour, uint32_t site) {
    // The layouts share one union, so on a list of another flavour an accessor reads foreign
    // bytes; the two bytes it takes for a count may be the first characters of a text.
    if (list->flavour != flavour) SYSERR_Report(sidata_ERR_FLAVOUR, site, list->flavour, flavour);
}

// An index past the layout's fixed array traps.
void CheckSlot(uint32_t index, uint32_t size, uint32_t site) {
    if (index >= size) SYSERR_Fatal(sidata_FATAL_LAYOUT, index, site);
}

// An index at or past what the list holds is reported.
void CheckHeld(uint32_t index, uint32_t count, uint32_t site) {
    if (index >= count) SYSERR_Report(sidata_ERR_INDEX, site, index, count);
}

// Copies at most 340 characters and tells whether the whole text went in. The list is cleared
// before the copy, so text must not point into the same list.
uint32_t SetStringAt(sidata_ParamList* list, const char* text, uint32_t* length) {
    sidata_Init(list, sidata_FLAVOUR_STRING);
    uint32_t n = 0;
    while (n < sidata_STRING_MAX && text[n] != 0) {
        list->text[n] = text[n];
        ++n;
    }
    list->text[n] = 0;
    if (length != nullptr) *length = n;
    // The loop ends either at the terminator or at 340 characters. A text of exactly 340 has its
    // terminator at text[340] and counts as whole; with 341 a character stands there and the
    // answer is 0.
    return text[n] == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

void sidata_Init(sidata_ParamList* list, uint32_t flavour) {
    if (flavour > sidata_FLAVOUR_COMMAND_LINE) SYSERR_Report(sidata_ERR_BAD_FLAVOUR, SYSERR_CALLER(), flavour, 0);
    // Clearing the whole record also supplies the terminators that later copies into the texts
    // rely on, and zeros the slots that have not been added yet.
    std::memset(list, 0, sizeof *list);
    list->flavour = flavour;
    if (flavour == sidata_FLAVOUR_STRING_WITH_TWO_INT_16S) {
        list->two_int16s.first = -1;
        list->two_int16s.second = -1;
    } else if (flavour == sidata_FLAVOUR_INT_16S_WITH_PREFIX) {
        list->prefixed.prefix = -1;
    } else if (flavour == sidata_FLAVOUR_COMMAND_LINE) {
        // Offset 0 is a real token position, so unused entries need a mark of their own.
        for (uint32_t& t : list->line.token) t = sidata_NO_TOKEN;
    }
}

uint32_t sidata_GetFlavour(const sidata_ParamList* list) { return list->flavour; }

bool sidata_IsFlavour(const sidata_ParamList* list, uint32_t flavour) { return list->flavour == flavour; }

// ---------------------------------------------------------------- flavour 2

[[gnu::noinline]] uint32_t sidata_GetInt32sCount(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32S, SYSERR_CALLER());
    // A count above 32 is reported but still returned as it is; a caller that loops up to it runs
    // into the fatal stop of the slot check.
    if (list->ints.count > sidata_INTS_MAX) SYSERR_Report(sidata_ERR_INDEX, SYSERR_CALLER(), list->ints.count, 0);
    return list->ints.count;
}

[[gnu::noinline]] uint32_t sidata_GetInt32sFree(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32S, SYSERR_CALLER());
    // The comparison keeps a count beyond the array from wrapping the unsigned subtraction into a
    // huge number.
    return list->ints.count >= sidata_INTS_MAX ? 0 : sidata_INTS_MAX - list->ints.count;
}

[[gnu::noinline]] int32_t sidata_GetInt32s(const sidata_ParamList* list, uint32_t index) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32S, SYSERR_CALLER());
    CheckSlot(index, sidata_INTS_MAX, SYSERR_CALLER());
    // An index between the count and 31 is only reported, and the stored word is returned; after
    // sidata_Init an unfilled slot reads as 0.
    CheckHeld(index, list->ints.count, SYSERR_CALLER());
    return list->ints.values[index];
}

// Does not set the flavour, so the list must have been initialised as flavour 2 before. A value
// that finds the list full is reported and dropped.
[[gnu::noinline]] void sidata_AddInt32s(sidata_ParamList* list, int32_t value) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32S, SYSERR_CALLER());
    if (list->ints.count >= sidata_INTS_MAX) {
        SYSERR_Report(sidata_ERR_FULL, SYSERR_CALLER(), static_cast<uint32_t>(value), 0);
        return;
    }
    list->ints.values[list->ints.count++] = value;
}

[[gnu::noinline]] bool sidata_IsInt32sInRange(const sidata_ParamList* list, uint32_t index, int32_t min,
                                             int32_t max) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32S, SYSERR_CALLER());
    CheckSlot(index, sidata_INTS_MAX, SYSERR_CALLER());
    // Both bounds are inclusive. The count is not consulted here: a slot that was never filled is
    // compared as 0, so a range that includes 0 accepts it.
    const int32_t v = list->ints.values[index];
    return v >= min && v <= max;
}

// ---------------------------------------------------------------- flavour 3

[[gnu::noinline]] uint32_t sidata_GetInt32uCount(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32U, SYSERR_CALLER());
    if (list->uints.count > sidata_INTS_MAX) SYSERR_Report(sidata_ERR_INDEX, SYSERR_CALLER(), list->uints.count, 0);
    return list->uints.count;
}

[[gnu::noinline]] uint32_t sidata_GetInt32u(const sidata_ParamList* list, uint32_t index) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32U, SYSERR_CALLER());
    CheckSlot(index, sidata_INTS_MAX, SYSERR_CALLER());
    CheckHeld(index, list->uints.count, SYSERR_CALLER());
    return list->uints.values[index];
}

// Works like the signed form on flavour 3: the 33rd value is reported and dropped, and the 32 held
// stay unchanged.
[[gnu::noinline]] void sidata_AddInt32u(sidata_ParamList* list, uint32_t value) {
    CheckFlavour(list, sidata_FLAVOUR_INT_32U, SYSERR_CALLER());
    if (list->uints.count >= sidata_INTS_MAX) {
        SYSERR_Report(sidata_ERR_FULL, SYSERR_CALLER(), value, 0);
        return;
    }
    list->uints.values[list->uints.count++] = value;
}

// ---------------------------------------------------------------- flavour 4

[[gnu::noinline]] uint32_t sidata_GetByteCount(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_INT_8U, SYSERR_CALLER());
    return list->bytes.count;
}

uint32_t sidata_GetBytesCount(const sidata_ParamList* list) { return sidata_GetByteCount(list); }

[[gnu::noinline]] uint8_t sidata_GetByte(const sidata_ParamList* list, uint32_t index) {
    CheckFlavour(list, sidata_FLAVOUR_INT_8U, SYSERR_CALLER());
    CheckSlot(index, sidata_BYTES_MAX, SYSERR_CALLER());
    CheckHeld(index, list->bytes.count, SYSERR_CALLER());
    return list->bytes.values[index];
}

[[gnu::noinline]] uint32_t sidata_AddByte(sidata_ParamList* list, uint8_t value) {
    CheckFlavour(list, sidata_FLAVOUR_INT_8U, SYSERR_CALLER());
    // A full list is left to the caller to handle through the result; unlike the 32-bit lists,
    // nothing is reported.
    if (list->bytes.count >= sidata_BYTES_MAX) return 0;
    list->bytes.values[list->bytes.count++] = value;
    return 1;
}

[[gnu::noinline]] void sidata_AddByteOrFail(sidata_ParamList* list, uint8_t value) {
    if (sidata_AddByte(list, value) == 0) SYSERR_Fatal(sidata_ERR_FULL, value, SYSERR_CALLER());
}

// ---------------------------------------------------------------- flavour 5

uint32_t sidata_SetString(sidata_ParamList* list, const char* text, uint32_t* length) {
    return SetStringAt(list, text, length);
}

[[gnu::noinline]] void sidata_SetStringOrFail(sidata_ParamList* list, const char* text) {
    if (SetStringAt(list, text, nullptr) == 0) SYSERR_Fatal(0, 0, SYSERR_CALLER());
}

// Returns what vsnprintf returns: the length the full text would have had, so 340 or more means it
// was cut, and a negative value is a formatting error. The list is cleared first, so no argument
// may point into its old text.
int sidata_FormatString(sidata_ParamList* list, const char* format, ...) {
    sidata_Init(list, sidata_FLAVOUR_STRING);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(list->text, sidata_STRING_MAX, format, args);
    va_end(args);
    return n;
}

[[gnu::noinline]] void sidata_AppendString(sidata_ParamList* list, const char* text) {
    CheckFlavour(list, sidata_FLAVOUR_STRING, SYSERR_CALLER());
    const size_t have = strnlen(list->text, sidata_STRING_MAX);
    // strncat writes its terminator after the characters it adds, so the room is counted without
    // it: with 338 held, "abcd" adds "ab" and the zero lands in the last byte, text[340]. The cut
    // is not reported.
    std::strncat(list->text, text, sidata_STRING_MAX - have);
}

[[gnu::noinline]] uint32_t sidata_AppendChar(sidata_ParamList* list, char c) {
    CheckFlavour(list, sidata_FLAVOUR_STRING, SYSERR_CALLER());
    const size_t have = strnlen(list->text, sidata_STRING_MAX);
    if (have >= sidata_STRING_MAX) return 1;
    list->text[have] = c;
    // With 339 characters held, the new one goes to text[339] and the terminator to text[340], the
    // last byte of the array.
    list->text[have + 1] = 0;
    return 0;
}

[[gnu::noinline]] const char* sidata_GetString(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_STRING, SYSERR_CALLER());
    // The pointer leads into the list itself, so it lasts only as long as the list and its
    // content.
    return list->text;
}

// ---------------------------------------------------------------- flavour 6

[[gnu::noinline]] int16_t sidata_GetPrefix(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_INT_16S_WITH_PREFIX, SYSERR_CALLER());
    return list->prefixed.prefix;
}

// Changes only the prefix; flavour, count and values stay, so it may come before or after the
// values are added.
[[gnu::noinline]] void sidata_SetPrefix(sidata_ParamList* list, int16_t value) {
    CheckFlavour(list, sidata_FLAVOUR_INT_16S_WITH_PREFIX, SYSERR_CALLER());
    list->prefixed.prefix = value;
}

[[gnu::noinline]] uint32_t sidata_GetValueCount(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_INT_16S_WITH_PREFIX, SYSERR_CALLER());
    return list->prefixed.count;
}

[[gnu::noinline]] uint32_t sidata_GetValueFree(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_INT_16S_WITH_PREFIX, SYSERR_CALLER());
    return list->prefixed.count >= sidata_VALUES_MAX ? 0 : sidata_VALUES_MAX - list->prefixed.count;
}

[[gnu::noinline]] int16_t sidata_GetValue(const sidata_ParamList* list, uint32_t index) {
    CheckFlavour(list, sidata_FLAVOUR_INT_16S_WITH_PREFIX, SYSERR_CALLER());
    CheckSlot(index, sidata_VALUES_MAX, SYSERR_CALLER());
    CheckHeld(index, list->prefixed.count, SYSERR_CALLER());
    return list->prefixed.values[index];
}

[[gnu::noinline]] void sidata_AddValue(sidata_ParamList* list, int16_t value) {
    CheckFlavour(list, sidata_FLAVOUR_INT_16S_WITH_PREFIX, SYSERR_CALLER());
    if (list->prefixed.count >= sidata_VALUES_MAX) {
        // The cast through 16 bits keeps a negative value from being sign-extended in the report:
        // -1 shows as 65535.
        SYSERR_Report(sidata_ERR_FULL, SYSERR_CALLER(), static_cast<uint16_t>(value), 0);
        return;
    }
    list->prefixed.values[list->prefixed.count++] = value;
}

// ---------------------------------------------------------------- flavour 7

[[gnu::noinline]] int16_t sidata_GetFirst(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S, SYSERR_CALLER());
    return list->two_int16s.first;
}

[[gnu::noinline]] int16_t sidata_GetSecond(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S, SYSERR_CALLER());
    return list->two_int16s.second;
}

[[gnu::noinline]] void sidata_SetFirst(sidata_ParamList* list, int16_t value) {
    CheckFlavour(list, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S, SYSERR_CALLER());
    list->two_int16s.first = value;
}

// ---------------------------------------------------------------- flavour 8

uint32_t sidata_SetCommandLine(sidata_ParamList* list, const char* text) {
    sidata_Init(list, sidata_FLAVOUR_COMMAND_LINE);
    // The bound of 342 is just enough to tell a text longer than 341 characters, without reading
    // on through a very long one.
    const size_t length = strnlen(text, sidata_STRING_MAX + 2);
    std::memcpy(list->line.text, text, length < sidata_STRING_MAX ? length : sidata_STRING_MAX);
    bool in_token = false;
    for (uint32_t i = 0; list->line.text[i] != 0; ++i) {
        char& c = list->line.text[i];
        if (c == ' ' || c == '\t') {
            c = 0;
            // A run of separators only clears the flag again, so no empty tokens arise.
            in_token = false;
        } else if (!in_token) {
            // The 64 tokens already noted stay usable, as the separator before this character has
            // ended the last of them; the rest of the text remains unsplit.
            if (list->line.count == sidata_TOKENS_MAX) return 0;
            list->line.token[list->line.count++] = i;
            in_token = true;
        }
    }
    return length <= sidata_STRING_MAX + 1 ? 1 : 0;
}

[[gnu::noinline]] uint32_t sidata_GetArgCount(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_FLAVOUR_COMMAND_LINE, SYSERR_CALLER());
    return list->line.count;
}

[[gnu::noinline]] const char* sidata_GetArg(const sidata_ParamList* list, uint32_t index) {
    CheckFlavour(list, sidata_FLAVOUR_COMMAND_LINE, SYSERR_CALLER());
    // The second test keeps the read inside the token array even if the count is larger, as on a
    // list of another flavour.
    if (index >= list->line.count || index >= sidata_TOKENS_MAX) return nullptr;
    const uint32_t at = list->line.token[index];
    // An entry without a usable offset, such as sidata_NO_TOKEN, yields the empty string held in
    // the list rather than a pointer outside the text.
    return at < sidata_STRING_MAX ? &list->line.text[at] : &list->line.empty;
}

// The keyword array must end with a null pointer. The whole token has to match, so "vol" does not
// select "volume"; of equal keywords the first wins.
[[gnu::noinline]] int32_t sidata_MatchKeyword(const sidata_ParamList* list, const char* const* keywords) {
    CheckFlavour(list, sidata_FLAVOUR_COMMAND_LINE, SYSERR_CALLER());
    if (list->line.count == 0) return -1;
    const char* first = &list->line.text[list->line.token[0]];
    for (int32_t i = 0; keywords[i] != nullptr; ++i) {
        if (std::strcmp(first, keywords[i]) == 0) return i;
    }
    return -1;
}

// ---------------------------------------------------------------- replies

void SICCTM_InitReplyBody(SICCTM_ReplyBody* reply, uint32_t command) {
    // Also clears any continuation left from earlier use, so it must come before the other fields
    // are set.
    std::memset(reply, 0, sizeof *reply);
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_NONE);
    reply->final_part = 1;
    reply->command = command;
}

// The reply keeps only the data word, so whatever it refers to must last until the continuation
// has run.
void SICCTM_SetReplyContinuation(SICCTM_ReplyBody* reply, SICCTM_Continuation* function, uint32_t data) {
    reply->final_part = 0;
    reply->continuation = function;
    reply->continuation_data = data;
    reply->continuation_task = OS_GetCurrentTaskId();
}

// Leaves the final flag alone on the last text, so each part needs a reply fresh from
// SICCTM_InitReplyBody. With two texts, the first call moves next to 1 and re-arms; the second
// moves it to 2 and does not.
void SICCTM_ContinueStringList(SICCTM_ReplyBody* reply, uint32_t data) {
    auto* list = OS_U32ToPtr<SICCTM_StringList>(data);
    // An empty list stops here too, as 0 >= 0; the caller must have at least one text to send.
    if (list->next >= list->count) SYSERR_Fatal(SICCTM_FATAL_EMPTY_STRING_LIST, list->next, SYSERR_CALLER());
    // A text over 340 characters stops fatally; one of at most 339 leaves room for the carriage
    // return.
    sidata_SetStringOrFail(&reply->results, list->texts[list->next]);
    sidata_AppendString(&reply->results, "\r");
    ++list->next;
    if (list->next < list->count) SICCTM_SetReplyContinuation(reply, &SICCTM_ContinueStringList, data);
}

// Sends one slice per call: a length of 700 gives parts of 340, 340 and 20. As with the string
// list, the final flag must already be set in the reply, because the last part does not touch it.
void SICCTM_ContinueLongText(SICCTM_ReplyBody* reply, uint32_t data) {
    auto* state = OS_U32ToPtr<SICCTM_LongText>(data);
    // Guards the subtraction below, which would wrap if the offset were past the length. An offset
    // equal to the length is allowed, so an empty text gives one empty part.
    if (state->offset > state->length) SYSERR_Fatal(SICCTM_FATAL_LONG_TEXT_OFFSET, state->offset, SYSERR_CALLER());
    const uint32_t rest = state->length - state->offset;
    const uint32_t n = rest < sidata_STRING_MAX ? rest : sidata_STRING_MAX;
    sidata_Init(&reply->results, sidata_FLAVOUR_STRING);
    std::memcpy(reply->results.text, state->text + state->offset, n);
    reply->results.text[n] = 0;
    // Equality counts as the end, so a text of 680 characters takes two parts with no empty third
    // one.
    if (rest <= sidata_STRING_MAX) {
        // The slice has been copied into the reply by now, so the source can go; the pointer is
        // then cleared so that the state no longer refers to freed memory.
        if (state->owns_text != 0 && state->text != nullptr) OS_Free(const_cast<char*>(state->text));
        if (state->owns_text != 0) state->text = nullptr;
        return;
    }
    state->offset += sidata_STRING_MAX;
    SICCTM_SetReplyContinuation(reply, &SICCTM_ContinueLongText, data);
}

}  // extern "C"
