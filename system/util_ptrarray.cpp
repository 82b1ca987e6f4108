// Growable pointer array on the checked heap.
#include "system/util_ptrarray.h"

#include <algorithm>
#include <cstring>

#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Keeps an ordered list of pointers in one heap vector, where slots 0 to count - 1 hold the items
// and count never exceeds capacity. Additions go to the end and replace a full vector with a
// larger one; removals close the gap, so an address inside the vector may be stale after either.
// Functions that take an array test it for null first, and SYSERR_CALLER() is evaluated in the
// public function itself and handed on to this helper. The destructor runs just where a destroy
// flag asks for it; other removals leave the item alive.
bool CheckArray(const UTIL_PtrArray* array, uint32_t caller) {
    if (array == nullptr) [[unlikely]] {
        SYSERR_Report(UTIL_ERR_PTRARRAY_NULL, caller, 0, 0);
        return false;
    }
    return true;
}

void DestroyItem(const UTIL_PtrArray* array, void* item) {
    if (array->destructor != nullptr) {
        array->destructor(item);
    }
}

// Moves the items into a new vector. The capacity must be at least count, or the copy would run
// past the new block.
void Grow(UTIL_PtrArray* array, uint16_t capacity) {
    auto** items = static_cast<void**>(OS_Malloc(capacity * uint32_t{sizeof(void*)}));
    // An array created with capacity 0 has null items, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (array->count != 0) {
        std::memcpy(items, array->items, array->count * sizeof(void*));
    }
    OS_Free(array->items);
    array->items = items;
    array->capacity = capacity;
}

// Expects i below count, as count - i - 1 is unsigned and would wrap. With count 5 and i 1, three
// pointers move down one slot; for the last item nothing moves. The two ranges overlap, hence
// memmove.
void RemoveAt(UTIL_PtrArray* array, uint32_t i) {
    std::memmove(&array->items[i], &array->items[i + 1], (array->count - i - 1) * sizeof(void*));
    --array->count;
}

}  // namespace

extern "C" UTIL_PtrArray* UTIL_PtrArrayCreate(uint16_t capacity) {
    auto* array = static_cast<UTIL_PtrArray*>(OS_Malloc(sizeof(UTIL_PtrArray)));
    // Capacity 0 allocates no vector; the first UTIL_PtrArrayAdd then grows it from 0 to 10 slots.
    array->items = capacity == 0 ? nullptr : static_cast<void**>(OS_Malloc(capacity * uint32_t{sizeof(void*)}));
    array->count = 0;
    array->capacity = capacity;
    // With this default, items that get destroyed must be blocks OS_Free can release; set another
    // destructor before storing anything else that is to be destroyed.
    array->destructor = OS_Free;
    return array;
}

extern "C" UTIL_PtrArray* UTIL_PtrArrayCreateDefault(void) {
    return UTIL_PtrArrayCreate(UTIL_PTRARRAY_DEFAULT_CAPACITY);
}

extern "C" void UTIL_PtrArrayReserve(UTIL_PtrArray* array, uint16_t capacity) {
    if (array == nullptr) {
        SYSERR_Fatal(UTIL_ERR_PTRARRAY_RESERVE, capacity, SYSERR_CALLER());
    }
    // A smaller or equal request changes nothing, so the vector never shrinks below its items.
    if (capacity > array->capacity) {
        Grow(array, capacity);
    }
}

extern "C" void UTIL_PtrArrayAdd(UTIL_PtrArray* array, void* item) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return;
    }
    if (array->count >= array->capacity) {
        // The new capacity must fit in 16 bits: 65525 + 10 gives 65535, while 65526 + 10 would
        // wrap to 0. In that case the item is not stored, and the caller learns of it through the
        // report alone.
        if (array->capacity > UINT16_MAX - UTIL_PTRARRAY_GROWTH) {
            SYSERR_Report(UTIL_ERR_PTRARRAY_FULL, SYSERR_CALLER(), array->count, 0);
            return;
        }
        Grow(array, static_cast<uint16_t>(array->capacity + UTIL_PTRARRAY_GROWTH));
    }
    array->items[array->count++] = item;
}

extern "C" void* UTIL_PtrArrayGet(const UTIL_PtrArray* array, uint32_t i) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return nullptr;
    }
    // A stored null pointer gives the same result as an index out of range; compare i with
    // UTIL_PtrArrayCount to tell them apart.
    return i < array->count ? array->items[i] : nullptr;
}

extern "C" void* UTIL_PtrArrayFirst(const UTIL_PtrArray* array) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return nullptr;
    }
    return array->count != 0 ? array->items[0] : nullptr;
}

extern "C" void* UTIL_PtrArrayLast(const UTIL_PtrArray* array) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return nullptr;
    }
    return array->count != 0 ? array->items[array->count - 1] : nullptr;
}

extern "C" uint16_t UTIL_PtrArrayCount(const UTIL_PtrArray* array) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return 0;
    }
    return array->count;
}

// Compares pointer values, not what they point to, and takes out one slot even when the item is
// stored twice.
extern "C" void* UTIL_PtrArrayRemove(UTIL_PtrArray* array, void* item) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return nullptr;
    }
    for (uint32_t i = 0; i < array->count; ++i) {
        if (array->items[i] == item) {
            RemoveAt(array, i);
            return item;
        }
    }
    return nullptr;
}

// Each call shifts the remaining pointers down, so emptying a long array this way takes quadratic
// time.
extern "C" void* UTIL_PtrArrayPopFirst(UTIL_PtrArray* array) {
    if (!CheckArray(array, SYSERR_CALLER()) || array->count == 0) {
        return nullptr;
    }
    void* item = array->items[0];
    RemoveAt(array, 0);
    return item;
}

extern "C" void UTIL_PtrArrayRemoveIf(UTIL_PtrArray* array, UTIL_PtrArrayPredicate* pred, void* context,
                                      bool destroy) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < array->count; ++i) {
        void* item = array->items[i];
        if (pred(item, context)) {
            if (destroy) {
                DestroyItem(array, item);
            }
        } else {
            // Kept items slide down over the removed ones. For A B C D with B removed, A stays in
            // slot 0, C goes to slot 1 and D to slot 2. Since kept never passes i, no unread slot
            // is overwritten.
            array->items[kept++] = item;
        }
    }
    // The count is stored after the loop because it bounds the loop; until then pred and the
    // destructor still see the old count.
    array->count = static_cast<uint16_t>(kept);
}

extern "C" void* UTIL_PtrArrayFind(const UTIL_PtrArray* array, UTIL_PtrArrayPredicate* pred, void* context) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return nullptr;
    }
    for (uint32_t i = 0; i < array->count; ++i) {
        if (pred(array->items[i], context)) {
            return array->items[i];
        }
    }
    return nullptr;
}

// An empty array gives 0, as it has no item to reject.
extern "C" uint32_t UTIL_PtrArrayAnyRejected(const UTIL_PtrArray* array, void* argument,
                                             UTIL_PtrArrayPredicate* pred) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return 0;
    }
    for (uint32_t i = 0; i < array->count; ++i) {
        if (!pred(array->items[i], argument)) {
            return 1;
        }
    }
    return 0;
}

extern "C" uint32_t UTIL_PtrArrayContains(const UTIL_PtrArray* array, const void* key,
                                          UTIL_PtrArrayKeyCompare* compare) {
    // Tests for null here instead of in CheckArray because the report carries an error code of its
    // own.
    if (array == nullptr) {
        SYSERR_Report(UTIL_ERR_PTRARRAY_CONTAINS, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    for (uint32_t i = 0; i < array->count; ++i) {
        if (compare(array->items[i], key) == 0) {
            return 1;
        }
    }
    return 0;
}

extern "C" void UTIL_PtrArrayForEach(const UTIL_PtrArray* array, UTIL_PtrArrayVisitor* fn, void* context) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return;
    }
    for (uint32_t i = 0; i < array->count; ++i) {
        fn(array->items[i], context);
    }
}

extern "C" void UTIL_PtrArraySort(UTIL_PtrArray* array, UTIL_PtrArrayCompare* compare) {
    if (!CheckArray(array, SYSERR_CALLER()) || array->count < 2) {
        return;
    }
    // The comparison takes pointers to slots, as qsort's does. A heap sort
    // works in place without allocating and stays within the vector even
    // when the comparison is inconsistent.
    auto less = [compare](void* const& a, void* const& b) { return compare(&a, &b) < 0; };
    // The largest item is brought to the front and then moved to the end step by step, which gives
    // ascending order. Items that compare equal may change their relative order.
    std::make_heap(array->items, array->items + array->count, less);
    std::sort_heap(array->items, array->items + array->count, less);
}

extern "C" void UTIL_PtrArrayClear(UTIL_PtrArray* array, bool destroy) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return;
    }
    if (destroy) {
        for (uint32_t i = 0; i < array->count; ++i) {
            DestroyItem(array, array->items[i]);
        }
    }
    // The vector and its capacity stay, so refilling allocates nothing until that capacity is used
    // up.
    array->count = 0;
}

extern "C" void UTIL_PtrArraySetDestructor(UTIL_PtrArray* array, UTIL_PtrArrayDestructor* fn) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return;
    }
    array->destructor = fn;
}

extern "C" void UTIL_PtrArrayDestroy(UTIL_PtrArray* array) {
    if (!CheckArray(array, SYSERR_CALLER())) {
        return;
    }
    // The vector goes first because its address is read from the record. To destroy the items as
    // well, call UTIL_PtrArrayClear with destroy set beforehand.
    OS_Free(array->items);
    OS_Free(array);
}
