// The serial command interface's transparent mode over a fake port: the 't'
// command, what entering tells the FFSK link, the sends of typed data and
// the escape sequence guarded by silence.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "maintenance/sci_commands.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_params.h"
#include "maintenance/sci_reports.h"
#include "maintenance/sci_transparent.h"
#include "net/portmgr.h"
#include "pers/pers_startup.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/support/fake_port.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace sci_transparent_test {

namespace {

struct Posted {
    uint16_t number;
    std::vector<uint8_t> bytes;
};

// The text with its checksum appended.
std::string Checked(const std::string& s) {
    uint8_t sum = 0;
    for (char ch : s) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ch));
    char tail[3];
    std::snprintf(tail, sizeof tail, "%02X", static_cast<unsigned>(static_cast<uint8_t>(0u - sum)));
    return s + tail;
}

std::vector<uint8_t> g_record;  // the last send record the data service got
void CaptureRecord(const uint8_t* record, uint32_t length) { g_record.assign(record, record + length); }
const FMSG_DataService kService = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   CaptureRecord, nullptr};

class SciTransparent : public dbtest::DbFixture {
protected:
    fakeport::FakePort port;
    std::vector<Posted> pers;  // messages to the "PERS task" other than calls
    std::vector<Posted> cp;    // requests to the FFSK link

    void Run(std::function<void()> body) {
        static std::function<void()> b;
        static SciTransparent* self;
        b = std::move(body);
        self = this;
        const drvtest::Result r = drvtest::OnBoard([] {
            boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
            boardstart::InitTaskQueue(OS_TASK_CP);
            self->Load();
            b();
            self->Take();
            SCI_LinkResetForTest();
            SCI_CommandsResetForTest();
            SCI_ParamsResetForTest();
            SCI_ReportsResetForTest();
            SCI_TransparentResetForTest();
            FMSG_ResetForTest();
            PORTMGR_ResetForTest();
            SIG_StunResetForTest();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }

    // The default configuration with the 't' command allowed, the FFSK
    // message layer up and the interface bound to port 0 and started.
    void Load() {
        codeplug::Config c;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(),
                                          c, errors));
        c.tables[1][0x09].cells[{0x00, 0}] = {1};
        c.tables[1][0x09].cells[{0x2D, 0}] = {250};
        for (uint32_t db = 0; db < DB_COUNT; ++db) ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db)));
        SCI_LinkResetForTest();
        SCI_CommandsResetForTest();
        SCI_ParamsResetForTest();
        SCI_TransparentResetForTest();
        PORTMGR_ResetForTest();
        SIG_StunResetForTest();
        FMSG_ResetForTest();
        FMSG_SetDataService(&kService);
        FMSG_Init();
        PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
        port = fakeport::FakePort{};
        fakeport::InitFake(&port, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(0, SCI_FUNCTION, &SCI_ServiceOps);
        OS_Message m{sizeof(OS_Message), SCI_MSG_STARTED, 0};
        SCI_OnPersMessage(&m);
        Take();
        pers.clear();
        cp.clear();
    }
    using dbtest::DbFixture::Load;

    void Pump() {
        for (int round = 0; round < 20; ++round) {
            unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [this](OS_Message* m) {
                const auto* b = reinterpret_cast<const uint8_t*>(m);
                pers.push_back(Posted{m->number, std::vector<uint8_t>(b, b + m->length)});
                if (m->number == SCI_MSG_FFSK_SEND) FMSG_SendBuffer(m);
            });
            n += drvtest::TakeMessages(OS_TASK_CP, [this](OS_Message* m) {
                const auto* b = reinterpret_cast<const uint8_t*>(m);
                cp.push_back(Posted{m->number, std::vector<uint8_t>(b, b + m->length)});
            });
            if (n == 0) return;
        }
    }
    std::string Take() {
        Pump();
        std::string s(port.written.begin(), port.written.end());
        port.written.clear();
        return s;
    }
    std::string Type(const std::string& bytes) {
        port.rx.insert(port.rx.end(), bytes.begin(), bytes.end());
        fakeport::FireRx(&port);
        return Take();
    }
    void Wait(uint32_t ms) {
        cyg_thread_delay(ms / 10);
        Take();
    }
    size_t Sends() const {
        size_t n = 0;
        for (const Posted& p : pers) n += p.number == SCI_MSG_FFSK_SEND ? 1 : 0;
        return n;
    }
    // The send the data service was asked for: its byte count and the
    // bytes at the start of the link's buffer.
    uint16_t SentLength() const { return g_record.size() >= 2 ? be::Get16(g_record.data()) : 0xFFFF; }
    std::string SentBytes(uint32_t n) const {
        const auto* b = reinterpret_cast<const char*>(SIG_FfskGetBuffer());
        return std::string(b, n);
    }
    // The send transaction ends as the data service reports it.
    void Finish() {
        SCI_CompletionOps.ops[3](0);
        Take();
    }
    // Enters transparent mode with '+' and lets the guard time pass, so
    // the escape detection is armed.
    void EnterArmed() {
        EXPECT_EQ(Type(Checked("t01+") + "\r"), ".");
        Wait(SCI_GUARD_MS + 30);
        ASSERT_EQ(SCI_GetEscapeState(), SCI_ESC_ARMED);
    }
    bool Has(const std::vector<Posted>& list, uint16_t number, uint8_t flag) const {
        for (const Posted& p : list) {
            if (p.number == number && p.bytes.size() > 8 && p.bytes[8] == flag) return true;
        }
        return false;
    }
};

TEST_F(SciTransparent, CommandChecksItsPayloadAndEntersTheMode) {
    Run([this] {
        EXPECT_EQ(Type(Checked("t02+H") + "\r"), "." + Checked("e03006") + "\r.");
        EXPECT_EQ(Type(Checked("t02+1") + "\r"), "." + Checked("e03003") + "\r.");
        EXPECT_FALSE(SCI_IsTModeActive());
        // No answer beyond the prompt.
        EXPECT_EQ(Type(Checked("t02+0") + "\r"), ".");
        EXPECT_TRUE(SCI_IsTModeActive());
        EXPECT_EQ(SCI_GetContext()->mode, SCI_MODE_TRANSPARENT);
        // The link was told, and attached for the current channel.
        EXPECT_TRUE(Has(cp, FFSK_MSG_NOOP, 1));
        EXPECT_EQ(SCI_GetTransparentState(), SCI_TS_IDLE);
        EXPECT_EQ(port.rx_timeout, 10);
        EXPECT_EQ(port.rx_count, 1);
    });
}

TEST_F(SciTransparent, CommandIsRefusedWhenNotConfigured) {
    Run([this] {
        // The switch is read at open: a context opened without it refuses.
        SCI_LinkResetForTest();
        codeplug::Config c;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(),
                                          c, errors));
        c.tables[1][0x09].cells[{0x00, 0}] = {0};
        for (uint32_t db = 0; db < DB_COUNT; ++db) ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db)));
        PORTMGR_ResetForTest();
        port = fakeport::FakePort{};
        fakeport::InitFake(&port, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(0, SCI_FUNCTION, &SCI_ServiceOps);
        OS_Message m{sizeof(OS_Message), SCI_MSG_STARTED, 0};
        SCI_OnPersMessage(&m);
        Take();
        EXPECT_EQ(Type(Checked("t01+") + "\r"), "." + Checked("e03006") + "\r.");
        EXPECT_FALSE(SCI_IsTModeActive());
    });
}

TEST_F(SciTransparent, EscapeAfterSilenceIsSentThenLeavesTheMode) {
    Run([this] {
        EnterArmed();
        EXPECT_EQ(Type("+++"), "");
        EXPECT_EQ(SCI_GetEscapeState(), SCI_ESC_COMPLETE);
        // The escape characters go over the air like other data.
        ASSERT_EQ(Sends(), 1u);
        EXPECT_EQ(SentLength(), 3);
        EXPECT_EQ(g_record[6], 3);  // transaction kind 3
        EXPECT_EQ(SentBytes(3), "+++");
        Finish();
        EXPECT_TRUE(SCI_IsTModeActive());
        Wait(SCI_ESCAPE_LEAVE_MS - 100);
        EXPECT_TRUE(SCI_IsTModeActive());
        port.written.clear();
        cyg_thread_delay(20);
        EXPECT_EQ(Take(), "\r.");
        EXPECT_FALSE(SCI_IsTModeActive());
        EXPECT_TRUE(Has(cp, FFSK_MSG_NOOP, 0));
        // Frames are commands again.
        EXPECT_EQ(Type("q002F\r"), ".m0862103.069B\r.");
    });
}

TEST_F(SciTransparent, SplitEscapeWithinASecondCounts) {
    Run([this] {
        EnterArmed();
        EXPECT_EQ(Type("++"), "");
        EXPECT_EQ(SCI_GetHeldBytes(), 2);
        EXPECT_EQ(Sends(), 0u);
        Wait(500);
        Type("+");
        EXPECT_EQ(SCI_GetEscapeState(), SCI_ESC_COMPLETE);
        ASSERT_EQ(Sends(), 1u);
        EXPECT_EQ(SentBytes(3), "+++");
        Finish();
        Wait(SCI_ESCAPE_LEAVE_MS + 30);
        EXPECT_FALSE(SCI_IsTModeActive());
    });
}

TEST_F(SciTransparent, LoneEscapeCharactersAreDataAndStayArmed) {
    Run([this] {
        EnterArmed();
        Type("++");
        Wait(SCI_ESCAPE_WAIT_MS + 30);
        ASSERT_EQ(Sends(), 1u);
        EXPECT_EQ(SentLength(), 2);
        EXPECT_EQ(SCI_GetEscapeState(), SCI_ESC_ARMED);
        EXPECT_TRUE(SCI_IsTModeActive());
    });
}

TEST_F(SciTransparent, EscapeWithCarriageReturnInOneReadCompletesAtOnce) {
    Run([this] {
        EnterArmed();
        Type("+++\r");
        EXPECT_EQ(SCI_GetEscapeState(), SCI_ESC_COMPLETE);
        ASSERT_EQ(Sends(), 1u);
        EXPECT_EQ(SentLength(), 4);
        Finish();
        Wait(SCI_ESCAPE_LEAVE_MS + 30);
        EXPECT_FALSE(SCI_IsTModeActive());
    });
}

TEST_F(SciTransparent, DataBreaksTheEscapeAndLongReadsAreNotExamined) {
    Run([this] {
        EnterArmed();
        // Data before the escape characters: no escape.
        Type("a++");
        EXPECT_EQ(SCI_GetEscapeState(), SCI_ESC_DATA);
        ASSERT_EQ(Sends(), 1u);
        EXPECT_EQ(SentBytes(3), "a++");
        Finish();
        Wait(SCI_GUARD_MS + 30);
        ASSERT_EQ(SCI_GetEscapeState(), SCI_ESC_ARMED);
        // Five bytes in one read are left for the link to take from the port.
        port.rx.insert(port.rx.end(), {'+', '+', '+', '+', '+'});
        fakeport::FireRx(&port);
        Take();
        EXPECT_EQ(SCI_GetEscapeState(), SCI_ESC_DATA);
        ASSERT_EQ(Sends(), 2u);
        EXPECT_EQ(SentLength(), 0);
        EXPECT_EQ(port.rx.size(), 5u);
        Finish();
        Wait(SCI_ESCAPE_LEAVE_MS + 30);
        EXPECT_TRUE(SCI_IsTModeActive());
    });
}

TEST_F(SciTransparent, DataCallSetsThePortValueOnlyInTransparentMode) {
    Run([this] {
        const auto settle = [] { drvtest::TakeMessages(OS_TASK_SISCM_LOW_LATENCY, [](OS_Message*) {}); };
        SCI_SetDataCallPortValue(true);  // command mode: nothing
        settle();
        EXPECT_EQ(port.settings.tx_delay_ms, 0);
        Type(Checked("t01+") + "\r");
        SCI_SetDataCallPortValue(true);
        settle();
        EXPECT_EQ(port.settings.tx_delay_ms, 250);
        SCI_SetDataCallPortValue(false);
        settle();
        EXPECT_EQ(port.settings.tx_delay_ms, 0);
    });
}

TEST_F(SciTransparent, ReceivedAirDataIsWrittenToThePort) {
    Run([this] {
        EXPECT_EQ(Type(Checked("t01+") + "\r"), ".");
        // A block the link received goes to the port as it came.
        static const uint16_t words[] = {0x6869, 0x2074, 0x6865, 0x7265};  // "hi there"
        uint8_t m[20] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_BLOCK, OS_MSG_KIND_QUEUED};
        be::Put32(m + 8, OS_PtrToU32(words));
        be::Put16(m + 14, 4);
        FMSG_OnBlock(reinterpret_cast<OS_Message*>(m));
        EXPECT_EQ(Take(), "hi there");
        // Frames the interface sends in the mode are preceded by the escape.
        SCI_SendFrame(SCI_GetContext(), 'p', 2, "1F");
        EXPECT_EQ(Take().substr(0, 3), "+++");
    });
}

}  // namespace

}  // namespace sci_transparent_test
