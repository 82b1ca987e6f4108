// Status and position reports: the status block's signal code, firmware
// version and fixed time, the status-report queue with its retries, report
// commands and polls, the listened-value watch, the position request's
// results, and the reporting setting of settings item 55.
#include "trunked_app/trkapp_reports.h"
#include "trunked_app/trkapp_requests.h"

#include <gtest/gtest.h>

#include "api/nvs_control.h"
#include "drivers/rtc.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "system/os_heap.h"
#include "tests/location/reporting/loc_test_support.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/nv_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "trunked_app/trkapp_config_access.h"
#include "storage/db_accessors.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_report_codec.h"
#include "dmr/services/dmr_t3_app.h"
#include "mpt1327/procedures/mpt_app_coding.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "trunked_app/trkapp_session.h"
#include "trunking/app_interface/trk_requests.h"

namespace trkapp_reports_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Submissions to the pending-request manager: the ids, in order.
std::vector<uint32_t> g_submitted;
uint8_t g_submitAnswer = 1;

uint8_t RecordSubmit(uint32_t id) {
    g_submitted.push_back(id);
    return g_submitAnswer;
}

TRKAPP_OptionsRecord Options(uint16_t word, bool built_in, bool direct) {
    TRKAPP_OptionsRecord o{};
    o.capabilities = word;
    reinterpret_cast<uint8_t*>(&o)[4] = built_in ? 1 : 0;
    reinterpret_cast<uint8_t*>(&o)[28] = direct ? 1 : 0;
    return o;
}

// The bound provider's status-report table as a test sets it: what its
// operations answer and what they were handed.
struct CodecAnswers {
    uint32_t poll_class;
    uint32_t command_code;
    TRKAPP_SettingRecord setting;
    uint32_t buffer_length;  // 0: no buffer
};
struct CodecCalls {
    uint32_t polls;
    uint32_t poll_length;
    uint32_t reply_allowed;
    uint32_t commands;
    uint32_t command_decodes;
    uint32_t poll_decodes;
    uint32_t buffer_encodes;
    uint32_t buffer_kind;
    uint32_t status_consumed;
    TRKAPP_StatusBlock consumed;
};
CodecAnswers g_codec{};
CodecCalls g_codecCalls{};

uint32_t CodecPoll(const void*, uint32_t length, uint32_t reply) {
    ++g_codecCalls.polls;
    g_codecCalls.poll_length = length;
    g_codecCalls.reply_allowed = reply;
    return g_codec.poll_class;
}
uint32_t CodecCommand(const void*) {
    ++g_codecCalls.commands;
    return g_codec.command_code;
}
void CodecCommandSetting(const void*, uint8_t* out12) {
    ++g_codecCalls.command_decodes;
    std::memcpy(out12, &g_codec.setting, sizeof g_codec.setting);
}
void CodecPollSetting(const void*, uint8_t* out12) {
    ++g_codecCalls.poll_decodes;
    std::memcpy(out12, &g_codec.setting, sizeof g_codec.setting);
}
uint32_t CodecBuffer(const void*, const void*, void** out, uint32_t kind, uint32_t) {
    ++g_codecCalls.buffer_encodes;
    g_codecCalls.buffer_kind = kind;
    *out = nullptr;
    if (g_codec.buffer_length == 0) return 0;
    *out = OS_Malloc(g_codec.buffer_length);
    std::memset(*out, static_cast<int>(kind), g_codec.buffer_length);
    return g_codec.buffer_length;
}
uint32_t CodecConsume(const void* block) {
    ++g_codecCalls.status_consumed;
    std::memcpy(&g_codecCalls.consumed, block, sizeof g_codecCalls.consumed);
    return 0;
}
// Slot 4 (the encoder into a data block) stays empty: the reports reach it
// through its least form.
const TRKAPP_StatusReportOps kCodecOps{&CodecPoll,  &CodecCommand, &CodecCommandSetting, &CodecPollSetting,
                                       nullptr,     &CodecBuffer,  &CodecConsume};

void BindStatusOps(const void* table) {
    TRKAPP_OptionsRecord r{};
    r.statusReportOps = table;
    TRKAPP_BindRecordForTest(&r);
}

void SetCodec(const std::function<void(CodecAnswers&)>& edit) {
    g_codec = CodecAnswers{};
    edit(g_codec);
}

// A fresh module on Tier III, mode 0 reports allowed (option bit 0x02),
// format 1, the protocol able to send status reports.
void Fresh(TRKAPP_ReportsConfig config = {}) {
    SYSERR_ResetForTest();
    TRKAPP_ReportsForgetForTest();
    TRKAPP_OpsReportsResetForTest();
    loctest::Reset();
    g_submitted.clear();
    g_submitAnswer = 1;
    TRKAPP_ReportsSetSubmitForTest(&RecordSubmit);
    TRKAPP_ReportsSetConfigForTest(&config);
    TRKAPP_ReportsSetProtocolForTest(0);
    const TRKAPP_OptionsRecord o = Options(0x02, true, false);
    TRKAPP_ReportsSetOptionsForTest(&o);
    TRKAPP_ReportsSetAddressFormatForTest(1);
    TRKAPP_ReportsSetStunnedForTest(0);
    TRKAPP_ReportOpsAnswers a{};
    a.has_status_report = true;
    TRKAPP_SetReportOpsForTest(&a);
    g_codec = CodecAnswers{};
    g_codecCalls = CodecCalls{};
    TRKAPP_ResetBindingForTest();
    BindStatusOps(&kCodecOps);
}

void SetOps(const std::function<void(TRKAPP_ReportOpsAnswers&)>& edit) {
    TRKAPP_ReportOpsAnswers a{};
    a.has_status_report = true;
    edit(a);
    TRKAPP_SetReportOpsForTest(&a);
}

TRKAPP_ReportsTestState State() {
    TRKAPP_ReportsTestState s{};
    TRKAPP_ReportsStateForTest(&s);
    return s;
}

const TRKAPP_ReportOpsCalls& Calls() { return *TRKAPP_ReportOpsCallsForTest(); }

// Runs the "PERS task"'s call-messages; answers the 0x1C3D values sent.
std::vector<uint32_t> RunPers() {
    std::vector<uint32_t> replies;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number == PERS_MSG_HANDLER_REPLY) replies.push_back(be::Get32(reinterpret_cast<uint8_t*>(m) + 16));
    });
    return replies;
}

std::vector<uint32_t> Pass(uint32_t ms) {
    OS_SleepMs(ms);
    return RunPers();
}

std::vector<std::string> LocCalls() { return loctest::Posted(); }

void Check(const std::function<void()>& body) {
    static std::function<void()> b;
    b = body;
    const drvtest::Result r = drvtest::OnBoard([] { b(); });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    TRKAPP_ReportsForgetForTest();
    TRKAPP_ReportsSetSubmitForTest(nullptr);
    TRKAPP_ReportsSetConfigForTest(nullptr);
    TRKAPP_ReportsSetOptionsForTest(nullptr);
    TRKAPP_ReportsSetProtocolForTest(255);
    TRKAPP_ReportsSetAddressFormatForTest(0);
    TRKAPP_ResetBindingForTest();
}

// Runs body on a fresh settings store (defined with the item-55 tests).
void InStore(const std::function<void()>& body);

// A status-report request whose report has a position and the destination
// {1, 2, low}.
TRKAPP_CallRequest ReportRequest(uint16_t low) {
    TRKAPP_CallRequest r{};
    r.type = TRKAPP_REQ_STATUS_REPORT;
    GPS_Position p{};
    p.fix_state = GPS_FIX_VALID;
    std::memcpy(r.report, &p, sizeof p);
    r.reportDestFormat = 1;
    r.reportDestHigh = 2;
    r.reportDestLow = low;
    return r;
}

TEST(TrkAppReports, SignalLevelCode) {
    struct Case {
        int32_t level;
        bool in_service;
        uint8_t code;
    };
    const Case cases[] = {{-57, true, 63}, {-56, true, 63},  {-30, true, 63}, {-100, true, 20},
                          {-120, true, 0}, {-121, true, 0},  {-60, false, 0}, {-119, true, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(TRKAPP_SignalLevelCode(c.level, c.in_service), c.code) << c.level << " " << c.in_service;
    }
}

TEST(TrkAppReports, StatusBlockVersionAndFixedTime) {
    Check([] {
        TRKAPP_ReportsConfig config{};
        config.fixedTime = 1;
        Fresh(config);
        TRKAPP_StatusBlock b{};
        struct Case {
            const char* version;
            uint8_t bytes[3];
        };
        // A version without a build number does not parse: the bytes keep
        // the values of the one before.
        const Case cases[] = {{"105.2.7", {1, 5, 2}}, {"105.3", {1, 5, 2}}, {"3.4.5.6", {3, 4, 5}}};
        for (const Case& c : cases) {
            OS_SetFirmwareVersion("RADIO", c.version);
            TRKAPP_GatherStatusReport(reinterpret_cast<uint8_t*>(&b));
            EXPECT_EQ(b.version[0], c.bytes[0]) << c.version;
            EXPECT_EQ(b.version[1], c.bytes[1]) << c.version;
            EXPECT_EQ(b.version[2], c.bytes[2]) << c.version;
        }
        const int32_t fixed[9] = {39, 47, 13, 19, 5, 114, 4, 170, 0};
        EXPECT_EQ(std::memcmp(b.calendar, fixed, sizeof fixed), 0);
        EXPECT_EQ(b.reasonClass, 0u);
        EXPECT_EQ(b.reasonCode, 0u);
    });
}

// Without the fixed time the block carries the clock's calendar time (past
// 2038 too); a clock never set leaves the block's start values.
TEST(TrkAppReports, StatusBlockCalendarFromTheClock) {
    Check([] {
        TRKAPP_ReportsConfig config{};
        config.fixedTime = 0;
        Fresh(config);
        TRKAPP_StatusBlock b{};
        TRKAPP_GatherStatusReport(reinterpret_cast<uint8_t*>(&b));
        const TRKAPP_StatusBlock unset = b;
        struct tm t {};
        t.tm_year = 140;
        t.tm_mon = 5;
        t.tm_mday = 1;
        t.tm_hour = 9;
        t.tm_isdst = -1;
        ASSERT_NE(IO_SetTime(&t), -1);
        TRKAPP_GatherStatusReport(reinterpret_cast<uint8_t*>(&b));
        const int32_t expected[9] = {0, 0, 9, 1, 5, 140, 5, 152, 0};  // 2040-06-01 09:00:00, a Friday
        EXPECT_EQ(std::memcmp(b.calendar, expected, sizeof expected), 0)
            << b.calendar[5] << "-" << b.calendar[4] << "-" << b.calendar[3] << " " << b.calendar[2];
        EXPECT_NE(std::memcmp(unset.calendar, expected, sizeof expected), 0);
    });
}

TEST(TrkAppReports, QueueRefusesWithoutStatusReportsAndWhenFull) {
    Check([] {
        Fresh();
        SetOps([](TRKAPP_ReportOpsAnswers& a) { a.has_status_report = false; });
        TRKAPP_CallRequest r = ReportRequest(5);
        EXPECT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_NOT_SUPPORTED);
        EXPECT_TRUE(g_submitted.empty());

        SetOps([](TRKAPP_ReportOpsAnswers&) {});
        EXPECT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_QUEUED);
        EXPECT_EQ(g_submitted, std::vector<uint32_t>{TRKAPP_REPORT_REQ_QUEUE}) << "submitted at once";
        for (uint32_t i = 1; i < 10; ++i) {
            r.reportDestLow = static_cast<uint16_t>(5 + i);
            EXPECT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_QUEUED) << i;
        }
        EXPECT_EQ(g_submitted.size(), 1u) << "only the head is submitted";
        EXPECT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_QUEUE_FULL);
        const TRKAPP_ReportsTestState s = State();
        EXPECT_EQ(s.queued, 10u);
        EXPECT_EQ(s.capacity, 10u);
        EXPECT_EQ(TRKAPP_ReportsQueueEntryForTest(9)->destination.low, 14u) << "kept in order across growth";

        // Delivered heads leave one by one, each next head submitted.
        TRKAPP_OnReportQueueRequestDone(0);
        EXPECT_EQ(RunPers(), std::vector<uint32_t>{TRKAPP_REPORT_DELIVERED});
        EXPECT_EQ(g_submitted.size(), 2u);
        EXPECT_EQ(TRKAPP_ReportsQueueEntryForTest(0)->destination.low, 6u);
        EXPECT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_QUEUED) << "room again";
    });
}

TEST(TrkAppReports, QueueTakesTheDefaultDestinationAndSendsTheHeadOnGrant) {
    Check([] {
        Fresh();
        TRKAPP_ReportDestination d{};
        d.format = 1;
        d.high = 3;
        d.low = 0;
        TRKAPP_PostDefaultDestination(&d);  // a zero low part changes nothing
        d.low = 44;
        d.flag = 1;
        TRKAPP_PostDefaultDestination(&d);
        RunPers();
        TRKAPP_CallRequest r = ReportRequest(0);
        EXPECT_EQ(TRKAPP_DispatchCallRequest(&r), TRKAPP_REPORT_QUEUED) << "the dispatcher's status report";
        const TRKAPP_ReportQueueEntry* head = TRKAPP_ReportsQueueEntryForTest(0);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->destination.high, 3u);
        EXPECT_EQ(head->destination.low, 44u);

        TRKAPP_ReportsGrantForTest(TRKAPP_REPORT_REQ_QUEUE);
        ASSERT_EQ(Calls().data_calls, 1u);
        EXPECT_EQ(Calls().data_call.flags, TRKAPP_REPORT_FLAG_MARKED);
        EXPECT_EQ(Calls().encode_type, 1u);
        EXPECT_EQ(Calls().encode_kind, TRKAPP_REPORT_KIND_QUEUED);
        EXPECT_EQ(be::Get32(Calls().data_call.descriptor), 1u);

        // A head without position data is not sent.
        TRKAPP_OnReportQueueRequestDone(0);
        RunPers();
        TRKAPP_CallRequest none = ReportRequest(9);
        GPS_Position p{};
        p.fix_state = GPS_FIX_NO_DATA;
        std::memcpy(none.report, &p, sizeof p);
        TRKAPP_QueueStatusReport(&none);
        TRKAPP_ReportsGrantForTest(TRKAPP_REPORT_REQ_QUEUE);
        EXPECT_EQ(Calls().data_calls, 1u);
    });
}

TEST(TrkAppReports, HeadFailingIsRetriedAndAbandonedAtThe151stExpiry) {
    Check([] {
        Fresh();
        TRKAPP_CallRequest r = ReportRequest(5);
        TRKAPP_QueueStatusReport(&r);
        r.reportDestLow = 6;
        TRKAPP_QueueStatusReport(&r);
        std::vector<uint32_t> replies;
        for (uint32_t expiry = 1; expiry <= 151; ++expiry) {
            TRKAPP_OnReportQueueRequestDone(3);
            const size_t before = g_submitted.size();
            Pass(9990);
            EXPECT_EQ(g_submitted.size(), before) << "not before 10000 ms, expiry " << expiry;
            replies = Pass(20);
            if (expiry <= 150) {
                ASSERT_EQ(g_submitted.size(), before + 1) << "resubmitted at expiry " << expiry;
                ASSERT_TRUE(replies.empty()) << expiry;
            }
        }
        EXPECT_EQ(replies, std::vector<uint32_t>{TRKAPP_REPORT_ABANDONED});
        EXPECT_EQ(State().queued, 1u);
        EXPECT_EQ(State().headRetries, 0u);
        EXPECT_EQ(g_submitted.back(), TRKAPP_REPORT_REQ_QUEUE) << "the next head goes out";

        // Results 1, 2, 4 and a refused submission wait 2000 ms; the last
        // head delivered leaves the queue idle.
        TRKAPP_OnReportQueueRequestDone(4);
        const size_t before = g_submitted.size();
        Pass(1990);
        EXPECT_EQ(g_submitted.size(), before);
        Pass(20);
        EXPECT_EQ(g_submitted.size(), before + 1);
        TRKAPP_OnReportQueueRequestDone(9);  // ignored
        EXPECT_FALSE(State().retryTimerRunning);
        TRKAPP_OnReportQueueRequestDone(0);
        EXPECT_EQ(RunPers(), std::vector<uint32_t>{TRKAPP_REPORT_DELIVERED});
        EXPECT_FALSE(State().queueActive);
        EXPECT_EQ(State().capacity, 0u);

        g_submitAnswer = 0;
        TRKAPP_QueueStatusReport(&r);
        EXPECT_TRUE(State().retryTimerRunning);
        g_submitAnswer = 1;
        const size_t refused = g_submitted.size();
        Pass(2020);
        EXPECT_EQ(g_submitted.size(), refused + 1);
    });
}

TEST(TrkAppReports, ReportCommands) {
    Check([] {
        Fresh();
        // Command enable clear: nothing at all.
        SetCodec([](CodecAnswers& a) { a.command_code = 1; });
        TRKAPP_InitPositionReports();
        ASSERT_EQ(State().commandEnable, 0);
        TRKAPP_ReportCommand command{nullptr, 0, TRK_PackedAddress{1, 0x00020077}};
        TRKAPP_OnReportCommand(&command);
        EXPECT_FALSE(State().delayRunning);
        Pass(200);
        EXPECT_TRUE(g_submitted.empty() || g_submitted.back() != TRKAPP_REPORT_REQ_POSITION);

        // Enabled: code 2 schedules a kind-1 report with flag 1 after 100 ms;
        // in mode 0 its type is the flag.
        TRKAPP_ReportsConfig config{};
        config.commandFlag = 1;
        TRKAPP_ReportsSetConfigForTest(&config);
        TRKAPP_InitPositionReports();
        ASSERT_EQ(State().commandEnable, 1);
        SetCodec([](CodecAnswers& a) { a.command_code = 2; });
        g_submitted.clear();
        TRKAPP_OnReportCommand(&command);
        Pass(90);
        EXPECT_TRUE(g_submitted.empty());
        Pass(20);
        ASSERT_EQ(g_submitted, std::vector<uint32_t>{TRKAPP_REPORT_REQ_POSITION});
        TRKAPP_ReportsGrantForTest(TRKAPP_REPORT_REQ_POSITION);
        ASSERT_EQ(Calls().data_calls, 1u);
        EXPECT_EQ(Calls().encode_type, 1u);
        EXPECT_EQ(Calls().encode_kind, TRKAPP_REPORT_KIND_REPORT);
        EXPECT_EQ(be::Get32(Calls().data_call.descriptor + 8), 0x00020077u);
    });
}

TEST(TrkAppReports, PollsAnswerWithDataReports) {
    Check([] {
        Fresh();
        struct Case {
            uint32_t poll;
            uint32_t buffer;
            uint32_t kind;  // of the data report; 99 none
            uint32_t error;
        };
        const Case cases[] = {
            {1, 20, 0, 0}, {2, 20, 1, 0}, {0, 20, 99, 0}, {1, 0, 99, TRKAPP_ERR_REPORT_NO_BUFFER_KIND}};
        for (const Case& c : cases) {
            g_codecCalls = CodecCalls{};
            SYSERR_ResetForTest();
            SetCodec([&](CodecAnswers& a) {
                a.poll_class = c.poll;
                a.buffer_length = c.buffer;
            });
            const uint32_t before = State().dataMessages;
            const uint8_t data[4] = {};
            TRKAPP_OnReportPoll(data, sizeof data);
            EXPECT_EQ(State().dataMessages - before, c.kind != 99 ? 1u : 0u) << c.poll;
            if (c.kind != 99) {
                EXPECT_EQ(g_codecCalls.buffer_kind, c.kind);
                EXPECT_EQ(State().dataMessageLength, c.buffer);
            }
            if (c.error != 0) {
                EXPECT_TRUE(drvtest::Reported(c.error));
            }
        }
    });
}

// Polls and commands are read by the bound provider's status-report table:
// slot 0 classifies a poll (with the length and the reply-allowed bit),
// slot 1 gives a command's code, slots 2 and 3 decode the setting of a
// command and of a poll.
TEST(TrkAppReports, PollsAndCommandsAskTheBoundStatusReportTable) {
    Check([] {
        TRKAPP_ReportsConfig config{};
        config.commandFlag = 1;
        Fresh(config);
        TRKAPP_InitPositionReports();
        ASSERT_EQ(State().commandEnable, 1);
        SetOps([](TRKAPP_ReportOpsAnswers& a) { a.call_flags = 0x20; });
        SetCodec([](CodecAnswers& a) { a.poll_class = 0; });
        const uint8_t data[5] = {0x10, 1, 2, 3, 4};
        TRKAPP_OnReportPoll(data, sizeof data);
        EXPECT_EQ(g_codecCalls.polls, 1u);
        EXPECT_EQ(g_codecCalls.poll_length, 5u);
        EXPECT_EQ(g_codecCalls.reply_allowed, 1u);
        EXPECT_EQ(g_codecCalls.poll_decodes, 0u);

        SetCodec([](CodecAnswers& a) { a.poll_class = 3; });
        TRKAPP_OnReportPoll(data, sizeof data);
        EXPECT_EQ(g_codecCalls.poll_decodes, 1u);
        EXPECT_EQ(g_codecCalls.command_decodes, 0u);

        SetCodec([](CodecAnswers& a) { a.command_code = 3; });
        TRKAPP_ReportCommand command{data, sizeof data, TRK_PackedAddress{1, 0x00020077}};
        TRKAPP_OnReportCommand(&command);
        EXPECT_EQ(g_codecCalls.commands, 1u);
        EXPECT_EQ(g_codecCalls.command_decodes, 1u);
        EXPECT_EQ(g_codecCalls.poll_decodes, 1u);

        // A provider without a table: the poll class and the command code
        // are 4, so neither does anything.
        BindStatusOps(nullptr);
        const uint32_t polls = g_codecCalls.polls;
        TRKAPP_OnReportPoll(data, sizeof data);
        TRKAPP_OnReportCommand(&command);
        EXPECT_EQ(g_codecCalls.polls, polls);
        EXPECT_FALSE(State().delayRunning);
        EXPECT_EQ(State().dataMessages, 0u);
    });
}

// A poll's decoded setting {mode, pair {format, value}} is stored as item
// 55 with the low 24 bits of the value as the address.
TEST(TrkAppReports, PollSettingFromTheTableIsStored) {
    InStore([] {
        TRKAPP_ReportsConfig config{};
        config.ident = 900;
        Fresh(config);
        SetCodec([](CodecAnswers& a) {
            a.poll_class = 3;
            a.setting = TRKAPP_SettingRecord{1, 1, 0xAB123456u};
        });
        const uint8_t data[4] = {};
        TRKAPP_OnReportPoll(data, sizeof data);
        uint8_t item[8] = {};
        ASSERT_TRUE(NV_ReadItem(TRKAPP_SETTING_REPORTING, item, sizeof item));
        const uint8_t want[8] = {0, 0, 0, 1, 0x12, 0x34, 0x56, 0};
        EXPECT_EQ(std::memcmp(item, want, sizeof want), 0);
    });
}

// The 1000 ms tick hands the status block to slot 6 of the bound table:
// Tier III's table passes it to its procedures; MPT1327's has no slot 6,
// so nothing happens and nothing is reported.
TEST(TrkAppReports, TickHandsTheBlockToTheProvidersStatusConsumer) {
    Check([] {
        Fresh();
        T3_StatusHandedResetForTest();
        BindStatusOps(&T3_AppOps);
        TRKAPP_PostStatusBlock();
        uint8_t handed[80] = {};
        ASSERT_EQ(T3_RadioStatusForTest(handed), 1u);
        TRKAPP_StatusBlock block{};
        std::memcpy(&block, handed, sizeof block);
        EXPECT_EQ(block.profileActive, 0);
        EXPECT_EQ(g_codecCalls.status_consumed, 0u);

        SYSERR_ResetForTest();
        BindStatusOps(&MPT_AppStatusReportOps);
        TRKAPP_PostStatusBlock();
        EXPECT_EQ(T3_RadioStatusForTest(nullptr), 1u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        T3_StatusHandedResetForTest();
    });
}

TEST(TrkAppReports, ListenedValueChangesRequestOneKind4ReportPerGuard) {
    Check([] {
        TRKAPP_ReportsConfig config{};
        config.listened = 1;
        Fresh(config);
        auto notify = [](uint16_t value) {
            const CP_ValueNotice n{3, 0, value};
            TRKAPP_OnListenedValue(&n);
            RunPers();
        };
        notify(5);
        EXPECT_EQ(g_submitted, std::vector<uint32_t>{TRKAPP_REPORT_REQ_POSITION});
        EXPECT_EQ(State().suppress, 1);
        Pass(1000);
        notify(6);
        EXPECT_EQ(g_submitted.size(), 1u) << "inside the 2000 ms guard";
        Pass(1020);
        EXPECT_EQ(g_submitted.size(), 2u) << "the guard's expiry looks again";
        EXPECT_EQ(State().lastValue, 6u);
        Pass(2100);
        notify(6);
        EXPECT_EQ(g_submitted.size(), 2u) << "the same value";

        // A suppressed completion posts no location event; the others map
        // their results.
        TRKAPP_OnPositionRequestDone(0);
        EXPECT_TRUE(LocCalls().empty());
        for (uint32_t result : {0u, 1u, 2u, 3u, 4u, 7u}) TRKAPP_OnPositionRequestDone(result);
        EXPECT_EQ(LocCalls(), (std::vector<std::string>{"LOC_PostEvent:0", "LOC_PostEvent:2", "LOC_PostEvent:3",
                                                        "LOC_PostEvent:2", "LOC_PostEvent:3"}));

        // Another value of 0x01A706 requests nothing.
        config.listened = 0;
        TRKAPP_ReportsSetConfigForTest(&config);
        g_submitted.clear();
        notify(9);
        EXPECT_TRUE(g_submitted.empty());
    });
}

TEST(TrkAppReports, UnknownPositionReportKindIsFatal) {
    const drvtest::Result r = drvtest::OnBoard([] {
        Fresh();
        TRKAPP_RequestPositionReport(5);
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, TRKAPP_ERR_REPORT_KIND);
    EXPECT_EQ(r.info, 5u);
    TRKAPP_ReportsForgetForTest();
}

TEST(TrkAppReports, DirectModeEmergencyAndLocationEvents) {
    Check([] {
        Fresh();
        const TRKAPP_OptionsRecord o = Options(0, true, true);
        TRKAPP_ReportsSetOptionsForTest(&o);
        TRKAPP_ReportsConfig config{};
        config.ident = 0x0077;
        config.prefix = 2;
        TRKAPP_ReportsSetConfigForTest(&config);
        TRKAPP_ReportsSetProtocolForTest(1);
        TRKAPP_LoadReportingSetting();

        // An activation reports kind 7 at once, marked as an emergency; the
        // same state again sends nothing.
        TRKAPP_OnEmergencyState(1);
        TRKAPP_OnEmergencyState(1);
        ASSERT_EQ(Calls().status_calls, 1u);
        const TRKAPP_StatusReportCall& call = Calls().status_call;
        EXPECT_EQ(call.type, 12u);
        EXPECT_EQ(call.kind, TRKAPP_REPORT_KIND_REPORT);
        EXPECT_EQ(call.flags & TRKAPP_REPORT_FLAG_EMERGENCY, TRKAPP_REPORT_FLAG_EMERGENCY);
        EXPECT_EQ(call.flags & TRKAPP_REPORT_FLAG_NOT_STUNNED, 0u) << "kind 7";
        EXPECT_EQ(call.block.reasonClass, 2u);
        EXPECT_EQ(call.block.reasonCode, 3u);
        EXPECT_EQ(be::Get32(call.descriptor + 8), TRK_PackAddress(TRK_AddressParts{1, 2, 0x77}).value);

        // A location event with bit 8 reports kind 9 (code 7), not stunned.
        TRKAPP_OnEmergencyState(0);
        const TRKAPP_LocationEvent event{8 | 16, 4};
        TRKAPP_OnLocationEvent(&event);
        ASSERT_EQ(Calls().status_calls, 2u);
        EXPECT_EQ(Calls().status_call.block.reasonCode, 7u);
        EXPECT_EQ(Calls().status_call.flags, TRKAPP_REPORT_FLAG_NOT_STUNNED);

        // Each event bit reports its own kind (by its reason code), the
        // lowest mapped bit first; an event with no mapped bit reports
        // kind 3 (code 4).
        struct Bits {
            uint32_t bits, code;
        };
        for (const Bits b : {Bits{4 | 8, 6}, Bits{32 | 64, 8}, Bits{64, 9}, Bits{128, 10},
                             Bits{256, 11}, Bits{512, 12}, Bits{1024, 13}, Bits{2048, 14}, Bits{8192, 15},
                             Bits{1 | 16 | 4096, 4}}) {
            const uint32_t before = Calls().status_calls;
            const TRKAPP_LocationEvent e{b.bits, 4};
            TRKAPP_OnLocationEvent(&e);
            ASSERT_EQ(Calls().status_calls, before + 1) << b.bits;
            EXPECT_EQ(Calls().status_call.block.reasonCode, b.code) << b.bits;
        }
    });
}

TEST(TrkAppReports, LocationEventsAndDataRequestsThroughTheNetwork) {
    Check([] {
        Fresh();
        const TRKAPP_LocationEvent event{4, 1};
        TRKAPP_OnLocationEvent(&event);
        EXPECT_EQ(g_submitted, std::vector<uint32_t>{TRKAPP_REPORT_REQ_POSITION});
        g_submitAnswer = 0;
        TRKAPP_OnLocationEvent(&event);
        EXPECT_EQ(LocCalls(), std::vector<std::string>{"LOC_PostEvent:3"}) << "refused submission";
        TRKAPP_OnLocationRequestData(nullptr);
        EXPECT_EQ(LocCalls(), (std::vector<std::string>{"LOC_PostEvent:3", "LOC_EventReportResult:3"}));

        // A granted data request reports kind 6, which has no destination.
        g_submitAnswer = 1;
        TRKAPP_OnLocationRequestData(nullptr);
        TRKAPP_ReportsGrantForTest(TRKAPP_REPORT_REQ_POSITION);
        EXPECT_EQ(Calls().data_calls + Calls().status_calls, 0u);
    });
}

TEST(TrkAppReports, LocationAnswers) {
    Check([] {
        Fresh();
        uint8_t data[200];
        for (uint32_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i);
        // No destination of its own and none configured: event 2.
        // Each answer's bytes are a heap block that passes to the sender.
        auto answer_of = [&](uint32_t length, uint32_t destination, uint8_t flag) {
            TRKAPP_LocationAnswer a{};
            auto* block = static_cast<uint8_t*>(OS_Malloc(length));
            std::memcpy(block, data, length);
            a.data = block;
            a.length = static_cast<uint16_t>(length);
            a.destination = destination;
            a.requestFlag = flag;
            return a;
        };
        TRKAPP_LocationAnswer answer = answer_of(3, 0, 0);
        EXPECT_NE(TRKAPP_SendLocationAnswer(&answer), 0u);
        EXPECT_EQ(LocCalls(), std::vector<std::string>{"LOC_PostEvent:2"});

        // A longer answer is cut to the data block's 176 bytes.
        loctest::Reset();
        answer = answer_of(sizeof data, 0x00020011, 1);
        EXPECT_EQ(TRKAPP_SendLocationAnswer(&answer), 0u);
        answer = answer_of(sizeof data, 0x00020011, 1);
        EXPECT_NE(TRKAPP_SendLocationAnswer(&answer), 0u) << "one answer at a time";
        EXPECT_EQ(LocCalls(), std::vector<std::string>{"LOC_PostEvent:3"});
        TRKAPP_ReportsGrantForTest(TRKAPP_REPORT_REQ_POSITION);
        ASSERT_EQ(Calls().data_calls, 1u);
        const TRKAPP_DataCall& call = Calls().data_call;
        EXPECT_EQ(call.flags, TRKAPP_REPORT_FLAG_MARKED);
        EXPECT_EQ(be::Get32(call.descriptor + 8), 0x00020011u);
        EXPECT_EQ(be::Get32(call.block), TRKAPP_REPORT_DATA_KIND_ANSWER);
        EXPECT_EQ(call.block[4 + 175], 175);
        EXPECT_EQ(be::Get16(call.block + 180), 176u);
        TRKAPP_OnLocationAnswerDone(1);
        answer = answer_of(3, 0x00020011, 1);
        EXPECT_EQ(TRKAPP_SendLocationAnswer(&answer), 0u) << "free again";
    });
}

// Each grant (the request manager's attempt) answers whether a call went
// to the protocol provider: the start's own answer when a report, answer or
// queue head was started, 0 when nothing was (no destination, a reporting
// mode that sends nothing, a head without position data). The manager
// waits for the provider's service events only after a non-zero answer.
TEST(TrkAppReports, EachGrantAnswersWhetherACallWentToTheProvider) {
    struct Case {
        const char* name;
        uint32_t id;
        void (*before)();
        bool starts;  // a call goes to the provider's start
    };
    static const Case cases[] = {
        {"scheduled report", TRKAPP_REPORT_REQ_POSITION,
         [] {
             TRKAPP_ScheduleReport(TRK_PackedAddress{1, 0x00020077}, 1, 1);
             Pass(110);
         },
         true},
        {"scheduled report, reports not allowed", TRKAPP_REPORT_REQ_POSITION,
         [] {
             const TRKAPP_OptionsRecord o = Options(0, true, false);
             TRKAPP_ReportsSetOptionsForTest(&o);
             TRKAPP_ScheduleReport(TRK_PackedAddress{1, 0x00020077}, 1, 1);
             Pass(110);
         },
         false},
        {"location request data (kind 6: no destination)", TRKAPP_REPORT_REQ_POSITION,
         [] { TRKAPP_OnLocationRequestData(nullptr); }, false},
        {"location answer", TRKAPP_REPORT_REQ_POSITION,
         [] {
             TRKAPP_LocationAnswer a{};
             auto* block = static_cast<uint8_t*>(OS_Malloc(3));
             std::memset(block, 7, 3);
             a.data = block;
             a.length = 3;
             a.destination = 0x00020011;
             EXPECT_EQ(TRKAPP_SendLocationAnswer(&a), 0u);
         },
         true},
        {"queue head", TRKAPP_REPORT_REQ_QUEUE,
         [] {
             TRKAPP_CallRequest r = ReportRequest(5);
             EXPECT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_QUEUED);
         },
         true},
        {"queue head without position data", TRKAPP_REPORT_REQ_QUEUE,
         [] {
             TRKAPP_CallRequest r = ReportRequest(5);
             GPS_Position p{};
             p.fix_state = GPS_FIX_NO_DATA;
             std::memcpy(r.report, &p, sizeof p);
             EXPECT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_QUEUED);
         },
         false},
    };
    Check([] {
        for (const Case& c : cases) {
            for (const uint32_t taken : {1u, 0u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", the start answers " << taken);
                Fresh();
                SetOps([taken](TRKAPP_ReportOpsAnswers& a) { a.start_answer = taken; });
                c.before();
                EXPECT_EQ(TRKAPP_ReportsGrantForTest(c.id), c.starts ? taken : 0u);
                EXPECT_EQ(Calls().data_calls + Calls().status_calls, c.starts ? 1u : 0u);
                TRKAPP_ReportsForgetForTest();
            }
        }
    });
}

// A queued report through the real request manager: the provider takes the
// head (the grant answers 1), the trunking layer starts it (service event
// 1) and the network acknowledges it (17): the head is delivered, once. A
// grant that answered 0 after sending left the manager waiting for its
// retry: it sent the head again 2 s later and never saw the answer.
TEST(TrkAppReports, AQueuedReportTheProviderTookEndsOnItsAnswer) {
    Check([] {
        Fresh();
        CP_ArbiterResetForTest();
        TRK_RequestsResetForTest();
        TRKAPP_SessionResetForTest();
        TRK_InitRequestManager();
        TRKAPP_ReportsSetSubmitForTest(nullptr);
        SetOps([](TRKAPP_ReportOpsAnswers& a) { a.start_answer = 1; });
        TRKAPP_CallRequest r = ReportRequest(5);
        ASSERT_EQ(TRKAPP_QueueStatusReport(&r), TRKAPP_REPORT_QUEUED);
        RunPers();
        ASSERT_EQ(Calls().data_calls, 1u) << "granted: the head goes to the provider";
        TRK_RequestServiceEvent(1);
        EXPECT_TRUE(Pass(5000).empty());
        EXPECT_EQ(Calls().data_calls, 1u) << "sent once while the network answers";
        TRK_RequestServiceEvent(17);
        EXPECT_EQ(RunPers(), std::vector<uint32_t>{TRKAPP_REPORT_DELIVERED});
        EXPECT_FALSE(State().queueActive);
        TRK_CloseRequestManager();
        RunPers();
    });
}

TEST(TrkAppReports, StartAndStop) {
    Check([] {
        // MPT1327 with 0x01A706 = 3: the answer sender is registered with
        // the profile key (0); no session.
        TRKAPP_ReportsConfig config{};
        config.listened = 3;
        config.profileKey = 0;
        config.pollFlag = 1;
        Fresh(config);
        SIG_InitRadioEventList();
        LOC_EngineStart();
        API_TrkappLinksResetForTest();
        TRKAPP_ReportsSetProtocolForTest(1);
        TRKAPP_InitPositionReports();
        EXPECT_EQ(LOC_GetSenderForTest(), &TRKAPP_SendLocationAnswer);
        EXPECT_FALSE(LOC_IsReportingEnabled());
        EXPECT_FALSE(loctest::Engine().sessionCurrent);
        EXPECT_TRUE(TRKAPP_IsPollEnabled()) << "position available and 0x017D0E set";
        EXPECT_TRUE(State().tickRunning);
        uint32_t installed = 0;
        uint32_t removed = 0;
        API_TrunkedLocationHookCallsForTest(&installed, &removed);
        EXPECT_EQ(installed, 1u) << "the API's location-result hook";

        // The tick hands the status block, with the profile flag, to the
        // codec's status consumer.
        Pass(1020);
        EXPECT_EQ(g_codecCalls.status_consumed, 1u);
        EXPECT_EQ(g_codecCalls.consumed.profileActive, 0);

        // Tier III without a profile: reporting configured without one; a
        // refusal (the engine stopped) is reported.
        LOC_EngineStop();
        TRKAPP_ReportsSetProtocolForTest(0);
        TRKAPP_InitPositionReports();
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_REPORT_PROFILE));
        LOC_EngineStart();

        // The stop ends the tick, removes the hook and drops queued reports.
        TRKAPP_CallRequest r = ReportRequest(5);
        TRKAPP_QueueStatusReport(&r);
        TRKAPP_StopPositionReports();
        EXPECT_FALSE(State().tickRunning);
        API_TrunkedLocationHookCallsForTest(&installed, &removed);
        EXPECT_EQ(removed, 1u);
        EXPECT_EQ(State().queued, 0u);
        EXPECT_FALSE(State().queueActive);
        const uint32_t consumed = g_codecCalls.status_consumed;
        Pass(3000);
        EXPECT_EQ(g_codecCalls.status_consumed, consumed);
    });
}

// A report by kind on Tier III with the configured destination {1, 2, 0x77}
// (stored ident 0): mode 1 starts a plain call when options bit 0x10 is
// set; mode 0 sends type 1 and mode 2 type 2, both only with bit 0x02.
TEST(TrkAppReports, ReportingModesAndTheirGatingBits) {
    struct Case {
        uint8_t mode;
        uint16_t options;
        bool plain;      // a plain call to the destination
        int reportType;  // the data call's report type, -1: none
    };
    const Case cases[] = {
        {1, 0x10, true, -1}, {1, 0x02, false, -1}, {2, 0x02, false, 2},
        {2, 0x10, false, -1}, {0, 0x02, false, 1}, {0, 0x10, false, -1},
    };
    for (const Case& c : cases) {
        static const Case* each;
        each = &c;
        Check([] {
            const Case& c = *each;
            TRKAPP_ReportsConfig config{};
            config.mode = c.mode;
            config.prefix = 2;
            config.ident = 0x77;
            Fresh(config);
            const TRKAPP_OptionsRecord o = Options(c.options, true, false);
            TRKAPP_ReportsSetOptionsForTest(&o);
            TRKAPP_RequestsResetForTest();
            TRKAPP_LoadReportingSetting();
            TRKAPP_ReportByKind(3);
            const std::string what = "mode " + std::to_string(c.mode) + " options " + std::to_string(c.options);
            // A plain call is handed at once to the provider's call
            // operation through the current call record: a direct-start
            // call to the destination.
            const TRKAPP_CallRequest& call = *TRKAPP_GetCurrentCallRecord();
            const bool plain = call.include == 1 && call.addressKind == TRKAPP_ADDR_TRUNKED &&
                               call.address.trunked.value == TRK_PackAddress(TRK_AddressParts{1, 2, 0x77}).value;
            EXPECT_EQ(plain, c.plain) << what;
            EXPECT_EQ(Calls().data_calls, c.reportType >= 0 ? 1u : 0u) << what;
            if (c.reportType >= 0 && Calls().data_calls == 1) {
                EXPECT_EQ(Calls().encode_type, static_cast<uint32_t>(c.reportType)) << what;
                EXPECT_EQ(be::Get32(Calls().data_call.descriptor + 8), TRK_PackAddress(TRK_AddressParts{1, 2, 0x77}).value)
                    << what;
            }
        });
    }
}

// The status block of a report carries the kind's reason class and code;
// the flags word has 0x200 for the kinds that carry it, never while stunned.
TEST(TrkAppReports, ReasonClassAndTheNotStunnedFlagByKind) {
    struct Case {
        uint32_t kind;
        uint32_t reasonClass;
        uint32_t reasonCode;
        bool notStunned;
    };
    const Case cases[] = {
        {0, 3, 1, false}, {1, 1, 0, false}, {2, 1, 0, false}, {3, 2, 4, true},
        {4, 3, 2, false}, {6, 0, 0, true},  {7, 2, 3, false}, {9, 2, 7, true},
    };
    Check([&cases] {
        Fresh();
        const TRKAPP_OptionsRecord direct = Options(0, true, true);
        TRKAPP_ReportsSetOptionsForTest(&direct);
        const TRK_PackedAddress to = TRK_PackAddress(TRK_AddressParts{1, 2, 0x77});
        for (const Case& c : cases) {
            for (uint8_t stunned : {0, 1}) {
                TRKAPP_ReportsSetStunnedForTest(stunned);
                const uint32_t before = Calls().status_calls;
                TRKAPP_SendPositionReport(1, c.kind, to, 0);
                ASSERT_EQ(Calls().status_calls, before + 1) << c.kind;
                const TRKAPP_StatusReportCall& call = Calls().status_call;
                EXPECT_EQ(call.block.reasonClass, c.reasonClass) << c.kind;
                EXPECT_EQ(call.block.reasonCode, c.reasonCode) << c.kind;
                const bool flag = (call.flags & TRKAPP_REPORT_FLAG_NOT_STUNNED) != 0;
                EXPECT_EQ(flag, c.notStunned && stunned == 0) << c.kind << " stunned " << int{stunned};
            }
        }
    });
}

// ---- the reporting setting in settings item 55

void InStore(const std::function<void()>& body) {
    static std::function<void()> b;
    b = body;
    nvtest::FreshDevice();
    nvtest::Boot([] {
        nvtest::StartStore();
        b();
    });
    TRKAPP_ReportsForgetForTest();
    TRKAPP_ReportsSetSubmitForTest(nullptr);
    TRKAPP_ReportsSetConfigForTest(nullptr);
    TRKAPP_ReportsSetOptionsForTest(nullptr);
    TRKAPP_ReportsSetProtocolForTest(255);
    TRKAPP_ReportsSetAddressFormatForTest(0);
}

TEST(TrkAppReports, ReceivedSettingIsStoredAsItem55) {
    InStore([] {
        TRKAPP_ReportsConfig config{};
        config.mode = 2;
        config.ident = 900;
        Fresh(config);
        const TRKAPP_ReceivedSetting received{1, 0x123456};
        TRKAPP_StoreReportingSetting(&received);
        uint8_t item[8] = {};
        ASSERT_TRUE(NV_ReadItem(TRKAPP_SETTING_REPORTING, item, sizeof item));
        const uint8_t want[8] = {0, 0, 0, 1, 0x12, 0x34, 0x56, 0};
        EXPECT_EQ(std::memcmp(item, want, sizeof want), 0);
        TRKAPP_ReportingSetting s{};
        TRKAPP_GetReportingSetting(&s);
        EXPECT_EQ(s.mode, 1u) << "a stored ident on Tier III stays";
        EXPECT_EQ(s.ident[0], 0x34);

        // Any mode but 1 is stored as 0.
        const TRKAPP_ReceivedSetting other{2, 0x000102};
        TRKAPP_StoreReportingSetting(&other);
        TRKAPP_GetReportingSetting(&s);
        EXPECT_EQ(s.mode, 0u);
    });
}

TEST(TrkAppReports, ConfigurationReplacesTheSetting) {
    InStore([] {
        struct Case {
            const char* name;
            uint8_t protocol;
            uint32_t stored;  // address stored first (0: none)
            uint16_t ident;   // configured
            uint32_t mode;
            uint16_t want_ident;
            uint8_t valid;
        };
        const Case cases[] = {
            {"stored ident 0 on MPT1327", 1, 0, 77, 2, 77, 1},
            {"stored ident on MPT1327", 1, 0x050009, 77, 2, 77, 1},
            {"stored ident 0 on Tier III", 0, 0, 78, 2, 78, 1},
            {"configured ident 0", 1, 0, 0, 2, 0, 0},
        };
        for (const Case& c : cases) {
            TRKAPP_ReportsConfig config{};
            config.mode = static_cast<uint8_t>(c.mode);
            config.prefix = 0x105;
            config.ident = c.ident;
            Fresh(config);
            TRKAPP_ReportsSetProtocolForTest(0);
            const TRKAPP_ReceivedSetting received{1, c.stored};
            TRKAPP_StoreReportingSetting(&received);
            TRKAPP_ReportsSetProtocolForTest(c.protocol);
            TRKAPP_LoadReportingSetting();
            TRKAPP_ReportingSetting s{};
            TRKAPP_GetReportingSetting(&s);
            EXPECT_EQ(s.mode, c.mode) << c.name;
            EXPECT_EQ(s.prefix, 5) << c.name << ": the low byte";
            EXPECT_EQ((s.ident[0] << 8) | s.ident[1], c.want_ident) << c.name;
            EXPECT_EQ(State().destinationValid, c.valid) << c.name;
        }
        // Without a position nothing is replaced and the destination is not
        // valid.
        Fresh();
        const TRKAPP_OptionsRecord o = Options(0x02, false, false);
        TRKAPP_ReportsSetOptionsForTest(&o);
        TRKAPP_ReportsSetProtocolForTest(1);
        TRKAPP_LoadReportingSetting();
        EXPECT_EQ(State().destinationValid, 0);
    });
}

}  // namespace

namespace {

class TrkAppReportsConfig : public trkapptest::TrunkedDbFixture {};

// Without a stored destination the configured one is taken: its prefix and
// ident from the current selection's entry of table 0x0173 (here entry 1),
// the mode from the selection's network entry (here entry 0).
TEST_F(TrkAppReportsConfig, ConfiguredDestinationIsTheSelections) {
    LoadTrunked(
        "0x012219 = 2\n"
        "0x017D0C[0] = 1\n0x017D0C[1] = 2\n"
        "0x017D12[0] = 9\n0x017D12[1] = 0x105\n"
        "0x017D13[0] = 99\n0x017D13[1] = 77\n"
        "0x017D14[0] = 2\n0x017D14[1] = 1\n");
    Check([] {
        DB_ResetAccessors();
        ASSERT_EQ(DB_GetSelection(), 1);
        ASSERT_EQ(DB_FindEntry0173ForSelection(), 1);
        Fresh();
        TRKAPP_ReportsSetConfigForTest(nullptr);
        TRKAPP_ReportsSetProtocolForTest(1);
        TRKAPP_LoadReportingSetting();
        TRKAPP_ReportingSetting s{};
        TRKAPP_GetReportingSetting(&s);
        EXPECT_EQ(s.prefix, 5) << "the low byte";
        EXPECT_EQ((s.ident[0] << 8) | s.ident[1], 77);
        EXPECT_EQ(s.mode, 2u);
        EXPECT_EQ(State().destinationValid, 1);
    });
}

// Kind 5 goes to its own destination (0x017D1B, 0x017D1C of the selection's
// entry), not to the reporting setting's; in mode 2 as report type 3.
TEST_F(TrkAppReportsConfig, KindFiveGoesToItsOwnDestination) {
    LoadTrunked(
        "0x017D12[0] = 2\n0x017D13[0] = 0x77\n0x017D14[0] = 2\n"
        "0x017D1B[0] = 3\n0x017D1C[0] = 0x155\n");
    Check([] {
        DB_ResetAccessors();
        Fresh();
        TRKAPP_ReportsSetConfigForTest(nullptr);
        SIG_InitRadioEventList();
        LOC_EngineStart();
        TRKAPP_InitPositionReports();
        const TRKAPP_RangeSpec spec = TRKAPP_GetRangeSpec2();
        ASSERT_EQ(spec.ident, 0x155);
        const uint32_t kind5 = TRK_PackAddress(TRK_AddressParts{spec.kind, spec.prefix, spec.ident}).value;
        TRKAPP_ReportByKind(5);
        ASSERT_EQ(Calls().data_calls, 1u);
        EXPECT_EQ(be::Get32(Calls().data_call.descriptor + 8), kind5);
        EXPECT_EQ(Calls().encode_type, 3u);
        TRKAPP_ReportByKind(3);
        ASSERT_EQ(Calls().data_calls, 2u);
        EXPECT_NE(be::Get32(Calls().data_call.descriptor + 8), kind5) << "the setting's destination";
        EXPECT_EQ(Calls().encode_type, 2u);
        TRKAPP_StopPositionReports();
        LOC_EngineStop();
    });
}


// A loaded profile with the emergency occasion: the session's emergency hook
// hands the status block to the codec at once when the emergency report
// cannot go (no reporting-allowed radio state); after the stop another
// session's emergency leaves the codec alone.
TEST_F(TrkAppReportsConfig, EmergencyHookHandsTheStatusBlockOver) {
    LoadTrunked(
        "0x017D1B[0] = 3\n0x017D1C[0] = 0x155\n0x017D1D[0] = 7\n"
        "0x012D00[1] = 7\n0x012D03[1] = 1\n");
    Check([] {
        DB_ResetAccessors();
        Fresh();
        TRKAPP_ReportsSetConfigForTest(nullptr);
        SIG_InitRadioEventList();
        LOC_EngineStart();
        TRKAPP_InitPositionReports();
        ASSERT_TRUE(loctest::Engine().sessionCurrent);
        ASSERT_EQ(loctest::Engine().profile.emergency, 1);
        ASSERT_FALSE(LOC_CanReport());
        RunPers();
        ASSERT_EQ(g_codecCalls.status_consumed, 0u);

        LOC_HandleRadioEvent(6);
        RunPers();
        EXPECT_EQ(g_codecCalls.status_consumed, 1u) << "before the first tick";

        TRKAPP_StopPositionReports();
        ASSERT_EQ(LOC_StartDefaultSession(), 0u);
        RunPers();
        LOC_HandleRadioEvent(6);
        RunPers();
        EXPECT_EQ(g_codecCalls.status_consumed, 1u);
        LOC_StopSession();
        LOC_EngineStop();
    });
}

}  // namespace

}  // namespace trkapp_reports_test
