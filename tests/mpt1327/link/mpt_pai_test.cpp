// The MPT1327 codeword interface against a MAP27 peer: the "MPT_PAI task"
// (a thread of priority 8 running its queue) takes the peer's blocks and
// plays the tuned channel to the "MPT task" (the test body, priority 10,
// whose queue the test reads); the stack's transmissions leave as blocks to
// the "MAP27 task" queue, with the start and end reports in the "PERS task"
// queue. Time is the kernel's virtual time: the 50 ms tick starts with the
// reset, so the tests look between ticks.
#include "mpt1327/link/mpt_pai.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "drivers/driver_support.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "signalling/codeword/sig_codeword.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_options.h"

namespace mpt_pai_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Item = std::array<uint8_t, 8>;

// Sync words of the MPT1327 network of the trunked configuration.
constexpr uint16_t kControl = 0xC4D7;
constexpr uint16_t kTraffic = 0x3B28;
constexpr uint16_t kData = 0xB1E6;
constexpr uint16_t kChannel = 0x123;  // bits 9-8 = 1, low byte 0x23

// ---- items

Item Codeword(uint8_t first, uint8_t n) {
    Item it{first, n, 0x12, 0x34, 0x56, static_cast<uint8_t>(0x70 + n), 0, 0};
    be::Put16(it.data() + 6, SIG_CodewordCheckBits(it.data()));
    return it;
}
Item Address(uint8_t n) { return Codeword(0x80, n); }
Item DataWord(uint8_t n) { return Codeword(0x40, n); }
// An item whose check field is the sync word (not a valid codeword).
Item SyncItem(uint16_t word) {
    Item it{0x80, 0xEE, 0, 0, 0, 0, 0, 0};
    be::Put16(it.data() + 6, word);
    return it;
}

// ---- the peer's blocks

Bytes Stream(uint16_t channel, const std::vector<Item>& items, uint8_t index = 0, uint8_t last = 0,
             uint8_t extra = 0) {
    Bytes b{2, static_cast<uint8_t>((channel >> 8 & 3) | extra), static_cast<uint8_t>(channel),
            static_cast<uint8_t>(items.size() | index << 4 | last << 6)};
    for (const Item& it : items) b.insert(b.end(), it.begin(), it.end());
    return b;
}

Bytes Segment(uint16_t channel, uint8_t flags, uint8_t level, const std::vector<Item>& items, uint16_t sync = 0,
              uint8_t index = 0, uint8_t last = 0, uint8_t mark = 0) {
    Bytes b{3,
            static_cast<uint8_t>((channel >> 8 & 3) | flags),
            static_cast<uint8_t>(channel),
            level,
            static_cast<uint8_t>(items.size() | index << 4 | last << 6),
            mark,
            0,
            0,
            0,
            0,
            static_cast<uint8_t>(sync >> 8),
            static_cast<uint8_t>(sync)};
    for (const Item& it : items) b.insert(b.end(), it.begin(), it.end());
    return b;
}

constexpr uint8_t kCarrier = 0x80;
constexpr uint8_t kDataFlag = 0x08;
constexpr uint8_t kInsert = 0x20;
constexpr uint8_t kOnAir = kCarrier | kDataFlag;

// Status only: carrier and data of a streamed channel, with the level byte.
Bytes StreamStatus(uint16_t channel, uint8_t flags, uint8_t level) {
    return Segment(channel, flags | kInsert, level, {});
}

void Post(const Bytes& b) {
    auto* block = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(b.size())));
    std::memcpy(block, b.data(), b.size());
    MPT_PaiBlockMessage m{};
    m.header = OS_Message{sizeof m, MPT_MSG_PAI_BLOCK, 0};
    m.block = block;
    m.length = static_cast<uint32_t>(b.size());
    OS_PostMessage(OS_TASK_MPT_PAI, &m.header);
}

// ---- what reached the other tasks

struct Heard {
    uint16_t number;
    Bytes body;     // after the header
    uint64_t ms;    // when posted
};

std::vector<Heard> Take(uint32_t task) {
    std::vector<Heard> out;
    drvtest::TakeMessages(task, [&](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        const uint64_t at = OS_RawToMs(reinterpret_cast<OS_MessageBlock*>(m)[-1].allocated);
        out.push_back({m->number, Bytes(b + sizeof(OS_Message), b + m->length), at});
    });
    return out;
}

// The transmit start (0x0C07) and end (0x0C06) reports among them.
std::vector<uint16_t> Reports(const std::vector<Heard>& heard) {
    std::vector<uint16_t> out;
    for (const Heard& h : heard) {
        if (h.number == 0x0C06 || h.number == 0x0C07) out.push_back(h.number);
    }
    return out;
}

// What the "MPT task" heard, as text: "sync C4D7", "cw 8001..", "bad".
std::vector<std::string> Heard6() {
    std::vector<std::string> out;
    for (const Heard& h : Take(OS_TASK_MPT)) {
        if (h.number != MPT_MSG_RX_CODEWORD) continue;
        MPT_RxCodeword cw{};
        MPT_DecodeRxCodeword(h.body.data(), &cw);
        char text[32];
        if ((cw.flags & MPT_CW_CODEWORD) == 0) {
            std::snprintf(text, sizeof text, "sync %d", cw.levels[0]);
        } else if ((cw.flags & MPT_CW_FAILED) != 0) {
            std::snprintf(text, sizeof text, "bad");
        } else {
            std::snprintf(text, sizeof text, "cw %02X%02X", cw.info[0], cw.info[1]);
        }
        out.emplace_back(text);
    }
    return out;
}

std::string Name(const Item& it) {
    char text[16];
    std::snprintf(text, sizeof text, "cw %02X%02X", it[0], it[1]);
    return text;
}

// A block sent to the peer, taken from a MAP27 message (and released).
struct Sent {
    Bytes block;
    uint64_t ms;
};

std::vector<Sent> SentBlocks() {
    std::vector<Sent> out;
    for (const Heard& h : Take(OS_TASK_MAP27)) {
        if (h.number != MAP27_MSG_CODEWORD_BLOCK) continue;  // trace lines
        MPT_PaiBlockMessage m{};
        std::memcpy(reinterpret_cast<uint8_t*>(&m) + sizeof(OS_Message), h.body.data(), sizeof m - sizeof(OS_Message));
        out.push_back({Bytes(m.block.get(), m.block.get() + m.length), h.ms});
        OS_Free(m.block.get());
    }
    return out;
}

// Heap blocks in use (deleted timers returned first).
uint32_t LiveBlocks() {
    OS_TimerFreeDeleted();
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

// The "MPT_PAI task": its queue run as the task's main loop does.
void PaiTask(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_MPT_PAI);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        } else {
            MPT_PaiHandleMessage(m);
        }
        OS_FreeMessage(q, m);
    }
}

uint64_t g_resetAt = 0;  // when the test's boot reset the interface

class MptPai : public trktest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        Forget();
    }
    void TearDown() override {
        Forget();
        TrunkedDbFixture::TearDown();
    }
    static void Forget() {
        MPT_PaiForgetForTest();
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
    }
    // A boot with the "MPT_PAI task" running and reset (its tick starts
    // now), the personality of the MPT1327 network loaded and console
    // tracing on with a 108-byte limit; the body runs as the "MPT task".
    static drvtest::Result Boot(std::function<void()> body) {
        static std::function<void()> run;
        run = std::move(body);
        return drvtest::OnBoard([] {
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MAP27, OS_TASK_MPT_PAI}) boardstart::InitTaskQueue(id);
            Forget();
            TRK_StateResetForTest();
            TRK_ClearOptionBitsD(0xFF);
            TRK_PostConsoleTrace(0, 108);
            drvtest::RunCalls(OS_TASK_CP);
            MPT_LoadPersonality(trktest::kMptNetwork);
            MPT_ResetTxQueue();
            STANDIN_Reset();
            SYSERR_ResetForTest();
            MPT_PaiTaskInit();
            drvtest::StartThread(&PaiTask, 1, 8);
            OS_PostEvent(OS_TASK_MPT_PAI, MPT_MSG_RX_RESET, 0);
            g_resetAt = OS_GetTimeMs();
            run();
        });
    }
    static void Run(std::function<void()> body) {
        const drvtest::Result r = Boot(std::move(body));
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// Ticks come 60 ms after the reset, then every 50 ms: to half-way between
// the first two.
void ToMidTick() { OS_SleepMs(static_cast<uint32_t>(g_resetAt + 85 - OS_GetTimeMs())); }
void Ticks(uint32_t n) { OS_SleepMs(50 * n); }

// A stream on the tuned channel with carrier and data at level byte 40
// (-800), the receiver searching for the control-channel word.
void ListenTo(const std::vector<Item>& items, uint8_t level = 40) {
    Post(Stream(kChannel, items));
    Post(StreamStatus(kChannel, kOnAir, level));
    MPT_PaiTune(kChannel);
    MPT_PaiStartSyncSearch(1, kControl, 0);
    Take(OS_TASK_MPT);
}

// ---------------------------------------------------------------- receive

// The stream [S, A1, D2, D3]: item 0 (here the sync item) comes before each
// address codeword, the others cycle.
const std::vector<Item> kCycle = {SyncItem(kControl), Address(1), DataWord(2), DataWord(3)};

TEST_F(MptPai, StreamSynchronisesThenCyclesItemZeroBeforeEachAddressCodeword) {
    Run([] {
        EXPECT_EQ(MPT_PaiIsActive(), 1u);
        ListenTo(kCycle);
        const std::vector<Heard> state = Take(OS_TASK_MPT);
        ToMidTick();  // tick 1: a new stream delivers nothing
        EXPECT_TRUE(Heard6().empty());
        Ticks(1);     // tick 2: item 0 carries the sync word: only the sync event
        EXPECT_EQ(Heard6(), std::vector<std::string>{"sync -800"});
        Ticks(8);
        EXPECT_EQ(Heard6(), (std::vector<std::string>{Name(kCycle[1]), Name(kCycle[2]), Name(kCycle[3]), "bad",
                                                      Name(kCycle[1]), Name(kCycle[2]), Name(kCycle[3]), "bad"}));
        (void)state;
    });
}

TEST_F(MptPai, TuneReportsCarrierAndLevelOfTheChannel) {
    Run([] {
        Post(Stream(kChannel, kCycle));
        Post(StreamStatus(kChannel, kOnAir, 63));
        const uint64_t t0 = OS_GetTimeMs();
        MPT_PaiTune(kChannel);
        EXPECT_GE(OS_GetTimeMs() - t0, 40u);
        std::vector<Heard> h = Take(OS_TASK_MPT);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].number, MPT_MSG_CHANNEL_STATE);
        EXPECT_EQ(be::Get32(h[0].body.data()), 1u);
        EXPECT_EQ(static_cast<int16_t>(be::Get16(h[0].body.data() + 4)), -570);
        EXPECT_EQ(TRK_GetLastRssi(), -570);
        EXPECT_EQ(MPT_PaiHasCarrier(), 1u);

        MPT_PaiTune(kChannel + 1);  // no stream there
        h = Take(OS_TASK_MPT);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(be::Get32(h[0].body.data()), 2u);
        EXPECT_EQ(static_cast<int16_t>(be::Get16(h[0].body.data() + 4)), -1200);
        EXPECT_EQ(MPT_PaiHasCarrier(), 0u);
    });
}

// While silent (receiver off, carrier or data missing) nothing reaches the
// stack but the stream moves on: five ticks later item 0 is due at once.
TEST_F(MptPai, SilentChannelDeliversNothingButStreamsAdvance) {
    struct Case {
        const char* what;
        std::function<void()> silence, restore;
    };
    const std::vector<Case> cases = {
        {"receiver off", [] { MPT_PaiStopSyncSearch(); }, [] {}},
        {"no carrier", [] { Post(StreamStatus(kChannel, kDataFlag, 40)); },
         [] { Post(StreamStatus(kChannel, kOnAir, 40)); }},
        {"no data", [] { Post(StreamStatus(kChannel, kCarrier, 40)); },
         [] { Post(StreamStatus(kChannel, kOnAir, 40)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            Post(Stream(kChannel, kCycle));
            Post(StreamStatus(kChannel, kOnAir, 40));
            MPT_PaiTune(kChannel);
            c.silence();
            ToMidTick();
            Ticks(4);
            EXPECT_TRUE(Heard6().empty());
            c.restore();
            MPT_PaiStartSyncSearch(1, kControl, 0);
            Ticks(1);  // tick 6: kind 1, item 0
            EXPECT_EQ(Heard6(), std::vector<std::string>{"sync -800"});
            Ticks(1);
            EXPECT_EQ(Heard6(), std::vector<std::string>{Name(kCycle[1])});
        });
    }
}

// Level byte bit 7 injects two bit errors by the -120..-110 dBm rows: at
// -120 every codeword fails its check, from -109 none is touched.
TEST_F(MptPai, InjectedBitErrorsFollowTheLevel) {
    struct Case {
        uint8_t level;
        const char* heard;
    };
    for (const Case& c : {Case{0x80 | 0, "bad"}, Case{0x80 | 11, nullptr}, Case{0, nullptr}}) {
        SCOPED_TRACE(c.level);
        Run([&] {
            const std::vector<Item> items = {SyncItem(kControl), DataWord(1), DataWord(2), DataWord(3)};
            Post(Stream(kChannel, items));
            Post(StreamStatus(kChannel, kOnAir, c.level));
            MPT_PaiTune(kChannel);
            EXPECT_EQ(MPT_PaiLevelForTest(), (c.level & 0x3F) * 10 - 1200);
            // Synchronise on the traffic search first: item 0 never comes
            // again (no address codewords), so the words cycle 1..3.
            MPT_PaiStartSyncSearch(2, 0x0001, DataWord(1)[6] << 8 | DataWord(1)[7]);
            ToMidTick();
            Ticks(1);
            Take(OS_TASK_MPT);
            Ticks(21);
            const std::vector<std::string> heard = Heard6();
            ASSERT_EQ(heard.size(), 21u);
            for (size_t i = 0; i < heard.size(); ++i) {
                if (c.heard != nullptr) {
                    EXPECT_EQ(heard[i], c.heard) << i;
                } else {
                    EXPECT_EQ(heard[i], Name(items[1 + (i + 1) % 3])) << i;
                }
            }
        });
    }
}

TEST_F(MptPai, EmptyStreamSegmentRemovesOneChannelOrClearsAll) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "clear-all" : "one channel");
        Run([&] {
            Post(Stream(kChannel, kCycle));
            Post(Stream(kChannel + 1, kCycle));
            Post(Segment(kChannel, kInsert | kOnAir, 40, {DataWord(9)}));
            Post(Segment(kChannel + 2, kOnAir, 40, {DataWord(7)}, kTraffic));
            ASSERT_EQ(MPT_PaiStreamCountForTest(), 2u);
            ASSERT_EQ(MPT_PaiInsertCountForTest(), 1u);
            ASSERT_EQ(MPT_PaiTrafficCountForTest(), 1u);
            Take(OS_TASK_MPT);

            Post(Stream(kChannel, {}, 0, 0, all ? 0x04 : 0));
            EXPECT_EQ(MPT_PaiStreamCountForTest(), all ? 0u : 1u);
            EXPECT_EQ(MPT_PaiInsertCountForTest(), 0u);
            EXPECT_EQ(MPT_PaiTrafficCountForTest(), all ? 0u : 1u);
            const std::vector<Heard> h = Take(OS_TASK_MPT);
            ASSERT_EQ(h.size(), all ? 1u : 0u);
            if (all) {
                EXPECT_EQ(h[0].number, MPT_MSG_LINK_CLEARED);
            }
        });
    }
}

TEST_F(MptPai, SecondStreamKeepsTheFirstStreamsFlagsAndLevel) {
    Run([] {
        ListenTo(kCycle, 50);
        Post(Stream(kChannel, {SyncItem(kControl), DataWord(5), DataWord(6)}));
        EXPECT_EQ(MPT_PaiStreamCountForTest(), 1u);
        EXPECT_EQ(MPT_PaiHasCarrier(), 1u);
        EXPECT_EQ(MPT_PaiLevelForTest(), -700);
    });
}

// Traffic blocks: the block's sync word, then its items; the emptied queue
// clears carrier and data 20 ms later.
TEST_F(MptPai, TrafficBlockPlaysOnceAndEmptyQueueClearsFlagsLater) {
    Run([] {
        MPT_PaiTune(kChannel);
        MPT_PaiStartSyncSearch(1, kTraffic, 0);
        Post(Segment(kChannel, kOnAir, 30, {DataWord(1), Address(2)}, kTraffic));
        EXPECT_EQ(MPT_PaiHasCarrier(), 1u);
        Take(OS_TASK_MPT);
        ToMidTick();
        EXPECT_EQ(Heard6(), (std::vector<std::string>{"sync -900", Name(DataWord(1))}));
        const uint64_t t = OS_GetTimeMs();
        Ticks(1);  // the last item; the queue is empty
        EXPECT_EQ(Heard6(), std::vector<std::string>{Name(Address(2))});
        EXPECT_EQ(MPT_PaiTrafficCountForTest(), 0u);
        // The tick was 25 ms ago: the flags go 20-30 ms after it.
        OS_SleepMs(static_cast<uint32_t>(t + 50 - OS_GetTimeMs()));
        EXPECT_EQ(MPT_PaiHasCarrier(), 0u);
        EXPECT_EQ(MPT_PaiStatusForTest(), 0u);
        Ticks(2);
        EXPECT_TRUE(Heard6().empty());
    });
}

// What the interface refuses keeps what it holds: reported, the assembly
// dropped, nothing overrun.
TEST_F(MptPai, RefusedSegmentsLeaveTheHeldContent) {
    struct Case {
        const char* what;
        std::vector<Bytes> blocks;
        uint32_t report;
        uint32_t streams, traffic;
    };
    std::vector<Item> thirteen(13, DataWord(4));
    std::vector<Item> fifteen(15, DataWord(4));
    const std::vector<Case> cases = {
        {"one-item stream", {Stream(kChannel, kCycle), Stream(kChannel, {DataWord(1)})}, MPT_PAI_ERR_STREAM_TOO_SHORT,
         1, 0},
        {"second segment beyond the block",
         {Stream(kChannel, thirteen, 0, 1), Stream(kChannel, fifteen, 1, 1)}, MPT_PAI_ERR_SEGMENT_REFUSED, 0, 0},
        {"later segment without a first", {Stream(kChannel, kCycle, 1, 1)}, MPT_PAI_ERR_SEGMENT_REFUSED, 0, 0},
        {"fewer bytes than items", {Bytes{2, 1, 0x23, 3, 0x80, 1, 2}}, MPT_PAI_ERR_SEGMENT_REFUSED, 0, 0},
        {"fifth traffic block",
         std::vector<Bytes>(5, Segment(kChannel, kOnAir, 30, {DataWord(1)}, kTraffic)), MPT_PAI_ERR_TRAFFIC_FULL, 0,
         4},
        {"insert without a block", {Segment(kChannel, kInsert | kOnAir, 30, {DataWord(1)}, 0, 1, 1)},
         MPT_PAI_ERR_INSERT_NO_BLOCK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            if (c.report == MPT_PAI_ERR_INSERT_NO_BLOCK) Post(Stream(kChannel, kCycle));
            for (const Bytes& b : c.blocks) Post(b);
            EXPECT_TRUE(drvtest::Reported(c.report));
            EXPECT_EQ(MPT_PaiStreamCountForTest(), c.streams + (c.report == MPT_PAI_ERR_INSERT_NO_BLOCK ? 1 : 0));
            EXPECT_EQ(MPT_PaiTrafficCountForTest(), c.traffic);
            EXPECT_EQ(MPT_PaiInsertCountForTest(), 0u);
            if (c.streams == 1) {  // the old stream still plays
                MPT_PaiTune(kChannel);
                Post(StreamStatus(kChannel, kOnAir, 40));
                MPT_PaiStartSyncSearch(1, kControl, 0);
                Take(OS_TASK_MPT);
                ToMidTick();
                Ticks(2);
                EXPECT_EQ(Heard6(), (std::vector<std::string>{"sync -800", Name(kCycle[1])}));
            }
        });
    }
}

// A mark-2 insert stands in for the stream's items until it ends; a mark-1
// insert is held and never played.
TEST_F(MptPai, InsertStandsInForStreamItems) {
    for (const uint8_t mark : {0, 1}) {
        SCOPED_TRACE(mark);
        Run([&] {
            ListenTo(kCycle);
            ToMidTick();
            Ticks(1);  // synchronised on item 0
            Take(OS_TASK_MPT);
            Post(Segment(kChannel, kInsert | kOnAir, 40, {DataWord(8), DataWord(9)}, 0, 0, 0, mark));
            EXPECT_EQ(MPT_PaiInsertCountForTest(), 1u);
            Ticks(3);
            const std::vector<std::string> inserted = {Name(DataWord(8)), Name(DataWord(9)), Name(kCycle[3])};
            const std::vector<std::string> stream = {Name(kCycle[1]), Name(kCycle[2]), Name(kCycle[3])};
            EXPECT_EQ(Heard6(), mark == 0 ? inserted : stream);
            EXPECT_EQ(MPT_PaiInsertCountForTest(), mark == 0 ? 0u : 1u);
        });
    }
}

TEST_F(MptPai, StopEmptiesTablesAndAStartResetsAgain) {
    Run([] {
        const uint32_t before = LiveBlocks();
        ListenTo(kCycle);
        Post(Segment(kChannel + 1, kOnAir, 30, {DataWord(1)}, kTraffic));
        MPT_PaiRequestStop();
        OS_SleepMs(1);
        EXPECT_EQ(MPT_PaiIsActive(), 0u);
        EXPECT_EQ(MPT_PaiStreamCountForTest() + MPT_PaiTrafficCountForTest(), 0u);
        EXPECT_EQ(LiveBlocks(), before - 3) << "blocks and the three timers released";
        Post(Stream(kChannel, kCycle));  // ignored and released while a reset is pending
        EXPECT_EQ(MPT_PaiStreamCountForTest(), 0u);
        OS_PostEvent(OS_TASK_MPT_PAI, MPT_MSG_RX_RESET, 0);
        EXPECT_EQ(MPT_PaiIsActive(), 1u);
        Post(Stream(kChannel, kCycle));
        EXPECT_EQ(MPT_PaiStreamCountForTest(), 1u);
    });
}

// ---------------------------------------------------------------- transmit

Bytes Expected(const std::vector<Item>& items) {
    Bytes b;
    for (const Item& it : items) b.insert(b.end(), it.begin(), it.end());
    return b;
}

void Queue(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) MPT_QueueCodeword(DataWord(static_cast<uint8_t>(i)).data());
}


struct TxCase {
    const char* what;
    uint8_t options;
    uint32_t codewords;
    std::vector<uint32_t> lengths;
    uint8_t flags;  // header byte 1 without the channel bits
    uint8_t b8, b9;
    uint16_t sync;
};

TEST_F(MptPai, TransmissionPacksBlocksAndPacesThemByAirTime) {
    const std::vector<TxCase> cases = {
        {"one codeword", 0, 1, {20}, 0x88, 1, 0, kTraffic},
        {"13 with the personality's values", MPT_PAI_TX_PERSONALITY, 13, {108, 20}, 0x88, 3, 1, kData},
        {"10 singles do not fit the ring: grouped", 0, 10, {92}, 0x88, 1, 0, kTraffic},
        {"7 singles fit", 0, 7, {20, 20, 20, 20, 20, 20, 20}, 0x88, 1, 0, kTraffic},
        {"keep transmitting", MPT_PAI_TX_KEEP, 1, {20}, 0xC8, 1, 0, kTraffic},
    };
    for (const TxCase& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            MPT_PaiTune(kChannel);
            const uint32_t before = LiveBlocks();
            Take(OS_TASK_MPT);
            Queue(c.codewords);
            const uint64_t t0 = OS_GetTimeMs();
            MPT_PaiTransmit(c.options);
            const uint64_t end = OS_GetTimeMs();
            const std::vector<Sent> sent = SentBlocks();
            ASSERT_EQ(sent.size(), c.lengths.size());
            uint32_t next = 0;
            uint64_t at = t0;
            for (size_t i = 0; i < sent.size(); ++i) {
                const Bytes& b = sent[i].block;
                ASSERT_EQ(b.size(), c.lengths[i]) << i;
                const uint8_t count = static_cast<uint8_t>((b.size() - 12) / 8);
                EXPECT_EQ(Bytes(b.begin(), b.begin() + 12),
                          (Bytes{3, static_cast<uint8_t>(c.flags | 1), 0x23, 25, count, 0, 0, 5, c.b8, c.b9,
                                 static_cast<uint8_t>(c.sync >> 8), static_cast<uint8_t>(c.sync)}))
                    << i;
                std::vector<Item> items;
                for (uint8_t k = 0; k < count; ++k) items.push_back(DataWord(static_cast<uint8_t>(next++)));
                EXPECT_EQ(Bytes(b.begin() + 12, b.end()), Expected(items)) << i;
                // Each block leaves one air time after the one before (timers
                // run on the 10 ms clock).
                const uint16_t air = i == 0 ? MPT_PaiSlotDurationMs(b.data()) : MPT_PaiSlotDurationMs(sent[i - 1].block.data());
                EXPECT_GE(sent[i].ms - at, air) << i;
                EXPECT_LE(sent[i].ms - at, air + 20u) << i;
                at = sent[i].ms;
            }
            const uint16_t last = MPT_PaiSlotDurationMs(sent.back().block.data());
            EXPECT_GE(end - at, last);
            EXPECT_LE(end - at, last + 20u);
            EXPECT_EQ(Reports(Take(OS_TASK_PERS)), (std::vector<uint16_t>{0x0C07, 0x0C06}));
            const bool keep = (c.options & MPT_PAI_TX_KEEP) != 0;
            EXPECT_EQ(MPT_PaiLinkFlagsForTest() & 1, keep ? 1 : 0);
            EXPECT_EQ(MPT_PaiLevelForTest(), -1200);
            EXPECT_EQ(MPT_PaiTxCountForTest(), 0u);
            EXPECT_EQ(LiveBlocks(), before);
        });
    }
}

TEST_F(MptPai, AirTimeFromTheHeader) {
    struct Case {
        uint8_t b4, b7, b8, b9;
        uint16_t ms;
    };
    for (const Case& c : {Case{1, 5, 1, 0, 34}, Case{12, 5, 1, 0, 584}, Case{0, 5, 1, 0, 0}, Case{3, 5, 1, 0x00, 134},
                          Case{0x13, 5, 1, 0, 150}, Case{2, 5, 3, 2, 5 + 42 + 28 + 50 + 14}}) {
        uint8_t h[12] = {3, 0, 0, 25, c.b4, 0, 0, c.b7, c.b8, c.b9, 0, 0};
        EXPECT_EQ(MPT_PaiSlotDurationMs(h), c.ms) << int{c.b4};
    }
}

// The control channel's slot: header bytes 5 and 6 from the stream's cursor
// and the time since the last control-channel codeword.
TEST_F(MptPai, ControlChannelHeaderCarriesTheSlot) {
    Run([] {
        ListenTo(kCycle);
        ToMidTick();
        Ticks(2);  // the stream's cursor is 1
        MPT_CommonState.lastCodewordTime = static_cast<uint32_t>(OS_GetTimeMs()) - 12;
        Queue(2);
        MPT_PaiTransmit(MPT_PAI_TX_CONTROL);
        const std::vector<Sent> sent = SentBlocks();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& b = sent[0].block;
        ASSERT_EQ(b.size(), 28u);
        EXPECT_EQ(b[1], 0x80 | 0x20 | 0x08 | 1);
        EXPECT_EQ(b[5], 1);
        EXPECT_EQ(b[6], 37 + 9);  // 12 ms x 0.833
        EXPECT_EQ(be::Get16(b.data() + 10), kControl);
    });
}

TEST_F(MptPai, TraceOffReleasesBlocksUnsentWithUnchangedPacing) {
    for (const uint32_t limit : {0u, 19u}) {  // tracing off; on but the block too long
        SCOPED_TRACE(limit);
        Run([&] {
            TRK_PostConsoleTrace(limit == 0 ? 1 : 0, limit);
            drvtest::RunCalls(OS_TASK_CP);
            const uint32_t before = LiveBlocks();
            Queue(1);
            const uint64_t t0 = OS_GetTimeMs();
            MPT_PaiTransmit(0);
            EXPECT_GE(OS_GetTimeMs() - t0, 68u);
            EXPECT_LE(OS_GetTimeMs() - t0, 100u);
            EXPECT_TRUE(SentBlocks().empty());
            EXPECT_EQ(LiveBlocks(), before);
            EXPECT_EQ(Reports(Take(OS_TASK_PERS)), (std::vector<uint16_t>{0x0C07, 0x0C06}));
        });
    }
}

TEST_F(MptPai, KeyChangesSendStateBlocks) {
    Run([] {
        MPT_PaiTune(kChannel);
        MPT_PaiSetControlChannelMode(1);
        MPT_PaiSetKeyed(1);
        MPT_PaiSetKeyed(1);  // no change
        std::vector<Sent> sent = SentBlocks();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].block, (Bytes{3, 0x80 | 0x40 | 0x20 | 1, 0x23, 25, 0}));
        EXPECT_EQ(MPT_PaiLevelForTest(), -1200);
        MPT_PaiSetControlChannelMode(0);
        MPT_PaiSetKeyed(0);
        sent = SentBlocks();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].block, (Bytes{3, 0x40 | 1, 0x23, 25, 0}));
        EXPECT_EQ(Reports(Take(OS_TASK_PERS)), (std::vector<uint16_t>{0x0C07, 0x0C06}));
        OS_SleepMs(40);  // the pacing's 20 ms after a state block ends quietly
        EXPECT_EQ(MPT_PaiTxCountForTest(), 0u);
        EXPECT_EQ(Reports(Take(OS_TASK_PERS)), std::vector<uint16_t>{0x0C06}) << "the pacing's end";
    });
}

TEST_F(MptPai, BrokenTransmitCountsAreFatal) {
    for (const uint32_t n : {0u, 49u}) {
        SCOPED_TRACE(n);
        const drvtest::Result r = Boot([&] {
            Queue(n);
            MPT_PaiTransmit(0);
        });
        EXPECT_TRUE(r.fatal);
    }
    const drvtest::Result r = Boot([] {
        Queue(1);
        MPT_PaiTransmit(MPT_PAI_TX_CONTROL);  // no stream on the channel
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace mpt_pai_test
