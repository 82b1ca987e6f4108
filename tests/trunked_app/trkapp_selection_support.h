// Shared set-up of the selection and list-message tests: a boot with the
// settings store on the trunked configuration (ranges-ready or not), the
// modules of the channel list copy and the selection reset, 0x2C10 lists
// built from entries, and the messages the handlers post to the "PERS task"
// collected as byte copies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "data_services/rds_store.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunked_app/trkapp_ranges_support.h"
#include "trunked_app/standin_trkapp_scan_takers.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_listmsgs.h"
#include "trunked_app/trkapp_names.h"
#include "trunked_app/trkapp_selection.h"

namespace seltest {

using Bytes = std::vector<uint8_t>;

// A message to a handler: the header, then the body bytes from byte 8.
inline Bytes Message(uint16_t number, uint32_t size) {
    Bytes m(size);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(size);
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    return m;
}

// One list entry: address value, zone, channel, flags and the name.
inline TRKAPP_ListEntry Entry(uint32_t value, uint16_t zone, uint16_t channel, uint8_t entryFlags = 0,
                              uint8_t groupFlags = 0, const char* name = "") {
    TRKAPP_ListEntry e{};
    e.addrFormat = 1;
    e.addrValue = value;
    std::memset(e.name, ' ', sizeof e.name);
    std::memcpy(e.name, name, std::strlen(name) < sizeof e.name ? std::strlen(name) : sizeof e.name);
    e.entryFlags = entryFlags;
    e.groupFlags = groupFlags;
    e.zone = zone;
    e.channel = channel;
    return e;
}

// The bytes of a 0x2C10 beside its entries.
struct ListBytes {
    uint8_t current = 0;
    uint8_t fixedLimit = 32;
    uint8_t reselect = 0;
    uint8_t hold = 0;
    uint8_t tag = 0;
};

// Message 0x2C10 with a heap copy of the entries (the receiver takes it).
inline TRKAPP_ListChangedMsg ListMessage(const std::vector<TRKAPP_ListEntry>& entries, const ListBytes& b = {}) {
    TRKAPP_ListChangedMsg m{};
    m.header_msg = OS_Message{sizeof m, TRKAPP_MSG_LIST_CHANGED, OS_MSG_KIND_QUEUED};
    m.address = PERS_NodeAddress{4, 2, 0, 0};
    const uint32_t bytes = static_cast<uint32_t>(entries.size() * sizeof(TRKAPP_ListEntry));
    auto* copy = static_cast<TRKAPP_WorkEntry*>(OS_Malloc(bytes == 0 ? sizeof(TRKAPP_ListEntry) : bytes));
    if (bytes != 0) std::memcpy(static_cast<void*>(copy), entries.data(), bytes);
    m.header.capacity = static_cast<uint8_t>(entries.size());
    m.header.count = static_cast<uint8_t>(entries.size());
    m.header.entries = copy;
    m.list_flag = b.reselect;
    m.no_save = b.hold;
    m.stored_count = b.fixedLimit;
    m.entry_byte = b.tag;
    m.current_index = b.current;
    return m;
}

// What the handlers posted to the "PERS task", oldest first.
inline std::vector<Bytes>& Posted() {
    static std::vector<Bytes> posted;
    return posted;
}

inline void Drain() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
        const auto* p = reinterpret_cast<const uint8_t*>(msg);
        Posted().emplace_back(p, p + msg->length);
    });
}

inline std::vector<Bytes> Sent(uint16_t number) {
    Drain();
    std::vector<Bytes> out;
    for (const Bytes& m : Posted()) {
        if (m.size() >= sizeof(OS_Message) && reinterpret_cast<const OS_Message*>(m.data())->number == number) {
            out.push_back(m);
        }
    }
    return out;
}

inline std::vector<uint16_t> Numbers() {
    Drain();
    std::vector<uint16_t> out;
    for (const Bytes& m : Posted()) out.push_back(reinterpret_cast<const OS_Message*>(m.data())->number);
    return out;
}

inline const OS_Message* Msg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

// Installs a list as the "PERS task" takes 0x2C10 in the trunked model.
inline void Install(const std::vector<TRKAPP_ListEntry>& entries, const ListBytes& b = {}) {
    TRKAPP_ListChangedMsg m = ListMessage(entries, b);
    EXPECT_EQ(TRKAPP_HandleListModelMessage(&m.header_msg), 1u);
}

class SelectionFixture : public trkapptest::TrunkedDbFixture {
protected:
    // The ranges-ready configuration (zones 2 and 3, channels 1..4).
    void LoadReady(const std::string& more = "") {
        LoadTrunked(trkapptest::RangesReadyOverlay(), more);
    }
    // A boot with the settings store; the codeplug ranges loaded for the
    // overlay's selector, the list copy at its built-in list.
    static void Run(const std::function<void()>& body) {
        static std::function<void()> b;
        b = body;
        perstest::WithStore([] {
            DB_ResetAccessors();
            DB_ResetCodeplug();
            if (DB_IsLoaded(1)) DB_LoadCodeplugRanges(trkapptest::kRangesSelector);
            TRKAPP_ConfigAccessResetForTest();
            TRKAPP_ChanListResetForTest();
            TRKAPP_NamesResetForTest();
            TRKAPP_SelectionResetForTest();
            TRKAPP_InitListCopy();
            RDS_StoreResetForTest();
            T3_ScanZonesResetForTest();
            TRKAPP_ScanTakersResetForTest();
            UILIST_InitContexts();
            UILIST_SelectorInit();
            SYSERR_ResetForTest();
            STANDIN_Reset();
            Drain();
            Posted().clear();
            b();
            Drain();
            TRKAPP_FreeListCopy();
        });
    }
};

}  // namespace seltest
