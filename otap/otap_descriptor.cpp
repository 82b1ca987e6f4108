// Over-the-air programming: the descriptor record of manifest bodies and
// its check records (see the header).
#include "otap/otap_descriptor.h"

#include <cstring>

#include "otap/otap_file.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Parses the descriptor record at the current position of an open manifest into two heap-allocated
// linked lists, check records and type-length-value items, and answers lookups on them.
// OTAP_ReadDescriptor returns either the complete structure or null, having freed whatever it had
// built. Lookups by type share FirstOfType, so of several items with the same type the first in
// file order wins. Descriptor lookups accept a null descriptor and answer as if it had no entries.
// The caller owns the result and releases it with OTAP_FreeDescriptor, which also ends the life of
// the check records that OTAP_DescriptorChecks handed out.
void FreeItems(OTAP_DescriptorItem* item) {
    while (item != nullptr) {
        OTAP_DescriptorItem* next = item->next;
        if (item->data != nullptr) OS_Free(item->data);
        OS_Free(item);
        item = next;
    }
}

void FreeChecks(OTAP_DescriptorCheckNode* node) {
    while (node != nullptr) {
        // The link is read before the node is freed, because the node's memory may not be touched
        // afterwards.
        OTAP_DescriptorCheckNode* next = node->next;
        OTAP_FreeManifestCheck(node->element);
        OS_Free(node);
        node = next;
    }
}

// Appends an item at the tail; a non-zero length without data is kept
// without data (report 172).
void AppendItem(OTAP_Descriptor* d, OTAP_DescriptorItem** tail, uint32_t type, uint8_t length, uint8_t* data) {
    // The zeroed allocation leaves next null, so the new item ends the list until another is
    // linked behind it.
    auto* item = static_cast<OTAP_DescriptorItem*>(OS_Calloc(1, sizeof(OTAP_DescriptorItem)));
    item->type = type;
    item->length = length;
    if (length != 0 && data == nullptr) SYSERR_Report(OTAP_ERR_ITEM_NO_DATA, SYSERR_HERE(), type, length);
    // The item takes over the buffer, and FreeItems releases it with the item.
    item->data = data;
    *tail = item;
    ++d->itemCount;
}

const OTAP_DescriptorItem* FirstOfType(const OTAP_Descriptor* d, uint32_t type) {
    if (d == nullptr) return nullptr;
    for (const OTAP_DescriptorItem* i = d->items; i != nullptr; i = i->next)
        if (i->type == type) return i;
    return nullptr;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- check records

OTAP_ManifestCheck* OTAP_ReadManifestCheck(FS_FileHandle* handle) {
    uint8_t head[2];
    if (!OTAP_ReadExact(handle, head, sizeof head)) return nullptr;
    // The kind decides how long the rest of the record is, so an unknown one cannot be skipped and
    // reading has to stop here.
    if (head[0] != OTAP_CHECK_HARDWARE && head[0] != OTAP_CHECK_VERSION) {
        SYSERR_Report(OTAP_ERR_CHECK_KIND, SYSERR_HERE(), head[0], 0);
        return nullptr;
    }
    auto* c = static_cast<OTAP_ManifestCheck*>(OS_Calloc(1, sizeof(OTAP_ManifestCheck)));
    c->kind = head[0];
    c->nameLength = head[1];
    uint8_t body[9];
    // Hardware body: 4 + 4 + 1 = 9 bytes; version body: 1 + 1 + 1 + 2 + 1 = 6 bytes.
    const uint32_t bodyBytes = c->kind == OTAP_CHECK_HARDWARE ? 9 : 6;
    if ((c->nameLength != 0 && !OTAP_ReadExact(handle, c->name, c->nameLength)) ||
        !OTAP_ReadExact(handle, body, bodyBytes)) {
        OS_Free(c);
        return nullptr;
    }
    // The length comes from one byte, so the terminator lands at index 255 at the latest, the last
    // place in the array.
    c->name[c->nameLength] = '\0';
    if (c->kind == OTAP_CHECK_HARDWARE) {
        c->minimum = be::Get32(body);
        c->maximum = be::Get32(body + 4);
        c->node = body[8];
    } else {
        c->major = body[0];
        c->minor = body[1];
        c->patch = body[2];
        // Big-endian as in the rest of the record: the bytes 01 2C give build 300.
        c->build = be::Get16(body + 3);
        c->node = body[5];
    }
    return c;
}

void OTAP_FreeManifestCheck(OTAP_ManifestCheck* check) {
    if (check != nullptr) OS_Free(check);
}

// ---------------------------------------------------------------- descriptor

OTAP_Descriptor* OTAP_ReadDescriptor(FS_FileHandle* handle) {
    // A file read to its end gives null just as a damaged record does, so the caller cannot tell
    // the two apart from the result.
    if (handle == nullptr || FS_Tell(handle) >= FS_Size(handle)) return nullptr;
    uint8_t version = 0;
    if (!OTAP_ReadExact(handle, &version, 1) || version != 0) return nullptr;
    auto* d = static_cast<OTAP_Descriptor*>(OS_Calloc(1, sizeof(OTAP_Descriptor)));
    bool ok = true;
    uint8_t count = 0;
    if (!OTAP_ReadExact(handle, &count, 1)) ok = false;
    // Points at the link to fill next: the list head at first, then the last node's next field.
    // This keeps file order without walking the list for each append.
    OTAP_DescriptorCheckNode** checkTail = &d->checks;
    for (uint32_t i = 0; ok && i < count; ++i) {
        OTAP_ManifestCheck* element = OTAP_ReadManifestCheck(handle);
        if (element == nullptr) {
            SYSERR_Report(OTAP_ERR_CHECK_READ, SYSERR_HERE(), i, 0);
            ok = false;
            break;
        }
        auto* node = static_cast<OTAP_DescriptorCheckNode*>(OS_Calloc(1, sizeof(OTAP_DescriptorCheckNode)));
        node->element = element;
        *checkTail = node;
        checkTail = &node->next;
        // Counts the nodes really linked; OTAP_DescriptorChecks relies on it as the limit for its
        // output array.
        ++d->checkCount;
    }
    // The count byte is reused for the items. After a failed check record, ok is false and both
    // this read and the item loop are skipped.
    if (ok && !OTAP_ReadExact(handle, &count, 1)) ok = false;
    OTAP_DescriptorItem** itemTail = &d->items;
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint8_t head[5];
        if (!OTAP_ReadExact(handle, head, sizeof head)) {
            ok = false;
            break;
        }
        uint8_t* data = nullptr;
        // An item of length 0 has no data bytes in the file, so nothing is read and its data
        // pointer stays null.
        if (head[4] != 0) {
            data = static_cast<uint8_t*>(OS_Malloc(head[4]));
            if (!OTAP_ReadExact(handle, data, head[4])) {
                // The buffer is not linked into the list yet, so OTAP_FreeDescriptor below would
                // not reach it.
                OS_Free(data);
                ok = false;
                break;
            }
        }
        AppendItem(d, itemTail, be::Get32(head), head[4], data);
        // AppendItem has stored the new item in the link, so following that link leads to the new
        // item's own next field.
        itemTail = &(*itemTail)->next;
    }
    // Failures after the allocation meet here, so a partly built descriptor does not leave this
    // function.
    if (!ok) {
        OTAP_FreeDescriptor(d);
        return nullptr;
    }
    return d;
}

void OTAP_FreeDescriptor(OTAP_Descriptor* descriptor) {
    if (descriptor == nullptr) {
        SYSERR_Report(OTAP_ERR_DESCRIPTOR_NULL, SYSERR_HERE(), 0, 0);
        return;
    }
    FreeChecks(descriptor->checks);
    FreeItems(descriptor->items);
    OS_Free(descriptor);
}

uint8_t OTAP_DescriptorItemCount(const OTAP_Descriptor* descriptor) {
    // Narrowing loses nothing for a descriptor read from a file, where the count is a single byte.
    return descriptor != nullptr ? static_cast<uint8_t>(descriptor->itemCount) : 0;
}

uint8_t OTAP_DescriptorCheckCount(const OTAP_Descriptor* descriptor) {
    return descriptor != nullptr ? static_cast<uint8_t>(descriptor->checkCount) : 0;
}

// Gives 0 for a missing item as well as for an empty one; OTAP_DescriptorItemHasByte does tell the
// two apart.
uint8_t OTAP_DescriptorItemLength(const OTAP_Descriptor* descriptor, uint32_t type) {
    const OTAP_DescriptorItem* i = FirstOfType(descriptor, type);
    return i != nullptr ? i->length : 0;
}

uint32_t OTAP_DescriptorItemTypeAt(const OTAP_Descriptor* descriptor, uint32_t index) {
    if (descriptor == nullptr || index >= descriptor->itemCount) return 0xFFFFFFFF;
    const OTAP_DescriptorItem* i = descriptor->items;
    // Walks from the head, so the cost grows with the index; to visit all the types,
    // OTAP_DescriptorItemTypes needs a single pass.
    for (uint32_t n = 0; i != nullptr && n < index; ++n) i = i->next;
    return i != nullptr ? i->type : 0xFFFFFFFF;
}

uint32_t OTAP_DescriptorItemTypes(const OTAP_Descriptor* descriptor, uint32_t* out) {
    if (descriptor == nullptr) return 0;
    uint32_t n = 0;
    for (const OTAP_DescriptorItem* i = descriptor->items; i != nullptr; i = i->next) {
        // The caller sized the array by the count, so a list longer than its count is reported and
        // cut off before it writes past the end.
        if (n >= descriptor->itemCount) {
            SYSERR_Report(OTAP_ERR_ITEM_LIST, SYSERR_HERE(), n, 0);
            break;
        }
        out[n++] = i->type;
    }
    return n;
}

uint32_t OTAP_DescriptorChecks(const OTAP_Descriptor* descriptor, OTAP_ManifestCheck** out) {
    if (descriptor == nullptr) return 0;
    uint32_t n = 0;
    for (const OTAP_DescriptorCheckNode* c = descriptor->checks; c != nullptr; c = c->next) {
        if (n >= descriptor->checkCount) {
            SYSERR_Report(OTAP_ERR_CHECK_LIST, SYSERR_HERE(), n, 0);
            break;
        }
        // Hands out the descriptor's own record, not a copy; the caller must not free it or use it
        // after OTAP_FreeDescriptor.
        out[n++] = c->element;
    }
    return n;
}

uint32_t OTAP_DescriptorItemData(const OTAP_Descriptor* descriptor, uint32_t type, uint8_t* out) {
    const OTAP_DescriptorItem* i = FirstOfType(descriptor, type);
    if (i == nullptr || i->length == 0 || i->data == nullptr) return 0;
    // There is no size argument: the buffer must hold the item's full length, up to 255 bytes,
    // which OTAP_DescriptorItemLength tells beforehand.
    std::memcpy(out, i->data, i->length);
    return i->length;
}

bool OTAP_DescriptorItemHasByte(const OTAP_Descriptor* descriptor, uint32_t type, uint8_t value) {
    const OTAP_DescriptorItem* i = FirstOfType(descriptor, type);
    if (i == nullptr) return false;
    // An item present without data matches every value, while a missing item matches none. With
    // data {1, 4}, value 4 is found and 5 is not; with an empty item, 5 is accepted too.
    if (i->length == 0 || i->data == nullptr) return true;
    return std::memchr(i->data, value, i->length) != nullptr;
}
}
