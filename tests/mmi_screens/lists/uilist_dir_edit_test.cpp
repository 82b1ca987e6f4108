// Editing the editable directory: the name check in conventional and
// trunked operation, new entries written through update sessions of
// database 1 on the flash file system, a deleted row reused, no room with
// 100 entries, a typed code that an editable entry holds, and two edits back
// to back each answered once.
#include "mmi_screens/lists/uilist_dir_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/audio/cp_channel_hooks.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "storage/class_image_support.h"
#include "storage/db_fsclass.h"
#include "storage/db_update.h"
#include "tests/mmi_screens/lists/dir_db_support.h"
#include "tests/mmi_screens/lists/list_support.h"
#include "tests/pers/pers_feature_support.h"

namespace uilist_dir_edit_test {

namespace {

using listtest::Bytes;

// 0x1D32 from node 1 for the list context. The composer writes the
// operation as a u32 at 16: the result tag at 18 is its low half.
struct EditArgs {
    // The tests use 2 to check a name, 3 to write an entry and 8 to check a typed code. The answer
    // carries the value back as its first word.
    uint32_t operation;
    const char* name;
    // The typed code; empty for an entry without one. The tests pair a code with type 8 and an
    // empty text with type 0.
    const char* text;
    uint32_t type;
    uint8_t category;
    // The entry being edited, which the name check leaves out of its comparison; 0xFFFF stands for
    // a new entry.
    uint16_t row;
    // 0 is the context that OpenContext allocates, and 255 names none.
    uint8_t context;
};
Bytes EditRequest(const EditArgs& a) {
    Bytes m = listtest::Request(UILIST_MSG_DIR_EDIT, UILIST_DIR_EDIT_BYTES);
    be::Put16(m.data() + 12, a.row);
    m[14] = a.category;
    be::Put32(m.data() + 16, a.operation);
    // Neither string is copied with its terminator; the zero fill from Request ends them. The name
    // field runs from 20 to 35, so a name may have at most 15 characters if a zero is to remain
    // before the text.
    std::copy(a.name, a.name + std::strlen(a.name), m.begin() + 20);
    std::copy(a.text, a.text + std::strlen(a.text), m.begin() + 36);
    be::Put32(m.data() + 108, a.type);
    m[113] = a.context;
    return m;
}

// The 0x1D33 answers among the messages: {operation or tag, result}.
std::vector<std::pair<uint32_t, uint32_t>> Answers(const std::vector<Bytes>& all) {
    // An empty result means that no answer was posted, which the check of a free code relies on.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Bytes& m : listtest::Numbered(all, UILIST_MSG_DIR_EDIT_RESULT)) {
        out.emplace_back(be::Get32(m.data() + 12), be::Get32(m.data() + 16));
    }
    return out;
}
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// The editing screen's list context (index 0, node 1).
void OpenContext() {
    uint8_t index = 255;
    // This has to be the first allocation after Begin, since the requests name context 0. The 255
    // set beforehand is no valid index, so the check below also shows that the call stored one.
    UILIST_AllocContext(0, 52, 1, 0, &index);
    ASSERT_EQ(index, 0);
}

// Editable rows: 0 "Alice" (category 3, address kind 1), 1 "Bob" (category
// 3, no address), 5 "Eve" (code 12345678).
constexpr const char* kEntries =
    "table 0x01BE entries 100\ntable 0x01BF entries 100\ntable 0x01C0 entries 100\ntable 0x01C3 entries 100\n"
    "0x01BE00[0] = \"Alice\"\n0x01BE05[0] = 3\n0x01BE04[0] = 0\n0x01C003[0] = 1\n"
    "0x01BE00[1] = \"Bob\"\n0x01BE05[1] = 3\n0x01BE04[1] = 1\n"
    "0x01BE00[5] = \"Eve\"\n0x01BE06[5] = 5\n0x01BE04[5] = 5\n0x01C301[5] = \"12345678\"\n";

// For edits that are answered without a flash commit: one Pump after the request is enough to
// collect the answer. A test calls LoadConventional or LoadTrunked before Run, so that the body
// meets a loaded database.
class DirEditChecks : public dirtest::DirDbFixture {
protected:
    template <typename F>
    void Run(F body) {
        const drvtest::Result r = drvtest::OnBoard([body] {
            listtest::Begin();
            // The name check loads a new database for each case; the reset makes each body start
            // without rows indexed from an earlier one.
            UILIST_DirIndexResetForTest();
            OpenContext();
            body();
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
    static Pairs Send(const EditArgs& a) {
        Bytes m = EditRequest(a);
        // Calls the edit handler directly, without the list dispatcher that listtest::Send goes
        // through.
        UILIST_DirEditRequest(listtest::Msg(m));
        return Answers(listtest::Pump());
    }
};

TEST_F(DirEditChecks, NameInUseOnlyInTheSameCategoryAndInConventionalOperation) {
    struct Case {
        bool conventional;
        const char* name;
        uint8_t category;
        uint16_t own;
        uint32_t result;
    } const cases[] = {
        {true, "ALICE", 3, 0xFFFF, 1},  // case does not matter
        {true, "Alice", 4, 0xFFFF, 0},  // another category
        {true, "Alice", 3, 0, 0},       // the entry itself
        {true, "Bob", 3, 0xFFFF, 0},    // no address: does not count
        {false, "Alice", 3, 0xFFFF, 0}, // trunked: every name is free
    };
    // Each case reloads the database, because the two modes use different base configurations.
    // "ALICE" in category 3 with own row 0xFFFF meets row 0 and gives 1; with own row 0 the one
    // match is the entry itself, and the answer is 0.
    for (const Case& c : cases) {
        if (c.conventional) {
            LoadConventional(kEntries);
        } else {
            LoadTrunked(kEntries);
        }
        Run([&c] {
            EXPECT_EQ(Send({2, c.name, "", 0, c.category, c.own, 0}), (Pairs{{2, c.result}}))
                << c.name << " " << int(c.category) << " " << c.conventional;
        });
    }
}

TEST_F(DirEditChecks, WithoutAListContextTheEditFails) {
    LoadConventional(kEntries);
    // No entry in the test's lines is called "Zed", so a taken name cannot explain the 3: it comes
    // from the context byte 255.
    Run([] { EXPECT_EQ(Send({2, "Zed", "", 0, 3, 0xFFFF, 255}), (Pairs{{2, 3}})); });
}

TEST_F(DirEditChecks, TypedCodeHeldByAnEditableEntryRepositions) {
    LoadConventional(kEntries);
    Run([] {
        // The index is built before the request so that it already holds Eve's code. The change
        // notice must then name her row, 5.
        UILIST_DirRebuildIndex();
        Bytes m = EditRequest({8, "", "12345678", 8, 0, 0xFFFF, 0});
        UILIST_DirEditRequest(listtest::Msg(m));
        const auto all = listtest::Pump();
        EXPECT_EQ(Answers(all), (Pairs{{8, 4}}));
        const auto changed = listtest::Numbered(all, UILIST_MSG_DIR_CHANGED);
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0][8], 1) << "reposition";
        EXPECT_EQ(be::Get16(changed[0].data() + 10), 5);
        EXPECT_TRUE(Answers(([] {
                        // The digits are Eve's code reversed. Length and type stay the same, so
                        // the different outcome comes from the code not being held.
                        Bytes free_code = EditRequest({8, "", "87654321", 8, 0, 0xFFFF, 0});
                        UILIST_DirEditRequest(listtest::Msg(free_code));
                        return listtest::Pump();
                    })())
                        .empty())
            << "a free code goes on to the details";
    });
}

// ---- changes through update sessions on flash

class DirEditWrites : public ::testing::Test {
protected:
    // Each test gets a new device, so rows committed by one do not turn up in the next.
    void SetUp() override { fstest::FreshDevice(); }
    // Boots with database 1 of the default configuration plus the lines on
    // flash, loaded, in conventional operation.
    static void Boot(const std::string& lines, std::function<void()> body) {
        // The boot function below captures nothing and reaches the image and the body through
        // static storage. Both are assigned anew on each call.
        static std::vector<uint8_t> image;
        static std::function<void()> run;
        image = codeplug::ConfigDatabaseImage(dirtest::WithLines(codeplug::EmbeddedDefaultConfig(), lines), 1);
        run = std::move(body);
        const plat::RunEnd end = fstest::Boot([] {
            DB_UpdateClearRam();
            // The order matters from here to DB_LoadAll: the volume must be running before the
            // image is put on it, and the image must be in place before the load reads it.
            fstest::StartVolume();
            classimage::PutImage(1, image);
            DB_FsClassInstall();
            DB_LoadAll(0);
            // The queues have to exist before the body runs, because the edits post to the PERS
            // task and Pump takes its messages from there.
            perstest::InitQueue(OS_TASK_PERS);
            perstest::InitQueue(OS_TASK_BUSY_BEE);
            PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
            listtest::Begin();
            CP_InitChannelHooks();  // no current channel of an earlier test's radio
            CP_SetDefaultChannel(CP_CHANNEL_NONE);
            UILIST_DirIndexResetForTest();
            OpenContext();
            run();
            // Lets writes that the body left under way finish before the run ends.
            fstest::WaitQuiet();
        });
        EXPECT_EQ(end, plat::RunEnd::kStopped);
        // The crash record is checked besides the way the run ended, so a fatal stop inside the
        // body is reported with its code.
        EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().info;
        // DirDbFixture does this in its TearDown. This fixture derives from the plain gtest class,
        // so Boot undoes the radio mode and other startup state itself.
        PERS_StartupResetForTest();
    }
    // Everything the "PERS task" gets until the commits are durable.
    static std::vector<Bytes> Settle() {
        std::vector<Bytes> all;
        // One round would not do: Pump runs the completion of a commit, and that can start further
        // work whose messages arrive after the next wait. Three rounds is a fixed limit, so an
        // edit with a longer chain of steps would need more.
        for (int i = 0; i < 3; ++i) {
            fstest::WaitQuiet();
            for (Bytes& m : listtest::Pump()) all.push_back(std::move(m));
        }
        return all;
    }
    static std::string Name(uint16_t row) {
        // At most 14 bytes are read into 16 zeroed ones, so the text is terminated even when the
        // field is full. The tests take an empty string as the sign of a free row.
        char text[16] = {};
        DB_ReadBytes(nullptr, 0x01BE00, row, 14, 0, reinterpret_cast<uint8_t*>(text), 0);
        return text;
    }
};

// Gives the tables 100 rows and fills none. WithLines has already cleared the base's own contacts,
// so the editable directory starts empty. The closing newline lets further lines be appended.
constexpr const char* kFree =
    "table 0x01BE entries 100\ntable 0x01BF entries 100\ntable 0x01C0 entries 100\ntable 0x01C3 entries 100\n";

TEST_F(DirEditWrites, NewEntryIsWrittenAndTheDeletedRowReused) {
    Boot(kFree, [] {
        // Own row 0xFFFF asks for a new entry. With an empty directory it goes to row 0, which the
        // reads below use.
        Bytes m = EditRequest({3, "Carol", "ABCDEFGH", 8, 2, 0xFFFF, 0});
        UILIST_DirEditRequest(listtest::Msg(m));
        auto all = Settle();
        EXPECT_EQ(Answers(all), (Pairs{{3, 0}})) << "the tag answered once the commit is durable";
        EXPECT_EQ(Name(0), "Carol");
        EXPECT_EQ(DB_ReadParam(nullptr, 0x01BE05, 0, 0, 0, 0, 0), 2u);
        EXPECT_EQ(DB_ReadParam(nullptr, 0x01C003, 0, 0, 0, 0, 0), 0u) << "a code: address kind 0";
        const auto changed = listtest::Numbered(all, UILIST_MSG_DIR_CHANGED);
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0][8], 1);
        const auto notice = listtest::Numbered(all, UILIST_MSG_DIR_TRUNKED_NOTICE);
        ASSERT_EQ(notice.size(), 1u);
        EXPECT_EQ(be::Get16(notice[0].data() + 14), 0x4001);
        EXPECT_EQ(notice[0][16], 0) << "not deleted";
        EXPECT_EQ(notice[0][17], 1) << "address written";
        // Runs the rebuild that follows the commit to its end, so the lookup does not meet a
        // half-built index.
        UILIST_DirIndexFinishForTest();
        char name[16];
        uint16_t row = 0;
        EXPECT_TRUE(UILIST_FindCodeEntry("ABCDEFGH", name, sizeof name, &row, 0)) << "the index was rebuilt";
        EXPECT_STREQ(name, "Carol");

        // A deletion is answered by the general result message, with operation 2 at byte 20, and
        // not by the edit answer used above.
        UILIST_DirDeleteRow(0);
        all = Settle();
        const auto results = listtest::Numbered(all, UILIST_MSG_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0][14], 0) << "deleted";
        EXPECT_EQ(be::Get32(results[0].data() + 20), 2u);
        EXPECT_EQ(Name(0), "");

        // If the deleted row were not reused, "Dave" would go to row 1 and row 0 would stay empty.
        Bytes again = EditRequest({3, "Dave", "", 0, 2, 0xFFFF, 0});
        UILIST_DirEditRequest(listtest::Msg(again));
        EXPECT_EQ(Answers(Settle()), (Pairs{{3, 0}}));
        EXPECT_EQ(Name(0), "Dave") << "the free row again";
    });
}

// Programmed row 0: "Prog" in category 2 with code ABCDEFGH.
constexpr const char* kProgrammed =
    "0x014900[63] = \"Prog\"\n0x01B401[0] = 63\n0x01B406[0] = 2\n0x01B408[0] = 0\n"
    "0x01B901[0] = 0\n0x01B902[0] = \"ABCDEFGH\"\n";

// The 0x1C58 results of copies: {operation, result}. The screens read the
// result from the status word, so it must agree with the result byte.
Pairs CopyResults(const std::vector<Bytes>& all) {
    Pairs out;
    for (const Bytes& m : listtest::Numbered(all, UILIST_MSG_RESULT)) {
        EXPECT_EQ(be::Get32(m.data() + 16), 49u);
        // Byte 13 is the success flag and byte 14 repeats the status: a copy that ends with status
        // 2 must show 0 and 2 there, a successful one 1 and 0.
        EXPECT_EQ(m[13], be::Get32(m.data() + 24) == 0 ? 1 : 0);
        EXPECT_EQ(m[14], be::Get32(m.data() + 24));
        out.emplace_back(be::Get32(m.data() + 20), be::Get32(m.data() + 24));
    }
    return out;
}

TEST_F(DirEditWrites, NoRoomWithOneHundredEntries) {
    // The range fills rows 0 to 99, the whole of the 100 that kFree provides, so neither a new
    // entry nor a copy finds a free one.
    Boot(std::string(kFree) + kProgrammed + "0x01BE00[0..99] = \"Full\"\n", [] {
        Bytes m = EditRequest({3, "Extra", "", 0, 1, 0xFFFF, 0});
        UILIST_DirEditRequest(listtest::Msg(m));
        EXPECT_EQ(Answers(Settle()), (Pairs{{3, 2}}));
        UILIST_DirRebuildIndex();
        UILIST_DirIndexFinishForTest();
        // The copy starts from programmed row 0, which is valid, so the 2 comes from the full
        // editable table, as it did for the new entry.
        UILIST_DirCopyToPersonal(0, 1, 0);
        EXPECT_EQ(CopyResults(Settle()), (Pairs{{1, 2}})) << "a copy";
    });
}

TEST_F(DirEditWrites, CopyOfAProgrammedEntry) {
    Boot(std::string(kFree) + kProgrammed, [] {
        UILIST_DirRebuildIndex();
        UILIST_DirIndexFinishForTest();
        // The first argument is the programmed row and the second the operation, which the result
        // message carries back. Name, category 2 and the code are all expected in editable row 0.
        UILIST_DirCopyToPersonal(0, 1, 0);
        EXPECT_EQ(CopyResults(Settle()), (Pairs{{1, 0}}));
        EXPECT_EQ(Name(0), "Prog");
        EXPECT_EQ(DB_ReadParam(nullptr, 0x01BE05, 0, 0, 0, 0, 0), 2u);
        // The copy changed the editable entries, so the index has to be brought up to date again
        // before the code is looked up.
        UILIST_DirIndexFinishForTest();
        char name[16];
        EXPECT_TRUE(UILIST_FindCodeEntry("ABCDEFGH", name, sizeof name, nullptr, 0)) << "the code came along";
        // Operation 1 does not overwrite: it now meets the "Prog" of category 2 that the first
        // copy wrote and ends with 4.
        UILIST_DirCopyToPersonal(0, 1, 0);
        EXPECT_EQ(CopyResults(Settle()), (Pairs{{1, 4}})) << "the same name and category exist";
        // Operation 5 accepts the existing entry and writes over it. A second entry would have
        // shown up in row 1, which must stay empty.
        UILIST_DirCopyToPersonal(0, 5, 0);
        EXPECT_EQ(CopyResults(Settle()), (Pairs{{5, 0}})) << "overwritten";
        EXPECT_EQ(Name(1), "") << "in its own row";
    });
}

TEST_F(DirEditWrites, TwoEditsBackToBackAreEachAnsweredOnce) {
    Boot(kFree, [] {
        Bytes first = EditRequest({3, "One", "", 0, 1, 0xFFFF, 0});
        Bytes second = EditRequest({3, "Two", "", 0, 1, 0xFFFF, 0});
        UILIST_DirEditRequest(listtest::Msg(first));
        UILIST_DirEditRequest(listtest::Msg(second));  // before the first commit's completion ran
        // A lost answer would leave one pair here, and a completion that answered both requests
        // twice would give more than two.
        const Pairs answers = Answers(Settle());
        EXPECT_EQ(answers, (Pairs{{3, 0}, {3, 0}})) << "each requester once";
        // Had both edits settled on the same free row, "Two" would have replaced "One" in row 0
        // and row 1 would be empty.
        EXPECT_EQ(Name(0), "One");
        EXPECT_EQ(Name(1), "Two");
    });
}

}  // namespace

}  // namespace uilist_dir_edit_test
