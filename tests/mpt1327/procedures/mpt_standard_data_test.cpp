// MPT1327 standard data on a kernel boot in virtual time. The test thread
// stands in for the "MPT task": it hands the timer events and call-messages
// queued for that task to the module, and plays the other radio by feeding
// codewords through the real decoder, counted as the dispatcher counts them.
// A "CP task" thread completes the modem path's bursts and keeps their
// codewords (what the radio sent, burst by burst). The traffic-channel
// procedure is still a recording stand-in: the ends of the data call are
// read from its call log.
#include "mpt1327/procedures/mpt_standard_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/procedures/mpt_proc_support.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace mpt_standard_data_test {

namespace {

using Info = std::array<uint8_t, 6>;
using Bytes = std::vector<uint8_t>;

// The MPT1327 network of the trunked configuration: own address 1/2001.
constexpr uint16_t kOwnIdent = 2001;
constexpr uint16_t kGroup = 500;
constexpr uint16_t kPeer = 1234;  // the called radio of an own data call
constexpr uint16_t kRxAddress = kOwnIdent & 0x3FF;
constexpr uint16_t kTxAddress = kPeer & 0x3FF;

// Kind-table rows.
constexpr uint32_t kRowSithn = 28, kRowData = 29, kRowDackdn = 30, kRowSackdn = 31;

using mptactions::Cw;

uint64_t Bits(const Info& f, uint32_t position, uint32_t width) {
    uint64_t v = 0;
    for (uint8_t b : f) v = v << 8 | b;
    return v >> (49u - position - width) & ((1ull << width) - 1);
}

Info Sithn(uint16_t address, uint8_t alt, uint8_t lastBits, uint8_t count, uint8_t answer = 0,
           uint16_t field = 1) {
    return Cw(kRowSithn, {{2, 10, address}, {12, 10, field}, {35, 1, alt}, {36, 6, lastBits}, {42, 6, count},
                          {48, 1, answer}});
}
Info Dackdn(uint16_t address, uint8_t code) { return Cw(kRowDackdn, {{2, 10, address}, {45, 4, code}}); }
Info Sackdn(uint16_t address, uint32_t map) { return Cw(kRowSackdn, {{2, 10, address}, {30, 19, map}}); }

Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x5A ^ (i * 37 + 11));
    return b;
}

// The data codewords of a message as the other radio sends them, and the
// bits of the last one.
std::vector<Info> DataCodewords(const Bytes& data, uint8_t* lastBits) {
    const size_t bits = data.size() * 8;
    std::vector<Info> out;
    for (size_t first = 0; first < bits; first += 47) {
        const size_t n = bits - first < 47 ? bits - first : 47;
        uint64_t v = 0;
        for (size_t j = 0; j < 47; ++j) {
            const size_t bit = first + j;
            const bool set = j < n && (data[bit / 8] >> (7 - bit % 8) & 1) != 0;
            v = v << 1 | (set ? 1u : 0u);
        }
        out.push_back(Cw(kRowData, {{2, 47, v}}));
        *lastBits = static_cast<uint8_t>(n);
    }
    return out;
}

// ---- what the "CP task" saw: the codewords of each burst

std::vector<std::vector<Info>> g_bursts;

void CpTask(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == MPT_MSG_MODEM_TX && m->length == sizeof(MPT_ModemTxRequest)) {
            MPT_ModemTxRequest tx;
            std::memcpy(&tx, m, sizeof tx);
            // Data mode: the preamble words, the data sync word, 64 bits a
            // codeword, the trailing preamble.
            size_t i = 0;
            while (i < tx.count && tx.words[i] != MPT_GetDataSyncWord()) ++i;
            std::vector<Info> burst;
            for (++i; i + 4 <= tx.count; i += 4) {
                Info f{};
                for (size_t k = 0; k < 3; ++k) {
                    f[2 * k] = static_cast<uint8_t>(tx.words[i + k] >> 8);
                    f[2 * k + 1] = static_cast<uint8_t>(tx.words[i + k]);
                }
                burst.push_back(f);
            }
            g_bursts.push_back(burst);
            tx.done.get()(1);
        }
        OS_FreeMessage(q, m);
    }
}

// The bursts sent since the last look.
std::vector<std::vector<Info>> Sent() {
    std::vector<std::vector<Info>> out;
    out.swap(g_bursts);
    return out;
}

// A lone answer codeword's kind and value: "DACKDN n" or "SACKDN map".
std::string Answer(const std::vector<Info>& burst) {
    if (burst.size() != 1) return "burst of " + std::to_string(burst.size());
    const Info& f = burst[0];
    if (Cw(kRowDackdn, {{2, 10, Bits(f, 2, 10)}, {45, 4, Bits(f, 45, 4)}}) == f) {
        return "DACKDN " + std::to_string(Bits(f, 45, 4));
    }
    if (Cw(kRowSackdn, {{2, 10, Bits(f, 2, 10)}, {30, 19, Bits(f, 30, 19)}}) == f) {
        return "SACKDN " + std::to_string(Bits(f, 30, 19));
    }
    return "other";
}
std::vector<std::string> Answers() {
    std::vector<std::string> out;
    for (const auto& b : Sent()) out.push_back(Answer(b));
    return out;
}

// A SITHN-and-data burst taken apart.
struct Message {
    uint16_t address = 0;
    uint8_t alt = 0;
    uint8_t lastBits = 0;
    uint8_t count = 0;
    uint8_t answerBit = 0;
    uint16_t field = 0;
    std::vector<uint64_t> data;  // the 47-bit values
};
Message Parse(const std::vector<Info>& burst) {
    Message m;
    if (burst.empty()) return m;
    const Info& h = burst[0];
    EXPECT_EQ(Sithn(static_cast<uint16_t>(Bits(h, 2, 10)), static_cast<uint8_t>(Bits(h, 35, 1)),
                    static_cast<uint8_t>(Bits(h, 36, 6)), static_cast<uint8_t>(Bits(h, 42, 6)),
                    static_cast<uint8_t>(Bits(h, 48, 1)), static_cast<uint16_t>(Bits(h, 12, 10))),
              h)
        << "a SITHN first";
    m.address = static_cast<uint16_t>(Bits(h, 2, 10));
    m.field = static_cast<uint16_t>(Bits(h, 12, 10));
    m.alt = static_cast<uint8_t>(Bits(h, 35, 1));
    m.lastBits = static_cast<uint8_t>(Bits(h, 36, 6));
    m.count = static_cast<uint8_t>(Bits(h, 42, 6));
    m.answerBit = static_cast<uint8_t>(Bits(h, 48, 1));
    for (size_t i = 1; i < burst.size(); ++i) {
        EXPECT_EQ(burst[i][0] & 0x80, 0) << "a data codeword";
        m.data.push_back(Bits(burst[i], 2, 47));
    }
    return m;
}
// The bytes a message's data codewords carry.
Bytes Assemble(const Message& m) {
    const size_t bits = m.data.empty() ? 0 : (m.data.size() - 1) * 47 + m.lastBits;
    Bytes out(bits / 8);
    for (size_t i = 0; i < out.size() * 8; ++i) {
        if ((m.data[i / 47] >> (46 - i % 47) & 1) != 0) out[i / 8] = static_cast<uint8_t>(out[i / 8] | 0x80 >> i % 8);
    }
    return out;
}

// ---- the "MPT task" side

// Lets virtual time pass in 10 ms steps, handing the timer events and
// call-messages of the "MPT task" to the module as they come.
void Pump(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) {
            if (m->number == MPT_MSG_TIMER_EVENT) {
                MPT_DataOnTimer(be::Get32(reinterpret_cast<const uint8_t*>(m) + sizeof(OS_Message)));
            }
        });
    }
}

// A received codeword as the dispatcher counts it, decoded unless it failed
// its check bits, then given to standard data.
void Receive(const Info& f, bool failed = false) {
    MPT_Common& c = MPT_CommonState;
    c.currentCodewordFlags = static_cast<uint8_t>(MPT_CW_CODEWORD | (failed ? MPT_CW_FAILED : 0));
    c.messageReceived = 1;
    if (c.appendedExpected != 0) {
        ++c.appendedReceived;
        if (failed) ++c.badAppended;
    }
    if (!failed) MPT_DecodeCodeword(f.data());
    MPT_DataOnCodeword();
    if (c.appendedExpected != 0 && c.appendedReceived == c.appendedExpected) {
        c.appendedExpected = 0;
        c.appendedReceived = 0;
        c.badAppended = 0;
    }
}

// The other radio sends a message: its header and data codewords (those
// named in `bad` fail their check bits).
void ReceiveMessage(const Bytes& data, uint8_t alt, std::initializer_list<size_t> bad = {}) {
    uint8_t lastBits = 0;
    const std::vector<Info> cws = DataCodewords(data, &lastBits);
    Receive(Sithn(kRxAddress, alt, lastBits, static_cast<uint8_t>(cws.size())));
    for (size_t i = 0; i < cws.size(); ++i) {
        bool failed = false;
        for (size_t b : bad) failed = failed || b == i;
        Receive(cws[i], failed);
    }
}

// The call alert kinds posted since the last look.
std::vector<uint32_t> g_kinds_seen;
uint32_t g_kind_count = 0;
std::vector<uint32_t> Kinds() {
    uint8_t record[TRKAPP_CALL_ALERT_KIND_SIZE];
    const uint32_t n = TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_ALERT_KIND, record);
    std::vector<uint32_t> out;
    if (n > g_kind_count) {
        EXPECT_EQ(n, g_kind_count + 1) << "one kind at a time";
        out.push_back(be::Get32(record));
    }
    g_kind_count = n;
    return out;
}

// The data blocks delivered since the last look (the last one's bytes), the
// application's handler then run (it frees the data).
uint32_t g_blocks_seen = 0;
std::vector<Bytes> Delivered() {
    uint8_t record[TRKAPP_DATA_BLOCK_SIZE];
    const uint32_t n = TRKAPP_PostsOfKindForTest(TRKAPP_POST_DATA_BLOCK, record);
    std::vector<Bytes> out;
    if (n > g_blocks_seen) {
        EXPECT_EQ(n, g_blocks_seen + 1);
        const TRK_PackedAddress own = TRK_GetOwnAddress();
        EXPECT_EQ(be::Get32(record + TRKAPP_DATA_BLOCK_ADDRESS_AT), own.format);
        EXPECT_EQ(be::Get32(record + TRKAPP_DATA_BLOCK_ADDRESS_AT + 4), own.value);
        EXPECT_EQ(record[TRKAPP_DATA_BLOCK_KIND_AT], 8);
        for (uint32_t i = 8; i < TRKAPP_DATA_BLOCK_KIND_AT; ++i) EXPECT_EQ(record[i], 0) << i;
        const auto* p = OS_U32ToPtr<const uint8_t>(be::Get32(record + TRKAPP_DATA_BLOCK_DATA_AT));
        out.emplace_back(p, p + be::Get16(record + TRKAPP_DATA_BLOCK_LENGTH_AT));
    }
    g_blocks_seen = n;
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
    return out;
}

// Data calls ended: each end of the call tells the application with
// service event 14 (the call ended), the only service event here.
uint32_t Ends() {
    uint8_t last[TRKAPP_SERVICE_EVENT_SIZE] = {};
    const uint32_t n = TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, last);
    if (n != 0) {
        EXPECT_EQ(be::Get32(last), 14u);
    }
    return n;
}

bool Running(uint32_t event) {
    const OS_Timer* t = MPT_GetStandardDataForTest()->timers[event - MPT_DATA_ANSWER_WAIT_EVENT].get();
    return t != nullptr && OS_TimerIsRunning(t);
}

// A heap copy of the bytes, as the application hands data over.
uint8_t* HeapCopy(const Bytes& b) {
    auto* p = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(b.size())));
    std::memcpy(p, b.data(), b.size());
    return p;
}

// Console tracing on (the acceptance switch) and the trace length limit.
void Accepting(bool trace, uint16_t limit) {
    if (trace) {
        TRK_SetOptionBitsD(TRK_OPTION_TRACE);
    } else {
        TRK_ClearOptionBitsD(TRK_OPTION_TRACE);
    }
    TRK_SetTraceLengthLimit(limit);
}

class MptStandardData : public trktest::TrunkedDbFixture {
protected:
    // Runs body on a boot: the network and personality loaded (overlay:
    // configuration lines replacing the trunked configuration's), the radio
    // on a traffic channel, the "CP task" completing bursts. The data call
    // is ended at the end as the traffic channel's end does.
    void Run(std::function<void()> body, const char* overlay = "", bool expectFatal = false) {
        Reload(trktest::TrunkedConfig(overlay));
        static std::function<void()> run;
        run = std::move(body);
        const drvtest::Result r = drvtest::OnBoard([] {
            trktest::ForgetTrunkingModules();
            MPT_ForgetPersonalityForTest();
            MPT_ForgetStandardDataForTest();
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MAP27, OS_TASK_CP, OS_TASK_PERS}) boardstart::InitTaskQueue(id);
            MPT_CommonState = MPT_Common{};
            MPT_ResetDecoder();
            MPT_ResetActions();
            STANDIN_Reset();
            TRK_ResetOptionsForTest();
            SIG_ResetForTest();
            mptproc::LoadMptNetwork();
            MPT_ModemReset();
            MPT_SetPaiActiveForTest(0);
            TRKAPP_PostsResetForTest();
            TRK_SetOnControlChannel(0);
            MPT_SetCallState(MPT_CALL_INACTIVE);
            Accepting(true, 1000);
            g_bursts.clear();
            g_kind_count = 0;
            g_blocks_seen = 0;
            drvtest::StartThread(&CpTask, 1, 12);
            run();
            if (MPT_GetStandardDataForTest()->timers[0]) MPT_EndDataCall();
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        });
        EXPECT_EQ(r.fatal, expectFatal) << "fatal stop " << r.code << " " << r.info;
        MPT_ForgetStandardDataForTest();
        MPT_ForgetPersonalityForTest();
        trktest::ForgetTrunkingModules();
        STANDIN_Reset();
    }

    // The radio's own data call to kPeer, the exchange opened by the sender
    // start (or, with the receiver bit of the data mode, the receive start).
    static void StartSender(uint8_t dataMode = 0) {
        MPT_Common& c = MPT_CommonState;
        c.trafficFlags = MPT_PAYLOAD_DATA_CALL | MPT_PAYLOAD_OWN_CALL;
        c.calledIdent = kPeer;
        c.dataMode = dataMode;
        MPT_StartDataCall();
        EXPECT_EQ(MPT_GetStandardDataForTest()->address, kTxAddress);
        Pump((dataMode & MPT_DM_RECEIVER) != 0 ? 5100 : 600);
        EXPECT_NE(c.dataFlags & MPT_DF_OPEN, 0);
        EXPECT_TRUE(Sent().empty()) << "nothing waiting";
    }
    // A data call to this radio (individual) or to its group.
    static void StartReceiver(bool group = false) {
        MPT_Common& c = MPT_CommonState;
        c.trafficFlags = MPT_PAYLOAD_DATA_CALL;
        c.gtcIdent1 = group ? kGroup : kOwnIdent;
        c.gtcAddressResult = group ? MPT_ADDR_IDENT1_LISTED : MPT_ADDR_IDENT1_OWN;
        MPT_StartDataCall();
        EXPECT_EQ(MPT_GetStandardDataForTest()->address, group ? (kGroup & 0x3FF) : kRxAddress);
    }
    // Queues data and returns the burst that carried it.
    static Message SendNow(const Bytes& data) {
        MPT_QueueDataToSend(HeapCopy(data), static_cast<uint32_t>(data.size()));
        const auto sent = Sent();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? Message{} : Parse(sent[0]);
    }
};

// ---------------------------------------------------------------- sending

// The data in 47-bit codewords behind a SITHN: 47 bytes are 376 bits in 8
// full codewords, 48 bytes need a ninth with 8 bits; the header carries the
// called radio's data address, the field 1, a new alternating bit and no
// answer bit; the answer wait runs.
TEST_F(MptStandardData, DataSplitIntoCodewords) {
    struct Case {
        size_t bytes;
        uint8_t codewords;
        uint8_t lastBits;
    };
    for (const Case& k : {Case{1, 1, 8}, Case{47, 8, 47}, Case{48, 9, 8}, Case{117, 20, 43}}) {
        SCOPED_TRACE(k.bytes);
        Run([&] {
            StartSender();
            const Bytes data = Pattern(k.bytes);
            const Message m = SendNow(data);
            EXPECT_EQ(m.count, k.codewords);
            EXPECT_EQ(m.data.size(), k.codewords);
            EXPECT_EQ(m.lastBits, k.lastBits);
            EXPECT_EQ(m.address, kTxAddress);
            EXPECT_EQ(m.field, 1);
            EXPECT_EQ(m.alt, 1);
            EXPECT_EQ(m.answerBit, 0);
            EXPECT_EQ(Assemble(m), data);
            EXPECT_TRUE(Running(MPT_DATA_ANSWER_WAIT_EVENT));
            EXPECT_EQ(MPT_CommonState.dataFlags & (MPT_DF_SENDING | MPT_DF_AWAIT_ANSWER),
                      MPT_DF_SENDING | MPT_DF_AWAIT_ANSWER);
            EXPECT_EQ(MPT_CommonState.channelMode & 1, 1) << "data mode on the traffic channel";
        });
    }
}

// Data queued before the exchange opens waits and goes at the sender start
// (at least 300 ms, here the configured 500 ms).
TEST_F(MptStandardData, DataQueuedEarlyGoesAtTheSenderStart) {
    Run([] {
        MPT_Common& c = MPT_CommonState;
        c.trafficFlags = MPT_PAYLOAD_DATA_CALL | MPT_PAYLOAD_OWN_CALL;
        c.calledIdent = kPeer;
        MPT_StartDataCall();
        MPT_QueueDataToSend(HeapCopy(Pattern(10)), 10);
        EXPECT_NE(c.dataFlags & MPT_DF_WAITING_SEND, 0);
        Pump(480);
        EXPECT_TRUE(Sent().empty());
        Pump(40);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Assemble(Parse(sent[0])), Pattern(10));
        EXPECT_EQ(c.dataFlags & MPT_DF_WAITING_SEND, 0);
    });
}

// SACKDN: the codewords whose map bit is set go again (first codeword in the
// top bit), behind a header with the same alternating bit; all bits set
// send the whole message again. A DACKDN 8 then reports it delivered once.
TEST_F(MptStandardData, SelectiveAnswerSendsTheAskedCodewords) {
    struct Case {
        const char* name;
        uint32_t map;
        std::vector<size_t> again;  // indices of the codewords sent again
        uint8_t lastBits;
    };
    const Case cases[] = {
        {"all", 0x7FFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {"one", 1u << (18 - 3), {3}, 47},
        {"the last", 1u << (18 - 8), {8}, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            StartSender();
            const Message first = SendNow(Pattern(48));
            Pump(10);
            Receive(Sackdn(kTxAddress, k.map));
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u);
            const Message again = Parse(sent[0]);
            EXPECT_EQ(again.alt, first.alt);
            EXPECT_EQ(again.count, k.again.size());
            EXPECT_EQ(again.lastBits, k.lastBits);
            ASSERT_EQ(again.data.size(), k.again.size());
            for (size_t i = 0; i < k.again.size(); ++i) EXPECT_EQ(again.data[i], first.data[k.again[i]]) << i;
            EXPECT_TRUE(Running(MPT_DATA_ANSWER_WAIT_EVENT));
            EXPECT_TRUE(Kinds().empty());
            Receive(Dackdn(kTxAddress, 8));
            EXPECT_EQ(Kinds(), std::vector<uint32_t>{0});
            EXPECT_FALSE(Running(MPT_DATA_ANSWER_WAIT_EVENT));
            EXPECT_EQ(Ends(), 0u) << "the data call goes on";
        });
    }
}

// Every answer path reports exactly one call alert kind: DACKDN 8 delivered
// (the call goes on), DACKDN 1, 2 and 4 refusals (the call ends), no answer
// after the configured 3 retries (four bursts, then kind 1 and the end).
// DACKDN 0 and another radio's answers report nothing.
TEST_F(MptStandardData, EachAnswerReportsOneKind) {
    struct Case {
        const char* name;
        int code;  // -1: no answer at all
        uint32_t kind;
        uint32_t ends;
    };
    const Case cases[] = {
        {"DACKDN 8", 8, 0, 0}, {"DACKDN 1", 1, 4, 1}, {"DACKDN 2", 2, 2, 1},
        {"DACKDN 4", 4, 3, 1}, {"no answer", -1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            StartSender();
            (void)SendNow(Pattern(5));
            Receive(Dackdn(kTxAddress ^ 1, 8));  // another data address
            Receive(Dackdn(kTxAddress, 0));       // send again: no report
            ASSERT_EQ(Sent().size(), 1u);
            EXPECT_TRUE(Kinds().empty());
            if (k.code >= 0) {
                Receive(Dackdn(kTxAddress, static_cast<uint8_t>(k.code)));
                EXPECT_TRUE(Sent().empty());
            } else {
                // 54 ms x (1 + 1) + 500 ms per wait.
                Pump(700);
                EXPECT_EQ(Sent().size(), 1u) << "retry 1";
                Pump(1300);
                EXPECT_EQ(Sent().size(), 2u) << "retries 2 and 3";
                Pump(600);
                EXPECT_TRUE(Sent().empty());
            }
            EXPECT_EQ(Kinds(), std::vector<uint32_t>{k.kind});
            EXPECT_EQ(Ends(), k.ends);
            Pump(3000);
            EXPECT_TRUE(Kinds().empty()) << "nothing more";
        });
    }
}

// A group data call (the data mode's receiver bit: no answers wanted) sends
// each message twice, reports it delivered and never waits for an answer;
// the idle wait then sends a lone header with a new alternating bit.
TEST_F(MptStandardData, GroupCallSendsTwiceWithoutWaiting) {
    Run([] {
        StartSender(MPT_DM_RECEIVER);
        MPT_QueueDataToSend(HeapCopy(Pattern(30)), 30);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], sent[1]);
        EXPECT_EQ(Assemble(Parse(sent[0])), Pattern(30));
        EXPECT_EQ(Kinds(), std::vector<uint32_t>{0});
        EXPECT_FALSE(Running(MPT_DATA_ANSWER_WAIT_EVENT));
        EXPECT_EQ(MPT_CommonState.dataFlags & (MPT_DF_AWAIT_ANSWER | MPT_DF_SENDING), 0);
        EXPECT_EQ(MPT_GetStandardDataForTest()->chain.get(), nullptr) << "released";
        Pump(2010);  // the idle wait (2000 ms)
        const auto lone = Sent();
        ASSERT_EQ(lone.size(), 1u);
        ASSERT_EQ(lone[0].size(), 1u);
        const Message h = Parse(lone[0]);
        EXPECT_EQ(h.count, 0);
        EXPECT_EQ(h.alt, 0) << "a new alternating bit";
        EXPECT_FALSE(Running(MPT_DATA_ANSWER_WAIT_EVENT));
        EXPECT_EQ(Ends(), 0u);
    });
}

// ---------------------------------------------------------------- receiving

// A new message is delivered to the application (own packed address, kind
// 8, the bytes) and answered DACKDN 8 after the trailing pause; the same
// header again (the sender missed the answer) gets the same answer and
// delivers nothing.
TEST_F(MptStandardData, RepeatedHeaderGetsTheLastAnswer) {
    Run([] {
        StartReceiver();
        const Bytes data = Pattern(48);
        ReceiveMessage(data, 1);
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        EXPECT_EQ(Delivered(), std::vector<Bytes>{data});
        ReceiveMessage(data, 1);
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        EXPECT_TRUE(Delivered().empty());
        // The next message (alternating bit back to 0) is new.
        ReceiveMessage(Pattern(5), 0);
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        EXPECT_EQ(Delivered(), std::vector<Bytes>{Pattern(5)});
        EXPECT_EQ(Ends(), 0u);
    });
}

// Bad data codewords: all bad -> DACKDN 0 (nothing kept); some bad -> SACKDN
// with their bits; the repeat of just those fills the places and completes
// the message once.
TEST_F(MptStandardData, BadCodewordsAskedForAgain) {
    Run([] {
        StartReceiver();
        const Bytes data = Pattern(30);  // 6 codewords
        ReceiveMessage(data, 1, {0, 1, 2, 3, 4, 5});
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 0"});
        EXPECT_TRUE(Delivered().empty());

        ReceiveMessage(data, 1, {1, 4});
        const uint32_t map = 1u << 17 | 1u << 14;
        EXPECT_EQ(Answers(), std::vector<std::string>{"SACKDN " + std::to_string(map)});
        EXPECT_TRUE(Delivered().empty());
        uint8_t lastBits = 0;
        const std::vector<Info> cws = DataCodewords(data, &lastBits);
        // The repeat: codewords 1 and 4, the second failing again.
        Receive(Sithn(kRxAddress, 1, lastBits, 2));
        Receive(cws[1]);
        Receive(cws[4], true);
        EXPECT_EQ(Answers(), std::vector<std::string>{"SACKDN " + std::to_string(1u << 17)}) << "the second of two";
        Receive(Sithn(kRxAddress, 1, lastBits, 1));
        Receive(cws[4]);
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        EXPECT_EQ(Delivered(), std::vector<Bytes>{data});
        EXPECT_EQ(Ends(), 0u);
    });
}

// Headers between a SACKDN and the repeat it asks for bring no message to
// hold: a lone header (the last answer again), a damaged header with its
// data codewords (no answer) and one too large (DACKDN 4) leave the held
// message as it was, and the repeat completes it whole.
TEST_F(MptStandardData, HeldMessageOutlastsHeadersWithoutOne) {
    struct Case {
        const char* name;
        uint8_t count;      // of the header between
        uint8_t lastBits;   // 0 with data codewords: damaged
        const char* answer; // to the header between ("" none)
    };
    const Case cases[] = {
        {"lone header", 0, 0, "SACKDN 147456"},
        {"damaged header", 3, 0, ""},
        {"too large", 20, 47, "DACKDN 4"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            StartReceiver();
            const Bytes data = Pattern(30);  // 6 codewords
            ReceiveMessage(data, 1, {1, 4});
            EXPECT_EQ(Answers(), std::vector<std::string>{"SACKDN 147456"});  // codewords 1 and 4
            Receive(Sithn(kRxAddress, 0, k.lastBits, k.count));
            for (uint8_t i = 0; i < k.count; ++i) Receive(Cw(kRowData, {{2, 47, 0x7FFFFFFFFFFFull}}));
            const std::vector<std::string> between = Answers();
            if (k.answer[0] == 0) {
                EXPECT_TRUE(between.empty());
            } else {
                EXPECT_EQ(between, std::vector<std::string>{k.answer});
            }
            uint8_t lastBits = 0;
            const std::vector<Info> cws = DataCodewords(data, &lastBits);
            Receive(Sithn(kRxAddress, 1, lastBits, 2));
            Receive(cws[1]);
            Receive(cws[4]);
            EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
            EXPECT_EQ(Delivered(), std::vector<Bytes>{data});
        });
    }
}

// The size limit is the trace length limit (codewords x 47 bits, at most 19
// codewords): too large -> DACKDN 4 whatever the tracing; within it the
// message needs console tracing or the network option 97550, else DACKDN 1.
TEST_F(MptStandardData, SizeLimitAndAcceptanceSwitch) {
    struct Case {
        const char* name;
        size_t bytes;
        uint16_t limit;
        bool trace;
        bool option;
        const char* answer;
    };
    const Case cases[] = {
        {"limit 0", 5, 0, true, false, "DACKDN 4"},
        {"limit 0, tracing off", 5, 0, false, false, "DACKDN 4"},
        {"two codewords in 94 bits", 11, 94, true, false, "DACKDN 8"},
        {"three codewords over 94 bits", 12, 94, true, false, "DACKDN 4"},
        {"20 codewords", 112, 2000, true, false, "DACKDN 4"},
        {"tracing off", 5, 1000, false, false, "DACKDN 1"},
        {"tracing off, option set", 5, 1000, false, true, "DACKDN 8"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run(
            [&] {
                StartReceiver();
                Accepting(k.trace, k.limit);
                ReceiveMessage(Pattern(k.bytes), 1);
                EXPECT_EQ(Answers(), std::vector<std::string>{k.answer});
                EXPECT_EQ(Delivered().size(), std::string(k.answer) == "DACKDN 8" ? 1u : 0u);
            },
            k.option ? "0x017D0E[1] = 1\n" : "");
    }
}

// A group data call to this radio: no answers; the two copies of a message
// deliver it once; a message with a bad codeword is not delivered.
TEST_F(MptStandardData, GroupReceiverDeliversOnceWithoutAnswers) {
    Run([] {
        StartReceiver(true);
        uint8_t lastBits = 0;
        const Bytes data = Pattern(20);
        const std::vector<Info> cws = DataCodewords(data, &lastBits);
        for (int copy = 0; copy < 2; ++copy) {
            Receive(Sithn(kGroup & 0x3FF, 1, lastBits, static_cast<uint8_t>(cws.size())));
            for (const Info& f : cws) Receive(f);
        }
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(Delivered(), std::vector<Bytes>{data});
        Receive(Sithn(kGroup & 0x3FF, 0, lastBits, static_cast<uint8_t>(cws.size())));
        Receive(cws[0]);
        Receive(cws[1], true);
        for (size_t i = 2; i < cws.size(); ++i) Receive(cws[i]);
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(Delivered().empty());
    });
}

// The receive window (15 s) closes the data call of a receiver.
TEST_F(MptStandardData, ReceiveWindowEndsTheCall) {
    Run([] {
        StartReceiver();
        Pump(14000);
        ReceiveMessage(Pattern(4), 1);  // a message keeps the window open
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        Pump(14900);
        EXPECT_EQ(Ends(), 0u);
        Pump(200);
        EXPECT_EQ(Ends(), 1u);
    });
}

// A header without data: new and without the answer bit -> DACKDN 8 (no
// delivery), the same again -> the last answer; a new header with the
// answer bit ends the data call.
TEST_F(MptStandardData, LoneHeaders) {
    Run([] {
        StartReceiver();
        Receive(Sithn(kRxAddress, 1, 0, 0));
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        Receive(Sithn(kRxAddress, 1, 0, 0));
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        EXPECT_TRUE(Delivered().empty());
        EXPECT_EQ(Ends(), 0u);
        Receive(Sithn(kRxAddress, 0, 0, 0, 1));
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(Ends(), 1u);
    });
}

// Headers that get no answer: another data address (its data codewords
// skipped), a second field other than 1 while the window is open; the
// message after them is taken normally.
TEST_F(MptStandardData, HeadersNotForThisCall) {
    Run([] {
        StartReceiver();
        uint8_t lastBits = 0;
        const std::vector<Info> cws = DataCodewords(Pattern(12), &lastBits);
        Receive(Sithn(kRxAddress ^ 4, 1, lastBits, static_cast<uint8_t>(cws.size())));
        for (const Info& f : cws) Receive(f);
        Receive(Sithn(kRxAddress, 1, lastBits, static_cast<uint8_t>(cws.size()), 0, 2));
        for (const Info& f : cws) Receive(f);
        EXPECT_TRUE(Sent().empty());
        EXPECT_NE(MPT_CommonState.dataFlags & MPT_DF_DAMAGED, 0);
        ReceiveMessage(Pattern(12), 1);
        EXPECT_EQ(Answers(), std::vector<std::string>{"DACKDN 8"});
        EXPECT_EQ(Delivered(), std::vector<Bytes>{Pattern(12)});
        EXPECT_EQ(MPT_CommonState.dataFlags & MPT_DF_DAMAGED, 0);
    });
}

// Answers out of place: a DACKDN while the radio sends but waits for none,
// or a SACKDN with no message out, ends the data call; a DACKDN to a
// radio that only receives, or for another data address, is ignored.
TEST_F(MptStandardData, AnswersOutOfPlace) {
    struct Case {
        const char* name;
        bool sender;
        Info answer;
        uint32_t ends;
    };
    const Case cases[] = {
        {"DACKDN, sender idle", true, Dackdn(kTxAddress, 8), 1},
        {"SACKDN, sender idle", true, Sackdn(kTxAddress, 1), 1},
        {"DACKDN, another address", true, Dackdn(kTxAddress ^ 2, 8), 0},
        {"DACKDN, receiver", false, Dackdn(kRxAddress, 8), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            if (k.sender) {
                StartSender();
            } else {
                StartReceiver();
            }
            Receive(k.answer);
            EXPECT_EQ(Ends(), k.ends);
            EXPECT_TRUE(Sent().empty());
            EXPECT_TRUE(Kinds().empty());
        });
    }
}

// A second GTC of the data call (already in the Payload state): the sender
// takes up the exchange again with its retries reloaded, through the retry
// step (a lone header here, then the answer wait); while transmissions are
// held nothing is sent, and a message then only waits as being sent.
TEST_F(MptStandardData, SecondAssignmentAndHeldTransmissions) {
    Run([] {
        StartSender();
        MPT_Common& c = MPT_CommonState;
        c.dataRetries = 0;
        MPT_SetCallState(MPT_CALL_PAYLOAD);
        MPT_StartDataCall();
        EXPECT_EQ(c.dataRetries, 3);
        EXPECT_TRUE(Sent().empty()) << "posted, not yet run";
        Pump(10);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Parse(sent[0]).count, 0);
        EXPECT_EQ(c.dataRetries, 2);
        EXPECT_TRUE(Running(MPT_DATA_ANSWER_WAIT_EVENT));
        Receive(Dackdn(kTxAddress, 8));
        EXPECT_TRUE(Kinds().empty()) << "no message was out";
        EXPECT_EQ(c.dataFlags & MPT_DF_SENDS, 0);

        c.dataFlags = static_cast<uint16_t>(c.dataFlags | MPT_DF_SENDS);
        c.trafficFlags = static_cast<uint8_t>(c.trafficFlags | MPT_PAYLOAD_LISTEN_ONLY);
        MPT_StartDataCall();
        MPT_QueueDataToSend(HeapCopy(Pattern(8)), 8);
        Pump(3000);
        EXPECT_TRUE(Sent().empty());
        EXPECT_NE(c.dataFlags & MPT_DF_SENDING, 0);
        MPT_SetCallState(MPT_CALL_INACTIVE);
    });
}

// ---------------------------------------------------------------- the call

// The end releases the buffers, clears the flags and data mode and deletes
// the five timers; a message still held is reported not delivered.
TEST_F(MptStandardData, EndReleasesEverything) {
    Run([] {
        MPT_Common& c = MPT_CommonState;
        c.trafficFlags = MPT_PAYLOAD_DATA_CALL | MPT_PAYLOAD_OWN_CALL;
        c.calledIdent = kPeer;
        MPT_StartDataCall();
        MPT_QueueDataToSend(HeapCopy(Pattern(60)), 60);  // waits for the sender start
        MPT_EndDataCall();
        EXPECT_EQ(Kinds(), std::vector<uint32_t>{1});
        const MPT_StandardDataRecord* r = MPT_GetStandardDataForTest();
        EXPECT_EQ(r->chain.get(), nullptr);
        EXPECT_EQ(r->rxBuffer.get(), nullptr);
        for (const auto& t : r->timers) EXPECT_EQ(t.get(), nullptr);
        EXPECT_EQ(c.dataFlags, 0);
        EXPECT_EQ(c.dataMode, 0);
        EXPECT_EQ(c.channelMode & 1, 0);
        // Without a data call the application's data is refused at once.
        MPT_QueueDataToSend(HeapCopy(Pattern(3)), 3);
        EXPECT_EQ(Kinds(), std::vector<uint32_t>{1});
        EXPECT_TRUE(Sent().empty());
    });
}

// The module reset forgets the call's record but not the timer handles
// (the end of the data call deletes those).
TEST_F(MptStandardData, ModuleResetKeepsTheTimers) {
    Run([] {
        StartReceiver();
        ReceiveMessage(Pattern(4), 1);
        (void)Answers();
        (void)Delivered();
        const MPT_StandardDataRecord* r = MPT_GetStandardDataForTest();
        ASSERT_EQ(r->lastAnswer, MPT_KIND_DACKDN);
        std::array<OS_Timer*, MPT_DATA_TIMERS> timers{};
        for (size_t i = 0; i < timers.size(); ++i) timers[i] = r->timers[i].get();
        MPT_ResetStandardData();
        EXPECT_EQ(r->address, 0);
        EXPECT_EQ(r->lastAnswer, 0);
        EXPECT_EQ(r->lastAltSeen, 0);
        for (size_t i = 0; i < timers.size(); ++i) EXPECT_EQ(r->timers[i].get(), timers[i]);
    });
}

// A second message while one is held is a fatal stop.
TEST_F(MptStandardData, SecondMessageWhileOneIsHeldStops) {
    Run(
        [] {
            StartSender();
            (void)SendNow(Pattern(10));
            MPT_QueueDataToSend(HeapCopy(Pattern(10)), 10);
            ADD_FAILURE() << "not stopped";
        },
        "", true);
}

}  // namespace

}  // namespace mpt_standard_data_test
