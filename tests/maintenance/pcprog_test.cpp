// The serial programming protocol over a fake port bound by the port
// manager: decoding of text and binary lines, answer frames, error answers
// and the prompt, block sequences, streamed reads of tables and the
// information records, CRCs, the write lock, the key store and
// authentication.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/shutdown/cp_shutdown.h"
#include "drivers/hal_keystore.h"
#include "maintenance/pcprog.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_callafter.h"
#include "system/os_identity.h"
#include "system/util_crc.h"
#include "system/util_standin_log.h"
#include "system/util_tea.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/support/fake_port.h"

namespace pcprog_test {

namespace {

using fakeport::FakePort;
using Bytes = std::vector<uint8_t>;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string Hex(const Bytes& b) {
    static const char k[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += k[x >> 4];
        s += k[x & 15];
    }
    return s;
}

uint8_t Neg(const Bytes& b, uint8_t start = 0) {
    uint8_t sum = start;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    return static_cast<uint8_t>(-sum);
}

// The protocol on port `index` of the port manager, with database 1 holding
// two small tables (0x10 with a prefixed array field, 0x20) and its
// identity table.
class Prog : public dbtest::DbFixture {
protected:
    FakePort port;

    void Open(uint32_t index) {
        PORTMGR_ResetForTest();
        PCPROG_ResetForTest();
        HAL_KeyStoreResetForTest();
        STANDIN_Reset();
        fakeport::InitFake(&port, index);
        PORTMGR_TestSetPort(index, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(index, PCPROG_FUNCTION, &PCPROG_ServiceOps);
        Take();
    }
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        auto& t = b.AddTable(0x10, 2, {{8, 1}, {4, 3, 1}});
        t.Set(0, 0, 0, 0xAB).SetArray(1, 0, {1, 2}).Set(0, 1, 0, 0xCD);
        b.AddTable(0x20, 1, {{16, 1}}).Set(0, 0, 0, 0x1234);
        b.AddIdentity();
        ASSERT_TRUE(Load(b));
    }
    // The body on a kernel boot in virtual time, the protocol open on port 0.
    void Run(const std::function<void()>& body) {
        const auto r = drvtest::OnBoard([&] {
            boardstart::InitTaskQueue(OS_TASK_FS_CLIENT);
            OS_CallAfterInit();
            OS_SetFactorySerial(12345678);
            Open(0);
            body();
            PORTMGR_ResetForTest();
            PCPROG_ResetForTest();
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
    void TearDown() override {
        HAL_KeyStoreResetForTest();
        PCPROG_SetWriteLock(false);
        DbFixture::TearDown();
    }

    // Runs what the "FS_CLIENT task" has queued and fires the port's
    // notices until nothing more happens; returns what was written.
    Bytes Take() {
        for (int round = 0; round < 1000; ++round) {
            const unsigned n = drvtest::TakeMessages(OS_TASK_FS_CLIENT, [](OS_Message*) {});
            if (n == 0 && !fakeport::FireNextNotice(&port)) break;
        }
        Bytes out = port.written;
        port.written.clear();
        return out;
    }
    Bytes Send(const Bytes& line) {
        port.rx.insert(port.rx.end(), line.begin(), line.end());
        return Take();
    }
    std::string Text(const std::string& line) { return Str(Send(Bytes(line.begin(), line.end()))); }
    std::string Line(const std::string& line) { return Text(line + "\r"); }
    // A binary line: code and payload, special bytes escaped, CR.
    Bytes Binary(const Bytes& bytes) {
        Bytes line;
        for (uint8_t b : bytes) {
            if (b == 0x0D || b == 0x10 || b == 0x3E || b == 0x5E) line.push_back(0x10);
            line.push_back(b);
        }
        line.push_back(0x0D);
        return Send(line);
    }
    // The streamed blocks of a binary read: each frame's data unescaped,
    // checksum and CR removed; the rest must be the prompt.
    std::vector<Bytes> Frames(const Bytes& out) {
        std::vector<Bytes> frames;
        Bytes cur;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == 0x10) {
                cur.push_back(out[++i]);
            } else if (out[i] == 0x0D) {
                frames.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(out[i]);
            }
        }
        EXPECT_EQ(cur, Bytes{'>'});
        return frames;
    }
};

TEST_F(Prog, OpenWritesThePromptAndTheTableDecidesTheCommand) {
    Run([&] {
        PORTMGR_ResetForTest();
        PCPROG_ResetForTest();
        fakeport::InitFake(&port, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(0, PCPROG_FUNCTION, &PCPROG_ServiceOps);
        EXPECT_EQ(Str(Take()), ">");
        ASSERT_NE(PCPROG_GetSession(), nullptr);
        EXPECT_FALSE(PCPROG_GetSession()->internal_link);

        struct Case {
            const char* line;
            std::string answer;
        };
        const Case cases[] = {
            {"", ">"},                  // empty line: the prompt only
            {"va", "{C01}\r>"},           // no row: "van" needs 3 characters
            {"zz", "{C01}\r>"},
            {"r0", "{C05}\r>"},           // shorter than the row's minimum
            {"ar0", "{C05}\r>"},          // odd number of hex characters
            {"p0300", "{C08}\r>"},        // longer than the row's maximum
            {"p04", "{C14}\r>"},
            {"x01000000000000", "{C12}\r>"},  // pseudo-tables have no range
            {"x10000000020000", "{C12}\r>"},  // last record beyond the table
            {"x10000100010001", ">"},
            {"st01000000010100", "{C01}\r>"},  // the key store only over the internal link
            {"cre03AABB", "{C05}\r>"},         // payload must be n + 2 bytes
            {"cre03AABBCC", "{C07}\r>"},       // no update session
            {"d07", "{C22}\r>"},               // a foreign platform
            {"d01", ">"},
            {"g0000E100", "{C02}\r>"},          // 57600 with a wrong checksum
            {"g0000E1001F", "{C12}\r>"},        // 57600 with its checksum: unsupported rate
            {"g8000E100", "{C12}\r>"},          // no checksum needed with bit 7
        };
        for (const Case& c : cases) {
            EXPECT_EQ(Line(c.line), c.answer) << c.line;
        }
        // "varm" wins over "var" by the table order ("var" would want 7
        // characters); without the DSP's link the slot store is out of reach.
        EXPECT_EQ(Line("varm"), "{C30}\r>");
        EXPECT_EQ(Line("van"), "0000" + Hex({0}) + "\r>");
        // Text answers are hex pairs and the checksum of the data.
        const Bytes ld = {0x00, 0x04, 0x01, 0xFF, 0x00, 0xFF};
        EXPECT_EQ(Line("ld"), Hex(ld) + Hex({Neg(ld)}) + "\r>");
    });
}

TEST_F(Prog, LowerCaseHexIsTakenWithoutCheck) {
    Run([&] {
        // "4B00" is 19200; "4b00" decodes 'b' as 98 - 55 and gives another,
        // unsupported rate.
        EXPECT_EQ(Line("g80004B00"), ">");
        EXPECT_EQ(Line("g80004b00"), "{C12}\r>");
    });
}

TEST_F(Prog, BinaryLinesAnswersAndEscapes) {
    Run([&] {
        // "ld": 161, the data, the checksum over code and data.
        const Bytes ld = {0xA1, 0x00, 0x04, 0x01, 0xFF, 0x00, 0xFF};
        Bytes expected = ld;
        expected.push_back(Neg(ld));
        expected.push_back(0x0D);
        expected.push_back('>');
        EXPECT_EQ(Binary({144}), expected);
        // A CR after DLE is data: "p" with database 13 answers 14 in binary form.
        const Bytes err = {0xA2, 14};
        EXPECT_EQ(Binary({145, 0x0D}), (Bytes{0xA2, 14, Neg(err), 0x0D, '>'}));
        // Binary lengths against the row: "p" takes 2 bytes.
        EXPECT_EQ(Binary({145}), (Bytes{0xA2, 5, Neg({0xA2, 5}), 0x0D, '>'}));
        EXPECT_EQ(Binary({145, 1, 2}), (Bytes{0xA2, 8, Neg({0xA2, 8}), 0x0D, '>'}));
        EXPECT_EQ(Binary({0xC0}), (Bytes{0xA2, 1, Neg({0xA2, 1}), 0x0D, '>'}));

        // An answer holding '>' carries it escaped; the checksum is escaped too.
        PCPROG_Session* s = PCPROG_GetSession();
        s->binary = true;
        const Bytes data = {0x3E, 0x01};
        PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA_CHECKED, 2, data.data());
        EXPECT_EQ(Take(), (Bytes{0xA1, 0x10, 0x3E, 0x01, Neg({0xA1, 0x3E, 0x01}), 0x0D}));
        const Bytes sums_to_prompt = {0x21};  // checksum -(0xA1 + 0x21) = 0x3E
        PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA_CHECKED, 1, sums_to_prompt.data());
        EXPECT_EQ(Take(), (Bytes{0xA1, 0x21, 0x10, 0x3E, 0x0D}));
        // Binary 160 and 164 answers carry no checksum.
        PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA, 2, data.data());
        EXPECT_EQ(Take(), (Bytes{0xA0, 0x10, 0x3E, 0x01, 0x0D}));
        PCPROG_SendAnswer(s, PCPROG_ANSWER_CHALLENGE, 2, reinterpret_cast<const uint8_t*>("ac"));
        EXPECT_EQ(Take(), (Bytes{0xA4, 'a', 'c', 0x0D}));
        // Text: hex pairs and the checksum of the data alone; 160 has none;
        // the challenge is copied with special bytes escaped.
        s->binary = false;
        PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA_CHECKED, 2, data.data());
        EXPECT_EQ(Str(Take()), "3E01" + Hex({Neg(data)}) + "\r");
        PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA, 2, data.data());
        EXPECT_EQ(Str(Take()), "3E01\r");
        PCPROG_SendAnswer(s, PCPROG_ANSWER_CHALLENGE, 2, reinterpret_cast<const uint8_t*>("a>"));
        EXPECT_EQ(Str(Take()), std::string("a\x10>\r"));
    });
}

TEST_F(Prog, ExtendedErrorTexts) {
    Run([&] {
        EXPECT_EQ(Line("te"), ">");
        const std::string text = Line("r0");
        EXPECT_EQ(text.rfind("{E05-", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 3), "}\r>");
        const Bytes bin = Binary({145});
        EXPECT_EQ(bin, (Bytes{0xA3, 5, Neg({0xA3, 5}), 0x0D, '>'}));
    });
}

TEST_F(Prog, OverlongLineAnswersEightBeforeThePromptAndStillRuns) {
    Run([&] {
        // "ws" with sequence 0, count 0, checksum 0, then zeros to 521 bytes.
        std::string line = "ws";
        line.append(519, '0');
        const std::string out = Line(line);
        EXPECT_EQ(out.substr(0, 7), "{C08}\r>");
        // Decoded from the first 520 bytes: the handler's own refusal (no
        // update session) comes before the next prompt.
        EXPECT_EQ(Line(""), "{C07}\r>");
    });
}

TEST_F(Prog, BlockSequence) {
    Run([&] {
        PCPROG_Session* s = PCPROG_GetSession();
        // "ws" blocks: code, sequence, count, one data byte, checksum.
        auto check = [&](uint8_t sequence, bool good_sum, bool* first) {
            Bytes p = {PCPROG_CMD_WRITE_MORE, sequence, 1, 0x42};
            Bytes body(p.begin() + 1, p.end());
            p.push_back(good_sum ? Neg(body) : 0x00);
            std::memcpy(s->input, p.data(), p.size());
            s->payload_length = static_cast<uint32_t>(p.size());
            return PCPROG_CheckBlockSequence(s, 3, first);
        };
        bool first = false;
        EXPECT_EQ(check(0x00, true, &first), PCPROG_OK);
        EXPECT_TRUE(first);
        EXPECT_EQ(check(0x01, true, &first), PCPROG_OK);
        EXPECT_FALSE(first);
        EXPECT_EQ(check(0x05, true, &first), PCPROG_ERR_SEQUENCE);
        const uint32_t mismatches = PCPROG_ChecksumMismatches();
        EXPECT_EQ(check(0x02, false, &first), PCPROG_ERR_CHECKSUM);
        EXPECT_EQ(PCPROG_ChecksumMismatches(), mismatches + 1);
        EXPECT_EQ(check(0x82, false, &first), PCPROG_OK) << "bit 7: no checksum";
        EXPECT_EQ(check(0x85, false, &first), PCPROG_ERR_SEQUENCE) << "still numbered";
        for (uint8_t n = 3; n <= 127; ++n) ASSERT_EQ(check(n, true, &first), PCPROG_OK) << int(n);
        EXPECT_EQ(check(0x01, true, &first), PCPROG_OK) << "127 is followed by 1";
        // Declared count beyond the payload.
        Bytes p = {PCPROG_CMD_WRITE_MORE, 0x00, 5, 0x42, 0x00};
        std::memcpy(s->input, p.data(), p.size());
        s->payload_length = static_cast<uint32_t>(p.size());
        EXPECT_EQ(PCPROG_CheckBlockSequence(s, 3, &first), PCPROG_ERR_LENGTH);
    });
}

TEST_F(Prog, StreamedReads) {
    Run([&] {
        // Table 0x10 in binary: prefix = table, counter, length, the packed data
        // (0xAB, length 2, 1 and 2 in 4 bits each; 0xCD, length 0).
        std::vector<Bytes> frames = Frames(Binary({133, 0x10}));
        ASSERT_EQ(frames.size(), 1u);
        const Bytes data = {0x10, 0x00, 5, 0xAB, 0x02, 0x21, 0xCD, 0x00};
        Bytes f = frames[0];
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[0], 0xA1);
        EXPECT_EQ(Bytes(f.begin() + 1, f.end() - 1), data);
        Bytes summed = {0xA1};
        summed.insert(summed.end(), data.begin(), data.end());
        EXPECT_EQ(f.back(), Neg(summed));

        // "r 00": the 13 information records, one per block, then the prompt.
        const std::string info = Line("r00");
        size_t crs = 0;
        for (char ch : info) crs += ch == '\r';
        EXPECT_EQ(crs, PCPROG_INFO_RECORDS);
        EXPECT_EQ(info.back(), '>');
        // Record 1: "D", eight spaces, "_" and the build text; record 6 on port 0.
        uint8_t out[64];
        uint32_t n = 0;
        ASSERT_EQ(PCPROG_ReadInfoRecord(1, 1, sizeof out, out, &n), PCPROG_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), std::string("D        _") + OS_GetFirmwareText());
        ASSERT_EQ(PCPROG_ReadInfoRecord(6, 1, sizeof out, out, &n), PCPROG_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "020200EF");
        EXPECT_EQ(PCPROG_ReadInfoRecord(13, 1, sizeof out, out, &n), PCPROG_ERR_NOT_AVAILABLE);

        // "l": the table numbers only, 8 bits each, from table 3 up.
        frames = Frames(Binary({132}));
        ASSERT_EQ(frames.size(), 1u);
        const Bytes& list = frames[0];
        ASSERT_GE(list.size(), 4u);
        const Bytes tables(list.begin() + 3, list.end() - 1);  // no prefix: counter, length at 1, 2
        EXPECT_EQ(list[2], tables.size());
        EXPECT_NE(std::find(tables.begin(), tables.end(), 0x10), tables.end());
        EXPECT_NE(std::find(tables.begin(), tables.end(), 0x20), tables.end());

        // An unknown table answers 4 before the prompt.
        EXPECT_EQ(Line("r33"), "{C04}\r>");
    });
}

// "x" checks its range before it touches the cursor: after "l" a refused
// range once left the cursor on the new table at the list walk's record,
// and "rs" read past the table (a fatal stop). A range that is taken
// starts "rs" at its first record and field.
TEST_F(Prog, RangeThenContinuedRead) {
    Run([&] {
        struct Case {
            const char* range;
            const char* answer;
            Bytes data;  // what "rs" streams next (binary), empty: nothing checked
        };
        const Case cases[] = {
            {"x200000FFFFFFFF", "{C12}\r>", {}},  // records and fields beyond table 0x20
            {"x20000100010000", "{C12}\r>", {}},  // record 1 of a one-record table
            {"x33000000000000", "{C12}\r>", {}},  // no such table
            {"x10000100010001", ">", {0xCD, 0x00}},  // record 1: 0xCD, an empty array
            {"x10000000000000", ">", {0xAB}},
        };
        for (const Case& c : cases) {
            ASSERT_EQ(Frames(Binary({132})).size(), 1u) << c.range;  // "l" walks table 1
            EXPECT_EQ(Line(c.range), c.answer) << c.range;
            const std::vector<Bytes> frames = Frames(Binary({135}));
            if (c.data.empty()) continue;
            ASSERT_EQ(frames.size(), 1u) << c.range;
            const Bytes& f = frames[0];
            ASSERT_EQ(f.size(), 4u + c.data.size() + 1u) << c.range;
            EXPECT_EQ(f[1], 0x10) << c.range;
            EXPECT_EQ(Bytes(f.begin() + 4, f.end() - 1), c.data) << c.range;
        }
        EXPECT_EQ(Line("x00000000000000"), "{C12}\r>");
    });
}

// The commands that drop the cursor's database object ("a", "d", "p", a
// refused "x" after them) leave a prepared range behind: every command that
// uses the cursor next answers with an error code or reads afresh, and
// none stops the radio ("x", "a", "rs" once met a missing database object).
TEST_F(Prog, CursorCommandsAfterTheDatabaseObjectWasDropped) {
    Run([&] {
        struct Case {
            std::vector<std::string> before;  // lines sent first, answers not checked
            std::string line;
            std::string answer;  // "" when a stream of data is answered (checked to end in the prompt)
        };
        const Case cases[] = {
            {{"x10000000000001", "a"}, "rs", "{C04}\r>"},
            {{"r10", "a"}, "rs", ">"},                                   // the read had ended
            {{"x10000000000001", "d00"}, "rs", "{C04}\r>"},
            {{"x10000000000001", "a", "x20000100010000"}, "rs", ""},  // the refused range opened the database again
            {{"x10000000000001", "s"}, "rs", ""},                       // no such command: the range stays
            {{"x10000000000001", "p01"}, "rs", ">"},                     // a new database: nothing prepared
            {{"l", "a"}, "rs", ">"},                                     // the table list ends
            {{"x10000000000001", "a"}, "c10", ""},                       // the CRC selects the table again
            {{"x10000000000001", "a"}, "r10", ""},
            {{"x10000000000001", "a", "x10000000000000"}, "rs", ""},     // a new range opens the database again
            {{"x10000000000001", "a"}, "cs10000000", "{C07}\r>"},
        };
        for (const Case& c : cases) {
            std::string name;
            for (const std::string& l : c.before) name += l + " ";
            name += c.line;
            for (const std::string& l : c.before) Line(l);
            const std::string out = Line(c.line);
            if (c.answer.empty()) {
                EXPECT_EQ(out.find("{C"), std::string::npos) << name << ": " << out;
                EXPECT_GT(out.size(), 1u) << name << ": data answered";
                EXPECT_EQ(out.back(), '>') << name;
            } else {
                EXPECT_EQ(out, c.answer) << name;
            }
            Line("a");
            Line("p01");
        }
    });
}

TEST_F(Prog, ALineSentDuringAStreamIsReadAfterIt) {
    Run([&] {
        const std::string lines = "r20\rld\r";
        port.rx.insert(port.rx.end(), lines.begin(), lines.end());
        fakeport::FireRx(&port);
        // Only the task's calls and the transmit notices: no further receive
        // notice comes for bytes that were already waiting.
        for (int round = 0; round < 100; ++round) {
            if (drvtest::TakeMessages(OS_TASK_FS_CLIENT, [](OS_Message*) {}) != 0) continue;
            if (port.tx_callback == nullptr) break;
            fakeport::FireTx(&port);
        }
        const std::string out(port.written.begin(), port.written.end());
        port.written.clear();
        const Bytes ld = {0x00, 0x04, 0x01, 0xFF, 0x00, 0xFF};
        EXPECT_EQ(out.substr(out.size() - 16), Hex(ld) + Hex({Neg(ld)}) + "\r>") << out;
        EXPECT_TRUE(port.rx.empty());
    });
}

TEST_F(Prog, TableCrc) {
    Run([&] {
        const std::string ok = Line("c20");
        ASSERT_EQ(ok.size(), 8u + 2u) << ok;  // 160: four bytes as hex, no checksum
        const Bytes packed = {0x34, 0x12};
        const uint32_t crc = UTIL_Crc32Update(packed.data(), 2, 0);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", crc);
        EXPECT_EQ(ok, std::string(hex) + "\r>");
        EXPECT_EQ(Line(std::string("c20") + hex), std::string(hex) + "\r>");
        EXPECT_EQ(Line(std::string("c10") + hex), "{C24}\r>") << "the CRC of another table";
        EXPECT_EQ(Line("c2000"), "{C05}\r>");
    });
}

TEST_F(Prog, WriteLockLimitsReads) {
    Run([&] {
        PCPROG_SetWriteLock(true);
        EXPECT_EQ(Line("l"), "{C34}\r>");
        EXPECT_EQ(Line("cs10000000"), "{C34}\r>");
        EXPECT_EQ(Line("cre00"), "{C34}\r>");
        EXPECT_EQ(Line("r10"), "{C34}\r>");
        EXPECT_EQ(Line("c10"), "{C34}\r>");
        // The identity table and table 1 still stream.
        const std::string identity = Line("r" + Hex({DB_IDENTITY_TABLE[1]}));
        EXPECT_EQ(identity.back(), '>');
        EXPECT_EQ(identity.find("{C"), std::string::npos);
        EXPECT_EQ(Line("r01").find("{C"), std::string::npos);
        PCPROG_SetWriteLock(false);
        EXPECT_EQ(Line("r10").find("{C"), std::string::npos);
    });
}

TEST_F(Prog, AuthenticationWhileSecured) {
    Run([&] {
        const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        ASSERT_TRUE(HAL_KeyStoreSet(1, 0x11223344, key.data(), 16));
        ASSERT_TRUE(HAL_KeyStoreIsSecured());
        // Allowed before authentication.
        EXPECT_EQ(Line("r00").back(), '>');
        EXPECT_EQ(Line("d01"), ">");
        // Anything else is answered with the challenge.
        const std::string challenge = Line("r10");
        ASSERT_EQ(challenge.size(), PCPROG_CHALLENGE_CHARS + 2) << challenge;
        EXPECT_EQ(challenge.substr(0, 12), "ac1122334401");
        EXPECT_EQ(challenge.substr(12, 8), "00BC614E");  // 12345678
        const uint32_t time = static_cast<uint32_t>(std::stoul(challenge.substr(20, 8), nullptr, 16));
        Bytes block(8);
        be::Put32(block.data(), time);
        be::Put32(block.data() + 4, 12345678);
        UTIL_TeaEncryptBlock(block.data(), key.data());
        // A wrong answer fails; the radio restarts later.
        Bytes wrong = block;
        wrong[0] ^= 1;
        EXPECT_EQ(Line("ar" + Hex(wrong)), "{C25}\r>");
        EXPECT_FALSE(PCPROG_IsAuthenticated());
        // A new challenge and the right answer.
        const std::string again = Line("r10");
        const uint32_t time2 = static_cast<uint32_t>(std::stoul(again.substr(20, 8), nullptr, 16));
        be::Put32(block.data(), time2);
        be::Put32(block.data() + 4, 12345678);
        UTIL_TeaEncryptBlock(block.data(), key.data());
        EXPECT_EQ(Line("ar" + Hex(block)), ">");
        EXPECT_TRUE(PCPROG_IsAuthenticated());
        EXPECT_EQ(Line("r10").find("{C"), std::string::npos);
    });
}

TEST_F(Prog, ChallengeNeedsASerialNumberAndAKey) {
    Run([&] {
        const Bytes key(16, 7);
        ASSERT_TRUE(HAL_KeyStoreSet(2, 5, key.data(), 16));  // secured, but no type-1 key
        EXPECT_EQ(Line("r10"), "{C25}\r>");
        ASSERT_TRUE(HAL_KeyStoreSet(1, 6, key.data(), 16));
        OS_SetFactorySerial(0);
        EXPECT_EQ(Line("r10"), "{C13}\r>");
    });
}

TEST_F(Prog, KeyStoreOverTheInternalLink) {
    Run([&] {
        Open(3);
        ASSERT_TRUE(PCPROG_GetSession()->internal_link);
        const std::string key = "000102030405060708090A0B0C0D0E0F";
        EXPECT_EQ(Line("st0100000042" "10" + key), ">");
        const HAL_KeyStoreEntry* e = HAL_KeyStoreEntryAt(0);
        EXPECT_TRUE(e->in_use);
        EXPECT_EQ(e->key_id, 0x42u);
        EXPECT_EQ(e->length, 16u);
        EXPECT_EQ(e->data[15], 0x0F);
        // The internal link is not asked to authenticate.
        EXPECT_EQ(Line("r10").find("{C"), std::string::npos);
        // Declared length against the payload, and an entry longer than 72 bytes.
        EXPECT_EQ(Line("st0100000043" "11" + key), "{C05}\r>");
        EXPECT_EQ(Line("st0100000043" "49" + std::string(146, '0')), "{C05}\r>");
        // Four entries, then the store refuses.
        EXPECT_EQ(Line("st0000000001" "00"), ">");
        EXPECT_EQ(Line("st0000000002" "00"), ">");
        EXPECT_EQ(Line("st0000000003" "00"), ">");
        EXPECT_EQ(Line("st0000000004" "00"), "{C09}\r>");
    });
}

// The messages queued for the "PERS task" (the restart request among them).
std::vector<uint16_t> PersMessages() {
    std::vector<uint16_t> numbers;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { numbers.push_back(m->number); });
    return numbers;
}

TEST_F(Prog, BreakCharacterAndFailedAuthenticationAskForARestart) {
    Run([&] {
        PersMessages();
        Text("^");
        std::vector<uint16_t> m = PersMessages();
        EXPECT_NE(std::find(m.begin(), m.end(), PCPROG_RESTART_MESSAGE), m.end());
        // A failed "ar": the restart request 250 ms later (a new run of the
        // announcement, which goes out once).
        SIG_ShutdownResetForTest();
        const Bytes key(16, 3);
        ASSERT_TRUE(HAL_KeyStoreSet(1, 9, key.data(), 16));
        ASSERT_EQ(Line("r10").substr(0, 2), "ac");
        EXPECT_EQ(Line("ar0000000000000000"), "{C25}\r>");
        cyg_thread_delay(20);
        m = PersMessages();
        EXPECT_TRUE(std::find(m.begin(), m.end(), PCPROG_RESTART_MESSAGE) == m.end()) << "not before 250 ms";
        cyg_thread_delay(10);
        m = PersMessages();
        EXPECT_NE(std::find(m.begin(), m.end(), PCPROG_RESTART_MESSAGE), m.end());
    });
}

TEST_F(Prog, RateChangesAfterThePrompt) {
    Run([&] {
        boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(Line("g8001C200"), ">");  // 115200, the prompt at the old rate
        EXPECT_EQ(port.settings.baud_code, PORT_BAUD_19200);
        cyg_thread_delay(3);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(port.settings.baud_code, PORT_BAUD_19200) << "not before 50 ms";
        cyg_thread_delay(3);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(port.settings.baud_code, PORT_BAUD_115200);
        // 57600 is refused and the rate stays.
        EXPECT_EQ(Line("g8000E100"), "{C12}\r>");
        cyg_thread_delay(10);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(port.settings.baud_code, PORT_BAUD_115200);
    });
}

TEST_F(Prog, FastRatesNotOnPortOne) {
    Run([&] {
        Open(1);
        EXPECT_EQ(Line("g80070800"), "{C12}\r>");  // 460800
        EXPECT_EQ(Line("g8001C200"), ">");       // 115200: prompt at the old rate
        uint8_t out[16];
        uint32_t n = 0;
        ASSERT_EQ(PCPROG_ReadInfoRecord(6, 1, sizeof out, out, &n), PCPROG_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "0202006F");
    });
}

}  // namespace

}  // namespace pcprog_test
