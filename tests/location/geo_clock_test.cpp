// The MMI's clock services: the clock set request's bytes for each mode and
// hour format, and the clock answer that asks a shown clock screen to read
// the clock again.
#include <gtest/gtest.h>

#include <vector>

#include "location/geo_clock.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/mmi/uimmi_display_support.h"

namespace {

constexpr uint32_t kBody = sizeof(OS_Message) + 4;

TEST(GeoClock, SetRequestCarriesWhatAndTheTwentyFourHourFields) {
    const auto r = displaytest::OnDisplay([] {
        GEO_ClockResetForTest();
        struct Case {
            const char* what;
            uint32_t mode;
            GEO_ClockTime time;
            uint32_t what_word;
            uint8_t hour;
        };
        const GEO_ClockDate date{29, 2, 2028, 2};
        const Case cases[] = {
            {"time only, 24-hour", GEO_SET_TIME, {17, 5, 33, GEO_HOURS_24, 0}, 0, 17},
            {"time only, 12 PM", GEO_SET_TIME, {12, 5, 0, GEO_HOURS_12, 1}, 0, 12},
            {"date and time, 12 AM", GEO_SET_DATE_AND_TIME, {12, 5, 0, GEO_HOURS_12, 0}, 2, 0},
            {"date only", GEO_SET_DATE, {3, 5, 0, GEO_HOURS_12, 1}, 1, 15},
        };
        for (const Case& c : cases) {
            GEO_RequestClockSet(c.mode, &c.time, &date);
            const auto sent = displaytest::SentToPers();
            ASSERT_EQ(sent.size(), 1u) << c.what;
            const uint8_t* p = sent[0].data();
            EXPECT_EQ(displaytest::Number(sent[0]), GEO_MSG_CLOCK_SET) << c.what;
            EXPECT_EQ(sent[0].size(), GEO_CLOCK_SET_BYTES) << c.what;
            EXPECT_EQ(be::Get32(p + kBody), c.what_word) << c.what;
            EXPECT_EQ(p[kBody + 4], c.hour) << c.what;
            EXPECT_EQ(p[kBody + 5], 5) << c.what;
            EXPECT_EQ(p[kBody + 6], 0) << c.what << ": seconds start at 0";
            EXPECT_EQ(p[kBody + 8], 29) << c.what;
            EXPECT_EQ(p[kBody + 9], 2) << c.what;
            EXPECT_EQ(be::Get16(p + kBody + 10), 28) << c.what << ": years since 2000";
        }
        // Another mode, or a date request without a date, posts nothing.
        const GEO_ClockTime t{1, 2, 0, GEO_HOURS_24, 0};
        GEO_RequestClockSet(0, &t, &date);
        GEO_RequestClockSet(GEO_SET_DATE, &t, nullptr);
        EXPECT_TRUE(displaytest::SentToPers().empty());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(GeoClock, AValidClockAnswerRefreshesTheClockScreen) {
    const auto r = displaytest::OnDisplay([] {
        for (const uint8_t valid : {uint8_t{0}, uint8_t{1}}) {
            std::vector<uint8_t> m(32);
            auto* h = reinterpret_cast<OS_Message*>(m.data());
            h->length = 32;
            h->number = GEO_MSG_CLOCK_ANSWER;
            m[kBody + 16] = valid;
            GEO_HandleTimeUpdate(h);
            std::vector<uint16_t> events;
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&events](OS_Message* e) { events.push_back(e->number); });
            EXPECT_EQ(events, valid ? std::vector<uint16_t>{GEO_EVENT_CLOCK_REFRESH} : std::vector<uint16_t>{});
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace
