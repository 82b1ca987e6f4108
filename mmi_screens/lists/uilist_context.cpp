// List contexts, change notification and the list message images (see the
// header).
#include "mmi_screens/lists/uilist_context.h"

#include <cstring>

#include "mmi_screens/lists/uilist_nav.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {
// Keeps the fixed table of open lists and converts page items and page requests to and from their
// byte images. A slot is allocated for an owner, bound to a provider with its ops, used through
// index or handle, and closed, which destroys the provider and its filters. Calls by index that
// check the owner treat a mismatch as fatal, while handle lookups answer null. A system message is
// offered to each open list; one that rebuilds itself loses its filters, is repositioned, and then
// has a change notice forwarded to the PERS task.
constexpr uint32_t kKindStorage = 126;  // storage kind of a heap-built message

UILIST_Context g_contexts[UILIST_CONTEXTS];

// Turns a bad index into a fatal error, for callers that have no answer for one. Functions that do
// have one, such as UILIST_GetContextTag, test the range themselves.
UILIST_Context& At(uint32_t index) {
    if (index >= UILIST_CONTEXTS) SYSERR_Fatal(0, index, SYSERR_HERE());  // bounds violation
    return g_contexts[index];
}

uint8_t* Body(OS_Message* m) { return reinterpret_cast<uint8_t*>(m); }
const uint8_t* Body(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }

void FreeFilters(UILIST_Context& c) {
    while (c.filters != nullptr) {
        UILIST_Filter* f = c.filters;
        // The filter is unlinked before it is released, so the list head never points at freed
        // memory. The release function is optional and ends the argument; the filter node itself
        // is freed here.
        c.filters = f->next;
        if (f->ops != nullptr && f->ops->release != nullptr) f->ops->release(f->argument);
        OS_Free(f);
    }
}

// A rebuilt list's notice waits for its repositioning.
struct Notice {
    UILIST_ListHandle handle;
    OS_Message* msg;
};

void NoticeRepositioned(uint32_t argument, int32_t) {
    auto* n = OS_U32ToPtr<Notice>(argument);
    // The message is handed on before its holder is freed, because its pointer is read from there.
    // Only the holder is freed here, not the message.
    OS_ForwardMessage(OS_TASK_PERS, UILIST_MSG_CHANGED, n->msg);
    OS_Free(n);
}
}  // namespace

extern "C" {

// ---- page item and message images

void UILIST_PutPageItem(uint8_t* out, const UILIST_PageItem* item) {
    // Clearing the whole image first gives the bytes between the fields a fixed value of 0.
    std::memset(out, 0, UILIST_PAGE_ITEM_BYTES);
    out[0] = item->type;
    out[1] = item->flags;
    out[2] = item->length;
    std::memcpy(out + 3, item->text, UILIST_ITEM_TEXT_BYTES);
    // Overwrites the last text byte, so a text that fills the field loses its final character but
    // the receiver finds an end. The text starts at byte 3 and the value at byte 40, which limits
    // the field to 37 bytes.
    out[3 + UILIST_ITEM_TEXT_BYTES - 1] = '\0';
    be::Put32(out + 40, item->value);
    be::Put32(out + 44, item->aux);
}

void UILIST_GetPageItem(const uint8_t* in, UILIST_PageItem* item) {
    item->type = in[0];
    item->flags = in[1];
    item->length = in[2];
    std::memcpy(item->text, in + 3, UILIST_ITEM_TEXT_BYTES);
    // The terminator is set again on reading, so a text field that arrives without one still ends
    // inside the item.
    item->text[UILIST_ITEM_TEXT_BYTES - 1] = '\0';
    item->value = be::Get32(in + 40);
    item->aux = be::Get32(in + 44);
}

void UILIST_DecodePageRequest(const OS_Message* msg, UILIST_PageRequest* out) {
    const uint8_t* m = Body(msg);
    *out = UILIST_PageRequest{};
    out->node = m[8];
    out->sub = m[9];
    out->index = m[12];
    out->origin = be::Get32(m + 16);
    // The count travels as 16 unsigned bits and is signed again here: 0xFFFF means -1, one step
    // back.
    out->steps = static_cast<int16_t>(be::Get16(m + 20));
    out->mode = be::Get32(m + 24);
    out->size = be::Get16(m + 28);
    out->stale = m[30];
    out->tag = m[31];
    // The prefix is read by its length byte: 15 typed characters fill the
    // field without a terminator.
    uint8_t n = m[32];
    // A length byte above the field size is cut down, so the copy stays within the prefix field
    // and the mode at byte 48 is not read as text.
    if (n > UILIST_PREFIX_WIRE_BYTES) n = UILIST_PREFIX_WIRE_BYTES;
    std::memcpy(out->prefix, m + 33, n);
    out->prefix[n] = '\0';
    // Counted again after the copy: a zero byte inside the prefix ends it early, and length and
    // text must agree.
    out->prefix_length = static_cast<uint8_t>(std::strlen(out->prefix));
    out->prefix_mode = m[48];
}

// The caller owns the returned heap message. The byte layout must match UILIST_DecodePageRequest
// field by field.
OS_Message* UILIST_BuildPageRequest(uint8_t index, uint32_t origin, int16_t steps, uint32_t mode, uint16_t size,
                                    uint8_t stale, uint8_t tag, const char* prefix, uint8_t prefix_mode) {
    auto* msg = static_cast<OS_Message*>(OS_Malloc(UILIST_GET_PAGE_BYTES));
    uint8_t* m = Body(msg);
    std::memset(m, 0, UILIST_GET_PAGE_BYTES);
    msg->length = UILIST_GET_PAGE_BYTES;
    msg->number = UILIST_MSG_GET_PAGE;
    msg->kind = kKindStorage;
    m[8] = OS_GetLocalNodeId();
    m[9] = 0;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    m[12] = index;
    be::Put32(m + 16, origin);
    be::Put16(m + 20, static_cast<uint16_t>(steps));
    be::Put32(m + 24, mode);
    be::Put16(m + 28, size);
    m[30] = stale;
    m[31] = tag;
    // A null prefix is sent as length 0, and a longer one is cut to the field size. No terminator
    // is sent; the length byte does that job.
    uint32_t n = prefix == nullptr ? 0 : static_cast<uint32_t>(std::strlen(prefix));
    if (n > UILIST_PREFIX_WIRE_BYTES) n = UILIST_PREFIX_WIRE_BYTES;
    m[32] = static_cast<uint8_t>(n);
    if (n != 0) std::memcpy(m + 33, prefix, n);
    m[48] = prefix_mode;
    return msg;
}

// ---- contexts

void UILIST_InitContexts(void) {
    // Overwrites the slots without destroying providers or filters, so it belongs before the first
    // list is opened.
    for (UILIST_Context& c : g_contexts) {
        c = UILIST_Context{};
        c.up_to_date = 1;
    }
}

uint32_t UILIST_AllocContext(uint16_t value, uint32_t kind, uint8_t node, uint8_t sub, uint8_t* index) {
    *index = UILIST_NO_CONTEXT;
    for (uint32_t i = 0; i < UILIST_CONTEXTS; ++i) {
        UILIST_Context& c = g_contexts[i];
        if (c.in_use != 0) continue;
        // The flag belongs to the slot rather than to the list, so it is carried over the reset;
        // the other fields start afresh.
        const uint8_t up_to_date = c.up_to_date;
        c = UILIST_Context{};
        c.up_to_date = up_to_date;
        c.node = node;
        c.sub = sub;
        c.kind = kind;
        c.value = value;
        c.in_use = 1;
        c.fresh = 1;
        c.empty_from_start = 1;
        c.no_match = 1;
        *index = static_cast<uint8_t>(i);
        return 1;
    }
    SYSERR_Fatal(0, 0, SYSERR_HERE());  // a 21st list
}

void UILIST_CheckOwner(uint32_t index, uint8_t node) {
    const UILIST_Context& c = At(index);
    // Only the node is compared, not the sub-address. The fatal error reports the real owner, or
    // 0xFF when the slot is free.
    if (c.in_use == 0 || c.node != node) {
        SYSERR_Fatal(c.in_use == 0 ? 0xFFu : c.node, node, SYSERR_HERE());
    }
}

// From here on the context holds the provider, and UILIST_CloseContext destroys it through the ops
// given here. A provider bound earlier is not destroyed.
void UILIST_BindProvider(uint32_t index, uint8_t node, uint8_t, uint8_t wrap, ListProvider* provider,
                         const UILIST_ProviderOps* ops) {
    UILIST_CheckOwner(index, node);
    UILIST_Context& c = At(index);
    c.wrap = wrap;
    c.provider = provider;
    c.ops = ops;
}

void UILIST_ReleaseContext(uint32_t index, uint8_t node, uint8_t) {
    UILIST_CheckOwner(index, node);
    // Gives back the slot and nothing else; UILIST_CloseContext is the one that also ends the
    // filters and the provider.
    At(index).in_use = 0;
}

void UILIST_CloseContext(uint32_t index, uint8_t node, uint8_t) {
    UILIST_CheckOwner(index, node);
    UILIST_Context& c = At(index);
    FreeFilters(c);
    // The ops pointer is tested as well, since a list can be closed after allocation but before a
    // provider is bound.
    if (c.provider != nullptr && c.ops != nullptr && c.ops->destroy != nullptr) c.ops->destroy(c.provider);
    c.provider = nullptr;
    c.ops = nullptr;
    c.in_use = 0;
}

uint32_t UILIST_GetContextTag(uint32_t index) {
    if (index >= UILIST_CONTEXTS || g_contexts[index].in_use == 0) return 255;
    return g_contexts[index].kind;
}

uint16_t UILIST_GetContextValue(uint32_t index) {
    if (index >= UILIST_CONTEXTS || g_contexts[index].in_use == 0) return 0xFFFF;
    return g_contexts[index].value;
}

ListProvider* UILIST_GetContextProvider(uint32_t index, uint32_t owner) {
    UILIST_CheckOwner(index, static_cast<uint8_t>(owner));
    return At(index).provider;
}

uint32_t UILIST_GetContextPosition(uint32_t index, uint8_t node) {
    UILIST_CheckOwner(index, node);
    UILIST_Context& c = At(index);
    // Needs a provider to be bound already: ownership is checked, the two pointers are not.
    return c.ops->get_position(c.provider);
}

void UILIST_SetContextPosition(uint32_t index, uint8_t node, uint32_t position) {
    UILIST_CheckOwner(index, node);
    UILIST_Context& c = At(index);
    c.ops->set_position(c.provider, position);
}

UILIST_Context* UILIST_FindContext(const UILIST_ListHandle* handle) {
    if (handle == nullptr || handle->index >= UILIST_CONTEXTS) return nullptr;
    UILIST_Context& c = g_contexts[handle->index];
    // A free slot or another owner gives null instead of a fatal error, so a stale handle can be
    // tested. The handle's kind is not compared.
    if (c.in_use == 0 || c.node != handle->node || c.sub != handle->sub) return nullptr;
    return &c;
}

bool UILIST_IsHandleValid(const UILIST_ListHandle* handle) { return UILIST_FindContext(handle) != nullptr; }

uint32_t UILIST_GetOrdinal(const UILIST_ListHandle* handle) {
    UILIST_Context* c = UILIST_FindContext(handle);
    if (c == nullptr || c->provider == nullptr) return 1;
    // Counts from 1 at the lower bound: position 7 with a first bound of 5 gives 3. An invalid
    // handle or an unbound list answers 1.
    return c->ops->get_position(c->provider) - c->first_bound + 1;
}

void UILIST_SetUpToDate(uint32_t index, uint8_t node, uint8_t flag) {
    UILIST_CheckOwner(index, node);
    At(index).up_to_date = flag;
}

uint8_t UILIST_IsUpToDate(uint32_t index, uint8_t node) {
    UILIST_CheckOwner(index, node);
    return At(index).up_to_date;
}

void UILIST_SetShowWhenEmpty(uint32_t index) { At(index).show_when_empty = 1; }

bool UILIST_MakeHandle(uint32_t index, UILIST_ListHandle* out) {
    if (index >= UILIST_CONTEXTS || g_contexts[index].in_use == 0) return false;
    const UILIST_Context& c = g_contexts[index];
    *out = UILIST_ListHandle{static_cast<uint8_t>(index), c.kind, c.node, c.sub};
    return true;
}

void UILIST_NotifyAll(const OS_Message* msg) {
    for (uint32_t i = 0; i < UILIST_CONTEXTS; ++i) {
        UILIST_Context& c = g_contexts[i];
        if (c.in_use == 0) continue;
        // The provider is passed by address, so the handler can put a new one in its place. The
        // answer 0 means rebuilt; a list without a handler counts as unchanged.
        const bool rebuilt = c.ops != nullptr && c.ops->on_message != nullptr &&
                             c.ops->on_message(const_cast<OS_Message*>(msg), &c.provider) == 0;
        if (!rebuilt) {
            c.up_to_date = 1;
            continue;
        }
        c.up_to_date = 0;
        c.fresh = 1;
        c.empty_from_start = 1;
        // The filters go before the handlers are attached below, so none set up for the old
        // contents remains on the rebuilt list.
        FreeFilters(c);
        auto* notice = static_cast<OS_Message*>(OS_Malloc(UILIST_CHANGED_BYTES));
        uint8_t* m = Body(notice);
        std::memset(m, 0, UILIST_CHANGED_BYTES);
        notice->length = UILIST_CHANGED_BYTES;
        notice->number = UILIST_MSG_CHANGED;
        notice->kind = kKindStorage;
        // The address pair is copied only if the triggering message is long enough to hold it; a
        // shorter one gives 0.
        m[8] = msg->length > 8 ? Body(msg)[8] : 0;
        m[9] = msg->length > 9 ? Body(msg)[9] : 0;
        m[10] = OS_GetLocalNodeId();
        m[11] = OS_GetLocalSubAddress();
        m[12] = static_cast<uint8_t>(i);
        auto* n = static_cast<Notice*>(OS_Malloc(sizeof(Notice)));
        n->msg = notice;
        UILIST_MakeHandle(i, &n->handle);
        // The notice is not touched after this call, because the callback frees it.
        UILIST_AttachKindHandlers(&n->handle, NoticeRepositioned, OS_PtrToU32(n));
    }
}

// ---- tests

uint32_t UILIST_ContextFlagsForTest(uint32_t index) {
    const UILIST_Context& c = At(index);
    // One bit per flag, from in_use in bit 0 to up_to_date in bit 6. A slot with in_use, fresh,
    // empty_from_start, no_match and up_to_date set gives 1 + 2 + 4 + 8 + 64 = 0x4F.
    return uint32_t{c.in_use != 0} | uint32_t{c.fresh != 0} << 1 | uint32_t{c.empty_from_start != 0} << 2 |
           uint32_t{c.no_match != 0} << 3 | uint32_t{c.show_when_empty != 0} << 4 | uint32_t{c.wrap != 0} << 5 |
           uint32_t{c.up_to_date != 0} << 6;
}

void UILIST_ContextBoundsForTest(uint32_t index, uint32_t* first, uint32_t* last) {
    *first = At(index).first_bound;
    *last = At(index).last_bound;
}

uint32_t UILIST_ContextsInUseForTest(void) {
    uint32_t n = 0;
    for (const UILIST_Context& c : g_contexts) n += c.in_use != 0 ? 1 : 0;
    return n;
}

UILIST_Context* UILIST_ContextForTest(uint32_t index) { return &At(index); }

}  // extern "C"
