// Shared fixture of the packet-data tests: a trunked database 1 with the
// tests' edits, every module that packet data passes through back at its
// start, and the "PERS task" and "CP task" run until both are quiet.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/packet_data/dmr_bearer.h"
#include "dmr/packet_data/dmr_link.h"
#include "dmr/packet_data/dmr_pd_service.h"
#include "dmr/services/dmr_t3_app.h"
#include "dmr_tier3/pdu/t3_data.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "net/ipif.h"
#include "tests/net/net_stack.h"
#include "tests/otap/otap_bearer_events.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"

namespace pdtest {

// The dial-up computer behind the radio and the radio's end of its link.
inline constexpr uint32_t kComputer = nettest::Ip(192, 168, 7, 2);
inline constexpr uint32_t kLink = nettest::Ip(192, 168, 7, 1);

// The inside link: what the stack sends to the computer is recorded here.
inline nettest::Wire& Inside() {
    static nettest::Wire wire;
    return wire;
}

// Installs the configuration's image as database 1 (kept alive here).
inline void InstallDatabase1(trktest::TrunkedConfig& config) {
    static std::vector<uint8_t> image;
    image = config.Build();
    rftest::NoDatabases();
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    ASSERT_TRUE(DB_IsLoaded(1));
}

// The arbiter, layer 2's service slots, the channel service, the bearer,
// the link registry, the IP stack (with the inside link), the Tier III
// interface and double,
// the application's records, the stand-ins' log and the error reports.
inline void ResetModules() {
    CP_ArbiterResetForTest();
    T3_DataForgetForTest();  // the offer listeners' arbiter clients
    SIG_StunResetForTest();
    SIG_InitRadioEventList();
    DMR_L2DataLinkResetForTest();
    DMR_L2DataLinkReset();
    DMR_PdSvcResetForTest();
    DMR_BearerResetForTest();
    LINK_ResetForTest();
    nettest::StartStack();
    Inside() = nettest::Wire{};
    Inside().Add(kLink, 0xFFFFFFFF, kComputer);
    boardstart::InitTaskQueue(OS_TASK_FS_CLIENT);  // where the bearer notices go
    otaptest::BearerEvents().clear();
    T3_AppResetForTest();
    T3_PdDoubleResetForTest();
    TRKAPP_ResetOptionsForTest();
    TRKAPP_PostsResetForTest();
    STANDIN_Reset();
    SYSERR_ResetForTest();
}

// Runs both tasks until quiet; messages other than call-messages (the
// privacy configuration a Tier III start sends) are dropped.
inline void Settle() {
    const auto other = [](const OS_Message*) {};
    while (drvtest::TakeMessages(OS_TASK_PERS, other) + drvtest::TakeMessages(OS_TASK_CP, other) != 0) {
    }
}

// The latest error report of the code, null when none.
inline const SYSERR_EarlyReport* Report(uint32_t code) {
    for (unsigned i = SYSERR_RecentCount(); i-- > 0;) {
        if (SYSERR_RecentAt(i)->code == code) return SYSERR_RecentAt(i);
    }
    return nullptr;
}

}  // namespace pdtest
