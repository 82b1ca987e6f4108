// Retained-RAM client areas: placement, survival across warm restarts,
// rebuilds after a hard reset or damage, per-client zeroing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/rram.h"
#include "system/sidata.h"
#include "system/os_crash.h"
#include "system/syserr.h"
#include "system/syserr_log.h"
#include "system/os_task.h"
#include "tests/system/os_spine_support.h"

namespace rram_test {

namespace {

// Holds the answer of one lookup. The next start may zero the area and change the flag, so the
// tests look the client up again after each start instead of keeping a copy.
struct Area {
    uint8_t* data;
    uint32_t size;
    uint8_t zeroed;
};

// RRAM_GetClient returns the pointer, the size in bytes and the zeroed flag through its arguments.
// The pointer passes through a void* local because the call writes a void*, not a uint8_t*.
Area Journal() {
    Area a{};
    void* p = nullptr;
    RRAM_GetClient("eventJournal", &p, &a.size, &a.zeroed);
    a.data = static_cast<uint8_t*>(p);
    return a;
}

// A start of the module: the variables are cleared, the RAM is not.
void Start(uint32_t keep) { RRAM_Init(keep); }

class Rram : public ::testing::Test {
protected:
    void SetUp() override {
        spine::MapRam();
        // With the area cleared, no table magic is left over from an earlier test, so the first
        // start in each test has to build the layout anew.
        std::memset(OS_U32ToPtr<void>(RRAM_AREA_BASE), 0, RRAM_AREA_END - RRAM_AREA_BASE);
    }
};

TEST_F(Rram, FirstStartBuildsTheLayoutAtTheTopOfTheArea) {
    Start(1);
    const RRAM_Table* t = RRAM_GetTable();
    // The table fills the last 40 bytes of the area, which are 5 units of 8 bytes.
    ASSERT_EQ(OS_PtrToU32(t), RRAM_AREA_END - 40);
    EXPECT_EQ(t->magic, RRAM_TABLE_MAGIC);
    EXPECT_EQ(t->layout_version, 4u);
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(t->keep, 1u);
    EXPECT_EQ(t->base.raw(), RRAM_AREA_BASE);
    // One 44-byte record below the table (6 units), the data part below it.
    EXPECT_EQ(t->clients.raw(), RRAM_AREA_END - 40 - 48);
    EXPECT_EQ(t->size, (RRAM_AREA_END - 40 - 48 - RRAM_AREA_BASE) / 8);
    const Area a = Journal();
    EXPECT_EQ(a.size, 512u);  // weight 0: exactly the minimum
    EXPECT_EQ(a.zeroed, 1);
    // Going down from the records there are 8 bytes of back guard, the 512 data bytes and 8 bytes
    // of front guard. The free pointer ends at the start of that front guard, so space is handed
    // out from the top downwards.
    EXPECT_EQ(OS_PtrToU32(a.data), t->clients.raw() - 8 - 512);
    EXPECT_EQ(t->free.raw(), OS_PtrToU32(a.data) - 8);
    // Each guard is two 32-bit words, a zero word followed by the guard value; stepping back two
    // words from the data reaches the front one.
    const auto* front = reinterpret_cast<const uint32_t*>(a.data) - 2;
    const auto* back = reinterpret_cast<const uint32_t*>(a.data + a.size);
    EXPECT_EQ(front[0], 0u);
    EXPECT_EQ(front[1], RRAM_FRONT_GUARD);
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(back[1], RRAM_BACK_GUARD);
    EXPECT_TRUE(RRAM_ClientExists("eventJournal"));
    // A name that is only the beginning of a client's name must not match.
    EXPECT_FALSE(RRAM_ClientExists("eventJourna"));
}

TEST_F(Rram, WarmRestartKeepsTheDataAndHardResetZeroesIt) {
    Start(1);
    std::memset(Journal().data, 0x5A, 512);
    // Nothing was damaged and keep is 1, so this start has to find the old layout valid and leave
    // the bytes as they are.
    Start(1);
    EXPECT_EQ(Journal().zeroed, 0);
    EXPECT_EQ(Journal().data[511], 0x5A);
    EXPECT_EQ(RRAM_GetTable()->keep, 0u);  // a start that kept the layout
    // With keep 0 even an intact layout does not save the data. The first and last bytes are
    // checked to show that the whole area was zeroed.
    Start(0);                              // reset letter 'H'
    EXPECT_EQ(Journal().zeroed, 1);
    EXPECT_EQ(Journal().data[0], 0);
    EXPECT_EQ(Journal().data[511], 0);
    EXPECT_EQ(RRAM_GetTable()->keep, 0u);
}

// Console flags and damage found at the next start.
struct DamageCase {
    const char* name;
    void (*damage)();
};

// Each entry spoils one thing in a valid layout. data[512 + 5] lies in the second word of the back
// guard, which covers bytes 4 to 7 behind the data, and data[-8] is the first byte of the zero
// word in the front guard. The last two entries write nothing by hand; they use the module's own
// requests to wipe.
const DamageCase kDamage[] = {
    {"BackGuard", [] { Journal().data[512 + 5] ^= 1; }},
    {"FrontGuardZeroWord", [] { Journal().data[-8] = 1; }},
    {"TableMagic", [] { RRAM_GetTable()->magic = 0; }},
    {"LayoutVersion", [] { RRAM_GetTable()->layout_version = 3; }},
    {"NameNotTerminated", [] { RRAM_GetTable()->clients.get()[0].name[29] = 'x'; }},
    {"ClientsPointerWild", [] { RRAM_GetTable()->clients.set_raw(0x10); }},
    {"ClientAreaWild", [] { RRAM_GetTable()->clients.get()[0].area.set_raw(0x40700000); }},
    {"WipeAll", [] { RRAM_MarkWipeAll(); }},
    {"Invalidated", [] { RRAM_InvalidateClient("eventJournal"); }},
};

class RramDamage : public Rram, public ::testing::WithParamInterface<DamageCase> {};

// The start after the damage passes keep 1, so only the damage can cause the zeroing. The third
// start must keep the data again, which shows that the layout was repaired and that a wipe request
// is used up by one start.
TEST_P(RramDamage, NextStartZeroesTheClient) {
    Start(1);
    std::memset(Journal().data, 0x77, 512);
    GetParam().damage();
    Start(1);
    EXPECT_EQ(Journal().zeroed, 1);
    EXPECT_EQ(Journal().data[0], 0);
    EXPECT_EQ(Journal().size, 512u);
    Start(1);  // and the start after that keeps it again
    EXPECT_EQ(Journal().zeroed, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RramDamage, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Two clients over an area of our own: versions, weights and the spare share.
constexpr uint32_t kTestArea = 0x40600000;
constexpr uint32_t kTestUnits = 1000;

RRAM_ClientDescriptor g_two[2];

// Acts as a restart with a chosen version for the second client. The reset has to come first,
// because a second set-up without it is a fatal stop; the RAM contents stay, so the new set-up can
// still find the old layout.
void SetupTwo(uint16_t version_b, uint32_t keep) {
    g_two[0] = RRAM_ClientDescriptor{"alpha", 0, 0, 100, 1};
    g_two[1] = RRAM_ClientDescriptor{"bravo", 0, version_b, 20, 3};
    RRAM_ResetForTest();
    RRAM_Setup(OS_U32ToPtr<void>(kTestArea), kTestUnits, g_two, 2, keep);
}

// The minimum sizes are rounded up to units: 100 bytes become 13 and 20 bytes become 3, and each
// client takes 2 more units for its guards. The weights 1 and 3 turn the share of 900 into 225 and
// 675 extra units.
TEST_F(Rram, WeightsShareTheSpareAndAVersionChangeZeroesOnlyThatClient) {
    std::memset(OS_U32ToPtr<void>(kTestArea), 0, kTestUnits * 8);
    SetupTwo(0, 1);
    const RRAM_Table* t = RRAM_GetTable();
    // Records: (2*44+7)/8 = 11 units + 5 for the table; data 984 units.
    EXPECT_EQ(t->size, 984u);
    // needed = (13+2) + (3+2) = 20; spare 964; share 900 split 1:3.
    const RRAM_Client* rec = t->clients.get();
    EXPECT_STREQ(rec[1].name, "alpha");  // first descriptor: the last record
    EXPECT_EQ(rec[1].size, 13u + 225u);
    EXPECT_STREQ(rec[0].name, "bravo");
    EXPECT_EQ(rec[0].size, 3u + 675u);
    // The block of alpha is 240 units with its guards and ends at the top of the data part. Its
    // data begins one unit into the block, hence 240 - 1. The 680 units of bravo follow directly
    // below, which leaves 984 - 920 = 64 units free at the bottom.
    EXPECT_EQ(rec[1].area.raw(), kTestArea + 984 * 8 - (240 - 1) * 8);
    EXPECT_EQ(rec[0].area.raw(), rec[1].area.raw() - 8 - (680 - 1) * 8);

    void* a = nullptr;
    void* b = nullptr;
    uint32_t size = 0;
    uint8_t zeroed = 0;
    RRAM_GetClient("alpha", &a, &size, &zeroed);
    EXPECT_EQ(size, 238u * 8);
    std::memset(a, 1, size);
    RRAM_GetClient("bravo", &b, &size, &zeroed);
    std::memset(b, 2, size);

    // Only the version of bravo differs from the stored record, so alpha must keep its bytes while
    // bravo is zeroed and its record takes the new version.
    SetupTwo(1, 1);
    RRAM_GetClient("alpha", &a, &size, &zeroed);
    EXPECT_EQ(zeroed, 0);
    EXPECT_EQ(static_cast<uint8_t*>(a)[0], 1);
    RRAM_GetClient("bravo", &b, &size, &zeroed);
    EXPECT_EQ(zeroed, 1);
    EXPECT_EQ(static_cast<uint8_t*>(b)[0], 0);
    EXPECT_EQ(RRAM_GetTable()->clients.get()[0].version, 1);

    uint32_t it = 0;
    std::string names;
    // The end is tested after each step and before the name is used, so the name returned by the
    // step past the last client is never read. The order is that of the descriptors, although the
    // records lie in memory the other way round.
    for (const char* n = RRAM_FirstClient(&it); !RRAM_IterDone(&it); n = RRAM_NextClient(&it)) {
        names += n;
        names += ';';
    }
    EXPECT_EQ(names, "alpha;bravo;");
}

// Broken invariants stop the radio (code 0).
struct StopCase {
    const char* name;
    void (*run)();
};

const StopCase kStops[] = {
    {"UnknownClient", [] {
         RRAM_Init(1);
         void* p;
         uint32_t s;
         uint8_t z;
         RRAM_GetClient("nobody", &p, &s, &z);
     }},
    {"SecondSetUp", [] {
         RRAM_Init(1);
         RRAM_Setup(OS_U32ToPtr<void>(kTestArea), kTestUnits, g_two, 0, 1);
     }},
    {"AreaOfFiveUnits", [] {
         // Five units hold just the 40-byte table, so even a set-up without clients is refused.
         RRAM_ResetForTest();
         RRAM_Setup(OS_U32ToPtr<void>(kTestArea), 5, g_two, 0, 1);
     }},
    {"AreaTooSmallForTheClients", [] {
         // 1000 bytes need 125 units and 2 for the guards, but of the 40 units only 40 - 5 - 6 =
         // 29 remain beside the table and one record.
         g_two[0] = RRAM_ClientDescriptor{"alpha", 0, 0, 1000, 0};
         RRAM_ResetForTest();
         RRAM_Setup(OS_U32ToPtr<void>(kTestArea), 40, g_two, 1, 1);
     }},
    {"NameTooLong", [] {
         // The name has 30 characters and needs 31 bytes with its terminator. The 8-byte minimum
         // fits easily into 100 units, so only the name can cause the stop.
         g_two[0] = RRAM_ClientDescriptor{"a-name-of-thirty-characters-xx", 0, 0, 8, 0};
         RRAM_ResetForTest();
         RRAM_Setup(OS_U32ToPtr<void>(kTestArea), 100, g_two, 1, 1);
     }},
};

class RramStop : public Rram, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RramStop, IsAFatalStop) {
    spine::ClearCrash();
    // The lambda given to Boot captures nothing, so the function to run reaches it through a
    // static variable.
    static void (*run)() = nullptr;
    run = GetParam().run;
    EXPECT_EQ(spine::Boot([] { spine::BareStart(); run(); }), plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().count, 1u);
    EXPECT_EQ(spine::Crash().code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RramStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Runs one command line and returns the text of the first reply part. The reply stays with the
// caller, who needs its continuation to fetch the rest of a dump.
std::string Console(const char* line, SICCTM_ReplyBody* reply) {
    static SICCTM_Request request;
    sidata_SetCommandLine(&request.params, line);
    request.command = RRAM_CONSOLE_COMMAND;
    SICCTM_InitReplyBody(reply, RRAM_CONSOLE_COMMAND);
    RRAM_ConsoleCommand(&request, reply);
    return sidata_GetString(&reply->results);
}

struct ConsoleCase {
    const char* line;
    const char* answer;
};

TEST_F(Rram, ConsoleAnswers) {
    Start(1);
    static SICCTM_ReplyBody reply;
    // The word all is accepted by invalidate only; hexdump treats it as a client name and finds
    // none. Help and errors fit in one part, so each of these replies must be final.
    const ConsoleCase cases[] = {
        {"", "invalidate\tclientName|all - Reformat client or  on next boot.\r\nasciidump\tclientName - "
             "Raw dump of client region as a stream of ascii\r\nhexdump\tclientName - Raw dump of "
             "client region as a stream of hex\r\n\rAvailable clients are...\reventJournal\r"},
        {"hexdump", "Please specify a client"},
        {"hexdump all", "No such client 'all'"},
        {"asciidump nobody", "No such client 'nobody'"},
        {"invalidate nobody", "No such client 'nobody'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Console(c.line, &reply), c.answer) << c.line;
        EXPECT_EQ(reply.final_part, 1) << c.line;
    }
}

TEST_F(Rram, ConsoleInvalidateZeroesAtTheNextStartAndDumpsStreamTheArea) {
    Start(1);
    static SICCTM_ReplyBody reply;
    std::memset(Journal().data, 'j', 512);
    Journal().data[0] = 0xAB;
    EXPECT_EQ(Console("asciidump eventJournal", &reply), "Client 'eventJournal' was zeroed on boot.");
    Start(1);
    EXPECT_EQ(Console("asciidump eventJournal", &reply), "Client 'eventJournal' was preserved on boot.");
    std::string dump;
    // Each part names the function and the value that produce the next one. Both are copied out
    // before the body is initialised for reuse, and the limit of 10 parts keeps a reply that never
    // becomes final from hanging the test.
    for (int part = 0; reply.final_part == 0 && part < 10; ++part) {
        auto* fn = reply.continuation.get();
        const uint32_t data = reply.continuation_data;
        SICCTM_InitReplyBody(&reply, RRAM_CONSOLE_COMMAND);
        fn(&reply, data);
        dump += sidata_GetString(&reply.results);
    }
    EXPECT_EQ(dump, "\xAB" + std::string(511, 'j'));

    Console("hexdump eventJournal", &reply);
    dump.clear();
    for (int part = 0; reply.final_part == 0 && part < 10; ++part) {
        auto* fn = reply.continuation.get();
        const uint32_t data = reply.continuation_data;
        SICCTM_InitReplyBody(&reply, RRAM_CONSOLE_COMMAND);
        fn(&reply, data);
        dump += sidata_GetString(&reply.results);
    }
    // 512 bytes give 1024 hex digits, and the dump holds 16 further characters. The letter j is
    // 0x6A, so the text begins with AB6A6A.
    EXPECT_EQ(dump.size(), 512u * 2 + 16);
    EXPECT_EQ(dump.substr(0, 6), "AB6A6A");

    EXPECT_EQ(Console("invalidate eventJournal", &reply),
              "Client 'eventJournal' has been invalidated, will be zeroed on next boot.");
    // The command only marks the client; the zeroing shows after this start.
    Start(1);
    EXPECT_EQ(Journal().zeroed, 1);
    EXPECT_EQ(Console("asciidump eventJournal", &reply), "Client 'eventJournal' was zeroed on boot.");
    EXPECT_EQ(Console("invalidate all", &reply), "Marked all client data for wipe at next boot");
    Start(1);
    EXPECT_EQ(Journal().zeroed, 1);
}

}  // namespace

}  // namespace rram_test
