// Hex-line framing on a fake port: encoding of sent messages, collection
// and decoding of received lines, the send queue's limit and the transmit
// pump, and the registration's fatal stops.
#include "net/hexline.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/portmgr.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"

namespace hexline_test {

namespace {

using fakeport::Bytes;
using fakeport::FakePort;

constexpr uint32_t kPort = 1;

std::vector<Bytes> g_lines;
std::vector<uint8_t> g_results;

void OnLine(const HEXLINE_Line* line) {
    g_lines.emplace_back(line->data, line->data + line->count);
    OS_Free(line->data);  // the receiver owns the block
}
void OnResult(const uint8_t* result) { g_results.push_back(*result); }

FakePort g_fake;

void Fresh() {
    PORTMGR_ResetForTest();
    HEXLINE_ResetForTest();
    g_fake = FakePort{};
    fakeport::InitFake(&g_fake, kPort);
    PORTMGR_TestSetPort(kPort, PORTMGR_NO_FUNCTION, &g_fake.header);
    g_lines.clear();
    g_results.clear();
    const HEXLINE_OpenRecord r{&g_fake.header, OnLine, OnResult};
    HEXLINE_PostOpen(&r);
    drvtest::RunCalls(OS_TASK_PERS);
}
void Done() {
    HEXLINE_ResetForTest();
    PORTMGR_ResetForTest();
}

uint8_t* Heap(const Bytes& b) {
    auto* p = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(b.size())));
    std::copy(b.begin(), b.end(), p);
    return p;
}
void Send(const Bytes& b, uint8_t raw = 0) {
    const HEXLINE_SendRecord r{&g_fake.header, Heap(b), static_cast<uint32_t>(b.size()), raw};
    HEXLINE_PostSend(&r);
    drvtest::RunCalls(OS_TASK_PERS);
}
void Receive(const std::string& text) {
    g_fake.rx.insert(g_fake.rx.end(), text.begin(), text.end());
    fakeport::FireRx(&g_fake);
    drvtest::RunCalls(OS_TASK_PERS);
}
std::string Written() { return std::string(g_fake.written.begin(), g_fake.written.end()); }

TEST(Hexline, SendsHexLinesAndRawBytes) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        EXPECT_EQ(g_fake.rx_count, 1u) << "receive armed for one byte";
        Send({0x01, 0xAB});
        EXPECT_EQ(g_results, (std::vector<uint8_t>{1}));
        EXPECT_EQ(g_fake.tx_count, 1u) << "transmit space armed";
        fakeport::FireTx(&g_fake);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(Written(), "01ab\r");
        Send({'h', 'i', 0x00}, 1);
        fakeport::FireTx(&g_fake);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(g_fake.written, (Bytes{'0', '1', 'a', 'b', '\r', 'h', 'i', 0x00})) << "raw: untouched";
        EXPECT_EQ(HEXLINE_QueuedForTest(&g_fake.header), 0u);
        Done();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(Hexline, PumpWritesWhatFitsAndKeepsThePartlyWrittenItem) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        Send({0x12, 0x34});
        Send({0x56});
        g_fake.tx_space = 3;
        fakeport::FireTx(&g_fake);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(Written(), "123");
        EXPECT_NE(g_fake.tx_callback, nullptr) << "re-armed while items remain";
        g_fake.tx_space = 100;
        fakeport::FireTx(&g_fake);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(Written(), "1234\r56\r");
        EXPECT_EQ(g_fake.tx_callback, nullptr);
        Done();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(Hexline, TheTwentyFirstSendIsDroppedAndFreed) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        for (int i = 0; i < 21; ++i) Send({static_cast<uint8_t>(i)});
        ASSERT_EQ(g_results.size(), 21u);
        EXPECT_EQ(g_results[19], 1u);
        EXPECT_EQ(g_results[20], 0u) << "dropped (its block freed: ASan sees a leak otherwise)";
        EXPECT_EQ(HEXLINE_QueuedForTest(&g_fake.header), 20u);
        Done();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(Hexline, ReceivedLines) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        const struct {
            const char* in;
            std::vector<Bytes> lines;
        } cases[] = {
            {"01AB\r", {{0x01, 0xAB}}},
            {"1AB\r", {}},                 // odd: dropped
            {"5\r", {}},                   // one digit: odd too, no empty line
            {"0a0B#", {{0x0A, 0x0B}}},      // "#" ends a line
            {"0x1A\r", {}},                // x skipped: three digits, odd
            {"\r#\r12\r\r34\r", {{0x12}, {0x34}}},  // ends while idle are ignored
            {"1 2-3 4\n\r", {{0x12, 0x34}}},
        };
        for (const auto& c : cases) {
            g_lines.clear();
            Receive(c.in);
            EXPECT_EQ(g_lines, c.lines) << c.in;
            EXPECT_EQ(g_fake.rx_callback, &HEXLINE_OnRxNotify) << "re-armed";
        }
        // A line split over two notifications.
        g_lines.clear();
        Receive("ab");
        Receive("cd\r");
        EXPECT_EQ(g_lines, (std::vector<Bytes>{{0xAB, 0xCD}}));
        Done();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(Hexline, A4097thDigitIsLostWithTheLineItCompletes) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        std::string text(HEXLINE_LINE_BYTES, 'f');
        text += "e\r";
        Receive(text);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_EQ(g_lines[0].size(), HEXLINE_LINE_BYTES / 2);
        EXPECT_EQ(g_lines[0].back(), 0xFF) << "the 4097th digit is not in it";
        Receive("07\r");
        ASSERT_EQ(g_lines.size(), 2u);
        EXPECT_EQ(g_lines[1], (Bytes{0x07})) << "the carriage return after it was ignored while idle";
        Done();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(Hexline, FatalStops) {
    // A second registration of a port; a send for a port without a client;
    // an empty encoded send; a twelfth client (eleven are taken).
    for (int which = 0; which < 4; ++which) {
        static int w;
        static unsigned registered;
        w = which;
        registered = 0;
        const auto r = drvtest::OnBoard([] {
            Fresh();
            if (w == 3) {
                static FakePort more[HEXLINE_MAX_CLIENTS];
                for (uint32_t i = 0; i < HEXLINE_MAX_CLIENTS; ++i) {
                    fakeport::InitFake(&more[i], kPort + 1 + i);
                    const HEXLINE_OpenRecord open{&more[i].header, OnLine, nullptr};
                    HEXLINE_Register(&open);
                    registered = i + 2;  // with Fresh()'s client
                }
            } else if (w == 0) {
                const HEXLINE_OpenRecord again{&g_fake.header, OnLine, nullptr};
                HEXLINE_Register(&again);
            } else if (w == 1) {
                static FakePort other;
                fakeport::InitFake(&other, kPort + 1);
                const HEXLINE_SendRecord s{&other.header, Heap({1}), 1, 0};
                HEXLINE_Send(&s);
            } else {
                const HEXLINE_SendRecord s{&g_fake.header, nullptr, 0, 0};
                HEXLINE_Send(&s);
            }
            ADD_FAILURE() << "went on";
        });
        EXPECT_TRUE(r.fatal) << which;
        if (which == 3) {
            EXPECT_EQ(registered, HEXLINE_MAX_CLIENTS) << "the eleventh client is taken";
        }
    }
}

}  // namespace

}  // namespace hexline_test
