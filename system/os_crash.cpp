// The crash record at start: pending test, saving as the "err/1" document,
// and the document's rendering.
#include "system/os_crash.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// RAM flags (not persistent).
bool g_crash_found = false;    // the record was pending at this start
uint8_t g_have_record = 0;     // a record was saved at the previous start

SYSERR_CrashFileWriter* g_writer = nullptr;
char g_last_document[SYSERR_CRASH_JSON_BYTES];

SYSERR_CrashTexts g_texts = {"QXDB4", "QUnknown", "Q"};

// The dump ranges in their fixed order: the current-message word of each of
// the 15 message tasks, then nine ranges of message-layer state.
constexpr uint32_t kMessageTasks[15] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17};

// Bounded text writer: formats at the current position and cuts the output
// at the buffer's end; a formatting error is a fatal stop.
class Writer {
public:
    Writer(char* buffer, uint32_t size) : buf_(buffer), size_(size) {
        if (size_ > 0) buf_[0] = '\0';
    }
    [[gnu::format(printf, 2, 3)]] void Put(const char* format, ...) {
        if (size_ == 0 || len_ + 1 >= size_) {
            return;
        }
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(buf_ + len_, size_ - len_, format, ap);
        va_end(ap);
        if (n < 0) {
            SYSERR_Fatal(0, 0, SYSERR_CALLER());
        }
        len_ += static_cast<uint32_t>(n);
        if (len_ > size_ - 1) {
            len_ = size_ - 1;
        }
    }
    // A quoted text; quotes and backslashes in it are escaped so that the
    // document stays well-formed whatever the text holds.
    void PutQuoted(const char* text) {
        Put("\"");
        for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
            if (*p == '"' || *p == '\\') {
                Put("\\%c", *p);
            } else {
                Put("%c", *p);
            }
        }
        Put("\"");
    }
    void PutArray(const uint32_t* words, uint32_t count) {
        Put("[");
        for (uint32_t k = 0; k < count; ++k) {
            Put(k == 0 ? "%lu" : ", %lu", static_cast<unsigned long>(words[k]));
        }
        Put("]");
    }
    uint32_t length() const { return len_; }

private:
    char* buf_;
    uint32_t size_;
    uint32_t len_ = 0;
};

}  // namespace

extern "C" {

SYSERR_CrashRecord* SYSERR_GetCrashRecord(void) {
    return reinterpret_cast<SYSERR_CrashRecord*>(static_cast<uintptr_t>(OS_PERSIST_SECTION_ADDRESS));
}

uint8_t* OS_GetPersistIndicatorState(void) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(OS_PERSIST_SECTION_ADDRESS)) +
           sizeof(SYSERR_CrashRecord);
}

void OS_ClearPersistSection(void) {
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(OS_PERSIST_SECTION_ADDRESS)), 0,
                OS_PERSIST_SECTION_BYTES);
}

const SYSERR_CrashTexts* SYSERR_GetIdentityTexts(void) { return &g_texts; }

void SYSERR_SetIdentityTexts(const char* platform, const char* version, const char* deliverable) {
    g_texts = SYSERR_CrashTexts{platform, version, deliverable};
}

const OS_DumpRange* const* SYSERR_DumpRanges(void) {
    static const OS_DumpRange* table[OS_DUMP_RANGE_COUNT];
    for (uint32_t k = 0; k < 15; ++k) {
        table[k] = OS_TaskDumpRange(kMessageTasks[k]);
    }
    for (uint32_t k = 0; k < 9; ++k) {
        table[15 + k] = OS_MsgDumpRange(k);
    }
    return table;
}

bool SYSERR_CrashPending(void) { return SYSERR_GetCrashRecord()->count != 0 || g_crash_found; }

uint32_t SYSERR_CrashPc(void) { return SYSERR_GetCrashRecord()->pc; }

uint8_t SYSERR_HaveCrashRecord(void) { return g_have_record; }

void SYSERR_SetCrashFileWriter(SYSERR_CrashFileWriter* writer) { g_writer = writer; }

const char* SYSERR_LastSavedCrashJson(void) { return g_last_document; }

uint32_t SYSERR_RenderCrashJson(const SYSERR_CrashRecord* r, const SYSERR_CrashTexts* texts,
                                char* buffer, uint32_t size) {
    Writer w(buffer, size);
    const bool trap = r->kind == SYSERR_CRASH_KIND_TRAP;
    w.Put("{\"platform\": ");
    w.PutQuoted(texts->platform);
    w.Put(",\"version\": ");
    w.PutQuoted(texts->version);
    w.Put(", \"deliverable\": ");
    w.PutQuoted(texts->deliverable);
    w.Put(", \"type\": ");
    w.PutQuoted(trap ? "trap" : "error");
    w.Put(", \"pc\": %u", r->pc);
    w.Put(trap ? ", \"trapType\": %u" : ", \"info1\": %u", r->code);
    w.Put(trap ? ", \"psr\": %u" : ", \"info2\": %u", r->info);
    w.Put(", \"thread\": %u", r->thread);
    w.Put(", \"time\": %llu", static_cast<unsigned long long>(r->time));
    w.Put(", \"registers\": { \"l\": ");
    w.PutArray(r->l, 8);
    w.Put(", \"i\": ");
    w.PutArray(r->i, 8);
    if (trap) {
        w.Put(", \"g\": ");
        w.PutArray(r->g, 8);
        w.Put(", \"o\": ");
        w.PutArray(r->o, 8);
    } else {
        w.Put(", \"sp\": %lu", static_cast<unsigned long>(r->o[6]));
    }
    w.Put("}, \"backTrace\": ");
    w.PutArray(r->back_trace, r->back_trace_count <= SYSERR_CRASH_BACKTRACE ? r->back_trace_count
                                                                              : SYSERR_CRASH_BACKTRACE);
    w.Put(", \"dump_ranges\": [");
    const OS_DumpRange* const* ranges = SYSERR_DumpRanges();
    uint32_t used = 0;
    bool first = true;
    for (uint32_t k = 0; k < OS_DUMP_RANGE_COUNT && used < SYSERR_CRASH_DUMP_WORDS; ++k) {
        const OS_DumpRange* range = ranges[k];
        uint32_t words = range->words;
        if (words > SYSERR_CRASH_DUMP_WORDS - used) {
            words = SYSERR_CRASH_DUMP_WORDS - used;
        }
        w.Put(first ? "{\"base_address\": %u, \"data\": " : ", {\"base_address\": %u, \"data\": ",
              range->base);
        w.PutArray(&r->dump[used], words);
        w.Put("}");
        used += words;
        first = false;
    }
    w.Put("]}");
    return w.length();
}

void SYSERR_SaveCrashRecord(void) {
    SYSERR_CrashRecord* r = SYSERR_GetCrashRecord();
    g_crash_found = r->count != 0;
    if (r->count == 0) {
        g_have_record = r->written;
        r->written = 0;
        return;
    }
    char* text = static_cast<char*>(OS_Malloc(SYSERR_CRASH_JSON_BYTES));
    const uint32_t length = SYSERR_RenderCrashJson(r, SYSERR_GetIdentityTexts(), text,
                                                   SYSERR_CRASH_JSON_BYTES);
    std::memcpy(g_last_document, text, length + 1);
    // The file "err/1" is written through the file system's request worker
    // once it exists; until then the document stays in RAM.
    if (g_writer != nullptr && !g_writer(text, length)) {
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    }
    OS_Free(text);
    r->count = 0;
    r->written = 1;
}

}  // extern "C"
