// The directory: field map and record reads, the cursor and its providers
// (through the list navigation), the entry-state test, the category walk,
// entry details and entry requests, and the channel selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_radio.h"
#include "data_services/rds_datacall.h"
#include "data_services/rds_requests.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "pers/pers_requests.h"
#include "system/os_defer.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/mmi_screens/lists/list_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace uilist_directory_test {

using namespace listtest;

namespace {

// The default configuration's database 1 with edits.
class Config {
public:
    explicit Config(bool default_contacts = false) {
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config_, errors)) {
            ADD_FAILURE() << "default configuration: " << (errors.empty() ? "" : errors[0]);
        }
        // the tests write their own editable entries: the default's contacts go
        if (!default_contacts) {
            for (const uint32_t table : {0xBEu, 0xC0u}) config_.tables[1][table].cells.clear();
        }
    }
    Config& Set(uint32_t id, uint32_t entry, std::vector<uint32_t> values) {
        config_.tables[1][id >> 8 & 0xFF].cells[{id & 0xFF, entry}] = std::move(values);
        return *this;
    }
    Config& Text(uint32_t id, uint32_t entry, const std::string& text) {
        return Set(id, entry, std::vector<uint32_t>(text.begin(), text.end()));
    }
    Config& Entries(uint32_t table, uint32_t n) {
        config_.tables[1][table].entries = n;
        return *this;
    }
    // Editable entry: name, category, address kind 1 (kept by the index).
    Config& Editable(uint32_t row, const std::string& name, uint32_t category = 0) {
        Text(0x01BE00, row, name).Set(0x01BE05, row, {category}).Set(0x01BE04, row, {row});
        return Set(0x01BE03, row, {row}).Set(0x01C003, row, {1});
    }
    std::vector<uint8_t> Build() const {
        return codeplug::ConfigDatabaseImage(config_, 1, [](uint32_t, uint32_t) { return false; });
    }

private:
    codeplug::Config config_;
};

class Directory : public dbtest::DbFixture {
protected:
    void LoadConfig(const Config& c) { ASSERT_TRUE(Load(1, c.Build())); }
    template <typename F>
    void Run(F body, int32_t conventional = 0) {
        const drvtest::Result r = drvtest::OnBoard([body, conventional] {
            Begin();
            STANDIN_Reset();
            SYSERR_ResetForTest();
            UILIST_NavResetForTest();
            UILIST_SetKindOpenerForTest(nullptr, nullptr);
            UILIST_DirResetForTest();
            UILIST_DirSetConventionalForTest(conventional);
            body();
            UILIST_DirResetForTest();
            UILIST_NavResetForTest();
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
};

std::string Str(const Bytes& m, uint32_t offset) { return std::string(reinterpret_cast<const char*>(m.data() + offset)); }

// Opens a list of the kind with packed settings (purpose, options <<
// 8, category << 24) and the channel; answers the reply.
Bytes OpenDir(uint32_t kind, uint32_t packed, uint16_t channel = 0) {
    Bytes m = Open(kind, 0, channel);
    be::Put32(m.data() + 20, packed);
    const auto out = Send(m);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Bytes{} : out[0];
}

// Runs what the BUSY_BEE was handed (the deferred functions, at once).
void RunBusyBee() {
    while (OS_MessageBlock* b = OS_QueueTake(OS_GetTaskQueue(OS_TASK_BUSY_BEE))) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload d = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(OS_GetTaskQueue(OS_TASK_BUSY_BEE), call->function);
        OS_U32ToPtr<OS_DeferFunction>(d.fn)(d.arg);
    }
}

DirectoryCursor* CursorOf(uint8_t index) {
    return UILIST_DirCursorOf(UILIST_GetContextProvider(index, 1));
}

// ---- field map and records

TEST_F(Directory, FieldMapGivesBothListTypesAndGapsForTheEditableOne) {
    LoadConfig(Config());
    Run([] {
        EXPECT_EQ(UILIST_DirFieldId(49, 0), 0x1B401u);
        EXPECT_EQ(UILIST_DirFieldId(52, 0), 0x1BE00u);
        EXPECT_EQ(UILIST_DirFieldId(49, 11), 0x1B505u);
        EXPECT_EQ(UILIST_DirFieldId(52, 22), 0x1C301u);
        EXPECT_EQ(UILIST_DirFieldId(49, 27), 0x1B610u);
        for (uint32_t i = 23; i <= 27; ++i) EXPECT_EQ(UILIST_DirFieldId(52, i), 0xFFFFu) << i;
        EXPECT_FALSE(drvtest::Reported(UILIST_ERR_DIR_LIST_TYPE));
        EXPECT_EQ(UILIST_DirFieldId(50, 0), 0xFFFFu);
        EXPECT_TRUE(drvtest::Reported(UILIST_ERR_DIR_LIST_TYPE));
        // Kinds 6 and 7 have no fields in the editable directory.
        UILIST_DirAddress a{};
        EXPECT_FALSE(UILIST_DirResolveAddress(52, 0, 6, &a, nullptr, 0));
        EXPECT_FALSE(UILIST_DirResolveAddress(52, 0, 7, &a, nullptr, 0));
        EXPECT_EQ(a.row, 0xFFFF);
        EXPECT_FALSE(UILIST_DirResolveAddress(52, 0, 8, &a, nullptr, 0));
    });
}

TEST_F(Directory, CodesMustBeEightDigitsCapitalsOrStars) {
    struct Case {
        const char* code;
        bool valid;
    } const cases[] = {{"12AB*XYZ", true}, {"1234567", false}, {"1234567a", false}, {"12 45678", false},
                       {"", false}};
    Config c;
    for (uint32_t i = 0; i < std::size(cases); ++i) c.Set(0x01BE06, i, {i}).Text(0x01C301, i, cases[i].code);
    LoadConfig(c);
    Run([&] {
        for (uint32_t i = 0; i < std::size(cases); ++i) {
            char code[9] = "x";
            EXPECT_EQ(UILIST_DirGetCode(52, static_cast<uint16_t>(i), code, sizeof code), cases[i].valid)
                << cases[i].code;
            EXPECT_EQ(std::string(code), cases[i].valid ? cases[i].code : "") << cases[i].code;
        }
        EXPECT_FALSE(UILIST_DirGetCode(52, 0xFFFF, nullptr, 0));
    });
}

TEST_F(Directory, ProgrammedNamesFollowTheirLinkAndLinkZeroHasNoName) {
    Config c;
    c.Entries(0xB4, 2).Set(0x01B401, 0, {0}).Set(0x01B401, 1, {3}).Text(0x014900, 3, "Depot");
    c.Entries(0xB7, 1).Set(0x01B700, 0, {7}).Set(0x01B701, 0, {3}).Set(0x01B406, 1, {7});
    LoadConfig(c);
    Run([] {
        char name[32] = "x";
        uint16_t link = 9;
        EXPECT_FALSE(UILIST_DirReadName(49, 1, sizeof name, name, &link));
        EXPECT_EQ(std::string(name), "");
        EXPECT_EQ(link, 0);
        EXPECT_TRUE(UILIST_DirReadName(49, 2, sizeof name, name, &link));
        EXPECT_EQ(std::string(name), "Depot");
        EXPECT_EQ(link, 3);
        // With the category: a second line, bit 0x2.
        EXPECT_EQ(UILIST_DirFormatName(49, 2, true, name, sizeof name, nullptr), 3u);
        EXPECT_EQ(std::string(name), "Depot\nDepot");
        EXPECT_EQ(UILIST_DirFormatName(49, 2, true, name, 8, nullptr), 1u) << "no room for the category";
        EXPECT_EQ(UILIST_DirCategoryPosition(7), 1u);
        EXPECT_EQ(UILIST_DirCategoryPosition(8), 0u);
    });
}

// ---- cursor and providers

TEST_F(Directory, EmptyEditableDirectoryShowsOneEmptyItemThatPassesTheFilter) {
    LoadConfig(Config());
    Run([] {
        const Bytes opened = OpenDir(52, 1);
        ASSERT_EQ(Number(opened), UILIST_MSG_OPENED);
        EXPECT_EQ(opened[12], 1);
        const uint8_t i = opened[13];
        const PageReply r = ReadPage(Send(Page(i, 0, 0, 0, 5))[0]);
        ASSERT_EQ(r.count, 1u);
        EXPECT_STREQ(r.items[0].text, "(Empty)");
        EXPECT_EQ(r.items[0].value, 1u);
        DirectoryCursor* c = CursorOf(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->count, 0);
        EXPECT_EQ(UILIST_DirEntryState(c), 1u);
        ListProvider* p = UILIST_GetContextProvider(i, 1);
        EXPECT_FALSE(p->ops->is_empty(p));
        uint8_t length = 0, type = 9, first = 0, last = 0;
        uint32_t value = 0;
        char text[16];
        EXPECT_TRUE(p->ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value));
        EXPECT_EQ(first + last, 2);
        EXPECT_EQ(type, 0);
    });
}

TEST_F(Directory, EditableNamesSortWithoutRegardToCase) {
    Config c;
    c.Editable(0, "bob").Editable(1, "Carl").Editable(2, "alice").Editable(3, "Bob").Editable(4, " hidden");
    LoadConfig(c);
    Run([] {
        DirectoryCursor cur;
        UILIST_DirInitCursor(&cur, 52, 0, 0, 0, 0);
        ASSERT_EQ(cur.count, 4) << "a name that does not begin above space is not usable";
        std::vector<std::string> names;
        for (uint16_t p = 0; p < cur.count; ++p) names.emplace_back(cur.index[p].name);
        EXPECT_EQ(names[0], "alice");
        EXPECT_TRUE((names[1] == "bob" && names[2] == "Bob") || (names[1] == "Bob" && names[2] == "bob"));
        EXPECT_EQ(names[3], "Carl");
        cur.current = 3;
        EXPECT_EQ(UILIST_DirCurrentRow(&cur), 1);
        UILIST_DirReleaseCursor(&cur);
    });
}

TEST_F(Directory, ChangeNoticeRepositionsOnTheRowOrTheLastPosition) {
    Config c;
    c.Editable(0, "Anna").Editable(1, "Bert").Editable(2, "Cleo");
    LoadConfig(c);
    Run([] {
        ListProvider* p = UILIST_DirNewProvider(0, 52, 0);
        DirectoryCursor* cur = UILIST_DirCursorOf(p);
        auto notice = [](uint8_t reposition, uint16_t row) {
            Bytes m = Request(0x2C4A, 12);
            m[8] = reposition;
            be::Put16(m.data() + 10, row);
            return m;
        };
        Bytes other = Request(0x2C46, 12);
        EXPECT_EQ(p->ops->on_message(other.data(), &p), 1u);
        Bytes m = notice(1, 1);
        EXPECT_EQ(p->ops->on_message(m.data(), &p), 0u);
        EXPECT_EQ(cur->current, 1);
        cur->current = 0;
        m = notice(0, 2);
        EXPECT_EQ(p->ops->on_message(m.data(), &p), 0u);
        EXPECT_EQ(cur->current, 0) << "no reposition: the position stays";
        m = notice(1, 77);
        EXPECT_EQ(p->ops->on_message(m.data(), &p), 0u);
        EXPECT_EQ(cur->current, 2) << "a row that is gone: the last position";
        p->ops->destroy(p);
    });
}

TEST_F(Directory, CursorStepsStopAtTheEndsAndRefusesLargePositions) {
    Config c;
    c.Editable(0, "Anna").Editable(1, "Bert");
    LoadConfig(c);
    Run([] {
        ListProvider* p = UILIST_DirNewProvider(0, 52, 0);
        EXPECT_FALSE(p->ops->go_prev(p));
        EXPECT_TRUE(p->ops->go_next(p));
        EXPECT_FALSE(p->ops->go_next(p));
        EXPECT_EQ(p->ops->get_position(p), 1u);
        p->ops->set_position(p, 5);
        EXPECT_EQ(p->ops->get_position(p), 1u) << "outside the range: unchanged";
        p->ops->set_position(p, 0x10000);
        EXPECT_TRUE(drvtest::Reported(UILIST_ERR_DIR_POSITION));
        p->ops->go_first(p);
        EXPECT_EQ(p->ops->get_position(p), 0u);
        p->ops->destroy(p);
    });
}

// ---- entry state

TEST_F(Directory, EntryStateOutsideConventionalOperationByPurposeAndClass) {
    // Entries 0..3 of the programmed directory have column records of class
    // 0..3 on the active column 0.
    Config c;
    c.Entries(0xB4, 4).Entries(0xB5, 4);
    for (uint32_t r = 0; r < 4; ++r) c.Set(0x01B403, r, {r, 0xFFFF, 0xFFFF, 0xFFFF}).Set(0x01B503, r, {r});
    LoadConfig(c);
    Run([] {
        // purpose -> state for classes 1, 2, 3 (class 0 always 0)
        struct Case {
            uint32_t purpose;
            uint32_t state[3];
        } const cases[] = {
            {0, {2, 2, 2}}, {1, {2, 2, 2}}, {18, {2, 2, 2}}, {19, {2, 2, 2}}, {3, {0, 2, 2}}, {4, {0, 2, 2}},
            {7, {0, 2, 2}}, {8, {0, 2, 2}}, {5, {0, 2, 0}},  {6, {0, 2, 0}},  {2, {0, 0, 0}},
        };
        for (const Case& k : cases) {
            DirectoryCursor cur;
            UILIST_DirInitCursor(&cur, 49, 0, k.purpose, 0, 0);
            cur.current = 0;
            EXPECT_EQ(UILIST_DirEntryState(&cur), 0u) << "class 0, purpose " << k.purpose;
            for (uint16_t cls = 1; cls <= 3; ++cls) {
                cur.current = cls;
                EXPECT_EQ(UILIST_DirEntryState(&cur), k.state[cls - 1]) << "purpose " << k.purpose << " class " << cls;
            }
            UILIST_DirReleaseCursor(&cur);
        }
        EXPECT_TRUE(drvtest::Reported(UILIST_ERR_DIR_PURPOSE)) << "purpose 2 is outside the table";
    });
}

TEST_F(Directory, ConventionalEntriesOfferedByChannelListOption) {
    // Programmed entries 0 and 1 address table 0x07 rows 0 and 1 (kind 1);
    // row 0 is in list 5, row 1 in list 6; the list's channel (table 0x05
    // row 0) is in list 5 through table 0x07 row 0.
    Config c;
    c.Entries(0xB4, 2).Entries(0xB6, 2);
    for (uint32_t r = 0; r < 2; ++r) c.Set(0x01B405, r, {r}).Set(0x01B603, r, {1}).Set(0x01B602, r, {r});
    c.Set(0x010700, 0, {5}).Set(0x010700, 1, {6}).Set(0x01B404, 0, {0xFFFF}).Set(0x01B404, 1, {0xFFFF});
    LoadConfig(c);
    Run(
        [] {
            struct Case {
                uint32_t options;
                uint32_t state[2];
            } const cases[] = {{0x000, {0, 0}}, {0x001, {3, 0}}, {0x009, {3, 3}}};
            for (const Case& k : cases) {
                DirectoryCursor cur;
                UILIST_DirInitCursor(&cur, 49, 0, 1, k.options, 0);
                for (uint16_t r = 0; r < 2; ++r) {
                    cur.current = r;
                    EXPECT_EQ(UILIST_DirEntryState(&cur), k.state[r]) << "options " << k.options << " row " << r;
                }
                UILIST_DirReleaseCursor(&cur);
            }
        },
        1);
}

TEST_F(Directory, ConventionalOptionsArePrunedToWhatTheChannelSupports) {
    LoadConfig(Config());
    Run(
        [] {
            // The default channels are not of kind 6 and do not pass the
            // code option: only 0x001 and 0x008 stay.
            DirectoryCursor cur;
            UILIST_DirInitCursor(&cur, 49, 0, 1, 0x1FF, 0);
            EXPECT_EQ(cur.kind6_channel, 1) << "option 0x020 makes it a kind-6 channel";
            EXPECT_EQ(cur.options & UILIST_DIRO_CODE, 0u) << "0x040 goes on a kind-6 channel";
            EXPECT_EQ(cur.options & UILIST_DIRO_KIND4, cur.net4 != 0 ? UILIST_DIRO_KIND4 : 0u);
            EXPECT_EQ(cur.options & UILIST_DIRO_KIND5, cur.net5 != 0 ? UILIST_DIRO_KIND5 : 0u);
            UILIST_DirReleaseCursor(&cur);
            UILIST_DirInitCursor(&cur, 49, 0, 1, 0x1DF, 0);
            EXPECT_EQ(cur.kind6_channel, 0);
            EXPECT_EQ(cur.options, 0x009u);
            UILIST_DirReleaseCursor(&cur);
            // Outside conventional operation the flags stay as given.
            UILIST_DirSetConventionalForTest(0);
            UILIST_DirInitCursor(&cur, 49, 0, 1, 0x1DF, 0);
            EXPECT_EQ(cur.options, 0x1DFu);
            UILIST_DirReleaseCursor(&cur);
        },
        1);
}

// On a kind-6 channel a programmed entry with a kind-6 address is offered
// (state 3) when its kind-6 network is the channel's, and then by its
// number selector: 0 always, 1 when its kind-3 network is the channel's, 2
// when its kind-4 network is.
TEST_F(Directory, KindSixAddressesAreOfferedByNetworkAndSelector) {
    struct Case {
        uint32_t net6, selector, net3, net4;
        uint32_t state;
    };
    static constexpr Case cases[] = {
        {3, 0, 0, 0, 3}, {3, 1, 4, 0, 3}, {3, 1, 9, 4, 0}, {3, 2, 0, 5, 3}, {3, 2, 4, 9, 0}, {7, 0, 4, 5, 0},
    };
    static constexpr uint16_t n = sizeof cases / sizeof cases[0];
    Config c;
    // channel 0 on personality 0: kind 6, networks 6: 3, 3: 4, 4: 5
    c.Set(0x010518, 0, {0}).Set(0x011526, 0, {6}).Set(0x01154C, 0, {3}).Set(0x01154E, 0, {4});
    c.Set(0x011550, 0, {5}).Set(0x011546, 0, {1});
    c.Entries(0xB4, n).Entries(0xB6, n);
    for (uint32_t i = 0; i < n; ++i) {
        c.Set(0x01B405, i, {i}).Set(0x01B404, i, {0xFFFF});
        c.Set(0x01B603, i, {6}).Set(0x01B60D, i, {cases[i].net6});
        c.Set(0x01B60C, i, {cases[i].selector}).Set(0x01B606, i, {cases[i].net3}).Set(0x01B604, i, {cases[i].net4});
    }
    LoadConfig(c);
    Run(
        [] {
            ListProvider* p = UILIST_DirNewProvider(1 | UILIST_DIRO_KIND6 << 8, 49, 0);
            DirectoryCursor* dc = UILIST_DirCursorOf(p);
            ASSERT_EQ(dc->options & UILIST_DIRO_KIND6, UILIST_DIRO_KIND6);
            for (uint16_t i = 0; i < n; ++i) {
                dc->current = i;
                EXPECT_EQ(UILIST_DirEntryState(dc), cases[i].state) << i;
            }
            p->ops->destroy(p);
        },
        1);
}

// In conventional operation on a channel that is not of kind 6, an entry is
// offered through its code or its table-0x50 link (state 4): with the
// option flags exactly 0x040 a valid code passing the code option of the
// link's personality; a link of kind 0 whose channel has the list
// channel's personality.
TEST_F(Directory, LinkAndCodeOfferEntriesOnOtherChannels) {
    Config c;
    // channels 0 and 1 on personalities 0 and 1; personality 0 passes the
    // code option
    c.Set(0x010518, 0, {0}).Set(0x010518, 1, {1}).Set(0x011526, 0, {1}).Set(0x011526, 1, {1});
    c.Set(0x010907, 0, {1}).Set(0x01156A, 0, {1}).Set(0x01156E, 0, {2});
    c.Entries(0x50, 2).Set(0x015000, 0, {0}).Set(0x015001, 0, {0}).Set(0x015002, 0, {0});
    c.Set(0x015000, 1, {0}).Set(0x015001, 1, {1}).Set(0x015002, 1, {0});
    c.Entries(0xB9, 1).Text(0x01B902, 0, "ABCD1234");
    c.Entries(0xB4, 3);
    // entry 0: a code, no link; 1: linked to channel 0; 2: linked to channel 1
    c.Set(0x01B408, 0, {0}).Set(0x01B404, 0, {0xFFFF});
    c.Set(0x01B408, 1, {0xFFFF}).Set(0x01B404, 1, {0});
    c.Set(0x01B408, 2, {0xFFFF}).Set(0x01B404, 2, {1});
    for (uint32_t r = 0; r < 3; ++r) c.Set(0x01B405, r, {0xFFFF});
    LoadConfig(c);
    Run(
        [] {
            struct Case {
                uint16_t row;
                uint32_t options;
                uint32_t state;
            } const cases[] = {{0, 0x040, 4}, {0, 0x048, 0}, {1, 0x000, 4}, {2, 0x000, 0}, {2, 0x040, 0}};
            for (const Case& k : cases) {
                SCOPED_TRACE(testing::Message() << k.row << " " << k.options);
                ListProvider* p = UILIST_DirNewProvider(1 | k.options << 8, 49, 0);
                DirectoryCursor* dc = UILIST_DirCursorOf(p);
                ASSERT_EQ(dc->kind6_channel, 0);
                dc->current = k.row;
                EXPECT_EQ(UILIST_DirEntryState(dc), k.state);
                p->ops->destroy(p);
            }
        },
        1);
}

// ---- categories

TEST_F(Directory, CategoryListBeginsWithAllAndKeepsAWalkOfTheSameSettings) {
    Config c;
    c.Entries(0xB7, 2).Set(0x01B700, 0, {4}).Set(0x01B701, 0, {3}).Set(0x01B700, 1, {9}).Set(0x01B701, 1, {5});
    c.Text(0x014900, 3, "Fire").Text(0x014900, 5, "Police");
    // Entries 0 (category 4) and 1 (category 9) are of class 2 on column 0.
    c.Entries(0xB4, 2).Entries(0xB5, 2);
    for (uint32_t r = 0; r < 2; ++r) c.Set(0x01B403, r, {r, 0xFFFF, 0xFFFF, 0xFFFF}).Set(0x01B503, r, {2});
    c.Set(0x01B406, 0, {4}).Set(0x01B406, 1, {9}).Set(0x01B702, 0, {1}).Set(0x01B702, 1, {0});
    LoadConfig(c);
    Run([&] {
        const Bytes opened = OpenDir(50, 1);
        ASSERT_EQ(Number(opened), UILIST_MSG_OPENED);
        const uint8_t i = opened[13];
        const PageReply r = ReadPage(Send(Page(i, 0, 0, 0, 5))[0]);
        EXPECT_EQ(Texts(r), "All Fire ") << "Police's category offers nothing (its column flag is 0)";
        EXPECT_TRUE(UILIST_DirCategoryHasEntries(0));
        EXPECT_TRUE(UILIST_DirCategoryHasEntries(1));
        EXPECT_FALSE(UILIST_DirCategoryHasEntries(2));
        // The same settings again: the walk is not made again, even though
        // entry 0 has lost its class meanwhile.
        Config d = c;
        d.Set(0x01B503, 0, {0});
        ASSERT_TRUE(Load(1, d.Build()));
        const Bytes again = OpenDir(50, 1);
        EXPECT_EQ(Number(again), UILIST_MSG_OPENED);
        EXPECT_TRUE(UILIST_DirCategoryHasEntries(1));
        // Other settings: a new walk that sees the change.
        const Bytes other = OpenDir(50, 0);
        EXPECT_EQ(Number(other), UILIST_MSG_OPENED);
        EXPECT_FALSE(UILIST_DirCategoryHasEntries(1));
    });
}

TEST_F(Directory, CategoryWalkRunningWithOtherSettingsMarksTheListBusy) {
    // 450 programmed entries: the walk takes three batches; with messages
    // waiting, the second batch goes to the BUSY_BEE.
    Config c;
    c.Entries(0xB7, 1).Set(0x01B700, 0, {1}).Entries(0xB4, 450);
    LoadConfig(c);
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
        Bytes filler = Request(0x2C46, 12);
        OS_PostMessage(OS_TASK_PERS, Msg(filler));
        OS_PostMessage(OS_TASK_PERS, Msg(filler));
        uint8_t busy = 0;
        ListProvider* p = UILIST_DirNewCategoryProvider(nullptr, 1, 0, &busy);
        EXPECT_EQ(busy, 1) << "the walk runs on";
        uint8_t busy2 = 0;
        ListProvider* q = UILIST_DirNewCategoryProvider(nullptr, 3, 0, &busy2);
        EXPECT_EQ(busy2, 1);
        EXPECT_TRUE(drvtest::Reported(UILIST_ERR_DIR_WALK_REFUSED));
        SYSERR_ResetForTest();
        uint8_t busy3 = 0;
        ListProvider* s = UILIST_DirNewCategoryProvider(nullptr, 1, 0, &busy3);
        EXPECT_EQ(busy3, 1) << "the same settings: the running walk's status";
        EXPECT_FALSE(drvtest::Reported(UILIST_ERR_DIR_WALK_REFUSED));
        // The BUSY_BEE hands the rest back; the walk ends.
        Pump();
        RunBusyBee();
        uint8_t busy4 = 1;
        ListProvider* t = UILIST_DirNewCategoryProvider(nullptr, 1, 0, &busy4);
        EXPECT_EQ(busy4, 0) << "done";
        for (ListProvider* x : {p, q, s, t}) x->ops->destroy(x);
    });
}

TEST_F(Directory, CategoryListOpenWaitsForTheWalkThenOpens) {
    Config c;
    c.Entries(0xB7, 1).Set(0x01B700, 0, {1}).Entries(0xB4, 450);
    LoadConfig(c);
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
        Bytes filler = Request(0x2C46, 12);
        OS_PostMessage(OS_TASK_PERS, Msg(filler));
        OS_PostMessage(OS_TASK_PERS, Msg(filler));
        Bytes m = Open(50);
        be::Put32(m.data() + 20, 1);
        UILIST_HandleListMessage(Msg(m));
        auto out = Numbered(Pump(), UILIST_MSG_OPENED_EMPTY);
        ASSERT_EQ(out.size(), 1u) << "the screen waits";
        EXPECT_EQ(UILIST_ContextsInUseForTest(), 1u);
        RunBusyBee();
        out = Numbered(Pump(), UILIST_MSG_OPENED);
        ASSERT_EQ(out.size(), 1u) << "the walk's end opens the list";
        EXPECT_EQ(out[0][12], 1);
        const PageReply r = ReadPage(Send(Page(out[0][13], 0, 0, 0, 5))[0]);
        EXPECT_EQ(Texts(r), "All ");
    });
}

// ---- details and requests

TEST_F(Directory, DetailsOfAllCategoryAndOfEntriesNotOffered) {
    Config c;
    c.Entries(0xB7, 1).Set(0x01B700, 0, {4}).Set(0x01B701, 0, {3}).Text(0x014900, 3, "Fire");
    c.Editable(0, "Anna");
    LoadConfig(c);
    Run([] {
        ListProvider* cats = UILIST_DirNewProvider(0, 50, 0);
        UILIST_DirPostDetails(cats, 1, 0, 0);
        auto out = Numbered(Pump(), 0x1D2B);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(be::Get32(out[0].data() + 12), 50u);
        EXPECT_EQ(out[0][24], 0) << "All: category 0";
        EXPECT_EQ(Str(out[0], 61), "");
        cats->ops->go_next(cats);
        UILIST_DirPostDetails(cats, 1, 0, 0);
        out = Numbered(Pump(), 0x1D2B);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0][24], 4);
        EXPECT_EQ(Str(out[0], 61), "Fire");
        EXPECT_EQ(out[0][224], 4);
        cats->ops->destroy(cats);
        // The editable entry is not offered outside conventional operation
        // (no class): the header alone.
        ListProvider* p = UILIST_DirNewProvider(0x07000001, 52, 3);
        UILIST_DirPostDetails(p, 1, 0, 2);
        out = Numbered(Pump(), 0x1D2B);
        ASSERT_EQ(out.size(), 1u);
        const Bytes& d = out[0];
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(d.data())->length, 296);
        EXPECT_EQ(be::Get32(d.data() + 12), 52u);
        EXPECT_EQ(be::Get32(d.data() + 16), 1u);
        EXPECT_EQ(d[24], 7) << "the category filter";
        EXPECT_EQ(be::Get32(d.data() + 28), 2u);
        EXPECT_EQ(be::Get16(d.data() + 44), 3);
        EXPECT_EQ(d[226], 31);
        EXPECT_EQ(d[227], 1);
        EXPECT_EQ(Str(d, 46), "") << "no entry fields";
        EXPECT_EQ(d[248], 0);
        p->ops->destroy(p);
    });
}

// The default configuration's contacts address zone rows (kind 1). With no
// option bit no entry passes in conventional operation; with the list ids
// option (as the menu's Contacts opens it) both do, in name order, and the
// details carry the name, the channel's number in its zone and the zone.
TEST_F(Directory, DefaultContactsAreOfferedByTheListIdOptionWithTheirDetails) {
    LoadConfig(Config(true));
    Run(
        [] {
            ListProvider* bare = UILIST_DirNewProvider(1, 52, 0);
            ASSERT_EQ(UILIST_DirCursorOf(bare)->count, 2);
            EXPECT_EQ(UILIST_DirEntryState(UILIST_DirCursorOf(bare)), 0u) << "no option: not offered";
            bare->ops->destroy(bare);
            for (const uint16_t channel : {0, 4}) {  // ANALOG 1, DMR 1 TS1
                SCOPED_TRACE(channel);
                ListProvider* p = UILIST_DirNewProvider(1 | 0x19F << 8, 52, channel);
                DirectoryCursor* c = UILIST_DirCursorOf(p);
                const struct {
                    const char* name;
                    const char* number;
                } kEntries[] = {{"Depot", "2"}, {"Workshop", "5"}};
                for (uint16_t pos = 0; pos < 2; ++pos) {
                    c->current = pos;
                    EXPECT_EQ(UILIST_DirEntryState(c), 3u);
                    char text[32];
                    uint8_t length = 0, type = 0, first = 0, last = 0;
                    uint32_t value = 9;
                    ASSERT_TRUE(p->ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value));
                    EXPECT_STREQ(text, kEntries[pos].name);
                    EXPECT_EQ(value, 0u) << "an entry, not the empty row";
                    UILIST_DirPostDetails(p, 1, 0, 1);
                    const auto out = Numbered(Pump(), 0x1D2B);
                    ASSERT_EQ(out.size(), 1u);
                    EXPECT_EQ(Str(out[0], 46), kEntries[pos].name);
                    EXPECT_EQ(Str(out[0], 76), kEntries[pos].number);
                    EXPECT_EQ(Str(out[0], 139), "Zone 1");
                    EXPECT_EQ(be::Get32(out[0].data() + 232), 5u) << "a zone row";
                    EXPECT_EQ(out[0][248], 1) << "valid";
                }
                p->ops->destroy(p);
            }
        },
        1);
}

TEST_F(Directory, DetailsByPositionForTheProgrammedDirectory) {
    Config c;
    c.Entries(0xB4, 2).Set(0x01B401, 1, {3}).Text(0x014900, 3, "Depot");
    c.Entries(0xB5, 2).Set(0x01B403, 1, {1, 0xFFFF, 0xFFFF, 0xFFFF}).Set(0x01B503, 1, {1});
    c.Text(0x01B504, 1, "Hello");
    LoadConfig(c);
    Run([] {
        Bytes m = Request(0x1C27, 24, 6);
        be::Put32(m.data() + 12, 0);
        be::Put16(m.data() + 20, 1);
        be::Put16(m.data() + 22, 2);
        UILIST_UpdateType1Entry(Msg(m));
        const auto out = Numbered(Pump(), 0x1D2B);
        ASSERT_EQ(out.size(), 1u);
        const Bytes& d = out[0];
        EXPECT_EQ(d[8], 6);
        EXPECT_EQ(be::Get32(d.data() + 12), 49u);
        EXPECT_EQ(be::Get32(d.data() + 16), 1u);
        EXPECT_EQ(be::Get32(d.data() + 28), 2u);
        EXPECT_EQ(be::Get16(d.data() + 36), 1);
        EXPECT_EQ(be::Get16(d.data() + 38), 2) << "entry reference: row + 1";
        EXPECT_EQ(be::Get16(d.data() + 44), 2);
        EXPECT_EQ(Str(d, 46), "Depot");
        EXPECT_EQ(d[223], 5);
        // Class 1 (free text) outside conventional operation: display kind 4
        // with the column text as number text, offered for purpose 1.
        EXPECT_EQ(be::Get32(d.data() + 232), 4u);
        EXPECT_EQ(Str(d, 76), "Hello");
        EXPECT_EQ(be::Get32(d.data() + 32), 2u);
        EXPECT_EQ(d[248], 1);
    });
}

// Operation kinds 0 and 4 give their display kinds; kinds 2 and 3 give
// display kind 7 with the digit strings of table 0x41 (row 0x015003) and of
// the table-0x44 row of the link's record key (0x011525) and sub-key
// 0x015003, its three arrays in the order 0x014403, 0x014402, 0x014404,
// joined by '-' with trailing dashes removed.
TEST_F(Directory, LinkNumbersGiveTheirDisplayKindByOperationKind) {
    Config c;
    c.Entries(0x50, 6);
    c.Set(0x015002, 0, {2}).Set(0x015003, 0, {1});
    c.Set(0x015002, 1, {0}).Set(0x015002, 2, {4});
    c.Set(0x015002, 3, {3}).Set(0x015003, 3, {5});
    c.Set(0x015002, 4, {3}).Set(0x015003, 4, {6});
    c.Set(0x015002, 5, {3}).Set(0x015003, 5, {9});
    c.Entries(0x41, 2).Set(0x014102, 1, {1, 2, 10, 14, 15, 16, 0});
    c.Entries(0x15, 6).Set(0x011525, 3, {7}).Set(0x011525, 4, {7}).Set(0x011525, 5, {7});
    c.Entries(0x44, 2);
    c.Set(0x014400, 0, {7}).Set(0x014401, 0, {5});
    c.Set(0x014403, 0, {9, 9}).Set(0x014402, 0, {1, 2, 3}).Set(0x014404, 0, {13});
    c.Set(0x014400, 1, {7}).Set(0x014401, 1, {6});
    c.Set(0x014403, 1, {4}).Set(0x014402, 1, {}).Set(0x014404, 1, {});
    LoadConfig(c);
    Run([] {
        char text[64];
        EXPECT_EQ(UILIST_DirFormatLinkNumber(0, 1, text, sizeof text), 7u);
        EXPECT_EQ(std::string(text), "12A#*G0");
        EXPECT_EQ(UILIST_DirFormatLinkNumber(3, 1, text, sizeof text), 7u);
        EXPECT_EQ(std::string(text), "99-123-D");
        EXPECT_EQ(UILIST_DirFormatLinkNumber(4, 1, text, sizeof text), 7u);
        EXPECT_EQ(std::string(text), "4") << "empty arrays leave no dashes behind";
        EXPECT_EQ(UILIST_DirFormatLinkNumber(5, 1, text, sizeof text), 7u);
        EXPECT_EQ(std::string(text), "") << "no table-0x44 row for the pair";
        EXPECT_EQ(UILIST_DirFormatLinkNumber(1, 1, text, sizeof text), 5u);
        EXPECT_EQ(UILIST_DirFormatLinkNumber(1, 2, text, sizeof text), 6u);
        EXPECT_EQ(UILIST_DirFormatLinkNumber(1, 0, text, sizeof text), 0u);
        EXPECT_EQ(UILIST_DirFormatLinkNumber(2, 1, text, sizeof text), 12u);
    });
}

TEST_F(Directory, KindFourAddressCallTypesByPurpose) {
    // Editable entry 0 with a kind-4 address, number 4711.
    Config c;
    c.Editable(0, "Anna").Set(0x01C003, 0, {4}).Set(0x01C005, 0, {4711});
    LoadConfig(c);
    Run([] {
        struct Case {
            uint32_t purpose;
            bool made;
            uint32_t type;
        } const cases[] = {{0, true, 16}, {3, true, 2}, {4, true, 8}, {16, true, 0}, {17, false, 0},
                           {18, false, 0}, {19, false, 0}, {15, false, 0}};
        for (const Case& k : cases) {
            EXPECT_EQ(UILIST_DirActOnAddress(9, 52, 0, k.purpose, 1, 0, nullptr), k.made) << k.purpose;
            const auto out = Numbered(Pump(), 0x2802);
            ASSERT_EQ(out.size(), k.made ? 1u : 0u) << k.purpose;
            if (!k.made) continue;
            EXPECT_EQ(be::Get32(out[0].data() + 12), k.type) << k.purpose;
            EXPECT_EQ(be::Get32(out[0].data() + 16), 4711u);
            EXPECT_EQ(be::Get16(out[0].data() + 28), 9);
            EXPECT_EQ(out[0][8], 1);
        }
        EXPECT_TRUE(drvtest::Reported(UILIST_ERR_DIR_CALL_TYPE)) << "purpose 15";
    });
}

// An entry whose address is of kind 5 sends its text as the text list's
// selection does (0x2803: the local address twice, 12 the value, 14 the
// text, at most 34 characters): the editable entry its own text, the
// programmed one the table-0xEB text its address names. An empty text makes
// no request, so the act-on-entry request falls back to 0x1C17.
TEST_F(Directory, KindFiveAddressSendsItsTextAsATextEntryRequest) {
    Config c;
    c.Editable(0, "Anna").Set(0x01C003, 0, {5}).Text(0x01C009, 0, "12345");
    c.Editable(1, "Bert").Set(0x01C003, 1, {5});
    c.Entries(0xB4, 2).Set(0x01B401, 1, {3}).Text(0x014900, 3, "Depot").Set(0x01B405, 1, {0});
    c.Entries(0xB6, 1).Set(0x01B603, 0, {5}).Set(0x01B60B, 0, {1});
    c.Entries(0xEB, 2).Text(0x01EB00, 1, "0123456789012345678901234567890123456789");
    LoadConfig(c);
    Run(
        [] {
            struct Case {
                uint32_t list_type;
                uint16_t row;
                const char* text;  // null: no request
            } const cases[] = {{52, 0, "12345"},
                               {52, 1, nullptr},
                               {49, 1, "0123456789012345678901234567890123"}};
            for (const Case& k : cases) {
                SCOPED_TRACE(k.row);
                Bytes a = Request(0x1D2C, 40, 6);
                be::Put32(a.data() + 12, 1);
                be::Put32(a.data() + 16, k.list_type);
                be::Put16(a.data() + 20, k.row);
                be::Put32(a.data() + 24, 2);
                be::Put16(a.data() + 28, 7);
                a[36] = 1;
                UILIST_DirActOnEntry(Msg(a));
                const auto all = Pump();
                const auto out = Numbered(all, 0x2803);
                EXPECT_EQ(Numbered(all, PERS_MSG_VALUES).size(), k.text == nullptr ? 1u : 0u) << "the fallback";
                ASSERT_EQ(out.size(), k.text == nullptr ? 0u : 1u);
                if (k.text == nullptr) continue;
                EXPECT_EQ(out[0].size(), 52u);
                EXPECT_EQ(out[0][8], OS_GetLocalNodeId());
                EXPECT_EQ(out[0][9], OS_GetLocalSubAddress());
                EXPECT_EQ(out[0][10], OS_GetLocalNodeId());
                EXPECT_EQ(be::Get16(out[0].data() + 12), 7) << "the value";
                EXPECT_EQ(Str(out[0], 14), k.text);
            }
        },
        1);
}

// The details of an editable entry of address kind 5, offered on a kind-6
// channel for its kind-5 network, show its text as the number (display kind
// 4), valid and offered.
TEST_F(Directory, DetailsOfAKindFiveAddressShowItsText) {
    Config c;
    c.Editable(0, "Anna").Set(0x01C003, 0, {5}).Text(0x01C009, 0, "12345").Set(0x01C008, 0, {9});
    // channel 0 on personality 0, of kind 6 with kind-5 network 9
    c.Set(0x010518, 0, {0}).Set(0x011526, 0, {6}).Set(0x011572, 0, {9});
    LoadConfig(c);
    Run(
        [] {
            ListProvider* p = UILIST_DirNewProvider(1 | (UILIST_DIRO_KIND5 | UILIST_DIRO_KIND6_CHANNEL) << 8, 52, 0);
            ASSERT_EQ(UILIST_DirEntryState(UILIST_DirCursorOf(p)), 3u);
            UILIST_DirPostDetails(p, 1, 0, 1);
            const auto out = Numbered(Pump(), 0x1D2B);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(be::Get32(out[0].data() + 232), 4u);
            EXPECT_EQ(Str(out[0], 76), "12345");
            EXPECT_EQ(out[0][225], 5);
            EXPECT_EQ(out[0][248], 1) << "valid";
            EXPECT_EQ(be::Get32(out[0].data() + 32), 2u) << "offered";
            p->ops->destroy(p);
        },
        1);
}

// A start for the data services on a row whose address is of kind 4 puts
// the directory's own done function into the data-call request; the data
// services call it with the unit when the call starts, and the kept
// completion hears {0, 0, local node, local sub-address, 0, 1} once.
std::vector<Bytes> g_results;
void RecordResult(const uint8_t* result) { g_results.emplace_back(result, result + UILIST_DIR_DATA_RESULT_BYTES); }

TEST_F(Directory, DataStartHandsTheCompletionItsResultWhenTheCallStarts) {
    Config c;
    c.Entries(0xB4, 2).Set(0x01B405, 1, {0});
    c.Entries(0xB6, 1).Set(0x01B603, 0, {4}).Set(0x01B605, 0, {4711});
    c.Entries(0xB4, 2).Set(0x01B405, 0, {0xFFFF});
    LoadConfig(c);
    Run([] {
        g_results.clear();
        UILIST_DirStartFromRow(0, RecordResult);
        EXPECT_TRUE(Numbered(Pump(), 0x2802).empty()) << "no address: no request";
        UILIST_DirStartFromRow(1, RecordResult);
        auto out = Numbered(Pump(), 0x2802);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(be::Get32(out[0].data() + 12), 16u) << "purpose 20";
        EXPECT_EQ(be::Get32(out[0].data() + 16), 4711u);
        EXPECT_EQ(out[0][8], OS_GetLocalNodeId());
        auto* done = OS_U32ToPtr<RDS_DataCallDone>(be::Get32(out[0].data() + RDS_2802_AT_DONE));
        ASSERT_NE(done, nullptr);
        EXPECT_TRUE(g_results.empty()) << "not before the call starts";
        done(3);
        ASSERT_EQ(g_results.size(), 1u);
        const Bytes& r = g_results[0];
        EXPECT_EQ(be::Get32(r.data()), 0u);
        EXPECT_EQ(be::Get32(r.data() + 4), 0u);
        EXPECT_EQ(be::Get32(r.data() + 8), OS_GetLocalNodeId());
        EXPECT_EQ(be::Get32(r.data() + 12), OS_GetLocalSubAddress());
        EXPECT_EQ(r[16], 0);
        EXPECT_EQ(r[17], 1);
        done(3);
        EXPECT_EQ(g_results.size(), 1u) << "once";
        // Without a completion the request carries no done word.
        UILIST_DirStartFromRow(1, nullptr);
        out = Numbered(Pump(), 0x2802);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(be::Get32(out[0].data() + RDS_2802_AT_DONE), 0u);
    });
}

// Call options outside conventional operation: each programmed entry i has
// its own column record (class, flag B, call mode, call values 100 + i and
// 200 + i). The purpose sets or clears flag B (5, 6) or forces the call
// mode (7, 8); class 2 marks 0x20 and flag B 0x10, call mode 1 gives 0x02
// and mode 2 0x08. The call request 0x1C45 carries the flags word and the
// options; the status 0x2829 and the text 0x2828 carry the options of
// purposes 4 and 3.
TEST_F(Directory, CallOptionsByPurposeClassFlagBAndCallMode) {
    struct Case {
        uint32_t cls, flag_b, mode, purpose;
        uint16_t flags;
    };
    static constexpr Case cases[] = {
        {2, 1, 0, 0, 0x30}, {2, 0, 0, 5, 0x30}, {2, 1, 0, 6, 0x20}, {3, 1, 1, 0, 0x02},
        {2, 0, 2, 7, 0x22}, {3, 0, 0, 8, 0x08}, {2, 0, 2, 1, 0x28}, {2, 1, 1, 8, 0x38},
    };
    static constexpr uint16_t n = sizeof cases / sizeof cases[0];
    Config c;
    c.Entries(0xB4, n).Entries(0xB5, n);
    for (uint32_t i = 0; i < n; ++i) {
        c.Set(0x01B403, i, {i, 0xFFFF, 0xFFFF, 0xFFFF}).Set(0x01B503, i, {cases[i].cls});
        c.Set(0x01B509, i, {cases[i].flag_b}).Set(0x01B508, i, {cases[i].mode});
        c.Set(0x01B506, i, {100 + i}).Set(0x01B507, i, {200 + i});
    }
    LoadConfig(c);
    Run([] {
        for (uint16_t i = 0; i < n; ++i) {
            const Case& k = cases[i];
            SCOPED_TRACE(i);
            Bytes a = Request(0x1D2C, 40, 6);
            be::Put32(a.data() + 12, k.purpose);
            be::Put32(a.data() + 16, 49);
            be::Put16(a.data() + 20, i);
            a[36] = 1;
            UILIST_DirActOnEntry(Msg(a));
            auto out = Numbered(Pump(), 0x1C45);
            ASSERT_EQ(out.size(), 1u);
            const Bytes& r = out[0];
            EXPECT_EQ(r.size(), 32u);
            EXPECT_EQ(r[8], 6);
            EXPECT_EQ(r[10], OS_GetLocalNodeId());
            EXPECT_EQ(be::Get16(r.data() + 12), k.flags);
            EXPECT_EQ(be::Get32(r.data() + 16), API_GetRadioModeClass());
            EXPECT_EQ(be::Get16(r.data() + 20), 100 + i);
            EXPECT_EQ(be::Get16(r.data() + 22), 200 + i);
            EXPECT_EQ(be::Get32(r.data() + 24), 0u);
            EXPECT_EQ(be::Get16(r.data() + 28), i + 1) << "entry reference";

            Bytes st = Request(0x1D2E, 24);
            be::Put16(st.data() + 12, i);
            be::Put32(st.data() + 16, 49);
            st[20] = 0x5A;
            UILIST_DirSendStatus(Msg(st));
            out = Numbered(Pump(), 0x2829);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].size(), 48u);
            EXPECT_EQ(out[0][8], 3);
            EXPECT_EQ(out[0][9], 0);
            EXPECT_EQ(be::Get16(out[0].data() + 20), 100 + i);
            EXPECT_EQ(be::Get16(out[0].data() + 22), 200 + i);
            EXPECT_EQ(be::Get16(out[0].data() + 28), i + 1);
            EXPECT_EQ(out[0][30], 0x5A);

            Bytes t = Request(0x1D2D, 32);
            be::Put16(t.data() + 12, i);
            be::Put32(t.data() + 16, 49);
            std::memcpy(t.data() + 24, "hi there", 8);
            UILIST_DirSendText(Msg(t));
            out = Numbered(Pump(), 0x2828);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].size(), 160u);
            EXPECT_EQ(out[0][8], 3);
            EXPECT_EQ(be::Get16(out[0].data() + 22), 200 + i);
            EXPECT_EQ(be::Get16(out[0].data() + 28), i + 1);
            EXPECT_EQ(Str(out[0], 30), "hi there");
        }
        EXPECT_FALSE(drvtest::Reported(UILIST_ERR_DIR_CALL_PURPOSE));
    });
}

// Details of a group entry (class 2) outside conventional operation carry
// its column record: flag A, the call values (the second as the number),
// the column and the call mode, display kind 3. A table 0xCA in the
// configuration does not touch the number: only a kind-3 address names one
// of its rows.
TEST_F(Directory, DetailsOfAGroupEntryCarryItsColumnRecord) {
    Config c;
    c.Entries(0xB4, 1).Entries(0xB5, 1).Set(0x01B401, 0, {3}).Text(0x014900, 3, "Ops");
    c.Set(0x01B403, 0, {0, 0xFFFF, 0xFFFF, 0xFFFF}).Set(0x01B503, 0, {2}).Set(0x01B505, 0, {1});
    c.Set(0x01B506, 0, {17}).Set(0x01B507, 0, {4711}).Set(0x01B508, 0, {2});
    c.Entries(0xCA, 1).Set(0x01CA00, 0, {55}).Set(0x01CA01, 0, {2});
    LoadConfig(c);
    Run([] {
        ListProvider* p = UILIST_DirNewProvider(1, 49, 0);
        ASSERT_EQ(UILIST_DirEntryState(UILIST_DirCursorOf(p)), 2u);
        UILIST_DirPostDetails(p, 1, 0, 1);
        const auto out = Numbered(Pump(), 0x1D2B);
        ASSERT_EQ(out.size(), 1u);
        const Bytes& d = out[0];
        EXPECT_EQ(be::Get32(d.data() + 232), 3u);
        EXPECT_EQ(be::Get32(d.data() + 252), 4711u) << "the second call value";
        EXPECT_EQ(be::Get16(d.data() + 250), 17);
        EXPECT_EQ(be::Get32(d.data() + 240), 2u);
        EXPECT_EQ(d[256], 1);
        EXPECT_EQ(d[248], 1);
        EXPECT_EQ(be::Get32(d.data() + 40), 0u);
        EXPECT_EQ(be::Get32(d.data() + 32), 1u) << "offer class 1 for purpose 1";
        p->ops->destroy(p);
    });
}

// A text in conventional operation on a channel whose personality is of
// kind 5 or 6 goes to the entry's address: kind 4 to its number (byte 162
// 0), kind 3 to the key of its table-0xCA row (byte 162 1), and the
// destination notice 0x1C48 follows with that number; an address of
// kind 1 sends nothing.
TEST_F(Directory, ConventionalTextOnPersonalityKindsFiveAndSix) {
    for (const uint32_t personality_kind : {5u, 6u}) {
        SCOPED_TRACE(personality_kind);
        Config c;
        c.Editable(0, "Anna").Set(0x01C003, 0, {4}).Set(0x01C005, 0, {4711});
        c.Editable(1, "Bert").Set(0x01C003, 1, {3}).Set(0x01C006, 1, {2}).Set(0x01C007, 1, {55});
        c.Editable(2, "Cleo");
        c.Entries(0xCA, 1).Set(0x01CA00, 0, {55}).Set(0x01CA01, 0, {2});
        c.Set(0x010518, 3, {0}).Set(0x011526, 0, {personality_kind});
        LoadConfig(c);
        Run(
            [] {
                struct Case {
                    uint16_t row;
                    bool sent;
                    uint32_t number;
                    uint8_t byte162;
                } const cases[] = {{0, true, 4711, 0}, {1, true, 55, 1}, {2, false, 0, 0}};
                for (const Case& k : cases) {
                    SCOPED_TRACE(k.row);
                    Bytes t = Request(0x1D2D, 32, 6);
                    be::Put16(t.data() + 12, k.row);
                    be::Put32(t.data() + 16, 52);
                    be::Put16(t.data() + 20, 3);
                    std::memcpy(t.data() + 24, "on my way", 8);
                    UILIST_DirSendText(Msg(t));
                    const auto all = Pump();
                    const auto out = Numbered(all, 0x2828);
                    const auto dest = Numbered(all, 0x1C48);
                    ASSERT_EQ(out.size(), k.sent ? 1u : 0u);
                    ASSERT_EQ(dest.size(), k.sent ? 1u : 0u);
                    if (!k.sent) continue;
                    const Bytes& r = out[0];
                    EXPECT_EQ(r.size(), 164u);
                    EXPECT_EQ(r[8], 6);
                    EXPECT_EQ(r[10], 0);
                    EXPECT_EQ(r[11], 0);
                    EXPECT_EQ(be::Get16(r.data() + 12), 3);
                    EXPECT_EQ(be::Get32(r.data() + 20), k.number);
                    EXPECT_EQ(Str(r, 33), "on my wa");
                    EXPECT_EQ(r[162], k.byte162);
                    EXPECT_EQ(be::Get32(dest[0].data() + 76), k.number);
                    EXPECT_EQ(Str(dest[0], 81), std::to_string(k.number));
                }
            },
            1);
    }
}

TEST_F(Directory, TextWithoutCodeSendsNothingAndFallbackAnswers1C17) {
    Config c;
    c.Editable(0, "Anna");
    LoadConfig(c);
    Run(
        [] {
            Bytes t = Request(0x1D2D, 40);
            be::Put32(t.data() + 16, 52);
            std::memcpy(t.data() + 24, "hello", 5);
            UILIST_DirSendText(Msg(t));
            EXPECT_TRUE(Numbered(Pump(), 0x2828).empty()) << "no valid code, channel not of kind 5 or 6";
            // Act on the entry through its column record (source 0): no
            // class, so the fallback flag answers 0x1C17 (1, 11, 0).
            Bytes a = Request(0x1D2C, 40);
            be::Put32(a.data() + 16, 52);
            be::Put32(a.data() + 24, 0);
            a[36] = 1;
            UILIST_DirActOnEntry(Msg(a));
            const auto out = Numbered(Pump(), PERS_MSG_VALUES);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(be::Get32(out[0].data() + 12), 1u);
            EXPECT_EQ(be::Get32(out[0].data() + 16), 11u);
            EXPECT_EQ(be::Get32(out[0].data() + 20), 0u);
            a[36] = 0;
            UILIST_DirActOnEntry(Msg(a));
            EXPECT_TRUE(Numbered(Pump(), PERS_MSG_VALUES).empty());
        },
        1);
}

TEST_F(Directory, SelectingAChannelRowPostsTheDataServicesRequests) {
    LoadConfig(Config());
    Run([] {
        EXPECT_EQ(UILIST_DirSelectChannelRow(3, 2, 5, 6), 2u);
        auto out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), RDS_MSG_CHANNEL_REQUEST);
        EXPECT_EQ(out[0].size(), 20u);
        EXPECT_EQ(out[0][8], 5);
        EXPECT_EQ(out[0][9], 6);
        EXPECT_EQ(be::Get32(out[0].data() + 12), 3u);
        EXPECT_EQ(out[0][16], 1);
        EXPECT_EQ(out[0][17], 0);
        EXPECT_EQ(be::Get16(out[0].data() + 18), 0xFFFF);
        EXPECT_EQ(UILIST_GetSecondChannel(), 3);
        EXPECT_EQ(UILIST_DirSelectChannelRow(4, 9, 5, 6), 9u);
        out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), RDS_MSG_SELECTION_REQUEST);
        EXPECT_EQ(out[0][10], OS_GetLocalNodeId());
        EXPECT_EQ(be::Get16(out[0].data() + 12), 4);
        EXPECT_EQ(be::Get32(out[0].data() + 16), 1u);
        EXPECT_EQ(UILIST_GetSelectionChannel(), 4);
        EXPECT_EQ(UILIST_GetSelectionSubFlag(), 1);
        EXPECT_EQ(UILIST_DirSelectChannelRow(4, 3, 5, 6), 3u);
        EXPECT_TRUE(Pump().empty());
    });
}

}  // namespace

}  // namespace uilist_directory_test
