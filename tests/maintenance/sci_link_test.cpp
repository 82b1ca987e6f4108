// The serial command interface over a fake port bound as the port manager
// binds it: frame assembly and validation, the answers to bad frames, the
// link controls, the commands and the event frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_activity.h"
#include "callproc/cp_signal_watch.h"
#include "data_services/rds_datacall.h"
#include "maintenance/console.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sicctm_reply.h"
#include "maintenance/sci_extended.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_params.h"
#include "maintenance/sci_reports.h"
#include "maintenance/sci_session_data.h"
#include "data_services/sdm_send.h"
#include "system/os_heap.h"
#include "net/portmgr.h"
#include "pers/pers_startup.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "Bluetooth/bt_console.h"
#include "location/gps/gps_driver.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/sci_requests.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "system/os_timer.h"
#include "system/os_identity.h"
#include "tests/drivers/driver_support.h"
#include "tests/maintenance/sci_test_support.h"
#include "tests/mmi/keys_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/support/fake_port.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace sci_link_test {

namespace {

using fakeport::FakePort;
using scitest::Checked;
using scitest::Frame;
using scitest::Posted;

class SciLink : public dbtest::DbFixture, protected scitest::Terminal {
protected:
    // The body on a kernel thread (the interface's timers need the
    // kernel), with the default configuration loaded and the port bound.
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        static SciLink* self;
        b = std::move(body);
        self = this;
        const drvtest::Result r = drvtest::OnBoard([] {
            boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);  // the port manager's
            boardstart::InitTaskQueue(OS_TASK_CP);                 // link set-up requests
            boardstart::InitTaskQueue(OS_TASK_BLUETOOTH_MAIN);     // Bluetooth requests
            self->LoadDefault({});
            b();
            self->Take();
            SCI_LinkResetForTest();
            SCI_CommandsResetForTest();
            SCI_ParamsResetForTest();
            SCI_ReportsResetForTest();
            SCI_ExtendedResetForTest();
            PORTMGR_ResetForTest();
            SIG_StunResetForTest();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info << " " << std::hex << spine::Crash().pc;
    }

    // The default configuration with the cells given, then the port bound
    // in conventional (or trunked) operation.
    void LoadDefault(const std::vector<std::pair<uint32_t, uint32_t>>& cells, bool conventional = true) {
        codeplug::Config c;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(),
                                          c, errors));
        c.tables[1][0x09].cells[{0x19, 0}] = {1};  // reports on
        for (const auto& [id, v] : cells) c.tables[id >> 16][id >> 8 & 0xFF].cells[{id & 0xFF, 0}] = {v};
        for (uint32_t db = 0; db < DB_COUNT; ++db) ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db)));
        SCI_LinkResetForTest();
        SCI_CommandsResetForTest();
        SCI_ParamsResetForTest();
        PORTMGR_ResetForTest();
        SIG_StunResetForTest();
        PERS_SetRadioModeForTest(conventional ? PERS_MODE_CONVENTIONAL : PERS_MODE_TRUNKED);
        port = FakePort{};
        fakeport::InitFake(&port, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(0, SCI_FUNCTION, &SCI_ServiceOps);
    }

    void Start() {
        OS_Message m{sizeof(OS_Message), SCI_MSG_STARTED, 0};
        SCI_OnPersMessage(&m);
    }

    // The answer to a command frame built with its checksum.
    std::string Send(char type, const std::string& payload) { return Type(Frame(type, payload) + "\r"); }
    // What the command answered after the first prompt, as result code
    // ('e' frame) or the whole text.
    static std::string Result(uint32_t code) { return "." + Frame('e', "0" + std::string(code < 10 ? "0" : "") + std::to_string(code)) + "\r."; }
};

TEST_F(SciLink, FramesAreValidatedAndAnswered) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Type("q002F\r"), ".m0862103.069B\r.");
        EXPECT_EQ(Type("q0000\r"), ".e03002A6\r.");       // wrong checksum
        EXPECT_EQ(Result(3), ".e03003A5\r.");
        EXPECT_EQ(Type("q00zz\r"), Result(2));            // checksum not hexadecimal
        EXPECT_EQ(Send('x', ""), Result(1));              // no such command
        EXPECT_EQ(Type(Checked("q01") + "\r"), Result(3));  // length field says 1, none follows
        EXPECT_EQ(Type(Checked("q0x") + "\r"), Result(3));  // length field not hexadecimal
        EXPECT_EQ(Type(Checked("e05AB") + "\r"), Result(3));  // length field says 5, two follow
        EXPECT_EQ(Send('q', "123456"), Result(3));        // above the row's maximum
        EXPECT_EQ(Send('e', ""), Result(3));              // below the row's minimum
        // Digits and punctuation before the letter are dropped.
        EXPECT_EQ(Type("12,;q002F\r"), ".m0862103.069B\r.");
        // Lower-case length digits are accepted.
        EXPECT_EQ(Type(Checked("e0a" + std::string(10, 'x')) + "\r"), ".");
    });
}

TEST_F(SciLink, LongLinesAreCutAndCrIsPayloadWithinTheLengthOfDataFrames) {
    Run([this] {
        Start();
        Take();
        // 180 characters pass; of 181 the last is dropped and the frame fails.
        const std::string full = Frame('d', "2" + std::string(174, 'A'));
        ASSERT_EQ(full.size(), 180u);
        EXPECT_EQ(Type(full + "\r"), ".");
        const std::string over = Frame('d', "2" + std::string(175, 'A'));
        ASSERT_EQ(over.size(), 181u);
        const std::string answer = Type(over + "\r");
        EXPECT_TRUE(answer == Result(2) || answer == Result(3)) << answer;
        // An 's' frame whose payload holds CRs is received whole: it passes the
        // checksum and length checks and reaches its handler.
        // (The message-send service is not running here: 6.)
        SDM_ResetSendService();
        EXPECT_EQ(Type(Frame('s', "0A12\r45\r789") + "\r"), Result(6));
        // In other frames a CR ends the line.
        EXPECT_EQ(Type(Frame('e', "12\r45") + "\r"), Result(2) + Result(2));
    });
}

TEST_F(SciLink, ChecksumEchoAndLinkControls) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Type("f*\r"), ".");
        EXPECT_EQ(Type("q0000\r"), ".2F\rm0862103.069B\r.");
        EXPECT_EQ(Type("f!\r"), ".");
        EXPECT_EQ(Type("q0000\r"), Result(2));
        EXPECT_EQ(Type("f[\r"), ".");
        OS_SetFirmwareVersion("radio", "1.2");
        const std::string v = OS_GetFirmwareText();
        EXPECT_EQ(Type("fv\r"), "." + Frame(' ', v) + "\r");
    });
}

TEST_F(SciLink, BeforeTheStartInputIsDiscardedAndTheStartSendsEvent1F) {
    Run([this] {
        EXPECT_EQ(Take(), "\r");  // the open's line end
        EXPECT_EQ(Type("q002F\r"), "");
        EXPECT_EQ(port.rx_timeout, 400u);
        Start();
        EXPECT_EQ(Take(), "p031F086\r.");
        EXPECT_EQ(Type("q002F\r"), ".m0862103.069B\r.");
    });
}

TEST_F(SciLink, CaretAtLineStartReleasesThePort) {
    Run([this] {
        Start();
        Take();
        EXPECT_TRUE(PORTMGR_IsPortFunction(SCI_FUNCTION, 0));
        Type("^");
        // The release runs in the port manager's task.
        drvtest::TakeMessages(OS_TASK_SISCM_LOW_LATENCY, [](OS_Message*) {});
        Pump();
        EXPECT_FALSE(PORTMGR_IsPortFunction(SCI_FUNCTION, 0));
        EXPECT_EQ(SCI_GetContext(), nullptr);
        // A '^' inside a line is an ordinary byte.
    });
}

// Mode 3 opens the port in command mode; the 500 ms start timer's expiry
// posts the switch to transparent mode to the "PERS task". The close
// operation likewise only posts: the context is freed when the "PERS task"
// runs the release, and the transparent mode ends with it.
TEST_F(SciLink, StartTimerAndCloseRunInThePersTask) {
    Run([this] {
        LoadDefault({{0x010903, SCI_MODE_TRANSPARENT_AT_START}});
        Start();
        Take();
        ASSERT_NE(SCI_GetContext(), nullptr);
        EXPECT_FALSE(SCI_GetContext()->transparent);
        cyg_thread_delay(500 / OS_TICK_MS + 1);
        EXPECT_FALSE(SCI_GetContext()->transparent) << "posted, not yet run";
        Take();
        EXPECT_TRUE(SCI_GetContext()->transparent);
        EXPECT_TRUE(SCI_IsTModeActive());

        SCI_PortCloseOp(nullptr);
        EXPECT_NE(SCI_GetContext(), nullptr) << "posted, not yet run";
        Pump();
        EXPECT_EQ(SCI_GetContext(), nullptr);
        EXPECT_FALSE(SCI_IsTModeActive());
    });
}

TEST_F(SciLink, EventFrameWidths) {
    Run([this] {
        Start();
        Take();
        struct Case {
            char code;
            uint32_t a, b;
            const char* payload;
        } cases[] = {
            {0x22, 7, 4, "220704"},
            {0x1F, 0, SCI_ABSENT, "1F0"},
            {0x23, 0x1A, 3, "231A3"},
            {0x26, 5, 1, "26051"},
            {0x2C, 0x1234, SCI_ABSENT, "2C1234"},
            {0x35, 4, 0x234, "354234"},
        };
        for (const Case& c : cases) {
            SCI_SendEventFrame(c.code, c.a, c.b);
            EXPECT_EQ(Take(), Frame('p', c.payload) + "\r.") << c.payload;
        }
        EXPECT_EQ(Frame('p', "220704"), "p06220704FB");
        // Posted from another task: the same frame.
        const SCI_EventFrame f{0x2D, 1, SCI_ABSENT};
        SCI_PostEventFrame(&f);
        EXPECT_EQ(Take(), Frame('p', "2D1") + "\r.");
        // A frame goes out only with room for it and 3 more bytes (11 for
        // "p032D1" and its checksum); with less it is dropped whole.
        port.tx_space = 10;
        SCI_SendEventFrame(0x2D, 1, SCI_ABSENT);
        EXPECT_EQ(Take(), ".");
        port.tx_space = 11;
        SCI_SendEventFrame(0x2D, 1, SCI_ABSENT);
        EXPECT_EQ(Take(), Frame('p', "2D1") + "\r.");
        port.tx_space = 5000;
        // Reports off: nothing.
        SCI_SetReportsEnabled(false);
        SCI_SendEventFrame(0x22, 7, 4);
        EXPECT_EQ(Take(), "");
    });
}

TEST_F(SciLink, QueriesAndEcho) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('q', ""), ".m0862103.069B\r.");
        EXPECT_EQ(Send('q', "0"), "." + Frame('m', "62103.06") + "\r.");
        EXPECT_EQ(Send('q', "2"), Result(3));
        EXPECT_EQ(Send('q', "9"), Result(1));
        EXPECT_EQ(Send('q', "e"), Result(3));
        const std::string v = Send('q', "3");
        EXPECT_EQ(v.find(".v"), 0u);
        size_t frames = 0;
        for (size_t p = v.find("\r."); p != std::string::npos; p = v.find("\r.", p + 1)) ++frames;
        EXPECT_EQ(frames, 3u);
        EXPECT_EQ(Send('e', "hello"), ".");
        EXPECT_EQ(Send('b', "12345"), Result(1));
        EXPECT_EQ(Send('u', "12"), Result(1));
        EXPECT_EQ(Send('y', ""), Result(6));
    });
}

TEST_F(SciLink, VirtualKeys) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('v', "0041"), ".");
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, SCI_MSG_KEY);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 8), 0u);   // press
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 10), 17u);  // key 'A'
        posted.clear();
        EXPECT_EQ(Send('v', "0047"), ".");  // 'G' is no key
        EXPECT_TRUE(posted.empty());
        EXPECT_EQ(Send('v', "012B"), ".");  // release of '+'
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 8), 1u);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 10), 15u);
        EXPECT_EQ(Send('v', "0441"), Result(3));
    });
}

TEST_F(SciLink, DialChecksKindAndStringBeforeTheMode) {
    Run([this] {
        struct Case {
            const char* payload;
            uint32_t conventional;  // result in conventional operation
            uint32_t trunked;
        } cases[] = {
            {"3123", 3, 3},         {"412345678", 3, 6},   {"4123456789", 3, 3},
            {"0123-AV", 0, 6},      {"012G", 3, 3},        {"2anything", 0, 6},  {"70", 3, 3},
            {"716776416", 3, 3},    {"816777215", 0, 6},   {"96", 3, 3},         {"9112", 0, 6},
            {"95121", 0, 6},        {"95124", 3, 3},       {"5123456", 3, 3},    {"512345", 3, 6},
        {"61,2", 3, 6},         {"601", 3, 3},
        };
        for (bool conventional : {true, false}) {
            LoadDefault({}, conventional);
            Start();
            Take();
            for (const Case& c : cases) {
                const uint32_t expected = conventional ? c.conventional : c.trunked;
                EXPECT_EQ(Send('d', c.payload), expected == 0 ? "." : Result(expected))
                    << c.payload << (conventional ? " conventional" : " trunked");
            }
        }
    });
}

TEST_F(SciLink, DialRequestCarriesKindAndString) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('d', "0123"), ".");
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, SCI_MSG_DIAL);
        const auto& b = posted[0].bytes;
        ASSERT_EQ(b.size(), 200u);
        EXPECT_EQ(b[8], 3);
        EXPECT_EQ(b[9], 1);
        EXPECT_EQ(be::Get32(b.data() + 12), 0u);
        EXPECT_EQ(be::Get16(b.data() + 16), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 18)), "123");
    });
}

TEST_F(SciLink, CallControlByState) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('c', ""), ".");
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, SCI_MSG_CALL_CONTROL);
        posted.clear();
        SCI_SetCallState(1);
        EXPECT_EQ(Send('c', "0"), Result(5));
        SCI_SetCallState(2);
        EXPECT_EQ(Send('c', "00"), ".");
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].number, 0x1C88);
        EXPECT_EQ(posted[1].number, SCI_MSG_CALL_CONTROL);
        EXPECT_EQ(Send('c', "4"), Result(3));
        LoadDefault({}, false);
        Start();
        Take();
        EXPECT_EQ(Send('c', ""), Result(6));
        posted.clear();
        EXPECT_EQ(Send('c', "3"), ".");  // allowed in every mode
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, 0x1CE0);
    });
}

// ---- the parameter command

TEST_F(SciLink, ParameterWidthsAndRanges) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('f', "08"), ".");  // one-character value 8: the feature request
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, 0x1D21);
        EXPECT_EQ(be::Get32(posted[0].bytes.data() + 12), 35u);
        EXPECT_EQ(Send('f', "03"), Result(3));   // index 0 takes 0, 8 or two or three digits
        EXPECT_EQ(Send('f', "031"), ".");        // g = 3, s = 1: the kind-3 data report switch
        EXPECT_TRUE(SCI_GetReportSwitches()->kind3_data);
        EXPECT_EQ(Send('f', "003"), ".");        // v = 3: g = 3, s = 0
        EXPECT_FALSE(SCI_GetReportSwitches()->kind3_data);
        EXPECT_EQ(Send('f', "0"), Result(3));
        EXPECT_EQ(Send('f', "b1"), Result(3));   // index above 10
        EXPECT_EQ(Send('f', "2x"), Result(3));   // not decimal
        EXPECT_EQ(Send('f', "24"), Result(3));   // above the row's maximum
        EXPECT_EQ(Send('f', "a2025"), Result(1));
        EXPECT_EQ(Send('f', "a2026"), Result(3));
        EXPECT_EQ(Send('f', "00"), Result(6));   // v = 0 never succeeds
        // 'f6' reads an empty value as 0: reports pass in transparent mode.
        ASSERT_TRUE(SCI_GetContext()->reports_held);
        EXPECT_EQ(Send('f', "6"), ".");
        EXPECT_FALSE(SCI_GetContext()->reports_held);
        EXPECT_EQ(Send('f', "040"), ".");        // reports off
        EXPECT_FALSE(SCI_GetReportSwitches()->enabled);
        EXPECT_EQ(Send('f', "041"), ".");
        EXPECT_EQ(Send('f', "061"), ".");
        EXPECT_TRUE(SCI_GetReportSwitches()->extended);
    });
}

TEST_F(SciLink, ParametersOutsideConventionalOperation) {
    Run([this] {
        LoadDefault({}, false);
        Start();
        Take();
        EXPECT_EQ(Send('f', "121"), Result(6));
        EXPECT_EQ(Send('f', "21"), Result(6));
        EXPECT_EQ(Send('f', "052"), ".");        // only the channel report request
        EXPECT_EQ(Send('f', "051"), Result(6));
    });
}

TEST_F(SciLink, CallStateParameter) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('f', "22"), Result(6));   // already idle
        EXPECT_EQ(Send('f', "21"), ".");
        EXPECT_EQ(SCI_GetCallState(), 1u);
        EXPECT_EQ(Send('f', "20"), Result(5));
        EXPECT_EQ(Send('f', "22"), ".");
        EXPECT_EQ(SCI_GetCallState(), 0u);
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].number, 0x1C88);
        EXPECT_EQ(be::Get32(posted[0].bytes.data() + 12), 1u);
        EXPECT_EQ(be::Get32(posted[1].bytes.data() + 12), 2u);
    });
}

TEST_F(SciLink, IndicationTest) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('f', "3014"), Result(3));  // indication 1 is refused
        EXPECT_EQ(Send('f', "3115"), ".");        // code 11 = indication 30, 5 x 125 ms
        const cyg_tick_count_t start = cyg_current_time();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, 0x1CCF);
        EXPECT_EQ(be::Get32(posted[0].bytes.data() + 12), 30u);
        EXPECT_EQ(posted[0].bytes[16], 1);
        EXPECT_EQ(Send('f', "3115"), Result(5));  // the test runs
        posted.clear();
        while (posted.empty() && cyg_current_time() < start + 100) {
            cyg_thread_delay(1);  // 10 ms
            Pump();
        }
        const cyg_tick_count_t ticks = cyg_current_time() - start;
        EXPECT_GE(ticks, 62u);  // the off request after 625 ms
        EXPECT_LE(ticks, 64u);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(be::Get32(posted[0].bytes.data() + 12), 30u);
        EXPECT_EQ(posted[0].bytes[16], 0);
        EXPECT_FALSE(SCI_IsIndicationTestRunning());
        EXPECT_EQ(Send('f', "3250"), Result(3));  // code 25 is none
        // Codes to indication numbers (units digit 0: off, no timer).
        const struct {
            const char* value;
            uint32_t indication;
        } codes[] = {{"3050", 5}, {"3120", 31}, {"3130", 11}, {"3240", 22}};
        for (const auto& c : codes) {
            posted.clear();
            EXPECT_EQ(Send('f', c.value), ".") << c.value;
            ASSERT_EQ(posted.size(), 1u) << c.value;
            EXPECT_EQ(be::Get32(posted[0].bytes.data() + 12), c.indication) << c.value;
            EXPECT_EQ(posted[0].bytes[16], 0) << c.value;
        }
    });
}

// ---- reports

// A message of the family: header, address block {3, 1, 3, sub}, body.
std::vector<uint8_t> FamilyMessage(uint16_t number, std::initializer_list<uint32_t> words, uint8_t sub = 1,
                                   uint32_t extra = 0) {
    std::vector<uint8_t> b(12 + 4 * words.size() + extra, 0);
    auto* m = reinterpret_cast<OS_Message*>(b.data());
    *m = OS_Message{static_cast<uint16_t>(b.size()), number, 0};
    b[8] = 3;
    b[9] = 1;
    b[10] = 3;
    b[11] = sub;
    uint32_t at = 12;
    for (uint32_t w : words) {
        be::Put32(b.data() + at, w);
        at += 4;
    }
    return b;
}

TEST_F(SciLink, StatusLinesEvenWithReportsOff) {
    Run([this] {
        Start();
        Take();
        SCI_SetReportsEnabled(false);
        SCI_PostFrequencyFrame(450125000, 460250000);  // rx, tx
        EXPECT_EQ(Take(), "TxRx:460.250000:450.125000\r");
        SCI_PostFrequencyFrame(5, 1000001);
        EXPECT_EQ(Take(), "TxRx:  1.     1:  0.     5\r");
        struct Case {
            uint16_t level, a, b;
            const char* line;
        } cases[] = {
            {65500, 1234, 4500, "D:035:12.34:45\r"},
            {0xFFFF, SCI_QUALITY_A_UNKNOWN, SCI_QUALITY_B_UNKNOWN, "D:65535:----:--\r"},
            {65534, SCI_QUALITY_A_UNKNOWN, 900, "D:001:----:09\r"},
            {65000, 105, SCI_QUALITY_B_UNKNOWN, "D:535:1.5:--\r"},
        };
        for (const Case& c : cases) {
            SCI_PostStatusFrame(c.level, c.a, c.b);
            EXPECT_EQ(Take(), c.line);
        }
        SCI_SendEventFrame(0x22, 7, 4);
        EXPECT_EQ(Take(), "");
    });
}

TEST_F(SciLink, MessagesBecomeFrames) {
    Run([this] {
        Start();
        Take();
        auto deliver = [](std::vector<uint8_t> b) { SCI_OnPersMessage(reinterpret_cast<OS_Message*>(b.data())); };
        deliver(FamilyMessage(0x2C05, {}));
        EXPECT_EQ(Take(), Frame('p', "02") + "\r.");
        deliver(FamilyMessage(0x1C89, {1}));
        EXPECT_EQ(Take(), Frame('p', "03") + "\r.");
        EXPECT_EQ(SCI_GetCallState(), 1u);
        deliver(FamilyMessage(0x1C89, {3}));
        EXPECT_EQ(Take(), "");
        EXPECT_EQ(SCI_GetCallState(), 2u);
        deliver(FamilyMessage(0x1C80, {0, 0, 1}));
        EXPECT_EQ(Take(), Frame('e', "005") + "\r.");
        deliver(FamilyMessage(0x1C80, {0, 0, 1}, 2));  // another source sub-address
        EXPECT_EQ(Take(), "");
        deliver(FamilyMessage(0x2C4E, {0x1234}));
        EXPECT_EQ(Take(), Frame('p', "2C1234") + "\r.");
        // 0x1D20: the event and position codes translated, three bytes and the text.
        std::vector<uint8_t> d = FamilyMessage(0x1D20, {205, 4, 0x0A0B0C00}, 1, 6);
        std::memcpy(d.data() + 24, "abc", 4);
        deliver(d);
        EXPECT_EQ(Take(), Frame('d', "50D0000A0B0Cabc") + "\r.");
        EXPECT_EQ(SCI_TranslateEventCode(220), 0u);
        EXPECT_TRUE(drvtest::Reported(SCI_ERR_EVENT_CODE));
        EXPECT_EQ(SCI_TranslateEventCode(133), 133u);
        EXPECT_EQ(SCI_TranslateEventCode(134), 135u);
        EXPECT_EQ(SCI_TranslateEventCode(297), 284u);
        EXPECT_EQ(SCI_TranslateEventCode(338), 330u);
        EXPECT_EQ(SCI_TranslateEventCode(339), 0u);
        // Held in transparent mode: nothing.
        SCI_GetContext()->transparent = true;
        deliver(FamilyMessage(0x2C05, {}));
        EXPECT_EQ(Take(), "");
        SCI_GetContext()->transparent = false;
    });
}

TEST_F(SciLink, OtapNoticeNeedsTheExtendedSwitch) {
    Run([this] {
        Start();
        Take();
        const SCI_OtapEvent e{4, 0x1234};
        SCI_PostOtapEvent(&e);
        EXPECT_EQ(Take(), "");
        SCI_GetReportSwitches()->extended = true;
        SCI_PostOtapEvent(&e);
        EXPECT_EQ(Take(), "p06354234" + Frame('p', "354234").substr(9) + "\r.");
    });
}

TEST_F(SciLink, LongFramesGoInPiecesAsSpaceFrees) {
    Run([this] {
        Start();
        Take();
        std::string text;
        for (int i = 0; i < 400; ++i) text += static_cast<char>('A' + i % 26);
        SCI_SendLongFrame('r', text.data(), static_cast<uint32_t>(text.size()));
        std::vector<std::string> pieces;
        pieces.push_back(Take());
        for (int i = 0; i < 4 && port.tx_callback != nullptr; ++i) {
            fakeport::FireTx(&port);
            pieces.push_back(Take());
        }
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_EQ(pieces[0], Frame('r', text.substr(0, 179) + "~") + "\r.");
        EXPECT_EQ(pieces[1], Frame('r', "~" + text.substr(179, 178) + "~") + "\r.");
        EXPECT_EQ(pieces[2], Frame('r', "~" + text.substr(357)) + "\r.");
        // Above 537 characters the payload is cut: the last piece ends there.
        std::string big(600, 'x');
        big[536] = 'E';
        SCI_SendLongFrame('r', big.data(), static_cast<uint32_t>(big.size()));
        std::string last;
        Take();
        while (port.tx_callback != nullptr) {
            fakeport::FireTx(&port);
            last = Take();
        }
        EXPECT_EQ(last.substr(last.size() - 6, 2), "xE") << last;  // the 537th character, then the checksum
        EXPECT_TRUE(drvtest::Reported(SCI_ERR_TEXT_TOO_LONG));
    });
}

TEST_F(SciLink, GoToUnitInputReportsAndMonitor) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('g', "12345"), Result(3));   // five digits
        EXPECT_EQ(Send('g', "999999"), Result(3));  // prefix and number unknown
        EXPECT_EQ(Send('g', "1234f"), Result(3));
        SCI_SetCallState(2);
        EXPECT_EQ(Send('g', "999999"), Result(5));
        SCI_SetCallState(1);
        SCI_SetProgressFlag(1);
        EXPECT_EQ(Send('g', "999999"), Result(3));  // setting up with progress: looked up
        SCI_SetCallState(0);
        // Other lengths: a data call to the number.
        RDS_DataCallResetForTest();
        const std::string by_number = Send('g', "1234567");
        RDS_DataCallView view{};
        RDS_GetDataCallView(&view);
        EXPECT_EQ(view.submitted, 1u);
        EXPECT_EQ(view.last_id, 1234567u);
        EXPECT_EQ(by_number, Result(3));  // call processing refuses it here: 3
        // 0x1D27 {list, number}: the same operation, answered by 0x1D28.
        posted.clear();
        std::vector<uint8_t> dial = FamilyMessage(0x1D27, {0, 7654321});
        SCI_OnPersMessage(reinterpret_cast<OS_Message*>(dial.data()));
        Pump();
        RDS_GetDataCallView(&view);
        EXPECT_EQ(view.submitted, 2u);
        EXPECT_EQ(view.last_id, 7654321u);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, 0x1D28);
        EXPECT_EQ(posted[0].bytes.size(), 16u);
        std::vector<uint8_t> failed = FamilyMessage(0x1D28, {0});
        SCI_OnPersMessage(reinterpret_cast<OS_Message*>(failed.data()));
        EXPECT_EQ(Take(), Frame('e', "003") + "\r.");
        RDS_DataCallResetForTest();
        posted.clear();
        // 'i': bits 0 and 3 are flags A and C, each change is announced.
        EXPECT_EQ(Send('i', "09"), ".");
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].number, 0x1CE0);
        EXPECT_EQ(be::Get32(posted[0].bytes.data() + 12), 0u);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 16), 1u);
        EXPECT_EQ(be::Get32(posted[1].bytes.data() + 12), 1u);
        EXPECT_TRUE(SCI_InputFlag(SCI_INPUT_A));
        EXPECT_TRUE(SCI_InputFlag(SCI_INPUT_C));
        posted.clear();
        EXPECT_EQ(Send('i', "0C"), ".");  // A off, bit 2 ignored, C kept
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(be::Get32(posted[0].bytes.data() + 12), 0u);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 16), 0u);
        EXPECT_EQ(Send('i', "zz"), Result(3));
        // 'q7': start, busy while running, stop.
        posted.clear();
        EXPECT_EQ(Send('q', "7"), "..");
        EXPECT_EQ(Send('q', "70"), Result(5));
        EXPECT_EQ(Send('q', "71"), "..");
        EXPECT_EQ(Send('q', "70"), "..");
        EXPECT_EQ(Send('q', "73"), Result(3));
        ASSERT_EQ(posted.size(), 3u);
        EXPECT_EQ(posted[0].number, 0x1CDB);
        EXPECT_EQ(be::Get32(posted[1].bytes.data() + 12), 1u);
        LoadDefault({}, false);
        Start();
        Take();
        EXPECT_EQ(Send('g', "999999"), Result(6));
    });
}

// 'i' with flag B (bit 1) reports each key the keypad sees pressed as frame
// 'i' "02" + key; flag E (bit 5) alone installs the hook for value records
// only, and with neither flag the hook is gone.
TEST_F(SciLink, InputReportsOfKeys) {
    Run([this] {
        keystest::OpenQueue(OS_TASK_UIMMI_ENGINE);
        UIMMI_KeyTimingResetForTest();
        UIMMI_KeyTimingInit();
        Start();
        Take();
        struct Case {
            const char* flags;
            unsigned hooked;    // records handed to the "PERS task"
            std::string frame;  // after a press and release of key 5
        };
        const Case cases[] = {
            {"02", 1, Frame('i', "0205") + "\r."},
            {"7B", 1, Frame('i', "0205") + "\r."},  // every flag
            {"20", 1, ""},                          // values only
            {"00", 0, ""},                          // the hook removed
        };
        for (const Case& k : cases) {
            EXPECT_EQ(Send('i', k.flags), ".") << k.flags;
            const keystest::Bytes press = keystest::KeyEvent(5, true, OS_GetLocalNodeId());
            const keystest::Bytes release = keystest::KeyEvent(5, false, OS_GetLocalNodeId());
            UIMMI_HandleKeyEventSignal(keystest::AsMsg(press));
            UIMMI_HandleKeyEventSignal(keystest::AsMsg(release));
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {});
            EXPECT_EQ(drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {}), k.hooked) << k.flags;
            EXPECT_EQ(Take(), k.frame) << k.flags;
        }
        // A value record: with flag E "20" + value (hex 4) + second (hex 2).
        const UIMMI_KeyReportRecord value{UIMMI_KEY_REPORT_VALUE, 0x1A2B, 0x3C};
        SCI_OnKeyReport(&value);
        EXPECT_EQ(Take(), "");
        EXPECT_EQ(Send('i', "20"), ".");
        SCI_OnKeyReport(&value);
        EXPECT_EQ(Take(), Frame('i', "201A2B3C") + "\r.");
        UIMMI_KeyTimingResetForTest();
        UIMMI_KeysResetForTest();
    });
}

TEST_F(SciLink, DataSession) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('z', "105ABC"), Result(3));  // odd hex count, before the state
        EXPECT_EQ(Send('z', "105AB"), "." + Frame('p', "22050A") + "\r.");  // idle: event (group, 10)
        EXPECT_EQ(Send('z', "205"), "." + Frame('p', "220506") + "\r.");
        EXPECT_EQ(Send('z', "305"), Result(6));
        EXPECT_EQ(Send('z', "0051"), Result(3));
        posted.clear();
        EXPECT_EQ(Send('z', "005"), ".");
        EXPECT_EQ(SCI_GetSessionState(), SCI_SESSION_STARTING);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, 0x2833);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 12), 5u);
        EXPECT_EQ(Send('z', "005"), "." + Frame('p', "220504") + "\r.");
        EXPECT_EQ(Send('z', "10512"), Result(5));  // not ready yet
        SCI_OnSessionStatus(5, 0);                  // started
        EXPECT_EQ(Take(), Frame('p', "220500") + "\r.");
        EXPECT_EQ(SCI_GetSessionState(), SCI_SESSION_READY);
        posted.clear();
        EXPECT_EQ(Send('z', "1051Gab"), Result(3));  // not hexadecimal
        EXPECT_EQ(Send('z', "1051Fab"), ".");
        EXPECT_EQ(SCI_GetSessionState(), SCI_SESSION_SENDING);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, 0x2834);
        ASSERT_EQ(posted[0].bytes.size(), 20u);
        const auto* buffer = OS_U32ToPtr<const uint8_t>(be::Get32(posted[0].bytes.data() + 12));
        EXPECT_EQ(buffer[0], 0x1F);
        EXPECT_EQ(buffer[1], 0xAB);
        EXPECT_EQ(buffer[2], 0xAA);
        EXPECT_EQ(buffer[127], 0xAA);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 16), 2u);
        EXPECT_EQ(be::Get16(posted[0].bytes.data() + 18), 5u);
        SCI_OnSessionStatus(5, 7);  // sent
        Take();
        EXPECT_EQ(SCI_GetSessionState(), SCI_SESSION_READY);
        EXPECT_EQ(Send('z', "205"), ".");
        EXPECT_EQ(SCI_GetSessionState(), SCI_SESSION_IDLE);
        LoadDefault({}, false);
        Start();
        Take();
        EXPECT_EQ(Send('z', "005"), Result(6));
    });
}

TEST_F(SciLink, SessionDataIsCopiedForwardedAndShown) {
    Run([this] {
        Start();
        Take();
        auto* data = static_cast<uint8_t*>(OS_Malloc(3));
        data[0] = 0x01;
        data[1] = 0x02;
        data[2] = 0xFF;
        PERS_ForwardSessionData(data, 3);  // takes the block
        Pump();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].number, SCI_MSG_SESSION_DATA);
        ASSERT_EQ(posted[0].bytes.size(), 16u);
        auto* m = reinterpret_cast<OS_Message*>(posted[0].bytes.data());
        uint32_t count = 0;
        const uint8_t* copy = SCI_SessionDataBlock(m, &count);
        EXPECT_EQ(count, 3u);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy[2], 0xFF);
        SCI_OnPersMessage(m);  // shown and freed
        EXPECT_EQ(Take(), Frame('z', "0102FF") + "\r.");
        // Without a port bound the block is freed all the same.
        auto* more = static_cast<uint8_t*>(OS_Malloc(1));
        more[0] = 7;
        PERS_ForwardSessionData(more, 1);
        posted.clear();
        Pump();
        ASSERT_EQ(posted.size(), 1u);
        PORTMGR_UnbindService(0);
        Pump();
        ASSERT_EQ(SCI_GetContext(), nullptr);
        SCI_OnPersMessage(reinterpret_cast<OS_Message*>(posted[0].bytes.data()));
        EXPECT_EQ(Take(), "");
    });
}

SCI_KindValue g_supervision{};
unsigned g_supervision_calls = 0;
void OnSupervision(const SCI_KindValue* r) {
    g_supervision = *r;
    ++g_supervision_calls;
}

TEST_F(SciLink, SupervisionRequestsReachTheRegisteredHandler) {
    Run([this] {
        Start();
        Take();
        SCI_EventsResetForTest();
        EXPECT_EQ(Send('p', "112"), Result(1));  // no handler
        SCI_SetWatchCallback(OnSupervision);
        g_supervision_calls = 0;
        EXPECT_EQ(Send('p', "112"), ".");
        EXPECT_EQ(g_supervision_calls, 1u);
        EXPECT_EQ(g_supervision.kind, 1u);
        EXPECT_EQ(g_supervision.value, 12u);
        EXPECT_EQ(Send('p', "312"), Result(3));
        EXPECT_EQ(Send('p', "1x"), Result(3));
        EXPECT_EQ(g_supervision_calls, 1u);
        SCI_EventsResetForTest();
    });
}

TEST_F(SciLink, ReceivedDataMessageKeepsWithinItsBody) {
    Run([this] {
        Start();
        Take();
        auto deliver = [](std::vector<uint8_t> b) { SCI_OnPersMessage(reinterpret_cast<OS_Message*>(b.data())); };
        // Class 0, kind 2, address type 1, no priority; second identity "12".
        std::vector<uint8_t> m = FamilyMessage(0x2C49, {0, 1, 0, 1, 0, 0}, 1, 80);
        m[12 + 20] = 0;
        m[12 + 23] = 2;
        m[12 + 24] = 1;
        m[12 + 25] = 2;
        deliver(m);
        EXPECT_EQ(Take(), Frame('r', "02010FF12") + "\r.");
        // Kind 7: '-' and the string at body offset 86, which ends with the
        // message even without a terminator.
        std::vector<uint8_t> k = FamilyMessage(0x2C49, {0, 7, 0, 1, 0, 0}, 1, 80);
        k[12 + 20] = 0;
        const std::string remote = "remote party";
        std::memcpy(k.data() + 12 + 86, remote.data(), remote.size());
        k.resize(12 + 86 + remote.size());
        reinterpret_cast<OS_Message*>(k.data())->length = static_cast<uint16_t>(k.size());
        deliver(k);
        EXPECT_EQ(Take(), Frame('r', "07010FF-" + remote) + "\r.");
        // Kind 6: no report.
        deliver(FamilyMessage(0x2C49, {0, 6, 0, 1}));
        EXPECT_EQ(Take(), "");
    });
}

// Channel reports of the current conventional channel: the value report
// only on a change (or forced), the changed memory of 0x2C03, the name.
TEST_F(SciLink, ChannelReportsFollowTheCurrentChannel) {
    Run([this] {
        Start();
        Take();
        auto deliver = [](std::vector<uint8_t> b) { SCI_OnPersMessage(reinterpret_cast<OS_Message*>(b.data())); };
        const std::string p = "\r.";
        deliver(FamilyMessage(0x2C00, {}, 1));  // no channel: state 9
        EXPECT_EQ(Take(), Frame('p', "219000000") + p);
        deliver(FamilyMessage(0x2C0E, {}));  // no channel: no name report
        EXPECT_EQ(Take(), "");

        CP_ForgetActivitiesForTest();
        CP_Activity* a = CP_NewActivity();
        ASSERT_NE(a, nullptr);
        a->kind = CP_ACT_KIND_CHANNEL;
        a->channel = 2;
        a->second_value = 0xFFFF;
        CP_LinkActivity(a);
        // Channel 2: number 2 (0x010700), value 3 (0x010704), name "ANALOG 3".
        SCI_GetReportSwitches()->channel = true;
        deliver(FamilyMessage(0x2C00, {}, 2));
        EXPECT_EQ(Take(), Frame('p', "210020003") + p);
        deliver(FamilyMessage(0x2C1E, {}));  // the same value, not forced: nothing
        EXPECT_EQ(Take(), "");
        deliver(FamilyMessage(0x2C00, {}, 1));  // forced
        EXPECT_EQ(Take(), Frame('p', "210020003") + p);
        deliver(FamilyMessage(0x2C03, {}, 1));  // a change: state 3
        EXPECT_EQ(Take(), Frame('p', "213020000") + p);
        deliver(FamilyMessage(0x2C0D, {}));  // the changed memory holds
        EXPECT_EQ(Take(), Frame('p', "213020000") + p);
        deliver(FamilyMessage(0x2C0E, {}));
        EXPECT_EQ(Take(), Frame('p', "311ANALOG 3") + p);
        // The name switch adds the name to an unforced report.
        SCI_GetReportSwitches()->channel_name = true;
        deliver(FamilyMessage(0x2C03, {}, 2));
        EXPECT_EQ(Take(), Frame('p', "213020000") + p + Frame('p', "311ANALOG 3") + p);
        SCI_GetReportSwitches()->enabled = false;
        deliver(FamilyMessage(0x2C0D, {}));
        EXPECT_EQ(Take(), "");
        CP_ForgetActivitiesForTest();
    });
}

// Received status, short and call texts become 'p' '2E' and 'r' frames.
TEST_F(SciLink, ReceivedTextsBecomeFrames) {
    Run([this] {
        Start();
        Take();
        auto deliver = [](std::vector<uint8_t> b) { SCI_OnPersMessage(reinterpret_cast<OS_Message*>(b.data())); };
        auto status = [](uint32_t type, const std::string& text) {
            std::vector<uint8_t> b = FamilyMessage(0x1C20, {}, 1, 384);
            be::Put32(b.data() + 12 + 380, type);
            b[12 + 64] = static_cast<uint8_t>(text.size());
            std::memcpy(b.data() + 12 + 65, text.data(), text.size());
            return b;
        };
        deliver(status(3, "ab"));
        EXPECT_EQ(Take(), Frame('p', "2E4ab") + "\r.");
        deliver(status(3, "ab"));  // the same status text again within 1000 ms
        EXPECT_EQ(Take(), "");
        deliver(FamilyMessage(0x1C0F, {0}));  // clears the received-text memory
        EXPECT_EQ(Take(), Frame('p', "3A") + "\r.");
        deliver(status(3, "ab"));
        EXPECT_EQ(Take(), Frame('p', "2E4ab") + "\r.");
        deliver(status(4, "xy"));
        EXPECT_EQ(Take(), Frame('p', "2E5xy") + "\r.");
        deliver(status(0, std::string("\x01\x0A\x20", 3)));  // nibble characters
        EXPECT_EQ(Take(), Frame('p', "2E01AX") + "\r.");
        deliver(status(6, "ab"));
        EXPECT_EQ(Take(), "");
        // Above 176 characters: error 1037 and a class-1 call text.
        deliver(status(1, std::string(177, 'a')));
        EXPECT_TRUE(drvtest::Reported(SCI_ERR_TEXT_TOO_LONG));
        EXPECT_EQ(Take(), Frame('r', "1700000") + "\r.");
        // Call texts: the class from body word 70, the header from word 0
        // and u16 2, then the text for class 5.
        auto call = [](uint16_t number, uint32_t w0, uint32_t w70) {
            std::vector<uint8_t> b = FamilyMessage(number, {w0, 0x00120000}, 1, 300);
            be::Put32(b.data() + 12 + 4 * 70, w70);
            b[12 + 236] = 3;
            std::memcpy(b.data() + 12 + 237, "Bob", 3);
            b[12 + 152] = 2;
            std::memcpy(b.data() + 12 + 153, "hi", 2);
            return b;
        };
        deliver(call(0x1C42, 6, 4));
        EXPECT_EQ(Take(), Frame('r', "5710912hi") + "\r.");
        deliver(call(0x2C4F, 3, 3));
        EXPECT_EQ(Take(), Frame('r', "1700212") + "\r.");
        deliver(call(0x2C4F, 11, 9));  // an unknown class is reported and sent as class 1
        EXPECT_EQ(Take(), Frame('r', "1700012") + "\r.");
        EXPECT_TRUE(drvtest::Reported(SCI_ERR_TEXT_TOO_LONG));
        SCI_GetReportSwitches()->enabled = false;
        deliver(call(0x1C42, 6, 4));
        deliver(status(3, "zz"));
        EXPECT_EQ(Take(), "");
    });
}


// The radio's events as event frames and report frames, each with the
// switch or flag that gates it.
TEST_F(SciLink, RadioEventsBecomeReportFrames) {
    Run([this] {
        Start();
        Take();
        const std::string p = "\r.";
        std::vector<uint8_t> connection = FamilyMessage(0x1C82, {0, 0, 0, 3}, 1, 104);
        connection[12 + 112] = 1;
        connection[12 + 114] = 1;
        std::vector<uint8_t> decoded = FamilyMessage(0x1CDF, {0x00000001, 0x00020003}, 1, 8);
        std::memcpy(decoded.data() + 12 + 9, "hi", 3);
        std::vector<uint8_t> text = FamilyMessage(0x2C42, {}, 1, 8);
        std::memcpy(text.data() + 12, "hello", 6);
        struct Case {
            std::vector<uint8_t> message;
            std::string out;
        };
        const Case cases[] = {
            {FamilyMessage(0x1C0B, {2, 0, 1}), Frame('p', "17") + p},
            {FamilyMessage(0x1C0B, {3, 0, 0}), Frame('p', "18") + p},
            {FamilyMessage(0x1C0B, {1, 0, 1}), ""},
            {FamilyMessage(0x1C0F, {7}), Frame('p', "3A") + p},
            {FamilyMessage(0x1C0F, {1, 25}), Frame('p', "3A") + p},
            {FamilyMessage(0x1C0F, {1, 6}), Frame('p', "00") + p},
            {FamilyMessage(0x1C0F, {3}), ""},
            {connection, Frame('p', "3B1") + p},
            {connection, ""},  // unchanged
            {FamilyMessage(0x1CF7, {1, 1, 0x0A000102}), Frame('p', "29PA10.0.1.2") + p},
            {FamilyMessage(0x1CF7, {0, 0}), Frame('p', "29CI") + p},
            {FamilyMessage(0x1CF7, {2, 0}), ""},
            {FamilyMessage(0x1CDE, {0x00010ABC, 0x0FFF7F00}), Frame('d', "2001ABCFFF7F") + p},
            {decoded, Frame('d', "1001002003hi") + p},
            {FamilyMessage(0x2C01, {0x00070123, 0x30390C00, 0x00420000, 1, 0}), Frame('p', "3C0072911234512006610") + "\r"},
            {FamilyMessage(0x2C09, {5}), ""},     // input flag D is off
            {FamilyMessage(0x1CD0, {1, 25}), ""},  // status report switch off
            {FamilyMessage(0x1CCB, {0, 1}), ""},   // audio-output switch off
            {text, "hello\r."},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> b = c.message;
            SCI_OnPersMessage(reinterpret_cast<OS_Message*>(b.data()));
            EXPECT_EQ(Take(), c.out) << std::hex << be::Get16(b.data() + 2);
        }
        EXPECT_TRUE(SCI_IsTextInProgress());

        // The switches and flags that gate the rest.
        SCI_GetReportSwitches()->status = true;
        SCI_GetReportSwitches()->audio_output = true;
        SCI_GetReportSwitches()->d_mask = 1u << 2;
        EXPECT_EQ(Send('i', "11"), ".");  // flags A and D
        const Case gated[] = {
            {FamilyMessage(0x2C09, {5}), Frame('i', "100005") + p},
            {FamilyMessage(0x2C3B, {0x1AB}), Frame('i', "1001AB") + p},
            {FamilyMessage(0x1CE6, {9, 0x12, 0x34}), Frame('i', "011234") + p},
            {FamilyMessage(0x1CE6, {8, 0x12, 0x34}), ""},
            {FamilyMessage(0x1CD0, {1, 25}), Frame('p', "23221") + p},
            {FamilyMessage(0x1CD0, {0, 31}), Frame('p', "231F0") + p},
            {FamilyMessage(0x1CD0, {3, 2}), Frame('p', "23023") + p},
            {FamilyMessage(0x1CD0, {1, 2}), ""},
            {FamilyMessage(0x1CCB, {0, 1}), Frame('p', "391") + p},
            {FamilyMessage(0x1CCB, {0, 1}), ""},  // unchanged
            {FamilyMessage(0x1CCB, {3, 9}), Frame('p', "390") + p},
            {FamilyMessage(0x1CCB, {0, 9}), Frame('p', "39X") + p},
            {FamilyMessage(0x1CDE, {0x00010ABC, 0x0FFF7F00}), ""},  // masked
        };
        for (const Case& c : gated) {
            std::vector<uint8_t> b = c.message;
            SCI_OnPersMessage(reinterpret_cast<OS_Message*>(b.data()));
            EXPECT_EQ(Take(), c.out) << std::hex << be::Get16(b.data() + 2);
        }
    });
}

// The data call's up and down events, and an end that arrives before the
// start message waits for it.
TEST_F(SciLink, DataCallUpAndDownEvents) {
    Run([this] {
        auto deliver = [](uint16_t number) {
            std::vector<uint8_t> b = FamilyMessage(number, {});
            SCI_OnPersMessage(reinterpret_cast<OS_Message*>(b.data()));
        };
        deliver(0x2C37);  // before the start: only noted
        EXPECT_TRUE(SCI_IsDataCallEndPending());
        Start();
        EXPECT_FALSE(SCI_IsDataCallEndPending());
        EXPECT_EQ(Take(), "\r" + Frame('p', "1F0") + "\r." + Frame('p', "06") + "\r.");
        deliver(0x2C37);  // already down
        EXPECT_EQ(Take(), "");
        deliver(0x2C36);
        EXPECT_EQ(Take(), Frame('p', "05") + "\r.");
        EXPECT_TRUE(SCI_IsDataCallUp());
        deliver(0x2C36);
        EXPECT_EQ(Take(), "");
        deliver(0x2C57);
        EXPECT_EQ(Take(), Frame('p', "08") + "\r.");
        EXPECT_TRUE(SCI_IsDataCallEndPending());
        deliver(0x2C37);
        EXPECT_EQ(Take(), Frame('p', "06") + "\r.");
        EXPECT_FALSE(SCI_IsDataCallUp());
    });
}


// The call-messages queued for a task, their payloads copied and not run.
template <typename T>
std::vector<T> TakeCalls(uint32_t task) {
    std::vector<T> out;
    OS_Queue* q = OS_GetTaskQueue(task);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            T v;
            std::memcpy(&v, call->payload.get(), sizeof v);
            out.push_back(v);
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
    return out;
}

// Requests the 'w' command posts to the "PERS task": number and body.
struct Request {
    uint16_t number;
    std::vector<uint8_t> body;
};

TEST_F(SciLink, ExtendedGroupsNeedTheSwitchAndCheckTheirFields) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('w', "00000"), Result(1));  // extended switch off
        SCI_GetReportSwitches()->extended = true;
        posted.clear();
        struct Case {
            const char* payload;
            uint32_t result;
        } cases[] = {
            {"0a000", 3}, {"02000", 3}, {"03000", 3}, {"05000", 3}, {"09000", 3}, {"12000", 3},
            {"0004", 1},  {"00002", 3}, {"00030101", 3}, {"0108", 3}, {"010011", 3}, {"0103111x", 3},
            {"0601", 0},  {"060121", 3}, {"06022E", 3}, {"060226", 3}, {"060304", 3}, {"060311", 3},
            {"0700", 6},  {"0801", 3},  {"1000", 3},  {"10000003", 3}, {"10000002", 3}, {"1018", 3},
        };
        for (const Case& c : cases) {
            const std::string want = c.result == 0 ? "." : Result(c.result);
            EXPECT_EQ(Send('w', c.payload), want) << c.payload;
        }
        EXPECT_TRUE(drvtest::Reported(SCI_ERR_AUDIO_CODE));  // 0x2E = 46 has no code
    });
}

TEST_F(SciLink, ExtendedGroupsPostTheirRequests) {
    Run([this] {
        Start();
        Take();
        SCI_GetReportSwitches()->extended = true;
        posted.clear();
        auto requests = [this] {
            std::vector<Request> r;
            for (const Posted& p : posted) {
                r.push_back(Request{p.number, std::vector<uint8_t>(p.bytes.begin() + 12, p.bytes.end())});
            }
            posted.clear();
            return r;
        };
        // Group 00: the data-call audio sources and their events.
        EXPECT_EQ(Send('w', "00000"), ".");
        std::vector<Request> r = requests();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].number, 0x1CE7);
        EXPECT_EQ(r[0].body, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(r[1].number, 0x2C56);
        std::vector<uint8_t> busy = FamilyMessage(0x1C0F, {2});
        SCI_OnPersMessage(reinterpret_cast<OS_Message*>(busy.data()));
        EXPECT_EQ(Send('w', "00001"), Result(5));  // a text is in progress
        EXPECT_EQ(Send('w', "00011"), ".");
        r = requests();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].body, (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 0}));
        EXPECT_EQ(r[1].number, 0x2C57);
        EXPECT_EQ(Send('w', "00031010042"), ".");
        r = requests();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[1].body, (std::vector<uint8_t>{0, 0, 0, 26, 0, 0, 0, 1}));
        EXPECT_EQ(r[3].number, 0x1CE5);
        EXPECT_EQ(r[3].body, (std::vector<uint8_t>{0, 0, 0, 24, 0x01, 0xA4, 0, 0}));  // 42 x 10, the fill

        // Group 06: the 'd' report mask, audio codes and settings.
        EXPECT_EQ(Send('w', "06011E"), ".");
        EXPECT_EQ(SCI_GetReportSwitches()->d_mask, 0x1E);
        EXPECT_TRUE(requests().empty());  // all suppressed: no monitor request
        // Audio codes: each run of the table at its ends.
        const struct {
            const char* value;
            uint8_t code;
        } codes[] = {{"060201", 1},  {"060225", 37}, {"060227", 38}, {"06022B", 42}, {"06022D", 43},
                     {"060233", 44}, {"060244", 61}, {"060245", 66}, {"060247", 68}, {"060248", 62},
                     {"06024B", 65}, {"06024C", 69}, {"060249", 63}, {"060266", 95}};
        for (const auto& c : codes) {
            EXPECT_EQ(Send('w', c.value), ".") << c.value;
            r = requests();
            ASSERT_EQ(r.size(), 1u) << c.value;
            EXPECT_EQ(r[0].number, 0x1D4C);
            EXPECT_EQ(r[0].body, (std::vector<uint8_t>{0, 0, 0, 4, 0, c.code, 0, 0})) << c.value;
        }
        EXPECT_EQ(Send('w', "060610"), ".");  // y = -16
        r = requests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].number, 0x1CB9);
        EXPECT_EQ(r[0].body, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0xFF, 0xF0, 0}));

        // Group 01: the FFSK link set-up goes to call processing with the
        // port object (one in the radio's memory, as the port manager's are).
        SCI_Context context = *SCI_GetContext();
        void* object = OS_Malloc(64);
        context.port = static_cast<PORT_Port*>(object);
        EXPECT_EQ(SCI_CmdExtended(&context, 8, "01031115"), SCI_OK);
        bool seen = false;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
            if (m->number != 0x1855) return;
            seen = true;
            const auto* b = reinterpret_cast<const uint8_t*>(m + 1);
            uint32_t kind, value, port;
            std::memcpy(&kind, b, 4);
            std::memcpy(&value, b + 8, 4);
            std::memcpy(&port, b + 12, 4);
            EXPECT_EQ(kind, 3u);
            EXPECT_EQ(b[4], 1);
            EXPECT_EQ(value, 15u);
            EXPECT_EQ(OS_U32ToPtr<void>(port), object);
        });
        OS_Free(object);
        EXPECT_TRUE(seen);
    });
}

TEST_F(SciLink, ExtendedGpsStatisticsAndBluetooth) {
    Run([this] {
        Start();
        Take();
        SCI_GetReportSwitches()->extended = true;
        // Group 08: the first sentence switches the GPS driver to external
        // input once; unknown sentences are refused.
        EXPECT_EQ(Send('w', "0800$GPXYZ,1"), Result(3));
        EXPECT_TRUE(SCI_ExtendedGpsSwitchedForTest());
        EXPECT_TRUE(GPS_IsExternalSource());
        EXPECT_EQ(Send('w', "0800$GPRMC,120000,A,5130.0000,N,00005.0000,W,0.0,0.0,010120,,"), ".");

        // Group 10: the receiver signals' statistics as raw lines and frames.
        RXSTAT_Stats.create();
        RXSTAT_Stats.enable();
        EXPECT_EQ(Send('w', "1005001"), "." + Frame('w', "1000001008") + "\r");
        const std::string lines = Send('w', "1080001");
        EXPECT_EQ(lines.rfind(".GRP   1: RECEIVER\n\r>", 0), 0u) << lines;
        EXPECT_NE(lines.find(">               RX_ON,     0, 4294967295,     0,     0,     0\n\r>"), std::string::npos) << lines;
        EXPECT_EQ(Send('w', "1006001009"), Result(3));  // no such signal
        EXPECT_EQ(Send('w', "1006001000"), "." + Frame('w', "1001001000" "0000" "FFFF" "0000" "0000") + "\r");
        EXPECT_EQ(Send('w', "1000002"), Result(3));  // the push-to-talk group keeps no statistics
        RXSTAT_Stats.destroy();

        // Group 11: fields after the first ',' into A and B (the last data
        // character unused), each kept to 19 characters and terminated.
        EXPECT_EQ(Send('w', "1100"), "." + Frame('w', "0B0000") + "\r");
        TakeCalls<BT_RemoteRequest>(OS_TASK_BLUETOOTH_MAIN);
        EXPECT_EQ(Send('w', "1101,abc,def"), ".");
        std::vector<BT_RemoteRequest> bt = TakeCalls<BT_RemoteRequest>(OS_TASK_BLUETOOTH_MAIN);
        ASSERT_EQ(bt.size(), 1u);
        EXPECT_EQ(bt[0].keyword, 1u);
        EXPECT_EQ(bt[0].count, 2);
        EXPECT_STREQ(bt[0].arg1, "abc");
        EXPECT_STREQ(bt[0].arg2, "de");
        EXPECT_EQ(Send('w', "1105x,ABCDEFGHIJKLMNOPQRST,b,"), ".");
        bt = TakeCalls<BT_RemoteRequest>(OS_TASK_BLUETOOTH_MAIN);
        ASSERT_EQ(bt.size(), 1u);
        EXPECT_EQ(std::string(bt[0].arg1, strnlen(bt[0].arg1, 20)), "ABCDEFGHIJKLMNOPQRS");
        EXPECT_STREQ(bt[0].arg2, "b");
        EXPECT_EQ(Send('w', "1118,a,b"), Result(3));
        // The completion comes back as a 'w' '11' frame.
        BT_ConsoleResponse done{};
        done.status = 0x102;
        done.final_part = 1;
        std::strcpy(done.text, "05 done");
        bt[0].callback.get()(&done);
        EXPECT_EQ(Take(), Frame('w', "110502" "01" " done") + "\r");
    });
}

// 'w' group 04 sets call processing's watch table; a watched change comes
// back as a '0402' frame while the extended switch is on.
TEST_F(SciLink, SignalWatchReportsWatchedChanges) {
    Run([this] {
        CP_SignalWatchResetForTest();
        drvtest::RunCalls(OS_TASK_CP);
        const CP_SignalWatchRequest on{CP_WATCH_ALL, CP_WATCH_TO_HIGH, 1};
        CP_PostSignalWatch(&on);
        drvtest::RunCalls(OS_TASK_CP);
        LoadDefault({});  // the port opened again
        drvtest::RunCalls(OS_TASK_CP);
        Start();
        Take();
        uint16_t edges = 0;
        EXPECT_FALSE(CP_SignalWatchIsOn(0, &edges));  // the session starts with signals 0..10 off
        EXPECT_FALSE(CP_SignalWatchIsOn(10, &edges));
        EXPECT_TRUE(CP_SignalWatchIsOn(11, &edges));
        CP_SignalWatchResetForTest();

        EXPECT_EQ(Send('f', "061"), ".");  // extended switch on, callback registered
        for (const char* bad : {"0402121", "0402221", "04021C1", "0402103", "0402211", "040210", "04011F1"})
            EXPECT_EQ(Send('w', bad), Result(3)) << bad;
        EXPECT_EQ(Send('w', "04021F1"), ".");
        drvtest::RunCalls(OS_TASK_CP);
        for (uint32_t i = 0; i < CP_WATCH_SIGNALS; ++i) {
            EXPECT_TRUE(CP_SignalWatchIsOn(i, &edges)) << i;
            EXPECT_EQ(edges, CP_WATCH_TO_HIGH);
        }
        const uint8_t bytes[2] = {0xAB, 0x01};
        EXPECT_TRUE(CP_SignalWatchNoteLevel(5, 1, 0x1234, 0x11223344, 7, bytes, 2));
        EXPECT_FALSE(CP_SignalWatchNoteLevel(5, 1, 0, 0, 0, nullptr, 0));  // no change
        EXPECT_FALSE(CP_SignalWatchNoteLevel(5, 0, 0, 0, 0, nullptr, 0));  // edge not watched
        const std::string out = Take();
        ASSERT_EQ(out.size(), 49u) << out;
        // The time stamp (8 digits) varies; the rest is fixed.
        EXPECT_EQ(out.substr(0, 7), "w2B0402");
        EXPECT_EQ(out.substr(15, 31), "000034050112233440000000702ab01");

        // Off for signal 5, both edges on signal 3.
        EXPECT_EQ(Send('w', "0402050"), ".");
        EXPECT_EQ(Send('w', "0402130"), ".");
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_FALSE(CP_SignalWatchNoteLevel(5, 1, 0, 0, 0, nullptr, 0));
        EXPECT_TRUE(CP_SignalWatchNoteLevel(3, 1, 0, 0, 0, nullptr, 0));
        EXPECT_TRUE(CP_SignalWatchNoteLevel(3, 0, 0, 0, 0, nullptr, 0));
        Take();

        EXPECT_EQ(Send('f', "060"), ".");  // switch off: no callback, no frame
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_FALSE(CP_SignalWatchNoteLevel(3, 1, 0, 0, 0, nullptr, 0));
        EXPECT_EQ(Take(), "");
        CP_SignalWatchResetForTest();
    });
}

TEST_F(SciLink, ExtendedDataLinkHooks) {
    static std::vector<std::string> calls;
    calls.clear();
    Run([this] {
        Start();
        Take();
        SCI_GetReportSwitches()->extended = true;
        EXPECT_EQ(Send('w', "0700123456781" "0102AB"), Result(6));  // no hooks yet
        SCI_DataLinkHooks hooks{};
        hooks.enabled = 1;
        hooks.send = [](uint32_t unit, uint8_t flag, const uint8_t* b, uint32_t n) {
            calls.push_back("send " + std::to_string(unit) + " " + std::to_string(flag) + " " + std::to_string(n) +
                            " " + std::to_string(b[0]) + "," + std::to_string(b[n - 1]));
        };
        hooks.configure = [](uint32_t unit, uint8_t flag, uint32_t value) {
            calls.push_back("configure " + std::to_string(unit) + " " + std::to_string(flag) + " " +
                            std::to_string(value));
        };
        SCI_RegisterDataLinkHooks(&hooks);
        Take();
        EXPECT_EQ(Send('w', "0700123456781" "0102AB"), ".");
        EXPECT_EQ(Send('w', "0700123456781011"), Result(3));  // even length
        EXPECT_EQ(Send('w', "0708000000421"), Result(3));    // too short
        EXPECT_EQ(Send('w', "07080000004210250"), ".");
        EXPECT_EQ(Send('w', "070300000042"), Result(6));     // no query hook
        EXPECT_EQ(Send('w', "0710"), Result(1));
        EXPECT_EQ(calls, (std::vector<std::string>{"send 12345678 1 3 1,171", "configure 42 1 250"}));
        const uint8_t reply[] = {0xAB, 0x01};
        SCI_PostDataLinkReply(42, reply, 2);
        EXPECT_EQ(Take(), "");  // replies off
        EXPECT_EQ(Send('w', "07011"), ".");
        SCI_PostDataLinkReply(42, reply, 2);
        EXPECT_EQ(Take(), Frame('w', "0700000042AB01") + "\r");
    });
}


// 'q5' runs one of six console commands with its replies diverted to the
// interface: the values come back as 'j' frames, then the end.
TEST_F(SciLink, ConsoleCommandQuery) {
    Run([this] {
        Start();
        Take();
        EXPECT_EQ(Send('q', "5999"), Result(3));
        EXPECT_EQ(Send('q', "50047"), Result(3));  // four digits
        posted.clear();
        EXPECT_EQ(Send('q', "547"), "..");
        EXPECT_TRUE(SCI_IsQueryBusy());
        EXPECT_EQ(Send('q', "547"), Result(5));
        // The console's reply (0x2400, from whichever task runs the
        // command) reaches the interface's hook, which posts the values and
        // the end.
        posted.clear();
        SICCTM_Reply reply{};
        reply.header = OS_Message{SICCTM_REPLY_BYTES, SICCTM_MSG_REPLY, 0};
        reply.body.status = SICCTM_STATUS_REPLY;
        reply.body.final_part = 1;
        reply.body.results.flavour = sidata_FLAVOUR_INT_32S;
        reply.body.results.ints.count = 6;
        for (int i = 0; i < 6; ++i) reply.body.results.ints.values[i] = i == 1 ? -12 : i;
        CONSOLE_HandleReply(&reply.header);
        Pump();
        EXPECT_TRUE(drvtest::Reported(SCI_ERR_QUERY_VALUES));
        std::vector<Posted> answers = posted;
        ASSERT_EQ(answers.size(), 6u);  // five values and the end
        std::string out;
        for (Posted& a : answers) {
            SCI_OnPersMessage(reinterpret_cast<OS_Message*>(a.bytes.data()));
            out += Take();
        }
        EXPECT_EQ(out, Frame('j', "0470") + "\r." + Frame('j', "047-12") + "\r." + Frame('j', "0472") + "\r." +
                           Frame('j', "0473") + "\r." + Frame('j', "0474") + "\r." + ".");  // the end: its prompt
        EXPECT_FALSE(SCI_IsQueryBusy());
        // The hook went with the end: the console takes its replies again.
        EXPECT_EQ(Send('q', "564"), "..");
    });
}


// 'qd' with no channel stored (none selected yet): the entry kind reads as
// none and the code as 1, instead of reading past the channel table.
TEST_F(SciLink, ModeQueryWithoutAStoredChannel) {
    Run([this] {
        Start();
        Take();
        ASSERT_EQ(CP_GetStoredValue42(), 0xFFFF);
        EXPECT_EQ(Send('q', "d"), "." + Frame('q', "0DC11") + "\r.");
    });
}

// ---- received short data

// A received message formatted into receive slot `slot` of the
// message-send service (the frame with its two trailing words).
void ReceiveShortData(uint32_t slot, const std::string& payload) {
    uint16_t w[80] = {};
    const uint32_t n = SDM_FillFrame(w, SDM_KIND_TEXT, 0, "00000042", reinterpret_cast<const uint8_t*>(payload.data()),
                                     static_cast<uint32_t>(payload.size()));
    ASSERT_TRUE(SDM_FormatReceivedFrame(n + 2, w, SDM_GetReceiveSlot(slot), 0, 0));
}

TEST_F(SciLink, ShortDataQueryReportAndTrunkedRefusals) {
    Run([this] {
        SDM_ResetSendService();
        Start();
        Take();
        EXPECT_EQ(Send('q', "1"), ".s002D\r.");  // nothing received
        ReceiveShortData(1, "second");
        ReceiveShortData(0, "first");
        EXPECT_EQ(Send('q', "1"), "." + Frame('s', "first") + "\r.");
        EXPECT_EQ(Send('q', "1"), "." + Frame('s', "second") + "\r.");
        EXPECT_EQ(Send('q', "1"), ".s002D\r.");
        // The raw short-data switch: the payload alone.
        SCI_GetReportSwitches()->raw_short_data = true;
        ReceiveShortData(0, "raw");
        EXPECT_EQ(Send('q', "1"), ".raw\r.");
        // Arrival (0x2C55) with the short-data report switch: event 0x1E,
        // then the whole frame and the prompt.
        SCI_GetReportSwitches()->raw_short_data = false;
        SCI_GetReportSwitches()->short_data = true;
        ReceiveShortData(0, "auto");
        OS_Message arrived{sizeof(OS_Message), 0x2C55, 0};
        SCI_OnPersMessage(&arrived);
        const std::string out = Take();
        const std::string tail = Frame('s', "auto") + "\r.";
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
        EXPECT_EQ(out.find("p"), 0u) << out;
        EXPECT_EQ(SDM_GetReceiveSlotFill(SDM_GetReceiveSlot(0)), 0);
        // 'c1' cancels the send wait, which releases the second slot too.
        ReceiveShortData(1, "late");
        EXPECT_EQ(Send('c', "1"), ".");
        EXPECT_EQ(SDM_GetReceiveSlotFill(SDM_GetReceiveSlot(1)), 0);
        // Not in trunked operation.
        LoadDefault({}, false);
        Start();
        Take();
        EXPECT_EQ(Send('q', "1"), Result(6));
        EXPECT_EQ(Send('s', "05" "00000042"), Result(6));
        EXPECT_EQ(Send('a', "05" "003" "00000042"), Result(6));
        EXPECT_EQ(Send('c', "1"), Result(6));
    });
}

}  // namespace

}  // namespace sci_link_test
