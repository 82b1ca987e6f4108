// The call alerts' requests in the PERS task's request dispatcher: 0x1C8B
// steps through the received message store's entries (stopping at either
// end) and 0x1C8C deletes the current entry or all of them; each change is
// published again as 0x1C94 with its reason, current entry and count.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data_services/rds_store.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "pers/pers_task.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/nv_support.h"

namespace uilist_alert_requests_test {

namespace {

using Bytes = std::vector<uint8_t>;

struct Published {
    uint32_t reason;
    uint8_t current, count;
    bool operator==(const Published&) const = default;
};

std::vector<Published> TakePublished() {
    std::vector<Published> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != RDS_MSG_STORE_LIST) return;
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        out.push_back({be::Get32(b + 16), b[28], b[29]});
    });
    return out;
}

Bytes Request(uint16_t number, uint16_t length) {
    Bytes m(length, 0);
    auto* head = reinterpret_cast<OS_Message*>(m.data());
    head->length = length;
    head->number = number;
    return m;
}

// 0x1C8B as the main display sends it: previous (0) or next (1).
Bytes Step(uint32_t next) {
    Bytes m = Request(0x1C8B, 24);
    be::Put32(&m[16], next);
    m[20] = 1;
    return m;
}

// 0x1C8C as the call-alert menu sends it: the current entry (1) or all (0).
Bytes Delete(uint32_t word) {
    Bytes m = Request(0x1C8C, 20);
    be::Put32(&m[12], word);
    m[17] = 1;
    return m;
}

template <class F>
void OnStore(F body) {
    static F* b;
    b = &body;
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        boardstart::InitTaskQueue(OS_TASK_PERS);  // the store posts its list there
        nvtest::StartStore();
        RDS_StoreResetForTest();
        PERS_SetAppStateForTest(2);
        (*b)();
        nvtest::WaitWrites();
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped) << spine::Crash().code << " " << spine::Crash().info;
}

TEST(UilistAlertRequests, StepAndDeleteTheStoredAlerts) {
    OnStore([] {
        RDS_StoreConfig c{};
        c.reset = 1;
        c.mode = 1;
        RDS_StoreStart(&c);
        for (uint32_t source : {301u, 302u, 303u}) {
            RDS_ReportRecord r{};
            r.add = 1;
            r.addrValue = source;
            r.partyWord = source;
            r.selector = 0;  // a call report
            RDS_BuildReportRecord(&r);
        }
        (void)TakePublished();
        struct Case {
            const char* name;
            Bytes request;
            Published after;
        };
        // Three calls, the newest (index 2) current.
        const Case cases[] = {
            {"previous", Step(0), {RDS_STORE_REASON_MOVED, 1, 3}},
            {"next", Step(1), {RDS_STORE_REASON_MOVED, 2, 3}},
            {"next at the last", Step(1), {RDS_STORE_REASON_AT_END, 2, 3}},
            {"delete the current", Delete(1), {RDS_STORE_REASON_DELETED, 1, 2}},
            {"delete all", Delete(0), {RDS_STORE_REASON_LIST, 0, 0}},
        };
        for (const Case& k : cases) {
            Bytes m = k.request;
            UILIST_HandleListMessage(reinterpret_cast<OS_Message*>(m.data()));
            EXPECT_EQ(TakePublished(), std::vector<Published>{k.after}) << k.name;
        }
        // A request shorter than its fields changes nothing.
        Bytes shorter = Request(0x1C8C, 12);
        UILIST_HandleListMessage(reinterpret_cast<OS_Message*>(shorter.data()));
        EXPECT_TRUE(TakePublished().empty());
    });
}

}  // namespace

}  // namespace uilist_alert_requests_test
