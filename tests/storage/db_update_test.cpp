// Update sessions of the configuration databases on the flash file system:
// a committed write reaches readers while an older version stays readable to
// its holder, an abort changes nothing, a power cut during a commit leaves
// the old or the new image, the bit merging of every write form against a
// model of the table, an image laid out from scratch, the begin checks and
// the misuse that stops the radio.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "otap/otap_state.h"
#include "platform/board/serial_flash.h"
#include "storage/db_fsclass.h"
#include "storage/db_image_patch.h"
#include "storage/db_update.h"
#include "storage/class_image_support.h"
#include "storage/fs_support.h"
#include "sweep_sample.h"
#include "tools/codeplug/db_image_builder.h"

namespace db_update_test {

namespace dbup {

using Bytes = std::vector<uint8_t>;

using classimage::PutImage;

// Starts the volume and loads the databases from flash.
inline void StartAndLoad() {
    // RAM state is cleared first, then the volume is started, because the class installed over it
    // reads its images from flash. DB_LoadAll comes last, as it can only load from a class that is
    // already in place. No image is put here, so a second boot through this function sees just
    // what the earlier boot left in flash.
    DB_UpdateClearRam();
    fstest::StartVolume();
    DB_FsClassInstall();
    DB_LoadAll(0);
}

// ---- the fixture image of database 1

// Table 5: 8 entries of 7 + 32 + (8 + 8 x 20) + 3 x 5 bits: a 32-bit field at
// bit 7, a prefixed text and a 3-bit array. Table 6: 200 entries of two
// 32-bit words (spanning four pages).
constexpr DB_ParamId kSmall = 0x010500;   // 7 bits
// Occupies bits 7 to 38 of the entry, so it starts and ends inside a 16-bit unit and touches three
// of them. A write here has to merge with neighbouring bits on both sides.
constexpr DB_ParamId kWide = 0x010501;    // 32 bits at bit 7
constexpr DB_ParamId kText = 0x010502;    // prefix 1, up to 20 bytes
// The last field of the entry, 15 bits in all. It has no length prefix, so its count is fixed at
// 5.
constexpr DB_ParamId kTriple = 0x010503;  // 5 x 3 bits
constexpr DB_ParamId kBigA = 0x010600;
constexpr DB_ParamId kBigB = 0x010601;
constexpr uint32_t kEntries5 = 8;
// 200 entries of 8 bytes make 1600 bytes, enough for a write to the first and to the last entry to
// fall on different pages.
constexpr uint32_t kEntries6 = 200;

// Gives the fixture value of one element. Results are masked to the field's width so that a read
// returns exactly the seed: field 0 of entry 4 is 153 & 0x7F = 25, and element 4 of field 3 in
// entry 7 is 19 & 7 = 3. Field 1 wraps modulo 2^32, so entry 1 holds 0x3C6EF372. Field 2 falls to
// the default because its text is set separately.
inline uint32_t Seed5(uint32_t field, uint32_t e, uint32_t i) {
    switch (field) {
        case 0: return (e * 37 + 5) & 0x7F;
        case 1: return 0x9E3779B9u * (e + 1);
        case 3: return (e + i * 3) & 7;
        default: return 0;
    }
}
// The odd multiplier gives every entry its own value, and the two fields of an entry differ by
// one: entry 0 holds 0x07000B05 and 0x07000B06. A word written to the wrong entry or field
// therefore shows up as a mismatch.
inline uint32_t Seed6(uint32_t field, uint32_t e) { return 0x01000193u * (e + 7) + field; }

// Returns the builder rather than the finished bytes, so a case can alter a table first and still
// get an image whose checksum fits its content.
inline codeplug::ImageBuilder FixtureBuilder() {
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    // The specs follow the bit layout above: 7 + 32 + 168 + 15 = 222 bits per entry. The third
    // number of the text's spec is its length prefix.
    auto& t5 = b.AddTable(5, kEntries5, {{7, 1}, {32, 1}, {8, 20, 1}, {3, 5}});
    for (uint32_t e = 0; e < kEntries5; ++e) {
        t5.Set(0, e, 0, Seed5(0, e, 0));
        t5.Set(1, e, 0, Seed5(1, e, 0));
        // Texts "entry0" to "entry7" are 6 characters long, well below the maximum of 20. The
        // misuse cases count on this: element 6 and a 7-byte array are the first ones beyond the
        // stored length.
        t5.SetBytes(2, e, std::string("entry") + std::to_string(e));
        for (uint32_t i = 0; i < 5; ++i) t5.Set(3, e, i, Seed5(3, e, i));
    }
    auto& t6 = b.AddTable(6, kEntries6, {{32, 1}, {32, 1}});
    for (uint32_t e = 0; e < kEntries6; ++e) {
        t6.Set(0, e, 0, Seed6(0, e));
        t6.Set(1, e, 0, Seed6(1, e));
    }
    return b;
}
// Built once on first use and shared by reference. Cases that damage the image work on their own
// copy, so later tests still get the intact one.
inline const Bytes& FixtureImage() {
    static const Bytes image = FixtureBuilder().Build();
    return image;
}

}  // namespace dbup

namespace {

using namespace dbup;

// The model of table 5 after the fixture: [field][entry][element].
struct Model5 {
    // The last dimension is 20 for the longest field, the text. Shorter fields use only their
    // first elements and the rest stay zero.
    uint32_t v[4][kEntries5][20];
    // Current text length per entry; the other fields have fixed counts.
    uint32_t len[kEntries5];
    // Fills the model from the same seed functions as the image, but without going through any
    // database code. A test then changes the elements it wrote, and whatever it leaves alone must
    // still read back as the seed.
    Model5() {
        std::memset(v, 0, sizeof v);
        for (uint32_t e = 0; e < kEntries5; ++e) {
            v[0][e][0] = Seed5(0, e, 0);
            v[1][e][0] = Seed5(1, e, 0);
            const std::string t = std::string("entry") + std::to_string(e);
            len[e] = static_cast<uint32_t>(t.size());
            for (size_t i = 0; i < t.size(); ++i) v[2][e][i] = static_cast<uint8_t>(t[i]);
            for (uint32_t i = 0; i < 5; ++i) v[3][e][i] = Seed5(3, e, i);
        }
    }
    // Number of valid elements: the stored length for the text, 5 for the triple, 1 for the two
    // scalar fields.
    uint32_t Count(uint32_t f, uint32_t e) const { return f == 2 ? len[e] : (f == 3 ? 5 : 1); }
};

// Mismatches between the model and table 5 of a version, as text.
std::string Diff5(DB_Version* h, const Model5& m) {
    // Collects every mismatch instead of stopping at the first, so a bad merge also shows which
    // neighbours it hit. An empty string means the version matches the model. A null handle
    // compares the loaded version.
    std::string out;
    for (uint32_t f = 0; f < 4; ++f) {
        for (uint32_t e = 0; e < kEntries5; ++e) {
            const DB_ParamId id = 0x010500 | f;
            const uint32_t n = DB_GetParamLength(h, id, e);
            char line[96];
            // A wrong count is reported once, and the elements are then compared only up to the
            // shorter of the two counts. Nothing is read past the stored length, and bytes left
            // behind a shortened text are not compared.
            if (n != m.Count(f, e)) {
                std::snprintf(line, sizeof line, "count f%u e%u\n", f, e);
                out += line;
            }
            for (uint32_t i = 0; i < n && i < m.Count(f, e); ++i) {
                const uint32_t got = DB_ReadParam(h, id, e, i, 0, 0, 0);
                if (got != m.v[f][e][i]) {
                    std::snprintf(line, sizeof line, "f%u e%u i%u: %u != %u\n", f, e, i, got, m.v[f][e][i]);
                    out += line;
                }
            }
        }
    }
    return out;
}

// Gives each test its own flash device. Results leave a boot through static variables, because the
// boot bodies are mostly lambdas without captures and the checks run after the boot has ended.
class DbUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        dev = fstest::FreshDevice();
        DB_ImageResetForTest();  // databases enabled or loaded by an earlier test are gone
    }
    // Boots with the fixture put into class 1 first.
    plat::RunEnd BootWithFixture(std::function<void()> body) {
        // The image has to be put after the volume is started and before DB_LoadAll, or the load
        // would find an empty class. Use this only for the first boot of a test: a second call
        // would put the fixture over the committed data that the next start is meant to find.
        return fstest::Boot([body] {
            DB_UpdateClearRam();
            fstest::StartVolume();
            PutImage(1, FixtureImage());
            DB_FsClassInstall();
            DB_LoadAll(0);
            body();
        });
    }
    plat::NorFlash* dev = nullptr;
};

// Sums the arguments instead of counting calls. With argument 1 the total of 1 proves both that
// the callback ran once and that it got its argument. It is volatile because the test's loop polls
// it while the callback changes it.
volatile uint32_t g_durable_calls = 0;
void Durable(uint32_t arg) { g_durable_calls = g_durable_calls + arg; }

// Begin is tried on both sides of DB_LoadAll in one boot. The start value 99 is no expected code,
// so a body that never got that far fails the checks.
TEST_F(DbUpdate, BeginReturnsOneUntilLoadAllEnabledTheDatabases) {
    static uint32_t before = 99, after = 99;
    static bool null_before = false;
    ASSERT_EQ(fstest::Boot([] {
                  DB_UpdateClearRam();
                  fstest::StartVolume();
                  DB_FsClassInstall();
                  // A non-null junk pointer, so that finding null afterwards proves the failed
                  // begin cleared it. The junk is never dereferenced.
                  DB_UpdateSession* s = reinterpret_cast<DB_UpdateSession*>(0x1000);
                  before = DB_BeginUpdate(1, &s, 0);
                  null_before = s == nullptr;
                  DB_LoadAll(1);  // enabled, nothing loaded
                  // The last argument is 0 because the class is still blank: with the image check
                  // switched on, begin would return 1 here for a different reason.
                  after = DB_BeginUpdate(1, &s, 0);
                  DB_AbortUpdate(&s);
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(before, 1u);
    EXPECT_TRUE(null_before);
    EXPECT_EQ(after, 0u);
}

// Follows one value through three views: the session's version, the loaded version, and a
// reference opened before the commit. A second boot then compares the whole of table 5 with the
// model.
TEST_F(DbUpdate, CommittedValueReachesReadersWhileTheHolderKeepsTheOldVersion) {
    static uint32_t wait_code = 99, commit_code = 99;
    static uint32_t in_session = 0, loaded_during = 0, loaded_after = 0, held_after = 0;
    static bool loaded_at_start = false;
    g_durable_calls = 0;
    ASSERT_EQ(BootWithFixture([] {
                  loaded_at_start = DB_IsLoaded(1);
                  // Opened before the session starts, so this reference names the old version. It
                  // must keep reading the old value after the commit, until it is released.
                  DB_Version* held = DB_OpenInstance(1, 0);
                  DB_UpdateSession* s = nullptr;
                  if (DB_BeginUpdate(1, &s, 1) != 0) return;
                  DB_WriteParam(s, kWide, 3, 0, 0xCAFEF00D);
                  // A step runs asynchronously and has to be waited for before the next step or
                  // the commit; either one during a busy step is a fatal stop.
                  wait_code = DB_WaitUpdate(s);
                  in_session = DB_ReadParam(DB_SessionVersion(s), kWide, 3, 0, 0, 0, 0);
                  // Read through the null handle between the write and the commit: readers of the
                  // loaded version must not see staged data yet.
                  loaded_during = DB_ReadParam(nullptr, kWide, 3, 0, 0, 0, 0);
                  commit_code = DB_CommitUpdate(&s, &Durable, 1);
                  // Read straight after the commit returns, without waiting for the durable
                  // callback. New readers get the new value from this point on, while the held
                  // reference still gives the seed.
                  loaded_after = DB_ReadParam(nullptr, kWide, 3, 0, 0, 0, 0);
                  held_after = DB_ReadParam(held, kWide, 3, 0, 0, 0, 0);
                  DB_ReleaseRef(&held);
                  while (g_durable_calls == 0) cyg_thread_delay(1);
                  fstest::WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    EXPECT_TRUE(loaded_at_start);
    EXPECT_EQ(wait_code, 0u);
    EXPECT_EQ(commit_code, 0u);
    EXPECT_EQ(in_session, 0xCAFEF00Du);
    EXPECT_EQ(loaded_during, Seed5(1, 3, 0));
    EXPECT_EQ(loaded_after, 0xCAFEF00Du);
    EXPECT_EQ(held_after, Seed5(1, 3, 0));
    EXPECT_EQ(g_durable_calls, 1u);

    // The next start loads the new image from flash; the rest is unchanged.
    static std::string diff;
    // The second boot loads without putting the fixture again, so the value can only come from the
    // image the commit wrote to flash.
    dev->PowerOn();
    ASSERT_EQ(fstest::Boot([] {
                  StartAndLoad();
                  Model5 m;
                  // The model differs from the fixture in this one element, so any other changed
                  // bit in table 5 appears in the diff.
                  m.v[1][3][0] = 0xCAFEF00D;
                  // The load is checked first, so that a missing image gives its own message
                  // rather than a list of mismatches.
                  diff = DB_IsLoaded(1) ? Diff5(nullptr, m) : "not loaded";
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(diff, "");
}

// Checks the abort three ways: same sequence and value in the running system, a session that can
// be opened again, and the old value after a restart.
TEST_F(DbUpdate, AbortLeavesTheDatabaseUnchanged) {
    static uint32_t seq_before = 0, seq_after = 0, value_after = 0, second_begin = 99;
    ASSERT_EQ(BootWithFixture([] {
                  DB_LoadedSequence(1, &seq_before);
                  DB_UpdateSession* s = nullptr;
                  if (DB_BeginUpdate(1, &s, 1) != 0) return;
                  DB_WriteParam(s, kBigA, 150, 0, 1);
                  // The wait takes the step's completion. Aborting while a completion is still
                  // pending is a fatal stop.
                  DB_WaitUpdate(s);
                  DB_AbortUpdate(&s);
                  DB_AbortUpdate(&s);  // null: nothing
                  DB_LoadedSequence(1, &seq_after);
                  value_after = DB_ReadParam(nullptr, kBigA, 150, 0, 0, 0, 0);
                  // The session is free again, and the class's content is the loaded image.
                  second_begin = DB_BeginUpdate(1, &s, 1);
                  DB_AbortUpdate(&s);
                  fstest::WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(seq_after, seq_before);
    EXPECT_EQ(value_after, Seed6(0, 150));
    EXPECT_EQ(second_begin, 0u);
    static uint32_t value_next = 0;
    dev->PowerOn();
    ASSERT_EQ(fstest::Boot([] {
                  StartAndLoad();
                  // Zero stands for "not loaded" and cannot pass for the expected value, since
                  // Seed6(0, 150) is 0x9D00F727.
                  value_next = DB_IsLoaded(1) ? DB_ReadParam(nullptr, kBigA, 150, 0, 0, 0, 0) : 0;
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(value_next, Seed6(0, 150));
}

// One write step of the table below.
struct WriteCase {
    const char* what;
    // Selects the write call: DB_WriteParam, DB_WriteArray or DB_WriteParamLength.
    int kind;  // 0 param, 1 array, 2 length
    DB_ParamId id;
    uint32_t entry;
    // The element index for a parameter, the number of elements for an array, and the new length
    // for a length write.
    uint32_t element_or_count;
    // Used by arrays only, as the width of the source elements: 0 for bytes, 1 for halfwords, 3
    // for words. The value 2 is a fatal stop, as the misuse cases show.
    uint32_t mode;
    // One value for a parameter, as many as the count for an array, none for a length write.
    std::vector<uint32_t> values;
};

// All cases run in order inside a single session and their effects add up, so one model covers
// them at the end. The order matters for the text of entry 3: its length must grow from 6 to 12
// before 12 bytes are written, because an array longer than the stored count stops the radio.
TEST_F(DbUpdate, EveryWriteFormMergesItsBitsAndLeavesTheRestUnchanged) {
    static const std::vector<WriteCase> cases = {
        {"32 bits at bit 7 (three units)", 0, kWide, 2, 0, 0, {0xFFFFFFFF}},
        {"32 bits at bit 7, zeros", 0, kWide, 5, 0, 0, {0}},
        {"7 bits below it", 0, kSmall, 2, 0, 0, {0x55}},
        {"3-bit element 4", 0, kTriple, 7, 4, 0, {6}},
        {"value wider than the field is cut", 0, kTriple, 6, 0, 0, {0xF}},
        {"array of bytes", 1, kTriple, 1, 5, 0, {1, 2, 3, 4, 5}},
        {"array of halfwords, first two", 1, kTriple, 0, 2, 1, {7, 7}},
        {"array of words", 1, kWide, 4, 1, 3, {0x80000001}},
        {"text length grows", 2, kText, 3, 12, 0, {}},
        {"text bytes", 1, kText, 3, 12, 0, {'l', 'o', 'n', 'g', 'e', 'r', ' ', 't', 'e', 'x', 't', '!'}},
        {"text length shrinks", 2, kText, 4, 2, 0, {}},
        {"length of a field without prefix", 2, kTriple, 1, 5, 0, {}},
        {"big table, last entry (page 3)", 0, kBigB, 199, 0, 0, {0x13572468}},
        {"big table, first entry", 0, kBigA, 0, 0, 0, {0xA5A5A5A5}},
    };
    static std::string diff, big_diff;
    static uint32_t bad_codes = 0;
    static bool loaded_after = false;
    ASSERT_EQ(BootWithFixture([] {
                  DB_UpdateSession* s = nullptr;
                  if (DB_BeginUpdate(1, &s, 1) != 0) return;
                  // Source buffers in the three element widths. They are refilled only after the
                  // previous step was waited for, so their content never changes under a running
                  // step.
                  static uint8_t b8[32];
                  static uint16_t b16[32];
                  static uint32_t b32[32];
                  for (const WriteCase& c : cases) {
                      if (c.kind == 0) {
                          DB_WriteParam(s, c.id, c.entry, c.element_or_count, c.values[0]);
                      } else if (c.kind == 1) {
                          for (size_t i = 0; i < c.values.size(); ++i) {
                              b8[i] = static_cast<uint8_t>(c.values[i]);
                              b16[i] = static_cast<uint16_t>(c.values[i]);
                              b32[i] = c.values[i];
                          }
                          // All three buffers hold the same values; the mode decides which one is
                          // handed over, so the element width always agrees with the pointer.
                          const void* data = c.mode == 0 ? static_cast<const void*>(b8)
                                             : c.mode == 1 ? static_cast<const void*>(b16)
                                                           : static_cast<const void*>(b32);
                          DB_WriteArray(s, c.id, c.entry, c.element_or_count, c.mode, data);
                      } else {
                          DB_WriteParamLength(s, c.id, c.entry, c.element_or_count);
                      }
                      // Each step must return 0, so a sum other than 0 tells that at least one of
                      // them was refused.
                      bad_codes += DB_WaitUpdate(s);
                  }
                  // Starts from the fixture and repeats the cases by hand. The case that sets a
                  // plain field to its own maximum of 5 has no line here, because it must change
                  // nothing.
                  Model5 m;
                  m.v[1][2][0] = 0xFFFFFFFF;
                  m.v[1][5][0] = 0;
                  m.v[0][2][0] = 0x55;
                  m.v[3][7][4] = 6;
                  // 0xF cut to 3 bits is 7. Element 1 beside it must keep its seed, (6 + 3) & 7 =
                  // 1, which shows that the extra bit did not spill over.
                  m.v[3][6][0] = 7;
                  for (uint32_t i = 0; i < 5; ++i) m.v[3][1][i] = i + 1;
                  // Only the first two of five elements were written; elements 2 to 4 of entry 0
                  // must keep 6, 1 and 4.
                  m.v[3][0][0] = m.v[3][0][1] = 7;
                  m.v[1][4][0] = 0x80000001;
                  m.len[3] = 12;
                  const char* t = "longer text!";
                  for (uint32_t i = 0; i < 12; ++i) m.v[2][3][i] = static_cast<uint8_t>(t[i]);
                  // Only the length changes. The first two bytes must still be "en" from "entry4",
                  // and the model's bytes beyond them no longer count.
                  m.len[4] = 2;
                  // Compared before the commit, through the session's own version, so that a
                  // merging error is told apart from a commit error.
                  diff = Diff5(DB_SessionVersion(s), m);
                  // Goes through all 200 entries, not just the two that were written, to catch
                  // damage on the pages in between. The text lists the entries that differ.
                  for (uint32_t e = 0; e < kEntries6; ++e) {
                      const uint32_t a = DB_ReadParam(DB_SessionVersion(s), kBigA, e, 0, 0, 0, 0);
                      const uint32_t b = DB_ReadParam(DB_SessionVersion(s), kBigB, e, 0, 0, 0, 0);
                      if (a != (e == 0 ? 0xA5A5A5A5u : Seed6(0, e)) || b != (e == 199 ? 0x13572468u : Seed6(1, e))) {
                          big_diff += std::to_string(e) + " ";
                      }
                  }
                  DB_CommitUpdate(&s, nullptr, 0);
                  // The rewritten checksum lets the committed image load.
                  DB_LoadAll(0);
                  loaded_after = DB_IsLoaded(1) && DB_ReadParam(nullptr, kBigB, 199, 0, 0, 0, 0) == 0x13572468u;
                  fstest::WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(bad_codes, 0u);
    EXPECT_EQ(diff, "");
    EXPECT_EQ(big_diff, "");
    EXPECT_TRUE(loaded_after);
}

// Writes values equal to the stored ones, then commits. The differing start values 0 and 1 of the
// sequence numbers make the test fail if the body returns early.
TEST_F(DbUpdate, RewritingTheSameValuesCostsNoFlashWrite) {
    static uint32_t ops = 99, seq_before = 0, seq_after = 1;
    plat::NorFlash* d = dev;
    ASSERT_EQ(BootWithFixture([d] {
                  // Flash work left over from putting the fixture has to finish before the
                  // counters are reset, or it would be counted as work of this session.
                  fstest::WaitQuiet();
                  DB_LoadedSequence(1, &seq_before);
                  d->ResetCounters();
                  DB_UpdateSession* s = nullptr;
                  if (DB_BeginUpdate(1, &s, 1) != 0) return;
                  DB_WriteParam(s, kWide, 1, 0, Seed5(1, 1, 0));
                  DB_WaitUpdate(s);
                  DB_WriteParam(s, kBigA, 100, 0, Seed6(0, 100));
                  DB_WaitUpdate(s);
                  DB_CommitUpdate(&s, nullptr, 0);
                  // The count is taken only after the flash is quiet again, so that work started
                  // late by the commit would still be seen.
                  fstest::WaitQuiet();
                  ops = d->OperationsStarted();
                  DB_LoadedSequence(1, &seq_after);
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(ops, 0u);
    // An unchanged sequence number means that the commit made no new version either.
    EXPECT_EQ(seq_after, seq_before);
}

// The commit itself succeeds, yet the new image is refused when it is to be loaded. The running
// system keeps the previous version, but the class now holds the refused image, so the next start
// has nothing it can load.
TEST_F(DbUpdate, ACommittedImageFailingItsTestsLeavesThePreviousOneLoaded) {
    static uint32_t commit_code = 99, loaded_value = 0, class_layout = 0;
    static bool loaded = false, loaded_next = true;
    ASSERT_EQ(BootWithFixture([] {
                  DB_UpdateSession* s = nullptr;
                  if (DB_BeginUpdate(1, &s, 1) != 0) return;
                  // Marks the new image: the loaded version must still read the seed 5 here and
                  // not 0x11.
                  DB_WriteParam(s, kSmall, 0, 0, 0x11);
                  DB_WaitUpdate(s);
                  // Table 39 holds the identity, and this is its field 0. The value 341 is one the
                  // load does not accept, though the write and the commit do.
                  DB_WriteParam(s, 0x012700, 0, 0, 341);  // layout version of the image
                  DB_WaitUpdate(s);
                  commit_code = DB_CommitUpdate(&s, nullptr, 0);
                  loaded = DB_IsLoaded(1);
                  loaded_value = DB_ReadParam(nullptr, kSmall, 0, 0, 0, 0, 0);
                  class_layout = DB_ReadDescriptorWord(1);  // the class's latest content
                  fstest::WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(commit_code, 0u);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loaded_value, Seed5(0, 0, 0));
    EXPECT_EQ(class_layout, 341u);
    dev->PowerOn();
    ASSERT_EQ(fstest::Boot([] {
                  StartAndLoad();
                  // Starts out true, so the expected false has to come from this boot.
                  loaded_next = DB_IsLoaded(1);
              }),
              plat::RunEnd::kStopped);
    EXPECT_FALSE(loaded_next);
}

// Begin with and without the image tests on content that is not the loaded image.
struct BeginCase {
    const char* what;
    // Makes the content of class 1. An empty result leaves the class blank.
    std::function<Bytes()> image;
    bool loads;
    // Code expected from a begin that tests the image. The next field is the code without the
    // tests, which is 0 throughout: content that cannot be loaded can still be opened for
    // rewriting.
    uint32_t with_check;
    uint32_t without_check;
};

// Puts each content into a fresh flash, loads it, and then begins twice, first with the image
// tests and then without. Only the good image loads and passes the tested begin.
TEST_F(DbUpdate, BeginChecksContentThatIsNotTheLoadedImage) {
    static const std::vector<BeginCase> cases = {
        {"good image", [] { return FixtureImage(); }, true, 0, 0},
        {"wrong product text",
         [] {
             // The text is changed before Build, so the checksum covers it and only the identity
             // is wrong.
             codeplug::ImageBuilder b = FixtureBuilder();
             b.Table(39).SetBytes(1, 0, "QX4700 DMR mobile");
             return b.Build();
         },
         false, 1, 0},
        {"wrong layout version",
         [] {
             codeplug::ImageBuilder b = FixtureBuilder();
             b.Table(39).Set(0, 0, 0, 339);
             return b.Build();
         },
         false, 1, 0},
        {"checksum broken",
         [] {
             Bytes b = FixtureImage();
             // Flipped after Build, so the stored checksum no longer fits the bytes.
             b[0] ^= 1;
             return b;
         },
         false, 1, 0},
        {"blank class", [] { return Bytes{}; }, false, 1, 0},
        // Checksum right, structure damaged: not loaded, like a blank class.
        {"identity slot 0x7FFFFFFF",
         [] {
             Bytes b = FixtureImage();
             dbpatch::SetSlot(b, 39, 0x7FFFFFFF);
             // The checksum is made right again after the damage. Without this the image would
             // already fail on its checksum, and the structure tests would never be reached.
             dbpatch::Resum(b);
             return b;
         },
         false, 1, 0},
        {"entries of table 6 beyond the class",
         [] {
             Bytes b = FixtureImage();
             DB_TableHeader h = dbpatch::HeaderOf(b, 6);
             // 4095 bits times 65535 entries is about 33.5 million bytes, far more than the image
             // holds.
             h.entry_bits = 4095;
             h.entry_count = 0xFFFF;
             dbpatch::SetHeader(b, 6, h);
             dbpatch::Resum(b);
             return b;
         },
         false, 1, 0},
        {"a field of table 5 of 33 bits",
         [] {
             Bytes b = FixtureImage();
             // 33 bits is one more than the widest field the fixture uses. The field keeps its
             // place at bit 7, so only the width is wrong.
             dbpatch::SetDescriptor(b, 5, 1, 33, 1, 0, 7);
             dbpatch::Resum(b);
             return b;
         },
         false, 1, 0},
    };
    for (const BeginCase& c : cases) {
        SCOPED_TRACE(c.what);
        dev = fstest::FreshDevice();
        dev->FillErased();
        static Bytes image;
        image = c.image();
        static bool loaded = false;
        static uint32_t with = 99, without = 99;
        ASSERT_EQ(fstest::Boot([] {
                      DB_UpdateClearRam();
                      fstest::StartVolume();
                      // Skipped for the blank case, which leaves the class with no content at all.
                      if (!image.empty()) PutImage(1, image);
                      DB_FsClassInstall();
                      DB_LoadAll(0);
                      loaded = DB_IsLoaded(1);
                      DB_UpdateSession* s = nullptr;
                      with = DB_BeginUpdate(1, &s, 1);
                      // A failed begin leaves the pointer null and the abort then does nothing.
                      // After a successful one it frees the session, which the next begin needs.
                      DB_AbortUpdate(&s);
                      without = DB_BeginUpdate(1, &s, 0);
                      DB_AbortUpdate(&s);
                      fstest::WaitQuiet();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(with, c.with_check);
        EXPECT_EQ(without, c.without_check);
    }
}

// Table offsets of a builder image (host side).
uint32_t BuilderHeaderOffset(const Bytes& image, uint32_t table) {
    // Finds a table's slot in the array that starts at byte 12 with 4 bytes per table. The slot is
    // stored as two halfwords, low one first, each with its high byte first. It counts halfwords:
    // bytes 00 10 00 00 give slot 16 and the offset 2 * 17 = 34.
    const uint32_t at = 12 + 4 * table;
    const uint32_t slot = static_cast<uint32_t>(image[at] << 8 | image[at + 1]) |
                          static_cast<uint32_t>(image[at + 2] << 8 | image[at + 3]) << 16;
    return 2 * (slot + 1);
}

// Builds a database in an empty class using update steps alone, then compares its table offsets
// with those of the host-side builder. Three refused steps are mixed in to show that they return 1
// and leave the session usable.
TEST_F(DbUpdate, ImageLaidOutFromScratchLoadsAndMatchesTheBuilderLayout) {
    // Database 3: table 3 with two groups of fields and the identity table 4
    // with one group per field.
    static uint32_t codes[32];
    static uint32_t ncodes = 0;
    static uint32_t exists_code = 99, too_big_code = 99, absent_code = 99;
    static bool loaded = false;
    static uint32_t layout = 0, value = 0;
    static uint32_t h3 = 0, h4 = 0;
    static uint8_t groups[2];
    ASSERT_EQ(fstest::Boot([] {
                  StartAndLoad();
                  DB_UpdateSession* s = nullptr;
                  // Begins without the image tests, because class 3 is blank and would fail them.
                  if (DB_BeginUpdate(3, &s, 0) != 0) return;
                  // Waits for the running step and records its code, so that a failure can be
                  // named by its step number afterwards.
                  auto step = [&] { codes[ncodes++] = DB_WaitUpdate(s); };
                  // Must come before any other step: a format after a write and a table created
                  // without a format are both fatal stops.
                  DB_FormatImage(s, 4);
                  step();
                  // Entry bits, entry count, table-level bytes and field count. The 48 bits are
                  // one field of 32 and two of 8; the two table-level bytes belong to the two
                  // field groups.
                  const DB_TableLayout t3{48, 10, 2, 3};
                  DB_CreateTable(s, 3, &t3);
                  step();
                  // The sum is 736 bits: 16 for the version, 8 + 320 and 8 + 256 for two texts
                  // with their prefixes, and 128 for the digest.
                  const DB_TableLayout t4{16 + 8 + 8 * 40 + 8 * 16 + 8 + 8 * 32, 1, 4, 4};
                  DB_CreateTable(s, 4, &t4);
                  step();
                  // Creating a table that exists is refused with code 1, not a stop. The code is
                  // kept apart from the list of steps that must return 0.
                  DB_CreateTable(s, 3, &t3);
                  exists_code = DB_WaitUpdate(s);
                  const DB_TableLayout huge{4095, 0xFFFF, 0, 1};
                  DB_CreateTable(s, 2, &huge);
                  too_big_code = DB_WaitUpdate(s);
                  const DB_FieldLayout one32{32, 0, 1};
                  DB_DefineFields(s, 1, 0, 0, 1, &one32);  // table 1 absent
                  absent_code = DB_WaitUpdate(s);
                  DB_DefineFields(s, 3, 0, 0, 1, &one32);
                  step();
                  const DB_FieldLayout two8{8, 0, 1};
                  // One layout describes both fields of the group: fields 1 and 2 are 8 bits each.
                  DB_DefineFields(s, 3, 1, 1, 2, &two8);
                  step();
                  // The same four fields that the entry size of table 4 was summed from, in the
                  // same order. Each is then defined as a group of its own.
                  const DB_FieldLayout id_layout[4] = {{16, 0, 1}, {8, 1, 40}, {8, 0, 16}, {8, 1, 32}};
                  for (uint32_t f = 0; f < 4; ++f) {
                      DB_DefineFields(s, 4, f, f, 1, &id_layout[f]);
                      step();
                  }
                  DB_WriteParam(s, 0x030400, 0, 0, 1);  // layout version of database 3
                  step();
                  // The digest is copied from the descriptor row of database 3, so the identity
                  // agrees with what the program holds for that database.
                  DB_WriteArray(s, 0x030402, 0, 16, 0, DB_GetDescriptorRow(3)->digest);
                  step();
                  // Both identity texts are given length 0 explicitly, so their prefixes do not
                  // depend on what the new table held before.
                  DB_WriteParamLength(s, 0x030403, 0, 0);
                  step();
                  DB_WriteParamLength(s, 0x030401, 0, 0);
                  step();
                  // The entries get 1000 to 1009, so the read of entry 9 after the commit must
                  // give 1009.
                  for (uint32_t e = 0; e < 10; ++e) {
                      DB_WriteParam(s, 0x030300, e, 0, 1000 + e);
                      step();
                  }
                  codes[ncodes++] = DB_CommitUpdate(&s, nullptr, 0);
                  loaded = DB_IsLoaded(3);
                  if (!loaded) return;
                  layout = DB_ReadDescriptorWord(3);
                  value = DB_ReadParam(nullptr, 0x030300, 9, 0, 0, 0, 0);
                  DB_Version* v = DB_OpenInstance(3, 0);
                  // Field number 0xFF is used to locate the table itself; only the header offset
                  // of the result is read.
                  DB_ParamLocation l{};
                  DB_LocateParam(v, 0x0303FF, &l);
                  h3 = l.header_offset;
                  // The table-level bytes hold the number of fields in their group: 1 for group 0
                  // and 2 for group 1.
                  groups[0] = DB_GetElementByte(v, 3, 0);
                  groups[1] = DB_GetElementByte(v, 3, 1);
                  DB_LocateParam(v, 0x0304FF, &l);
                  h4 = l.header_offset;
                  DB_ReleaseRef(&v);
                  fstest::WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    for (uint32_t i = 0; i < ncodes; ++i) EXPECT_EQ(codes[i], 0u) << "step " << i;
    // One format, two tables, two groups of table 3, four of table 4, four identity writes, ten
    // entries and the commit make 24. A body that returned early would leave fewer codes, even if
    // those were all 0.
    EXPECT_EQ(ncodes, 1u + 2 + 2 + 4 + 4 + 10 + 1);
    EXPECT_EQ(exists_code, 1u);
    EXPECT_EQ(too_big_code, 1u);
    EXPECT_EQ(absent_code, 1u);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(layout, 1u);
    EXPECT_EQ(value, 1009u);
    EXPECT_EQ(groups[0], 1u);
    EXPECT_EQ(groups[1], 2u);
    // The builder places the same tables at the same offsets.
    codeplug::ImageBuilder b(3);
    // Only the layout is repeated here. No values are set, since nothing but the offsets is
    // compared.
    b.AddTable(3, 10, {{32, 1}, {8, 1}, {8, 1}}, 48, 2);
    b.AddTable(4, 1, {{16, 1}, {8, 40, 1}, {8, 16}, {8, 32, 1}}, 0, 4);
    const Bytes image = b.Build();
    EXPECT_EQ(h3, BuilderHeaderOffset(image, 3));
    EXPECT_EQ(h4, BuilderHeaderOffset(image, 4));
}

// ---- power cuts during a commit

// Entries of table 6 changed by the commit: they lie on every page of the table.
constexpr uint32_t kCutEntries[] = {0, 60, 120, 199};
// Tells the main test whether the commit was reported durable before the power went. It survives
// the cut because it lives on the host and not in the simulated flash.
volatile bool g_cut_durable = false;
void CutDurable(uint32_t) { g_cut_durable = true; }

// Stages the changes and commits them; the counters restart just before the commit.
void CutWorkload(plat::NorFlash* d, int32_t cut_at) {
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0) return;
    for (uint32_t e : kCutEntries) {
        // The complement differs from the old value in every bit, so a half-written word can match
        // neither of them.
        DB_WriteParam(s, kBigA, e, 0, ~Seed6(0, e));
        DB_WaitUpdate(s);
    }
    DB_WriteParam(s, kWide, 7, 0, 0x0BADCAFE);
    DB_WaitUpdate(s);
    // Resetting the counter here makes cut point k mean the k-th flash operation counted from the
    // commit, leaving out those of loading and staging. The cut is armed right after, so both
    // start from the same place.
    d->ResetCounters();
    // A negative value arms nothing; the dry run uses it to learn the total number of operations.
    if (cut_at >= 0) d->ArmPowerCutAfterOps(static_cast<unsigned>(cut_at));
    // Cleared before the commit, since the callback may come at any moment after it starts.
    g_cut_durable = false;
    DB_CommitUpdate(&s, &CutDurable, 0);
    while (!g_cut_durable) cyg_thread_delay(1);
}

// 0: every changed value old, 1: every one new, 2: a mix or not loaded.
uint32_t CutOutcome() {
    // A database that does not load counts as a failure just like a mix, because the old image
    // must survive at the least.
    if (!DB_IsLoaded(1)) return 2;
    uint32_t olds = 0, news = 0;
    for (uint32_t e : kCutEntries) {
        const uint32_t v = DB_ReadParam(nullptr, kBigA, e, 0, 0, 0, 0);
        // Each comparison adds 0 or 1. A value that is neither old nor new adds to neither sum, so
        // no sum reaches the total and the outcome is 2.
        olds += v == Seed6(0, e);
        news += v == ~Seed6(0, e);
    }
    const uint32_t w = DB_ReadParam(nullptr, kWide, 7, 0, 0, 0, 0);
    olds += w == Seed5(1, 7, 0);
    news += w == 0x0BADCAFEu;
    // Four entries of table 6 plus the one wide field of table 5 make 5. Including both tables
    // shows that they change together.
    constexpr uint32_t all = std::size(kCutEntries) + 1;
    return olds == all ? 0 : news == all ? 1 : 2;
}

// Takes one snapshot of the fixture in flash, measures a full commit, then repeats that commit
// from the snapshot with a power cut at each chosen operation and looks at what the next start
// loads.
TEST_F(DbUpdate, PowerCutDuringACommitLeavesTheOldOrTheNewImage) {
    ASSERT_EQ(BootWithFixture([] { fstest::WaitQuiet(); }), plat::RunEnd::kStopped);
    const std::vector<uint8_t> image = fstest::Snapshot(dev);
    static uint32_t total = 0;
    plat::NorFlash* d = dev;
    dev->PowerOn();
    ASSERT_EQ(fstest::Boot([d] {
                  StartAndLoad();
                  fstest::WaitQuiet();
                  CutWorkload(d, -1);
                  total = d->OperationsStarted();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    // Guards the sweep itself: with only a few operations, the sampled cuts would say little.
    ASSERT_GT(total, 100u);
    // A seeded sample of the cut points (every one in a full sweep), with the
    // last three, around the commit point, always.
    std::vector<uint32_t> cuts = SweepPoints(total, 40);
    // With a total of 250 these are 247, 248 and 249. The test for more than 3 keeps the unsigned
    // subtraction from wrapping, and points already in the sample are not added twice.
    for (uint32_t k = total > 3 ? total - 3 : 0; k < total; ++k) {
        if (std::find(cuts.begin(), cuts.end(), k) == cuts.end()) cuts.push_back(k);
    }
    uint32_t seen_old = 0, seen_new = 0;
    for (uint32_t k : cuts) {
        dev->PowerOn();
        fstest::Restore(dev, image);
        // The seed depends only on the cut point, so a failure at a given point can be repeated
        // with the same torn data.
        dev->SetSeed(SweepTearSeed(k, 0));
        // The way this boot ends is not checked, because a run may be cut off at any place. Only
        // the boot after it is judged.
        fstest::Boot([d, k] {
            StartAndLoad();
            fstest::WaitQuiet();
            CutWorkload(d, static_cast<int32_t>(k));
        });
        // Disarmed before the next start, so that the checking boot cannot be cut as well.
        dev->DisarmPowerCut();
        // Copied before the next boot, as evidence from the interrupted run alone.
        const bool durable = g_cut_durable;
        dev->PowerOn();
        static uint32_t outcome = 99;
        const plat::RunEnd end = fstest::Boot([] {
            StartAndLoad();
            outcome = CutOutcome();
        });
        ASSERT_EQ(end, plat::RunEnd::kStopped) << "cut at " << k;
        ASSERT_EQ(spine::Crash().count, 0u) << "cut at " << k;
        ASSERT_NE(outcome, 2u) << "cut at " << k << " of " << total;
        // The rule goes one way. Once the commit was reported durable, the new image must be
        // there; without the report either image is right, since the power may go between the
        // commit point and the callback.
        if (durable) {
            EXPECT_EQ(outcome, 1u) << "cut at " << k << " after the commit was reported durable";
        }
        (outcome == 0 ? seen_old : seen_new) += 1;
    }
    SweepReport("database commit power-cut sweep", cuts.size(), total, 1, 0);
    // The sample covers both sides of the commit point.
    EXPECT_GT(seen_old, 0u);
    // Requiring both outcomes shows that the cuts really fell on both sides of the commit point.
    EXPECT_GT(seen_new, 0u);
}

// ---- completions for callers that continue asynchronously

volatile uint32_t g_async_calls = 0;
volatile uint32_t g_async_arg = 0;
volatile uint32_t g_async_task = 99;
void AsyncDone(uint32_t argument, uint32_t code) {
    // A failing step adds 100 times its code on top of the 1. A total of 2 thus proves two calls
    // that both had code 0, while a single call with code 1 would give 101.
    g_async_calls = g_async_calls + 1 + code * 100;
    g_async_arg = argument;
    // Records the task the completion runs in, which is expected to be the database task and not
    // the caller's.
    g_async_task = OS_GetCurrentTaskId();
}

// Switches one session between the two ways of completing: the test's callback for the first
// write, the built-in waiter for the second, and the callback again for the commit.
TEST_F(DbUpdate, AReplacedCompletionRunsInTheDatabaseTaskAndTheWaitersComesBack) {
    static DB_UpdateCompletion* handed_back = nullptr;
    static uint32_t handed_arg = 0, wait_code = 99, commit_code = 99, calls_after_write = 0, value = 0;
    ASSERT_EQ(BootWithFixture([] {
                  DB_UpdateSession* s = nullptr;
                  if (DB_BeginUpdate(1, &s, 1) != 0) return;
                  // From here on a finished step calls AsyncDone, so the test polls the counter
                  // instead of calling DB_WaitUpdate.
                  DB_SetUpdateCompletion(s, &AsyncDone, 77);
                  DB_WriteParam(s, kSmall, 0, 0, 3);
                  while (g_async_calls == 0) cyg_thread_delay(1);
                  calls_after_write = g_async_calls;
                  // Hands back the callback and its argument and puts the waiter's completion in
                  // place again, which the DB_WaitUpdate below depends on.
                  DB_ResetUpdateCompletion(s, &handed_back, &handed_arg);
                  DB_WriteParam(s, kSmall, 1, 0, 4);
                  wait_code = DB_WaitUpdate(s);
                  // The new argument 78 tells the commit's completion apart from that of the first
                  // write, which had 77.
                  DB_SetUpdateCompletion(s, &AsyncDone, 78);
                  commit_code = DB_CommitUpdate(&s, nullptr, 0);
                  while (g_async_calls < 2) cyg_thread_delay(1);
                  value = DB_ReadParam(nullptr, kSmall, 1, 0, 0, 0, 0);
                  fstest::WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    EXPECT_EQ(calls_after_write, 1u);
    EXPECT_EQ(handed_back, &AsyncDone);
    EXPECT_EQ(handed_arg, 77u);
    EXPECT_EQ(wait_code, 0u);
    EXPECT_EQ(commit_code, 0u);
    EXPECT_EQ(g_async_calls, 2u);
    EXPECT_EQ(g_async_arg, 78u);
    EXPECT_EQ(g_async_task, static_cast<uint32_t>(OS_TASK_DATABASE));
    EXPECT_EQ(value, 4u);
}

// Saving the completion for the caller's own writes waits for a step still
// running with the caller's completion, and for a step done for the waiter
// that nobody waited for; restoring puts the caller's completion back.
TEST_F(DbUpdate, SavingTheCompletionWaitsForTheRunningStepAndRestoringPutsItBack) {
    // The three counts are taken at different moments: right after the save, after the restore,
    // and at the end. They show which steps went to the caller's completion.
    static uint32_t calls_at_save = 0, calls_after_own = 0, arg_at_save = 0, own_code = 99, value0 = 0;
    static DB_UpdateCompletion* saved = nullptr;
    static uint32_t saved_arg = 0, db = 0;
    g_async_calls = 0;
    ASSERT_EQ(BootWithFixture([] {
                  DB_UpdateSession* s = nullptr;
                  if (DB_BeginUpdate(1, &s, 1) != 0) return;
                  db = DB_ObjectDatabase(DB_UpdateObject(s));
                  DB_SetUpdateCompletion(s, &AsyncDone, 31);
                  DB_WriteParam(s, kSmall, 0, 0, 5);  // runs with the caller's completion
                  DB_SaveUpdateCompletion(s, &saved, &saved_arg);
                  // Already 1, with no polling in between: the save returns only after the running
                  // step has called its completion.
                  calls_at_save = g_async_calls;
                  arg_at_save = g_async_arg;
                  DB_WriteParam(s, kSmall, 1, 0, 6);  // the caller's own write, waited for
                  own_code = DB_WaitUpdate(s);
                  DB_WriteParam(s, kSmall, 3, 0, 8);  // not waited for: the restore takes it
                  DB_RestoreUpdateCompletion(s, saved, saved_arg);
                  // Still 1, because the two writes between save and restore completed through the
                  // waiter and not through AsyncDone.
                  calls_after_own = g_async_calls;
                  DB_WriteParam(s, kSmall, 4, 0, 9);
                  while (g_async_calls < 2) cyg_thread_delay(1);
                  DB_CommitUpdate(&s, nullptr, 0);  // ends through the caller's completion too
                  while (g_async_calls < 3) cyg_thread_delay(1);
                  value0 = DB_ReadParam(nullptr, kSmall, 0, 0, 0, 0, 0);
                  fstest::WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u) << spine::Crash().code;
    EXPECT_EQ(db, 1u);
    EXPECT_EQ(calls_at_save, 1u);
    EXPECT_EQ(arg_at_save, 31u);
    EXPECT_EQ(saved, &AsyncDone);
    EXPECT_EQ(saved_arg, 31u);
    EXPECT_EQ(own_code, 0u);
    EXPECT_EQ(calls_after_own, 1u);
    // The first write, the write after the restore and the commit make three calls. The code is
    // part of the sum, so all three also returned 0.
    EXPECT_EQ(g_async_calls, 3u);
    EXPECT_EQ(value0, 5u);
}

// ---- misuse stops the radio

struct MisuseCase {
    const char* what;
    void (*run)(DB_UpdateSession* s);
    // The lookup failures carry their own DB_ERR code; the other stops are expected with code 0.
    uint32_t code;  // expected stop code
};

// Shows how far a case got: 1 is added before the begin and 100 after it succeeded.
volatile uint32_t g_misuse_reached = 0;
// Runs in the database task through a posted call, where a begin is not allowed. The session
// pointer is local because the call is not expected to return.
void CallBeginInDatabaseTask(void*) {
    DB_UpdateSession* s = nullptr;
    DB_BeginUpdate(1, &s, 0);
}

// Runs each misuse in a boot of its own on a fresh flash, since a fatal stop ends the boot. Each
// must stop exactly once and with the expected code.
TEST_F(DbUpdate, MisuseIsAFatalStop) {
    static const MisuseCase cases[] = {
        {"element beyond the maximum count", [](DB_UpdateSession* s) { DB_WriteParam(s, kTriple, 0, 5, 1); }, 0},
        {"element beyond a prefixed field's count", [](DB_UpdateSession* s) { DB_WriteParam(s, kText, 0, 6, 1); }, 0},
        {"entry beyond the entry count", [](DB_UpdateSession* s) { DB_WriteParam(s, kSmall, kEntries5, 0, 1); }, 0},
        {"id of another database", [](DB_UpdateSession* s) { DB_WriteParam(s, 0x020500, 0, 0, 1); }, 0},
        {"absent table", [](DB_UpdateSession* s) { DB_WriteParam(s, 0x010900, 0, 0, 1); }, DB_ERR_TABLE_ABSENT},
        {"table above N", [](DB_UpdateSession* s) { DB_WriteParam(s, 0x01F000, 0, 0, 1); }, DB_ERR_TABLE_RANGE},
        {"field beyond the field count", [](DB_UpdateSession* s) { DB_WriteParam(s, 0x010509, 0, 0, 1); },
         DB_ERR_FIELD_RANGE},
        {"array longer than the prefixed count",
         [](DB_UpdateSession* s) {
             // One more than the 6 characters of "entry0", though well within the maximum of 20:
             // the stored length is the limit, not the maximum.
             static uint8_t b[20];
             DB_WriteArray(s, kText, 0, 7, 0, b);
         },
         0},
        {"array store size 2",
         [](DB_UpdateSession* s) {
             static uint8_t b[20];
             DB_WriteArray(s, kTriple, 0, 1, 2, b);
         },
         0},
        {"length above the maximum", [](DB_UpdateSession* s) { DB_WriteParamLength(s, kText, 0, 21); }, 0},
        {"length of a plain field other than its maximum",
         [](DB_UpdateSession* s) { DB_WriteParamLength(s, kTriple, 0, 4); }, 0},
        {"a step while one is busy",
         [](DB_UpdateSession* s) {
             DB_WriteParam(s, kSmall, 0, 0, 1);
             // Issued without waiting for the step above, which is the misuse.
             DB_WriteParam(s, kSmall, 1, 0, 1);
         },
         0},
        {"a wait with nothing to wait for", [](DB_UpdateSession* s) { DB_WaitUpdate(s); }, 0},
        {"a commit while a step is busy",
         [](DB_UpdateSession* s) {
             DB_WriteParam(s, kSmall, 0, 0, 1);
             DB_CommitUpdate(&s, nullptr, 0);
         },
         0},
        {"an abort while a step's completion is pending",
         [](DB_UpdateSession* s) {
             DB_WriteParam(s, kSmall, 0, 0, 1);
             // The delay gives the step time to finish, so that what the abort meets is a
             // completion nobody has waited for.
             cyg_thread_delay(5);
             DB_AbortUpdate(&s);
         },
         0},
        {"a format after a write",
         [](DB_UpdateSession* s) {
             DB_WriteParam(s, kSmall, 0, 0, 1);
             DB_WaitUpdate(s);
             DB_FormatImage(s, 4);
         },
         0},
        {"a table created without a format",
         [](DB_UpdateSession* s) {
             const DB_TableLayout l{8, 1, 0, 1};
             DB_CreateTable(s, 7, &l);
         },
         0},
        {"a group beyond the table-level bytes",
         [](DB_UpdateSession* s) {
             const DB_FieldLayout f{8, 0, 1};
             DB_DefineFields(s, 5, 0, 0, 1, &f);  // table 5 has no table-level bytes
         },
         0},
        {"a begin in the DATABASE task",
         [](DB_UpdateSession*) {
             // The call is only posted, so the test thread has to sleep to let the database task
             // run it before the body ends.
             OS_PostCall(OS_TASK_DATABASE, &CallBeginInDatabaseTask);
             cyg_thread_delay(10);
         },
         0},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.what);
        dev = fstest::FreshDevice();
        dev->FillErased();
        static const MisuseCase* current = nullptr;
        // Set before the boot through a static, because the boot body has no captures.
        current = &c;
        const plat::RunEnd end = BootWithFixture([] {
            DB_UpdateSession* s = nullptr;
            g_misuse_reached = g_misuse_reached + 1;
            if (DB_BeginUpdate(1, &s, 1) != 0) return;
            g_misuse_reached = g_misuse_reached + 100;
            current->run(s);
        });
        // Each case stops inside the session, not before it.
        EXPECT_EQ(end, plat::RunEnd::kResetEntry);
        // 101 means that the begin was reached once and succeeded, so the stop came from the
        // misuse and not from the set-up. The counter is cleared afterwards for the next case.
        EXPECT_EQ(g_misuse_reached, 101u);
        g_misuse_reached = 0;
        EXPECT_EQ(spine::Crash().count, 1u);
        EXPECT_EQ(spine::Crash().code, c.code);
    }
}

// ---- the over-the-air programming's switch trial word

constexpr uint32_t kTrialWord = 0x180000;  // in the serial flash

void PokeTrialWord(plat::SerialFlash* sf, uint32_t w) {
    // The word is stored with its high byte first: 0x1F becomes 00 00 00 1F.
    const uint8_t b[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                          static_cast<uint8_t>(w)};
    sf->PokeBytes(kTrialWord, b, 4);
}

struct StateCase {
    uint32_t word;
    bool allowed;
    // Clearing bits needs no erase, which is why a start attempt is counted by clearing one more
    // bit of the word.
    uint32_t after;  // as the flash keeps it: programming only clears bits
};

// The database loading asks the trial word once; a running trial uses up a
// start attempt, a failed switch or an interrupted write keeps the databases
// closed.
TEST_F(DbUpdate, TrialWordDecidesWhetherTheDatabasesAreEnabled) {
    // A trial started at 0x1F goes to 0x0F, 0x07 and 0x03 over three starts that are allowed. The
    // fourth start finds 0x03, is refused and leaves 0x01, which is refused from then on without a
    // further change. The other words stay as they are, whether allowed or not.
    static const StateCase cases[] = {
        {0, true, 0},         {1, false, 1},       {0x3F, false, 0x3F}, {0x1F, true, 0x0F}, {0x0F, true, 0x07},
        {0x07, true, 0x03},   {0x03, false, 0x01}, {0x20, true, 0x20},  {0x3E, true, 0x3E}, {0x40, true, 0x40},
        {0xFFFFFFFF, true, 0xFFFFFFFF},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.word);
        dev = fstest::FreshDevice();
        dev->FillErased();
        plat::SerialFlash* sf = plat::MapSerialFlashMemory();
        sf->FillErased();
        // Written before the boot, because the word is looked at while the databases load.
        PokeTrialWord(sf, c.word);
        static bool enabled = false, loaded = false;
        static uint32_t after = 0;
        static uint32_t begin = 99;
        ASSERT_EQ(fstest::Boot([] {
                      DB_UpdateClearRam();
                      fstest::StartVolume();
                      // A good image is put every time, so a database that is not loaded can only
                      // be due to the trial word.
                      PutImage(1, FixtureImage());
                      DB_FsClassInstall();
                      DB_LoadAll(0);
                      enabled = DB_IsEnabled();
                      loaded = DB_IsLoaded(1);
                      // Read after the load, so it shows the word with this start's attempt
                      // already taken off.
                      after = OTAP_TrialRead();
                      DB_UpdateSession* s = nullptr;
                      begin = DB_BeginUpdate(1, &s, 1);
                      DB_AbortUpdate(&s);
                      fstest::WaitQuiet();
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u);
        EXPECT_EQ(enabled, c.allowed);
        EXPECT_EQ(loaded, c.allowed);
        // With the databases closed the begin returns 1 even though the image in flash is good.
        EXPECT_EQ(begin, c.allowed ? 0u : 1u);
        EXPECT_EQ(after, c.after);
        // The NOR flash's region 9 (its last sector holds the P-Flash
        // marker of another area) is never written by the check.
        for (uint32_t at = 0x3F0000; at < 0x3F0000 + 64; ++at) ASSERT_EQ(dev->PeekByte(at), 0xFFu) << at;
    }
}

}  // namespace

}  // namespace db_update_test
