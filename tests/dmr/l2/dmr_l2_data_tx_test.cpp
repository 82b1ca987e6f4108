// DMR packet data transmission: size limits, the blocks of a message with
// their pad octets and CRC-32, status short data without blocks, preamble
// CSBKs counting down to the header, and the response handling of confirmed
// delivery (ACK, NACKs, selective ACK, time-outs) run through the data link
// over the MAC adapter and the DSP model.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dmr/l2/dmr_formats.h"
#include "system/os_heap.h"
#include "tests/dmr/l2/l2_support.h"

namespace dmr_l2_data_tx_test {

namespace {

using dsptest::Dsp;
using dsptest::Words;
using l2test::Completions;
using l2test::OnDsp;
using l2test::Result;
using l2test::RunCp;

constexpr uint16_t kWord = 0x4001;
constexpr uint32_t kOwn = 0x123456;
constexpr uint32_t kPeer = 0x000007;

bool ErrorReported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// Every module at rest, N(S) at 0, and an active session in the given
// channel mode (direct mode decides the data terminator).
void Fresh(uint32_t channel_mode = DMR_L2_MODE_CONVENTIONAL) {
    l2test::Fresh();
    SYSERR_ResetForTest();
    DMR_L2DataLinkReset();
    DMR_L2ResetDataSequence();
    DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
    auto* p = const_cast<DMR_L2SessionParams*>(DMR_L2GetSessionParams());
    p->channel_word = kWord;
    p->channel_mode = channel_mode;
}

using Sent = l2test::SentBurst;
using l2test::LastSent;

// Bursts handed to the DSP, in order.
struct Air {
    std::vector<Sent> bursts;
    unsigned seen = 0;
    void Take() {
        const unsigned n = Dsp().CountRequests(110);
        if (n > seen) {
            EXPECT_EQ(n, seen + 1) << "two bursts between looks";
            bursts.push_back(LastSent());
            seen = n;
        }
    }
    // Lets virtual time pass in steps of one tick (10 ms), the "CP task"'s
    // calls run and each new burst recorded, until `done` holds or the
    // time is up.
    template <typename Done>
    void RunUntil(unsigned ms, Done done) {
        for (unsigned t = 0; t <= ms; t += 10) {
            RunCp();
            Take();
            if (done()) return;
            dsptest::Settle(1);
        }
        ADD_FAILURE() << "not reached in " << ms << " ms";
    }
    // Until the given number of completions.
    void RunToCompletion(size_t completions = 1, unsigned ms = 3000) {
        RunUntil(ms, [completions] { return Completions().size() >= completions; });
    }
    // Until a burst went and the message waits for its response.
    void RunToWait(unsigned ms = 3000) {
        RunUntil(ms, [this] { return !bursts.empty() && DMR_L2GetDataTxState()->step_state == 5; });
    }
    // Virtual time passes with nothing expected to end it.
    void Idle(unsigned ms) {
        for (unsigned t = 0; t <= ms; t += 10) {
            RunCp();
            Take();
            dsptest::Settle(1);
        }
    }
    unsigned Count(uint16_t type) const {
        unsigned n = 0;
        for (const Sent& s : bursts) n += s.type == type ? 1 : 0;
        return n;
    }
    void Clear() { bursts.clear(); }
};

std::vector<uint8_t> Payload(uint32_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + 7 * i);
    return v;
}

// A send request as implementation A builds it; the chain is the request's.
DMR_L2Request Build(uint32_t type, uint8_t flags, const std::vector<uint8_t>& payload,
                    const DMR_L2DataContext& context = DMR_L2DataContext{.trailing_pad_bits = 8},
                    uint32_t destination = kPeer) {
    UTIL_Pbuf* chain =
        payload.empty() ? nullptr : UTIL_PbufAllocCopy(payload.data(), static_cast<uint16_t>(payload.size()));
    const DMR_L2BurstTime now{};
    DMR_L2Request r{};
    DMR_L2BuildSendRequest(kWord, type, flags, destination, chain, 1, &now, 2, 1, &context, l2test::RecordCompletion,
                           &r);
    r.source = kOwn;
    return r;
}

uint16_t Submit(const DMR_L2Request& r) {
    EXPECT_EQ(DMR_L2Submit(&r), 0u);
    return r.handle;
}

uint32_t RateOf(uint8_t flags) {
    if ((flags & DMR_L2_FLAG_RATE_1_2) != 0) return DMR_RATE_HALF;
    if ((flags & DMR_L2_FLAG_RATE_3_4) != 0) return DMR_RATE_THREE_QUARTER;
    return DMR_RATE_ONE;
}

// The data header's fields as the air carries them.
struct Header {
    uint8_t dpf, sap, poc, follow, sequence;
    bool group, a, full;
};
Header ReadHeader(const Sent& s) {
    const uint8_t* h = s.bytes.data();
    EXPECT_EQ(s.type, DMR_L2_BURST_DH);
    EXPECT_TRUE(DMR_HeaderValid(h, DMR_MASK_DATA_HEADER));
    Header f{};
    f.dpf = h[0] & 0x0F;
    f.group = (h[0] & 0x80) != 0;
    f.a = (h[0] & 0x40) != 0;
    f.sap = h[1] >> 4;
    f.poc = static_cast<uint8_t>((h[0] & 0x10) | (h[1] & 0x0F));
    f.follow = h[8] & 0x7F;
    f.full = (h[8] & 0x80) != 0;
    f.sequence = (h[9] >> 4) & 7;
    return f;
}

// A response from the peer as the data receiver hands it over, with an
// optional selective-ACK bitmap (bit i of byte i / 8 set: block i arrived).
void Respond(uint32_t class_type, uint32_t status = 0, std::vector<uint8_t> bitmap = {}, uint32_t source = kPeer,
             uint32_t destination = kOwn) {
    UTIL_Pbuf* chain =
        bitmap.empty() ? nullptr : UTIL_PbufAllocCopy(bitmap.data(), static_cast<uint16_t>(bitmap.size()));
    DMR_L2DataOnResponse(source, destination, class_type, status, chain);
}

// ---- size

// The payload limits by service type, delivery and rate, the block limits,
// and the further refusals: empty payloads, status with a payload,
// confirmed delivery to a group, short data without trailing pad bits.
TEST(DmrL2DataTx, SizeLimitsDecideWhetherTheHeaderGoes) {
    constexpr uint8_t C = DMR_L2_FLAG_CONFIRMED;
    constexpr uint8_t H = DMR_L2_FLAG_RATE_1_2;
    constexpr uint8_t T = DMR_L2_FLAG_RATE_3_4;
    struct Case {
        uint32_t type;
        uint8_t flags;
        uint32_t length;
        uint8_t trailing_bits;
        int blocks;  // -1: refused
    };
    static const Case kCases[] = {
        {DMR_L2_SVC_IP, C | H, 1266, 8, 127},
        {DMR_L2_SVC_IP, C | H, 1267, 8, -1},
        {DMR_L2_SVC_IP, C, 1500, 8, 69},
        {DMR_L2_SVC_IP, 0, 1500, 8, 63},
        {DMR_L2_SVC_IP, 0, 1501, 8, -1},
        {DMR_L2_SVC_IP, H, 0, 8, -1},
        {DMR_L2_SVC_IP, C | H | DMR_L2_FLAG_GROUP, 10, 8, -1},
        {DMR_L2_SVC_DEFINED_SHORT, C | H, 626, 8, 63},
        {DMR_L2_SVC_DEFINED_SHORT, C | H, 627, 8, -1},
        {DMR_L2_SVC_RAW_SHORT, T, 1130, 8, 63},
        {DMR_L2_SVC_RAW_SHORT, T, 1131, 8, -1},
        {DMR_L2_SVC_RAW_SHORT, 0, 1508, 8, 63},
        {DMR_L2_SVC_RAW_SHORT, H, 1508, 8, -1},  // within the bytes, but 126 blocks
        {DMR_L2_SVC_RAW_SHORT, 0, 10, 0, -1},
        {DMR_L2_SVC_RAW_SHORT, 0, 10, 9, -1},
        {DMR_L2_SVC_SAP_SHORT, C | T, 1004, 8, 63},
        {DMR_L2_SVC_SAP_SHORT, C | T, 1005, 8, -1},
        // Raw short data without extension never counts as confirmed.
        {DMR_L2_SVC_RAW_SHORT_NOEXT, C | H, 700, 8, 59},
        {DMR_L2_SVC_STATUS_SHORT, H, 0, 1, 0},
        {DMR_L2_SVC_STATUS_SHORT, H, 1, 1, -1},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            DMR_L2Request req = Build(c->type, c->flags, Payload(c->length),
                                      DMR_L2DataContext{.trailing_pad_bits = c->trailing_bits});
            DMR_L2DataInit(&req);
            const uint32_t result = DMR_L2DataStep(&req, DMR_L2_DL_NEW_WORK);
            if (c->blocks < 0) {
                EXPECT_EQ(result, DMR_L2_STEP_FAILED);
                EXPECT_EQ(Dsp().CountRequests(110), 0u);
                EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 0u);
            } else {
                EXPECT_EQ(result, DMR_L2_STEP_BURST);
                EXPECT_EQ(DMR_L2GetDataTxState()->blocks, c->blocks);
                EXPECT_EQ(LastSent().type, DMR_L2_BURST_DH);
                EXPECT_EQ(DMR_L2DataStep(&req, DMR_L2_DL_ABORT), DMR_L2_STEP_CANCELLED);
            }
            UTIL_PbufFreeChain(req.payload.get());
            DMR_L2DataTxReset();
        });
        EXPECT_FALSE(r.fatal) << c->type << " " << c->length;
        if (HasFailure()) {
            ADD_FAILURE() << "case: type " << c->type << " flags " << int(c->flags) << " length " << c->length;
            return;
        }
    }
}

// ---- blocks

// A whole unconfirmed or confirmed message through the data link: the
// header's pad octet count and block count, the blocks' burst types, serial
// numbers and CRC-9, the payload in order followed by zero pad octets, and
// the CRC-32 over payload and pad in the last block's final 4 bytes. A
// length that is a multiple of the block payload, or one that leaves fewer
// than 4 bytes free, gets one more block.
TEST(DmrL2DataTx, BlocksCarryPayloadPadAndTheMessageCrc) {
    struct Case {
        uint32_t type;
        uint8_t flags;
        uint32_t length;
        uint8_t trailing_bits;
        uint8_t blocks;
        uint8_t pad;
    };
    static const Case kCases[] = {
        {DMR_L2_SVC_IP, DMR_L2_FLAG_RATE_1_2, 24, 8, 3, 8},   // a multiple: an extra block of pad and CRC
        {DMR_L2_SVC_IP, DMR_L2_FLAG_RATE_1_2, 10, 8, 2, 10},  // 2 bytes free: too few for the CRC
        {DMR_L2_SVC_IP, DMR_L2_FLAG_RATE_1_2, 8, 8, 1, 0},
        {DMR_L2_SVC_IP, DMR_L2_FLAG_RATE_3_4 | DMR_L2_FLAG_COMPRESSED, 40, 8, 3, 10},
        {DMR_L2_SVC_SAP_SHORT, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_3_4, 32, 8, 3, 12},
        {DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED, 50, 8, 3, 12},
        {DMR_L2_SVC_DEFINED_SHORT, 0, 5, 3, 1, 15},  // the last byte keeps 3 bits
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            const std::vector<uint8_t> payload = Payload(c->length, 0xA1);
            const DMR_L2Request req =
                Build(c->type, c->flags, payload, DMR_L2DataContext{.trailing_pad_bits = c->trailing_bits});
            const uint16_t handle = Submit(req);
            Air air;
            // Confirmed delivery waits for the response: an ACK ends it.
            const bool confirmed = (c->flags & DMR_L2_FLAG_CONFIRMED) != 0;
            if (confirmed) {
                air.RunToWait();
            } else {
                air.RunToCompletion();
            }
            if (confirmed) {
                EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 5u);
                Respond(DMR_L2_RESP_ACK);
                air.RunToCompletion();
            }
            ASSERT_EQ(Completions().size(), 1u);
            EXPECT_EQ(Completions()[0].handle, handle);
            EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);

            ASSERT_EQ(air.bursts.size(), c->blocks + 1u);
            const Header h = ReadHeader(air.bursts[0]);
            EXPECT_EQ(h.a, confirmed);
            EXPECT_FALSE(h.group);
            if (c->type == DMR_L2_SVC_DEFINED_SHORT) {
                EXPECT_EQ(h.dpf, DMR_DPF_DEFINED_SHORT);
                EXPECT_EQ(h.sap, DMR_SAP_SHORT_DATA);
                EXPECT_EQ(air.bursts[0].bytes[1] & 0x0F, c->blocks);  // appended blocks
                EXPECT_EQ(air.bursts[0].bytes[8] & 0x01, 1);             // F
                EXPECT_EQ(air.bursts[0].bytes[9], 8 * c->pad - c->trailing_bits + 8);  // bit padding
            } else {
                EXPECT_EQ(h.dpf, confirmed ? DMR_DPF_CONFIRMED : DMR_DPF_UNCONFIRMED);
                EXPECT_EQ(h.poc, c->pad);
                EXPECT_EQ(h.follow, c->blocks);
                EXPECT_TRUE(h.full);
                const uint8_t sap = c->type == DMR_L2_SVC_SAP_SHORT                ? DMR_SAP_SHORT_DATA
                                    : (c->flags & DMR_L2_FLAG_COMPRESSED) != 0 ? DMR_SAP_UDP_IP_COMPRESSION
                                                                                  : DMR_SAP_IP;
                EXPECT_EQ(h.sap, sap);
            }

            const uint32_t rate = RateOf(c->flags);
            const uint16_t burst_type[] = {DMR_L2_BURST_D2, DMR_L2_BURST_D3, DMR_L2_BURST_D1};
            const uint32_t b = DMR_BlockPayloadBytes(rate, confirmed);
            const uint32_t prefix = confirmed ? 2 : 0;
            std::vector<uint8_t> message;  // every block's message bytes
            for (uint32_t i = 0; i < c->blocks; ++i) {
                const Sent& s = air.bursts[1 + i];
                EXPECT_EQ(s.type, burst_type[rate]);
                if (confirmed) {
                    uint8_t serial = 0xFF;
                    EXPECT_TRUE(DMR_ConfirmedBlockValid(s.bytes.data(), rate, &serial));
                    EXPECT_EQ(serial, i);
                }
                message.insert(message.end(), s.bytes.begin() + prefix, s.bytes.begin() + prefix + b);
            }
            ASSERT_EQ(message.size(), c->blocks * b);
            std::vector<uint8_t> expected = payload;
            expected.back() = static_cast<uint8_t>(expected.back() & (0xFF << (8 - c->trailing_bits)));
            expected.resize(message.size() - 4, 0);  // pad octets are zeros
            EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.end() - 4), expected);
            const uint32_t crc = DMR_MessageCrc32Update(expected.data(), static_cast<uint32_t>(expected.size()), 0);
            EXPECT_TRUE(DMR_MessageCrc32Matches(message.data() + message.size() - 4, crc));
            DMR_L2DataTxReset();
        });
        EXPECT_FALSE(r.fatal);
        if (HasFailure()) {
            ADD_FAILURE() << "case: type " << c->type << " length " << c->length;
            return;
        }
    }
}

// Status short data has no blocks: its header (DPF 14, appended blocks 0,
// the status in bytes 8-9) is the whole message, finished at once or, in
// direct mode, after the data terminator; confirmed, it waits for the
// response.
TEST(DmrL2DataTx, StatusShortDataIsTheHeaderAlone) {
    struct Case {
        uint32_t mode;
        uint8_t flags;
        std::vector<uint16_t> after_header;  // further burst types
        uint32_t state;                      // after the last burst: 0 done, 5 waiting
    };
    static const Case kCases[] = {
        {DMR_L2_MODE_CONVENTIONAL, DMR_L2_FLAG_RATE_1_2, {}, 0},
        {DMR_L2_MODE_DIRECT, DMR_L2_FLAG_RATE_1_2, {DMR_L2_BURST_TC}, 0},
        {DMR_L2_MODE_CONVENTIONAL, DMR_L2_FLAG_RATE_1_2 | DMR_L2_FLAG_CONFIRMED, {}, 5},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh(c->mode);
            const DMR_L2DataContext context{.sp = 5, .dp = 2, .status = 0x2A5, .trailing_pad_bits = 1};
            const DMR_L2Request req = Build(DMR_L2_SVC_STATUS_SHORT, c->flags, {}, context);
            Submit(req);
            Air air;
            if (c->state == 0) {
                air.RunToCompletion();
            } else {
                air.RunToWait();
            }
            ASSERT_EQ(air.bursts.size(), 1 + c->after_header.size());
            const Sent& h = air.bursts[0];
            EXPECT_EQ(ReadHeader(h).dpf, DMR_DPF_RAW_SHORT);
            EXPECT_EQ(h.bytes[0] & 0x30, 0);  // appended blocks 0
            EXPECT_EQ(h.bytes[1], DMR_SAP_SHORT_DATA << 4);
            EXPECT_EQ(h.bytes[8], 5 << 5 | 2 << 2 | 0x2);
            EXPECT_EQ(h.bytes[9], 0xA5);
            for (size_t i = 0; i < c->after_header.size(); ++i) EXPECT_EQ(air.bursts[1 + i].type, c->after_header[i]);
            if (c->state == 0) {
                ASSERT_EQ(Completions().size(), 1u);
                EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
            } else {
                EXPECT_TRUE(Completions().empty());
                EXPECT_EQ(DMR_L2GetDataTxState()->step_state, c->state);
                Respond(DMR_L2_RESP_ACK);
                air.RunToCompletion();
                ASSERT_EQ(Completions().size(), 1u);
                EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
            }
            DMR_L2DataTxReset();
        });
        EXPECT_FALSE(r.fatal);
    }
}

// ---- preambles

// A 28-byte template: the preamble CSBK (opcode 0x3D, data, individual,
// target 7, source 0x123456) and bytes beyond the CSBK.
std::array<uint8_t, 28> PreambleTemplate() {
    std::array<uint8_t, 28> t{};
    const uint8_t csbk[10] = {0xBD, 0x00, 0x80, 0x00, 0x00, 0x00, 0x07, 0x12, 0x34, 0x56};
    std::memcpy(t.data(), csbk, sizeof csbk);
    for (unsigned i = 12; i < t.size(); ++i) t[i] = 0xEE;
    return t;
}

// The preamble CSBKs count down to the header in the CSBK's blocks-to-follow
// byte (the preambles after each, the header and the blocks), every one
// keeping the template's target and source addresses; a time-out resends
// with the context's count (the first attempt's count only once), and three
// time-outs end the message with 4.
TEST(DmrL2DataTx, PreamblesCountDownAndTimeOutsResendWithThem) {
    const Result r = OnDsp([] {
        Fresh();
        auto* tmpl = static_cast<uint8_t*>(OS_Malloc(28));
        const std::array<uint8_t, 28> t = PreambleTemplate();
        std::memcpy(tmpl, t.data(), t.size());
        DMR_L2DataContext context{.trailing_pad_bits = 8};
        context.preamble_first = 3;
        context.preamble_count = 2;
        context.preamble_template = tmpl;
        // 20 bytes, confirmed at rate 1/2: 2 blocks of 10 payload bytes + 1.
        const DMR_L2Request req = Build(DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2, Payload(20),
                                        context);
        Submit(req);
        Air air;
        const std::vector<std::vector<uint8_t>> kCounts = {{6, 5, 4}, {5, 4}, {5, 4}};
        air.RunToWait();
        for (unsigned attempt = 0; attempt < 3; ++attempt) {
            const std::vector<uint8_t>& counts = kCounts[attempt];
            ASSERT_EQ(air.bursts.size(), counts.size() + 1 + 3) << attempt;
            for (size_t i = 0; i < counts.size(); ++i) {
                const Sent& s = air.bursts[i];
                EXPECT_EQ(s.type, DMR_L2_BURST_CK);
                EXPECT_TRUE(DMR_HeaderValid(s.bytes.data(), DMR_MASK_CSBK));
                EXPECT_EQ(s.bytes[3], counts[i]) << attempt << " " << i;
                EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 3),
                          std::vector<uint8_t>(t.begin(), t.begin() + 3));
                EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + 4, s.bytes.begin() + 10),
                          std::vector<uint8_t>(t.begin() + 4, t.begin() + 10));  // target and source kept
            }
            EXPECT_EQ(ReadHeader(air.bursts[counts.size()]).follow, 3);
            EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 5u);
            EXPECT_TRUE(Completions().empty());
            // The response timer runs 1000 ms, then the resend or the end.
            air.Clear();
            air.Idle(850);
            EXPECT_TRUE(air.bursts.empty());
            if (attempt < 2) {
                air.RunUntil(2000, [&air] { return !air.bursts.empty() && DMR_L2GetDataTxState()->step_state == 5; });
            } else {
                air.RunToCompletion();
            }
        }
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_NO_RESPONSE);
        EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 0u);
        EXPECT_EQ(DMR_L2GetDataTxState()->retries, 0u);
        OS_Free(tmpl);
        DMR_L2DataTxReset();
    });
    EXPECT_FALSE(r.fatal);
}

// ---- responses

// One confirmed message of 5 blocks at rate 1/2 (45 bytes) to the peer,
// sent; returns once it waits for the response.
void SendAndWait(Air& air, const std::vector<uint8_t>& payload = Payload(45)) {
    Submit(Build(DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2, payload));
    air.RunToWait();
    ASSERT_EQ(DMR_L2GetDataTxState()->step_state, 5u);
    ASSERT_EQ(air.bursts.size(), 6u);
}

// Each response class and what follows it: the result and, for those that
// resend, the whole message again without preambles; N(S) steps on an ACK
// and takes the receiver's value on a NACK out of sequence.
TEST(DmrL2DataTx, ResponsesEndOrResendTheMessage) {
    struct Case {
        uint32_t class_type;
        uint32_t status;
        uint32_t result;  // 255: resent, still waiting
        uint8_t sequence_after;
    };
    static const Case kCases[] = {
        {DMR_L2_RESP_ACK, 0, DMR_L2_STATUS_DONE, 1},
        {DMR_L2_RESP_NACK_CRC, 0, 255, 0},
        {DMR_L2_RESP_NACK_SEQUENCE, 5, 255, 5},
        {DMR_L2_RESP_NACK_MEMORY, 0, DMR_L2_STATUS_MEMORY_FULL, 0},
        {DMR_L2_RESP_NACK_UNDELIVERABLE, 0, DMR_L2_STATUS_FAILED, 0},
        {8, 0, DMR_L2_STATUS_FAILED, 0},
        {3, 0, DMR_L2_STATUS_FAILED, 0},
        {20, 0, DMR_L2_STATUS_FAILED, 0},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            Air air;
            SendAndWait(air);
            air.Clear();
            Respond(c->class_type, c->status);
            if (c->result == 255) {
                air.RunUntil(1000, [&air] { return air.bursts.size() >= 6 && DMR_L2GetDataTxState()->step_state == 5; });
            } else {
                air.RunToCompletion();
            }
            EXPECT_EQ(DMR_L2GetDataTxState()->send_sequence, c->sequence_after);
            if (c->result != 255) {
                ASSERT_EQ(Completions().size(), 1u);
                EXPECT_EQ(Completions()[0].status, c->result);
                EXPECT_TRUE(air.bursts.empty());
            } else {
                EXPECT_TRUE(Completions().empty());
                ASSERT_EQ(air.bursts.size(), 6u);
                const Header h = ReadHeader(air.bursts[0]);
                EXPECT_EQ(h.follow, 5);
                EXPECT_TRUE(h.full);
                EXPECT_EQ(h.sequence, c->sequence_after);
                EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 5u);
                EXPECT_EQ(DMR_L2GetDataTxState()->retries, 1u);
                DMR_L2Cancel(0, 1);
                RunCp();
            }
            DMR_L2DataTxReset();
        });
        EXPECT_FALSE(r.fatal);
        if (HasFailure()) {
            ADD_FAILURE() << "case: class " << c->class_type;
            return;
        }
    }
}

// N(S) lives from message to message: two acknowledged messages go with
// 0 and 1; resetting the sequence starts again at 0.
TEST(DmrL2DataTx, SendSequenceSurvivesMessagesUntilReset) {
    const Result r = OnDsp([] {
        Fresh();
        Air air;
        std::vector<uint8_t> sequences;
        for (int i = 0; i < 3; ++i) {
            if (i == 2) DMR_L2ResetDataSequence();
            air.Clear();
            SendAndWait(air);
            sequences.push_back(ReadHeader(air.bursts[0]).sequence);
            Respond(DMR_L2_RESP_ACK);
            air.RunToCompletion(static_cast<size_t>(i + 1));
        }
        EXPECT_EQ(sequences, (std::vector<uint8_t>{0, 1, 0}));
        EXPECT_EQ(DMR_L2GetDataRxState()->last_sequence, 255);
        DMR_L2DataTxReset();
    });
    EXPECT_FALSE(r.fatal);
}

// A third NACK (packet CRC or out of sequence) ends the message with 2:
// NACKs and time-outs share one count.
TEST(DmrL2DataTx, ThirdFailureOfAnyKindEndsTheMessage) {
    struct Case {
        std::vector<uint32_t> failures;  // response classes, 0 for a time-out
        uint32_t result;
    };
    static const Case kCases[] = {
        {{DMR_L2_RESP_NACK_CRC, DMR_L2_RESP_NACK_CRC, DMR_L2_RESP_NACK_CRC}, DMR_L2_STATUS_FAILED},
        {{0, DMR_L2_RESP_NACK_SEQUENCE, DMR_L2_RESP_NACK_SEQUENCE}, DMR_L2_STATUS_FAILED},
        {{DMR_L2_RESP_NACK_CRC, DMR_L2_RESP_NACK_SEQUENCE, 0}, DMR_L2_STATUS_NO_RESPONSE},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            Air air;
            SendAndWait(air);
            for (size_t i = 0; i < c->failures.size(); ++i) {
                air.Clear();
                if (c->failures[i] != 0) Respond(c->failures[i]);  // else the response timer runs out
                if (i + 1 < c->failures.size()) {
                    air.RunUntil(2500, [&air] {
                        return air.bursts.size() >= 6 && DMR_L2GetDataTxState()->step_state == 5;
                    });
                    EXPECT_EQ(air.bursts.size(), 6u) << i;
                    EXPECT_TRUE(Completions().empty()) << i;
                } else {
                    air.RunToCompletion();
                }
            }
            ASSERT_EQ(Completions().size(), 1u);
            EXPECT_EQ(Completions()[0].status, c->result);
            DMR_L2DataTxReset();
        });
        EXPECT_FALSE(r.fatal);
    }
}

// A selective ACK naming blocks 2 and 5 missing (of 6) resends exactly
// those, with F = 0 and blocks-to-follow 2; the CRC-32 goes only in the
// message's last block. A tenth SACK ends the message with 4.
TEST(DmrL2DataTx, SelectiveAckResendsTheMissingBlocksOnly) {
    const Result r = OnDsp([] {
        Fresh();
        Air air;
        // 55 bytes at rate 1/2 confirmed: 6 blocks (55 + 4 CRC in 60).
        Submit(Build(DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2, Payload(55)));
        air.RunToWait();
        ASSERT_EQ(air.bursts.size(), 7u);
        const std::vector<Sent> first = air.bursts;

        // Blocks 2 and 5 missing: bits 0, 1, 3, 4 set.
        air.Clear();
        Respond(DMR_L2_RESP_SACK, 0, {0x1B, 0, 0, 0, 0, 0, 0, 0});
        air.RunToWait();
        ASSERT_EQ(air.bursts.size(), 3u);
        const Header h = ReadHeader(air.bursts[0]);
        EXPECT_EQ(h.follow, 2);
        EXPECT_FALSE(h.full);
        for (unsigned i = 0; i < 2; ++i) {
            uint8_t serial = 0;
            EXPECT_TRUE(DMR_ConfirmedBlockValid(air.bursts[1 + i].bytes.data(), DMR_RATE_HALF, &serial));
            const unsigned want = i == 0 ? 2 : 5;
            EXPECT_EQ(serial, want);
            EXPECT_EQ(air.bursts[1 + i].bytes, first[1 + want].bytes);  // the same block, CRC-32 only in 5
        }
        EXPECT_EQ(DMR_L2GetDataTxState()->sack_passes, 1u);

        // Block 2 arrived, block 5 did not: only 5 again.
        air.Clear();
        Respond(DMR_L2_RESP_SACK, 0, {0x1F});
        air.RunToWait();
        ASSERT_EQ(air.bursts.size(), 2u);
        EXPECT_EQ(air.bursts[1].bytes, first[6].bytes);

        // More SACKs up to the tenth.
        for (int pass = 3; pass <= 9; ++pass) {
            Respond(DMR_L2_RESP_SACK, 0, {0x1F});
            air.RunToWait();
            ASSERT_TRUE(Completions().empty()) << pass;
        }
        Respond(DMR_L2_RESP_SACK, 0, {0x1F});
        air.RunToCompletion();
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_NO_RESPONSE);
        DMR_L2DataTxReset();
    });
    EXPECT_FALSE(r.fatal);
}

// A response is the message's only when it comes from the destination or
// is addressed to the sender; another keeps the wait. Outside the wait a
// response is dropped (its bitmap freed).
TEST(DmrL2DataTx, ResponsesOfOtherStationsAreNotTaken) {
    const Result r = OnDsp([] {
        Fresh();
        // Outside the wait: nothing happens.
        Respond(DMR_L2_RESP_SACK, 0, {0x01});
        RunCp();
        EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 0u);

        Air air;
        SendAndWait(air);
        air.Clear();
        Respond(DMR_L2_RESP_NACK_MEMORY, 0, {}, 0x000099, 0x000098);
        air.Idle(100);
        EXPECT_TRUE(Completions().empty());
        EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 5u);
        Respond(DMR_L2_RESP_ACK, 0, {}, 0x000099, kOwn);  // to this radio from a relay
        air.RunToCompletion();
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
        DMR_L2DataTxReset();
    });
    EXPECT_FALSE(r.fatal);
}

// A resend cannot go while a reception runs on the channel: the message
// fails with 2.
TEST(DmrL2DataTx, ResendDuringReceptionFails) {
    const Result r = OnDsp([] {
        Fresh();
        Air air;
        SendAndWait(air);
        // A confirmed data header from another station makes the data
        // receiver the current one while it waits for the blocks.
        DMR_DataHeaderFields f{};
        f.dpf = DMR_DPF_CONFIRMED;
        f.responseRequested = true;
        f.sap = DMR_SAP_IP;
        f.destination = DMR_L2GetOwnAddress();
        f.source = 0x000055;
        f.blocksToFollow = 3;
        f.fullMessage = true;
        DMR_L2Burst header{};
        header.type = DMR_L2_BURST_DH;
        DMR_BuildDataHeader(header.payload, &f);
        const DMR_L2BurstTime now{};
        DMR_L2ReceiveBurst(kWord, &now, &header);
        if (DMR_L2GetReceiveHandler() == nullptr) GTEST_SKIP() << "the data receiver does not take headers yet";
        air.Clear();
        Respond(DMR_L2_RESP_NACK_CRC);
        air.RunToCompletion();
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_FAILED);
        EXPECT_TRUE(air.bursts.empty());
        DMR_L2DataTxReset();
    });
    EXPECT_FALSE(r.fatal);
}

// In direct mode the blocks are followed by the data terminator carrying
// the addresses, F and N(S); a SACK resend's terminator has F = 0.
TEST(DmrL2DataTx, DirectModeClosesWithTheDataTerminator) {
    const Result r = OnDsp([] {
        Fresh(DMR_L2_MODE_DIRECT);
        Air air;
        Submit(Build(DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2, Payload(15)));
        air.RunToWait();
        ASSERT_EQ(air.bursts.size(), 4u);
        ASSERT_EQ(air.bursts[3].type, DMR_L2_BURST_TC);
        DMR_DataTerminatorFields f{};
        uint8_t word[12];
        std::memcpy(word, air.bursts[3].bytes.data(), sizeof word);
        ASSERT_EQ(DMR_RsDecode1209(word, DMR_RS_MASK_TERMINATOR), 1u);
        DMR_ParseDataTerminator(word, &f);
        EXPECT_EQ(f.destination, kPeer);
        EXPECT_EQ(f.source, kOwn);
        EXPECT_TRUE(f.responseRequested);
        EXPECT_TRUE(f.fullMessage);
        EXPECT_EQ(f.sendSequence, 0);
        EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 5u);

        air.Clear();
        Respond(DMR_L2_RESP_SACK, 0, {0x01});
        air.RunToWait();
        ASSERT_EQ(air.bursts.size(), 3u);
        std::memcpy(word, air.bursts[2].bytes.data(), sizeof word);
        ASSERT_EQ(DMR_RsDecode1209(word, DMR_RS_MASK_TERMINATOR), 1u);
        DMR_ParseDataTerminator(word, &f);
        EXPECT_FALSE(f.fullMessage);
        Respond(DMR_L2_RESP_ACK);
        air.RunToCompletion();
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
        DMR_L2DataTxReset();
    });
    EXPECT_FALSE(r.fatal);
}

// The step of types 3..9, 12, 15, 17: types 4 and 5 are unsupported
// (report 277, status 1); an abort ends a message at once with 9.
TEST(DmrL2DataTx, UnsupportedTypesAndAbort) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_L2Request four = Build(DMR_L2_SVC_DATA4, 0, Payload(4));
        EXPECT_EQ(DMR_L2DataStep(&four, DMR_L2_DL_NEW_WORK), DMR_L2_STATUS_UNSUPPORTED);
        EXPECT_TRUE(ErrorReported(277));
        UTIL_PbufFreeChain(four.payload.get());

        Air air;
        SendAndWait(air);
        const DMR_L2Request* current = DMR_L2CurrentRequest();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(DMR_L2Cancel(current->handle, 1), 0u);
        air.RunToCompletion();
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_CANCELLED);
        EXPECT_EQ(DMR_L2GetDataTxState()->step_state, 0u);
        air.Idle(1200);  // the response timer was stopped: nothing more
        EXPECT_EQ(Completions().size(), 1u);
        DMR_L2DataTxReset();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_l2_data_tx_test
