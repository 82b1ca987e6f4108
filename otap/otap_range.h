// Over-the-air programming block ranges: a hole list is a singly linked list
// of ranges of block numbers (inclusive bounds) in ascending order.
// "FS_CLIENT task"; plain functions without locking.
#pragma once

#include <cstdint>

struct OTAP_BlockRange {
    uint32_t first;
    uint32_t last;
    OTAP_BlockRange* next;
};

extern "C" {
OTAP_BlockRange* OTAP_RangeNew(uint32_t first, uint32_t last);
void OTAP_RangeFreeList(OTAP_BlockRange* list);
// Merges the ranges of `insert` into `list` (both ascending) and returns the
// merged list: the lists are walked together taking the smaller first block;
// a range of the other list that starts at or before the taken range's last
// block is merged into it (the larger last wins). Touching ranges stay apart.
OTAP_BlockRange* OTAP_RangeInsert(OTAP_BlockRange* insert, OTAP_BlockRange* list);
uint32_t OTAP_RangeCount(const OTAP_BlockRange* list);
}
