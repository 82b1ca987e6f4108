// The programming session commands through the programming protocol on a
// fake port, over database 1 on the flash file system and the DSP model's
// annunciation store: a stream write that changes a table and reads back
// with the same bytes and CRC, surplus stream data, an abort that changes
// nothing, range copies ("cs") with their length rules, a layout from
// scratch with schema records and "cre", the slot commands with the DSP's
// refusals, and power cuts during the commit of "e".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "maintenance/pcprog.h"
#include "maintenance/pcprog_session.h"
#include "net/portmgr.h"
#include "radio_hw/dsp_va_store.h"
#include "storage/class_image_support.h"
#include "storage/db_fsclass.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/flash.h"
#include "storage/nv_store.h"
#include "storage/rram.h"
#include "system/util_crc.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/storage/fs_support.h"
#include "tests/support/fake_port.h"
#include "tools/codeplug/db_image_builder.h"

namespace pcprog_session_test {

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& b) {
    static const char k[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += k[x >> 4];
        s += k[x & 15];
    }
    return s;
}

Bytes Unhex(const std::string& s) {
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

uint8_t Neg(const Bytes& b) {
    uint8_t sum = 0;
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    return static_cast<uint8_t>(-sum);
}

// Values packed least significant bit first, as the "r" read packs them.
struct Packer {
    Bytes out;
    uint64_t acc = 0;
    uint32_t bits = 0;
    Packer& Put(uint32_t value, uint32_t width) {
        acc |= (uint64_t{value} & ((uint64_t{1} << width) - 1)) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        return *this;
    }
    Bytes Done() {
        Bytes b = out;
        if (bits != 0) b.push_back(static_cast<uint8_t>(acc));
        return b;
    }
};

// Database 1: table 0x10 (an 8-bit field and up to three 4-bit elements with
// a length byte), 0x20 (one 16-bit field), 0x30 (prefixed fields of at most
// 3 and 2 elements, fixed fields of 3 and 2), 0x31 (two fixed fields of 3,
// one field group) and the identity table (no field groups).
Bytes Image() {
    codeplug::ImageBuilder b(1);
    auto& t = b.AddTable(0x10, 2, {{8, 1}, {4, 3, 1}}, 0, 2).SetTableByte(0, 1).SetTableByte(1, 1);
    t.Set(0, 0, 0, 0xAB).SetArray(1, 0, {1, 2}).Set(0, 1, 0, 0xCD);
    b.AddTable(0x20, 1, {{16, 1}}, 0, 1).SetTableByte(0, 1).Set(0, 0, 0, 0x1234);
    auto& c = b.AddTable(0x30, 2, {{4, 3, 1}, {4, 2, 1}, {4, 3}, {4, 2}}, 0, 4);
    for (uint8_t g = 0; g < 4; ++g) c.SetTableByte(g, 1);
    c.SetArray(0, 0, {1, 2, 3}).SetArray(1, 0, {4}).SetArray(2, 0, {5, 6, 7}).SetArray(3, 0, {8, 9});
    c.SetArray(1, 1, {7, 7}).SetArray(2, 1, {1, 1, 1});
    auto& s = b.AddTable(0x31, 2, {{4, 3}, {4, 3}}, 0, 1).SetTableByte(0, 2);
    s.SetArray(0, 0, {0xA, 0xB, 0xC}).SetArray(1, 0, {0xF, 0xF, 0xF});
    s.SetArray(0, 1, {0xD, 0xE, 0x1}).SetArray(1, 1, {0xF, 0xF, 0xF});
    b.AddIdentity();
    return b.Build();
}

// The table 0x10 stream: entry 0 {0x11, [1, 2, 3]}, entry 1 {0x22, [0xF]}.
Bytes Stream10() {
    return Packer{}.Put(0x11, 8).Put(3, 8).Put(1, 4).Put(2, 4).Put(3, 4).Put(0x22, 8).Put(1, 8).Put(0xF, 4).Done();
}

fakeport::FakePort g_port;
Bytes g_image;
Bytes g_image2;  // database 2 when not empty
bool g_keep_flash = false;  // boot over the flash as an earlier boot left it
std::function<void()> g_body;

// Runs the "FS_CLIENT task"'s calls and the "CP task"'s (the slot store),
// fires the port's notices and lets the "DATABASE task" and the DSP run,
// until nothing has happened for a while; returns what was written.
std::string Take() {
    int idle = 0;
    for (int round = 0; round < 100000 && idle < 40; ++round) {
        unsigned n = drvtest::TakeMessages(OS_TASK_FS_CLIENT, [](OS_Message*) {});
        n += drvtest::RunCalls(OS_TASK_CP);
        if (g_port.tx_callback != nullptr) {
            fakeport::FireTx(&g_port);
            ++n;
        } else if (!g_port.rx.empty() && g_port.rx_callback != nullptr) {
            fakeport::FireRx(&g_port);
            ++n;
        }
        idle = n == 0 && !PCPROG_SessionBusy() ? idle + 1 : 0;
        cyg_thread_delay(1);
    }
    std::string out(g_port.written.begin(), g_port.written.end());
    g_port.written.clear();
    return out;
}

std::string Line(const std::string& line) {
    for (char ch : line) g_port.rx.push_back(static_cast<uint8_t>(ch));
    g_port.rx.push_back('\r');
    return Take();
}

// A "w" block: table, sequence, count, the data, the checksum.
std::string W(uint8_t table, uint8_t sequence, const Bytes& data) {
    Bytes p = {table, sequence, static_cast<uint8_t>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(Neg(p));
    return "w" + Hex(p);
}

// A "vaw" block: slot, sequence, count, the data, the checksum.
std::string Vaw(uint16_t slot, uint8_t sequence, const Bytes& data) {
    Bytes p = {static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(slot), sequence, static_cast<uint8_t>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(Neg(p));
    return "vaw" + Hex(p);
}

// The data of a streamed text answer with k prefix bytes: every line's
// bytes after the prefix, counter and length, without the checksum.
Bytes StreamData(const std::string& out, uint32_t k) {
    Bytes data;
    size_t at = 0;
    while (true) {
        const size_t cr = out.find('\r', at);
        if (cr == std::string::npos) break;
        const Bytes f = Unhex(out.substr(at, cr - at));
        if (f.size() >= k + 3) data.insert(data.end(), f.begin() + k + 2, f.begin() + k + 2 + f[k + 1]);
        at = cr + 1;
    }
    EXPECT_EQ(out.substr(at), ">");
    return data;
}

uint32_t Read(DB_ParamId id, uint32_t entry, uint32_t element) { return DB_ReadParam(nullptr, id, entry, element, 0, 0, 0); }
std::vector<uint32_t> Elements(DB_ParamId id, uint32_t entry) {
    std::vector<uint32_t> v;
    const uint32_t n = DB_GetParamLength(nullptr, id, entry);
    for (uint32_t i = 0; i < n; ++i) v.push_back(Read(id, entry, i));
    return v;
}

class ProgSession : public ::testing::Test {
protected:
    void SetUp() override {
        fstest::FreshDevice();
        g_image = Image();
        g_image2.clear();
        g_keep_flash = false;
    }
    void TearDown() override {
        DB_FsClassUninstallForTest();
        NV_ResetForTest();
    }

    // The body on a boot with database 1 on flash, the DSP model's store of
    // `slots` slots and the protocol open on port 0.
    static void Boot(std::function<void()> body, uint16_t slots = 0) {
        g_body = std::move(body);
        static uint16_t s_slots;
        s_slots = slots;
        const drvtest::Result r = dsptest::OnDsp([] {
            if (s_slots != 0) {
                dsptest::Dsp().ScriptStore(s_slots, 600);
            } else {
                dsptest::Dsp().SetReply(136, {.value = {0, 0}});
            }
            FLASH_Init();
            RRAM_Init(0);
            fstest::StartDatabaseStandIn();
            boardstart::InitTaskQueue(OS_TASK_FS_CLIENT);
            DB_UpdateClearRam();
            fstest::StartVolume();
            if (!g_keep_flash) {
                classimage::PutImage(1, g_image);
                if (!g_image2.empty()) classimage::PutImage(2, g_image2);
            }
            DB_FsClassInstall();
            DB_LoadAll(0);
            NV_Load();
            PCPROG_SessionResetForTest();
            PORTMGR_ResetForTest();
            PCPROG_ResetForTest();
            fakeport::InitFake(&g_port, 0);
            PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &g_port.header);
            PORTMGR_BindService(0, PCPROG_FUNCTION, &PCPROG_ServiceOps);
            EXPECT_EQ(Take(), ">");
            g_body();
            PORTMGR_ResetForTest();
            PCPROG_ResetForTest();
            PCPROG_SessionResetForTest();
            fstest::WaitQuiet();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

TEST_F(ProgSession, StreamWriteChangesTheTableAndReadsBackEqual) {
    Boot([] {
        ASSERT_EQ(Line("b"), ">");
        // Two blocks cut inside the element list: the value goes on in the next.
        const Bytes stream = Stream10();
        const Bytes first(stream.begin(), stream.begin() + 3);
        const Bytes rest(stream.begin() + 3, stream.end());
        EXPECT_EQ(Line(W(0x10, 0, first)), ">");
        EXPECT_EQ(Read(0x011000, 0, 0), 0xABu) << "nothing reaches readers before the commit";
        EXPECT_EQ(Line(W(0x10, 1, rest)), ">");
        EXPECT_EQ(Line("e"), ">");
        EXPECT_EQ(Read(0x011000, 0, 0), 0x11u);
        EXPECT_EQ(Elements(0x011001, 0), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(Read(0x011000, 1, 0), 0x22u);
        EXPECT_EQ(Elements(0x011001, 1), (std::vector<uint32_t>{0xF}));
        EXPECT_EQ(Read(0x012000, 0, 0), 0x1234u) << "other tables unchanged";

        // "ws" writes into the range "x" narrowed: entry 1 only.
        ASSERT_EQ(Line("b"), ">");
        ASSERT_EQ(Line("x10000100010001"), ">");
        Bytes ws = {0x00, 3};  // sequence, count
        const Bytes entry1 = Packer{}.Put(0x33, 8).Put(2, 8).Put(7, 4).Put(8, 4).Done();
        ws[1] = static_cast<uint8_t>(entry1.size());
        ws.insert(ws.end(), entry1.begin(), entry1.end());
        ws.push_back(Neg(ws));
        EXPECT_EQ(Line("ws" + Hex(ws)), ">");
        EXPECT_EQ(Line("e"), ">");
        EXPECT_EQ(Read(0x011000, 1, 0), 0x33u);
        EXPECT_EQ(Elements(0x011001, 1), (std::vector<uint32_t>{7, 8}));
        EXPECT_EQ(Read(0x011000, 0, 0), 0x11u) << "outside the range";
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(Line(W(0x10, 0, stream)), ">");
        EXPECT_EQ(Line("e"), ">");

        // "r" streams exactly the bytes written, and "c" gives their CRC.
        EXPECT_EQ(StreamData(Line("r10"), 1), stream);
        const uint32_t crc = UTIL_Crc32Update(stream.data(), static_cast<uint32_t>(stream.size()), 0);
        const Bytes crc_bytes = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                 static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
        EXPECT_EQ(Line("c10"), Hex(crc_bytes) + "\r>");
    });
}

TEST_F(ProgSession, SurplusStreamDataAnswersSixFewerBitsAreIgnored) {
    Boot([] {
        // 44 bits: entry 1 without elements; the last byte has 4 spare bits.
        const Bytes exact = Packer{}.Put(0x11, 8).Put(3, 8).Put(1, 4).Put(2, 4).Put(3, 4).Put(0x22, 8).Put(0, 8).Done();
        struct Case {
            uint32_t extra_bytes;
            std::string after;  // what the next prompt carries
        };
        for (const Case& c : {Case{0, ">"}, Case{1, "{C06}\r>"}}) {
            ASSERT_EQ(Line("b"), ">");
            Bytes data = exact;
            data.insert(data.end(), c.extra_bytes, 0x5A);
            EXPECT_EQ(Line(W(0x10, 0, data)), ">");
            EXPECT_EQ(Line(""), c.after) << c.extra_bytes;
            EXPECT_EQ(Line("a"), ">");
        }
        // A length above the field's maximum is refused, nothing written past it.
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(Line(W(0x10, 0, Packer{}.Put(0x11, 8).Put(4, 8).Done())), ">");
        EXPECT_EQ(Line(""), "{C06}\r>");
        // Selector 0 and an unknown table.
        EXPECT_EQ(Line(W(0x00, 0, {0})), ">");
        EXPECT_EQ(Line(""), "{C04}\r>");
        EXPECT_EQ(Line(W(0x44, 0, {0})), ">");
        EXPECT_EQ(Line(""), "{C04}\r>");
        EXPECT_EQ(Line("a"), ">");
    });
}

TEST_F(ProgSession, ABlockDuringDecodingIsReportedAndReplacesIt) {
    Boot([] {
        ASSERT_EQ(Line("b"), ">");
        PCPROG_RecordCursor* c = &PCPROG_GetSession()->cursor;
        const Bytes stream = Stream10();
        // The first block's first value is staged; a new stream arrives
        // before the session has taken it.
        const Bytes stale = {0x99, 0x01, 0x0E};
        EXPECT_EQ(PCPROG_WriteBlock(c, 0x10, stale.data(), static_cast<uint32_t>(stale.size()), true), PCPROG_LATER);
        EXPECT_EQ(PCPROG_WriteBlock(c, 0x10, stream.data(), static_cast<uint32_t>(stream.size()), true), PCPROG_LATER);
        EXPECT_TRUE(drvtest::Reported(PCPROG_REPORT_BLOCK_REPLACED));
        Take();
        EXPECT_EQ(Line("e"), ">");
        EXPECT_EQ(Read(0x011000, 0, 0), 0x11u);
        EXPECT_EQ(Elements(0x011001, 0), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(Elements(0x011001, 1), (std::vector<uint32_t>{0xF}));
        // A "ws" stream after a read of the information list is refused, not decoded.
        Line("r00");
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(PCPROG_WriteBlockContinue(c, stream.data(), 2, true) == PCPROG_LATER, false);
        EXPECT_EQ(Line("a"), ">");
    });
}

TEST_F(ProgSession, AbortLeavesTheDatabaseAsItWas) {
    Boot([] {
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(Line(W(0x10, 0, Stream10())), ">");
        EXPECT_EQ(Line("a"), ">");
        EXPECT_EQ(Read(0x011000, 0, 0), 0xABu);
        EXPECT_EQ(Elements(0x011001, 0), (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(Line("e"), "{C10}\r>") << "no session to end";
        EXPECT_EQ(Line(W(0x10, 0, Stream10())), ">");
        EXPECT_EQ(Line(""), "{C07}\r>") << "no session to write into";
        EXPECT_EQ(Line("i00000000"), "{C07}\r>");
        // "d" drops the session too; "i" with a session answers the prompt.
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(Line("i10000000"), ">");
        EXPECT_EQ(Line("d01"), ">");
        EXPECT_EQ(Line("e"), "{C10}\r>");
        EXPECT_EQ(Read(0x011000, 0, 0), 0xABu);
    });
}

TEST_F(ProgSession, RangeCopies) {
    struct Case {
        const char* what;
        const char* range;  // "x": table, entries, fields
        const char* copy;   // "cs": source table, entry, field
        std::string answer;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"length 0 is taken as well", "x30000000000101", "cs30000100", ">",
         [] { EXPECT_EQ(Elements(0x013001, 0), (std::vector<uint32_t>{})); }},
        {"prefixed fields take the source's length", "x30000100010001", "cs30000000", ">",
         [] {
             EXPECT_EQ(Elements(0x013000, 1), (std::vector<uint32_t>{1, 2, 3}));
             EXPECT_EQ(Elements(0x013001, 1), (std::vector<uint32_t>{})) << "entry 0 holds none now";
         }},
        {"a source longer than the field", "x30000100010101", "cs30000000", "{C06}\r>", nullptr},
        {"a shorter source for a fixed field", "x30000100010202", "cs30000003", "{C15}\r>", nullptr},
        {"the source follows to the next entry, back to its first field", "x30000000010202", "cs31000000", ">",
         [] {
             EXPECT_EQ(Elements(0x013002, 0), (std::vector<uint32_t>{0xA, 0xB, 0xC}));
             EXPECT_EQ(Elements(0x013002, 1), (std::vector<uint32_t>{0xD, 0xE, 0x1}));
         }},
    };
    static const std::vector<Case>* s_cases;
    s_cases = &cases;
    Boot([] {
        for (const Case& c : *s_cases) {
            ASSERT_EQ(Line("b"), ">") << c.what;
            ASSERT_EQ(Line(c.range), ">") << c.what;
            EXPECT_EQ(Line(c.copy), c.answer) << c.what;
            if (c.answer == ">") {
                EXPECT_EQ(Line("e"), ">") << c.what;
                if (c.check) c.check();
            } else {
                EXPECT_EQ(Line("a"), ">");
            }
        }
        EXPECT_EQ(Line("cs30000000"), "{C07}\r>") << "no session";
    });
}

// The field groups of a table in the current database: its own list, or
// one group per field for a table without one.
std::vector<uint32_t> Groups(DB_Version* v, uint32_t table, const DB_TableInfo& t) {
    std::vector<uint32_t> sizes;
    for (uint32_t g = 0; g < t.table_bytes; ++g) sizes.push_back(DB_GetElementByte(v, table, g));
    if (sizes.empty()) sizes.assign(t.field_count, 1);
    return sizes;
}

// The schema records that define the tables as the current database has
// them: the table definitions (kind 1) or the field groups (kind 2).
Bytes Schema(const std::vector<uint32_t>& tables, uint32_t kind) {
    DB_Version* v = DB_OpenInstance(1, 0);
    Packer p;
    for (uint32_t table : tables) {
        DB_TableInfo t{};
        EXPECT_TRUE(DB_GetTableInfo(v, table, &t));
        const std::vector<uint32_t> sizes = Groups(v, table, t);
        if (kind == 1) {
            p.Put(table, 8).Put(t.entry_bits, 16).Put(t.entry_count, 16).Put(static_cast<uint32_t>(sizes.size()), 8);
            p.Put(t.field_count, 8);
            continue;
        }
        uint32_t first = 0;
        for (uint32_t g = 0; g < sizes.size(); ++g) {
            DB_FieldInfo f{};
            EXPECT_EQ(DB_GetFieldInfo(v, table, first, &f), 0u);
            p.Put(table, 8).Put(g, 8).Put(f.width, 8).Put(f.prefix_bytes, 8).Put(f.max_count, 16).Put(sizes[g], 8);
            first += sizes[g];
        }
    }
    DB_ReleaseRef(&v);
    return p.Done();
}

uint8_t IdentityTable() { return DB_GetDescriptorRow(1)->identity_table; }

// Lays the session's image out anew: table 0x10 and the identity table
// defined by schema records, the rest copied by "cre" with the bitmap, 0x10
// written and the identity table written back as "r" reads it.
void LayOut(const std::string& cre) {
    const Bytes identity = StreamData(Line("r" + Hex({IdentityTable()})), 1);
    ASSERT_EQ(Line("b"), ">");
    EXPECT_EQ(Line(W(1, 0, Schema({0x10, IdentityTable()}, 1))), ">");
    EXPECT_EQ(Line(W(2, 0, Schema({0x10, IdentityTable()}, 2))), ">");
    EXPECT_EQ(Line(cre), ">");
    EXPECT_EQ(Line(W(0x10, 0, Stream10())), ">");
    EXPECT_EQ(Line(W(IdentityTable(), 0, identity)), ">");
    EXPECT_EQ(Line("e"), ">");
}

TEST_F(ProgSession, LayoutFromScratchWithSchemaRecordsAndTableCopy) {
    Boot([] {
        LayOut("cre00");
        EXPECT_EQ(Read(0x011000, 0, 0), 0x11u);
        EXPECT_EQ(Elements(0x011001, 0), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(Read(0x012000, 0, 0), 0x1234u) << "copied";
        EXPECT_EQ(Elements(0x013000, 0), (std::vector<uint32_t>{1, 2, 3})) << "copied";
        EXPECT_EQ(Elements(0x013003, 0), (std::vector<uint32_t>{8, 9})) << "copied";
        EXPECT_EQ(Elements(0x013101, 1), (std::vector<uint32_t>{0xF, 0xF, 0xF})) << "copied, a group of two fields";

        // The bitmap keeps table 0x20 out (bit 0 of byte 4); a bitmap too
        // short for 0x30 and 0x31 (byte 6) copies them.
        LayOut("cre050000000001");
        DB_Version* v = DB_OpenInstance(1, 0);
        DB_TableInfo info{};
        EXPECT_FALSE(DB_GetTableInfo(v, 0x20, &info)) << "left out";
        EXPECT_TRUE(DB_GetTableInfo(v, 0x31, &info)) << "beyond the bitmap";
        DB_ReleaseRef(&v);
        EXPECT_EQ(Read(0x011000, 1, 0), 0x22u);

        // A table that does not fit the class ends the stream with 10.
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(Line(W(1, 0, Packer{}.Put(0x10, 8).Put(4095, 16).Put(65535, 16).Put(1, 8).Put(1, 8).Done())), ">");
        EXPECT_EQ(Line(""), "{C10}\r>");
        EXPECT_EQ(Line("a"), ">");

        // A layout without the identity table fails the database's tests at "e".
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(Line(W(1, 0, Schema({0x10}, 1))), ">");
        EXPECT_EQ(Line(W(2, 0, Schema({0x10}, 2))), ">");
        EXPECT_EQ(Line("e"), "{C33}\r>");
        EXPECT_EQ(Line("a"), ">");
        EXPECT_EQ(Elements(0x013101, 1), (std::vector<uint32_t>{0xF, 0xF, 0xF})) << "the committed image stays";

        // An image not laid out from scratch has every table: "cre" copies none.
        ASSERT_EQ(Line("b"), ">");
        EXPECT_EQ(Line("cre00"), ">");
        EXPECT_EQ(Line("a"), ">");
    });
}

TEST_F(ProgSession, VoiceAnnunciationSlots) {
    Boot(
        [] {
            // "van": two bytes with answer 161.
            EXPECT_EQ(Line("van"), "0004FC\r>");
            // Two "vaw" blocks and "vaf" program slot 3; "var" reads it back.
            Bytes data(300);
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
            EXPECT_EQ(Line(Vaw(3, 0, Bytes(data.begin(), data.begin() + 150))), ">");
            EXPECT_EQ(Line(Vaw(3, 1, Bytes(data.begin() + 150, data.end()))), ">");
            EXPECT_EQ(Line("vaf0003"), ">");
            const Bytes* stored = dsptest::Dsp().StoredSlot(3);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(*stored, data);
            EXPECT_EQ(StreamData(Line("var0003"), 2), data);
            // "vac" checks a slot; "varh" reads it as "var" does.
            EXPECT_EQ(Line("vac0003"), ">");
            EXPECT_EQ(StreamData(Line("varh0003"), 2), data);
            // "varm" of one byte plays slots 0 up to the count.
            dsptest::Dsp().ClearLog();
            EXPECT_EQ(Line("varm"), ">");
            std::vector<uint16_t> played;
            for (const auto& q : dsptest::Dsp().requests()) {
                const auto w = dsptest::Words(q);
                if (q.id == 134 && w.size() >= 2 && w[0] == 0) played.push_back(w[1]);
            }
            EXPECT_EQ(played, (std::vector<uint16_t>{0, 1, 2, 3}));
            // A slot beyond the store.
            EXPECT_EQ(Line("varm0009"), "{C26}\r>");
        },
        4);
}

// Database 2 (the one whose commit also resets the settings flagged for
// reset and lifts the write lock), with one small table.
Bytes Image2() {
    codeplug::ImageBuilder b(2);
    b.AddTable(0x10, 1, {{8, 1}}, 0, 1).SetTableByte(0, 1).Set(0, 0, 0, 0x5A);
    b.AddIdentity();
    return b.Build();
}

TEST_F(ProgSession, CommitOfDatabaseTwoLiftsTheWriteLockOnlyAfterI) {
    g_image2 = Image2();
    Boot([] {
        ASSERT_EQ(Line("p02"), ">");
        struct Case {
            const char* what;
            std::vector<std::string> lines;  // between "b" and "e"
            bool texts;                      // "te" first: the mode bit
            bool locked_after;
        };
        const Case cases[] = {
            {"locked, no \"i\"", {}, false, true},
            {"locked, \"i\" seen", {"i00000000"}, false, false},
            {"the mode bit set", {"i00000000"}, true, true},
        };
        for (const Case& c : cases) {
            PCPROG_SetWriteLock(true);  // as the stun state read sets it
            if (c.texts) {
                ASSERT_EQ(Line("te"), ">");
            }
            ASSERT_EQ(Line("b"), ">") << c.what;
            for (const std::string& l : c.lines) EXPECT_EQ(Line(l), ">") << c.what;
            EXPECT_EQ(Line(W(0x10, 0, {0x66})), ">") << c.what;
            EXPECT_EQ(Line("e"), ">") << c.what;
            EXPECT_EQ(PCPROG_IsWriteLocked(), c.locked_after) << c.what;
            EXPECT_EQ(DB_ReadParam(nullptr, 0x021000, 0, 0, 0, 0, 0), 0x66u) << c.what;
        }
        PCPROG_SetWriteLock(false);
    });
}


TEST_F(ProgSession, SlotReadAndProgrammingRefusedByTheDsp) {
    Boot(
        [] {
            // The DSP refuses the read of a slot (status 2, 2) and the
            // programming of one (status 9): 28, and 27 with the prompt after
            // the block's; the store is freed each time.
            dsptest::Dsp().OnRequest(134, [](plat::DspModel& dsp, const plat::DspModel::Request& q) {
                const uint16_t cmd = static_cast<uint16_t>(q.items.at(0).bytes.at(0) << 8 | q.items[0].bytes.at(1));
                if (cmd == 4) dsp.SendMessage(81, dsptest::Be({2, 2}), 100);
                if (cmd == 1) dsp.SendMessage(81, dsptest::Be({9, 0}), 100);
            });
            EXPECT_EQ(Line("var0002"), "{C28}\r>");
            EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
            const Bytes data(40, 0x5C);
            EXPECT_EQ(Line(Vaw(2, 0, data)), ">");
            EXPECT_EQ(Line(""), "{C27}\r>");
            EXPECT_EQ(IOAPAS_VA_Owner(), nullptr);
            EXPECT_EQ(dsptest::Dsp().StoredSlot(2), nullptr) << "nothing programmed";
            // The store works again once the DSP takes requests; a slot
            // shorter than a block (its end arrives before the reader's wait
            // for a block) streams whole and ends with the prompt.
            dsptest::Dsp().ScriptStore(4, 600);
            for (uint32_t length : {40u, 2u}) {
                const Bytes bytes(length, static_cast<uint8_t>(length));
                EXPECT_EQ(Line(Vaw(2, 0, bytes)), ">") << length;
                EXPECT_EQ(Line("vaf0002"), ">") << length;
                EXPECT_EQ(StreamData(Line("var0002"), 2), bytes) << length;
                EXPECT_EQ(IOAPAS_VA_Owner(), nullptr) << length;
            }
        },
        4);
}

// ---- power cuts while "e" commits

uint32_t g_cut_total = 0;
bool g_cut_answered = false;  // "e" answered: the commit was reported done
uint32_t g_cut_outcome = 99;  // 0 old image, 1 new image, 2 a mix or nothing

// "b", the table 0x10 stream, then "e" with the power cut armed after k
// flash operations (none when k < 0).
void CutCommit(int32_t k) {
    ASSERT_EQ(Line("b"), ">");
    ASSERT_EQ(Line(W(0x10, 0, Stream10())), ">");
    plat::NorFlash* d = plat::MappedNorFlash();
    d->ResetCounters();
    if (k >= 0) d->ArmPowerCutAfterOps(static_cast<unsigned>(k));
    g_cut_answered = false;
    const std::string answer = Line("e");
    g_cut_answered = answer == ">";
    g_cut_total = d->OperationsStarted();
}

void CutOutcome() {
    if (!DB_IsLoaded(1)) {
        g_cut_outcome = 2;
        return;
    }
    const bool old_image = Read(0x011000, 0, 0) == 0xABu && Elements(0x011001, 0) == std::vector<uint32_t>{1, 2} &&
                           Read(0x011000, 1, 0) == 0xCDu && Elements(0x011001, 1).empty();
    const bool new_image = Read(0x011000, 0, 0) == 0x11u && Elements(0x011001, 0) == std::vector<uint32_t>{1, 2, 3} &&
                           Read(0x011000, 1, 0) == 0x22u && Elements(0x011001, 1) == std::vector<uint32_t>{0xF};
    const bool others = Read(0x012000, 0, 0) == 0x1234u && Elements(0x013003, 0) == std::vector<uint32_t>{8, 9};
    g_cut_outcome = !others ? 2 : old_image ? 0 : new_image ? 1 : 2;
    // The table streams as the image holds it, and a new session commits.
    EXPECT_EQ(Line("b"), ">");
    EXPECT_EQ(Line("a"), ">");
}

TEST_F(ProgSession, PowerCutDuringTheCommitLeavesTheOldOrTheNewTable) {
    Boot([] { CutCommit(-1); });
    ASSERT_TRUE(g_cut_answered);
    const uint32_t total = g_cut_total;
    ASSERT_GT(total, 3u);
    // A spread of cut points over the commit, with the last three always.
    std::vector<uint32_t> cuts;
    for (uint32_t k = 0; k < total; k += std::max<uint32_t>(1, total / 12)) cuts.push_back(k);
    for (uint32_t k = total - 3; k < total; ++k) {
        if (std::find(cuts.begin(), cuts.end(), k) == cuts.end()) cuts.push_back(k);
    }
    uint32_t seen_old = 0, seen_new = 0;
    for (uint32_t k : cuts) {
        TearDown();
        fstest::FreshDevice();
        plat::MappedNorFlash()->SetSeed(0x9E3779B9u + k);
        g_keep_flash = false;
        static int32_t s_k;
        s_k = static_cast<int32_t>(k);
        Boot([] { CutCommit(s_k); });
        plat::NorFlash* d = plat::MappedNorFlash();
        ASSERT_TRUE(d->power_cut_happened()) << "cut at " << k << " of " << total;
        d->DisarmPowerCut();
        const bool answered = g_cut_answered;
        TearDown();
        g_keep_flash = true;
        g_cut_outcome = 99;
        Boot(CutOutcome);
        ASSERT_NE(g_cut_outcome, 2u) << "cut at " << k << " of " << total;
        if (answered) {
            EXPECT_EQ(g_cut_outcome, 1u) << "cut at " << k << " after \"e\" answered";
        }
        (g_cut_outcome == 0 ? seen_old : seen_new) += 1;
    }
    EXPECT_GT(seen_old, 0u);
    EXPECT_GT(seen_new, 0u);
}

}  // namespace

}  // namespace pcprog_session_test
