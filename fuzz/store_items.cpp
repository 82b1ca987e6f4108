// The received message store's start on any content of its settings items:
// the input is written as items 99, 100, 101 and 102 (the store blocks and
// their text pools), then the store starts from each pair in turn. A damaged
// block or pool is refused (the store starts empty and reports it); whatever
// the store keeps must be consistent, and a few steps on it (an add, a
// move, a delete) must not stop the radio.
//
// Input: 6396 bytes of item 99, 420 of item 100, 6396 of item 101, 420 of
// item 102; missing bytes read as 0.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "board_run.h"
#include "flash_run.h"
#include "fuzz_support.h"
#include "data_services/rds_store.h"
#include "data_services/rds_text_pool.h"
#include "storage/nv_items.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/storage_pass.h"

namespace {

constexpr uint32_t kItems[] = {RDS_STORE_ITEM, RDS_STORE_POOL_ITEM, RDS_STORE_ITEM_ALT, RDS_STORE_POOL_ITEM_ALT};
constexpr uint32_t kSizes[] = {RDS_STORE_BLOCK_BYTES, 420, RDS_STORE_BLOCK_BYTES, 420};
constexpr uint32_t kMaxBytes = 2 * (RDS_STORE_BLOCK_BYTES + 420);

std::vector<uint8_t> g_input;
std::vector<uint8_t> g_base;

void CheckStore() {
    const uint32_t count = RDS_StoreCount();
    if (count > RDS_STORE_ENTRIES) fuzz::Finding("more entries than the list holds");
    if (count == 0 ? RDS_StoreCurrent() != 0 : RDS_StoreCurrent() >= count) fuzz::Finding("current entry outside");
    uint32_t shorts = 0;
    for (uint32_t i = 0; i < count; ++i) {
        RDS_StoreEntryView e{};
        if (!RDS_StoreGetEntry(i, &e)) fuzz::Finding("an entry below the count is missing");
        if (e.kind < 1 || e.kind > 6) fuzz::Finding("an entry of no kind");
        if (e.kind == 3) {
            if (RDS_TextPoolLength(e.poolSlot) == 0) fuzz::Finding("a long text without its pool text");
        } else {
            ++shorts;
        }
    }
    if (shorts != RDS_StoreShortCount()) fuzz::Finding("the short-item count does not match");
}

void Body() {
    // The store posts its list and state messages to the "PERS task".
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
    NV_ResetForTest();
    NV_Load();
    if (!NV_Begin()) fuzz::Finding("no transaction after the load");
    uint32_t at = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // The item's own size (the input's share of it as laid out above).
        const uint32_t size = NV_GetItemDescriptor(kItems[i])->size;
        std::vector<uint8_t> value(size, 0);
        if (at < g_input.size()) {
            const uint32_t n = static_cast<uint32_t>(g_input.size()) - at;
            const uint32_t take = n < kSizes[i] ? n : kSizes[i];
            std::memcpy(value.data(), g_input.data() + at, take < size ? take : size);
        }
        at += kSizes[i];
        NV_WriteItem(kItems[i], value.data(), size);
    }
    NV_Commit(nullptr);
    for (const uint8_t alternate : {uint8_t{0}, uint8_t{1}}) {
        RDS_StoreResetForTest();
        RDS_StoreConfig config{};
        config.alternate = alternate;
        config.mode = 1;
        RDS_StoreStart(&config);
        CheckStore();
        RDS_ReportRecord r{};
        r.add = 1;
        r.selector = 2;
        std::memcpy(r.longText, "fuzz", 4);
        r.longLength = 4;
        RDS_BuildReportRecord(&r);
        CheckStore();
        RDS_StoreNextWrap();
        RDS_StoreDeleteCurrent(0);
        CheckStore();
        fuzz::RunCalls(OS_TASK_PERS);
    }
    while (NV_IsWriteInProgress()) cyg_thread_delay(1);
    RDS_StoreResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    plat::NorFlash* nor = fuzz::SetUpQuickNorFlash();
    if (codeplug::RunStoragePass([] {}) != plat::RunEnd::kStopped) fuzz::Finding("first storage run");
    g_base = fuzz::Snapshot(nor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxBytes) return -1;
    g_input.assign(data, data + size);
    fuzz::RunStorageFrom(g_base, &Body);
    return 0;
}
