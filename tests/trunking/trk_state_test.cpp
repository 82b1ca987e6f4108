// The trunking core's current state on a real settings store: saves only on
// a change, item 14's image and its reading after a restart, the stored
// candidates of a network without slots; the exclusion list; the
// "CURRENT CHAN=" trace line and the site history; the site messages to the
// "PERS task" byte for byte; the channel-status record and the quality
// crossings.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "callproc/audio/cp_rf_tracker.h"
#include "mpt1327/stack/mpt_common.h"
#include "pers/pers_rxgate.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/nv_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/core/trk_acq.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace trk_state_test {

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
    uint16_t number;
    Bytes body;
};

// What the "PERS task" had queued: call-messages are run (saves among
// them) and counted, other messages collected.
struct PersTurn {
    unsigned calls = 0;
    std::vector<Sent> messages;
    // The bodies of the messages with that number.
    std::vector<Bytes> Bodies(uint16_t number) const {
        std::vector<Bytes> v;
        for (const Sent& s : messages) {
            if (s.number == number) v.push_back(s.body);
        }
        return v;
    }
};

PersTurn RunPers() {
    PersTurn t;
    const unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        t.messages.push_back(Sent{m->number, Bytes(b + sizeof(OS_Message), b + m->length)});
    });
    t.calls = n - static_cast<unsigned>(t.messages.size());
    return t;
}

// The decode-quality window filled with `bad` bad frames of 32:
// 625 x (32 - bad) / 2.
void SetDecodeQuality(uint32_t bad) {
    TRK_StopQualityWindow();
    TRK_StartQualityWindow();
    for (uint32_t i = 0; i < 32; ++i) TRK_RecordDecodeSample(i < bad ? 0 : 1);
}

Bytes NodeBlock() {
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    return {node, sub, node, sub};
}

// Bytes at offsets of a zero-filled image.
Bytes Image(size_t size, std::initializer_list<std::pair<size_t, Bytes>> parts) {
    Bytes b(size, 0);
    for (const auto& [offset, bytes] : parts) std::copy(bytes.begin(), bytes.end(), b.begin() + offset);
    return b;
}

class TrkState : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        NV_ResetForTest();
        TrunkedDbFixture::TearDown();
    }

    // A storage boot on a fresh flash with the "PERS task" and "CP task"
    // queues run by the test; the modules at their start values and the
    // network index set.
    void OnRadio(std::function<void()> body, uint32_t network = trktest::kTier3Network) {
        NV_ResetForTest();
        nvtest::FreshDevice();
        static std::function<void()> run;
        static uint32_t index;
        run = std::move(body);
        index = network;
        const plat::RunEnd end = nvtest::Boot([] {
            nvtest::StartStore();
            // "IO_HI" takes the level module's measurement restarts.
            for (uint32_t id : {OS_TASK_PERS, OS_TASK_CP, OS_TASK_MAP27, OS_TASK_IO_HI}) boardstart::InitTaskQueue(id);
            TRK_StateResetForTest();
            TRK_LevelResetForTest();
            TRK_AcqResetForTest();
            TRK_HuntResetForTest();
            TRK_CandidatesResetForTest();
            MAP27_ResetForTest();
            TRK_TraceResetForTest();
            TRKAPP_PostsResetForTest();
            PERS_RxGateResetForTest();
            STANDIN_Reset();
            SYSERR_ResetForTest();
            MPT_CcFilterFlag = 0;
            // No trunking protocol active (an earlier test may have left
            // MPT1327 active, whose operations need its network loaded).
            TRK_SetServiceKind(0);
            TRK_SetCurrentNetwork(index);
            run();
            RunPers();
            nvtest::WaitWrites();
        });
        EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
        EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().info;
    }
};

Bytes Item14() {
    Bytes b(TRK_STATE_BYTES);
    EXPECT_TRUE(NV_ReadItem(TRK_STATE_ITEM, b.data(), TRK_STATE_BYTES));
    return b;
}

TEST_F(TrkState, CurrentPairIsSavedOnlyWhenItChanges) {
    OnRadio([] {
        TRK_SetCurrentChannelPair(0x0155, TRK_PROTOCOL_MPT1327);
        EXPECT_EQ(RunPers().calls, 1u);
        TRK_SetCurrentChannelPair(0x0155, TRK_PROTOCOL_MPT1327);
        EXPECT_EQ(RunPers().calls, 0u) << "same pair";
        TRK_SetCurrentChannelPair(0x0155, TRK_PROTOCOL_DMR_TIER3);
        EXPECT_EQ(RunPers().calls, 1u) << "new attribute only";
        EXPECT_EQ(Item14()[2], TRK_PROTOCOL_DMR_TIER3);
        // The trace switch word: set once marks it set; the same word again
        // saves nothing.
        EXPECT_TRUE(TRK_IsTraceSwitchUnset());
        TRK_SetTraceSwitches(0);
        EXPECT_EQ(RunPers().calls, 1u) << "word 0, first set";
        EXPECT_FALSE(TRK_IsTraceSwitchUnset());
        TRK_SetTraceSwitches(0);
        TRK_SetAllowedFlag(0);
        EXPECT_EQ(RunPers().calls, 0u);
    });
}

TEST_F(TrkState, Item14ImageAndItsReadingAfterARestart) {
    OnRadio([] {
        TRK_SetCurrentChannelPair(0x4123, TRK_PROTOCOL_DMR_TIER3);
        TRK_SetAllowedFlag(1);
        const TRK_SystemPair pair{0x1234, 0x5678, 0x9ABCDEF0};
        TRK_SetCurrentSystemPair(&pair);
        TRK_SetCurrentSystemByte(0xFFFF);
        TRK_SetCurrentSystemHalf2(0x0102);
        TRK_SetTraceSwitches(0x0106);
        const TRK_StoredCandidate stored[] = {{0x0155, 1}, {0x4002, 0}};
        TRK_SetStoredCandidates(stored, 2);
        EXPECT_EQ(RunPers().calls, 7u);

        const Bytes golden = Image(TRK_STATE_BYTES, {
                                                        {0, {0x41, 0x23, 0x02, 0x00, 0x01}},
                                                        {8, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
                                                        {16, {0xFF, 0xFF, 0x01, 0x02, 0x01, 0x06, 0x01}},
                                                        {24, {0x01, 0x55, 0x00, 0x01, 0x40, 0x02, 0x00, 0x00}},
                                                    });
        EXPECT_EQ(Item14(), golden);

        // A restart: the settings file read again, the module at its start.
        nvtest::WaitWrites();
        nvtest::Reload();
        TRK_StateResetForTest();
        TRK_LoadCurrentState();
        const TRK_ChannelPair p = TRK_GetCurrentChannelPair();
        EXPECT_EQ(p.channel, 0x4123);
        EXPECT_EQ(p.flag, TRK_PROTOCOL_DMR_TIER3);
        EXPECT_EQ(TRK_GetCurrentChannel12(), 0x123);
        EXPECT_EQ(TRK_GetAllowedFlag(), 1);
        const TRK_SystemPair s = TRK_GetCurrentSystemPair();
        EXPECT_EQ(s.code, 0x1234);
        EXPECT_EQ(s.second, 0x5678);
        EXPECT_EQ(s.word, 0x9ABCDEF0u);
        EXPECT_EQ(TRK_GetCurrentSystemHalf(), 0xFFFF);
        EXPECT_EQ(TRK_GetSecondSystemHalf(), 0x0102);
        EXPECT_EQ(TRK_GetTraceSwitches(), 0x0106);
        EXPECT_FALSE(TRK_IsTraceSwitchUnset());
        EXPECT_TRUE(TRK_IsTraceSwitch1On());
        EXPECT_TRUE(TRK_IsCodewordTraceOn());
        EXPECT_FALSE(TRK_IsHuntTraceOn());
        EXPECT_TRUE(TRK_IsTraceSwitch8On());
        EXPECT_EQ(TRK_GetStoredCandidate(1).channel, 0x4002);
        EXPECT_EQ(TRK_GetStoredCandidate(0).preferred, 1);

        // Read once per run: a later change of the item behind the module's
        // back is not taken up.
        ASSERT_TRUE(NV_Begin());
        NV_ResetItem(TRK_STATE_ITEM);
        NV_Commit(nullptr);
        TRK_LoadCurrentState();
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, 0x4123);

        // Unknown system: code 0x8000 and word 2, the middle half kept.
        TRK_SetSystemUnknown();
        const TRK_SystemPair u = TRK_GetCurrentSystemPair();
        EXPECT_EQ(u.code, 0x8000);
        EXPECT_EQ(u.second, 0x5678);
        EXPECT_EQ(u.word, 2u);
    });
}

// Network index 5 is a valid selection, but item 14 has slots for 0..3
// only: nothing is kept and every slot reads empty, and the slots of the
// other networks stay as they were.
class TrkStateFifthNetwork : public TrkState {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Apply("0x016A04[2] = 5\n"); }
};

TEST_F(TrkStateFifthNetwork, StoredCandidatesAreNotKept) {
    OnRadio(
        [] {
            if (TRK_GetCurrentNetwork() != 5) GTEST_SKIP() << "the network index is a placeholder here";
            TRK_SetCurrentChannelPair(0x0155, TRK_PROTOCOL_MPT1327);
            EXPECT_EQ(RunPers().calls, 1u);
            const Bytes before = Item14();
            TRK_StoredCandidate stored[TRK_STORED_CANDIDATES];
            for (uint32_t i = 0; i < TRK_STORED_CANDIDATES; ++i) stored[i] = {static_cast<uint16_t>(0x100 + i), 1};
            TRK_SetStoredCandidates(stored, TRK_STORED_CANDIDATES);
            EXPECT_EQ(RunPers().calls, 0u);
            EXPECT_EQ(Item14(), before);
            for (uint32_t i : {0u, 19u, 20u}) {
                EXPECT_EQ(TRK_GetStoredCandidate(i).channel, TRK_CANDIDATE_EMPTY) << i;
                EXPECT_EQ(TRK_GetStoredCandidate(i).preferred, 0) << i;
            }
        },
        5);
}

TEST_F(TrkState, NinthExcludedChannelStartsTheListAgain) {
    OnRadio([] {
        EXPECT_TRUE(TRK_IsChannelAllowed(0x0101));
        for (uint16_t c = 0x0101; c <= 0x0108; ++c) TRK_MarkChannelAllowed(0, c);
        EXPECT_FALSE(TRK_IsChannelAllowed(0x4101)) << "low 12 bits count";
        TRK_MarkChannelAllowed(0, 0x0105);  // listed already: unchanged
        TRK_MarkChannelAllowed(0, 0x0109);
        for (uint16_t c = 0x0101; c <= 0x0108; ++c) EXPECT_TRUE(TRK_IsChannelAllowed(c)) << c;
        EXPECT_FALSE(TRK_IsChannelAllowed(0x0109));
        TRK_MarkChannelAllowed(1, 0x0109);
        EXPECT_TRUE(TRK_IsChannelAllowed(0x0109));
        // A listed channel taken off frees its entry for the next one.
        TRK_MarkChannelAllowed(0, 0x0201);
        TRK_MarkChannelAllowed(0, 0x0202);
        TRK_MarkChannelAllowed(1, 0x0201);
        TRK_MarkChannelAllowed(0, 0x0203);
        EXPECT_TRUE(TRK_IsChannelAllowed(0x0201));
        EXPECT_FALSE(TRK_IsChannelAllowed(0x0202));
        EXPECT_FALSE(TRK_IsChannelAllowed(0x0203));
        EXPECT_TRUE(TRK_IsChannelAllowed(0)) << "channel number 0 is never listed";
        TRK_MarkChannelAllowed(0, 0);
        ASSERT_GE(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, TRK_ERR_EXCLUDE_CHANNEL_ZERO);
        TRK_ClearChannelList8();
        EXPECT_TRUE(TRK_IsChannelAllowed(0x0202));
    });
}

// The current channel in service: excluding it while it was allowed, or
// allowing it while it was not, is the NoActConn event (flag 0 / 1): its two
// trace lines (the second names the flag), the status-report reset and the
// preferred hunt (5).
TEST_F(TrkState, ExcludingTheCurrentChannelInServiceRaisesNoActConn) {
    struct Case {
        uint32_t state;
        uint8_t allowed_flag;
        uint8_t allowed;
        uint16_t channel;
        int event;  // -1 none
    };
    static const Case kCases[] = {
        {Svc_St, 1, 0, 0x4155, 0},          {Svc_Possible_St, 1, 0, 0x4155, 0},
        {Svc_St, 0, 1, 0x4155, 1},          {Svc_St, 0, 0, 0x4155, -1},
        {Svc_St, 1, 1, 0x4155, -1},         {Huntg_St, 1, 0, 0x4155, -1},
        {Svc_St, 1, 0, 0x8155, -1},  // the same number, not the current channel word
    };
    OnRadio([] {
        TRK_ResetOptionsForTest();
        TRK_SetTraceSwitches(TRK_TRACE_CHANNEL_STATUS);
        TRK_SetOptionBitsD(0x04);
        TRK_SetTraceLengthLimit(81);
        TRK_SetCurrentChannelPair(0x4155, TRK_PROTOCOL_DMR_TIER3);
        for (const Case& c : kCases) {
            TRK_ClearChannelList8();
            if (c.allowed != 0) TRK_MarkChannelAllowed(0, c.channel);
            TRK_SetAllowedFlag(c.allowed_flag);
            TRK_SetAcqStateForTest(c.state);
            RunPers();
            drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) { MAP27_TaskHandleMessage(m); });
            const uint32_t lines = MAP27_GetTraceLineCount();
            const uint32_t hunts = TRK_AcqHuntRequestsForTest(nullptr, nullptr, nullptr);
            const uint32_t resets = TRKAPP_StatusReportResetsForTest();

            TRK_MarkChannelAllowed(c.allowed, c.channel);
            drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) { MAP27_TaskHandleMessage(m); });
            uint32_t type = 0;
            const uint32_t new_hunts = TRK_AcqHuntRequestsForTest(&type, nullptr, nullptr) - hunts;
            const uint32_t new_resets = TRKAPP_StatusReportResetsForTest() - resets;
            std::vector<std::string> new_lines;
            for (uint32_t i = lines; i < MAP27_GetTraceLineCount() && i < MAP27_KEPT_LINES; ++i) {
                char text[MAP27_KEPT_LINE_BYTES + 1];
                const uint32_t n = MAP27_GetTraceLine(i, text, sizeof text);
                new_lines.emplace_back(text + TRK_TRACE_HEAD_BYTES, n - TRK_TRACE_HEAD_BYTES);
            }
            const std::string what = std::to_string(c.state) + " " + std::to_string(c.allowed_flag) +
                                     std::to_string(c.allowed);
            if (c.event < 0) {
                EXPECT_EQ(new_hunts, 0u) << what;
                EXPECT_EQ(new_resets, 0u) << what;
                EXPECT_TRUE(new_lines.empty()) << what;
            } else {
                EXPECT_EQ(new_hunts, 1u) << what;
                EXPECT_EQ(type, 5u) << what;
                EXPECT_EQ(new_resets, 1u) << what;
                const std::string state = TRK_GetAcqStateName(c.state);
                // The event's two lines; the hunt it asks for writes its own after them.
                if (new_lines.size() > 2) new_lines.resize(2);
                EXPECT_EQ(new_lines, (std::vector<std::string>{"NoActConn " + state + " \r",
                                                                (c.event == 1 ? "ActConn " : "NoActConn ") + state +
                                                                    " \r"}))
                    << what;
            }
            RunPers();
        }
        TRK_ResetOptionsForTest();
    });
}

// The trace lines the "MAP27 task" took (its messages run here), oldest
// first.
std::vector<std::string> TraceLines() { return trktest::AllTraceLines(); }

// The QoS journal records' kinds (the journal started on their type only).
std::vector<uint32_t> g_qos_kinds;
void StartQosJournal() {
    g_qos_kinds.clear();
    SMLOG_StartForTest(TRK_QOS_LOG_TYPE, [](SMLOG_RecordBuffer* r) {
        g_qos_kinds.push_back(r->data[SMLOG_HEADER_BYTES + 12]);
        SMLOG_ReleaseRecord(r);
    });
}

TEST_F(TrkState, CurrentChannelTraceLine) {
    OnRadio([] {
        TRK_SetTraceSwitches(TRK_TRACE_CHANNEL_STATUS);
        TRK_SetOptionBitsD(0x04);  // console tracing on
        TRK_SetTraceLengthLimit(TRK_TRACE_MAX_LINE);
        TRK_TraceChannelStatus(5, 0x12AB, 95, 1);
        TRK_TraceChannelStatus(5, 0x12AB, 98, 1);  // within 3 dB of the line's
        TRK_TraceChannelStatus(5, 0x12AB, 92, 1);
        TRK_TraceChannelStatus(5, 0x12AB, 99, 1);
        TRK_TraceChannelStatus(5, 0x12AC, 99, 1);
        TRK_TraceChannelStatus(0x4005, 0x12AC, 99, 0);  // not on the control channel: nothing
        TRK_TraceChannelStatus(0x4005, 0x12AC, 99, 1);
        TRK_TraceChannelStatus(0x8123, 0xBEEF, 140, 1);
        TRK_TraceChannelStatus(0xC00A, 0xBEEF, 140, 1);
        TRK_TraceChannelStatus(0x0FFF, 0xBEEF, 140, 1);
        const std::vector<std::string> expected = {
            "CURRENT CHAN=0005 SYS=12ab RSSI=-0095 ",  "CURRENT CHAN=0005 SYS=12ab RSSI=-0099 ",
            "CURRENT CHAN=0005 SYS=12ac RSSI=-0099 ",  "CURRENT CHAN=10005 SYS=12ac RSSI=-0099 ",
            "CURRENT CHAN=20291 SYS=beef RSSI=-0140 ", "CURRENT CHAN=30010 SYS=beef RSSI=-0140 ",
            "CURRENT CHAN=4095 SYS=beef RSSI=-0140 ",
        };
        // Each line as every trace line: "05 ", the time stamp, the text, " \r".
        std::vector<std::string> texts;
        for (const std::string& line : TraceLines()) {
            EXPECT_EQ(line.substr(0, 3), "05 ");
            EXPECT_EQ(line.substr(line.size() - 2), " \r");
            texts.push_back(line.substr(12, line.size() - 13));  // "05 ssss.mmm " ... "\r"
        }
        EXPECT_EQ(texts, expected);
        // The length limit applies to these lines as to all others.
        TRK_SetTraceLengthLimit(40);
        TRK_TraceChannelStatus(0x0101, 0xBEEF, 50, 1);
        EXPECT_EQ(TraceLines().size(), expected.size());
        TRK_SetTraceLengthLimit(TRK_TRACE_MAX_LINE);
        // Trace switch bit 1 off: no line.
        TRK_SetTraceSwitches(TRK_TRACE_CODEWORD);
        TRK_TraceChannelStatus(0x0100, 0xBEEF, 50, 1);
        EXPECT_EQ(TraceLines().size(), expected.size());
    });
}

// The site history message (0x1CE9) of the channels reported.
struct History {
    uint16_t count;
    uint16_t serving;
    std::vector<std::array<uint16_t, 3>> entries;  // {system, channel, level}
};
History Decode1CE9(const Bytes& b) {
    History h{be::Get16(b.data() + 4), be::Get16(b.data() + 6), {}};
    for (size_t i = 0; i < TRK_SITE_HISTORY_ENTRIES; ++i) {
        const uint8_t* e = b.data() + 8 + 6 * i;
        h.entries.push_back({be::Get16(e), be::Get16(e + 2), be::Get16(e + 4)});
    }
    return h;
}

TEST_F(TrkState, SiteHistoryFollowsTheReportedChannel) {
    OnRadio([] {
        // The last reported channel before the measurements: 0x0202.
        TRK_TraceChannelStatus(0x0202, 0x0B0B, 80, 1);
        RunPers();
        for (uint16_t c : {0x0201, 0x0202, 0x0203}) {
            TRK_RecordMeasurement(c, static_cast<int16_t>(-700 - c % 16), 3, static_cast<uint16_t>(0x0A00 + c % 16), 0,
                                  TRK_PROTOCOL_MPT1327, 0, 1);
        }
        // Every recorded sample sends the summary: the history grows by one.
        std::vector<Bytes> sent = RunPers().Bodies(TRK_MSG_SITE_HISTORY);
        ASSERT_EQ(sent.size(), 3u);
        for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(Decode1CE9(sent[i]).count, i + 1);
        History h = Decode1CE9(sent[2]);
        EXPECT_EQ(h.count, 3);
        EXPECT_EQ(h.serving, 1) << "the entry of the last reported channel";
        EXPECT_EQ(h.entries[2], (std::array<uint16_t, 3>{0x0A03, 0x0203, 703}));

        // Returning to a channel of the history moves only the serving index.
        TRK_TraceChannelStatus(0x0203, 0x0A03, 70, 1);
        sent = RunPers().Bodies(TRK_MSG_SITE_HISTORY);
        ASSERT_EQ(sent.size(), 1u);
        const History back = Decode1CE9(sent[0]);
        EXPECT_EQ(back.count, 3);
        EXPECT_EQ(back.serving, 2);
        EXPECT_EQ(back.entries, h.entries);
        // The same channel again sends nothing.
        TRK_TraceChannelStatus(0x0203, 0x0A03, 75, 1);
        EXPECT_TRUE(RunPers().Bodies(TRK_MSG_SITE_HISTORY).empty());

        // The first channel after a network change: a new history of one.
        TRK_SetCurrentNetwork(trktest::kMptNetwork);
        TRK_TraceChannelStatus(0x0055, 0x0C0C, 88, 1);
        sent = RunPers().Bodies(TRK_MSG_SITE_HISTORY);
        ASSERT_EQ(sent.size(), 1u);
        h = Decode1CE9(sent[0]);
        EXPECT_EQ(h.count, 1);
        EXPECT_EQ(h.serving, 0);
        EXPECT_EQ(h.entries[0], (std::array<uint16_t, 3>{0x0C0C, 0x0055, 880}));
        for (size_t i = 1; i < TRK_SITE_HISTORY_ENTRIES; ++i) {
            EXPECT_EQ(h.entries[i], (std::array<uint16_t, 3>{0, 0, 0}));
        }
    });
}

TEST_F(TrkState, SiteMessagesByteForByte) {
    OnRadio([] {
        const Bytes node = NodeBlock();
        // Nothing reported yet: 0x1CE8 not valid, 0x1CE6 without frequencies.
        TRK_ReportSite();
        TRK_ReportChannelFrequencies();
        PersTurn t = RunPers();
        ASSERT_EQ(t.messages.size(), 2u);
        EXPECT_EQ(t.Bodies(TRK_MSG_CURRENT_SITE)[0], Image(32, {{0, node}}));
        EXPECT_EQ(t.Bodies(TRK_MSG_CURRENT_FREQUENCIES)[0],
                  Image(20, {{0, {node[0], 0, node[0], 0}}, {4, {0, 0, 0, 10}}}));

        // The control channel carries its frequencies (detail 0).
        TRK_SetControlChannel(0x4155, 0, 0x1A2B3C4D, 0x0102A0B0);
        TRK_TraceChannelStatus(0x4155, 0x2BCD, 80, 1);
        RunPers();
        TRK_ReportSite();
        TRK_ReportChannelFrequencies();
        t = RunPers();
        EXPECT_EQ(t.Bodies(TRK_MSG_CURRENT_SITE)[0],
                  Image(32, {{0, node}, {4, {1}}, {12, {0x2B, 0xCD}}, {26, {0x41, 0x55}}}));
        EXPECT_EQ(t.Bodies(TRK_MSG_CURRENT_FREQUENCIES)[0],
                  Image(20, {{0, {node[0], 0, node[0], 0}},
                             {4, {0, 0, 0, 10, 0x1A, 0x2B, 0x3C, 0x4D, 0x01, 0x02, 0xA0, 0xB0}}}));

        // A channel without a system code is no valid site; the history
        // message names it as the serving entry.
        TRK_TraceChannelStatus(0x0077, 0, 101, 1);
        TRK_ReportSite();
        t = RunPers();
        EXPECT_EQ(t.Bodies(TRK_MSG_SITE_HISTORY)[0],
                  Image(44, {{0, node}, {4, {0, 1, 0, 0}}, {8, {0, 0, 0x00, 0x77, 0x03, 0xF2}}}));
        EXPECT_EQ(t.Bodies(TRK_MSG_CURRENT_SITE)[0], Image(32, {{0, node}, {26, {0x00, 0x77}}}));
    });
}

// Reads the last channel-status record posted to the application.
struct Status {
    uint16_t channel;
    uint32_t traffic;
    int16_t level;
    uint16_t quality;
    uint16_t recent;
    uint32_t kind;
    uint16_t system;
    uint8_t allowed;
    uint8_t report;
    bool operator==(const Status&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Status& s) {
    return o << std::hex << "{ch " << s.channel << ", traffic " << s.traffic << ", level " << std::dec << s.level
             << ", q " << s.quality << ", recent " << s.recent << ", kind " << s.kind << ", sys " << std::hex
             << s.system << ", allowed " << int(s.allowed) << ", report " << int(s.report) << "}";
}
Status LastStatus(Bytes* raw = nullptr) {
    uint8_t b[TRKAPP_CHANNEL_STATUS_SIZE];
    TRKAPP_LastChannelStatusForTest(b);
    if (raw != nullptr) raw->assign(b, b + sizeof b);
    return Status{be::Get16(b),      be::Get32(b + 4),  static_cast<int16_t>(be::Get16(b + 8)),
                  be::Get16(b + 10), be::Get16(b + 12), be::Get32(b + 16),
                  be::Get16(b + 20), b[22],             b[23]};
}

TEST_F(TrkState, ChannelStatusRecord) {
    struct Case {
        const char* what;
        uint8_t on_control, status_bit0, in_service, site_lock;
        uint32_t acq_state, hunt_status;
        Status expected;
    };
    // Control channel 0x4155 (allowed), traffic channel 0x0123 (excluded),
    // system 0x2BCD, level -95.5 dBm, qualities 8125 / 9600 / 7777.
    static const Case kCases[] = {
        {"in service", 1, 0, 1, 0, Svc_St, 0, {0x4155, 0, -95, 8125, 7777, 0, 0x2BCD, 1, 1}},
        {"in service, site lock", 1, 0, 1, 1, Svc_St, 0, {0x4155, 0, -95, 8125, 7777, 1, 0x2BCD, 1, 1}},
        {"service possible", 1, 0, 0, 0, Svc_Possible_St, 0, {0x4155, 0, -95, 8125, 7777, 3, 0x2BCD, 1, 1}},
        {"no service", 1, 0, 0, 0, Huntg_St, 0, {0x4155, 0, -95, 8125, 7777, 2, 0x2BCD, 1, 1}},
        {"hunting bit", 1, 1, 0, 0, Huntg_St, 0, {0, 0, -140, 8125, 7777, 2, 0, 1, 1}},
        {"hunting bit, site lock", 1, 1, 0, 1, Huntg_St, 0, {0x4155, 0, -140, 8125, 7777, 2, 0, 1, 1}},
        {"measuring, no service", 1, 0, 0, 0, BH_St, 2, {0x4155, 0, -95, 8125, 7777, 3, 0x2BCD, 1, 0}},
        {"measuring in service", 1, 0, 1, 0, BH_St, 2, {0x4155, 0, -95, 8125, 7777, 0, 0x2BCD, 1, 1}},
        {"traffic channel", 0, 1, 1, 1, Svc_St, 0, {0x0123, 1, -95, 9600, 7777, 1, 0, 0, 1}},
    };
    OnRadio([] {
        TRK_SetControlChannel(0x4155, 1, 0, 0);
        TRK_SetTrafficChannel(0x0123);
        TRK_SetSystemCode(0x2BCD);
        TRK_MarkChannelAllowed(0, 0x0123);
        TRK_AddLevelSample(-955);
        SetDecodeQuality(6);  // 8125
        TRK_RecordAveragedQuality(9600);
        TRK_RecordRecentQuality(7777);
        for (const Case& c : kCases) {
            TRK_SetOnControlChannel(c.on_control);
            MPT_CcFilterFlag = c.status_bit0;
            TRK_SetInServiceRaw(c.in_service);
            TRK_SetSiteLocked(c.site_lock, 0x4155);
            TRK_SetAcqStateForTest(c.acq_state);
            TRK_SetHuntStatus(c.hunt_status);
            TRK_ReportChannelStatus(1);
            Bytes raw;
            EXPECT_EQ(LastStatus(&raw), c.expected) << c.what;
            EXPECT_EQ(Bytes(raw.begin() + 24, raw.end()), Bytes(4, 0)) << c.what;
            EXPECT_EQ(raw[2] | raw[3] | raw[14] | raw[15], 0) << c.what << ": alignment gaps";
            RunPers();
        }
        uint8_t last[TRKAPP_CHANNEL_STATUS_SIZE];
        EXPECT_EQ(TRKAPP_LastChannelStatusForTest(last), std::size(kCases));
    });
}

TEST_F(TrkState, QualityCrossingsAreJournalledOnce) {
    OnRadio([] {
        StartQosJournal();
        TRK_SetChannelAttr(TRK_PROTOCOL_MPT1327);
        TRK_SetControlChannel(0x0155, 1, 0, 0);
        // Control channel: decode quality against 7000 (kind 4); the window
        // gives 7187 with 9 bad frames, 6875 with 10, 6562 with 11.
        for (uint16_t bad : {7, 10, 11, 10, 9, 9, 10}) {
            SetDecodeQuality(bad);
            TRK_ReportChannelStatus(0);
        }
        // Traffic channel: averaged quality against 9500 (kind 0): 9500
        // itself is not a drop; a value after a pause of a second starts the
        // averaging again.
        TRK_SetOnControlChannel(0);
        for (uint16_t q : {9500, 9501, 9499, 9500, 9400, 9501}) {
            cyg_thread_delay(101);
            TRK_RecordAveragedQuality(q);
            ASSERT_EQ(TRK_GetFreshAveragedQuality(), q);
            TRK_ReportChannelStatus(0);
        }
        EXPECT_EQ(g_qos_kinds, (std::vector<uint32_t>{4, 4, 4, 0, 0}));
        SMLOG_ResetForTest();
    });
}

TEST_F(TrkState, ServiceChangeReportsTracesAndJournals) {
    OnRadio([] {
        TRK_SetControlChannel(0x0155, 1, 0, 0);
        // The service-mode line needs trace switch bit 1 and console tracing.
        TRK_SetTraceSwitches(TRK_TRACE_CHANNEL_STATUS);
        TRK_SetOptionBitsD(0x04);
        TRK_SetTraceLengthLimit(81);
        StartQosJournal();
        struct Case {
            uint8_t attr, flag, r;
            const char* line;  // the service-mode line's text
            uint32_t qos;      // QoS records of kind 1
        };
        for (const Case& c : {Case{1, 1, 1, "SVC MPT mode", 0}, Case{2, 0, 1, "NO SVC DMR mode", 1},
                              Case{0, 0, 0, "NO SVC mode unknown", 0}, Case{5, 1, 0, "SVC mode unknown", 0}}) {
            TRK_AcqResetForTest();
            TRK_HuntResetForTest();
            TRK_CandidatesResetForTest();
            TRKAPP_PostsResetForTest();
            MAP27_ResetForTest();
            g_qos_kinds.clear();
            TRK_SetChannelAttr(c.attr);
            TRK_SetInService(c.flag, c.r);
            EXPECT_EQ(TRK_IsInService(), c.flag);
            std::vector<std::string> traced;
            for (const std::string& line : TraceLines()) {
                if (line.find("SVC") != std::string::npos) traced.push_back(line.substr(TRK_TRACE_HEAD_BYTES));
            }
            EXPECT_EQ(traced, std::vector<std::string>{std::string(c.line) + " \r"});
            uint8_t record[TRKAPP_CHANNEL_STATUS_SIZE];
            EXPECT_EQ(TRKAPP_LastChannelStatusForTest(record), 1u);
            EXPECT_EQ(record[TRK_STATUS_REPORT], c.r);
            EXPECT_EQ(g_qos_kinds, std::vector<uint32_t>(c.qos, TRK_QOS_SERVICE_CHANGE));
            RunPers();
        }
        SMLOG_ResetForTest();
        // The mode word to the receive-audio gate in the "CP task": 0 -> 1, 2 -> 0, others -> 2.
        // (The call-message's word is read, not run: the gate's evaluation talks to the DSP.)
        for (const auto& [mode, word] : {std::pair<uint32_t, uint32_t>{0, 1}, {2, 0}, {1, 2}, {7, 2}}) {
            TRK_PostRadioModeChange(mode);
            OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
            std::vector<uint32_t> words;
            while (OS_MessageBlock* b = OS_QueueTake(q)) {
                auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
                uint32_t w = 0;
                std::memcpy(&w, call->payload.get(), sizeof w);
                words.push_back(w);
                OS_MsgDone(q, call->function);
            }
            EXPECT_EQ(words, std::vector<uint32_t>{word}) << mode;
        }
    });
}

TEST_F(TrkState, ChannelStateGetters) {
    OnRadio([] {
        EXPECT_EQ(TRK_IsOnControlChannel(), 1) << "the radio starts on the control channel";
        TRK_SetControlChannel(0xC7AB, 0, 11, 22);
        EXPECT_EQ(TRK_GetControlChannel(), 0xC7AB);
        EXPECT_EQ(TRK_GetControlChannel12(), 0x7AB);
        EXPECT_EQ(TRK_GetControlChannelVariant(), 0xC000);
        EXPECT_EQ(TRK_GetControlChannelWord2(), 22u);
        EXPECT_EQ(TRK_GetChannelAttr(), 0);
        ASSERT_GE(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, TRK_ERR_NO_CHANNEL_ATTR);
        TRK_SetChannelAttr(2);
        const unsigned reports = SYSERR_RecentCount();
        EXPECT_EQ(TRK_GetChannelAttr(), 2);
        EXPECT_EQ(SYSERR_RecentCount(), reports);
        TRK_SetModeOverride(1);
        EXPECT_EQ(TRK_GetModeOverride(), 2);
        TRK_SetModeOverride(0);
        EXPECT_EQ(TRK_GetModeOverride(), 1);
        TRK_ClearModeOverride();
        EXPECT_EQ(TRK_GetModeOverride(), 0);

        // The channel result record by kind: {kind word, flag byte}, the rest 0.
        for (const auto& [kind, word, flag] : {std::tuple<uint32_t, uint32_t, uint8_t>{1, 0, 1}, {0, 1, 0}, {2, 3, 0}}) {
            CP_RfTrackerConfig r;
            std::memset(&r, 0x5A, sizeof r);
            TRK_InitChannelResult(kind, &r);
            EXPECT_EQ(r.kind, word) << kind;
            EXPECT_EQ(r.detector_option1, flag) << kind;
            EXPECT_EQ(r.level_setting | r.fixed_override_value | r.permanent_override_value | r.alternate_level, 0u);
            EXPECT_EQ(r.detector_option2 | r.fixed_override | r.permanent_override | r.kind2_request |
                          r.alternate_level_flag | r.level_report_flag | r.pulse_output_flag,
                      0);
        }
    });
}

// What the DMR Tier III layer asks of the current state: the registered
// system forgotten (pair and halfword), the tuned channel's number, and the
// 8-entry list under the site's connection flag.
TEST_F(TrkState, TierThreeForgetsTheSystemAndListsUnconnectedSites) {
    OnRadio([] {
        const TRK_SystemPair registered{0x428C, 0, 1};
        TRK_SetCurrentSystemPair(&registered);
        TRK_SetCurrentSystemByte(0x0003);
        TRK_ClearRegisteredSystem();
        const TRK_SystemPair p = TRK_GetCurrentSystemPair();
        EXPECT_EQ(p.code, 0x8000u);
        EXPECT_EQ(p.word, 2u);
        EXPECT_EQ(TRK_GetCurrentSystemHalf(), 0xFFFFu);

        TRK_SetControlChannel(0xC107, 1, 0, 0);
        EXPECT_EQ(TRK_GetTunedChannel(), 0x107u);

        TRK_AddChannelList8(0, 0x4107);  // no active connection
        EXPECT_FALSE(TRK_IsChannelAllowed(0x107));
        TRK_AddChannelList8(1, 0x4107);  // connected again
        EXPECT_TRUE(TRK_IsChannelAllowed(0x107));
        SYSERR_ResetForTest();
        TRK_AddChannelList8(0, 0xC000);
        ASSERT_EQ(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(0)->code, TRK_ERR_EXCLUDE_CHANNEL_ZERO);
    });
}

}  // namespace

}  // namespace trk_state_test
