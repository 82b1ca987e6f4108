// The protocol-operations table as the core reaches it: the lookup by the
// id in bits 31-24 of word 0, redone on every call and skipping a null
// protocol variable; each wrapper's way to its slot; and, with no table,
// each wrapper's report and default (after error 299 when the active byte
// is neither protocol).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dmr_tier3/procedures/t3_ops.h"
#include "mpt1327/stack/mpt_ops_var.h"
#include "system/syserr.h"
#include "trunking/core/trk_ops.h"

namespace trk_ops_test {

namespace {

// What the scripted table last saw: its slot and its arguments (pointers as
// integers, a channel pair as its three fields).
struct Call {
    int slot;
    std::vector<uint64_t> args;
};
std::vector<Call> g_calls;
const TRK_ChannelPair* g_pair_seen = nullptr;

template <typename F>
uint64_t Fn(F* f) {
    return reinterpret_cast<uintptr_t>(f);
}

void Record(int slot, std::vector<uint64_t> args) { g_calls.push_back({slot, std::move(args)}); }
void RecordPair(int slot, const TRK_ChannelPair* pair) {
    g_pair_seen = pair;
    Record(slot, {pair->channel, pair->flag, pair->protocol});
}

// Scripted answers: the word results of the byte slots carry bits above bit
// 7, which the wrappers drop.
TRK_ProtocolOps MakeScripted(uint8_t protocol) {
    TRK_ProtocolOps ops{};
    ops.protocol_word = TRK_ProtocolWord(protocol);
    ops.sample_channel_level = [](const TRK_ChannelPair* p) { RecordPair(1, p); };
    ops.sample_channel_sync = [](const TRK_ChannelPair* p) { RecordPair(2, p); };
    ops.sample_channel_system = [](const TRK_ChannelPair* p) { RecordPair(3, p); };
    ops.classify_channel = [](uint16_t code) {
        Record(4, {code});
        return TRK_ChannelClass{1, 7, static_cast<uint16_t>(code + 1), 1, 1};
    };
    ops.channel_has_slot = [](uint16_t code) -> uint32_t {
        Record(5, {code});
        return 0x1A5;
    };
    ops.response_time_ms = [](uint32_t kind, uint32_t n) -> uint32_t {
        Record(6, {kind, n});
        return 1000 * kind + n + 108;
    };
    ops.compare_channels = [](uint32_t a, uint32_t b) -> uint32_t {
        Record(7, {a, b});
        return 0x12345678;
    };
    ops.spare8 = []() -> uint32_t {
        Record(8, {});
        return 1;
    };
    ops.on_stop_requested = [] { Record(9, {}); };
    ops.suspend_background_hunt = [] { Record(10, {}); };
    ops.abort_registration = [] { Record(11, {}); };
    ops.resume_background_hunt = [] { Record(12, {}); };
    ops.enable_cc_procedures = [] { Record(13, {}); };
    ops.disable_cc_procedures = [] { Record(14, {}); };
    ops.spare15 = [](TRK_ChannelWord ch, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t mode,
                     uint32_t a6, TRK_ChannelCheckCallback* cb) {
        Record(15, {ch, a2, a3, a4, mode, a6, Fn(cb)});
    };
    ops.protocol_query = []() -> uint32_t {
        Record(16, {});
        return 0x302;
    };
    ops.start_registration = [](uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done) {
        Record(17, {kind, value, Fn(done)});
    };
    ops.spare18 = [](uint32_t flag) -> uint32_t {
        Record(18, {flag});
        return 0x100 | flag;
    };
    ops.enter_service = [] { Record(19, {}); };
    return ops;
}

const TRK_ProtocolOps kMpt = MakeScripted(TRK_PROTOCOL_MPT1327);
const TRK_ProtocolOps kTier3 = MakeScripted(TRK_PROTOCOL_DMR_TIER3);

void CheckResult(const TRK_ChannelCheckRecord*) {}
void RegistrationDone(uint32_t, uint32_t) {}

constexpr TRK_ChannelPair kPair = {0xC123, 0x5A, TRK_PROTOCOL_MPT1327};

// The protocol the explicit-id wrappers are called with.
uint8_t g_protocol = TRK_PROTOCOL_MPT1327;

// A classification as one integer: class, rank, code, acceptable, lesser.
uint64_t Flat(const TRK_ChannelClass& c) {
    return (uint64_t{c.system_class} << 40) | (uint64_t{c.rank} << 32) | (uint64_t{c.code} << 16) |
           (uint64_t{c.acceptable} << 8) | c.lesser;
}

struct WrapperCase {
    const char* name;
    uint64_t (*call)();  // calls the wrapper; its result, 0 when it has none
    bool uses_active;    // the active protocol rather than an explicit id
    uint32_t code;       // report when no table answers
    uint64_t fallback;   // result when no table answers
    int slot;
    std::vector<uint64_t> args;
    uint64_t result;  // result through the scripted table
};

const std::vector<WrapperCase>& Cases() {
    static const std::vector<WrapperCase> cases = {
        {"sample level", [] { TRK_OpSampleChannelLevel(g_protocol, &kPair); return uint64_t{0}; },
         false, 48, 0, 1, {0xC123, 0x5A, 1}, 0},
        {"sample sync", [] { TRK_OpSampleChannelSync(g_protocol, &kPair); return uint64_t{0}; },
         false, 60, 0, 2, {0xC123, 0x5A, 1}, 0},
        {"sample system", [] { TRK_OpSampleChannelSystem(g_protocol, &kPair); return uint64_t{0}; },
         false, 72, 0, 3, {0xC123, 0x5A, 1}, 0},
        {"classify", [] { return Flat(TRK_OpClassifyChannel(g_protocol, 0x4321)); },
         false, 579, 0, 4, {0x4321}, Flat({1, 7, 0x4322, 1, 1})},
        {"has slot (byte)", [] { return uint64_t{TRK_OpChannelHasSlot(0x105, g_protocol)}; },
         false, 466, 0, 5, {0x105}, 0xA5},
        {"response time, kind 1", [] { return uint64_t{TRK_OpResponseTimeMs(3, g_protocol)}; },
         false, 479, 0, 6, {1, 3}, 1111},
        {"base response time, kind 0", [] { return uint64_t{TRK_OpBaseResponseTimeMs(g_protocol)}; },
         false, 492, 0, 6, {0, 0}, 108},
        {"compare", [] { return uint64_t{TRK_OpCompareChannels(0x104, 0x10005, g_protocol)}; },
         false, 353, 0, 7, {0x104, 0x10005}, 0x12345678},
        {"stop requested", [] { TRK_OpOnStopRequested(); return uint64_t{0}; }, true, 49, 0, 9, {}, 0},
        {"suspend hunt", [] { TRK_OpSuspendBackgroundHunt(); return uint64_t{0}; }, true, 59, 0, 10, {}, 0},
        {"abort registration", [] { TRK_OpAbortRegistration(); return uint64_t{0}; }, true, 90, 0, 11, {}, 0},
        {"resume hunt", [] { TRK_OpResumeBackgroundHunt(); return uint64_t{0}; }, true, 69, 0, 12, {}, 0},
        {"enable procedures", [] { TRK_OpEnableCcProcedures(); return uint64_t{0}; }, true, 101, 0, 13,
         {}, 0},
        {"disable procedures", [] { TRK_OpDisableCcProcedures(); return uint64_t{0}; }, true, 111, 0, 14,
         {}, 0},
        {"channel check: channel first, mode fifth",
         [] { TRK_OpSpare15(0xC123, 1, 0x77, CheckResult); return uint64_t{0}; }, true, 123, 0, 15,
         {0xC123, 0, 0, 0, 1, 0x77, Fn(CheckResult)}, 0},
        {"protocol query (byte)", [] { return uint64_t{TRK_OpProtocolQuery()}; }, true, 134, 1, 16, {}, 2},
        {"start registration",
         [] { TRK_OpStartRegistration(2, 0x12345, RegistrationDone); return uint64_t{0}; }, true, 148, 0,
         17, {2, 0x12345, Fn(RegistrationDone)}, 0},
        {"spare 18 (byte)", [] { return uint64_t{TRK_OpSpare18(0x42)}; }, true, 159, 0, 18, {0x42}, 0x42},
        {"enter service", [] { TRK_OpEnterService(); return uint64_t{0}; }, true, 79, 0, 19, {}, 0},
    };
    return cases;
}

std::vector<uint32_t> Reports() {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) out.push_back(SYSERR_RecentAt(i)->code);
    return out;
}

class TrkOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SYSERR_ResetForTest();
        g_calls.clear();
        g_pair_seen = nullptr;
        g_protocol = TRK_PROTOCOL_MPT1327;
        TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
        previous_ = MPT_ProtocolOps;
        MPT_ProtocolOps = &kMpt;
        // Tier III's own table is swapped out: each test puts in what it needs.
        previous_t3_ = T3_ProtocolOps;
        T3_ProtocolOps = nullptr;
    }
    void TearDown() override {
        T3_ProtocolOps = previous_t3_;
        MPT_ProtocolOps = previous_;
        TRK_SetServiceKind(0);
    }

private:
    const TRK_ProtocolOps* previous_ = nullptr;
    const TRK_ProtocolOps* previous_t3_ = nullptr;
};

TEST_F(TrkOpsTest, EachWrapperReachesItsSlotWithItsArguments) {
    for (const WrapperCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        EXPECT_EQ(c.call(), c.result);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].slot, c.slot);
        EXPECT_EQ(g_calls[0].args, c.args);
        // The sampling slots get a copy of the caller's pair.
        if (c.slot <= 3) {
            EXPECT_NE(g_pair_seen, &kPair);
        }
    }
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(TrkOpsTest, LookupMatchesTheTopByteSkipsANullVariableAndIsNotCached) {
    // Tier III's variable is null: skipped, MPT1327's table answers id 1.
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_MPT1327), &kMpt);
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_DMR_TIER3), nullptr);
    EXPECT_EQ(TRK_FindProtocolOps(0), nullptr);

    // Only bits 31-24 name the protocol: an id in the low byte is no match.
    TRK_ProtocolOps low_byte = kTier3;
    low_byte.protocol_word = TRK_PROTOCOL_DMR_TIER3;
    T3_ProtocolOps = &low_byte;
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_DMR_TIER3), nullptr);

    // A table swapped in is found on the next call, by every wrapper.
    T3_ProtocolOps = &kTier3;
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_DMR_TIER3), &kTier3);
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_MPT1327), &kMpt);
    MPT_ProtocolOps = nullptr;
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_MPT1327), nullptr);
    EXPECT_EQ(Reports(), std::vector<uint32_t>{});
}

TEST_F(TrkOpsTest, WithoutATableEachWrapperReportsItsCodeAndAnswersItsDefault) {
    // Tier III is active and asked for, but its variable is null.
    TRK_SetServiceKind(TRK_PROTOCOL_DMR_TIER3);
    g_protocol = TRK_PROTOCOL_DMR_TIER3;
    for (const WrapperCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        SYSERR_ResetForTest();
        EXPECT_EQ(c.call(), c.fallback);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{c.code});
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrkOpsTest, AnActiveByteOfNeitherProtocolReports299ThenTheWrappersCode) {
    for (uint8_t active : {0, 3}) {
        TRK_SetServiceKind(active);
        for (const WrapperCase& c : Cases()) {
            if (!c.uses_active) continue;
            SCOPED_TRACE(testing::Message() << c.name << ", active " << int{active});
            SYSERR_ResetForTest();
            EXPECT_EQ(c.call(), c.fallback);
            EXPECT_EQ(Reports(), (std::vector<uint32_t>{299, c.code}));
        }
    }
    EXPECT_TRUE(g_calls.empty());

    SYSERR_ResetForTest();
    EXPECT_EQ(TRK_GetActiveProtocol(), 0);
    ASSERT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(0)->aux1, 3u);  // the byte found
    TRK_SetServiceKind(TRK_PROTOCOL_DMR_TIER3);
    EXPECT_EQ(TRK_GetActiveProtocol(), TRK_PROTOCOL_DMR_TIER3);
    EXPECT_EQ(SYSERR_RecentCount(), 1u);
}

}  // namespace

}  // namespace trk_ops_test
