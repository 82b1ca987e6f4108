// The "PERS task" dispatchers: which handler a number reaches in conventional
// operation and in the common dispatcher, the rows that decide from fields
// after the address block, the suspend flag, the motion sensor's request and
// answer, the power-down requests, and the channel list of DMR slot 9 with
// its 100-entry bound.
#include "pers/pers_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_text.h"
#include "callproc/context/cp_dial_requests.h"
#include "callproc/cp_app_inputs.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_hold.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_transfer.h"
#include "data_services/sdm_send.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "location/loc_report.h"
#include "drivers/panel_ind.h"
#include "pers/pers_requests.h"
#include "pers/pers_key_actions.h"
#include "pers/pers_services.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/sig_transfer.h"
#include "system/os_ptr32.h"
#include "tests/drivers/board_start.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"
#include "tools/codeplug/schema.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/config.h"
#include "trunked_app/trkapp_periodic.h"

namespace pers_dispatch_test {

namespace {

using namespace perstest;

// A message of a family without address block: header and body.
Bytes Plain(uint16_t number, const Bytes& body) {
    Bytes m(8 + body.size());
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    std::copy(body.begin(), body.end(), m.begin() + 8);
    return m;
}

OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

void Conventional(Bytes m) { PERS_DispatchMessage(Mut(m)); }
void Common(Bytes m) { PERS_DispatchGroup1C(Mut(m)); }

// The stand-ins called since the last Calls(), in order.
std::vector<std::string> g_calls;
void Note(const char* name, const OS_Message*) { g_calls.emplace_back(name); }
std::vector<std::string> Calls() {
    std::vector<std::string> c;
    c.swap(g_calls);
    return c;
}

void OnPers(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    WithStore([] {
        PERS_DispatchResetForTest();
        PERS_KeyActionsResetForTest();
        InitQueue(OS_TASK_IO_HI);
        g_calls.clear();
        STANDIN_SetHook(Note);
        b();
        STANDIN_SetHook(nullptr);
    });
}

using Names = std::vector<std::string>;

// The message services' numbers reach their handlers in conventional
// operation: the channel's data off (0x0C13) disables the enabled send
// service, the RF activity pair sets and clears the flag, and the hold's
// mode requests switch its answer mode.
TEST(PersDispatch, MessageServiceNumbersActOnTheirModules) {
    OnPers([] {
        SDM_ResetSendService();
        SDM_SetConfiguredEnabledForTest(1);
        SDM_SetEnabled(1);
        RDS_ResetHold();
        const struct {
            uint16_t number;
            bool enabled;
            uint8_t rf_active;
            uint8_t hold_mode;
        } cases[] = {
            {0x0C33, true, 1, 1}, {0x0C34, true, 0, 1}, {0x2845, true, 0, 0},
            {0x2846, true, 0, 1}, {0x0C13, false, 0, 1},
        };
        for (const auto& c : cases) {
            Conventional(Plain(c.number, {}));
            EXPECT_EQ(SDM_GetSendState() != SDM_STATE_DISABLED, c.enabled) << std::hex << c.number;
            EXPECT_EQ(RDS_IsRfActive(), c.rf_active) << std::hex << c.number;
            EXPECT_EQ(RDS_GetHoldView()->transaction_mode, c.hold_mode) << std::hex << c.number;
        }
        EXPECT_TRUE(Calls().empty());
        RDS_OnRfIdle();
        SDM_ResetSendService();
        RDS_ResetHold();
    });
}


// Numbers whose handler is a least form: the handler each reaches, in
// conventional operation (state 1) and through the common dispatcher alone
// (states 0, 3, 4).
TEST(PersDispatch, NumbersReachTheirHandlersInBothDispatchers) {
    struct Case {
        const char* what;
        Bytes msg;
        Names conventional;
        Names common;
    };
    const Case cases[] = {
        {"radio data 0x1C19", Plain(0x1C19, {}), {"RDS_HandlePersMessage"}, {}},
        {"radio data 0x283D: taken without action", Plain(0x283D, {}), {}, {}},
        // 0x1C71 reaches the request source slots (their own tests follow
        // them): too short for a source request, nothing changes.
        {"0x1C71", Request(0x1C71, 8, 0, Words({1, 1})), {"TRKAPP_HandleFeatureEvent"}, {"TRKAPP_HandleFeatureEvent"}},
        // Linked send operations (their own tests follow them); too short
        // for an operation's fields: nothing starts.
        {"0x1C16 word 2 = 0: location", Request(0x1C16, 8, 0, Words({0, 0})), {}, {}},
        {"0x2828 byte 3 set: location", Request(0x2828, 8, 0, {0, 0, 1, 0}), {}, {}},
        // The text send job (its own tests follow it): too short for a text
        // send request, nothing starts.
        {"0x2828 byte 3 zero: text send", Request(0x2828, 8, 0, {1, 1, 0, 1}), {}, {}},
        {"0x1C4D 3 dropped", Request(0x1C4D, 8, 0, Words({0, 3, 221})), {}, {}},
        {"0x0C06", Plain(0x0C06, {}), {}, {}},
        // 0x1420..0x1426 and 0x1C73 reach built modules (their own tests
        // follow them through the dispatchers): with no query running, no
        // slot busy and no body, nothing happens.
        {"0x1424", Plain(0x1424, {}), {}, {}},
        {"0x1420", Plain(0x1420, {}), {}, {}},
        {"0x2841 configuration", Request(0x2841, 8, 0, {}), {"DB_HandlePersMessage"}, {}},
        // 0x1427 reaches the position report (its own test below).
        {"0x1427 position report", Plain(0x1427, {}), {}, {}},
        {"0x282F", Request(0x282F, 8, 0, {}), {"RDS_HandleServiceStop"}, {}},
        {"0x2822 gated shut", Request(0x2822, 8, 0, Words({5})), {}, {}},
        {"unlisted: common (no body: nothing shown)", Request(0x1C73, 8, 0, {}), {}, {}},
        {"0x1CBE 2", Request(0x1CBE, 8, 0, Words({2})), {"DMR_SvcAdapterKind2"}, {"DMR_SvcAdapterKind2"}},
        {"0x1CBE 7", Request(0x1CBE, 8, 0, Words({7})), {"DMR_SvcAdapterKind7"}, {"DMR_SvcAdapterKind7"}},
        {"0x1CBE 3 dropped", Request(0x1CBE, 8, 0, Words({3})), {}, {}},
        // The zone controller starts only in conventional operation.
        // 0x1D40 (the reload, in order) needs the configuration: its own test
        // below.
        {"0x1CCB before 0x1C08: refused", Request(0x1CCB, 8, 0, Words({3})), {}, {}},
        {"number 0", Plain(0, {}), {}, {}},
        {"family above 38", Plain(0x9C00, {}), {}, {}},
    };
    OnPers([&] {
        for (const Case& c : cases) {
            Conventional(c.msg);
            EXPECT_EQ(Calls(), c.conventional) << c.what << " (conventional)";
            Common(c.msg);
            EXPECT_EQ(Calls(), c.common) << c.what << " (common)";
        }
        // 0x1C4D modes 1 and 2 start an addressed analog transfer, in
        // conventional operation only.
        for (uint32_t mode : {1u, 2u}) {
            SIG_TransferInit();
            Conventional(Request(0x1C4D, 8, 0, Words({0, mode, 221})));
            const SIG_TransferRecord* r = SIG_TransferFirstActive();
            ASSERT_NE(r, nullptr) << mode;
            EXPECT_EQ(r->mode, mode);
            EXPECT_EQ(r->port, 221u);
            SIG_TransferInit();
            Common(Request(0x1C4D, 8, 0, Words({0, mode, 221})));
            EXPECT_EQ(SIG_TransferFirstActive(), nullptr) << mode << " (common)";
        }
        SIG_TransferInit();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// 0x1427, the end of a report period, reaches the position report in
// conventional operation: a period that ends while a request is out resets the
// scheduler. 0x1D40 (configuration loaded) reloads OTAP's and the trunked
// features' configuration, then runs the Bluetooth configuration load,
// whose start request (kind 0) goes to the "BLUETOOTH_MAIN task" as a
// call-message.
class PersReloadConfig : public dbtest::DbFixture {};

// Call-messages queued for a task, dropped unrun.
unsigned DropCalls(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const bool call = msg->number == OS_MSG_CALL;
        OS_MsgDone(q, call ? reinterpret_cast<OS_CallMessage*>(msg)->function : msg->number);
        n += call ? 1 : 0;
    }
    return n;
}

TEST_F(PersReloadConfig, PositionPeriodAndBluetoothConfiguration) {
    ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(
                            [] {
                                codeplug::Config c;
                                std::vector<std::string> errors;
                                EXPECT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(),
                                                                  codeplug::BuiltInSchema(), c, errors));
                                return c;
                            }(),
                            1)));
    OnPers([] {
        InitQueue(OS_TASK_BLUETOOTH_MAIN);
        for (const bool common : {false, true}) {
            // 0x1427 is conventional operation's number only.
            LOC_ReportResetForTest();
            LOC_ReportStart();
            ASSERT_EQ(LOC_ReportState(), LOC_REPORT_IN_PROGRESS);
            const Bytes m = Plain(LOC_MSG_REPORT_PERIOD, {});
            common ? Common(m) : Conventional(m);
            EXPECT_EQ(LOC_ReportState(), common ? LOC_REPORT_IN_PROGRESS : LOC_REPORT_IDLE) << common;
            Take(OS_TASK_PERS);
            DropCalls(OS_TASK_BLUETOOTH_MAIN);
            Calls();
            const Bytes reload = Request(0x1D40, 8, 0, {});
            common ? Common(reload) : Conventional(reload);
            EXPECT_EQ(Calls(), (std::vector<std::string>{"OTAP_ReloadConfig", "TRKAPP_ReloadFeatureConfig"}))
                << common;
            EXPECT_EQ(DropCalls(OS_TASK_BLUETOOTH_MAIN), 1u) << common << ": the start request";
        }
        LOC_ReportResetForTest();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// Source kind 17 of 0x1CE7 switches call processing's audio output
// arbitration (0 on, 1 off) in both dispatchers.
TEST(PersDispatch, StatusKind17SwitchesAudioArbitration) {
    OnPers([] {
        for (const bool common : {false, true}) {
            for (const uint32_t value : {1u, 0u}) {
                CP_AppInputsResetForTest();
                if (value == 0) CP_SetAudioOutputArbitration(7);  // something to overwrite
                const Bytes m = Request(0x1CE7, 8, 0, Words({17, value}));
                common ? Common(m) : Conventional(m);
                EXPECT_EQ(CP_GetAppInputsRecord()->audio_arbitration, value) << common << " " << value;
            }
        }
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// 0x1D60 in conventional operation reaches the periodic feature: byte +20
// set holds an enabled feature off, clear releases a held one.
TEST(PersDispatch, PeriodicFeatureHoldRequest) {
    OnPers([] {
        const auto request = [](uint8_t hold) {
            Bytes body(12, 0);
            body[8] = hold;
            return Request(0x1D60, 8, 0, body);
        };
        TRKAPP_PeriodicResetForTest();
        TRKAPP_SetPeriodicFeatureForTest(false, true);
        Conventional(request(1));
        EXPECT_TRUE(TRKAPP_IsFeatureHeld());
        Conventional(request(0));
        EXPECT_FALSE(TRKAPP_IsFeatureHeld());
        EXPECT_EQ(TRKAPP_GetFeatureState(), 1u);

        TRKAPP_SetPeriodicFeatureForTest(false, false);  // disabled: no hold
        Conventional(request(1));
        EXPECT_FALSE(TRKAPP_IsFeatureHeld());
        TRKAPP_PeriodicResetForTest();
        Take(OS_TASK_PERS);
    });
}

// A programmable key's radio function request 0x1C78 is answered at once
// with 0x1C79 "not available" (result 1) to the requesting node, with the
// function code, in both dispatchers; nothing is left waiting.
TEST(PersDispatch, RadioFunctionRequestAnsweredNotAvailable) {
    OnPers([] {
        Bytes req = Request(0x1C78, 8, 0, Words({0x05050000, 0}, {1, 0, 0, 0}));
        req[10] = 9;  // the requesting node
        req[11] = 3;
        for (const bool common : {false, true}) {
            if (common) {
                Common(req);
            } else {
                Conventional(req);
            }
            const auto answers = Numbered(Take(OS_TASK_PERS), 0x1C79);
            ASSERT_EQ(answers.size(), 1u) << common;
            const Bytes& a = answers[0];
            EXPECT_EQ(a[8], 9);
            EXPECT_EQ(a[9], 3);
            EXPECT_EQ(be::Get16(&a[12]), 0x0505);
            EXPECT_EQ(be::Get32(&a[16]), 1u);
        }
    });
}

// Rows that read the body after the address block: 0x1CF9 opens the
// emergency trigger 0x2822's gate with its body byte 1; 0x1CCB runs the launcher after 0x1C08 with
// whether its word is 3; 0x1C83 records the call number only with its flag.
TEST(PersDispatch, RowsReadTheBodyAfterTheAddressBlock) {
    OnPers([] {
        // The emergency trigger: a type that fits no channel flag is
        // reported, but only once the gate is open.
        SYSERR_ResetForTest();
        Conventional(Request(0x2822, 5, 3, Words({0x77})));
        EXPECT_FALSE(Reported(RDS_ERR_EMG_TRIGGER));
        Conventional(Request(0x1CF9, 8, 0, {1, 0}));
        Conventional(Request(0x2822, 5, 3, Words({0x77})));
        EXPECT_TRUE(Reported(RDS_ERR_EMG_TRIGGER));
        EXPECT_FALSE(RDS_IsEmergencyActive());

        const uint32_t launches = PERS_ServicesGetState()->launch_requests;
        Common(Request(0x1CCB, 8, 0, Words({3})));  // not accepted yet: no second handler
        EXPECT_EQ(PERS_ServicesGetState()->launch_requests, launches);
        Common(Request(0x1C08, 8, 0, {0, 0, 0, 0}));
        EXPECT_TRUE(PERS_IsRequestAccepted());
        Common(Request(0x1CCB, 8, 0, Words({3})));
        EXPECT_EQ(PERS_ServicesGetState()->launch_requests, launches + 1);
        EXPECT_EQ(PERS_ServicesGetState()->last_launch_kind3, 1u);
        Common(Request(0x1CCB, 8, 0, Words({4})));
        EXPECT_EQ(PERS_ServicesGetState()->launch_requests, launches + 2);
        EXPECT_EQ(PERS_ServicesGetState()->last_launch_kind3, 0u);  // word 4
        Calls();

        // The 0x1C5B and 0x1CE7 operations no row names are reported.
        Common(Request(0x1C5B, 8, 0, Words({12, 9})));
        Common(Request(0x1CE7, 8, 0, Words({1, 2})));
        EXPECT_TRUE(Reported(PERS_ERR_FEATURE_OP));
        EXPECT_TRUE(Reported(PERS_ERR_STATUS_SOURCE));
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// 0x2830 (the data call proceeds) also ends the analog transfers: an
// addressed one is finished, a kind-1 one only marked aborted.
TEST(PersDispatch, DataCallProceedAbortsAnalogTransfers) {
    OnPers([] {
        RDS_TransferInit(0);
        RDS_TransferStartAddressed(nullptr, 1, 2, 3, 4, 300, 16, 1, 1);
        RDS_TransferStartKind1(nullptr, nullptr, 5, 6, 7, 8);
        const SIG_TransferRecord* addressed = SIG_TransferRecordForTest(0);
        const SIG_TransferRecord* kind1 = SIG_TransferRecordForTest(1);
        ASSERT_TRUE(addressed->active);
        Conventional(Request(0x2830, 8, 0, {}));
        EXPECT_FALSE(addressed->active);
        EXPECT_TRUE(kind1->active);
        EXPECT_EQ(kind1->result, RDS_TRANSFER_ABORTED);
        RDS_TransferInit(0);
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// 0x0C25 between 0x2848 and 0x2847 is dropped; after 0x2847 (or the
// conventional start's clear) it reaches the FFSK message layer again.
TEST(PersDispatch, SuspendFlagDropsTheFfskBlock) {
    static const uint16_t words[2] = {};
    OnPers([] {
        const auto block = [](uint16_t channel) {
            Bytes body(12);
            be::Put32(body.data(), OS_PtrToU32(words));
            be::Put16(body.data() + 8, channel);  // stored words 0, the channel at 16
            return Plain(0x0C25, body);
        };
        Conventional(block(0x0101));
        EXPECT_EQ(FMSG_GetChannel(), 0x0101u);
        Conventional(Request(0x2848, 8, 0, {}));
        EXPECT_EQ(PERS_GetSuspendFlag(), 1u);
        Conventional(block(0x0202));
        EXPECT_EQ(FMSG_GetChannel(), 0x0101u);  // dropped
        Conventional(Request(0x2847, 8, 0, {}));
        Conventional(block(0x0303));
        EXPECT_EQ(FMSG_GetChannel(), 0x0303u);
        Conventional(Request(0x2848, 8, 0, {}));
        PERS_ClearSuspendFlag();
        Conventional(block(0x0404));
        EXPECT_EQ(FMSG_GetChannel(), 0x0404u);
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// Numbers served by landed call-processing handlers, decided by body word 1
// after the address block: 0x1CED only with 0 (scan value to the "CP task"),
// 0x1C43 key down with 0 (the keypad takes the requester), key up otherwise.
TEST(PersDispatch, CallProcessingRowsDecideByBodyWord1) {
    OnPers([] {
        CP_ChannelRequestsResetForTest();
        CP_DialRequestsResetForTest();
        Bytes scan = Words({1}, {0x01, 0x02, 0x03, 0x04});
        Conventional(Request(0x1CED, 8, 0, scan));  // word 1 = 1: nothing
        EXPECT_EQ(CP_GetChannelRequestInfo().pending_scan_value, 0u);
        scan = Words({0}, {0x01, 0x02, 0x03, 0x04});
        Conventional(Request(0x1CED, 8, 0, scan));
        EXPECT_EQ(CP_GetChannelRequestInfo().pending_scan_value, 0x0304u);
        EXPECT_EQ(Numbered(Take(OS_TASK_CP), 0x184A).size(), 1u);

        // {word end flag, digit, word send mode, kind, u16 record value}; key
        // down takes the requester and asks for the sender, key up queues the
        // end.
        static uint32_t senders;
        senders = 0;
        CP_InitDtmfKeypad([] { ++senders; });
        Conventional(Request(0x1C43, 6, 2, Words({0, 0x35000000, 0, 0x01000011})));
        EXPECT_EQ(CP_GetKeypadState()->node, 6u);
        EXPECT_EQ(CP_GetKeypadState()->sub_address, 2u);
        EXPECT_EQ(senders, 1u);
        const uint8_t pending = CP_GetKeypadState()->pending;
        Conventional(Request(0x1C43, 7, 3, Words({1, 0, 0, 0x01000011})));
        EXPECT_EQ(CP_GetKeypadState()->node, 6u);
        EXPECT_EQ(senders, 1u);
        EXPECT_EQ(CP_GetKeypadState()->pending, pending + 1);
        // Too short for the key fields: not served.
        Conventional(Request(0x1C43, 7, 3, Words({0})));
        EXPECT_EQ(CP_GetKeypadState()->pending, pending + 1);
        CP_DialRequestsResetForTest();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// 0x2844 {1, .., 0x3C, 0x2D} configures the motion sensor as 0x9002; a value
// other than 0 or 1 is reported (1961) and sends 0. The sensor's answer
// 0x0C4B becomes event 0x2C5C with 1, 2 or 0.
TEST(PersDispatch, MotionSensorRequestAndAnswer) {
    OnPers([] {
        struct Case {
            uint32_t value;
            uint32_t mode;
            bool reported;
        };
        for (const Case c : {Case{1, 1, false}, Case{0, 0, false}, Case{2, 0, true}}) {
            SYSERR_ResetForTest();
            Common(Request(0x2844, 8, 0, Words({c.value}, {0x3C, 0x2D})));
            const auto sent = Take(OS_TASK_IO_HI);
            ASSERT_EQ(sent.size(), 1u) << c.value;
            MOT_ConfigMessage m{};
            std::memcpy(&m, sent[0].data(), sizeof m);
            EXPECT_EQ(m.number, MOT_MSG_CONFIGURE);
            EXPECT_EQ(m.length, 16u);
            EXPECT_EQ(m.mode, c.mode) << c.value;
            EXPECT_EQ(m.report_number, 0x0C4Bu);
            EXPECT_EQ(m.upper_angle, 0x3Cu);
            EXPECT_EQ(m.lower_angle, 0x2Du);
            EXPECT_EQ(Reported(PERS_ERR_OUTPUT_VALUE), c.reported) << c.value;
        }
        for (const uint32_t state : {1u, 2u, 3u}) {
            MOT_Report r{sizeof(MOT_Report), 0x0C4B, OS_MSG_KIND_QUEUED, state};
            PERS_DispatchGroup1C(reinterpret_cast<OS_Message*>(&r));
            const auto events = Numbered(Take(OS_TASK_PERS), 0x2C5C);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0][8], state == 3 ? 0u : state);
        }
    });
}

// Messages the dispatchers build themselves: 0x0C0C mapped to 0x1C65,
// 0x2838 to 0x182E/0x182F and 0x281D's bodiless 0x2C02.
TEST(PersDispatch, BuiltMessages) {
    OnPers([] {
        for (const uint32_t v : {0u, 1u, 2u, 3u, 4u}) Common(Plain(0x0C0C, Words({v})));
        std::vector<uint32_t> states;
        for (const Bytes& m : Numbered(Take(OS_TASK_PERS), PERS_MSG_RADIO_STATE)) states.push_back(be::Get32(&m[12]));
        EXPECT_EQ(states, (std::vector<uint32_t>{3, 0, 1, 2}));

        for (const uint32_t v : {0u, 1u, 2u, 3u, 4u}) Conventional(Request(0x2838, 8, 0, Words({v})));
        const auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 4u);
        const uint32_t expected[][3] = {{0x182E, 6, 0}, {0x182E, 6, 1}, {0x182F, 5, 0}, {0x182F, 5, 1}};
        for (size_t i = 0; i < cp.size(); ++i) {
            uint32_t w[2];
            std::memcpy(w, cp[i].data() + 8, sizeof w);  // the "CP task" reads native words
            EXPECT_EQ(Number(cp[i]), expected[i][0]) << i;
            EXPECT_EQ(w[0], expected[i][1]) << i;
            EXPECT_EQ(w[1], expected[i][2]) << i;
        }

        Common(Request(0x281D, 8, 0, {}));
        const auto refresh = Numbered(Take(OS_TASK_PERS), 0x2C02);
        ASSERT_EQ(refresh.size(), 1u);
        EXPECT_EQ(refresh[0].size(), 12u);
    });
}

// 0x1D60 in the common dispatcher: a held feature with body byte 9 zero is
// set to state 1; a non-zero byte 9 on an enabled feature switches mode 2.
TEST(PersDispatch, PeriodicFeatureNotice) {
    struct Case {
        bool held, enabled;
        uint8_t byte9;
        Names calls;
        uint32_t value;
    };
    const Case cases[] = {
        {true, true, 0, {"TRKAPP_SetPeriodicFeatureState"}, 1},
        {false, true, 0, {}, 0},
        {true, true, 4, {"TRKAPP_SetPeriodicFeatureMode"}, 2},
        {true, false, 4, {}, 0},
    };
    OnPers([&] {
        for (const Case& c : cases) {
            TRKAPP_SetPeriodicFeatureForTest(c.held, c.enabled);
            Bytes body(12);
            body[8] = c.byte9;
            Common(Request(0x1D60, 8, 0, body));
            EXPECT_EQ(Calls(), c.calls) << c.held << c.enabled << int(c.byte9);
            if (!c.calls.empty()) {
                EXPECT_EQ(STANDIN_Value(0), c.value);
            }
        }
        TRKAPP_SetPeriodicFeatureForTest(false, false);
    });
}

// The completion of 0x2800's context operation answers the requester with
// 0x1C80: refused (kind 2) as value 1, kind 1, the handle; otherwise value 0,
// kind 3, the handle, followed by 0x1C86.
TEST(PersDispatch, ContextOperationCompletionAnswers) {
    OnPers([] {
        PERS_OnContextOperationDone(2, 4, 9, 3);
        PERS_OnContextOperationDone(0, 5, 9, 1);
        const auto all = Take(OS_TASK_PERS);
        const auto answers = Numbered(all, PERS_MSG_ANSWER);
        ASSERT_EQ(answers.size(), 2u);
        const uint32_t expected[2][5] = {{9, 3, 1, 1, 4}, {9, 1, 0, 3, 5}};  // node, sub, value, kind, handle
        for (size_t i = 0; i < 2; ++i) {
            const Bytes& m = answers[i];
            EXPECT_EQ((std::vector<uint32_t>{m[8], m[9], be::Get32(&m[12]), m[16], be::Get32(&m[20])}),
                      (std::vector<uint32_t>(expected[i], expected[i] + 5)))
                << i;
        }
        EXPECT_EQ(Numbered(all, PERS_MSG_NOTICE).size(), 1u);
    });
}

// Power-down requests: 0x1C66 0..4 start kinds 0, 4, 3, 2, 1; 0x1C67 by its
// word, and nothing while a power-down runs (4 included).
class PersPowerDown : public ::testing::Test {
protected:
    static void Start() {
        boardstart::OpenPowerDownQueues();
        SIG_ShutdownResetForTest();
        SIG_SetShutdownFinalActionForTest([](uint32_t) {});
    }
    static void Stop() {
        SIG_SetShutdownFinalActionForTest(nullptr);
        SIG_ShutdownResetForTest();
    }
};

TEST_F(PersPowerDown, KindsByWordAndNothingWhileRunning) {
    OnPers([] {
        struct Case {
            uint16_t number;
            uint32_t word;
            int kind;  // -1: none started
        };
        const Case cases[] = {
            {0x1C66, 0, 0}, {0x1C66, 1, 4}, {0x1C66, 2, 3}, {0x1C66, 3, 2}, {0x1C66, 4, 1}, {0x1C66, 5, -1},
            {0x1C67, 0, 0}, {0x1C67, 1, 1}, {0x1C67, 2, 1}, {0x1C67, 3, 2}, {0x1C67, 4, 1}, {0x1C67, 9, -1},
            {0x2842, 0, 1},
        };
        for (const Case& c : cases) {
            Start();
            Common(Request(c.number, 8, 0, Words({c.word})));
            EXPECT_EQ(SIG_ShutdownInProgress(), c.kind >= 0) << std::hex << c.number << " " << c.word;
            if (c.kind >= 0) {
                EXPECT_EQ(SIG_ShutdownMode(), static_cast<uint32_t>(c.kind)) << c.number << " " << c.word;
            }
            Stop();
        }
        // A power-down of kind 3 runs: 0x1C67 with 4 changes nothing.
        Start();
        Common(Request(0x1C66, 8, 0, Words({2})));
        Common(Request(0x1C67, 8, 0, Words({4})));
        EXPECT_EQ(SIG_ShutdownMode(), static_cast<uint32_t>(SIG_SHUTDOWN_MONITOR_QUIET));
        Stop();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// 0x2811: the slots 17, 9 and 6 go to DMR layer 2; with body byte 1 set the
// channel list is rebuilt from table 0x1D0's rows whose key matches the
// current entry's 0x01154C: rows of kind 13 or 14 and of a type other than 2
// or 3 are left out, and matching rows beyond 100 are reported, not written.
class PersChannelList : public dbtest::DbFixture {
protected:
    // Entry 1 of table 0x15 has key 7. Rows: 0 kind 13, 1 type 1, 2 another
    // key, then `matching` rows of key 7 and type 2 or 3 with values 10, 11, ...
    void LoadRows(uint32_t matching) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(0x15, 2, dbtest::Fields({{0x4C, FieldSpec{16, 1}}})).Set(0x4C, 0, 0, 0xFFFF).Set(0x4C, 1, 0, 7);
        b.AddTable(0x09, 1, dbtest::Fields({{0x1B, FieldSpec{8, 1}}})).Set(0x1B, 0, 0, 1);
        const uint32_t rows = 3 + matching;
        auto& t = b.AddTable(0xD0, rows,
                             dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x01, FieldSpec{16, 1}}, {0x03, FieldSpec{8, 1}},
                                             {0x04, FieldSpec{8, 1}}}));
        const uint32_t head[3][4] = {{1, 7, 13, 2}, {2, 7, 0, 1}, {3, 8, 0, 2}};  // value, key, kind, type
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t value = r < 3 ? head[r][0] : 10 + (r - 3);
            t.Set(0x00, r, 0, value & 0xFF);
            t.Set(0x01, r, 0, r < 3 ? head[r][1] : 7);
            t.Set(0x03, r, 0, r < 3 ? head[r][2] : 0);
            t.Set(0x04, r, 0, r < 3 ? head[r][3] : 2 + (r & 1));
        }
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(PersChannelList, RowsMatchingTheKeyUpTo100) {
    LoadRows(105);
    OnPers([] {
        RDS_SetCurrentEntryForTest(1);
        Common(Request(0x2811, 8, 0, {1, 1}));
        EXPECT_EQ(PERS_GetChannelListCount(), PERS_CHANNEL_LIST_MAX);
        EXPECT_TRUE(Reported(PERS_ERR_CHANNEL_LIST_FULL));
        EXPECT_EQ(PERS_IsInChannelList(10), 1u);
        EXPECT_EQ(PERS_IsInChannelList(109), 1u);  // the 100th
        EXPECT_EQ(PERS_IsInChannelList(110), 0u);  // the 101st: left out
        for (const uint32_t v : {1u, 2u, 3u}) EXPECT_EQ(PERS_IsInChannelList(v), 0u) << v;
        EXPECT_EQ(PERS_ReadDbFlag1091B(), 1u);
        // The slots reach layer 2 in the "CP task": 9 answers from the list.
        Take(OS_TASK_CP);
        EXPECT_EQ(DMR_L2GetSlotFlag(17), 1u);
        EXPECT_EQ(DMR_L2GetSlotFlag(9), 1u);
        EXPECT_EQ(DMR_L2GetSlotFlag(6), 1u);

        // An entry whose key is 0xFFFF, or no current entry: the list is empty.
        RDS_SetCurrentEntryForTest(0);
        Common(Request(0x2811, 8, 0, {1, 0}));
        EXPECT_EQ(PERS_GetChannelListCount(), 0u);
        RDS_SetCurrentEntryForTest(0xFFFF);
        Common(Request(0x2811, 8, 0, {1, 0}));
        EXPECT_EQ(PERS_GetChannelListCount(), 0u);
        Take(OS_TASK_CP);
        EXPECT_EQ(DMR_L2GetSlotFlag(17), 0u);
        RDS_ResetChannelLeastForms();
    });
}

TEST_F(PersChannelList, FewRowsNoReport) {
    LoadRows(4);
    OnPers([] {
        RDS_SetCurrentEntryForTest(1);
        Common(Request(0x2811, 8, 0, {1, 0}));
        EXPECT_EQ(PERS_GetChannelListCount(), 4u);
        EXPECT_FALSE(Reported(PERS_ERR_CHANNEL_LIST_FULL));
        EXPECT_EQ(PERS_IsInChannelList(13), 1u);
        Take(OS_TASK_CP);
        RDS_ResetChannelLeastForms();
    });
}

// The configuration reload (0x1D40) reads the text messages' own unit text
// again from the configuration.
class PersReload : public dbtest::DbFixture {};

TEST_F(PersReload, ReloadReadsTheOwnUnitTextAgain) {
    using codeplug::FieldSpec;
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x09, 1, dbtest::Fields({{0x04, FieldSpec{8, 8, 1}}})).SetBytes(0x04, 0, "00001001");
    ASSERT_TRUE(Load(b));
    OnPers([] {
        InitQueue(OS_TASK_BLUETOOTH_MAIN);  // the Bluetooth configuration load's start request
        API_TextResetForTest();
        EXPECT_STREQ(API_GetOwnUnitText(), "");
        Conventional(Request(0x1D40, 8, 0, {}));
        EXPECT_STREQ(API_GetOwnUnitText(), "00001001");
        API_TextResetForTest();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

}  // namespace

}  // namespace pers_dispatch_test
