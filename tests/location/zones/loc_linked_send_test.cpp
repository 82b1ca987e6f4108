// Linked send operations of table 0x50: which requests start one, the step
// table each runs, the level, status and text steps, the busy and abort
// results 0x1C48, and a second start refused with 0x1C17. The steps' events
// 0x142C and 0x142D are handed back as the "PERS task"'s dispatcher does;
// the radio is on channel 0, where call processing's status sends run.
#include "location/zones/loc_linked_send.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_text_job.h"
#include "storage/db_channel_level.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "storage/db_accessors.h"
#include "tests/callproc/context/job_channel.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace loc_linked_send_test {

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t Number(const Bytes& m) {
    OS_Message h{};
    std::memcpy(&h, m.data(), sizeof h);
    return h.number;
}

// Runs the "PERS task"'s queue as its dispatcher would for the operation's
// events and the channel activities (the "CP task"'s channel activation
// answering, job_channel.h); returns the other messages posted on the way.
std::vector<Bytes> Pump() {
    std::vector<Bytes> out;
    while (drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
        if (m->number == LOC_EVT_OP_NEXT) {
            LOC_OpNextStep();
        } else if (m->number == LOC_EVT_OP_FAILED) {
            LOC_OpAbort();
        } else if (!CP_DispatchActivityMessage(m)) {
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            out.emplace_back(p, p + m->length);
        }
    }) != 0 || jobtest::Serve()) {
    }
    return out;
}

// The status sends call processing put on the link.
size_t StatusSends() { return jobtest::LinkSends().size(); }

// One entry of table 0x50.
struct Entry {
    uint32_t mode, channel, kind, status, level;
    uint32_t directory = 0xFFFF, text = 0xFFFF;
};

std::vector<std::string>& Calls() {
    static std::vector<std::string> v;
    return v;
}
void Note(const char* name, const OS_Message*) {
    Calls().push_back(std::string(name) + " " + std::to_string(STANDIN_Value(0)) + " " +
                      std::to_string(STANDIN_Value(1)));
}

class LinkedSend : public dbtest::DbFixture {
protected:
    // Database 1 of default.cfg with the entries; channel 0's linked entry
    // carries texts (0x011576 = 1); directory entry 3 links to identifier
    // row 1, text row 2 holds a message.
    void LoadConfig(const std::vector<Entry>& entries) {
        codeplug::Config c;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(),
                                          c, errors))
            << (errors.empty() ? "" : errors[0]);
        auto set = [&](uint32_t id, uint32_t entry, uint32_t v) {
            c.tables[id >> 16][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = {v};
        };
        auto text = [&](uint32_t id, uint32_t entry, const std::string& t) {
            std::vector<uint32_t> v(t.begin(), t.end());
            c.tables[id >> 16][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = v;
        };
        set(0x01156A, 0, 1);
        set(0x011576, 0, 1);
        c.tables[1][0x50].entries = static_cast<uint32_t>(entries.size());
        for (uint32_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            set(0x015000, i, e.mode);
            set(0x015001, i, e.channel);
            set(0x015002, i, e.kind);
            set(0x015003, i, e.status);
            set(0x015004, i, e.level);
            set(0x015006, i, e.directory);
            set(0x015007, i, e.text);
        }
        c.tables[1][0xB4].entries = 4;
        set(0x01B408, 3, 1);
        c.tables[1][0xB9].entries = 2;
        text(0x01B902, 1, "UNIT0042");
        c.tables[1][0xCE].entries = 3;
        text(0x01CE03, 2, "Entered the depot");
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(c, 1)));
    }

    void OnOps(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        const auto r = drvtest::OnBoard([] {
            STANDIN_Reset();
            Calls().clear();
            STANDIN_SetHook(Note);
            CP_SetDefaultChannel(0);
            jobtest::RadioOn(0);
            RDS_ResetTextJobs();
            RDS_ResetChannelLeastForms();
            LOC_OpReset();
            DB_ChannelLevelsResetForTest();
            b();
            jobtest::RadioOff();
            STANDIN_SetHook(nullptr);
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

// 0x1C16: {u16 caller word at 12, u32 at 16, entry at 24, value at 25}.
Bytes Request(uint32_t at16, uint8_t entry, uint8_t value) {
    Bytes m(28);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{28, LOC_MSG_OP_REQUEST, OS_MSG_KIND_QUEUED};
    m[8] = 9;
    m[9] = 3;
    be::Put16(m.data() + 12, 0x0102);
    be::Put32(m.data() + 16, at16);
    m[24] = entry;
    m[25] = value;
    return m;
}

// 0x2828: {u16 caller word at 12, byte 14 set, u16 entry at 16, identifier
// at 24, text at 33}.
Bytes TextRequest(uint16_t entry, const std::string& identifier, const std::string& text) {
    Bytes m(33 + 129);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{static_cast<uint16_t>(m.size()), LOC_MSG_OP_TEXT_REQUEST, OS_MSG_KIND_QUEUED};
    m[8] = 9;
    m[9] = 3;
    m[14] = 1;
    be::Put16(m.data() + 16, entry);
    std::memcpy(m.data() + 24, identifier.data(), identifier.size());
    std::memcpy(m.data() + 33, text.data(), text.size());
    return m;
}

const OS_Message* Msg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

std::vector<Bytes> Of(const std::vector<Bytes>& all, uint16_t number) {
    std::vector<Bytes> out;
    for (const auto& m : all) {
        if (Number(m) == number) out.push_back(m);
    }
    return out;
}

// A status operation (kind 1, no text) by 0x1C16 runs table B: the level,
// then the typed send of type 1 (call processing's status send on the
// current channel, for the reply address), and ends after its completion.
TEST_F(LinkedSend, StatusOperationRunsTableB) {
    LoadConfig({{0, 0, 1, 7, 98}});
    OnOps([] {
        const Bytes dial = Request(1, 0, 5);
        LOC_OpFromRequest(Msg(dial));
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        const Bytes req = Request(0, 0, 5);
        jobtest::Held() = true;  // the status send waits for its channel activity
        jobtest::ChannelRequests().clear();
        LOC_OpFromRequest(Msg(req));
        EXPECT_EQ(LOC_OpTableForTest(), 'B');
        Pump();
        EXPECT_EQ(DB_GetChannelLevel(0), 98u);  // the current channel's level
        EXPECT_EQ(CP_GetContextType(), CP_CTX_TYPE_STATUS);
        uint32_t node = 0, sub = 0;
        EXPECT_TRUE(CP_GetContextOwnerWords(&node, &sub));
        EXPECT_EQ(node, 9u);
        EXPECT_EQ(sub, 3u);
        ASSERT_EQ(jobtest::ChannelRequests().size(), 1u);
        EXPECT_EQ(jobtest::ChannelRequests()[0], DB_GetParam010701(0));  // channel 0
        EXPECT_TRUE(LOC_OpIsRunningForTest());
        EXPECT_EQ(LOC_OpStepForTest(), 4u);
        EXPECT_EQ(StatusSends(), 0u);
        jobtest::Held() = false;
        jobtest::AnswerReady();
        Pump();
        ASSERT_EQ(StatusSends(), 1u);
        EXPECT_EQ(jobtest::LinkText(3), "s07");  // status 7
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        EXPECT_EQ(LOC_OpStepForTest(), 0u);
        // An extra 0x142C after the end does nothing.
        LOC_OpNextStep();
        EXPECT_FALSE(LOC_OpIsRunningForTest());
    });
}

TEST_F(LinkedSend, OnlyLevelsUpTo98AreApplied) {
    LoadConfig({{0, 0, 1, 0, 98}, {0, 0, 1, 0, 99}, {0, 0, 1, 0, 100}});
    OnOps([] {
        for (uint16_t entry = 0; entry < 3; ++entry) {
            STANDIN_Reset();
            DB_ChannelLevelsResetForTest();
            LOC_OpStart(0, entry, 0, 0, nullptr, nullptr, 9, 3);
            Pump();
            EXPECT_EQ(DB_GetChannelLevel(0), entry == 0 ? 98u : 100u) << entry;
            // Status 0: the status step goes on without a send.
            EXPECT_EQ(StatusSends(), 0u);
            EXPECT_FALSE(LOC_OpIsRunningForTest());
        }
    });
}

// 0x2828 always runs table A with the request's text and identifier.
TEST_F(LinkedSend, TextRequestRunsTableAWithItsText) {
    LoadConfig({{0, 0, 1, 0, 0}});
    OnOps([] {
        const Bytes req = TextRequest(0, "ID7", "Hello");
        LOC_OpFromTextRequest(Msg(req));
        EXPECT_EQ(LOC_OpTableForTest(), 'A');
        Pump();
        const RDS_TextJobView* job = RDS_GetTextJobView();
        EXPECT_EQ(job->jobs_started, 1u);
        EXPECT_STREQ(job->text, "Hello");
        EXPECT_STREQ(job->destination, "ID7");
        EXPECT_EQ(job->requested_channel, 0);  // channel 0, reply 9/3
        EXPECT_EQ(job->node, 9);
        EXPECT_EQ(job->sub_address, 3);
        EXPECT_EQ(DB_GetChannelLevel(0), 100u);  // no level applied
        // Channel 0 carries no data: the job ends at once and the operation with it.
        Pump();
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        // An empty text still runs table A.
        const Bytes empty = TextRequest(0, "", "");
        LOC_OpFromTextRequest(Msg(empty));
        EXPECT_EQ(LOC_OpTableForTest(), 'A');
    });
}

// Kind 4 takes its text from table 0xCE and its identifier through the
// directory entry's link.
TEST_F(LinkedSend, Kind4ReadsItsTextAndIdentifier) {
    LoadConfig({{0, 0, 4, 0, 0, 3, 2}});
    OnOps([] {
        LOC_OpStartNoText(0, 0, 0, 0, 9, 3);
        EXPECT_EQ(LOC_OpTableForTest(), 'A');
        Pump();
        EXPECT_STREQ(RDS_GetTextJobView()->text, "Entered the depot");
        EXPECT_STREQ(RDS_GetTextJobView()->destination, "UNIT0042");
    });
}

TEST_F(LinkedSend, BusyRadioAnswersResult5) {
    LoadConfig({{0, 0, 1, 0, 0}});
    OnOps([] {
        RDS_SetServiceMachineStateForTest(2);  // a data send is busy
        LOC_OpStart(0, 0, 0, 0, "Hi", nullptr, 9, 3);
        const auto r = Of(Pump(), LOC_MSG_OP_RESULT);
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].size(), 116u);
        const uint8_t node = OS_GetLocalNodeId();
        EXPECT_EQ(Bytes(r[0].begin() + 8, r[0].begin() + 24),
                  (Bytes{9, 3, node, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 5}));
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        EXPECT_EQ(RDS_GetTextJobView()->jobs_started, 0u);
        RDS_SetServiceMachineStateForTest(0);
    });
}

// A failure ends a text operation with result 9 and a status operation
// silently; a channel step of another mode fails at the channel check.
TEST_F(LinkedSend, FailureAbortsWithResult9ForTexts) {
    LoadConfig({{4, 0, 1, 7, 0}});
    OnOps([] {
        LOC_OpStart(0, 0, 0, 0, "Hi", nullptr, 9, 3);
        auto r = Of(Pump(), LOC_MSG_OP_RESULT);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(be::Get32(r[0].data() + 20), 9u);
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        LOC_OpStart(0, 0, 0, 0, nullptr, nullptr, 9, 3);
        r = Of(Pump(), LOC_MSG_OP_RESULT);
        EXPECT_TRUE(r.empty());
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        EXPECT_EQ(StatusSends(), 0u);
    });
}

// A start while one runs is answered 0x1C17 {1, 8, class of the new entry};
// a status of a class-0 kind is refused by the send and answered the same
// way, and the operation goes on.
TEST_F(LinkedSend, SecondStartAndRefusedStatusAnswer1C17) {
    LoadConfig({{0, 0, 1, 7, 0}, {0, 0, 3, 0, 0}, {0, 0, 5, 7, 0}});
    OnOps([] {
        LOC_OpStart(0, 0, 0, 0, "Hi", nullptr, 9, 3);
        EXPECT_TRUE(LOC_OpStart(0, 1, 0, 0, nullptr, nullptr, 6, 1));
        auto m = Of(Pump(), 0x1C17);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0][8], 6);
        EXPECT_EQ(m[0][9], 1);
        EXPECT_EQ(be::Get32(m[0].data() + 12), 1u);
        EXPECT_EQ(be::Get32(m[0].data() + 16), 8u);
        EXPECT_EQ(be::Get32(m[0].data() + 20), 2u);  // kind 3: class 2
        Pump();  // the text job ends (channel 0 carries no data)
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        LOC_OpStart(0, 2, 0, 0, nullptr, nullptr, 9, 3);
        m = Of(Pump(), 0x1C17);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(be::Get32(m[0].data() + 20), 0u);
        EXPECT_FALSE(LOC_OpIsRunningForTest());
    });
}

// A kind-0 operation without text ends at the channel check.
TEST_F(LinkedSend, Kind0WithoutTextEndsAtTheChannelCheck) {
    LoadConfig({{0, 0, 0, 7, 50}});
    OnOps([] {
        LOC_OpStart(0, 0, 0, 0, nullptr, nullptr, 9, 3);
        Pump();
        EXPECT_FALSE(LOC_OpIsRunningForTest());
        EXPECT_EQ(DB_GetChannelLevel(0), 100u);  // no level applied
    });
}

}  // namespace

}  // namespace loc_linked_send_test
