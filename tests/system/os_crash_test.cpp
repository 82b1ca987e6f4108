// The fatal stop and the crash record: the JSON document, nested stops, the
// watchdog reset after too many, traps, and the record across restarts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os_spine_support.h"
#include "storage/fs_api.h"
#include "system/os_crash.h"
#include "system/os_ptr32.h"
#include "system/syserr_crashfile.h"
#include "system/os_task.h"

namespace os_crash_test {

namespace {

// Builds the tail of the document from the same range table the renderer uses. One running index
// goes through r.dump, so the words of each range follow directly on those of the range before.
// The leading comma joins this text to the back trace, and the closing "]}" ends both the array
// and the whole document.
std::string ExpectedRanges(const SYSERR_CrashRecord& r) {
    std::string s = ", \"dump_ranges\": [";
    const OS_DumpRange* const* ranges = SYSERR_DumpRanges();
    uint32_t used = 0;
    for (uint32_t k = 0; k < OS_DUMP_RANGE_COUNT; ++k) {
        s += k == 0 ? "{" : ", {";
        s += "\"base_address\": " + std::to_string(ranges[k]->base) + ", \"data\": [";
        for (uint32_t w = 0; w < ranges[k]->words; ++w) {
            s += (w == 0 ? "" : ", ") + std::to_string(r.dump[used++]);
        }
        s += "]}";
    }
    return s + "]}";
}

// Gives the register groups separate number bands (l from 0, i from 10, g from 20, o from 30), so
// a renderer that mixes up groups or indexes prints a visibly wrong number. Fields not set here
// stay zero through the value initialisation.
SYSERR_CrashRecord Sample(uint8_t kind) {
    SYSERR_CrashRecord r{};
    r.count = 1;
    r.kind = kind;
    r.pc = 4242;
    r.code = 7;
    r.info = 9;
    r.thread = 1000;
    // Larger than 4294967295, so a renderer that cut the time to 32 bits would print other digits.
    r.time = 12345678901ull;
    for (uint32_t k = 0; k < 8; ++k) {
        r.l[k] = k;
        r.i[k] = 10 + k;
        r.g[k] = 20 + k;
        r.o[k] = 30 + k;
    }
    r.back_trace_count = 2;
    r.back_trace[0] = 111;
    r.back_trace[1] = 222;
    for (uint32_t k = 0; k < SYSERR_CRASH_DUMP_WORDS; ++k) r.dump[k] = 500 + k;
    return r;
}

TEST(OsCrash, ErrorDocumentByteForByte) {
    const SYSERR_CrashRecord r = Sample(SYSERR_CRASH_KIND_ERROR);
    const SYSERR_CrashTexts texts{"QXDB4", "QUnknown", "Q"};
    char buf[SYSERR_CRASH_JSON_BYTES];
    const uint32_t n = SYSERR_RenderCrashJson(&r, &texts, buf, sizeof buf);
    // An error record prints code and info as info1 and info2. Of the g and o registers only one
    // value appears: "sp" is 36, which Sample stored in o[6] as 30 + 6.
    const std::string expected =
        "{\"platform\": \"QXDB4\",\"version\": \"QUnknown\", \"deliverable\": \"Q\", \"type\": \"error\", "
        "\"pc\": 4242, \"info1\": 7, \"info2\": 9, \"thread\": 1000, \"time\": 12345678901, "
        "\"registers\": { \"l\": [0, 1, 2, 3, 4, 5, 6, 7], \"i\": [10, 11, 12, 13, 14, 15, 16, 17], "
        "\"sp\": 36}, \"backTrace\": [111, 222]" +
        ExpectedRanges(r);
    EXPECT_EQ(std::string(buf), expected);
    // The returned length leaves out the terminating null.
    EXPECT_EQ(n, expected.size());
}

TEST(OsCrash, TrapDocumentByteForByte) {
    SYSERR_CrashRecord r = Sample(SYSERR_CRASH_KIND_TRAP);
    // Printed in decimal as "trapType", so the expected text holds only while this constant equals
    // 133. The info value 9 appears as "psr" here instead of "info2".
    r.code = SYSERR_TRAP_BOUNDS;
    // The entries 111 and 222 stay in the array; the count alone must make the list print as
    // empty.
    r.back_trace_count = 0;
    const SYSERR_CrashTexts texts{"QXDB4", "QUnknown", "Q"};
    char buf[SYSERR_CRASH_JSON_BYTES];
    SYSERR_RenderCrashJson(&r, &texts, buf, sizeof buf);
    const std::string expected =
        "{\"platform\": \"QXDB4\",\"version\": \"QUnknown\", \"deliverable\": \"Q\", \"type\": \"trap\", "
        "\"pc\": 4242, \"trapType\": 133, \"psr\": 9, \"thread\": 1000, \"time\": 12345678901, "
        "\"registers\": { \"l\": [0, 1, 2, 3, 4, 5, 6, 7], \"i\": [10, 11, 12, 13, 14, 15, 16, 17], "
        "\"g\": [20, 21, 22, 23, 24, 25, 26, 27], \"o\": [30, 31, 32, 33, 34, 35, 36, 37]}, "
        "\"backTrace\": []" +
        ExpectedRanges(r);
    EXPECT_EQ(std::string(buf), expected);
}

TEST(OsCrash, DocumentIsCutToTheBuffer) {
    const SYSERR_CrashRecord r = Sample(SYSERR_CRASH_KIND_ERROR);
    const SYSERR_CrashTexts texts{"QXDB4", "QUnknown", "Q"};
    char buf[40];
    // 40 bytes hold 39 characters and the terminator. The result is the number of characters
    // stored, not the length the full document would have had.
    EXPECT_EQ(SYSERR_RenderCrashJson(&r, &texts, buf, sizeof buf), 39u);
    EXPECT_EQ(std::string(buf), std::string("{\"platform\": \"QXDB4\",\"version\": \"QUnkno"));
}

// Set inside a booted run and read by the tests after it, as the pc they expect in the record and
// in the saved document.
uint32_t g_fatal_site = 0;

// Kept out of line so that the stop has a frame and a call site of its own. The address is stored
// before the fatal call because that call ends the run.
[[gnu::noinline]] void StopWith(uint32_t code, uint32_t info) {
    g_fatal_site = SYSERR_HERE();
    SYSERR_Fatal(code, info, g_fatal_site);
}

TEST(OsCrash, NestedStopKeepsTheFirstRecordAndTooManyResetTheBoard) {
    spine::ClearCrash();
    EXPECT_EQ(spine::Boot([] { spine::BareStart(); StopWith(5, 6); }), plat::RunEnd::kResetEntry);
    // A copy, since the later stops raise the count in the live record.
    const SYSERR_CrashRecord first = spine::Crash();
    EXPECT_EQ(first.count, 1u);
    EXPECT_EQ(first.kind, SYSERR_CRASH_KIND_ERROR);
    EXPECT_EQ(first.code, 5u);
    EXPECT_EQ(first.info, 6u);
    EXPECT_EQ(first.pc, g_fatal_site);
    EXPECT_GE(first.back_trace_count, 1u);
    // The record is not cleared between these boots. Each stop passes 77 and 88, yet only the
    // count moves (2, 3, 4); code 5 and the first time stamp must survive.
    for (uint32_t n = 2; n <= 4; ++n) {
        EXPECT_EQ(spine::Boot([] { spine::BareStart(); StopWith(77, 88); }), plat::RunEnd::kResetEntry);
        EXPECT_EQ(spine::Crash().count, n);
        EXPECT_EQ(spine::Crash().code, 5u);
        EXPECT_EQ(spine::Crash().time, first.time);
    }
    // A fifth stop while four are pending leaves the reset to the watchdog.
    EXPECT_EQ(spine::Boot([] { spine::BareStart(); StopWith(77, 88); }), plat::RunEnd::kWatchdogReset);
    // The fifth stop is not counted either.
    EXPECT_EQ(spine::Crash().count, 4u);
}

struct TrapCase {
    const char* name;
    void (*run)();
    uint32_t trap_type;
};

// The volatile access keeps the compiler from dropping a load whose result is unused.
[[gnu::noinline]] void NullRead() {
    auto* p = reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(0x1000));  // unmapped
    (void)*p;
}
// The volatile divisor prevents folding at compile time, and the attribute turns off the
// sanitizer's own check, so the division itself is executed and raises the trap.
[[gnu::noinline]] __attribute__((no_sanitize("integer-divide-by-zero"))) void DivideByZero() {
    volatile int zero = 0;
    volatile int x = 10 / zero;
    (void)x;
}
[[gnu::noinline]] void Bounds() { SYSERR_BoundsTrap(); }

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.name; }

class OsCrashTrap : public ::testing::TestWithParam<TrapCase> {};

TEST_P(OsCrashTrap, RecordsTheTrapType) {
    spine::ClearCrash();
    // Static, so the lambda can use it without a capture. The assignment is separate because a
    // static initializer runs only once: with several cases in one process, each would repeat the
    // first case's function.
    static void (*run)() = nullptr;
    run = GetParam().run;
    EXPECT_EQ(spine::Boot([] { spine::BareStart(); run(); }), plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().count, 1u);
    EXPECT_EQ(spine::Crash().kind, SYSERR_CRASH_KIND_TRAP);
    EXPECT_EQ(spine::Crash().code, GetParam().trap_type);
    EXPECT_EQ(spine::Crash().info & 0xF00u, 0xF00u);  // interrupts masked in the status word
    EXPECT_NE(spine::Crash().pc, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OsCrashTrap,
                         ::testing::Values(TrapCase{"NullRead", &NullRead, SYSERR_TRAP_DATA_ACCESS},
                                           TrapCase{"DivideByZero", &DivideByZero,
                                                    SYSERR_TRAP_DIVISION_BY_ZERO},
                                           TrapCase{"Bounds", &Bounds, SYSERR_TRAP_BOUNDS}),
                         [](const auto& info) { return std::string(info.param.name); });

// The delay lets the start-up finish first, so the stop comes from a running system. The two
// arguments show up in the saved document as 4660 and 22136.
void InjectFatal(cyg_addrword_t) {
    cyg_thread_delay(20);
    StopWith(0x1234, 0x5678);
}

// The file "err/1" as a test thread finds it once the file system is
// mounted: read in chunks of 151 bytes as the user interface reads it,
// then deleted, after which the notice stands in for it.
struct CrashFileSeen {
    bool exists;
    std::string text;
    bool deleted;
    bool exists_after;
    char notice[32];
    uint32_t notice_length;
    // The length returned by a read that starts at offset 5, not an offset.
    uint32_t later_offset;
};
CrashFileSeen g_crash_file;
// Volatile because the delete callback sets it while the reading thread polls it.
volatile bool g_delete_done;

void ReadCrashFile(cyg_addrword_t) {
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
    g_crash_file = CrashFileSeen{};
    g_crash_file.exists = SYSERR_CrashFileExists();
    static char chunk[151];
    // A full chunk is 150 characters plus the terminator, so a shorter result marks the end. A
    // document of 300 characters takes three reads: 150, 150 and 0. The offset grows by n, which
    // keeps the terminators out of the count.
    for (uint32_t offset = 0;;) {
        const uint32_t n = SYSERR_ReadCrashDump(chunk, offset, sizeof chunk);
        g_crash_file.text.append(chunk, n);
        offset += n;
        if (n < sizeof chunk - 1) break;
    }
    // Cleared before the request: if the callback ran before the call returned, clearing
    // afterwards would lose its signal and the loop below would never end.
    g_delete_done = false;
    SYSERR_DeleteCrashFile([] { g_delete_done = true; });
    while (!g_delete_done) cyg_thread_delay(1);
    g_crash_file.deleted = true;
    g_crash_file.exists_after = SYSERR_CrashFileExists();
    static char notice[32];
    g_crash_file.notice_length = SYSERR_ReadCrashDump(notice, 0, sizeof notice);
    std::memcpy(g_crash_file.notice, notice, sizeof notice);
    // Offset 5 lies within the 21 characters of the notice, yet the expected length is 0: the
    // notice is given at offset 0 only.
    g_crash_file.later_offset = SYSERR_ReadCrashDump(notice, 5, sizeof notice);
}

// Three starts: a stop after the release; the next start saves the record
// to the file "err/1" and stays in the error mode; the start after that is
// normal again and finds the document in the file.
TEST(OsCrash, NextStartRendersAndClearsTheRecord) {
    spine::ClearCrash();
    // A blank flash device, as at the process's first mapping: the files and
    // logs an earlier test in this process left would change the starts.
    const plat::NorTiming timing = plat::MappedNorFlash()->timing();
    // The timing was read before the new mapping and is put back on it, so only the contents start
    // afresh.
    plat::MapNorFlashMemory()->SetTiming(timing);
    EXPECT_EQ(spine::Boot([] {
                  cyg_user_start();
                  spine::SpawnThread(&InjectFatal);
              }),
              plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().count, 1u);

    // Reaching the time limit is the expected end here, as nothing in this start stops the run.
    EXPECT_EQ(spine::Boot([] { cyg_user_start(); }, 500), plat::RunEnd::kTimeLimit);
    EXPECT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(spine::Crash().written, 1u);
    EXPECT_TRUE(SYSERR_CrashPending());
    const std::string doc = SYSERR_LastSavedCrashJson();
    // Searching backwards from position 0 tests for a prefix. The fields after info2, such as the
    // time, depend on the run and are not compared.
    EXPECT_EQ(doc.rfind("{\"platform\": \"QXDB4\",\"version\": \"QUnknown\", \"deliverable\": \"Q\", "
                        "\"type\": \"error\", \"pc\": " + std::to_string(g_fatal_site) +
                            ", \"info1\": 4660, \"info2\": 22136, ",
                        0),
              0u)
        << doc;
    // The tasks were never released: the FS_CLIENT task's first job still waits.
    EXPECT_EQ(OS_GetTaskQueue(OS_TASK_FS_CLIENT)->queued, 1);

    EXPECT_EQ(spine::Boot([] {
                  cyg_user_start();
                  spine::SpawnThread(&ReadCrashFile);
              },
                          500),
              plat::RunEnd::kTimeLimit);
    ASSERT_TRUE(g_crash_file.exists);
    EXPECT_EQ(g_crash_file.text, doc);
    ASSERT_TRUE(g_crash_file.deleted);
    EXPECT_FALSE(g_crash_file.exists_after);
    EXPECT_STREQ(g_crash_file.notice, "\"No error dump found\"");
    EXPECT_EQ(g_crash_file.notice_length, 21u);
    EXPECT_EQ(g_crash_file.later_offset, 0u);
    EXPECT_FALSE(SYSERR_CrashPending());
    // Still 1 although the file is gone and SYSERR_CrashPending() is false, so the two queries are
    // not interchangeable.
    EXPECT_EQ(SYSERR_HaveCrashRecord(), 1);
    EXPECT_EQ(spine::Crash().written, 0u);
    EXPECT_EQ(OS_GetTaskQueue(OS_TASK_FS_CLIENT)->queued, 0);
}

// A power cut between the creation of "err/1" and its write leaves it empty.
// The readers take an empty one for none, and the next start deletes it.
struct EmptyCrashFileSeen {
    // What the file system itself reports, as against "exists", which is the crash reader's answer
    // for the same file.
    bool on_volume;
    bool exists;
    char notice[32];
    uint32_t notice_length;
    uint32_t later_offset;
    bool on_volume_after_start;
};
EmptyCrashFileSeen g_empty;
volatile bool g_empty_created;

// Closes the new file without writing, which leaves it empty. The flag is set after a failed
// creation too, so the waiting thread goes on and the test fails on on_volume instead of hanging.
void CloseCreated(uint32_t code, FS_FileHandle* handle, FS_Request* /*request*/, uint32_t /*user*/) {
    if (code == FS_RESULT_OK && handle != nullptr) FS_Close(&handle);
    g_empty_created = true;
}

void MakeAndReadEmptyCrashFile(cyg_addrword_t) {
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
    while (OS_TraceIdCurrent() < 0x1000) cyg_thread_delay(1);  // the start-up is through
    g_empty = EmptyCrashFileSeen{};
    g_empty_created = false;
    // Static because the request is completed later through its callback and must outlive the
    // posting call.
    static FS_Request request;
    request = FS_Request{};
    request.completion = OS_FnToU32(&CloseCreated);
    request.operand1 = OS_PtrToU32("err/1");
    // Leaves on_volume false, which the test's first assertion reports.
    if (FS_PostCreate(&request) != 0) return;
    while (!g_empty_created) cyg_thread_delay(1);
    g_empty.on_volume = FS_Exists("err/1");
    g_empty.exists = SYSERR_CrashFileExists();
    static char notice[32];
    g_empty.notice_length = SYSERR_ReadCrashDump(notice, 0, sizeof notice);
    std::memcpy(g_empty.notice, notice, sizeof notice);
    g_empty.later_offset = SYSERR_ReadCrashDump(notice, 5, sizeof notice);
}

void WatchEmptyCrashFileGo(cyg_addrword_t) {
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
    // The start deletes the file at its own pace, so this polls for up to 100 ticks. The check is
    // repeated afterwards, and a file that is still there is recorded as such.
    for (int k = 0; k < 100 && FS_Exists("err/1"); ++k) cyg_thread_delay(1);
    g_empty.on_volume_after_start = FS_Exists("err/1");
}

TEST(OsCrash, AnEmptyCrashFileCountsAsNoneAndTheStartDeletesIt) {
    spine::ClearCrash();
    spine::FormatStorage();
    EXPECT_EQ(spine::Boot([] {
                  cyg_user_start();
                  spine::SpawnThread(&MakeAndReadEmptyCrashFile);
              },
                          2000),
              plat::RunEnd::kTimeLimit);
    ASSERT_TRUE(g_empty.on_volume);
    EXPECT_FALSE(g_empty.exists);
    EXPECT_STREQ(g_empty.notice, "\"No error dump found\"");
    EXPECT_EQ(g_empty.notice_length, 21u);
    EXPECT_EQ(g_empty.later_offset, 0u);

    // Preset to the failing value: if the watching thread never got to its last line, the false
    // left from the first start would let the test pass.
    g_empty.on_volume_after_start = true;
    EXPECT_EQ(spine::Boot([] {
                  cyg_user_start();
                  spine::SpawnThread(&WatchEmptyCrashFileGo);
              },
                          500),
              plat::RunEnd::kTimeLimit);
    EXPECT_FALSE(g_empty.on_volume_after_start);
    EXPECT_EQ(spine::Crash().written, 0u);
}

}  // namespace

}  // namespace os_crash_test
