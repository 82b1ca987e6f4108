// The DSP configuration switch sent at the radio side's start: message 119
// with the switch's bit, nothing without all the databases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/service_routines.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace service_routines_test {

namespace {

using namespace dsptest;

// Builds on the database fixture without loading anything itself, so a test that skips
// LoadWithSwitch runs with no database present.
class ServiceRoutines : public dbtest::DbFixture {
protected:
    // Parses the embedded default configuration, overwrites one cell with the switch and loads the
    // image of each database, so the sender finds them all. A failed ASSERT returns from this
    // helper only, not from the calling test.
    void LoadWithSwitch(uint32_t on) {
        codeplug::Config c;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(),
                                          c, errors));
        c.tables[1][0x26].cells[{0x23, 0}] = {on};
        for (uint32_t db = 0; db < DB_COUNT; ++db) ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db)));
    }
};

// Lets the DSP link carry what was sent.
void Pump(int ticks) {
    for (int i = 0; i < ticks; ++i) Settle(1);
}

// Keeps the order and the duplicates of the requests, so a size of 1 also proves that the message
// was not sent twice.
std::vector<std::vector<uint16_t>> Sent119() {
    std::vector<std::vector<uint16_t>> out;
    for (const auto& q : Dsp().requests()) {
        if (q.id == CP_DSP_CONFIG_MESSAGE) out.push_back(Words(q));
    }
    return out;
}

TEST_F(ServiceRoutines, DspConfigFlagCarriesTheSwitch) {
    for (uint32_t on : {1u, 0u}) {
        LoadWithSwitch(on);
        // Static so that the captureless lambda can read it. The assignment is separate because a
        // static initialiser would run once and leave 1 in place for the second pass, which needs
        // 0.
        static uint32_t expected;
        expected = on;
        const Result r = OnDsp([] {
            CP_SendDspConfigFlag();
            Pump(50);
            const auto sent = Sent119();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], std::vector<uint16_t>{static_cast<uint16_t>(expected)});
        });
        EXPECT_FALSE(r.fatal) << on;
    }
}

TEST_F(ServiceRoutines, NothingSentWithoutEveryDatabase) {
    const Result r = OnDsp([] {
        CP_SendDspConfigFlag();  // nothing loaded
        Pump(50);
        EXPECT_TRUE(Sent119().empty());
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace service_routines_test
