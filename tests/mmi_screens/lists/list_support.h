// Shared pieces of the list-service tests: an array list provider (items
// with text, type and value; positions 1..n), opening a context over it,
// the request images of group 0x1C, and a pump that runs the "PERS task"'s
// call-messages and keeps the other messages posted to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_text.h"
#include "tests/drivers/driver_support.h"

namespace listtest {

using Bytes = std::vector<uint8_t>;

// Lets a test run the list code over a plain array and look at the messages that come back. A test
// body starts with Begin, opens a context with OpenArray, builds a request image with Open or Page
// and hands it to Send, which dispatches it and drains the PERS task's queue. ReadPage and Texts
// then turn a page reply into values that are easy to compare. The provider functions are reached
// through kArrayOps and share one cursor, the position kept in ArrayList.
struct Item {
    const char* text;
    uint8_t type;
    uint32_t value;
};

// base has to stay the first member: A() casts the ListProvider pointer straight to ArrayList, and
// Destroy frees that same pointer as the whole block. items is borrowed and is not freed with the
// list, so the array must outlive it.
struct ArrayList {
    ListProvider base;
    const Item* items;
    uint32_t count;
    uint32_t pos;     // 1..count; 0 on an empty list
    // NewArray sets this to 0, which matches no position of a filled list, so no item counts as
    // active until a test changes it.
    uint32_t active;  // the item in use
};

inline ArrayList* A(ListProvider* p) { return reinterpret_cast<ArrayList*>(p); }

inline bool IsEmpty(ListProvider* p) { return A(p)->count == 0; }
inline uint32_t GetPos(ListProvider* p) { return A(p)->pos; }
// Stores the position unchecked; a 0 or a value past count is turned down later, by GetItem.
inline void SetPos(ListProvider* p, uint32_t v) { A(p)->pos = v; }
inline void First(ListProvider* p) { A(p)->pos = A(p)->count != 0 ? 1 : 0; }
inline void Last(ListProvider* p) { A(p)->pos = A(p)->count; }
// The <= also covers position 0, so on an empty list the unsigned position cannot wrap below zero.
inline bool Prev(ListProvider* p) {
    if (A(p)->pos <= 1) return false;
    --A(p)->pos;
    return true;
}
inline bool Next(ListProvider* p) {
    if (A(p)->pos >= A(p)->count) return false;
    ++A(p)->pos;
    return true;
}
// Positions count from 1 and the array from 0, so position 3 reads items[2]. When the position is
// out of range the outputs are left as they were.
inline bool GetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                    uint8_t* last, uint32_t* value) {
    ArrayList* a = A(p);
    if (a->pos == 0 || a->pos > a->count) return false;
    const Item& it = a->items[a->pos - 1];
    // The reported length leaves out the terminator and is capped at size - 1: with a size of 4,
    // an n of 5 is reported as 3.
    const uint32_t n = UTIL_StrCopyBounded(text, it.text, size);
    *length = static_cast<uint8_t>(n < size ? n : size - 1);
    *type = it.type;
    *first = a->pos == 1 ? 1 : 0;
    *last = a->pos == a->count ? 1 : 0;
    *value = it.value;
    return true;
}
inline bool Active(ListProvider* p) { return A(p)->pos == A(p)->active; }
// Ten times the position, so a page item's aux tells which position it was read at: 30 means
// position 3.
inline uint32_t Aux(ListProvider* p, uint32_t* out) {
    *out = A(p)->pos * 10;
    return *out;
}
inline void Destroy(ListProvider* p) { OS_Free(p); }

// The entries are positional and must keep the order of UILIST_ProviderOps. A test that needs
// other behaviour copies this table and replaces an entry.
inline const UILIST_ProviderOps kArrayOps = {nullptr, IsEmpty, GetPos, SetPos, First, Last,
                                             Prev,    Next,    GetItem, Active, Aux,  Destroy};

// The block comes from OS_Malloc and goes back through the destroy operation. An empty list gets
// position 0 whatever pos says; otherwise pos is taken without a range check.
inline ListProvider* NewArray(const Item* items, uint32_t count, uint32_t pos = 1) {
    auto* a = static_cast<ArrayList*>(OS_Malloc(sizeof(ArrayList)));
    *a = ArrayList{ListProvider{&kArrayOps, 0, 0, 0, 0}, items, count, count != 0 ? pos : 0, 0};
    return &a->base;
}

// Runs what the "PERS task" has queued until nothing is left; returns the
// messages other than call-messages, in order.
inline std::vector<Bytes> Pump() {
    std::vector<Bytes> out;
    for (;;) {
        // Running a queued call can post further messages, so passes repeat until one takes
        // nothing. The images are copied out by their length field and stay valid after the
        // message is gone.
        unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            out.emplace_back(b, b + m->length);
        });
        if (n == 0) return out;
    }
}

inline uint16_t Number(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

inline std::vector<Bytes> Numbered(const std::vector<Bytes>& all, uint16_t number) {
    std::vector<Bytes> out;
    for (const Bytes& m : all) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// A request of group 0x1C from node 1, sub-address 0.
inline Bytes Request(uint16_t number, uint32_t length, uint8_t node = 1) {
    Bytes m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(length);
    h->number = number;
    h->kind = 126;
    m[8] = node;
    m[10] = node;
    return m;
}
inline OS_Message* Msg(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

inline Bytes Open(uint32_t kind, uint8_t wrap = 0, uint16_t value = 0, uint8_t node = 1) {
    Bytes m = Request(UILIST_MSG_OPEN, UILIST_OPEN_BYTES, node);
    be::Put32(m.data() + 12, kind);
    m[16] = wrap;
    be::Put16(m.data() + 24, value);
    return m;
}

// Uses the real composer, so the layout is the one UILIST_BuildPageRequest writes. The built
// message is copied and freed at once, and its node bytes are set to 1 to match the owner that
// OpenArray binds.
inline Bytes Page(uint8_t index, uint32_t origin, int16_t steps, uint32_t mode, uint16_t size,
                  const char* prefix = "", uint8_t prefix_mode = 0) {
    OS_Message* built = UILIST_BuildPageRequest(index, origin, steps, mode, size, 0, 7, prefix, prefix_mode);
    const auto* b = reinterpret_cast<const uint8_t*>(built);
    Bytes m(b, b + built->length);
    OS_Free(built);
    m[8] = 1;
    m[10] = 1;
    return m;
}

// The messages of one request through the dispatcher.
inline std::vector<Bytes> Send(Bytes m) {
    UILIST_HandleListMessage(Msg(m));
    return Pump();
}

struct PageReply {
    uint16_t count;
    int16_t moved;
    std::vector<UILIST_PageItem> items;
};
// The moved count is read as signed, so 0xFFFD becomes -3. The loop is bounded by
// UILIST_PAGE_ITEMS as well as by count, so items can be shorter than count says.
inline PageReply ReadPage(const Bytes& m) {
    PageReply r{be::Get16(m.data() + 30), static_cast<int16_t>(be::Get16(m.data() + 22)), {}};
    for (uint32_t i = 0; i < r.count && i < UILIST_PAGE_ITEMS; ++i) {
        UILIST_PageItem it{};
        UILIST_GetPageItem(m.data() + 32 + i * UILIST_PAGE_ITEM_BYTES, &it);
        r.items.push_back(it);
    }
    return r;
}
// A space follows every text, the last one too: items One and Two give "One Two " with a trailing
// space.
inline std::string Texts(const PageReply& r) {
    std::string s;
    for (const UILIST_PageItem& it : r.items) s += std::string(it.text) + " ";
    return s;
}

// A context of node 1 over the array, repositioned (no kind filters: kind 3).
inline uint8_t OpenArray(const Item* items, uint32_t count, uint8_t wrap, uint32_t pos = 1) {
    uint8_t index = 255;
    UILIST_AllocContext(0, 3, 1, 0, &index);
    ListProvider* p = NewArray(items, count, pos);
    UILIST_BindProvider(index, 1, 0, wrap, p, p->ops);
    UILIST_ListHandle h{};
    UILIST_MakeHandle(index, &h);
    UILIST_AttachKindHandlers(&h, nullptr, 0);
    // Drops whatever opening the list has posted, so the test's next Pump starts from an empty
    // queue.
    Pump();
    return index;
}

inline uint32_t HeapLive() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_bytes;
}

// Tests that name a context by a fixed index, such as 0 for their first list, depend on this reset
// of the pool.
inline void Begin() {
    UILIST_InitContexts();
    UILIST_SelectorInit();
    UILIST_ResetSlicesForTest();
}

}  // namespace listtest
