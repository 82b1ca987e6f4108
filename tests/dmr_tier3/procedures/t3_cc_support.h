// Shared set-up of the control-channel and gateway tests: a boot in virtual
// time with the trunked configuration's Tier III network and site
// parameters loaded (with an overlay), the radio's identities, the control
// channel, the trunked application's posts and the location stand-in fresh; and
// decoded PDUs built in place.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/procedures/t3_control_channel.h"
#include "dmr_tier3/procedures/t3_gateway.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "dmr_tier3/standin_t3_location_request.h"
#include "tests/dmr_tier3/t3_support.h"
#include "tests/dmr/services/l2_recorder.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "trunked_app/trkapp_posts.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "trunking/core/trk_protocol_notes.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace cctest {

inline constexpr uint16_t kCc = 0x4000 | 5;  // the control channel: channel 5, timeslot 1
inline constexpr uint16_t kSystemCode = 0x428C;

// A decoded PDU over a field struct kept by the test.
template <typename F>
T3_DecodedPdu Pdu(uint32_t id, F& fields, uint8_t targetCheck = 0, uint8_t sourceCheck = 0) {
    return T3_DecodedPdu{id, &fields, targetCheck, sourceCheck};
}

// Virtual time passes; the "CP task" then runs what the timers posted.
inline void WaitMs(uint32_t ms) {
    cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS);
    drvtest::RunCalls(OS_TASK_CP);
}

// Posts of a kind to the trunked application, the last one's record to out.
inline uint32_t Posts(TRKAPP_PostKind kind, uint8_t* out = nullptr) { return TRKAPP_PostsOfKindForTest(kind, out); }

inline bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// The radio idle in service on the control channel of system 0x428C,
// protocol level `level`, registration not asked for; with `layer2` the
// link layer open with its timeslot slots recorded (l2rec).
inline drvtest::Result Boot(const std::function<void()>& body, uint32_t level = 3, bool layer2 = false,
                            const std::string& overlay = {}) {
    static std::function<void()> b;
    b = body;
    static std::string ov;
    ov = overlay;
    static uint32_t lvl;
    lvl = level;
    static bool withL2;
    withL2 = layer2;
    return drvtest::OnBoard([] {
        static std::vector<uint8_t> image;
        image = trktest::TrunkedConfig(ov).Build();
        rftest::NoDatabases();
        DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
        T3_ControlChannelForgetForTest();
        T3_GatewayForgetForTest();
        trktest::ForgetTrunkingModules();
        TRK_ProtocolNotesResetForTest();
        T3_SiteParamsResetForTest();
        TRK_SetCurrentNetwork(trktest::kTier3Network);
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        T3_LoadSiteParameters(trktest::kTier3Network);
        TRKAPP_PostsResetForTest();
        if (withL2) l2rec::Install(100, true);
        TRK_AcqRegistrationNotNeeded();
        TRK_SetAcqStateForTest(Svc_St);
        TRK_SetCallPhase(TRK_CALL_NONE);
        TRK_SetControlChannel(kCc, 1, 0, 0);
        TRK_SetSystemCode(kSystemCode);
        TRK_SetInServiceRaw(1);
        T3_SetProtocolLevelDefault(lvl);
        t3test::InstallIdentities();
        TRK_StandinLocationReset();
        T3_ControlChannelReset();
        T3_GatewayReset();
        UTIL_SeedRandom(11);
        SYSERR_ResetForTest();
        b();
        // Nothing of this boot's heap stays behind for the next test.
        T3_ControlChannelReset();
        T3_GatewayReset();
        T3_UnloadSiteParameters();
        T3_SiteParamsResetForTest();
        trktest::ForgetTrunkingModules();
    });
}

}  // namespace cctest
