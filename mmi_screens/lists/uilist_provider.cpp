// Stand-in until the MMI screens' list-provider classes exist (see the
// header).
#include "mmi_screens/lists/uilist_provider.h"

#include "storage/db_accessors.h"
#include "system/os_heap.h"

namespace {
bool g_show_names = false;
bool g_column_set = false;
uint16_t g_column = 0;

void Put8(uint8_t* out, uint8_t v) {
    if (out != nullptr) *out = v;
}
}  // namespace

extern "C" {

const UILIST_ProviderOps UILIST_BaseProviderOps = {
    nullptr,
    UILIST_ProviderIsEmpty,
    UILIST_ProviderGetPosition,
    UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst,
    UILIST_ProviderGoLast,
    UILIST_ProviderGoPrev,
    UILIST_ProviderGoNext,
    UILIST_ProviderGetItem,
    nullptr,
    nullptr,
    UILIST_FindProviderPosition,
};

ListProvider* UILIST_CreateProvider(void) {
    auto* p = static_cast<ListProvider*>(OS_Malloc(sizeof(ListProvider)));
    *p = ListProvider{&UILIST_BaseProviderOps, 0, 0, 0, 0};
    return p;
}

void UILIST_DestroyProvider(ListProvider* p) {
    if (p != nullptr) OS_Free(p);
}

void UILIST_SetProviderRange(ListProvider* p, uint16_t first, uint16_t last) {
    p->first = first;
    p->last = last < first ? first : last;
    p->current = first;
}

uint16_t UILIST_GetProviderPosition(const ListProvider* p) { return p->current; }
uint32_t UILIST_GetProviderValue(const ListProvider* p) { return p->current; }

bool UILIST_FindProviderPosition(ListProvider* p, uint32_t position) {
    if (position < p->first || position > p->last) return false;
    p->current = static_cast<uint16_t>(position);
    return true;
}

bool UILIST_ProviderIsEmpty(ListProvider* p) { return p->first == 0 && p->last == 0; }
uint32_t UILIST_ProviderGetPosition(ListProvider* p) { return p->current; }
void UILIST_ProviderSetPosition(ListProvider* p, uint32_t position) { UILIST_FindProviderPosition(p, position); }
void UILIST_ProviderGoFirst(ListProvider* p) { p->current = p->first; }
void UILIST_ProviderGoLast(ListProvider* p) { p->current = p->last; }

bool UILIST_ProviderGoPrev(ListProvider* p) {
    if (p->current <= p->first) return false;
    --p->current;
    return true;
}

bool UILIST_ProviderGoNext(ListProvider* p) {
    if (p->current >= p->last) return false;
    ++p->current;
    return true;
}

bool UILIST_ProviderGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type,
                            uint8_t* first, uint8_t* last, uint32_t* value) {
    if (text != nullptr && size > 0) text[0] = '\0';
    Put8(length, 0);
    Put8(type, 0);
    const bool entry = p->current != 0;
    Put8(first, entry && p->current == p->first ? 1 : 0);
    Put8(last, entry && p->current == p->last ? 1 : 0);
    if (value != nullptr) *value = entry ? UILIST_GetProviderValue(p) : 0;
    return entry;
}

uint16_t UILIST_GetActiveListColumn(void) { return g_column_set ? g_column : DB_GetSelection(); }

void UILIST_SetActiveListColumn(uint16_t column) {
    g_column = column;
    g_column_set = true;
}

bool UI_ShowListNames(void) { return g_show_names; }
void UI_SetShowListNames(bool show) { g_show_names = show; }
uint8_t UI_GetListLabelWidth(void) { return 0; }

void UILIST_ProviderResetForTest(void) {
    g_show_names = false;
    g_column_set = false;
    g_column = 0;
}

}  // extern "C"
