// Settings store: transactions, reads and writes of items, the load of the
// settings file and its writer in the "DATABASE task".
#include "storage/nv_store.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "storage/fs_class.h"
#include "storage/fs_volume.h"
#include "storage/nv_items.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {

// Keeps two copies of each item: a working one that readers and writers use, and a committed one
// that is a frozen snapshot for the flash writer. NV_Load must come first and fills the working
// copies from the stored file. Changes are then made between NV_Begin and NV_Commit, and the
// commit that closes the last open transaction takes the snapshot and queues a job. From there the
// write advances through file system callbacks, page by page, until the new version is durable and
// the change records are called. One state structure is shared by all of this, with the scheduler
// lock guarding its transitions.
constexpr uint32_t kNoPage = 0xFFFFFFFF;
constexpr uint8_t kPadding = 0xFF;

struct State {
    bool loaded;
    // One count for all tasks, so a snapshot is taken only when no task has a transaction open.
    uint32_t nesting;
    // Something has changed since the last snapshot, or the last write failed and has to be
    // repeated.
    bool dirty;
    // True from the snapshot until WriteDurable or WriteFailed ends the write; commits in between
    // leave their changes for a later write.
    bool writing;
    bool firmware_changed;
    NV_ChangeRecord* waiting_head;  // change records for the next write
    NV_ChangeRecord* waiting_tail;
    NV_ChangeRecord* write_head;    // those of the write under way
    uint8_t file_text[NV_FIRMWARE_TEXT_BYTES];
    uint8_t text_to_write[NV_FIRMWARE_TEXT_BYTES];
    // The writer: cursor (item index 0..113, byte offset in its record),
    // the version being filled, the page being filled.
    uint32_t cursor_item;
    uint32_t cursor_offset;
    // Stays false when the end record did not fit, which makes PageReady ask for one more page.
    bool end_written;
    uint16_t checksum;
    uint32_t page;
    FS_ClassVersion* version;
    FS_ClassJob job;
    uint8_t page_data[NV_PAGE_BYTES];
    // The synchronous volume start.
    volatile bool volume_done;
    uint32_t volume_result;
    uint32_t writes_started;
    uint32_t writes_done;
};
State g;

[[noreturn]] void Stop(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

uint8_t* Block(const NV_ItemDescriptor* d) { return d->block.get(); }

void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}
uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t GetBe32(const uint8_t* p) { return (uint32_t{GetBe16(p)} << 16) | GetBe16(p + 2); }

// The sum is taken modulo 65536, so pieces can be added in any split: the reader sums page by page
// and the writer block by block, with equal results.
uint16_t ByteSum(const uint8_t* p, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) s += p[i];
    return static_cast<uint16_t>(s);
}

// Linking a record a second time would overwrite its next pointer and cut or loop a list. A record
// is free for reuse once WriteDurable has unlinked it.
bool IsListed(const NV_ChangeRecord* r) {
    for (const NV_ChangeRecord* p = g.waiting_head; p != nullptr; p = p->next.get()) {
        if (p == r) return true;
    }
    for (const NV_ChangeRecord* p = g.write_head; p != nullptr; p = p->next.get()) {
        if (p == r) return true;
    }
    return false;
}

void RequireTransaction(uint32_t caller) {
    if (g.nesting == 0) Stop(0, caller);
}

// Clears the working set flag (the item reads its default); marks dirty.
void ResetWorking(uint32_t index) {
    const NV_ItemDescriptor* d = NV_GetItemDescriptor(index);
    OS_SchedLock lock;
    // The value bytes stay as they are; the flag alone decides, both for NV_ReadItem and for
    // whether the item gets into the next file.
    Block(d)[NV_BlockWorkingFlag(d->size)] = 0;
    g.dirty = true;
}

// ---------------------------------------------------------------- load

// Sequential reader of the stored file, adding what it reads to a sum.
struct Reader {
    FS_ClassVersion* version;
    uint32_t limit;  // bytes
    uint32_t pos;
    uint32_t loaded_page;
    uint16_t sum;
    uint8_t page[NV_PAGE_BYTES];
};
Reader g_reader;

// Copies n bytes (dst may be null to skip them) and adds them to the sum;
// false when they would end beyond the class's page limit.
bool ReadBytes(Reader& r, uint8_t* dst, uint32_t n, bool add) {
    // Testing n against the limit first keeps limit - n from wrapping below zero, and comparing
    // pos with that difference avoids an overflow in pos + n.
    if (n > r.limit || r.pos > r.limit - n) return false;
    while (n > 0) {
        const uint32_t page = r.pos / NV_PAGE_BYTES;
        const uint32_t at = r.pos % NV_PAGE_BYTES;
        if (page != r.loaded_page) {
            FS_ReadClassPage(r.version, page, 0, NV_PAGE_BYTES, r.page);
            r.loaded_page = page;
        }
        // Each pass stops at the page end, so a value that spans pages is collected in pieces.
        const uint32_t take = n < NV_PAGE_BYTES - at ? n : NV_PAGE_BYTES - at;
        if (add) r.sum = static_cast<uint16_t>(r.sum + ByteSum(r.page + at, take));
        if (dst != nullptr) {
            std::memcpy(dst, r.page + at, take);
            dst += take;
        }
        r.pos += take;
        n -= take;
    }
    return true;
}

// A record header starts on the next page when fewer than 6 bytes remain.
void SkipPadding(Reader& r) {
    // At an exact page start left is a whole page, so nothing is skipped. With 4 bytes left pos
    // moves on by 4. The skipped bytes stay out of the sum, as they do in FileChecksum.
    const uint32_t left = NV_PAGE_BYTES - r.pos % NV_PAGE_BYTES;
    if (left < NV_RECORD_HEADER_BYTES) r.pos += left;
}

// Reads the file from the class's latest version; true when it is valid.
// Items read are set in their working values as they come.
bool LoadFile() {
    Reader& r = g_reader;
    r.version = FS_AcquireClass(NV_FILE_CLASS);
    if (r.version == nullptr) return false;
    r.limit = FS_ClassPageLimit(NV_FILE_CLASS) * NV_PAGE_BYTES;
    r.pos = 0;
    r.loaded_page = kNoPage;
    r.sum = 0;

    bool valid = false;
    uint8_t head[4];
    if (ReadBytes(r, head, sizeof head, false) && GetBe16(head + 2) == NV_FILE_VERSION) {
        const uint16_t stored = GetBe16(head);
        r.sum = NV_FILE_VERSION;
        ReadBytes(r, g.file_text, NV_FIRMWARE_TEXT_BYTES, true);
        // The stored name replaces the running firmware's name before the comparison, so only the
        // bytes after the name can count as a firmware change, and the next file carries the
        // stored name.
        std::memcpy(g.text_to_write, g.file_text, NV_FIRMWARE_NAME_BYTES);
        g.firmware_changed = std::memcmp(g.file_text, g.text_to_write, NV_FIRMWARE_TEXT_BYTES) != 0;
        for (;;) {
            SkipPadding(r);
            uint8_t h[NV_RECORD_HEADER_BYTES];
            // Running out of pages before an end record leaves valid false.
            if (!ReadBytes(r, h, sizeof h, true)) break;
            const uint32_t id = GetBe32(h);
            const uint32_t size = GetBe16(h + 4);
            if (id == NV_END_ID) {
                // The end record's own six bytes are already in the sum at this point, so the
                // writer's sum has to include them too.
                valid = size == 0 && r.sum == stored;
                break;
            }
            // Checked before the value is read or skipped, so neither ReadBytes call below can
            // fail on the limit.
            if (size > r.limit || r.pos > r.limit - size) break;
            const uint32_t index = NV_FindItemIndex(id);
            const NV_ItemDescriptor* d = index < NV_ITEM_COUNT ? NV_GetItemDescriptor(index) : nullptr;
            // An unknown id, a different size or a firmware-bound item after a firmware change is
            // passed over, and the item reads as its default.
            const bool take = d != nullptr && d->size == size &&
                              !((*d->flags.get() & NV_FLAG_FIRMWARE_BOUND) != 0 && g.firmware_changed);
            if (!take) {
                // Skipped values still count in the sum.
                ReadBytes(r, nullptr, size, true);
                continue;
            }
            uint8_t* b = Block(d);
            // The value goes straight into the working copy although the checksum is not yet
            // known; NV_Load clears the working flags again if the file proves invalid.
            ReadBytes(r, b + NV_BlockWorking(size), size, true);
            b[NV_BlockWorkingFlag(size)] = 1;
        }
    }
    FS_ReleaseVersion(&r.version);
    return valid;
}

// ---------------------------------------------------------------- write

void WriteJob(FS_ClassJob* job, uint32_t code, FS_ClassVersion* version);
void NextPage();

// Under the scheduler lock: the snapshot and the queued write job.
void StartWrite(uint32_t caller) {
    // Records still on the write list would mean that an earlier write has not finished.
    if (g.write_head != nullptr) Stop(1, caller);
    g.dirty = false;
    // These records belong to the changes in this snapshot. Records committed later collect on a
    // new waiting list and are called after the write that holds their changes.
    g.write_head = g.waiting_head;
    g.waiting_head = g.waiting_tail = nullptr;
    // Flags are copied along with values, so an item reset since the last write loses its
    // committed flag and drops out of the file. Working values may change afterwards without
    // disturbing the pages being written.
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        const NV_ItemDescriptor* d = NV_GetItemDescriptor(i);
        uint8_t* b = Block(d);
        std::memcpy(b + NV_BLOCK_HEADER_BYTES, b + NV_BlockWorking(d->size), d->size);
        b[NV_BlockCommittedFlag(d->size)] = b[NV_BlockWorkingFlag(d->size)];
    }
    g.writing = true;
    ++g.writes_started;
    g.job.cls = NV_FILE_CLASS;
    g.job.function = &WriteJob;
    FS_QueueClassJob(&g.job);
}

// A write that got no version (or no flash page): its change records go back
// in front of the waiting ones and the next outermost commit tries again.
void WriteFailed() {
    OS_SchedLock lock;
    if (g.write_head != nullptr) {
        NV_ChangeRecord* last = g.write_head;
        while (last->next) last = last->next.get();
        // Keeps commit order: with A, B in the failed write and C waiting, the list becomes A, B,
        // C. If nothing was waiting, the tail has to move to B, or the next commit would append in
        // the wrong place.
        last->next = g.waiting_head;
        if (g.waiting_head == nullptr) g.waiting_tail = last;
        g.waiting_head = g.write_head;
        g.write_head = nullptr;
    }
    // StartWrite cleared this mark; setting it again makes the retry happen even if no item
    // changes in the meantime.
    g.dirty = true;
    g.writing = false;
}

uint16_t FileChecksum() {
    // The base stands for what the loader adds outside the text and the items: the version number
    // it starts from and the bytes of the end record. A change to either must be carried into the
    // base.
    uint32_t sum = NV_CHECKSUM_BASE + ByteSum(g.text_to_write, NV_FIRMWARE_TEXT_BYTES);
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        const NV_ItemDescriptor* d = NV_GetItemDescriptor(i);
        const uint8_t* b = Block(d);
        if (b[NV_BlockCommittedFlag(d->size)] != 0) sum += ByteSum(b, NV_BLOCK_HEADER_BYTES + d->size);
    }
    return static_cast<uint16_t>(sum);
}

void WriteJob(FS_ClassJob* /*job*/, uint32_t code, FS_ClassVersion* version) {
    if (code != FS_CODE_OK || version == nullptr) {
        // A failure must come with an error code and no version; a mix of success and failure is a
        // fatal stop.
        if (code == FS_CODE_OK || version != nullptr) Stop(code, SYSERR_CALLER());
        WriteFailed();
        return;
    }
    g.version = version;
    // The checksum goes at the head of page 0, so it is computed before any page is filled. That
    // works because the committed copies do not change during a write.
    g.checksum = FileChecksum();
    g.cursor_item = 0;
    g.cursor_offset = 0;
    g.end_written = false;
    g.page = 0;
    NextPage();
}

// Fills the page buffer from the cursor, following the page rule for
// headers; the rest of the page is padding.
void FillPage() {
    uint8_t* out = g.page_data;
    std::memset(out, kPadding, NV_PAGE_BYTES);
    uint32_t pos = 0;
    if (g.page == 0) {
        PutBe16(out, g.checksum);
        PutBe16(out + 2, NV_FILE_VERSION);
        std::memcpy(out + 4, g.text_to_write, NV_FIRMWARE_TEXT_BYTES);
        pos = NV_FILE_HEADER_BYTES;
    }
    while (g.cursor_item < NV_ITEM_COUNT) {
        const NV_ItemDescriptor* d = NV_GetItemDescriptor(g.cursor_item);
        const uint8_t* b = Block(d);
        if (b[NV_BlockCommittedFlag(d->size)] == 0) {
            ++g.cursor_item;
            continue;
        }
        // Leaves the cursor at the start of this item, so its header opens the next page;
        // SkipPadding makes the same jump when loading.
        if (g.cursor_offset == 0 && NV_PAGE_BYTES - pos < NV_RECORD_HEADER_BYTES) return;
        const uint32_t record = NV_BLOCK_HEADER_BYTES + d->size;
        const uint32_t left = record - g.cursor_offset;
        const uint32_t room = NV_PAGE_BYTES - pos;
        // A one-byte item has a 7-byte record. With 6 bytes of room the header fills the page, the
        // offset stays at 6, and the value byte becomes the first byte of the next page.
        const uint32_t take = left < room ? left : room;
        std::memcpy(out + pos, b + g.cursor_offset, take);
        pos += take;
        g.cursor_offset += take;
        if (g.cursor_offset == record) {
            ++g.cursor_item;
            g.cursor_offset = 0;
        }
        if (pos == NV_PAGE_BYTES) return;
    }
    // The end record follows the same header rule. Returning here, or above on a full page, leaves
    // end_written false, and the next call finds no items left and writes just the end record.
    if (NV_PAGE_BYTES - pos < NV_RECORD_HEADER_BYTES) return;
    PutBe32(out + pos, NV_END_ID);
    PutBe16(out + pos + 4, 0);
    g.end_written = true;
}

void WriteDurable(uint32_t /*argument*/) {
    ++g.writes_done;
    for (;;) {
        NV_ChangeRecord* r;
        {
            OS_SchedLock lock;
            r = g.write_head;
            if (r == nullptr) break;
            g.write_head = r->next.get();
            // The record is unlinked under the lock but called without it, so its function may
            // commit the same record again. Such a commit starts no write, because writing is
            // still true; the check after the loop picks it up.
            r->next = nullptr;
        }
        if (r->function) r->function.get()(r, r->argument);
    }
    OS_SchedLock lock;
    // Starts the follow-up write for changes committed meanwhile. If a transaction is open,
    // clearing writing instead lets its closing commit start that write.
    if (g.nesting == 0 && g.dirty) {
        StartWrite(SYSERR_CALLER());
    } else {
        g.writing = false;
    }
}

void PageReady(uint32_t code, FS_PageBuffer* buffer, uint32_t /*argument*/) {
    if (code != FS_CODE_OK || buffer == nullptr) {
        if (code == FS_CODE_OK || buffer != nullptr) Stop(code, SYSERR_CALLER());
        // Out of free flash pages: the version is dropped and the write is
        // tried again at the next outermost commit.
        FS_AbortVersion(&g.version);
        WriteFailed();
        return;
    }
    // FillPage relies on g.page and the cursor moving together, so a buffer for another page would
    // put records in the wrong place.
    if (FS_PageNumberOfBuffer(buffer) != g.page) Stop(g.page, SYSERR_CALLER());
    FillPage();
    FS_WritePageBytes(buffer, 0, NV_PAGE_BYTES, g.page_data);
    FS_ReleasePageBuffer(&buffer);
    if (!g.end_written) {
        ++g.page;
        NextPage();
        return;
    }
    const uint32_t limit = FS_ClassPageLimit(NV_FILE_CLASS);
    // The new file may be shorter than the class allows, so the pages after its last one are freed
    // in this version before it is committed.
    for (uint32_t p = g.page + 1; p < limit; ++p) FS_FreeClassPage(g.version, p);
    FS_ClassVersion* v = g.version;
    g.version = nullptr;
    FS_CommitVersion(v, &WriteDurable, 0);
}

void NextPage() {
    // The set items together must fit in the class's page limit; a file that needs more is a fatal
    // stop, not a failed write.
    if (g.page >= FS_ClassPageLimit(NV_FILE_CLASS)) Stop(g.page, SYSERR_CALLER());
    FS_GetWritablePage(g.version, g.page, 0, &PageReady);
}

// ---------------------------------------------------------------- volume start

void VolumeStarted(uint32_t code) {
    // Stored before the done mark, since the waiting loop reads the result as soon as it sees that
    // mark.
    g.volume_result = code;
    g.volume_done = true;
}

}  // namespace

extern "C" {

bool NV_Begin(void) {
    OS_SchedLock lock;
    // A false return opens nothing, so the caller must not follow it with NV_Commit.
    if (!g.loaded) return false;
    ++g.nesting;
    return true;
}

void NV_Commit(NV_ChangeRecord* record) {
    const uint32_t caller = SYSERR_CALLER();
    OS_SchedLock lock;
    RequireTransaction(caller);
    if (record != nullptr) {
        if (IsListed(record)) Stop(OS_PtrToU32(record), caller);
        record->next = nullptr;
        if (g.waiting_tail != nullptr) {
            g.waiting_tail->next = record;
        } else {
            g.waiting_head = record;
        }
        g.waiting_tail = record;
        // A record alone is enough to cause a write, so its function gets called even when no item
        // was changed.
        g.dirty = true;
    }
    --g.nesting;
    // After two NV_Begin calls the first commit leaves nesting at 1 and only the second can start
    // a write. While a write is under way, WriteDurable looks at dirty instead.
    if (g.nesting == 0 && !g.writing && g.dirty) StartWrite(caller);
}

bool NV_ReadItem(uint32_t index, void* buffer, uint32_t length) {
    const NV_ItemDescriptor* d = NV_GetItemDescriptor(index);
    if (length != d->size) Stop(length, SYSERR_CALLER());
    const uint8_t* b = Block(d);
    // Before the load every item reads as its default. Afterwards readers see working values,
    // including those of a transaction that is still open.
    if (g.loaded && b[NV_BlockWorkingFlag(d->size)] == 1) {
        std::memcpy(buffer, b + NV_BlockWorking(d->size), length);
        return true;
    }
    if (d->default_value) {
        std::memcpy(buffer, d->default_value.get(), length);
    } else {
        std::memset(buffer, 0, length);
    }
    return false;
}

void NV_WriteItem(uint32_t index, const void* data, uint32_t length) {
    const uint32_t caller = SYSERR_CALLER();
    const NV_ItemDescriptor* d = NV_GetItemDescriptor(index);
    RequireTransaction(caller);
    if (length != d->size) Stop(length, caller);
    uint8_t* b = Block(d);
    // The open transaction keeps nesting above zero, so no snapshot can catch a half-copied value.
    std::memcpy(b + NV_BlockWorking(d->size), data, length);
    OS_SchedLock lock;
    b[NV_BlockWorkingFlag(d->size)] = 1;
    g.dirty = true;
}

void NV_ResetItem(uint32_t index) {
    RequireTransaction(SYSERR_CALLER());
    ResetWorking(index);
}

void NV_ResetVolatileItems(void) {
    RequireTransaction(SYSERR_CALLER());
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        // With the start flags only the items at index 15 and 16 have the keep bit; the others all
        // go back to their defaults.
        if ((*NV_GetItemDescriptor(i)->flags.get() & NV_FLAG_KEEP) == 0) ResetWorking(i);
    }
}

void NV_ResetFlaggedItems(void) {
    RequireTransaction(SYSERR_CALLER());
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        // Start flags of 2 and 3 include this bit; items that start with 0 or 4 keep their values.
        if ((*NV_GetItemDescriptor(i)->flags.get() & NV_FLAG_RESET_ON_REQUEST) != 0) ResetWorking(i);
    }
}

void NV_Load(void) {
    const uint32_t caller = SYSERR_CALLER();
    if (g.loaded || g.nesting != 0 || g.writing || g.write_head != nullptr) Stop(2, caller);
    for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
        const NV_ItemDescriptor* d = NV_GetItemDescriptor(i);
        uint8_t* b = Block(d);
        PutBe32(b, d->id);
        PutBe16(b + 4, d->size);
        b[NV_BlockCommittedFlag(d->size)] = 0;
        b[NV_BlockWorkingFlag(d->size)] = 0;
    }
    // Held at 1 during the load, so a second NV_Load entered meanwhile stops at the check above.
    g.nesting = 1;
    std::memset(g.text_to_write, 0, sizeof g.text_to_write);
    const char* text = OS_GetFirmwareText();
    // Copies at most one byte less than the array, so the text stays terminated. The zeros behind
    // it matter, because the whole array is compared, summed and written.
    for (uint32_t i = 0; i + 1 < NV_FIRMWARE_TEXT_BYTES && text[i] != '\0'; ++i) {
        g.text_to_write[i] = static_cast<uint8_t>(text[i]);
    }
    std::memset(g.file_text, 0, sizeof g.file_text);
    g.firmware_changed = false;

    if (!LoadFile()) {
        for (uint32_t i = 0; i < NV_ITEM_COUNT; ++i) {
            const NV_ItemDescriptor* d = NV_GetItemDescriptor(i);
            // LoadFile may have set items before it found the file invalid; clearing the flags
            // puts every item back to its default.
            Block(d)[NV_BlockWorkingFlag(d->size)] = 0;
        }
    }
    OS_SchedLock lock;
    g.nesting = 0;
    // Loaded values are already in flash, so they must not cause a write at the first commit. The
    // loaded mark comes last and opens the store to NV_Begin.
    g.dirty = false;
    g.loaded = true;
}

uint32_t NV_StartVolumeSync(void) {
    g.volume_done = false;
    g.volume_result = 0;
    FS_StartVolume(&VolumeStarted);
    while (!g.volume_done) {
        OS_Message* msg = OS_ReceiveOwnMessage();
        // The wait handles the task's own queued calls and nothing else; any other message
        // arriving before the volume has started is a fatal stop.
        if (msg->number != OS_MSG_CALL) Stop(msg->number, SYSERR_CALLER());
        const auto* call = reinterpret_cast<const OS_CallMessage*>(msg);
        reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        OS_FreeOwnMessage(msg);
    }
    return g.volume_result;
}

bool NV_IsLoaded(void) { return g.loaded; }
uint32_t NV_GetNesting(void) { return g.nesting; }
bool NV_IsWriteInProgress(void) { return g.writing; }
bool NV_FirmwareChanged(void) { return g.firmware_changed; }
uint32_t NV_GetWritesDone(void) { return g.writes_done; }
uint32_t NV_GetWritesStarted(void) { return g.writes_started; }

void NV_ResetForTest(void) {
    std::memset(&g, 0, sizeof g);
    std::memset(&g_reader, 0, sizeof g_reader);
    NV_ResetItemsForTest();
}

}  // extern "C"
