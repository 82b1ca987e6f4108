// The serial command interface's transparent mode over a fake port: the 't'
// command, what entering tells the FFSK link, the sends of typed data (the
// link's 0x180A through a request slot, whose replies end the send) and the
// escape sequence guarded by silence.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/transmit/tx_access.h"
#include "data_services/rds_requests.h"
#include "data_services/sdm_link_txn.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_params.h"
#include "maintenance/sci_reports.h"
#include "maintenance/sci_transparent.h"
#include "net/portmgr.h"
#include "pers/pers_slots.h"
#include "pers/pers_startup.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/drivers/driver_support.h"
#include "tests/maintenance/sci_test_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/support/fake_port.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace sci_transparent_test {

namespace {

using scitest::Checked;
using scitest::Posted;

std::vector<uint8_t> g_record;  // the last send record the data service got
void CaptureRecord(const uint8_t* record, uint32_t length) {
    g_record.assign(record, record + length);
    SDM_StartSerialTransaction(record, length);
}
const FMSG_DataService kService = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   CaptureRecord, nullptr};

class SciTransparent : public dbtest::DbFixture, protected scitest::Terminal {
protected:
    SciTransparent() {
        collect_cp = true;  // the requests to the FFSK link
        route = [](OS_Message* m) {
            if (m->number == SCI_MSG_FFSK_SEND) FMSG_SendBuffer(m);
        };
    }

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
            PERS_SlotsResetForTest();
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
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        g_record.clear();
        FMSG_SetDataService(&kService);
        FMSG_Init();
        PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
        OpenOnPortZero();
        posted.clear();
        cp.clear();
    }
    using dbtest::DbFixture::Load;
    // A new port 0 with the interface bound and started; its first prompt taken.
    void OpenOnPortZero() {
        port = fakeport::FakePort{};
        fakeport::InitFake(&port, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(0, SCI_FUNCTION, &SCI_ServiceOps);
        OS_Message m{sizeof(OS_Message), SCI_MSG_STARTED, 0};
        SCI_OnPersMessage(&m);
        Take();
    }

    void Wait(uint32_t ms) {
        cyg_thread_delay(ms / 10);
        Take();
    }
    size_t Sends() const {
        size_t n = 0;
        for (const Posted& p : posted) n += p.number == SCI_MSG_FFSK_SEND ? 1 : 0;
        return n;
    }
    // The send the data service was asked for: its byte count and the
    // bytes at the start of the link's buffer.
    uint16_t SentLength() const { return g_record.size() >= 2 ? be::Get16(g_record.data()) : 0xFFFF; }
    // The buffer holds two bytes a word, the first in the high half.
    std::string SentBytes(uint32_t n) const {
        const uint16_t* w = SIG_FfskGetBuffer();
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i % 2 == 0 ? w[i / 2] >> 8 : w[i / 2] & 0xFF));
        return s;
    }
    // The last 0x180A the link was asked for.
    const Posted* LastLinkSend() const {
        for (auto it = cp.rbegin(); it != cp.rend(); ++it) {
            if (it->number == FFSK_MSG_SEND) return &*it;
        }
        return nullptr;
    }
    // The transmit control's report on the last 0x180A's slot reaches the
    // "PERS task" (tag at 8, error mask at 12).
    void Report(uint16_t number, uint32_t mask = 0) {
        const Posted* send = LastLinkSend();
        ASSERT_NE(send, nullptr);
        uint8_t m[16] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
        m[8] = send->bytes[FFSK_SEND_TAG];
        be::Put32(m + 12, mask);
        const auto* msg = reinterpret_cast<const OS_Message*>(m);
        switch (number) {
            case CP_TX_MSG_STARTED: PERS_SlotReplyAccepted(msg); break;
            case CP_TX_MSG_DONE: PERS_SlotReplyDone(msg); break;
            default: PERS_SlotReplyResult(msg); break;
        }
        Take();
    }
    // The transmitter was keyed and the send ended.
    void Finish() {
        Report(CP_TX_MSG_STARTED);
        Report(CP_TX_MSG_DONE);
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
        OpenOnPortZero();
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
        // The link is asked for a data block of the 3 bytes from its buffer,
        // without a check word, that goes on reading the port (frame mode 3).
        const Posted* send = LastLinkSend();
        ASSERT_NE(send, nullptr);
        ASSERT_EQ(send->bytes.size(), FFSK_SEND_LENGTH);
        const uint8_t* b = send->bytes.data();
        EXPECT_EQ(be::Get32(b + FFSK_SEND_REFUSE), 0u);
        EXPECT_EQ(be::Get16(b + FFSK_SEND_FLAGS), 0u);
        EXPECT_EQ(be::Get32(b + FFSK_SEND_DATA), OS_PtrToU32(SIG_FfskGetBuffer()));
        EXPECT_EQ(be::Get16(b + FFSK_SEND_COUNT), 3u);
        EXPECT_EQ(b[FFSK_SEND_MODE], 3u);
        EXPECT_EQ(b[FFSK_SEND_CHECK], 0u);
        EXPECT_EQ(be::Get16(b + FFSK_SEND_DELAY), FMSG_GetTxValueA());
        EXPECT_EQ(be::Get16(b + FFSK_SEND_HANG), FMSG_GetTxValueB());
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

// The escape characters followed by anything but CR in one read are data.
TEST_F(SciTransparent, EscapeFollowedByAnotherByteIsData) {
    Run([this] {
        EnterArmed();
        Type("+++A");
        EXPECT_EQ(SCI_GetEscapeState(), SCI_ESC_DATA);
        ASSERT_EQ(Sends(), 1u);
        EXPECT_EQ(SentBytes(4), "+++A");
        Finish();
        Wait(SCI_ESCAPE_LEAVE_MS + 30);
        EXPECT_TRUE(SCI_IsTModeActive());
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
        // A byte count of 0: the link takes the bytes from the port itself.
        ASSERT_NE(LastLinkSend(), nullptr);
        EXPECT_EQ(be::Get16(LastLinkSend()->bytes.data() + FFSK_SEND_COUNT), 0u);
        Finish();
        Wait(SCI_ESCAPE_LEAVE_MS + 30);
        EXPECT_TRUE(SCI_IsTModeActive());
    });
}

TEST_F(SciTransparent, EndOfTheSendReconnectsTheLinkAndRearmsThePort) {
    Run([this] {
        EnterArmed();
        // The link connected again (attached, or, without a channel entry
        // as here, set to monitor) among the requests from index `from` on.
        const auto reconnected = [this](size_t from) {
            for (size_t i = from; i < cp.size(); ++i) {
                if (cp[i].number == FFSK_MSG_ATTACH || cp[i].number == FFSK_MSG_RX_ENABLE) return true;
            }
            return false;
        };
        struct Case {
            const char* what;
            uint16_t report;  // after the transmitter was keyed
            uint32_t mask;
            unsigned flushes;  // the port's waiting input dropped
        };
        const Case cases[] = {
            {"finished", CP_TX_MSG_DONE, 0, 0},
            {"failed", CP_TX_MSG_RESULT, FFSK_TXERR_REFUSED, 1},
        };
        for (const Case& c : cases) {
            Type("ab");
            ASSERT_EQ(SCI_GetTransparentState(), SCI_TS_SENDING) << c.what;
            // Bytes typed while the send runs are left to the link.
            port.rx.push_back('x');
            fakeport::FireRx(&port);
            Take();
            EXPECT_EQ(port.rx.size(), 1u) << c.what;
            const size_t from = cp.size();
            port.rx_callback = nullptr;
            const unsigned flushes = port.flushes;
            Report(CP_TX_MSG_STARTED);
            EXPECT_EQ(SCI_GetTransparentState(), SCI_TS_SENDING) << c.what;
            Report(c.report, c.mask);
            EXPECT_EQ(SCI_GetTransparentState(), SCI_TS_IDLE) << c.what;
            EXPECT_TRUE(reconnected(from)) << c.what;
            EXPECT_NE(port.rx_callback, nullptr) << c.what;
            EXPECT_EQ(port.flushes - flushes, c.flushes) << c.what;
            port.rx.clear();
            // The slot is free again: no request is left waiting.
            EXPECT_FALSE(PERS_HasUsedSlot()) << c.what;
        }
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
        // A block the link received (sync word, byte count, data words,
        // check word) goes to the port as its byte count says: no pad byte
        // of an odd count, no check word.
        struct Case {
            uint16_t count;
            const char* written;
        };
        for (const Case& c : {Case{8, "hi there"}, Case{7, "hi ther"}}) {
            const uint16_t words[] = {FFSK_DEFAULT_SYNC, c.count, 0x6869, 0x2074, 0x6865,
                                      static_cast<uint16_t>(c.count == 8 ? 0x7265 : 0x7255), 0x1234};
            uint8_t m[20] = {};
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_BLOCK, OS_MSG_KIND_QUEUED};
            be::Put32(m + 8, OS_PtrToU32(words));
            m[12] = 1;
            be::Put16(m + 14, 7);
            FMSG_OnBlock(reinterpret_cast<OS_Message*>(m));
            EXPECT_EQ(Take(), c.written);
        }
        // Frames the interface sends in the mode are preceded by the escape.
        SCI_SendFrame(SCI_GetContext(), 'p', 2, "1F");
        EXPECT_EQ(Take().substr(0, 3), "+++");
    });
}

}  // namespace

}  // namespace sci_transparent_test
