// Tier III services offered while idle: what the radio answers to pages,
// unified data, group grants and appended data blocks while call control is
// "Inactive", what it hands to the trunked application and the service
// listeners, and the late-entry grant that keeps a group call just left from
// being offered again. Layer 2 records what goes on air; the tests decode the
// C_ACKU, UDT header and appended-block bits themselves.
#include "dmr_tier3/procedures/t3_idle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_location_answers.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/util_crc.h"
#include "system/util_standin_log.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "trunking/core/trk_options.h"

namespace t3_idle_test {

namespace {

using namespace cctest;
using t3test::Bits;
using t3test::kOwn;

constexpr uint32_t kCaller = 0x000321;
constexpr uint32_t kTalkgroup = 0x000100;
constexpr uint16_t kKnownChannel = 0x4000 | 4095;  // absolute channel: always usable
constexpr uint16_t kSecondSlot = 0x8000 | 5;        // the control channel's second timeslot

// ---- what went on air

struct Air {
    uint8_t opcode;           // CSBK opcode (bits 3-8); 0 for an appended block
    std::vector<uint8_t> bytes;
    uint16_t channel;
};

// Runs the "CP task" until it is idle, then takes what layer 2 was handed
// and completes each transmission so the senders are free again.
std::vector<Air> TakeAir() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
    std::vector<Air> out;
    for (size_t i = 0; i < l2rec::L().sends.size(); ++i) {
        const l2rec::Send s = l2rec::L().sends[i];
        Air a{};
        a.bytes = s.payload;
        a.channel = s.channel_word;
        a.opcode = a.bytes.size() >= 12 ? static_cast<uint8_t>(Bits(a.bytes.data(), 3, 6)) : 0;
        out.push_back(a);
        s.completion(s.channel_word, s.service_type, s.handle, 0);
        while (drvtest::RunCalls(OS_TASK_CP) != 0) {
        }
    }
    l2rec::L().sends.clear();
    return out;
}

struct Ack {
    uint8_t reason;
    uint32_t target;
    uint8_t info;
};

constexpr uint8_t kOpCAcku = 0x21;

std::vector<Ack> Acks(const std::vector<Air>& air) {
    std::vector<Ack> out;
    for (const Air& a : air) {
        if (a.bytes.size() < 10 || a.opcode != kOpCAcku) continue;
        const uint8_t* b = a.bytes.data();
        out.push_back(Ack{static_cast<uint8_t>(Bits(b, 24, 8)), Bits(b, 33, 24), static_cast<uint8_t>(Bits(b, 17, 7))});
    }
    return out;
}

// The one C_ACKU reason sent, or -1 when none was sent (and fails when more).
int OnlyReason() {
    const std::vector<Ack> acks = Acks(TakeAir());
    EXPECT_LE(acks.size(), 1u);
    if (acks.empty()) return -1;
    EXPECT_EQ(acks[0].target, kCaller);
    return acks[0].reason;
}

// ---- what the service listeners heard

struct Offer {
    uint8_t sub;
    uint32_t format;
    uint32_t address;
};
std::vector<Offer> g_offers;
void Listener(uint8_t sub, const void* address, uint32_t) {
    uint32_t pair[2];
    std::memcpy(pair, address, sizeof pair);
    g_offers.push_back(Offer{sub, pair[0], pair[1]});
}

// ---- set-up

void Stun(bool on) {
    if (!NV_IsLoaded()) {
        NV_Load();
        ASSERT_TRUE(NV_Begin());
    }
    uint8_t b[8] = {};
    b[3] = on ? 1 : 0;
    NV_WriteItem(SIG_STUN_ITEM, b, sizeof b);
    ASSERT_EQ(SIG_IsStunned(), on);
}

// Position data allowed (the network permits it; the fixed default position
// stands in for a receiver) or not.
void AllowPosition(bool allowed) { T3_SetPosMode(allowed ? 1 : 0); }

// Idle on the control channel: layer 2 recording, the job queue open, call
// control "Inactive" with one service listener, no position data.
drvtest::Result Idle(const std::function<void()>& body, uint32_t level = 3, const std::string& overlay = {}) {
    static std::function<void()> b;
    b = body;
    return Boot(
        [] {
            T3_JobQueueOpen();
            T3_SetSlotUse(T3_TIMESLOTS_BOTH, 1);
            T3_UplinkSendForgetForTest();
            T3_CallControlForgetForTest();
            T3_ForceCallStateForTest(T3_CS_INACTIVE);
            T3_RegisterServiceListener(Listener);
            T3_ForgetIdleForTest();
            T3_PositionForgetForTest();
            TRK_ResetOptionsForTest();
            STANDIN_Reset();
            g_offers.clear();
            b();
            T3_ForgetIdleForTest();
            T3_CallControlForgetForTest();
            T3_JobQueueForgetForTest();
            if (NV_IsLoaded()) NV_ResetForTest();
        },
        level, true, overlay);
}

T3_AhoyFields Page(uint8_t kind, uint8_t options = 0, uint8_t ig = 0) {
    T3_AhoyFields a{};
    a.serviceKind = kind;
    a.serviceOptions = options;
    a.ig = ig;
    a.target = ig != 0 ? kTalkgroup : kOwn;
    a.source = kCaller;
    return a;
}

T3_CallRecord Grant(uint32_t source = kCaller, uint16_t channel = kKnownChannel) {
    T3_CallRecord g{};
    g.group = 1;
    g.target = kTalkgroup;
    g.source = source;
    g.channelWord = channel;
    return g;
}

T3_UdtFields Udt(uint8_t format, uint8_t length, uint8_t lastByteBits = 8) {
    T3_UdtFields u{};
    u.format = format;
    u.destination = kOwn;
    u.source = kCaller;
    u.length = length;
    u.lastByteBits = lastByteBits;
    u.opcode = T3_UDT_OP_DOWNLINK;
    return u;
}

// Sets the trunking options a case names.
struct Options {
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t mode = 0;
    bool trace = false;
    bool stunned = false;
};
void Apply(const Options& o) {
    TRK_SetOptionByteA(o.a);
    TRK_SetOptionByteB(o.b);
    TRK_SetCallMode(o.mode);
    if (o.trace) TRK_SetOptionBitsD(0x04);
    if (o.stunned) Stun(true);
}

// ---------------------------------------------------------------- pages

// Every page kind's answer: the C_ACKU reason, or an offer to the
// listeners, or silence; group-addressed pages never get an answer.
TEST(T3Idle, PageAnswersByKindAndOptions) {
    struct Case {
        const char* what;
        T3_AhoyFields page;
        Options options;
        int reason;     // -1: no C_ACKU
        int offerSub;   // -1: no offer
    };
    const Case cases[] = {
        {"individual voice: offered, sub-kind 0", Page(0), {}, -1, 0},
        {"individual voice while stunned: busy", Page(0), {.stunned = true}, 20, -1},
        {"individual voice, option A1: busy", Page(0), {.a = 0x02}, 20, -1},
        {"individual voice, call mode 1, plain caller: call back", Page(0), {.mode = 1}, 69, -1},
        {"individual voice, call mode 1, option B0: not supported", Page(0), {.b = 0x01, .mode = 1}, 18, -1},
        {"individual voice, call mode 1, emergency: offered", Page(0, 0x40), {.mode = 1}, -1, 0},
        {"ambient listening without the site's offer flag: refused", [] {
             T3_AhoyFields a = Page(0);
             a.ambientListening = 1;
             return a;
         }(), {}, 0, -1},
        {"talkgroup voice: accepted", Page(1), {}, 68, -1},
        {"talkgroup voice, option A1: busy", Page(1), {.a = 0x02}, 20, -1},
        {"talkgroup voice while stunned: no answer", Page(1), {.stunned = true}, -1, -1},
        {"packet data: offered, sub-kind 1", Page(2), {}, -1, 1},
        {"packet data while stunned: busy", Page(2), {.stunned = true}, 20, -1},
        {"short data: accepted", Page(4), {}, 68, -1},
        {"short data, option A0: busy", Page(4), {.a = 0x01}, 20, -1},
        {"short data, option B1: not supported", Page(4), {.b = 0x02}, 18, -1},
        {"short data, option B1 with trace: accepted", Page(4), {.b = 0x02, .trace = true}, 68, -1},
        {"short data, call mode 2: busy", Page(4), {.mode = 2}, 20, -1},
        {"short data to a group: no answer", Page(4, 0, 1), {}, -1, -1},
        {"service kind 10: deferred", Page(10), {}, 22, -1},
        {"service kind 11: deferred", Page(11), {}, 22, -1},
        {"service kind 3: ignored", Page(3), {}, -1, -1},
        {"another FID: ignored", [] {
             T3_AhoyFields a = Page(4);
             a.head.fid = 0x10;
             return a;
         }(), {}, -1, -1},
    };
    for (const Case& c : cases) {
        Idle([&c] {
            Apply(c.options);
            T3_OnAhoyIdle(&c.page);
            EXPECT_EQ(OnlyReason(), c.reason) << c.what;
            if (c.offerSub < 0) {
                EXPECT_TRUE(g_offers.empty()) << c.what;
            } else {
                ASSERT_EQ(g_offers.size(), 1u) << c.what;
                EXPECT_EQ(g_offers[0].sub, c.offerSub) << c.what;
                EXPECT_EQ(g_offers[0].address, kCaller) << c.what;
                EXPECT_EQ(g_offers[0].format, TRK_GetAddressFormat()) << c.what;
                EXPECT_EQ(T3_GetLastOfferKind(), c.page.serviceKind == 0 ? 0u : 1u) << c.what;
            }
        });
    }
}

// Call mode 1 refusing a plain caller also tells the application who
// called; a gateway caller gets "not supported" instead of "call back".
TEST(T3Idle, CallModeOneRefusalTellsTheApplication) {
    Idle([] {
        Apply({.mode = 1});
        const T3_AhoyFields a = Page(0);
        T3_OnAhoyIdle(&a);
        EXPECT_EQ(OnlyReason(), 69);
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_STATUS), 1u);
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO), 1u);
    });
    Idle([] {
        Apply({.mode = 1});
        T3_AhoyFields a = Page(0);
        a.source = 0xFFFEC0;  // the PSTN gateway
        T3_OnAhoyIdle(&a);
        const std::vector<Ack> acks = Acks(TakeAir());
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].reason, 18);
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_STATUS), 1u);
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO), 0u);
    });
}

// Position polls: kind 10 carries the call-request option, polls without
// position data or of an unknown kind are refused, a kind-5 poll asking for
// more than one block is busy, a served poll goes out as a UDT to the caller.
TEST(T3Idle, PositionPolls) {
    struct Case {
        const char* what;
        uint8_t pollKind;
        uint8_t appendedBlocks;
        bool position;
        int reason;
        int udtFormat;  // -1: no UDT header
    };
    const Case cases[] = {
        {"kind 10: response info", 10, 0, false, 71, -1},
        {"kind 5 without position: refused", 5, 0, false, 0, -1},
        {"kind 5, two blocks asked: busy", 5, 2, true, 20, -1},
        {"kind 5 with position: location UDT", 5, 1, true, -1, T3_UDT_LOCATION},
        {"kind 9 with position: format 9", 9, 0, true, -1, T3_UDT_FORMAT9},
        {"kind 6 without a template: refused", 6, 0, true, 0, -1},
        {"kind 6 with the site's template: its addressing to the caller", 6, 0, false, -1, T3_UDT_IP_ADDRESS},
        {"kind 7: refused", 7, 0, true, 0, -1},
    };
    for (const Case& c : cases) {
        // The site names a 4-byte IP address for location data.
        const char* overlay = c.pollKind == 6 && c.udtFormat >= 0 ? "0x01A70A[0] = 1\n0x01A70B[0] = 7\n" : "";
        Idle([&c] {
            TRK_SetCallRequestOption(0x15);
            AllowPosition(c.position);
            T3_AhoyFields a = Page(6, c.pollKind);
            a.appendedBlocks = c.appendedBlocks;
            T3_OnAhoyIdle(&a);
            const std::vector<Air> air = TakeAir();
            const std::vector<Ack> acks = Acks(air);
            if (c.reason < 0) {
                EXPECT_TRUE(acks.empty()) << c.what;
            } else {
                ASSERT_EQ(acks.size(), 1u) << c.what;
                EXPECT_EQ(acks[0].reason, c.reason) << c.what;
                if (c.reason == 71) {
                    EXPECT_EQ(acks[0].info, 0x15) << c.what;
                }
            }
            if (c.udtFormat >= 0) {
                ASSERT_EQ(air.size(), 1u) << c.what;
                EXPECT_EQ(Bits(air[0].bytes.data(), 13, 4), static_cast<uint32_t>(c.udtFormat)) << c.what;
                EXPECT_EQ(Bits(air[0].bytes.data(), 17, 24), kCaller) << c.what;
            }
            if (c.udtFormat == T3_UDT_IP_ADDRESS) {
                EXPECT_EQ(Bits(air[0].bytes.data(), 97, 32), 0x07000000u) << c.what;  // the address bytes
            }
        }, 3, overlay);
    }
}

// ---------------------------------------------------------------- status

// The status value from the page's options (shifted with the appended
// blocks from protocol level 1 on), status 127 only special from level 1,
// the level-3 values above 99.
TEST(T3Idle, StatusPages) {
    struct Case {
        const char* what;
        uint32_t level;
        uint8_t options;
        uint8_t blocks;
        Options o;
        int reason;
        TRKAPP_PostKind post;
    };
    const Case cases[] = {
        {"127 at level 1: acknowledged with response info", 1, 31, 3, {}, 71, TRKAPP_POST_ACK},
        {"127 at level 0: an ordinary status", 0, 127, 0, {}, 68, TRKAPP_POST_CALL_INFO},
        {"124 at level 3: peer event", 3, 31, 0, {}, 68, TRKAPP_POST_PEER_EVENT},
        {"126 at level 3: peer event", 3, 31, 2, {}, 68, TRKAPP_POST_PEER_EVENT},
        {"126 at level 3, option A1: busy", 3, 31, 2, {.a = 0x02}, 20, TRKAPP_POST_KINDS},
        {"125 at level 3: refused", 3, 31, 1, {}, 0, TRKAPP_POST_KINDS},
        {"ordinary status while stunned: busy", 3, 5, 0, {.stunned = true}, 20, TRKAPP_POST_KINDS},
        {"ordinary status, option B0: not supported", 3, 5, 0, {.b = 0x01}, 18, TRKAPP_POST_KINDS},
        {"ordinary status, call mode 2: refused", 3, 5, 0, {.mode = 2}, 0, TRKAPP_POST_KINDS},
        {"ordinary status: to the application", 3, 5, 0, {}, 68, TRKAPP_POST_CALL_INFO},
    };
    for (const Case& c : cases) {
        Idle(
            [&c] {
                Apply(c.o);
                T3_AhoyFields a = Page(7, c.options);
                a.appendedBlocks = c.blocks;
                T3_OnAhoyIdle(&a);
                EXPECT_EQ(OnlyReason(), c.reason) << c.what;
                if (c.post != TRKAPP_POST_KINDS) {
                    EXPECT_EQ(Posts(c.post), 1u) << c.what;
                }
                EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO) + Posts(TRKAPP_POST_PEER_EVENT) + Posts(TRKAPP_POST_ACK),
                          c.post == TRKAPP_POST_KINDS ? 0u : 1u)
                    << c.what;
            },
            c.level);
    }
}

// A status to a group is handled but never answered; the application
// learns it was a group's (call flags 0x40).
TEST(T3Idle, GroupStatusIsNotAnswered) {
    Idle([] {
        const T3_AhoyFields a = Page(7, 5, 1);
        T3_OnAhoyIdle(&a);
        EXPECT_TRUE(Acks(TakeAir()).empty());
        uint8_t info[TRKAPP_POST_MAX_SIZE] = {};
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO, info), 1u);
        EXPECT_EQ(be::Get16(info + 4), 0x40);
    });
    Idle([] {
        const T3_AhoyFields a = Page(7, 5, 0);
        T3_OnAhoyIdle(&a);
        uint8_t info[TRKAPP_POST_MAX_SIZE] = {};
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO, info), 1u);
        EXPECT_EQ(be::Get16(info + 4), 0) << "an individual status";
    });
}

// ---------------------------------------------------------------- radio information

TEST(T3Idle, RadioInformationQueries) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t caller;
        uint8_t options;
        bool position;
        int reason;       // -1: none
        int udtSubKind;   // -1: no UDT
        uint32_t destination;
    };
    const Case cases[] = {
        {"board identity", 6, 0xFFFEF0, 0, false, -1, 4, 0xFFFEF0},
        {"firmware version", 6, 0xFFFEF0, 1, false, -1, 5, 0xFFFEF0},
        {"serial number", 6, 0xFFFEF0, 2, false, -1, 6, 0xFFFEF0},
        {"own alias", 6, 0xFFFEF0, 3, false, -1, 7, 0xFFFEF0},
        {"capability record", 6, 0xFFFEF0, 4, false, -1, 8, 0xFFFEF0},
        {"unknown information kind", 6, 0xFFFEF0, 5, false, 20, -1, 0},
        {"quality record", 6, 0xFFFEF1, 0, false, -1, 9, 0xFFFEF1},
        {"quality, another kind", 6, 0xFFFEF1, 1, false, 20, -1, 0},
        {"position with data", 6, 0xFFFEF2, 0, true, -1, 2, 0xFFFEF2},
        {"position without data", 6, 0xFFFEF2, 0, false, 0, -1, 0},
        {"another caller: ignored", 6, kCaller, 0, true, -1, -1, 0},
        {"maker data query, network word not 1: refused", 12, 0xFFFEF0, 0x14, false, 0, -1, 0},
    };
    for (const Case& c : cases) {
        Idle([&c] {
            AllowPosition(c.position);
            T3_AhoyFields a = Page(c.kind, c.options);
            a.head.fid = 0x58;
            a.source = c.caller;
            T3_OnAhoyIdle(&a);
            const std::vector<Air> air = TakeAir();
            const std::vector<Ack> acks = Acks(air);
            if (c.reason < 0) {
                EXPECT_TRUE(acks.empty()) << c.what;
            } else {
                ASSERT_EQ(acks.size(), 1u) << c.what;
                EXPECT_EQ(acks[0].reason, c.reason) << c.what;
                EXPECT_EQ(acks[0].target, c.caller) << c.what;
            }
            if (c.udtSubKind >= 0) {
                ASSERT_EQ(air.size(), 1u) << c.what;
                const uint8_t* b = air[0].bytes.data();
                EXPECT_EQ(Bits(b, 13, 4), 9u) << c.what;
                EXPECT_EQ(Bits(b, 17, 24), c.destination) << c.what;
                ASSERT_GE(air[0].bytes.size(), 24u) << c.what;
                EXPECT_EQ(Bits(b, 97, 5), static_cast<uint32_t>(c.udtSubKind)) << c.what;
            } else if (c.reason < 0) {
                EXPECT_TRUE(air.empty()) << c.what;
            }
        });
    }
}

// ---------------------------------------------------------------- grants

// A group voice grant on a usable channel is offered (kind 3, sub-kind 0)
// and held; grants the radio must not take are dropped silently.
TEST(T3Idle, VoiceGrantOfferedOrDropped) {
    struct Case {
        const char* what;
        T3_CallRecord grant;
        Options o;
        bool offered;
    };
    T3_CallRecord individual = Grant();
    individual.group = 0;
    const Case cases[] = {
        {"group grant: offered", Grant(), {}, true},
        {"individual grant: dropped", individual, {}, false},
        {"unknown channel: dropped", Grant(kCaller, 0x4000), {}, false},
        {"option A1: dropped", Grant(), {.a = 0x02}, false},
        {"stunned: dropped", Grant(), {.stunned = true}, false},
    };
    for (const Case& c : cases) {
        Idle([&c] {
            Apply(c.o);
            T3_OnVoiceGrantIdle(&c.grant);
            EXPECT_EQ(g_offers.size(), c.offered ? 1u : 0u) << c.what;
            EXPECT_EQ(Posts(TRKAPP_POST_SERVICE_EVENT), c.offered ? 1u : 0u) << c.what;
            if (c.offered) {
                EXPECT_EQ(g_offers[0].sub, 0) << c.what;
                EXPECT_EQ(g_offers[0].address, kCaller) << c.what;
                EXPECT_EQ(T3_GetLastOfferKind(), 3u) << c.what;
                ASSERT_NE(T3_GetHeldCallRecord(), nullptr);
                EXPECT_EQ(T3_GetHeldCallRecord()->target, kTalkgroup) << c.what;
            }
            EXPECT_TRUE(TakeAir().empty()) << c.what;
        });
    }
}

TEST(T3Idle, DataGrantOffered) {
    Idle([] {
        const T3_CallRecord g = Grant();
        T3_OnDataGrantIdle(&g);
        ASSERT_EQ(g_offers.size(), 1u);
        EXPECT_EQ(g_offers[0].sub, 1);
        EXPECT_EQ(T3_GetLastOfferKind(), 4u);
    });
}

// The group call just left is not offered again while the late-entry timer
// runs (the timer restarts instead); another call is, and dropping the held
// grant; after the timer the same call is offered again.
TEST(T3Idle, LateEntryGrantSuppressesTheRepeatedGrant) {
    Idle(
        [] {
            ASSERT_EQ(TRK_GetNetByte60(), 5u);
            const T3_CallRecord left = Grant();
            T3_HoldLateEntryGrant(&left);
            ASSERT_TRUE(T3_IdleHoldsLateEntryForTest());

            WaitMs(3000);
            T3_OnVoiceGrantIdle(&left);
            EXPECT_TRUE(g_offers.empty());
            WaitMs(3000);  // 6 s after the hold, 3 s after the restart
            EXPECT_TRUE(T3_IdleHoldsLateEntryForTest());
            WaitMs(2100);
            EXPECT_FALSE(T3_IdleHoldsLateEntryForTest());
            T3_OnVoiceGrantIdle(&left);
            EXPECT_EQ(g_offers.size(), 1u);

            // Another call while a grant is held: offered, the held grant dropped.
            g_offers.clear();
            T3_HoldLateEntryGrant(&left);
            const T3_CallRecord other = Grant(0x000999);
            T3_OnVoiceGrantIdle(&other);
            EXPECT_EQ(g_offers.size(), 1u);
            EXPECT_FALSE(T3_IdleHoldsLateEntryForTest());
            EXPECT_FALSE(T3_IdleLateEntryTimerRunsForTest());
        },
        3, "0x018212[0] = 5\n");
}

// The expiry runs in the "CP task" after the timer posted it; a grant held
// again in between restarted the timer, and that copy stays held.
TEST(T3Idle, LateEntryExpiryAfterARestartKeepsTheNewGrant) {
    Idle(
        [] {
            const T3_CallRecord left = Grant();
            T3_HoldLateEntryGrant(&left);
            cyg_thread_delay((5100 + OS_TICK_MS - 1) / OS_TICK_MS);  // expired, not yet run
            T3_HoldLateEntryGrant(&left);
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_TRUE(T3_IdleHoldsLateEntryForTest());
            EXPECT_TRUE(T3_IdleLateEntryTimerRunsForTest());
            T3_OnVoiceGrantIdle(&left);
            EXPECT_TRUE(g_offers.empty()) << "the repeated grant is still recognised";
            WaitMs(5100);
            EXPECT_FALSE(T3_IdleHoldsLateEntryForTest());
        },
        3, "0x018212[0] = 5\n");
}

// From protocol level 4 only a grant marked as late entry is compared with
// the held one; the radio's own call and individual calls are never held.
TEST(T3Idle, LateEntryRules) {
    Idle(
        [] {
            T3_CallRecord left = Grant();
            T3_HoldLateEntryGrant(&left);
            T3_OnVoiceGrantIdle(&left);
            EXPECT_EQ(g_offers.size(), 1u);  // level 4, no late-entry mark: offered
            g_offers.clear();
            T3_HoldLateEntryGrant(&left);
            left.lateEntry = 1;
            T3_OnVoiceGrantIdle(&left);
            EXPECT_TRUE(g_offers.empty());

            T3_DropLateEntryGrant();
            const T3_CallRecord own = Grant(TRK_GetOwnAddress().value);
            T3_HoldLateEntryGrant(&own);
            EXPECT_FALSE(T3_IdleHoldsLateEntryForTest());
            T3_CallRecord individual = Grant();
            individual.group = 0;
            T3_HoldLateEntryGrant(&individual);
            EXPECT_FALSE(T3_IdleHoldsLateEntryForTest());
        },
        4, "0x018212[0] = 5\n");
    Idle(
        [] {
            ASSERT_EQ(TRK_GetNetByte60(), 0u);
            const T3_CallRecord left = Grant();
            T3_HoldLateEntryGrant(&left);
            EXPECT_FALSE(T3_IdleHoldsLateEntryForTest());
        },
        3, "0x018212[0] = 0\n");
}

TEST(T3Idle, StopDropsTheHeldGrantAndCompletes) {
    Idle(
        [] {
            const T3_CallRecord left = Grant();
            T3_HoldLateEntryGrant(&left);
            static uint32_t result;
            result = 99;
            T3_StopIdle([](uint32_t r) { result = r; });
            EXPECT_EQ(result, 0u);
            EXPECT_FALSE(T3_IdleHoldsLateEntryForTest());
            EXPECT_FALSE(T3_IdleLateEntryTimerRunsForTest());
        },
        3, "0x018212[0] = 5\n");
}

// ---------------------------------------------------------------- answers to offers

// Accepting a page moves call control to "Incoming"; accepting a grant
// tells the application of the call and goes to the payload channel;
// rejecting a page answers its caller with the reason; rejecting a grant
// sends nothing; an unknown kind is reported.
TEST(T3Idle, AnswersToOffers) {
    Idle([] {
        const T3_AhoyFields a = Page(0);
        T3_OnAhoyIdle(&a);
        ASSERT_EQ(g_offers.size(), 1u);
        T3_AcceptIdleOffer(0);
        EXPECT_EQ(T3_GetCallState(), static_cast<uint32_t>(T3_CS_INCOMING));
        EXPECT_EQ(Posts(TRKAPP_POST_SERVICE_EVENT), 1u);
    });
    Idle([] {
        const T3_CallRecord g = Grant();
        T3_OnVoiceGrantIdle(&g);
        T3_AcceptIdleOffer(3);
        EXPECT_EQ(T3_GetCallState(), static_cast<uint32_t>(T3_CS_PAYLOAD));
        EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), 1u);
        EXPECT_EQ(Posts(TRKAPP_POST_SERVICE_EVENT), 2u);  // offered (0), taken (4)
    });
    Idle([] {
        const T3_AhoyFields a = Page(2);
        T3_OnAhoyIdle(&a);
        T3_RejectIdleOffer(1, 20);
        const std::vector<Ack> acks = Acks(TakeAir());
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].reason, 20);
        EXPECT_EQ(acks[0].target, kCaller);
        const T3_CallRecord g = Grant();
        T3_OnVoiceGrantIdle(&g);
        T3_RejectIdleOffer(3, 20);
        EXPECT_TRUE(TakeAir().empty());
    });
    Idle([] {
        t3test::Reports r;
        T3_AcceptIdleOffer(7);
        EXPECT_TRUE(Reported(T3_ERR_IDLE_OFFER_KIND));
        EXPECT_EQ(T3_GetCallState(), static_cast<uint32_t>(T3_CS_INACTIVE));
    });
}

// Taking a grant prefers the one the received-PDU dispatch kept in its
// mailbox (the network's newest grant for the call) over the held offer.
TEST(T3Idle, AcceptedGrantFromTheMailbox) {
    for (const bool mailbox : {false, true}) {
        SCOPED_TRACE(mailbox);
        Idle([mailbox] {
            const T3_CallRecord g = Grant();
            T3_OnVoiceGrantIdle(&g);
            if (mailbox) {
                T3_CallRecord newer = Grant();
                newer.target = 0x000777;
                T3_MailboxPut(&newer);
                T3_MailboxRequest();
            }
            T3_AcceptIdleOffer(3);
            uint8_t r[TRKAPP_INCOMING_CALL_SIZE] = {};
            ASSERT_EQ(Posts(TRKAPP_POST_INCOMING_CALL, r), 1u);
            EXPECT_EQ(be::Get32(r + 60), mailbox ? 0x000777u : kTalkgroup);
            EXPECT_EQ(be::Get16(r + 64) & 0x4000u, mailbox ? 0x4000u : 0u);  // taken from the mailbox
            EXPECT_EQ(r[67], 0);                                            // not a late entry
            EXPECT_EQ(T3_GetCallState(), static_cast<uint32_t>(T3_CS_PAYLOAD));
        });
    }
}

// Out of service an accept is ignored unless the core hunts for grants only.
TEST(T3Idle, AcceptOutOfServiceIsIgnored) {
    Idle([] {
        const T3_CallRecord g = Grant();
        T3_OnVoiceGrantIdle(&g);
        TRK_SetInServiceRaw(0);
        T3_AcceptIdleOffer(3);
        EXPECT_EQ(T3_GetCallState(), static_cast<uint32_t>(T3_CS_INACTIVE));
        EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), 0u);
    });
}

// A grant posted back after an outgoing call gave way goes to the payload
// channel as a late entry when the radio may take it.
TEST(T3Idle, RepostedGrant) {
    Idle([] {
        const T3_CallRecord g = Grant();
        T3_OnRepostedGrant(&g);
        EXPECT_EQ(T3_GetCallState(), static_cast<uint32_t>(T3_CS_PAYLOAD));
        uint8_t r[TRKAPP_INCOMING_CALL_SIZE] = {};
        ASSERT_EQ(Posts(TRKAPP_POST_INCOMING_CALL, r), 1u);
        EXPECT_EQ(r[67], 1);  // a late entry
        EXPECT_TRUE(g_offers.empty());
    });
    Idle([] {
        const T3_CallRecord g = Grant(kCaller, 0x4000);
        T3_OnRepostedGrant(&g);
        EXPECT_EQ(T3_GetCallState(), static_cast<uint32_t>(T3_CS_INACTIVE));
        EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), 0u);
    });
}

// ---------------------------------------------------------------- unified data

// Data headers by format: what is delivered (and answered 68), what is
// refused, and the trace switch that gates binary, digits, location and the
// format-9 positions.
TEST(T3Idle, UnifiedDataByFormat) {
    struct Case {
        const char* what;
        T3_UdtFields udt;
        Options o;
        int reason;
        uint32_t delivered;  // data kind, 0: none
    };
    T3_UdtFields f9k11 = Udt(T3_UDT_FORMAT9, 10);
    f9k11.payload.f9.subKind = 11;
    T3_UdtFields f9k8 = Udt(T3_UDT_FORMAT9, 5);
    f9k8.payload.f9.subKind = 8;
    T3_UdtFields f9k1 = Udt(T3_UDT_FORMAT9, 10);
    f9k1.payload.f9.subKind = 1;
    T3_UdtFields f9k3 = Udt(T3_UDT_FORMAT9, 5);
    f9k3.payload.f9.subKind = 3;
    const Case cases[] = {
        {"binary without trace: refused", Udt(T3_UDT_BINARY, 10), {}, 0, 0},
        {"binary with trace: delivered", Udt(T3_UDT_BINARY, 10), {.trace = true}, 68, T3_APPDATA_BINARY},
        {"binary with trace, option A0: busy", Udt(T3_UDT_BINARY, 10), {.a = 0x01, .trace = true}, 20, 0},
        {"digits with trace", Udt(T3_UDT_BCD, 3, 4), {.trace = true}, 68, T3_APPDATA_DIGITS},
        {"digits without trace: refused", Udt(T3_UDT_BCD, 3, 4), {}, 0, 0},
        {"8-bit text: shown and delivered", Udt(T3_UDT_TEXT8, 5), {}, 68, T3_APPDATA_TEXT8},
        {"8-bit text, option A0: busy", Udt(T3_UDT_TEXT8, 5), {.a = 0x01}, 20, 0},
        {"8-bit text, option A0, call mode 2: refused", Udt(T3_UDT_TEXT8, 5), {.a = 0x01, .mode = 2}, 0, 0},
        {"8-bit text, call mode 2: not shown, refused", Udt(T3_UDT_TEXT8, 5), {.mode = 2}, 0, 0},
        {"8-bit text, option B1: not shown, busy", Udt(T3_UDT_TEXT8, 5), {.b = 0x02}, 20, 0},
        {"8-bit text, option B1 with trace: delivered", Udt(T3_UDT_TEXT8, 5), {.b = 0x02, .trace = true}, 68,
         T3_APPDATA_TEXT8},
        {"location without trace: refused", Udt(T3_UDT_LOCATION, 24), {}, 0, 0},
        {"location with trace", Udt(T3_UDT_LOCATION, 24), {.trace = true}, 68, T3_APPDATA_LOCATION},
        {"format 9/1 without trace: refused", f9k1, {}, 0, 0},
        {"format 9/1 with trace", f9k1, {.trace = true}, 68, T3_APPDATA_F9_KIND1},
        {"format 9/8", f9k8, {}, 68, T3_APPDATA_F9_KIND8},
        {"format 9/11: location request", f9k11, {}, 68, 0},
        {"format 9/3: refused", f9k3, {}, 0, 0},
        {"IP address: refused", Udt(T3_UDT_IP_ADDRESS, 4), {}, 0, 0},
        {"addresses in a C_UDTHD: refused", Udt(T3_UDT_ADDRESSES, 4), {}, 0, 0},
        {"format 11 with the site's location format not 3: refused", Udt(T3_UDT_FORMAT11, 8), {}, 0, 0},
        {"stunned: busy", Udt(T3_UDT_TEXT8, 5), {.stunned = true}, 20, 0},
    };
    for (const Case& c : cases) {
        Idle([&c] {
            Apply(c.o);
            T3_OnUdtIdle(&c.udt);
            EXPECT_EQ(OnlyReason(), c.reason) << c.what;
            uint8_t record[TRKAPP_DATA_MESSAGE_SIZE] = {};
            const uint32_t n = Posts(TRKAPP_POST_DATA_MESSAGE, record);
            EXPECT_EQ(n, c.delivered != 0 ? 1u : 0u) << c.what;
            if (n == 1) {
                const T3_AppDataBlock block = t3test::BlockOfRecord(record);
                EXPECT_EQ(block.kind, c.delivered) << c.what;
                EXPECT_EQ(be::Get32(record), 1u) << c.what;
                EXPECT_EQ(be::Get32(record + 8), kCaller) << c.what;
            }
        });
    }
}

// Digits come one a byte: 2 x length + lastByteBits / 4 - 2 of them, and
// more than 44 set the long flag. A length beyond the payload area is cut
// to it.
TEST(T3Idle, DigitsUnpacked) {
    struct Case {
        uint8_t length;
        uint8_t lastByteBits;
        uint16_t digits;
        uint32_t longFlag;
    };
    const Case cases[] = {{3, 4, 5, 0}, {3, 8, 6, 0}, {23, 4, 45, 1}, {22, 8, 44, 0}, {200, 8, 128, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        Idle([&c] {
            Apply({.trace = true});
            T3_UdtFields u = Udt(T3_UDT_BCD, c.length, c.lastByteBits);
            for (uint32_t i = 0; i < T3_UDT_PAYLOAD_BYTES; ++i) u.payload.bytes[i] = static_cast<uint8_t>(0x12 + i);
            T3_OnUdtIdle(&u);
            uint8_t record[TRKAPP_DATA_MESSAGE_SIZE] = {};
            ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE, record), 1u);
            const T3_AppDataBlock block = t3test::BlockOfRecord(record);
            EXPECT_EQ(block.length, c.digits) << int(c.length);
            if (c.digits >= 3) {
                EXPECT_EQ(block.payload[0], 1);
                EXPECT_EQ(block.payload[1], 2);
                EXPECT_EQ(block.payload[2], 1);
            }
            EXPECT_EQ(be::Get32(record + 240), c.longFlag) << int(c.length);
        });
    }
}

// What the unified-data decoder makes of a header and its appended blocks
// as they arrive for the radio from the caller.
T3_UdtFields ThroughDecoder(T3_UdtFields f) {
    f.destination = kOwn;
    f.source = kCaller;
    f.ig = 0;
    uint8_t air[60] = {};
    EXPECT_NE(T3_EncodeUdtHeader1B(&f, air), 0u);
    air[9] = (air[9] & 0xC0) | T3_UDT_OP_DOWNLINK;
    T3_DecodedPdu pdu{};
    T3_DecodeUdtHeader(air, &pdu);
    T3_UdtFields out = *static_cast<const T3_UdtFields*>(pdu.fields);
    OS_Free(pdu.fields);
    return out;
}

// A 16-bit text arrives with its length in bytes: the characters go to the
// application two bytes each, and the long flag counts bytes (more than 25).
TEST(T3Idle, SixteenBitTextThroughTheDecoder) {
    struct Case {
        const char* text;
        uint32_t longFlag;
    };
    const Case cases[] = {{"HELLO", 0}, {"TWELVE CHARS", 0}, {"THIRTEEN CHAR", 1}};
    for (const Case& c : cases) {
        Idle([&c] {
            Apply({.trace = true});
            const uint32_t n = static_cast<uint32_t>(std::strlen(c.text));
            T3_UdtFields f = Udt(T3_UDT_UTF16, static_cast<uint8_t>(2 * n));
            for (uint32_t i = 0; i < n; ++i) f.payload.chars[i] = static_cast<uint8_t>(c.text[i]);
            const T3_UdtFields u = ThroughDecoder(f);
            ASSERT_EQ(u.length, 2 * n) << c.text;
            T3_OnUdtIdle(&u);
            EXPECT_EQ(OnlyReason(), 68) << c.text;
            uint8_t record[TRKAPP_DATA_MESSAGE_SIZE] = {};
            ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE, record), 1u) << c.text;
            const T3_AppDataBlock block = t3test::BlockOfRecord(record);
            EXPECT_EQ(block.kind, T3_APPDATA_TEXT16) << c.text;
            ASSERT_EQ(block.length, 2 * n) << c.text;
            for (uint32_t i = 0; i < n; ++i) {
                EXPECT_EQ(block.payload[2 * i], 0) << c.text;
                EXPECT_EQ(block.payload[2 * i + 1], static_cast<uint8_t>(c.text[i])) << c.text;
            }
            EXPECT_EQ(be::Get32(record + 240), c.longFlag) << c.text;
        });
    }
}

// A location in one appended block carries the 3-bit short field, one in two
// blocks the seconds; the encoding handed on holds the one that came.
TEST(T3Idle, LocationThroughTheDecoder) {
    struct Case {
        const char* what;
        uint8_t length;  // what the sender asks for: 9 one block, 24 two
        uint8_t tail;
    };
    const Case cases[] = {{"one block: short field", 9, 5}, {"two blocks: seconds", 24, 42}};
    for (const Case& c : cases) {
        Idle([&c] {
            Apply({.trace = true});
            T3_UdtFields f = Udt(T3_UDT_LOCATION, c.length);
            f.payload.location.speed = 0x55;
            f.payload.location.utcMinutes = 17;
            if (c.length == 9) {
                f.payload.location.shortTail = c.tail;
            } else {
                f.payload.location.utcSeconds = c.tail;
            }
            const T3_UdtFields u = ThroughDecoder(f);
            T3_OnUdtIdle(&u);
            EXPECT_EQ(OnlyReason(), 68) << c.what;
            uint8_t record[TRKAPP_DATA_MESSAGE_SIZE] = {};
            ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE, record), 1u) << c.what;
            const T3_AppDataBlock block = t3test::BlockOfRecord(record);
            EXPECT_EQ(block.kind, T3_APPDATA_LOCATION) << c.what;
            EXPECT_EQ(block.payload[4], 0x55) << c.what;
            EXPECT_EQ(block.payload[14], 17) << c.what;
            EXPECT_EQ(block.payload[15], c.tail) << c.what;
        });
    }
}

// A header standing for a page (sf set) is handled as that page and gets no
// answer of its own: to the radio it is an individual voice page (offered),
// to a group a talkgroup page (answered by the page rule).
TEST(T3Idle, HeaderStandingForAPage) {
    Idle([] {
        T3_UdtFields u = Udt(T3_UDT_BINARY, 10);
        u.sf = 1;
        T3_OnUdtIdle(&u);
        EXPECT_EQ(OnlyReason(), -1);
        EXPECT_EQ(g_offers.size(), 1u);
        EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), 0u);
    });
    Idle([] {
        T3_UdtFields u = Udt(T3_UDT_BINARY, 10);
        u.sf = 1;
        u.ig = 1;
        u.destination = kTalkgroup;
        T3_OnUdtIdle(&u);
        EXPECT_TRUE(Acks(TakeAir()).empty());
        EXPECT_TRUE(g_offers.empty());
    });
}

// The format-9 location request goes to the location answers.
TEST(T3Idle, LocationRequestForwarded) {
    Idle([] {
        T3_UdtFields u = Udt(T3_UDT_FORMAT9, 10);
        u.payload.f9.subKind = 11;
        const uint32_t before = T3_LocationRequestsForTest();
        T3_OnUdtIdle(&u);
        EXPECT_EQ(OnlyReason(), 68);
        EXPECT_EQ(T3_LocationRequestsForTest(), before + 1);
    });
}

// ---------------------------------------------------------------- appended data block

// Asked for an appended block without position data the radio refuses to
// the registration gateway on that channel; with position data it answers
// with its position and the check byte of its address.
TEST(T3Idle, AppendedDataBlock) {
    Idle([] {
        T3_UdtAppendedBlock in{};
        T3_OnAppendedDataIdle(&in, kSecondSlot);
        const std::vector<Air> air = TakeAir();
        ASSERT_EQ(air.size(), 1u);
        EXPECT_EQ(air[0].channel, kSecondSlot);
        const std::vector<Ack> acks = Acks(air);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].reason, 0);
        EXPECT_EQ(acks[0].target, T3_REGISTRATION_GATEWAY);
    });
    Idle(
        [] {
        GPS_Position p{};
        p.fix_state = GPS_FIX_VALID;
        p.lat_degrees = 45;
        p.lon_degrees = 90;
        p.lon_hemisphere = 4;  // west
        GPS_SetPositionForTest(&p);
        T3_UdtAppendedBlock in{};
        T3_OnAppendedDataIdle(&in, kSecondSlot);
        const std::vector<Air> air = TakeAir();
        ASSERT_EQ(air.size(), 1u);
        EXPECT_EQ(air[0].channel, kSecondSlot);
        ASSERT_GE(air[0].bytes.size(), 10u);
        const uint8_t* b = air[0].bytes.data();
        EXPECT_EQ(Bits(b, 7, 25), 0x2000000u - 0x800000u);  // 90 degrees west: -1/4 of the circle
        EXPECT_EQ(Bits(b, 32, 24), 0x400000u);              // 45 degrees north: 1/4 of the half circle
        const uint32_t address = TRK_GetOwnAddress().value;
        const uint8_t own[3] = {static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address)};
        EXPECT_EQ(Bits(b, 73, 8), UTIL_Crc8(own, 3, 0x07, 0, 0));
        GPS_SetPositionForTest(nullptr);
        },
        3, "0x014516[0] = 1\n");  // the receiver is fitted
}

}  // namespace

namespace {

const char* const kListNetwork = "0x01730E[0] = 1\n";

// The fixed entry the application's trunked-list handler got, if any.
bool FixedEntry(uint8_t* out88) {
    while (drvtest::RunCalls(OS_TASK_PERS) != 0) {
    }
    return Posts(TRKAPP_POST_ADDRESS_LIST88, out88) == 1;
}

T3_UdtFields AddressList(std::initializer_list<uint32_t> addresses, uint8_t opcode = T3_UDT_OP_DOWNLINK_ALT) {
    T3_UdtFields u = Udt(T3_UDT_ADDRESSES, static_cast<uint8_t>(3 * addresses.size() + 1));
    u.opcode = opcode;
    u.payload.list.headerValue = 9;
    uint32_t i = 0;
    for (uint32_t a : addresses) u.payload.list.addresses[i++] = a;
    return u;
}

// Address lists (message 4 only) and the format-10 list entry go to the
// application's list when the network allows it, every address is in the
// own format's range and the application has room.
TEST(T3Idle, ListEntriesFromUnifiedData) {
    struct Case {
        const char* what;
        T3_UdtFields udt;
        uint8_t capacity;
        const char* overlay;
        int reason;
        int entryKind;  // -1: nothing posted
    };
    T3_UdtFields group = AddressList({0x000401});
    group.ig = 1;
    T3_UdtFields named = Udt(T3_UDT_FORMAT10, 12);
    named.opcode = T3_UDT_OP_DOWNLINK_ALT;
    named.payload.f10.address = 0x000555;
    const uint8_t hello16[] = {0, 'H', 0, 'E', 0, 'L', 0, 'L', 0, 'O'};  // UTF-16, big-endian
    std::memcpy(named.payload.f10.data, hello16, sizeof hello16);
    T3_UdtFields namedOut = named;
    namedOut.payload.f10.address = 0xFFFFF0;
    const Case cases[] = {
        {"two addresses: posted", AddressList({0x000401, 0x000402}), 5, kListNetwork, 68, 0},
        {"an address out of range: busy", AddressList({0x000401, 0xFFFFF0}), 5, kListNetwork, 20, -1},
        {"more addresses than room: not supported", AddressList({1, 2, 3}), 2, kListNetwork, 18, -1},
        {"network word clear: busy", AddressList({0x000401}), 5, "0x01730E[0] = 0\n", 20, -1},
        {"to a group: neither answered nor posted", group, 5, kListNetwork, -1, -1},
        {"in a C_UDTHD: refused", AddressList({0x000401}, T3_UDT_OP_DOWNLINK), 5, kListNetwork, 0, -1},
        {"named entry: posted", named, 5, kListNetwork, 68, 1},
        {"named entry, list full: not supported", named, 0, kListNetwork, 18, -1},
        {"named entry out of range: busy", namedOut, 5, kListNetwork, 20, -1},
    };
    for (const Case& c : cases) {
        Idle(
            [&c] {
                TRK_SetAppOptionByte(c.capacity);
                T3_OnUdtIdle(&c.udt);
                EXPECT_EQ(OnlyReason(), c.reason) << c.what;
                uint8_t entry[88] = {};
                const bool posted = FixedEntry(entry);
                EXPECT_EQ(posted, c.entryKind >= 0) << c.what;
                if (!posted) return;
                uint32_t words[4];
                std::memcpy(words, entry, sizeof words);
                EXPECT_EQ(words[0], static_cast<uint32_t>(c.entryKind)) << c.what;
                if (c.entryKind == 0) {
                    EXPECT_EQ(words[1], 9u) << c.what;
                    EXPECT_EQ(words[2], 0x000401u) << c.what;
                    EXPECT_EQ(words[3], 0x000402u) << c.what;
                } else {
                    EXPECT_EQ(words[2], 0x000555u) << c.what;
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 12)), "HELLO") << c.what;
                }
            },
            3, c.overlay);
    }
}

// Status-report data: the address forms of the first payload byte, and the
// report handed to the status-report service.
TEST(T3Idle, StatusReportData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        int reason;
        bool reported;
    };
    const Case cases[] = {
        {"two addresses", {0x40, 0, 4, 1, 0, 4, 2}, 68, true},
        {"an address list not in threes: busy", {0x40, 0, 4, 1, 0, 4}, 20, false},
        {"an address of zero: busy", {0x40, 0, 0, 0}, 20, false},
        {"one address form, too short: busy", {0x70, 0, 0, 4}, 20, false},
        {"one address form", {0x70, 0, 0, 4, 1}, 68, true},
        {"no addresses", {0x10, 7}, 68, true},
    };
    for (const Case& c : cases) {
        Idle(
            [&c] {
                TRK_SetAppOptionByte(5);
                T3_UdtFields u = Udt(T3_UDT_FORMAT8, static_cast<uint8_t>(c.payload.size()));
                std::memcpy(u.payload.bytes, c.payload.data(), c.payload.size());
                T3_OnUdtIdle(&u);
                EXPECT_EQ(OnlyReason(), c.reason) << c.what;
                uint8_t record[TRKAPP_STATUS_REPORT_BLOCK_SIZE] = {};
                EXPECT_EQ(Posts(TRKAPP_POST_STATUS_REPORT_BLOCK, record), c.reported ? 1u : 0u) << c.what;
                if (c.reported) {
                    const T3_AppDataBlock block = t3test::BlockOfRecord(record);
                    EXPECT_EQ(block.kind, T3_APPDATA_STATUS_REPORT) << c.what;
                    EXPECT_EQ(block.length, c.payload.size()) << c.what;
                    EXPECT_EQ(block.payload[0], c.payload[0]) << c.what;
                }
            },
            3, kListNetwork);
    }
}

// Maker data queries: only with the network word 1; the parameter record
// goes out when it is of kind 8, and the option bits the radio does not
// serve are reported without an answer.
TEST(T3Idle, MakerDataQueries) {
    struct Case {
        const char* what;
        uint8_t options;
        uint32_t recordKind;
        bool trace;
        int reason;
        bool udt;
        uint32_t error;
    };
    const Case cases[] = {
        {"parameter record of kind 8: sent", 0x14, 8, false, -1, true, 0},
        {"parameter record of another kind: reported", 0x14, 3, false, -1, false, T3_ERR_IDLE_MAKER_RECORD},
        {"0x18 with trace: accepted", 0x18, 0, true, 68, false, 0},
        {"0x18 without trace: refused", 0x18, 0, false, 0, false, 0},
        {"0x00: reported", 0x00, 0, false, -1, false, T3_ERR_IDLE_MAKER_LOW},
        {"0x0C: reported", 0x0C, 0, false, -1, false, T3_ERR_IDLE_MAKER_LOW},
        {"0x10: reported", 0x10, 0, false, -1, false, T3_ERR_IDLE_MAKER_10},
        {"0x1C: reported", 0x1C, 0, false, -1, false, T3_ERR_IDLE_MAKER_1C},
    };
    for (const Case& c : cases) {
        Idle(
            [&c] {
                t3test::Reports reports;
                TRK_SetCallParamHigh(0);
                if (c.trace) TRK_SetOptionBitsD(0x04);
                uint8_t params[T3_PARAMS_BYTES] = {};
                std::memcpy(params, &c.recordKind, 4);
                const uint32_t count = 20;
                std::memcpy(params + 4, &count, 4);
                T3_ParamsPost(params);
                TakeAir();
                T3_AhoyFields a = Page(12, c.options);
                a.head.fid = 0x58;
                T3_OnAhoyIdle(&a);
                const std::vector<Air> air = TakeAir();
                const std::vector<Ack> acks = Acks(air);
                if (c.reason < 0) {
                    EXPECT_TRUE(acks.empty()) << c.what;
                } else {
                    ASSERT_EQ(acks.size(), 1u) << c.what;
                    EXPECT_EQ(acks[0].reason, c.reason) << c.what;
                }
                if (c.udt) {
                    ASSERT_EQ(air.size(), 1u) << c.what;
                    EXPECT_EQ(Bits(air[0].bytes.data(), 13, 4), 8u) << c.what;
                    EXPECT_EQ(Bits(air[0].bytes.data(), 17, 24), kCaller) << c.what;
                }
                if (c.error != 0) {
                    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{c.error}) << c.what;
                    EXPECT_TRUE(air.empty()) << c.what;
                }
            },
            3, "0x01730E[0] = 1\n");
    }
}

}  // namespace

}  // namespace t3_idle_test
