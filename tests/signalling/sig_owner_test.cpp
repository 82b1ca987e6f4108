// The signalling-channel owner: claim and release rules, the hook callers,
// the delivery of received modem words into the owner's buffer (cut to the
// words the DSP body carries, chunked to the buffer's capacity) and the
// console echoes.
#include "signalling/codeword/sig_owner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "maintenance/console.h"
#include "radio_hw/dsp_support.h"
#include "system/syserr.h"

namespace sig_owner_test {

namespace {

using drvtest::OnBoard;
using drvtest::Reported;

std::string g_calls;
std::vector<std::vector<uint16_t>> g_deliveries;
uint16_t g_words[8];
SIG_RxBuffer g_buffer;
std::vector<uint8_t> g_console;
void (*g_on_rx)() = nullptr;  // what the receive hook does besides recording

void OnRx(uint16_t* words) {
    EXPECT_EQ(words, g_words);
    g_deliveries.emplace_back(words, words + g_buffer.count);
    if (g_on_rx) g_on_rx();
}

template <char C>
void Hook() { g_calls += C; }

// Every slot set: hooks record their slot as a letter ('a' + slot).
SIG_OwnerOps AllHooks() {
    SIG_OwnerOps ops;
    ops.onTxDataWanted = Hook<'a'>;
    ops.onTxEnded = Hook<'b'>;
    ops.onRxWords = OnRx;
    ops.rxBuffer = &g_buffer;
    ops.onTxReady = Hook<'e'>;
    ops.onTxStop = Hook<'f'>;
    ops.spare6 = Hook<'g'>;
    ops.onRxArmed = Hook<'h'>;
    ops.onModemOff = Hook<'i'>;
    ops.spare9 = Hook<'j'>;
    ops.onRxComplete = Hook<'k'>;
    return ops;
}

uint32_t ConsoleWrite(PORT_Port*, const uint8_t* data, uint16_t length) {
    g_console.insert(g_console.end(), data, data + length);
    return length;
}
const PORT_Ops kConsoleOps = {.write = ConsoleWrite};
PORT_Port g_port;

drvtest::Result OnOwner(std::function<void()> body) {
    return OnBoard([body = std::move(body)] {
        SIG_OwnerResetForTest();
        g_calls.clear();
        g_deliveries.clear();
        g_console.clear();
        g_on_rx = nullptr;
        for (uint16_t& w : g_words) w = 0;
        g_buffer = SIG_RxBuffer{0, 8, g_words};
        PORT_InitHeader(&g_port, 1, &kConsoleOps);
        CONSOLE_SetPortForTest(&g_port);
        body();
        CONSOLE_SetPortForTest(nullptr);
    });
}

// A body of DSP message 74 as copied for the "CP task": the byte count, then
// the words 0x0101, 0x0202, ... (6 of them).
struct RxBody {
    uint8_t bytes[SIG_RX_WORDS_BODY];
    explicit RxBody(uint16_t count) {
        bytes[0] = static_cast<uint8_t>(count >> 8);
        bytes[1] = static_cast<uint8_t>(count);
        for (unsigned i = 2; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i / 2);
    }
};

std::vector<uint16_t> Words(unsigned from, unsigned n) {
    std::vector<uint16_t> w;
    for (unsigned i = from; i < from + n; ++i) w.push_back(static_cast<uint16_t>(0x0101 * (i + 1)));
    return w;
}

TEST(SigOwner, ClaimAndReleaseRules) {
    OnOwner([] {
        const SIG_OwnerOps ops = AllHooks();
        EXPECT_EQ(SIG_ClaimChannel(0, &ops), 0u);  // id 0 while free
        EXPECT_EQ(SIG_GetChannelOwner(), 0u);

        EXPECT_EQ(SIG_ClaimChannel(3, nullptr), 1u);  // granted without hooks
        SIG_NotifyTxReady();
        EXPECT_EQ(g_calls, "");
        EXPECT_EQ(SIG_ClaimChannel(6, &ops), 0u);  // another id while owned
        EXPECT_EQ(SIG_ClaimChannel(0, &ops), 0u);
        EXPECT_EQ(SIG_ClaimChannel(3, &ops), 1u);  // the owner again: its new descriptor
        SIG_NotifyTxReady();
        EXPECT_EQ(g_calls, "e");

        SIG_ReleaseChannel(6);  // not the owner: nothing
        EXPECT_EQ(SIG_GetChannelOwner(), 3u);
        SIG_ReleaseChannel(3);
        EXPECT_EQ(SIG_GetChannelOwner(), 0u);
        SIG_NotifyTxReady();  // the descriptor went with the ownership
        EXPECT_EQ(g_calls, "e");
        EXPECT_EQ(SIG_ClaimChannel(6, &ops), 1u);
    });
}

TEST(SigOwner, HookCallersUseTheirSlotsOnly) {
    OnOwner([] {
        const SIG_OwnerOps ops = AllHooks();
        SIG_ClaimChannel(1, &ops);
        SIG_NotifyTxDataWanted();
        SIG_NotifyTxEnded();
        SIG_NotifyTxReady();
        SIG_CallOwnerHookA();
        SIG_NotifyRxArmed();
        SIG_CallOwnerHookB();
        SIG_NotifyRxComplete();
        EXPECT_EQ(g_calls, "abefhik");  // slots 6 and 9 never
    });
}

// Which words reach the owner and which bytes reach the console, by byte
// count, buffer capacity and owner.
TEST(SigOwner, DeliveryAndEcho) {
    struct Case {
        const char* name;
        uint16_t count;
        uint16_t capacity;
        bool owner;
        std::vector<std::vector<uint16_t>> delivered;
        size_t echoed;
        std::vector<uint32_t> reports;
    };
    const std::vector<Case> cases = {
        {"four words", 8, 8, true, {Words(0, 4)}, 8, {}},
        {"odd count: whole words, every byte echoed", 5, 8, true, {Words(0, 2)}, 5, {}},
        {"no owner: echoed only", 8, 8, false, {}, 8, {}},
        {"count beyond the copied words", 40, 8, true, {Words(0, 6)}, 12, {SIG_ERR_RX_ECHO_LONG}},
        {"count just beyond them, no echo report", 14, 8, true, {Words(0, 6)}, 12, {}},
        {"fourteen words counted, no echo report", 28, 8, true, {Words(0, 6)}, 12, {}},
        {"fifteen words counted (odd byte), echo report", 29, 8, true, {Words(0, 6)}, 12, {SIG_ERR_RX_ECHO_LONG}},
        {"five words into one", 10, 1, true,
         {Words(0, 1), Words(1, 1), Words(2, 1), Words(3, 1), Words(4, 1)}, 10, {SIG_ERR_RX_OVERFLOW}},
        {"six words into four", 12, 4, true, {Words(0, 4), Words(4, 2)}, 12, {SIG_ERR_RX_OVERFLOW}},
        {"capacity 0", 4, 0, true, {}, 4, {SIG_ERR_RX_OVERFLOW}},
    };
    for (const Case& c : cases) {
        OnOwner([&c] {
            g_buffer.capacity = c.capacity;
            if (c.owner) {
                const SIG_OwnerOps ops = AllHooks();
                SIG_ClaimChannel(3, &ops);
            }
            SIG_SetRxModemLoggingOn();
            RxBody body(c.count);
            SIG_DeliverRxWords(body.bytes);
            EXPECT_EQ(g_deliveries, c.delivered) << c.name;
            EXPECT_EQ(g_console, std::vector<uint8_t>(body.bytes + 2, body.bytes + 2 + c.echoed)) << c.name;
            EXPECT_EQ(SYSERR_RecentCount(), c.reports.size()) << c.name;
            for (uint32_t code : c.reports) EXPECT_TRUE(Reported(code)) << c.name;
            // Never a word past the buffer's capacity.
            for (unsigned i = c.capacity; i < 8; ++i) EXPECT_EQ(g_words[i], 0u) << c.name;
        });
    }
}

// A hook that gives up the channel in the middle of a chunked delivery ends
// it: the next owner never gets the rest of the words.
TEST(SigOwner, ChunkedDeliveryStopsWhenTheOwnerChanges) {
    OnOwner([] {
        g_buffer.capacity = 2;
        const SIG_OwnerOps ops = AllHooks();
        SIG_ClaimChannel(3, &ops);
        g_on_rx = [] {
            SIG_ReleaseChannel(3);
            const SIG_OwnerOps again = AllHooks();
            SIG_ClaimChannel(6, &again);
        };
        RxBody body(12);
        SIG_DeliverRxWords(body.bytes);
        EXPECT_EQ(g_deliveries, (std::vector<std::vector<uint16_t>>{Words(0, 2)}));
    });
}

TEST(SigOwner, LoggingSwitchesAndDataEcho) {
    OnOwner([] {
        // Echoes only while switched on and a console is open.
        RxBody rx(4);
        SIG_DeliverRxWords(rx.bytes);
        uint8_t data[SIG_DATA_LOG_BODY] = {0, 3, 'a', 'b', 'c'};
        SIG_EchoDspData(data);
        EXPECT_TRUE(g_console.empty());
        SIG_SetDspDataLoggingOn();
        SIG_EchoDspData(data);
        EXPECT_EQ(std::string(g_console.begin(), g_console.end()), "abc");
        CONSOLE_SetPortForTest(nullptr);
        SIG_SetRxModemLoggingOn();
        SIG_DeliverRxWords(rx.bytes);
        SIG_EchoDspData(data);
        EXPECT_EQ(g_console.size(), 3u);
        CONSOLE_SetPortForTest(&g_port);
        SIG_SetDspDataLoggingOff();
        SIG_EchoDspData(data);
        EXPECT_EQ(g_console.size(), 3u);

        // A record longer than the 20 copied bytes: reported, 20 written.
        SIG_SetDspDataLoggingOn();
        g_console.clear();
        uint8_t long_record[SIG_DATA_LOG_BODY] = {0, 200};
        for (unsigned i = 2; i < sizeof long_record; ++i) long_record[i] = static_cast<uint8_t>(i);
        SIG_EchoDspData(long_record);
        EXPECT_TRUE(Reported(SIG_ERR_DATA_ECHO_LONG));
        EXPECT_EQ(g_console, std::vector<uint8_t>(long_record + 2, long_record + 22));

        SIG_DeliverRxWords(nullptr);
        EXPECT_TRUE(Reported(SIG_ERR_NO_BODY));
    });
}

// Through the DSP link: a message 74 counting 20 words hands the "CP task"
// only the first 6, and that is all the owner gets.
TEST(SigOwner, LongMessage74FromTheDspDeliversTheCopiedWords) {
    const auto r = dsptest::OnDsp([] {
        SIG_OwnerResetForTest();
        g_deliveries.clear();
        for (uint16_t& w : g_words) w = 0;
        g_buffer = SIG_RxBuffer{0, 8, g_words};
        const SIG_OwnerOps ops = AllHooks();
        SIG_ClaimChannel(3, &ops);
        std::vector<uint16_t> words = {40};
        for (uint16_t i = 1; i <= 20; ++i) words.push_back(static_cast<uint16_t>(0x0101 * i));
        std::vector<uint8_t> payload;
        for (uint16_t w : words) payload.insert(payload.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
        dsptest::Dsp().SendMessage(74, payload);
        dsptest::Settle();
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(g_deliveries, (std::vector<std::vector<uint16_t>>{Words(0, 6)}));
        SIG_OwnerResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sig_owner_test
