// Growable array of pointers on the checked heap.
//
// The array grows by 10 slots when full. Items removed by the destroying
// operations go to the element destructor (OS_Free unless replaced). A null
// array is reported and the operation does nothing, returning 0 or null
// (UTIL_PtrArrayReserve stops fatally). Nothing is locked.
#pragma once

#include <cstdint>

inline constexpr uint16_t UTIL_PTRARRAY_GROWTH = 10;
inline constexpr uint16_t UTIL_PTRARRAY_DEFAULT_CAPACITY = 10;

// Error codes of this module.
inline constexpr uint32_t UTIL_ERR_PTRARRAY_NULL = 1250;      // report
inline constexpr uint32_t UTIL_ERR_PTRARRAY_RESERVE = 1251;   // fatal: null array
inline constexpr uint32_t UTIL_ERR_PTRARRAY_FULL = 1252;      // report: 65535 items
inline constexpr uint32_t UTIL_ERR_PTRARRAY_CONTAINS = 298;   // report: null array

typedef void UTIL_PtrArrayDestructor(void* item);
typedef bool UTIL_PtrArrayPredicate(void* item, void* context);
typedef void UTIL_PtrArrayVisitor(void* item, void* context);
// qsort comparison: a and b point to two item slots (void* const*).
typedef int UTIL_PtrArrayCompare(const void* a, const void* b);
// Comparison with a key: 0 when the item matches.
typedef int UTIL_PtrArrayKeyCompare(const void* item, const void* key);

struct UTIL_PtrArray {
    void** items;  // heap vector of capacity slots
    uint16_t count;
    uint16_t capacity;
    UTIL_PtrArrayDestructor* destructor;
};

extern "C" {
UTIL_PtrArray* UTIL_PtrArrayCreate(uint16_t capacity);
UTIL_PtrArray* UTIL_PtrArrayCreateDefault(void);
// Grows the vector to capacity slots when that is more than it has.
void UTIL_PtrArrayReserve(UTIL_PtrArray* array, uint16_t capacity);
// Appends item, growing a full array by 10 first.
void UTIL_PtrArrayAdd(UTIL_PtrArray* array, void* item);
// Item i; null when i >= count.
void* UTIL_PtrArrayGet(const UTIL_PtrArray* array, uint32_t i);
void* UTIL_PtrArrayFirst(const UTIL_PtrArray* array);
void* UTIL_PtrArrayLast(const UTIL_PtrArray* array);
uint16_t UTIL_PtrArrayCount(const UTIL_PtrArray* array);
// Removes the first slot equal to item, keeping the order of the rest;
// returns item, or null when absent.
void* UTIL_PtrArrayRemove(UTIL_PtrArray* array, void* item);
// Removes and returns item 0; null when empty.
void* UTIL_PtrArrayPopFirst(UTIL_PtrArray* array);
// Removes every item for which pred(item, context) is true, keeping the order
// of the rest; with destroy, each removed item goes to the destructor.
void UTIL_PtrArrayRemoveIf(UTIL_PtrArray* array, UTIL_PtrArrayPredicate* pred, void* context, bool destroy);
// The first item for which pred(item, context) is true, else null.
void* UTIL_PtrArrayFind(const UTIL_PtrArray* array, UTIL_PtrArrayPredicate* pred, void* context);
// 1 when pred(item, argument) is false for some item (checked in order,
// stopping at the first false), else 0.
uint32_t UTIL_PtrArrayAnyRejected(const UTIL_PtrArray* array, void* argument, UTIL_PtrArrayPredicate* pred);
// 1 when compare(item, key) is 0 for some item, else 0.
uint32_t UTIL_PtrArrayContains(const UTIL_PtrArray* array, const void* key, UTIL_PtrArrayKeyCompare* compare);
// fn(item, context) for every item in order.
void UTIL_PtrArrayForEach(const UTIL_PtrArray* array, UTIL_PtrArrayVisitor* fn, void* context);
// Sorts the items with qsort and compare.
void UTIL_PtrArraySort(UTIL_PtrArray* array, UTIL_PtrArrayCompare* compare);
// Empties the array; with destroy, every item goes to the destructor first.
void UTIL_PtrArrayClear(UTIL_PtrArray* array, bool destroy);
// Replaces the destructor (null: removed items are left alone).
void UTIL_PtrArraySetDestructor(UTIL_PtrArray* array, UTIL_PtrArrayDestructor* fn);
// Frees the vector and the array; the items are not destroyed.
void UTIL_PtrArrayDestroy(UTIL_PtrArray* array);
}
