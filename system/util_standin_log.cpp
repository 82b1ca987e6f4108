// The call log of the stand-ins (see the header).
#include "system/util_standin_log.h"

#include <cstring>

namespace {

// A name is kept as a copy: a caller may build it in a buffer of its own.
constexpr size_t kNameBytes = 96;

struct Entry {
    bool used;
    char name[kNameBytes];
    const char* file;
    uint32_t count;
};

STANDIN_Hook* g_hook = nullptr;
uint32_t g_count = 0;
uint32_t g_values[2] = {};
uint32_t g_unlisted = 0;
// Open-addressed by the name's hash; g_order lists the used slots in the
// order of their first call.
Entry g_table[STANDIN_NAMES] = {};
uint16_t g_order[STANDIN_NAMES] = {};
uint32_t g_used = 0;

uint32_t Hash(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p != '\0'; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return h;
}

// The slot of this name, or of the free place it would take (null when the
// table is full and the name is not in it).
Entry* Find(const char* name) {
    uint32_t i = Hash(name) % STANDIN_NAMES;
    for (uint32_t n = 0; n < STANDIN_NAMES; ++n, i = (i + 1) % STANDIN_NAMES) {
        Entry& e = g_table[i];
        if (!e.used || std::strncmp(e.name, name, kNameBytes - 1) == 0) return &e;
    }
    return nullptr;
}

// A compiler gives __FILE__ as the path it was handed: absolute, or relative
// to the build folder. This file's own path tells which part of it leads to
// the top of the source tree.
const char* Relative(const char* file) {
    static const char kSelf[] = __FILE__;
    static const char kTail[] = "system/util_standin_log.cpp";
    constexpr size_t kLead = sizeof kSelf - sizeof kTail;
    if (sizeof kSelf >= sizeof kTail && std::strncmp(file, kSelf, kLead) == 0) return file + kLead;
    while (std::strncmp(file, "../", 3) == 0 || std::strncmp(file, "./", 2) == 0) file += file[1] == '/' ? 2 : 3;
    return file;
}

}  // namespace

extern "C" {
void STANDIN_CallFrom(const char* file, const char* name, const OS_Message* msg, uint32_t a, uint32_t b) {
    ++g_count;
    g_values[0] = a;
    g_values[1] = b;
    if (name != nullptr) {
        Entry* e = Find(name);
        if (e == nullptr) {
            ++g_unlisted;
        } else {
            if (!e->used) {
                e->used = true;
                std::memcpy(e->name, name, strnlen(name, kNameBytes - 1));
                e->file = file != nullptr ? Relative(file) : "?";
                g_order[g_used++] = static_cast<uint16_t>(e - g_table);
            }
            ++e->count;
        }
    }
    if (g_hook != nullptr) g_hook(name, msg);
}

void STANDIN_SetHook(STANDIN_Hook* hook) { g_hook = hook; }

uint32_t STANDIN_Value(uint32_t i) { return i < 2 ? g_values[i] : 0; }

uint32_t STANDIN_Count(const char* name) {
    if (name == nullptr) return g_count;
    const Entry* e = Find(name);
    return e != nullptr && e->used ? e->count : 0;
}

void STANDIN_Reset(void) {
    std::memset(g_table, 0, sizeof g_table);
    g_used = 0;
    g_unlisted = 0;
    g_count = 0;
    g_values[0] = g_values[1] = 0;
}

uint32_t STANDIN_NameCount(void) { return g_used; }

bool STANDIN_NameEntry(uint32_t i, const char** name, const char** file, uint32_t* count) {
    if (i >= g_used) return false;
    const Entry& e = g_table[g_order[i]];
    if (name != nullptr) *name = e.name;
    if (file != nullptr) *file = e.file;
    if (count != nullptr) *count = e.count;
    return true;
}

uint32_t STANDIN_Unlisted(void) { return g_unlisted; }
}
