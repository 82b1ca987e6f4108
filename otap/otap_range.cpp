// Over-the-air programming block ranges (see the header).
#include "otap/otap_range.h"

#include "system/os_heap.h"

extern "C" {

// The caller owns the new range; the order of the bounds is not checked.
OTAP_BlockRange* OTAP_RangeNew(uint32_t first, uint32_t last) {
    auto* r = static_cast<OTAP_BlockRange*>(OS_Malloc(sizeof(OTAP_BlockRange)));
    *r = OTAP_BlockRange{first, last, nullptr};
    return r;
}

void OTAP_RangeFreeList(OTAP_BlockRange* list) {
    while (list != nullptr) {
        OTAP_BlockRange* next = list->next;
        OS_Free(list);
        list = next;
    }
}

// Relinks the nodes of both lists instead of copying them and frees the absorbed ones, so neither
// argument may be used afterwards. Inserting 5-9 into 3-6, 12-14 takes 3-6 first, stretches it to
// 3-9 because 5 <= 6, frees the 5-9 node and then appends 12-14.
OTAP_BlockRange* OTAP_RangeInsert(OTAP_BlockRange* insert, OTAP_BlockRange* list) {
    OTAP_BlockRange* head = nullptr;
    OTAP_BlockRange** tail = &head;
    OTAP_BlockRange* a = insert;
    OTAP_BlockRange* b = list;
    while (a != nullptr || b != nullptr) {
        OTAP_BlockRange* taken;
        OTAP_BlockRange** other;
        // With equal first blocks the range of `list` is taken and the inserted one is absorbed
        // into it.
        if (b == nullptr || (a != nullptr && a->first < b->first)) {
            taken = a;
            a = a->next;
            other = &b;
        } else {
            taken = b;
            b = b->next;
            other = &a;
        }
        OTAP_BlockRange* o = *other;
        if (o != nullptr && o->first <= taken->last) {
            if (o->last > taken->last) taken->last = o->last;
            *other = o->next;
            OS_Free(o);
        }
        taken->next = nullptr;
        *tail = taken;
        tail = &taken->next;
    }
    return head;
}

uint32_t OTAP_RangeCount(const OTAP_BlockRange* list) {
    uint32_t n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}
}
