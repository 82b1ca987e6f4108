// Shared set-up of the periodic feature and watch list tests: database 1
// with the feature's and the watch list's parameters, a storage boot with
// the "PERS task" queue, the two modules started as the host starts them,
// and the messages they post taken apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "location/zones/loc_zones.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_commands.h"
#include "pers/pers_host.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_timer.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "trunked_app/trkapp_options_watch.h"
#include "trunked_app/trkapp_periodic.h"
#include "trunked_app/trkapp_watch.h"

namespace featuretest {

using perstest::Bytes;

struct Config {
    bool enabled = true;          // 0x012613
    uint16_t period_s = 0;        // 0x012615
    uint8_t watch_configured = 0; // 0x012616
    uint16_t watch_period_s = 0;  // 0x012617
};

// What one step posted to the "PERS task" (call-messages run).
struct Posted {
    std::vector<Bytes> all;
    std::vector<Bytes> Of(uint16_t number) const { return perstest::Numbered(all, number); }
};

inline Posted Take() { return Posted{perstest::Take(OS_TASK_PERS)}; }

// Lets virtual time pass, then takes what the timers caused.
inline Posted Pass(uint32_t ms) {
    OS_SleepMs(ms);
    return Take();
}

// The (value, b) of each notice 21 among the messages.
inline std::vector<std::pair<uint32_t, uint8_t>> Notices21(const Posted& p) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (const Bytes& m : p.Of(PERS_MSG_SYSTEM_NOTICE)) {
        if (be::Get32(m.data() + 12) != TRKAPP_NOTICE_PERIODIC_FEATURE) continue;
        out.emplace_back(be::Get32(m.data() + 16), m[21]);
    }
    return out;
}

inline void SetItem(uint32_t index, const Bytes& value) {
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(index, value.data(), static_cast<uint32_t>(value.size()));
    NV_Commit(nullptr);
}

class FeatureFixture : public dbtest::DbFixture {
protected:
    void Configure(const Config& c) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(0x26, 1,
                   dbtest::Fields({{0x13, FieldSpec{1, 1}},
                                   {0x15, FieldSpec{16, 1}},
                                   {0x16, FieldSpec{8, 1}},
                                   {0x17, FieldSpec{16, 1}}}))
            .Set(0x13, 0, 0, c.enabled ? 1 : 0)
            .Set(0x15, 0, 0, c.period_s)
            .Set(0x16, 0, 0, c.watch_configured)
            .Set(0x17, 0, 0, c.watch_period_s);
        ASSERT_TRUE(Load(b));
    }

    // A storage boot; `before` runs ahead of the modules' start (settings
    // items as a previous run left them), then the start as the host runs
    // it (initialisation, start flag, start), then the body.
    static void Run(std::function<void()> before, std::function<void()> body, uint32_t start_flag = 0) {
        static std::function<void()> s_before;
        static std::function<void()> s_body;
        static uint32_t s_flag;
        s_before = std::move(before);
        s_body = std::move(body);
        s_flag = start_flag;
        perstest::WithStore([] {
            TRKAPP_PeriodicResetForTest();
            TRKAPP_WatchResetForTest();
            LOC_ZonesResetForTest();
            SCI_EventsResetForTest();
            SCI_LinkResetForTest();
            TRKAPP_OptionsWatchResetForTest();
            if (s_before) s_before();
            TRKAPP_PeriodicFeatureInit();
            TRKAPP_SetStartFlag(s_flag);
            TRKAPP_ReloadFeatureConfig();
            s_body();
            TRKAPP_PeriodicResetForTest();
            TRKAPP_WatchResetForTest();
        });
    }
    static void Run(std::function<void()> body) { Run(nullptr, std::move(body)); }
};

}  // namespace featuretest
