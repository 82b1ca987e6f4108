// The database update by command replay: a release's database patch files
// replayed through the internal update link (fan-out ports 3 and 4) into the
// programming engine over database 1 on the flash file system, and the
// link's framing and answer check on their own.
#include "otap/otap_dblink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drivers/port.h"
#include "maintenance/pcprog.h"
#include "maintenance/pcprog_session.h"
#include "net/portmgr.h"
#include "otap/otap_activation.h"
#include "otap/otap_dbupdate.h"
#include "storage/nv_store.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "tests/otap/otap_dbjobs_support.h"
#include "tests/otap/otap_engine_support.h"
#include "tests/storage/class_image_support.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/db_image_builder.h"
#include "tools/codeplug/rules.h"
#include "tools/otap/otap_dbpatch.h"
#include "tools/otap/otap_pack.h"
#include "tools/progtool/progtool.h"

namespace otap_dblink_test {

namespace {

using namespace otapengine;
using namespace otapdbjobs;
using otapdbjobs::PutDatabase;  // beside the small database below

constexpr uint8_t DLE = 0x10;
constexpr uint8_t CR = 0x0D;

constexpr uint32_t kTable = 0x20;
constexpr DB_ParamId kParam = 0x012000;  // its one field

// Database 1 with table 0x20 (one entry of one 16-bit field, 0x1234) and
// the identity table.
void PutDatabase() {
    codeplug::ImageBuilder b(1);
    b.AddTable(0x20, 1, {{16, 1}}, 0, 1).SetTableByte(0, 1).Set(0, 0, 0, 0x1234);
    b.AddIdentity();
    PutDatabase(b.Build());
}

// One recorded line: the bytes with DLE before CR, DLE, '>' and '^', then CR.
Bytes Line(const Bytes& raw) {
    Bytes out;
    for (uint8_t x : raw) {
        if (x == CR || x == DLE || x == '>' || x == '^') out.push_back(DLE);
        out.push_back(x);
    }
    out.push_back(CR);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The table's stream as "r" reads it (the format "w" writes), and the
// first field's width and prefix.
struct Stream {
    Bytes bytes;
    uint32_t width = 0;
    uint32_t prefix = 0;
};

Stream ReadStream(uint32_t table = kTable) {
    Stream st;
    Client([&st, table] {
        PCPROG_RecordCursor c{};
        PCPROG_CursorInit(&c);
        if (PCPROG_SelectTable(table, &c) != 0 || PCPROG_PrepareRead(&c) != 0) {
            PCPROG_CursorRelease(&c);
            return;
        }
        st.width = c.width;
        st.prefix = c.prefix_bytes;
        for (int guard = 0; guard < 1000; ++guard) {
            uint8_t b[PCPROG_BLOCK_DATA];
            uint32_t n = 0;
            if (PCPROG_ReadTableBits(&c, sizeof b, b, &n) != 0 || n == 0) break;
            st.bytes.insert(st.bytes.end(), b, b + n);
        }
        PCPROG_CursorRelease(&c);
    });
    return st;
}

// "b", the stream in binary "w" blocks of at most 200 bytes, "e" (an empty
// line among them); `bad` spoils the first block's checksum.
Bytes WriteTable(const Bytes& stream, bool bad = false) {
    Bytes out = Concat({Line({PCPROG_CMD_BEGIN}), Bytes{CR}});
    uint8_t sequence = 0;
    for (size_t at = 0; at < stream.size(); at += 200, ++sequence) {
        const size_t n = std::min<size_t>(200, stream.size() - at);
        Bytes p = {PCPROG_CMD_WRITE, static_cast<uint8_t>(kTable), sequence, static_cast<uint8_t>(n)};
        p.insert(p.end(), stream.begin() + static_cast<ptrdiff_t>(at), stream.begin() + static_cast<ptrdiff_t>(at + n));
        uint8_t sum = 0;
        for (size_t i = 1; i < p.size(); ++i) sum = static_cast<uint8_t>(sum + p[i]);
        p.push_back(static_cast<uint8_t>(-sum + (bad && sequence == 0 ? 1 : 0)));
        out = Concat({out, Line(p)});
    }
    return Concat({out, Line({PCPROG_CMD_END})});
}

// The stream with the first element of entry 0's first field set to value.
Bytes WithFirst(const Stream& st, uint32_t value) {
    Bytes b = st.bytes;
    for (uint32_t bit = 0; bit < st.width; ++bit) {
        const uint32_t at = st.prefix * 8 + bit;
        b[at / 8] = static_cast<uint8_t>((b[at / 8] & ~(1u << (at % 8))) | (((value >> bit) & 1u) << (at % 8)));
    }
    return b;
}

uint32_t Value() { return DB_ReadParam(nullptr, kParam, 0, 0, 0, 0, 0); }

std::string DbPatchLog() {
    const Bytes v = FileBytes("ru/l/dbpatch");
    return std::string(v.begin(), v.end());
}


}  // namespace

TEST(OtapDbLink, RecordingChangesADatabaseOneValue) {
    Boot([] {
        PutDatabase();
        const Stream st = ReadStream();
        ASSERT_FALSE(st.bytes.empty());
        ASSERT_GE(st.width, 2u);
        ASSERT_EQ(st.prefix, 0u);
        ASSERT_EQ(Value(), 0x1234u);
        // Data bytes 0x0D and 0x10 (least significant first): carried as
        // DLE 0D and DLE 10 inside the line.
        // Two patches in turn: the second's value stays.
        const uint32_t value = 0x100D;
        PutRelease({WriteTable(WithFirst(st, 0x5555)), WriteTable(WithFirst(st, value))});
        ASSERT_EQ(Update(), 0u);
        ASSERT_TRUE(g_done) << DbPatchLog();
        EXPECT_EQ(g_result, 0u);
        EXPECT_EQ(Value(), value);
        EXPECT_EQ(ReadStream().bytes, WithFirst(st, value)) << "the rest of the table as it was";
        EXPECT_FALSE(OTAP_DbLinkActive());
        EXPECT_NE(PORTMGR_GetPortFunction(3), OTAP_DBLINK_FUNCTION) << "the link's port is released";
        EXPECT_NE(PORTMGR_GetPortFunction(4), PCPROG_FUNCTION) << "the engine's port is released";
        const std::string log = DbPatchLog();
        EXPECT_NE(log.find("PATCHING"), std::string::npos) << log;
        EXPECT_NE(log.find(">800D\n"), std::string::npos) << "each sent line in hex\n" << log;
        EXPECT_NE(log.find(">89200002100D1010"), std::string::npos) << "the escaped data\n" << log;
        EXPECT_EQ(Count(log, "PATCHING"), 2u) << log;
        EXPECT_EQ(Count(log, "END(0)"), 2u) << log;
    });
}

// The stream of every table of database 1 but the identity table, as the
// configuration lays it out.
std::map<uint32_t, Bytes> ConfigStreams(const codeplug::Config& c) {
    std::map<uint32_t, Bytes> out;
    const uint32_t identity = DB_GetDescriptorRow(1)->identity_table;
    for (const auto& [number, layout] : codeplug::BuiltInSchema().tables[1]) {
        if (number == identity) continue;
        std::vector<progtool::FieldEntry> fields;
        for (uint32_t f = 0; f < layout.fields.size(); ++f) {
            fields.push_back({number, f, layout.fields[f].width, layout.fields[f].prefix, layout.fields[f].count, 0});
        }
        progtool::TableValues v(c.Entries(1, number), std::vector<std::vector<uint32_t>>(layout.fields.size()));
        if (const auto t = c.tables[1].find(number); t != c.tables[1].end()) {
            for (const auto& [key, values] : t->second.cells) v[key.second][key.first] = values;
        }
        out[number] = progtool::EncodeTable(fields, v);
    }
    return out;
}

// otap-pack's database patch from the default configuration to a copy with
// another Bluetooth device name: replayed by the link, database 1 holds the
// new configuration's tables, the changed one and all others.
TEST(OtapDbLink, PackedPatchTurnsTheOldDatabaseIntoTheNew) {
    codeplug::Config from, to;
    std::vector<std::string> errors;
    ASSERT_TRUE(codeplug::CompileConfig(codeplug::EmbeddedDefaultConfig(), from, errors)) << errors.front();
    to = from;
    const std::string name = "Renamed>\r";  // '>' and CR travel escaped
    to.tables[1][0xF3].cells[{5, 0}] = std::vector<uint32_t>(name.begin(), name.end());
    Bytes recording;
    std::string error;
    ASSERT_TRUE(otappack::DbPatchRecording(from, to, &recording, &error)) << error;
    ASSERT_FALSE(recording.empty());
    EXPECT_EQ(recording[0], PCPROG_CMD_DATABASE);
    Bytes same;
    ASSERT_TRUE(otappack::DbPatchRecording(from, from, &same, &error));
    EXPECT_TRUE(same.empty()) << "nothing changed, nothing recorded";
    codeplug::Config fewer = to;
    fewer.tables[1][0xF3].entries += 1;
    EXPECT_FALSE(otappack::DbPatchRecording(from, fewer, &same, &error)) << "entry counts stay";

    const auto expected = ConfigStreams(to);
    Boot([&] {
        PutDatabase(codeplug::ConfigDatabaseImage(from, 1));
        ASSERT_NE(ReadStream(0xF3).bytes, expected.at(0xF3));
        PutRelease({recording});
        ASSERT_EQ(Update(), 0u);
        ASSERT_TRUE(g_done) << DbPatchLog();
        EXPECT_EQ(g_result, 0u) << DbPatchLog();
        for (const auto& [table, stream] : expected) {
            EXPECT_EQ(ReadStream(table).bytes, stream) << "table " << table;
        }
    });
}

TEST(OtapDbLink, FailuresStopTheReplayWithTheirCode) {
    struct Case {
        const char* what;
        int recordings;  // 0: a text line; 1: a spoilt block then a good patch
        uint32_t result;
    };
    const Case cases[] = {
        // The engine's error 2 (checksum); the later patch would have set
        // the value and is not applied.
        {"engine error", 1, PCPROG_ERR_CHECKSUM},
        // A text line ("b") where a command code belongs.
        {"text line", 0, OTAP_DBLINK_BAD_LINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boot([&c] {
            PutDatabase();
            const Stream st = ReadStream();
            const uint32_t before = Value();
            const Bytes changed = WithFirst(st, before ^ 3u);
            if (c.recordings == 1) {
                PutRelease({WriteTable(changed, true), WriteTable(changed)});
            } else {
                PutRelease({Concat({Line({PCPROG_CMD_BEGIN}), Line({'b'}), WriteTable(changed)})});
            }
            ASSERT_EQ(Update(), 0u);
            ASSERT_TRUE(g_done);
            EXPECT_EQ(g_result, c.result);
            EXPECT_EQ(Value(), before) << "the database is unchanged";
            EXPECT_NE(PORTMGR_GetPortFunction(3), OTAP_DBLINK_FUNCTION);
            EXPECT_NE(DbPatchLog().find("END(" + std::to_string(c.result) + ")"), std::string::npos) << DbPatchLog();
        });
    }
}

TEST(OtapDbLink, NoPatchForThisPlatformAnswersAtOnce) {
    Boot([] {
        PutDatabase();
        const Stream st = ReadStream();
        const uint32_t before = Value();
        PutRelease({WriteTable(WithFirst(st, before ^ 3u))}, {0x7E});
        uint8_t mark = 0xEE;
        Client([&mark] { NV_ReadItem(OTAP_ITEM_RESTORE_MARK, &mark, 1); });
        EXPECT_EQ(Update(), OTAP_DBUPDATE_NO_PATCH);
        uint8_t after = 0xEE;
        Client([&after] { NV_ReadItem(OTAP_ITEM_RESTORE_MARK, &after, 1); });
        EXPECT_EQ(after, mark) << "settings untouched";
        EXPECT_NE(PORTMGR_GetPortFunction(3), OTAP_DBLINK_FUNCTION) << "no link bound";
        EXPECT_EQ(Value(), before);
    });
}

TEST(OtapDbLinkFraming, LineReader) {
    struct Case {
        const char* what;
        Bytes data;
        uint32_t code;
        uint32_t length;
    };
    const Case cases[] = {
        {"plain line", {0x80, CR, 0x81, CR}, 0, 2},
        {"escaped CR is data", {0x89, DLE, CR, 0x01, CR}, 0, 5},
        {"DLE DLE CR ends the line", {0x89, DLE, DLE, CR, 0x01, CR}, 0, 4},
        {"three DLE escape the CR", {0x89, DLE, DLE, DLE, CR, CR}, 0, 6},
        {"lone CR", {CR, 0x80, CR}, 0, 1},
        {"unterminated last line", {0x81, 0x01, DLE, CR}, OTAP_DBLINK_ERR_UNTERMINATED, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t length = 0xFFFF;
        EXPECT_EQ(OTAP_DbLinkScanLine(c.data.data(), static_cast<uint32_t>(c.data.size()), &length), c.code);
        EXPECT_EQ(length, c.length);
    }
    // 600 bytes without an ending CR: too long, even with a CR just after.
    Bytes longLine(OTAP_DBLINK_BUFFER + 1, 0x41);
    longLine[OTAP_DBLINK_BUFFER] = CR;
    uint32_t length = 0xFFFF;
    EXPECT_EQ(OTAP_DbLinkScanLine(longLine.data(), static_cast<uint32_t>(longLine.size()), &length),
              OTAP_DBLINK_ERR_LINE_LONG);
    longLine[OTAP_DBLINK_BUFFER - 1] = CR;
    EXPECT_EQ(OTAP_DbLinkScanLine(longLine.data(), static_cast<uint32_t>(longLine.size()), &length), 0u);
    EXPECT_EQ(length, OTAP_DBLINK_BUFFER);
}

TEST(OtapDbLinkFraming, AnswerCheck) {
    struct Case {
        const char* what;
        Bytes received;
        bool prompt;  // the last byte counts as the prompt
        uint32_t check;
    };
    const Case cases[] = {
        {"bare prompt", {'>'}, true, 0},
        {"escaped '>' is no prompt", {DLE, '>', 'x'}, false, OTAP_DBLINK_BAD_ANSWER},
        {"data frame", {PCPROG_ANSWER_DATA, 1, 2, CR, '>'}, true, 0},
        {"checked data frame", {PCPROG_ANSWER_DATA_CHECKED, DLE, '>', CR, '>'}, true, 0},
        {"error frame", {PCPROG_ANSWER_ERROR, 7, CR, '>'}, true, 7},
        {"error frame with text", {PCPROG_ANSWER_ERROR_TEXT, DLE, DLE, 'x', CR, '>'}, true, 16},
        {"challenge", {PCPROG_ANSWER_CHALLENGE, 1, 2, CR, '>'}, true, OTAP_DBLINK_CHALLENGE},
        {"unknown frame", {0x41, 0x42, '>'}, true, OTAP_DBLINK_BAD_ANSWER},
        {"one other byte", {'x'}, false, OTAP_DBLINK_BAD_ANSWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OTAP_DbLinkAnswer a{};
        bool prompt = false;
        for (uint8_t b : c.received) prompt = OTAP_DbLinkTakeByte(&a, b);
        EXPECT_EQ(prompt, c.prompt);
        EXPECT_EQ(OTAP_DbLinkCheckBytes(&a), c.check);
    }
    // More than 600 answer bytes: the rest is dropped and the answer is bad
    // even when it starts as a data frame.
    OTAP_DbLinkAnswer a{};
    OTAP_DbLinkTakeByte(&a, PCPROG_ANSWER_DATA);
    for (uint32_t i = 0; i < OTAP_DBLINK_BUFFER; ++i) OTAP_DbLinkTakeByte(&a, 0x55);
    EXPECT_EQ(a.count, OTAP_DBLINK_BUFFER);
    EXPECT_EQ(OTAP_DbLinkCheckBytes(&a), OTAP_DBLINK_BAD_ANSWER);
    EXPECT_EQ(OTAP_DbLinkCheckBytes(&(const OTAP_DbLinkAnswer&)OTAP_DbLinkAnswer{}), 0u) << "empty answer";
}

}  // namespace otap_dblink_test
