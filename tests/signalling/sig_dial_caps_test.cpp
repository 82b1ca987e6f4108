// Dial capabilities from the configuration (the records by system kind and
// the appended DTMF-call and third-system records), an index without a
// channel, what a channel change publishes, and the dial operations' 0x283E
// requests with the number check that cannot wrap.
#include "signalling/dial/sig_dial_caps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/callproc/transmit/tx_support.h"
#include "pers/pers_requests.h"
#include "pers/pers_capabilities.h"
#include "radio_hw/rf_support.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"

namespace sig_dial_caps_test {

namespace {

using namespace txtest;

// The default configuration's network 0 made a DTMF network (kind 2, DTMF
// detail 0, tone option 3) whose key 5 names a DTMF profile with the dial
// flag, and with the third system's flag.
rftest::Db0 DtmfNetwork() {
    rftest::Db0 db(1);
    db.Set(0x011526, 0, {2}).Set(0x011522, 0, {0}).Set(0x014006, 0, {3});
    db.Set(0x011525, 0, {5}).Entries(0x43, 1).Set(0x014300, 0, {5}).Set(0x014303, 0, {1});
    db.Set(0x011574, 0, {1});
    return db;
}

struct Expected {
    uint32_t type, method;
    SIG_DialOp* dial;
    uint8_t max_digits;
    uint32_t option, stages;
};

void ExpectRecords(const SIG_DialCapability* r, uint32_t count, const std::vector<Expected>& e, const char* what) {
    ASSERT_EQ(count, e.size()) << what;
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(r[i].type, e[i].type) << what << " " << i;
        EXPECT_EQ(r[i].method, e[i].method) << what << " " << i;
        EXPECT_EQ(r[i].dial, e[i].dial != nullptr ? OS_FnToU32(e[i].dial) : 0u) << what << " " << i;
        EXPECT_EQ(r[i].maxDigits, e[i].max_digits) << what << " " << i;
        EXPECT_EQ(r[i].option, e[i].option) << what << " " << i;
        EXPECT_EQ(r[i].stages, e[i].stages) << what << " " << i;
    }
}

TEST(SigDialCaps, RecordsFollowTheSystemKindAndTheEntryFlags) {
    const Result r = OnTx([] {
        StartTransmitSide();
        SIG_DialCapability rec[SIG_DIAL_RECORDS];
        // Default: network 1 is DMR (kind 6, dialling allowed) without the
        // flags; network 0 is analog without a dialling system.
        rftest::Db0(1).Load();
        ExpectRecords(rec, SIG_FillCapabilities(1, rec), {{1, 4, SIG_DialNumber, 8, 0, 1}}, "kind 6");
        EXPECT_EQ(SIG_FillCapabilities(0, rec), 0u);

        DtmfNetwork().Load();
        ExpectRecords(rec, SIG_FillCapabilities(0, rec),
                      {{1, 1, SIG_DialTone, 0, 3, 1}, {2, 0, SIG_DialType2, 32, 0, 1}, {3, 1, SIG_DialType3, 34, 1, 1}},
                      "DTMF network");
        // Without dialling permission the system record goes; the others stay in order.
        DtmfNetwork().Set(0x014004, 0, {0}).Load();
        ExpectRecords(rec, SIG_FillCapabilities(0, rec),
                      {{2, 0, SIG_DialType2, 32, 0, 1}, {3, 1, SIG_DialType3, 34, 1, 1}}, "no permission");
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(SigDialCaps, AnIndexWithoutAChannelGivesNoRecordsAndAClearedArray) {
    const Result r = OnTx([] {
        StartTransmitSide();
        rftest::Db0(1).Load();
        SIG_DialCapability rec[SIG_DIAL_RECORDS];
        std::memset(rec, 0xAA, sizeof rec);
        EXPECT_EQ(SIG_FillCapabilitiesForIndex(0xFFFF, rec), 0u);
        const std::vector<uint8_t> zeros(sizeof rec, 0);
        EXPECT_EQ(std::memcmp(rec, zeros.data(), sizeof rec), 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(SigDialCaps, PublishingAChannelHandsRecordsAndCallParameters) {
    const Result r = OnTx([] {
        StartTransmitSide();
        DtmfNetwork().Set(0x011572, 0, {9}).Set(0x011579, 0, {1}).Load();
        PERS_CapabilityResetForTest();
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        SIG_PublishChannel(0, 77, 1);
        // 0x1C40: the record count, then pairs {method, type}; 0x1C46: 0x11572
        // set, flag 0x11574, flag 0x14303, flag 0x14306, 0x11578 + 2 x 0x11579.
        auto take = [] {
            std::vector<std::vector<uint8_t>> c40, c46;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                const auto* p = reinterpret_cast<const uint8_t*>(m);
                if (m->number == PERS_MSG_1C40) c40.emplace_back(p, p + m->length);
                if (m->number == PERS_MSG_1C46) c46.emplace_back(p, p + m->length);
            });
            return std::make_pair(c40, c46);
        };
        auto [c40, c46] = take();
        ASSERT_EQ(c40.size(), 1u);
        ASSERT_EQ(c46.size(), 1u);
        const PERS_CapabilityState* log = PERS_CapabilityGetState();
        EXPECT_EQ(log->updates, 1u);
        EXPECT_EQ(log->last_count, 3u);
        EXPECT_EQ(c40[0][12], 3);
        SIG_DialCapability rec[SIG_DIAL_RECORDS];
        ASSERT_EQ(SIG_FillCapabilities(0, rec), 3u);
        EXPECT_EQ(be::Get32(c40[0].data() + 16), rec[0].method);
        EXPECT_EQ(be::Get32(c40[0].data() + 20), rec[0].type);
        EXPECT_EQ(std::vector<uint8_t>(c46[0].begin() + 12, c46[0].begin() + 20),
                  (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 2}));
        EXPECT_EQ(log->update_words[0], 77u);
        EXPECT_EQ(log->update_words[2], 1u);

        SIG_PublishChannel(0xFFFF, 0, 0);  // no channel: no records, all parameters 0
        std::tie(c40, c46) = take();
        EXPECT_EQ(log->last_count, 0u);
        ASSERT_EQ(c40.size(), 1u);
        EXPECT_EQ(c40[0][12], 0);
        ASSERT_EQ(c46.size(), 1u);
        EXPECT_EQ(c46[0][12], 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The dial operations: a number must be 1..0xFFFCDF in decimal digits (a
// long text does not wrap round to a small value); a posted request has
// the fixed layout with its unlisted bytes 0.
TEST(SigDialCaps, DialOperationsCheckTheNumberAndPostTheRequest) {
    const Result r = OnTx([] {
        StartTransmitSide();
        const struct {
            const char* text;
            uint32_t result;
        } numbers[] = {
            {"16776415", SIG_DIAL_POSTED},  {"1", SIG_DIAL_POSTED},         {"000042", SIG_DIAL_POSTED},
            {"16776416", SIG_DIAL_REFUSED}, {"0", SIG_DIAL_REFUSED},        {"", SIG_DIAL_REFUSED},
            {"12a", SIG_DIAL_REFUSED},      {"4294967297", SIG_DIAL_REFUSED}, {"99999999999999999999", SIG_DIAL_REFUSED},
        };
        for (const auto& n : numbers) {
            g_pers_bytes.clear();
            EXPECT_EQ(SIG_DialNumber(3, n.text, 4, 0, 0, 0, 0, 5, 0, 0), n.result) << n.text;
            Pass(0);
            EXPECT_EQ(g_pers_bytes.size(), n.result == SIG_DIAL_POSTED ? 1u : 0u) << n.text;
        }
        EXPECT_EQ(SIG_DialNumber(3, nullptr, 0, 0, 0, 0, 0, 0, 0, 0), SIG_DIAL_REFUSED);

        g_pers_bytes.clear();
        EXPECT_EQ(SIG_DialTone(0x1234, "A*9", 6, 0, 0, 0, 0, 2, 0, 0), SIG_DIAL_POSTED);
        Pass(0);
        ASSERT_EQ(g_pers_bytes.size(), 1u);
        std::vector<uint8_t> expected(SIG_DIAL_MSG_BYTES, 0);
        expected[SIG_DIAL_AT_NODE] = OS_GetLocalNodeId();
        expected[SIG_DIAL_AT_TONE_NODE] = OS_GetLocalNodeId();
        be::Put16(expected.data() + SIG_DIAL_AT_ID, 0x1234);
        expected[SIG_DIAL_AT_LENGTH] = 3;
        std::memcpy(expected.data() + SIG_DIAL_AT_TEXT, "A*9", 3);
        be::Put32(expected.data() + SIG_DIAL_AT_METHOD, 1);
        expected[SIG_DIAL_AT_OPTION] = 2;
        expected[SIG_DIAL_AT_ARGUMENT] = 6;
        const std::vector<uint8_t>& got = g_pers_bytes[0];
        const auto* header = reinterpret_cast<const OS_Message*>(got.data());
        EXPECT_EQ(header->number, SIG_MSG_DIAL);
        ASSERT_EQ(got.size(), SIG_DIAL_MSG_BYTES);
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + 8, got.end()),
                  std::vector<uint8_t>(expected.begin() + 8, expected.end()));

        // A text longer than a request holds is refused, not cut.
        const std::string longest(SIG_DIAL_TEXT_MAX, '7'), too_long(SIG_DIAL_TEXT_MAX + 1, '7');
        EXPECT_EQ(SIG_DialType2(1, longest.c_str(), 0, 0, 0, 0, 0, 0, 0, 0), SIG_DIAL_POSTED);
        EXPECT_EQ(SIG_DialType2(1, too_long.c_str(), 0, 0, 0, 0, 0, 0, 0, 0), SIG_DIAL_REFUSED);
        g_pers_bytes.clear();
        Pass(0);
        ASSERT_EQ(g_pers_bytes.size(), 1u);
        EXPECT_EQ(g_pers_bytes[0][SIG_DIAL_AT_LENGTH], SIG_DIAL_TEXT_MAX);
        EXPECT_EQ(g_pers_bytes[0][SIG_DIAL_AT_TEXT + SIG_DIAL_TEXT_MAX], 0u);  // terminated
        EXPECT_EQ(be::Get32(g_pers_bytes[0].data() + SIG_DIAL_AT_METHOD), 2u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A dial request 0x1C3C (172 bytes, as the MMI and the API build it):
// address block {node, sub-address, own node, 0}, u16 channel index at 12,
// u32 dial kind at 16, request code at 20, text length at 21, the call
// option at 30 and the text from 31.
std::vector<uint8_t> DialRequest(uint16_t index, uint32_t kind, uint8_t code, uint8_t option, const char* text) {
    std::vector<uint8_t> m(172, 0);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{172, SIG_MSG_CAPS_REPLY, OS_MSG_KIND_QUEUED};
    m[8] = 4;
    m[9] = 2;
    m[10] = OS_GetLocalNodeId();
    be::Put16(m.data() + 12, index);
    be::Put32(m.data() + 16, kind);
    m[20] = code;
    m[21] = static_cast<uint8_t>(std::strlen(text));
    m[30] = option;
    std::memcpy(m.data() + 31, text, std::strlen(text));
    return m;
}

// The capability reply dials with the record whose method is the request's
// dial kind, for the channel the request names (the u16 at 12), and answers
// the requester with 0x1C3D {request code, result}: 11 when the operation
// posted its 0x283E, 12 when it refused the number, 0 when no record of the
// channel has that method (no channel, a channel without dial capabilities,
// another kind). Default configuration: channels 0..3 are the analog network
// without a dialling system, 4..7 the DMR network (method 4, unit numbers).
TEST(SigDialCaps, ADialRequestRunsTheMatchingRecordAndIsAnswered) {
    const Result r = OnTx([] {
        StartTransmitSide();
        const struct {
            bool dtmf;  // the analog network made a DTMF network
            uint16_t index;
            uint32_t kind;
            const char* text;
            uint32_t result;
            uint32_t method;  // of the posted 0x283E (0: none posted)
        } cases[] = {
            {false, 4, 4, "2001", SIG_DIAL_POSTED, 1},
            {false, 7, 4, "16776415", SIG_DIAL_POSTED, 1},
            {false, 4, 4, "0", SIG_DIAL_REFUSED, 0},
            {false, 4, 4, "20a1", SIG_DIAL_REFUSED, 0},
            {false, 4, 1, "2001", 0, 0},        // no DTMF record on the DMR channel
            {false, 0xFFFF, 4, "2001", 0, 0},   // the request names no channel
            {false, 1, 4, "2001", 0, 0},        // analog channel without dial capabilities
            {false, 8, 4, "2001", 0, 0},        // past the channel table
            {true, 1, 1, "12#", SIG_DIAL_POSTED, 1},  // the system's DTMF record first
            {true, 1, 0, "12#", SIG_DIAL_POSTED, 2},  // the DTMF-call record
            {true, 1, 4, "12", 0, 0},
        };
        for (const auto& c : cases) {
            (c.dtmf ? DtmfNetwork() : rftest::Db0(1)).Load();
            const std::string what = std::string(c.text) + " on " + std::to_string(c.index) + " kind " +
                                     std::to_string(c.kind);
            std::vector<uint8_t> request = DialRequest(c.index, c.kind, 9, 3, c.text);
            Pass(0);
            g_pers_bytes.clear();
            SIG_HandleCapsReply(reinterpret_cast<const OS_Message*>(request.data()));
            Pass(0);
            std::vector<std::vector<uint8_t>> dials, answers;
            for (const auto& m : g_pers_bytes) {
                const uint16_t number = reinterpret_cast<const OS_Message*>(m.data())->number;
                if (number == SIG_MSG_DIAL) dials.push_back(m);
                if (number == PERS_MSG_HANDLER_REPLY) answers.push_back(m);
            }
            ASSERT_EQ(answers.size(), 1u) << what;
            EXPECT_EQ(answers[0][8], 4) << what;  // to the requester
            EXPECT_EQ(answers[0][9], 2) << what;
            EXPECT_EQ(answers[0][12], 9) << what;  // its request code
            EXPECT_EQ(be::Get32(answers[0].data() + 16), c.result) << what;
            ASSERT_EQ(dials.size(), c.method != 0 ? 1u : 0u) << what;
            if (c.method == 0) continue;
            EXPECT_EQ(be::Get16(dials[0].data() + SIG_DIAL_AT_ID), c.index) << what;
            EXPECT_EQ(dials[0][SIG_DIAL_AT_LENGTH], std::strlen(c.text)) << what;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(dials[0].data() + SIG_DIAL_AT_TEXT)), c.text) << what;
            EXPECT_EQ(be::Get32(dials[0].data() + SIG_DIAL_AT_METHOD), c.method) << what;
            EXPECT_EQ(dials[0][SIG_DIAL_AT_ARGUMENT], 9) << what;  // the request code
            // A unit number carries no call option; the DTMF operations the request's.
            EXPECT_EQ(dials[0][SIG_DIAL_AT_OPTION], c.dtmf ? 3 : 0) << what;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// An entry-mode request 0x1C3E (u16 channel index at 12, u32 entry class at
// 16, byte at 20) is answered with 0x1C3F carrying the channel's record of
// that type: byte 12 the request's byte at 20, byte 13 its method (the dial kind the MMI's next dial carries), from byte
// 16 the record's fields after its dial operation. No record of that type,
// or no channel, gives no answer.
TEST(SigDialCaps, AnEntryModeRequestIsAnsweredWithTheRecordOfItsType) {
    const Result r = OnTx([] {
        StartTransmitSide();
        const struct {
            bool dtmf;
            uint16_t index;
            uint32_t cls;
            uint8_t at20;  // the request's byte at 20, the answer's first byte
            int method;    // of the 0x1C3F (-1: none sent)
        } cases[] = {
            {false, 4, 1, 0, 4},        // the DMR channel's unit-number record
            {true, 1, 1, 0, 1},         // the DTMF system's record
            {true, 1, 2, 7, 0},         // the DTMF-call record
            {true, 1, 3, 0, 1},         // the third system's record
            {true, 1, 4, 0, -1},        // no record of that type
            {false, 4, 2, 0, -1},
            {false, 0xFFFF, 1, 0, -1},  // no channel
            {false, 1, 1, 0, -1},       // an analog channel without dial capabilities
        };
        for (const auto& c : cases) {
            (c.dtmf ? DtmfNetwork() : rftest::Db0(1)).Load();
            const std::string what = std::to_string(c.index) + " class " + std::to_string(c.cls);
            std::vector<uint8_t> request(24, 0);
            *reinterpret_cast<OS_Message*>(request.data()) = OS_Message{24, SIG_MSG_CAPS_UPDATE, OS_MSG_KIND_QUEUED};
            request[8] = OS_GetLocalNodeId();
            request[10] = OS_GetLocalNodeId();
            be::Put16(request.data() + 12, c.index);
            be::Put32(request.data() + 16, c.cls);
            request[20] = c.at20;
            request[23] = 0x5A;  // padding after the byte, never read
            Pass(0);
            g_pers_bytes.clear();
            SIG_HandleCapsUpdate(reinterpret_cast<const OS_Message*>(request.data()));
            Pass(0);
            std::vector<std::vector<uint8_t>> answers;
            for (const auto& m : g_pers_bytes) {
                if (reinterpret_cast<const OS_Message*>(m.data())->number == PERS_MSG_HANDLER_RECORD) answers.push_back(m);
            }
            ASSERT_EQ(answers.size(), c.method < 0 ? 0u : 1u) << what;
            if (c.method < 0) continue;
            ASSERT_EQ(answers[0].size(), 100u) << what;
            EXPECT_EQ(answers[0][12], c.at20) << what;
            EXPECT_EQ(answers[0][13], c.method) << what;
            SIG_DialCapability rec[SIG_DIAL_RECORDS];
            uint32_t n = SIG_FillCapabilitiesForIndex(c.index, rec);
            const SIG_DialCapability* mine = nullptr;
            for (uint32_t i = 0; i < n; ++i) {
                if (rec[i].type == c.cls) mine = &rec[i];
            }
            ASSERT_NE(mine, nullptr) << what;
            EXPECT_EQ(0, std::memcmp(answers[0].data() + 16, reinterpret_cast<const uint8_t*>(mine) + 12, 84)) << what;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(SigDialCaps, DigitClassesMarkTheFirstDigitOnce) {
    const struct {
        uint32_t code;
        uint8_t first;
        uint32_t cls;
        uint8_t first_after;
    } cases[] = {
        {5, 1, 2, 0}, {14, 1, 3, 0}, {15, 0, 1, 0}, {0, 0, 0, 0}, {16, 1, 4, 1}, {200, 0, 4, 0},
    };
    for (const auto& c : cases) {
        uint8_t first = c.first;
        EXPECT_EQ(SIG_ClassifyDigit(c.code, &first), c.cls) << c.code;
        EXPECT_EQ(first, c.first_after) << c.code;
    }
}

}  // namespace

}  // namespace sig_dial_caps_test
