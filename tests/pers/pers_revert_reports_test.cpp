// Revert-channel position reports: the four-slot table and its refusals,
// the progress of a report's channel operation, the report's bytes and
// header as call processing sends them on the FFSK link, the channel
// choice, the link's report settings, and the short requests received over
// FFSK data (directly and through the message layer).
#include "pers/pers_revert_reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pers/pers_host.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tests/pers/pers_position_support.h"

namespace pers_revert_reports_test {

namespace {

using namespace postest;

// ---- completions and context ends, in order
std::vector<std::pair<int, int>> g_done;  // (client, flag)
std::vector<uint32_t> g_ends;

template <int N>
void Done(uint8_t flag) {
    g_done.emplace_back(N, flag);
}
// Call processing's context ends, recorded on the way.
bool End(uint32_t reason) {
    g_ends.push_back(reason);
    return CP_EndContext(reason);
}

class RevertReports : public PositionFixture {
protected:
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        PositionFixture::Run([] {
            g_done.clear();
            g_ends.clear();
            PERS_SetEndContextForTest(End);
            b();
        });
    }
};

uint32_t State(uint32_t slot) { return PERS_GetReportSlotForTest(slot)->state; }

// Progress code n of a slot's channel operation (0x1420), as the
// operation posts it.
void Progress(uint16_t slot, uint32_t code) {
    uint8_t m[16] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, PERS_MSG_REPORT_PROGRESS, OS_MSG_KIND_QUEUED};
    be::Put16(m + 8, slot);
    be::Put32(m + 12, code);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
    Pump();
}

std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The reports call processing sent on the link: their byte counts, and the
// bytes of the last one.
std::vector<uint16_t> SentCounts() {
    std::vector<uint16_t> out;
    for (const auto& m : jobtest::LinkSends()) out.push_back(jobtest::SendCount(m));
    return out;
}

// Three requests fill slots 0..2; a fourth fails at once through slot 3
// with completion 0 and leaves the others (and call processing's context)
// alone. The three reports wait in call processing for the channel, then
// run one after the other: each sent on the link, done, its context ended
// (9); a freed slot takes the next request.
TEST_F(RevertReports, FourthConcurrentRequestIsRefusedAlone) {
    Run([] {
        jobtest::Held() = true;  // the channel activity does not come up yet
        PERS_StartRequest(Done<0>, 0, 0, 0, nullptr);
        PERS_StartRequest(Done<1>, 0, 0, 0, nullptr);
        PERS_StartRequest(Done<2>, 0, 0, 0, nullptr);
        PERS_StartRequest(Done<3>, 0, 0, 0, nullptr);
        for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(State(s), PERS_SLOT_QUEUED) << s;
        Pump();
        EXPECT_EQ(g_done, (std::vector<std::pair<int, int>>{{3, 0}}));
        EXPECT_TRUE(g_ends.empty()) << "a refusal has no channel operation to end";
        for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(State(s), PERS_SLOT_STARTED) << s;
        EXPECT_EQ(CP_GetContextType(), CP_CTX_TYPE_REVERT);
        EXPECT_EQ(CP_QueuedContextCount(), 2u);
        EXPECT_TRUE(SentCounts().empty());

        jobtest::Held() = false;
        jobtest::AnswerReady();
        Pump();
        EXPECT_EQ(g_done, (std::vector<std::pair<int, int>>{{3, 0}, {0, 1}, {1, 1}, {2, 1}}));
        EXPECT_EQ(g_ends, (std::vector<uint32_t>{9, 9, 9}));
        // No position yet: each body ends after its channel bytes (8 + 3).
        EXPECT_EQ(SentCounts(), (std::vector<uint16_t>{11, 11, 11}));
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(State(s), PERS_SLOT_FREE) << s;

        PERS_StartRequest(Done<4>, 0, 0, 0, nullptr);
        EXPECT_EQ(State(0), PERS_SLOT_QUEUED);
        Pump();
        EXPECT_EQ(g_done.back(), (std::pair<int, int>{4, 1}));
        EXPECT_EQ(SentCounts().size(), 4u);
    });
}

// Progress codes in the order they come, from a started slot whose report
// waits in call processing for its channel: the final state, the
// completions and call processing's context ends.
TEST_F(RevertReports, ProgressFinishesTheSlotOnlyFromTheRightState) {
    struct Case {
        const char* what;
        std::vector<uint32_t> codes;
        uint32_t state;
        std::vector<std::pair<int, int>> done;
        std::vector<uint32_t> ends;
    };
    const Case cases[] = {
        {"started, done", {0, 2}, PERS_SLOT_FREE, {{0, 1}}, {9}},
        {"done without started", {2}, PERS_SLOT_STARTED, {}, {}},
        {"failed before start", {1}, PERS_SLOT_FREE, {{0, 0}}, {8}},
        {"failed once running: ignored", {0, 1}, PERS_SLOT_RUNNING, {}, {}},
        {"aborted before start", {3}, PERS_SLOT_FREE, {{0, 0}}, {8}},
        {"aborted while running", {0, 3}, PERS_SLOT_FREE, {{0, 0}}, {8}},
        {"done twice: one completion", {0, 2, 2}, PERS_SLOT_FREE, {{0, 1}}, {9}},
    };
    for (const Case& c : cases) {
        Run([&] {
            jobtest::Held() = true;
            PERS_StartRequest(Done<0>, 0, 0, 0, nullptr);
            Pump();
            ASSERT_EQ(State(0), PERS_SLOT_STARTED) << c.what;
            for (uint32_t code : c.codes) Progress(0, code);
            EXPECT_EQ(State(0), c.state) << c.what;
            EXPECT_EQ(g_done, c.done) << c.what;
            EXPECT_EQ(g_ends, c.ends) << c.what;
        });
    }
}

// The report: header then the position formatted for the revert channel,
// 17 or 19 bytes; the request's header or the configured default.
TEST_F(RevertReports, ReportCarriesTheHeaderAndTheFormattedPosition) {
    Run([] {
        const GPS_Position p = SamplePosition();
        GPS_SetPositionForTest(&p);
        struct Case {
            uint32_t long_form;
            const char* header;
            uint16_t length;
            const char* sent_header;
        };
        const Case cases[] = {
            {1, nullptr, 27, "00000000"},
            {0, nullptr, 25, "00000000"},
            {1, "ABCD1234", 27, "ABCD1234"},
        };
        for (const Case& c : cases) {
            const auto* h = reinterpret_cast<const uint8_t*>(c.header);
            jobtest::ChannelRequests().clear();
            PERS_StartRequest(Done<0>, 1, c.long_form, h != nullptr, h);
            Pump();
            // Sent on the revert channel (revert mode 1: the current one).
            ASSERT_FALSE(jobtest::ChannelRequests().empty());
            EXPECT_EQ(jobtest::ChannelRequests().front(), DB_GetParam010701(kRevertChannel));
            ASSERT_FALSE(SentCounts().empty());
            EXPECT_EQ(SentCounts().back(), c.length);
            const std::string sent = jobtest::LinkText(c.length);
            EXPECT_EQ(sent.substr(0, 8), c.sent_header);
            // The position formatter's bytes follow the header.
            LOC_PositionRecord rec{};
            rec.position = p;
            uint8_t want[19];
            uint32_t n = c.length - 8u;
            GPSLINK_FormatPosition(&rec, want, &n, kRevertChannel);
            EXPECT_EQ(sent.substr(8), std::string(reinterpret_cast<const char*>(want), n));
            EXPECT_EQ(State(0), PERS_SLOT_FREE);  // done
        }
        EXPECT_FALSE(PERS_IsReportKindZero());
        EXPECT_FALSE(Reported(PERS_ERR_NO_HEADER));
        PERS_StartRequest(Done<0>, 0, 0, 1, nullptr);  // a header promised but not given
        Pump();
        EXPECT_TRUE(Reported(PERS_ERR_NO_HEADER));
        EXPECT_EQ(jobtest::LinkText(8), "00000000");
        EXPECT_TRUE(PERS_IsReportKindZero());
    });
}

// Kinds 3..5 report on the data services' channel, others on the current
// channel; a channel without revert channel, an unknown channel or no data
// channel fails the report through progress 1. A report sent moves the
// radio to its revert channel, goes on the link and is done.
TEST_F(RevertReports, ChannelChoiceAndItsFailures) {
    struct Case {
        const char* what;
        uint32_t kind;
        uint16_t current;
        uint16_t data_channel;
        bool sent;
    };
    const Case cases[] = {
        {"kind 0 on the current channel", 0, kRevertChannel, 0xFFFF, true},
        {"current channel without revert channel", 0, kNoRevertChannel, 0xFFFF, false},
        {"no current channel", 2, 0xFFFF, 0xFFFF, false},
        {"kind 4 on the data channel", 4, kNoRevertChannel, kRevertChannel, true},
        {"kind 3 without data channel", 3, kRevertChannel, 0xFFFF, false},
        {"kind 5 on a data channel without revert channel", 5, kRevertChannel, kNoRevertChannel, false},
    };
    for (const Case& c : cases) {
        Run([&] {
            CP_SetDefaultChannel(c.current);
            RDS_SetDataChannelForTest(c.data_channel);
            jobtest::ChannelRequests().clear();
            PERS_StartRequest(Done<0>, c.kind, 1, 0, nullptr);
            Pump();
            EXPECT_EQ(SentCounts().size(), c.sent ? 1u : 0u) << c.what;
            if (c.sent) {
                // Revert mode 1 of the reporting channel: the revert channel is
                // the current one.
                ASSERT_FALSE(jobtest::ChannelRequests().empty()) << c.what;
                EXPECT_EQ(jobtest::ChannelRequests().front(), DB_GetParam010701(c.current)) << c.what;
                EXPECT_EQ(g_done, (std::vector<std::pair<int, int>>{{0, 1}})) << c.what;
                EXPECT_EQ(g_ends, std::vector<uint32_t>{9}) << c.what;
                EXPECT_EQ(State(0), PERS_SLOT_FREE) << c.what;
            } else {
                EXPECT_EQ(g_done, (std::vector<std::pair<int, int>>{{0, 0}})) << c.what;
                EXPECT_EQ(g_ends, std::vector<uint32_t>{8}) << c.what;
                EXPECT_EQ(State(0), PERS_SLOT_FREE) << c.what;
            }
        });
    }
}

// Short requests over the air: the shape decides; the answer is a report
// of kind 2 after the configured delay (0x014511 = 10: 100 ms).
class ShortRequests : public RevertReports {
protected:
    void Settings(trktest::TrunkedConfig& c) override {
        c.Set(0x014511, 0, {10});
    }
};

TEST_F(ShortRequests, ShapeDecidesAndTheAnswerFollowsTheDelay) {
    struct Case {
        const char* what;
        Bytes data;
        uint32_t taken;
        uint32_t flags;  // bit 0 A, bit 1 B
        uint16_t length;  // of the answer report, 0 none
        const char* header;
    };
    const Case cases[] = {
        // No position: the body ends after its channel bytes (8 + 5 long, 8 + 3 short).
        {"0x01: long form, default header", {0x01}, 1, 2, 13, "00000000"},
        {"0x00: short form", {0x00}, 1, 2, 11, "00000000"},
        {"0x09 and 8 bytes: their header", {0x09, 'H', 'E', 'A', 'D', 'E', 'R', '0', '1'}, 1, 2, 13, "HEADER01"},
        {"bit 3 with one byte", {0x09}, 0, 0, 0, nullptr},
        {"no bit 3 with nine bytes", {0x01, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, 0, nullptr},
        {"two bytes", {0x01, 0x01}, 0, 0, 0, nullptr},
        {"bit 7: flag A", {0x81}, 1, 1, 0, nullptr},
        {"empty", {}, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Run([&] {
            EXPECT_EQ(PERS_HandleShortData(c.data.data(), static_cast<uint32_t>(c.data.size()), 0, 0), c.taken)
                << c.what;
            EXPECT_EQ(PERS_GetLinkFlagsForTest(), c.flags) << c.what;
            const std::vector<Bytes> early = Wait(50);
            EXPECT_EQ(Numbered(early, PERS_EVT_LINK_FLAG_A).size(), c.flags & 1u) << c.what;
            EXPECT_TRUE(SentCounts().empty()) << c.what << ": before the delay";
            Wait(100);
            if (c.length == 0) {
                EXPECT_TRUE(SentCounts().empty()) << c.what;
                return;
            }
            ASSERT_EQ(SentCounts().size(), 1u) << c.what;
            EXPECT_EQ(SentCounts()[0], c.length) << c.what;
            EXPECT_FALSE(PERS_IsReportKindZero()) << c.what;  // kind 2
            EXPECT_EQ(jobtest::LinkText(8), c.header) << c.what;
        });
    }
}

// A query text (type 2, subtype 6) of up to 14 bytes goes on as 0x1423;
// a longer one is dropped, but taken.
TEST_F(ShortRequests, QueryTextsAreForwardedUpTo14Bytes) {
    Run([] {
        const char* text = "ABCDE,12AB34CD";
        EXPECT_EQ(PERS_HandleShortData(reinterpret_cast<const uint8_t*>(text), 14, 2, 6), 1u);
        std::vector<Bytes> q = Numbered(Pump(), PERS_MSG_QUERY_TEXT);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].size(), 24u);
        EXPECT_EQ(Text(q[0].data() + 8, 14), text);
        EXPECT_EQ(be::Get16(q[0].data() + 22), 14u);
        const uint8_t long_text[15] = {'A', 'B', 'C', 'D', 'E', ',', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
        EXPECT_EQ(PERS_HandleShortData(long_text, sizeof long_text, 2, 6), 1u);
        EXPECT_TRUE(Numbered(Pump(), PERS_MSG_QUERY_TEXT).empty());
        // Type 2 with another subtype is a short request like any other.
        const uint8_t one = 0x00;
        EXPECT_EQ(PERS_HandleShortData(&one, 1, 2, 5), 1u);
        EXPECT_EQ(PERS_GetLinkFlagsForTest(), 2u);
    });
}

// The short request through the FFSK message layer's link path: the layer
// resets its record only when the service took the message.
FMSG_MsgRecord g_record;
std::string g_layer;
const FMSG_DataService kLayerService = {
    [] { return uint32_t{1}; },
    [](char* text8) { std::memcpy(text8, "12345678", 8); },
    [] { return uint16_t{0}; },
    nullptr,
    nullptr,
    [](FMSG_MsgRecord* r, const uint16_t*, uint32_t, uint32_t) {
        *r = g_record;
        return true;
    },
    nullptr,
    [](FMSG_MsgRecord*) { g_layer += "reset "; },
    nullptr,
    nullptr,
};

TEST_F(ShortRequests, LinkPathThroughTheMessageLayer) {
    struct Case {
        const char* what;
        Bytes text;  // after the layer's three bytes
        const char* layer;
    };
    const Case cases[] = {
        {"a short request: taken", {0x01}, "reset "},
        {"a malformed one: left", {0x09}, ""},
    };
    for (const Case& c : cases) {
        Run([&] {
            FMSG_ResetForTest();
            FMSG_SetDataService(&kLayerService);
            PERS_RegisterLinkService();
            FMSG_SetLinkModeForTest(3);
            g_layer.clear();
            g_record = FMSG_MsgRecord{};
            std::memcpy(g_record.address, "12345678", 8);
            g_record.length = static_cast<uint16_t>(3 + c.text.size());
            std::memcpy(g_record.text + 3, c.text.data(), c.text.size());
            const uint16_t frame[] = {8, 0x7301, 0x4142, 0x4344, 0x4546, 0};
            FMSG_RouteBlock(8, frame, 1, 0, FMSG_INJECTED);
            EXPECT_EQ(g_layer, c.layer) << c.what;
            FMSG_ResetForTest();
        });
    }
}

// The link's configuration load reads the report settings; without
// database 1 the defaults stand.
class ReportSettings : public RevertReports {
protected:
    void Settings(trktest::TrunkedConfig& c) override {
        c.Set(0x014510, 0, {1});
        c.Set(0x014502, 0, {4});
        c.Set(0x014509, 0, {7});
        c.Set(0x014511, 0, {25});
        c.Set(0x014514, 0, {1});
        c.Set(0x014515, 0, {1});
        c.Apply("0x01450B = \"AB12\"\n");
    }
};

TEST_F(ReportSettings, LoadedFromTheDatabaseOrDefaults) {
    Run([] {
        uint8_t flag = 9;
        EXPECT_EQ(PERS_GetRevertChannel(&flag), DB_GetParam010701(4));
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(PERS_GetReportTiming(), 35u);
        EXPECT_EQ(PERS_GetAnswerDelay(), 250u);
        EXPECT_STREQ(PERS_GetDefaultHeader(), "AB12");
        EXPECT_EQ(PERS_GetQueryTimeout(), 20000u);
        EXPECT_TRUE(PERS_ReadFlag14514());
        EXPECT_TRUE(PERS_ReadFlag14515());
    });
    // Database 1 gone: the class emptied, nothing loaded.
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_LoadAll(1);
    Run([] {
        ASSERT_FALSE(DB_IsLoaded(1));
        uint8_t flag = 9;
        EXPECT_EQ(PERS_GetRevertChannel(&flag), 0u);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(PERS_GetReportTiming(), 500u);
        EXPECT_EQ(PERS_GetAnswerDelay(), 0u);
        EXPECT_STREQ(PERS_GetDefaultHeader(), "00000000");
        EXPECT_FALSE(PERS_ReadFlag14514());
        EXPECT_FALSE(PERS_ReadFlag14515());
        // A received request without database: not answered, nothing stops.
        const uint8_t one = 0x01;
        EXPECT_EQ(PERS_HandleShortData(&one, 1, 0, 0), 0u);
    });
}

}  // namespace

}  // namespace pers_revert_reports_test
