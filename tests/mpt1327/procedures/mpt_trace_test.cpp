// The MPT1327 codeword trace as the "MAP27 task" receives its lines: the
// names by kind and field, the hexadecimal part, the failure mark, the hunt
// filter, the gates and the text budget.
#include "mpt1327/procedures/mpt_trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "signalling/codeword/sig_codeword.h"
#include "system/syserr.h"
#include "tests/trunking/trk_fixture.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace mpt_trace_test {

namespace {

using Info = std::array<uint8_t, 6>;
using Word = std::array<uint8_t, 8>;

constexpr uint32_t kRx = MPT_TRACE_RECEIVED;
constexpr uint32_t kTx = MPT_TRACE_SENT;

// The gates: trace switch word, option byte D, length limit.
void Gates(uint16_t switches, uint8_t option_d, uint16_t limit) {
    TRK_SetTraceSwitches(switches);
    TRK_ClearOptionBitsD(0xFF);
    TRK_SetOptionBitsD(option_d);
    TRK_SetTraceLengthLimit(limit);
}
// Console tracing and the codeword trace on, the hunt filter as given.
void Open(bool filter = false, uint16_t limit = 81) {
    Gates(static_cast<uint16_t>(TRK_TRACE_CODEWORD | (filter ? TRK_TRACE_HUNT : 0)), TRK_OPTION_TRACE,
          limit);
}

trktest::TraceReader g_trace;

// A boot with the "MAP27 task" queue the lines pass through (no task
// threads) and the trace state as at start.
void OnTrace(std::function<void()> body) {
    const drvtest::Result r = drvtest::OnBoard([&body] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        MAP27_ResetForTest();
        g_trace.Restart();
        TRK_TraceResetForTest();
        TRK_StateResetForTest();
        Gates(0, 0, 0);
        SYSERR_ResetForTest();
        body();
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
}

// The template of a kind-table row.
Info Row(uint32_t row) {
    Info f{};
    std::memcpy(f.data(), MPT_CodewordDescriptors[row].match.pattern, 6);
    return f;
}

// Writes value into bits n..n+width-1 (bit 1 = most significant bit of the
// first byte).
Info With(Info f, uint32_t n, uint32_t width, uint32_t value) {
    for (uint32_t k = 0; k < width; ++k) {
        const uint32_t i = n - 1 + k;
        const auto mask = static_cast<uint8_t>(0x80u >> (i % 8));
        if ((value >> (width - 1 - k)) & 1u) {
            f[i / 8] = static_cast<uint8_t>(f[i / 8] | mask);
        } else {
            f[i / 8] = static_cast<uint8_t>(f[i / 8] & ~mask);
        }
    }
    return f;
}
Info Function(uint32_t row, uint32_t fn) { return With(Row(row), 28, 3, fn); }

// The whole codeword: information bytes and their check bits.
Word Codeword(const Info& f) {
    Word w{};
    std::memcpy(w.data(), f.data(), 6);
    const uint16_t check = SIG_CodewordCheckBits(f.data());
    w[6] = static_cast<uint8_t>(check >> 8);
    w[7] = static_cast<uint8_t>(check);
    return w;
}

std::string Hex(const uint8_t* b, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[b[i] >> 4];
        s += kDigits[b[i] & 15];
    }
    return s;
}

// Traces one codeword and returns the texts of the lines written.
std::vector<std::string> Trace(const Info& f, uint32_t direction, uint32_t failed = 0) {
    const Word w = Codeword(f);
    MPT_CodewordToText(w.data(), 8, direction, failed);
    return g_trace.Texts();
}

// The name a line gives the codeword (after "R " or "T " and the 16 digits).
std::string Name(const Info& f, uint32_t direction) {
    const std::vector<std::string> t = Trace(f, direction);
    if (t.size() != 1 || t[0].size() < 19) return "<no line>";
    return t[0].substr(19);
}

struct NameCase {
    const char* what;
    Info info;
    uint32_t direction;
    const char* name;
};

TEST(MptTrace, NamesOfTheKindTableRows) {
    // Each row's template as the table names it; rows that may be both
    // received and sent in both directions.
    const NameCase cases[] = {
        {"CCSC regional", Row(0), kRx, "DATA OR CCSC"},
        {"CCSC national", Row(1), kRx, "DATA OR CCSC"},
        {"GTC", Row(2), kRx, "GTC"},
        {"HEAD", Row(3), kRx, "HEAD"},
        {"HEAD sent", Row(3), kTx, "HEAD"},
        {"ALOHA", Row(4), kRx, "ALH"},
        {"ACK", Row(5), kRx, "ACK"},
        {"ACK sent", Row(5), kTx, "ACK"},
        {"AHY", Row(6), kRx, "AHY"},
        {"AHYX", Row(7), kRx, "AHYX"},
        {"AHYP", Row(8), kRx, "AHYP"},
        {"AHYQ", Row(9), kRx, "AHYQ"},
        {"AHYC", Row(10), kRx, "AHYC"},
        {"AHYI", Row(11), kRx, "AHYI"},
        {"AHYK", Row(12), kRx, "AHYK"},
        {"AHYL", Row(13), kRx, "AHYL"},
        {"MARK", Row(14), kRx, "MARK"},
        {"MAINT sent", Row(16), kTx, "MAINT PON"},
        {"CLEAR", Row(17), kRx, "CLEAR"},
        {"MOVE", Row(18), kRx, "MOVE"},
        {"BCAST announce", Row(19), kRx, "BCAST ANN CH."},
        {"BCAST withdraw", Row(20), kRx, "BCAST WITHD CH."},
        {"BCAST call parameters", Row(21), kRx, "BCAST CALL PARS"},
        {"BCAST registration", Row(22), kRx, "BCAST REG PARS"},
        {"BCAST adjacent site", Row(23), kRx, "BCAST ADJ SITE"},
        {"BCAST vote now", Row(24), kRx, "BCAST VOTE NOW"},
        {"BCAST vote now national", Row(25), kRx, "BCAST VOTE NOW"},
        {"channel offer", Row(26), kRx, "?"},
        {"level thresholds", Row(27), kRx, "?"},
        {"SITHN", Row(28), kRx, "SITHN"},
        {"SITHN sent", Row(28), kTx, "SITHN"},
        {"extended data", Row(29), kRx, "DATA OR CCSC"},
        {"extended data sent", Row(29), kTx, "DATA"},
        {"DACKDN", Row(30), kRx, "DACKDN"},
        {"DACKDN sent", Row(30), kTx, "DACKDN"},
        {"SACKDN", Row(31), kRx, "SACKDN"},
        {"SACKDN sent", Row(31), kTx, "SACKDN"},
        {"RQS", Row(32), kTx, "RQS"},
        {"RQX", Row(33), kTx, "RQX"},
        {"RQT", Row(34), kTx, "RQT"},
        {"RQE", Row(35), kTx, "RQE"},
        {"RQR", Row(36), kTx, "RQR"},
        {"RQQ", Row(37), kTx, "RQQ"},
        {"RQC", Row(38), kTx, "RQC"},
        {"SAMIS address", Row(39), kTx, "SAMIS ADDR or SER No."},
        {"SAMIS PSTN", Row(40), kTx, "SAMIS PSTN"},
        {"SAMIS PABX", Row(41), kTx, "SAMIS PABX"},
        {"SAMIS PABX serial", Row(42), kTx, "SAMIS PABX"},
        {"SAMIS by function", Row(43), kTx, "SAMIS ADDR or SER No."},
        {"short data", Row(44), kTx, "DATA"},
    };
    OnTrace([&] {
        Open();
        for (const NameCase& c : cases) EXPECT_EQ(Name(c.info, c.direction), c.name) << c.what;
    });
}

TEST(MptTrace, NamesByFunctionQualifierOperationAndDefinition) {
    std::vector<NameCase> cases;
    const char* aloha[] = {"ALH", "ALHS", "ALHD", "ALHE", "ALHR", "ALHX", "ALHF", "?"};
    const char* ahoy[] = {"AHY", "AHYI", "AHYX", "AHYK", "AHYL", "AHYP", "AHYQ", "AHYC"};
    const char* ack0[] = {"ACK", "ACKI ALERT", "ACKQ SYS.BUSY", "ACKX UNOB.", "ACKV NOT HOME", "ACKE", "ACKT", "ACKB"};
    const char* ack1[] = {"ACK", "ACKI INTERM.", "ACKQ ENGAGED", "ACKX SYS.BUSY", "ACKV ENGAGED", "ACKE", "ACKT", "ACKB"};
    // Sent: only functions 0, 1, 3, 4 and 7 of the acknowledgements, and no
    // request for function 1.
    const char* ack0_tx[] = {"ACK", "ACKI ALERT", "?", "ACKX UNOB.", "ACKV NOT HOME", "?", "?", "ACKB"};
    const char* ack1_tx[] = {"ACK", "ACKI INTERM.", "?", "ACKX SYS.BUSY", "ACKV ENGAGED", "?", "?", "ACKB"};
    const char* request[] = {"RQS", "?", "RQX", "RQT", "RQE", "RQR", "RQQ", "RQC"};
    for (uint32_t fn = 0; fn < 8; ++fn) {
        cases.push_back({"ALOHA function", Function(4, fn), kRx, aloha[fn]});
        cases.push_back({"AHY function", Function(6, fn), kRx, ahoy[fn]});
        cases.push_back({"ACK q0 function", With(Function(5, fn), 44, 1, 0), kRx, ack0[fn]});
        cases.push_back({"ACK q1 function", With(Function(5, fn), 44, 1, 1), kRx, ack1[fn]});
        cases.push_back({"ACK q0 sent function", With(Function(5, fn), 44, 1, 0), kTx, ack0_tx[fn]});
        cases.push_back({"ACK q1 sent function", With(Function(5, fn), 44, 1, 1), kTx, ack1_tx[fn]});
        cases.push_back({"request function", Function(6, fn), kTx, request[fn]});
    }
    // MAINT by operation (bits 41-43): received only 6 and 7, sent only 0..3.
    const char* maint_rx[] = {"?", "?", "?", "?", "?", "?", "MAINT CLEAR", "MAINT DIS.TX"};
    const char* maint_tx[] = {"MAINT PON", "MAINT POFF", "MAINT PER.", "MAINT DIS.", "?", "?", "?", "?"};
    for (uint32_t op = 0; op < 8; ++op) {
        cases.push_back({"MAINT operation", With(Row(15), 41, 3, op), kRx, maint_rx[op]});
        cases.push_back({"MAINT sent operation", With(Row(16), 41, 3, op), kTx, maint_tx[op]});
    }
    // BCAST by system definition (bits 2-6): 10 is the time-slot burst, 16
    // and every other unnamed one is "?".
    const NameCase more[] = {
        {"BCAST definition 10", With(Row(19), 2, 5, 10), kRx, "BCAST TS BURST"},
        {"BCAST definition 6", With(Row(19), 2, 5, 6), kRx, "?"},
        {"BCAST definition 16", With(Row(19), 2, 5, 16), kRx, "?"},
        {"BCAST definition 31", With(Row(19), 2, 5, 31), kRx, "?"},
        {"BCAST sent", Row(19), kTx, "?"},
        // Category 0 type 3 functions 5..7.
        {"type 3 function 5", Function(14, 5), kRx, "?"},
        {"type 3 function 7", Function(14, 7), kRx, "?"},
        // A GTC sent has no name; neither have the kinds only received.
        {"GTC sent", Row(2), kTx, "?"},
        {"CLEAR sent", Row(17), kTx, "?"},
        {"MARK sent", Row(14), kTx, "?"},
        {"ALOHA sent", Row(4), kTx, "?"},
        // SAMIS is named only when sent; category 1 with bit 26 is HEAD
        // either way, category 1 without it beyond function 2 is unnamed.
        {"SAMIS received", Row(39), kRx, "?"},
        {"SAMIS function 3", Function(39, 3), kTx, "?"},
        {"HEAD any function", Function(3, 7), kTx, "HEAD"},
        // Category 5 type 1 and the categories without names.
        {"category 5 type 1", With(Row(28), 26, 2, 1), kRx, "?"},
        {"category 2", With(Row(4), 23, 3, 2), kRx, "?"},
        {"category 7", With(Row(4), 23, 3, 7), kTx, "?"},
        // Data codewords whatever their bits.
        {"data", Info{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kRx, "DATA OR CCSC"},
        {"data sent", Info{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kTx, "DATA"},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    OnTrace([&] {
        Open();
        for (const NameCase& c : cases) {
            EXPECT_EQ(Name(c.info, c.direction), c.name)
                << c.what << " " << Hex(c.info.data(), 6) << " direction " << c.direction;
        }
    });
}

TEST(MptTrace, DirectionHexDigitsAndFailureMark) {
    OnTrace([] {
        Open();
        const Info alhs = Function(4, 1);
        const Word w = Codeword(alhs);
        const std::string hex = Hex(w.data(), 8);
        ASSERT_EQ(hex.size(), 16u);

        // The whole line: prefix, time stamp, direction, 16 lower-case
        // digits high nibble first, the name, line end.
        MPT_CodewordToText(w.data(), 8, kRx, 0);
        char head[TRK_TRACE_HEAD_BYTES];
        TRK_FormatTraceLine(head);
        EXPECT_EQ(g_trace.Lines(), std::vector<std::string>{std::string(head, sizeof head) + "R " + hex + " ALHS \r"});

        // A received codeword that failed its check: " c" before the name.
        EXPECT_EQ(Trace(alhs, kRx, 1), std::vector<std::string>{"R " + hex + " c ALHS"});
        // A sent one never has it; any direction but 1 reads as received.
        EXPECT_EQ(Trace(Function(5, 0), kTx, 1), std::vector<std::string>{"T " + Hex(Codeword(Function(5, 0)).data(), 8) + " ACK"});
        EXPECT_EQ(Trace(alhs, 7, 1), std::vector<std::string>{"R " + hex + " c ALHS"});

        // Fewer bytes: two digits each; the name reads missing bytes as 0.
        MPT_CodewordToText(w.data(), 3, kRx, 0);
        EXPECT_EQ(g_trace.Texts(), std::vector<std::string>{"R " + hex.substr(0, 6) + " ALH"});
        MPT_CodewordToText(nullptr, 8, kRx, 0);
        EXPECT_TRUE(g_trace.Texts().empty());
    });
}

TEST(MptTrace, HuntFilterLeavesOutPlainAlohasBroadcastsAndSystemCodewords) {
    struct Case {
        const char* what;
        Info info;
        uint32_t direction;
        bool traced_filtered;
    };
    const Case cases[] = {
        {"ALH", Function(4, 0), kRx, false},
        {"ALH sent", Function(4, 0), kTx, false},
        {"ALHS", Function(4, 1), kRx, true},
        {"ALHF", Function(4, 6), kRx, true},
        {"BCAST", Row(19), kRx, false},
        {"BCAST definition 16", Row(26), kRx, false},
        {"BCAST vote now", Row(24), kRx, false},
        {"MARK", Row(14), kRx, true},
        {"CLEAR", Row(17), kRx, true},
        {"GTC", Row(2), kRx, true},
        {"GTC with ALH bits", With(Function(4, 0), 22, 1, 0), kRx, true},
        {"HEAD", Row(3), kRx, true},
        {"CCSC", Row(0), kRx, false},
        {"data ending AA AA", Info{0x12, 0x34, 0x56, 0x78, 0xAA, 0xAA}, kRx, false},
        {"data ending AA AB", Info{0x12, 0x34, 0x56, 0x78, 0xAA, 0xAB}, kRx, true},
        {"data ending AB AA", Info{0x12, 0x34, 0x56, 0x78, 0xAB, 0xAA}, kRx, true},
    };
    OnTrace([&] {
        for (const Case& c : cases) {
            Open(false);
            EXPECT_EQ(Trace(c.info, c.direction).size(), 1u) << c.what << " without the filter";
            Open(true);
            EXPECT_EQ(Trace(c.info, c.direction).size(), c.traced_filtered ? 1u : 0u) << c.what << " filtered";
        }
    });
}

TEST(MptTrace, GatesAndLengthLimit) {
    OnTrace([] {
        const Info alhs = Function(4, 1);
        // "R " + 16 digits + " ALHS" after the 12-character head, then " \r".
        constexpr uint16_t kLength = 12 + 2 + 16 + 5 + 2;

        // No line without both console tracing and the codeword switch;
        // the other switches do not stand in for the codeword switch.
        Gates(TRK_TRACE_CODEWORD, 0, 81);
        EXPECT_TRUE(Trace(alhs, kRx).empty());
        Gates(static_cast<uint16_t>(0xFFFF & ~TRK_TRACE_CODEWORD), TRK_OPTION_TRACE, 81);
        EXPECT_TRUE(Trace(alhs, kRx).empty());

        // The length limit: a line of exactly the limit is written, one
        // character over it is dropped; no limit set writes nothing.
        Open(false, kLength);
        EXPECT_EQ(Trace(alhs, kRx).size(), 1u);
        Open(false, kLength - 1);
        EXPECT_TRUE(Trace(alhs, kRx).empty());
        EXPECT_EQ(Trace(alhs, kRx, 1).size(), 0u);  // " c" makes it longer still
        Open(false, 0);
        EXPECT_TRUE(Trace(alhs, kRx).empty());
        // A limit above 81 still lets every line through.
        Open(false, 0xFFFF);
        EXPECT_EQ(Trace(alhs, kRx).size(), 1u);
    });
}

TEST(MptTrace, TextStaysWithinItsBudget) {
    OnTrace([] {
        Open(false, 81);
        std::array<uint8_t, 40> bytes{};
        const Info alhs = Function(4, 1);
        std::memcpy(bytes.data(), alhs.data(), 6);
        for (size_t i = 6; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x11 * (i % 16));
        const std::string hex = Hex(bytes.data(), bytes.size());

        struct Case {
            uint32_t count;
            uint32_t failed;
            std::string text;
        };
        // 67 characters: "R ", as many whole bytes as fit, " c" when two
        // remain, the space and as much of the name as is left.
        const Case cases[] = {
            {29, 1, "R " + hex.substr(0, 58) + " c ALHS"},  // 2 + 58 + 2 + 5 = 67
            {30, 0, "R " + hex.substr(0, 60) + " ALHS"},    // 2 + 60 + 5 = 67
            {30, 1, "R " + hex.substr(0, 60) + " c AL"},    // name cut to the budget
            {31, 1, "R " + hex.substr(0, 62) + " c "},      // the space fits, no name
            {32, 0, "R " + hex.substr(0, 64) + " "},        // only the space fits
            {40, 1, "R " + hex.substr(0, 64) + " "},        // the digits stop at the budget
        };
        for (const Case& c : cases) {
            MPT_CodewordToText(bytes.data(), c.count, kRx, c.failed);
            const std::vector<std::string> lines = g_trace.Lines();
            ASSERT_EQ(lines.size(), 1u) << c.count;
            EXPECT_LE(lines[0].size(), TRK_TRACE_MAX_LINE);
            EXPECT_EQ(trktest::TraceText(lines[0]), c.text) << c.count << " failed " << c.failed;
        }
    });
}

}  // namespace

}  // namespace mpt_trace_test
