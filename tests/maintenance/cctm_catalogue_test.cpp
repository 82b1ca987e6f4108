// The test console's command catalogue against the command list it was
// transcribed from: typed numbers and ids, the forms of every command in the
// order they are tried, the keyword lists, and the two command tables.
#include "maintenance/cctm_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "maintenance/console_parse.h"
#include "maintenance/sicctm_dispatch.h"
#include "pers/pers_testcmd.h"
#include "system/sidata.h"

namespace cctm_catalogue_test {

namespace {

// One expected row, against which the tests below hold the program's tables. {1, 10, 'C', "166"}
// reads: id 1 is typed as 10, sits in the CP table, and has three forms, tried as flavour 1, then
// 6, then 6 again.
struct Command {
    uint32_t id;
    uint16_t typed;  // 0: none
    char table;      // 'P' PERS, 'C' CP, '-' none
    // One digit per form, compared as text with what FormsOf builds. An empty string means that
    // the id has no row in the form table.
    const char* forms;  // the flavour of each form, in the order tried
};

// The command list: every id, its typed number, its table and its forms.
const Command kCommands[] = {
    {0, 0, 'P', ""}, {1, 10, 'C', "166"}, {2, 11, 'P', "2"}, {3, 15, 'C', "1"}, {4, 16, 'C', "1"},
    {5, 17, 'C', "1"}, {6, 18, 'C', "1"}, {7, 19, 'C', "1"}, {8, 20, 'C', "1"}, {9, 21, 'C', "1"},
    {10, 22, 'C', "1"}, {11, 23, 'C', "1"}, {12, 24, 'C', "1"}, {13, 25, 'C', "1"}, {14, 26, 'C', "1"},
    {15, 30, 'C', "1"}, {16, 31, 'C', "1"}, {17, 32, 'C', "1"}, {18, 33, 'C', "122"}, {19, 40, 'C', "12"},
    {20, 0, 'C', ""}, {21, 44, 'C', "12"}, {22, 45, 'C', "12"}, {23, 46, 'C', "1"}, {24, 47, 'C', "12"},
    {25, 49, 'C', "12"}, {26, 50, 'C', "2"}, {27, 52, 'C', "2"}, {28, 63, 'C', "1"}, {29, 64, 'C', "1"},
    {30, 70, 'C', "2"}, {31, 72, 'C', "1"}, {32, 73, 'C', "2"}, {33, 74, 'C', "22"}, {34, 84, 'C', "1"},
    {35, 85, 'C', "1"}, {36, 86, 'C', "1"}, {37, 87, 'C', "12"}, {38, 88, 'C', "12"}, {39, 93, 'P', "1"},
    {40, 94, 'P', "1"}, {41, 95, 'P', "1"}, {42, 96, 'P', "1"}, {43, 101, 'C', "2"}, {44, 110, 'C', "2"},
    {45, 111, 'C', "1"}, {46, 114, 'C', "12"}, {47, 117, 'C', "222"}, {48, 118, 'C', "12"},
    {49, 119, 'C', "2"}, {50, 130, 'P', "1"}, {51, 131, 'P', "1"}, {52, 132, 'P', "1"}, {53, 133, 'P', "1"},
    {54, 134, 'P', "1"}, {55, 137, 'C', "1"}, {56, 138, 'C', "2"}, {57, 139, 'P', "15"}, {58, 140, 'P', "15"},
    {59, 150, 'C', "12"}, {60, 151, 'C', "8"}, {61, 203, 'P', "12"}, {62, 204, 'P', "12"},
    {63, 205, 'P', "1"}, {64, 206, 'P', "1"}, {65, 207, 'P', "1"}, {66, 208, 'P', "1"}, {67, 209, 'P', "1"},
    {68, 296, 'C', "12"}, {69, 297, 'C', "2"}, {70, 298, 'C', "2"}, {71, 299, 'C', "2"},
    {72, 300, 'C', "122"}, {73, 301, 'C', "22"}, {74, 302, 'C', "22"}, {75, 303, 'C', "222"},
    {76, 304, 'C', "12"}, {77, 305, 'C', "1"}, {78, 306, 'C', "2"}, {79, 0, 'P', ""}, {80, 308, 'C', "2"},
    {81, 309, 'C', "2"}, {82, 313, 'C', "2"}, {83, 318, 'C', "1"}, {84, 319, 'C', "1"}, {85, 321, 'C', "2"},
    {86, 322, 'C', "122"}, {87, 323, 'C', "221"}, {88, 324, 'C', "221"}, {89, 325, 'C', "2"},
    {90, 326, 'C', "21"}, {91, 327, 'C', "2"}, {92, 328, 'C', "1"}, {93, 329, 'C', "1"},
    {94, 330, 'C', "122"}, {95, 331, 'C', "12"}, {96, 332, 'C', "12"}, {97, 333, 'C', "22"},
    {98, 334, 'C', "2"}, {99, 335, 'C', "2"}, {100, 336, 'C', "1"}, {101, 340, 'C', "1"},
    {102, 341, 'C', "1"}, {103, 342, 'C', "122"}, {104, 343, 'C', "12"}, {105, 344, 'C', "124"},
    {106, 345, 'C', "2"}, {107, 346, 'C', "1"}, {108, 347, 'C', "1"}, {109, 348, 'C', "1"},
    {110, 349, 'C', "1"}, {111, 0, 'C', ""}, {112, 0, 'C', ""}, {113, 0, 'C', ""}, {114, 0, 'C', ""},
    {115, 0, 'C', ""}, {116, 0, 'C', ""}, {117, 0, 'C', ""}, {118, 357, 'C', "2"}, {121, 360, 'C', "1"},
    {122, 361, 'C', "122"}, {123, 362, 'C', "1222"}, {124, 0, 'C', ""}, {125, 0, 'C', ""}, {126, 0, 'C', ""},
    {127, 366, 'C', "22"}, {128, 367, 'C', "22"}, {129, 368, 'C', "22"}, {130, 369, 'C', "22"},
    {131, 370, 'C', "2"}, {132, 371, 'C', "12"}, {133, 372, 'C', "12"}, {134, 373, 'C', "4"},
    {135, 374, 'P', "122"}, {136, 375, 'C', "2"}, {137, 376, 'C', "122"}, {138, 377, 'C', "1"},
    {139, 378, 'C', "1"}, {140, 379, 'C', "12"}, {141, 380, 'C', "12"}, {142, 381, 'C', "2"},
    {143, 382, 'C', "1"}, {144, 383, 'C', "1"}, {145, 384, 'C', "1"}, {146, 386, 'C', "2"},
    {147, 387, 'C', "1"}, {148, 388, 'C', "22"}, {149, 389, 'C', "2"}, {150, 390, 'C', "2"},
    {151, 391, 'C', "1"}, {152, 392, 'C', "12"}, {153, 393, 'C', "2"}, {154, 394, 'C', "2"},
    {155, 395, 'C', "1"}, {156, 396, 'C', "22"}, {157, 397, 'C', "2"}, {158, 398, 'C', "2"},
    {159, 399, 'C', "22"}, {160, 400, 'C', "2"}, {161, 402, 'C', "122"}, {162, 403, 'C', "2"},
    {163, 404, 'C', "12"}, {164, 405, 'C', "12"}, {165, 406, 'C', "122"}, {166, 407, 'C', "125"},
    {168, 409, 'C', "12"}, {169, 410, 'C', "2"}, {170, 411, 'C', "1"}, {171, 0, '-', "2"}, {172, 0, '-', "2"},
    {173, 502, 'C', "7"}, {174, 503, 'P', "1"}, {175, 504, 'C', "5"}, {176, 0, '-', "1"},
    {177, 506, 'C', "2"}, {178, 507, 'C', "12"}, {179, 508, 'C', "1"}, {181, 510, 'C', "2"},
    {184, 513, 'P', "2"}, {185, 514, 'C', "12"}, {186, 515, 'P', "2"}, {187, 516, 'P', "12"},
    {188, 517, 'P', "1222"}, {189, 518, 'P', "12"}, {190, 519, 'P', "1"}, {191, 520, 'P', "2"},
    {192, 550, '-', "2"}, {193, 551, 'C', "1"}, {194, 553, 'C', "8"}, {195, 590, 'P', "18"},
    {196, 591, 'P', "18"}, {197, 594, 'P', "8"}, {198, 595, 'P', "18"}, {199, 596, 'P', "8"},
    {200, 600, 'P', "1"}, {201, 700, 'C', "12"}, {202, 701, 'C', "122"}, {203, 702, 'C', "12"},
    {204, 703, 'C', "122"}, {205, 704, 'C', "2"}, {206, 705, 'C', "2"}, {207, 706, 'C', "2"},
    {208, 707, '-', "12"}, {209, 708, '-', "2"}, {210, 709, '-', "2"}, {211, 710, 'C', "2"},
    {212, 711, 'C', "2"}, {213, 712, 'C', "2"}, {214, 713, 'C', "122222"}, {215, 714, '-', "12"},
    {216, 715, '-', "2"}, {217, 716, 'C', "2"}, {218, 720, '-', "1"}, {219, 721, '-', "12"},
    {220, 722, '-', "2"}, {221, 731, '-', "12"}, {222, 732, '-', "12"}, {223, 733, '-', "12"},
    {224, 734, '-', "12"}, {225, 735, '-', "12"}, {226, 740, '-', "5"}, {227, 741, '-', "1"},
    {228, 750, '-', "12"}, {229, 751, '-', "12"}, {230, 752, '-', "122"}, {231, 753, '-', "12"},
    {232, 755, '-', "12"}, {233, 760, '-', "1222"}, {234, 761, '-', "122222"}, {235, 762, '-', "122"},
    {236, 763, '-', "122"}, {237, 764, '-', "2"}, {239, 802, 'C', "1"}, {240, 805, 'C', "22"},
    {241, 820, '-', "12"}, {242, 855, 'C', "2"}, {243, 856, 'C', "2"}, {246, 901, 'C', "2"},
    {247, 902, 'C', "5"}, {252, 0, 'P', ""}, {253, 0, 'P', ""}, {254, 0, 'P', ""}, {271, 0, 'P', ""},
};

// Turns the rows of one id into a digit string in table order, so a single comparison checks the
// number of forms, their flavours and their order. Id 18 must give "122"; an id without forms
// gives "".
std::string FormsOf(uint32_t id) {
    std::string s;
    // Flavour 0 marks the end of the table, not command 0, because 0 is also a listed id.
    for (const CONSOLE_ParamSpec* p = CONSOLE_ParamSpecs; p->flavour != 0; ++p) {
        // One character per form works only while flavours stay below 10; the forms test limits
        // them to single digits.
        if (p->command == id) s += static_cast<char>('0' + p->flavour);
    }
    return s;
}

// Drops the list rows without a typed number and compares the rest with the number table index by
// index. The rows of kCommands must therefore stay in rising order, or the comparison fails even
// where both hold the same pairs.
TEST(CctmCatalogue, TypedNumbersRiseAndMatchTheList) {
    // The forms test walks the list and the catalogue with one index up to this count, so the two
    // lengths have to agree.
    ASSERT_EQ(std::size(kCommands), CONSOLE_CATALOGUE_ENTRIES);
    std::vector<std::pair<uint16_t, uint32_t>> expected;
    for (const Command& c : kCommands) {
        if (c.typed != 0) expected.emplace_back(c.typed, c.id);
    }
    // Fatal on purpose: the loop below reads expected[i] up to this count and would run past the
    // end of a shorter vector.
    ASSERT_EQ(expected.size(), CONSOLE_COMMAND_NUMBERS);
    for (uint32_t i = 0; i < CONSOLE_COMMAND_NUMBERS; ++i) {
        const CONSOLE_CommandNumberEntry& e = CONSOLE_CommandNumbers[i];
        EXPECT_EQ(e.typed, expected[i].first) << i;
        EXPECT_EQ(e.command, expected[i].second) << i;
        // Command 0 marks the end of this table, so a real row with id 0 could not be told from
        // the terminator.
        EXPECT_NE(e.command, 0u) << i;
        if (i > 0) {
            // Strictly greater, which also rules out two rows with the same typed number; the next
            // check does the same for ids. Row 0 has no predecessor and is skipped.
            EXPECT_GT(e.typed, CONSOLE_CommandNumbers[i - 1].typed) << i;
            EXPECT_GT(e.command, CONSOLE_CommandNumbers[i - 1].command) << i;
        }
    }
    // The array holds one element more than the count, and this terminator is it.
    EXPECT_EQ(CONSOLE_CommandNumbers[CONSOLE_COMMAND_NUMBERS].command, 0u);
    EXPECT_EQ(CONSOLE_TypedNumberOf(39), 93u);
    // The list gives typed number 400 to id 160, so the constant has to stand for that id.
    EXPECT_EQ(CONSOLE_TypedNumberOf(CONSOLE_STAR_COMMAND), 400u);
    EXPECT_EQ(CONSOLE_TypedNumberOf(271), 0u) << "an id without a typed number";
    EXPECT_EQ(CONSOLE_TypedNumberOf(0), 0u);
    // No list row has id 1000, while 271 and 0 are listed without a typed number. The lookup
    // answers 0 in both situations, so a caller cannot tell them apart by the result.
    EXPECT_EQ(CONSOLE_TypedNumberOf(1000), 0u);
}

// Checks the form table on its own first (order, flavours, length, terminator), then the catalogue
// row by row against the list.
TEST(CctmCatalogue, FormsInOrderAndIdsRise) {
    uint32_t rows = 0;
    for (const CONSOLE_ParamSpec* p = CONSOLE_ParamSpecs; p->flavour != 0; ++p, ++rows) {
        if (p != CONSOLE_ParamSpecs) {
            // Equal neighbours are allowed because a command has one row per form: id 1 takes
            // three rows in succession.
            EXPECT_GE(p->command, (p - 1)->command) << rows;
        }
        // Flavour 3 is left out: no command in the list has a form of it.
        const std::set<uint32_t> flavours{1, 2, 4, 5, 6, 7, 8};
        EXPECT_TRUE(flavours.count(p->flavour)) << rows;
    }
    // The walk stops at the first flavour 0, so a stray zero row in the middle would give too
    // small a count and fail here.
    EXPECT_EQ(rows, CONSOLE_PARAM_SPECS);
    const CONSOLE_ParamSpec& last = CONSOLE_ParamSpecs[CONSOLE_PARAM_SPECS];
    EXPECT_EQ(last.command, 0u);
    EXPECT_EQ(last.flavour, 0u);
    for (uint32_t i = 0; i < CONSOLE_CATALOGUE_ENTRIES; ++i) {
        const Command& c = kCommands[i];
        const CONSOLE_CatalogueEntry& e = CONSOLE_Catalogue[i];
        EXPECT_EQ(e.command, c.id) << i;
        EXPECT_EQ(e.typed, c.typed) << c.id;
        // Any table value other than PERS or CP becomes '-', the list's mark for a command that is
        // in neither table.
        const char table = e.table == CONSOLE_TABLE_PERS ? 'P' : e.table == CONSOLE_TABLE_CP ? 'C' : '-';
        EXPECT_EQ(table, c.table) << c.id;
        EXPECT_EQ(FormsOf(c.id), c.forms) << c.id;
        if (i > 0) {
            // Strict here, unlike the form table: the catalogue has one row per id. Gaps are fine,
            // as from 118 to 121.
            EXPECT_GT(e.command, CONSOLE_Catalogue[i - 1].command) << i;
        }
    }
}

// Items of the first flavour-2 form of an id.
const CONSOLE_IntItem* ItemsOf(uint32_t id, int nth = 0) {
    for (const CONSOLE_ParamSpec* p = CONSOLE_ParamSpecs; p->flavour != 0; ++p) {
        // The order of the conditions matters: nth is counted down only on a row that matches both
        // id and flavour. For id 188, with forms "1222", nth 2 passes over two integer forms and
        // returns the third; the leading flavour 1 form is not counted.
        if (p->command == id && p->flavour == sidata_FLAVOUR_INT_32S && nth-- == 0) return p->form.items;
    }
    // Null means that the id has fewer integer forms than asked for.
    return nullptr;
}

// Renders a list up to the entry with null text, keeping its order. Each pair is followed by a
// space, so the expected strings below end in one too.
std::string Keywords(const CONSOLE_Keyword* k) {
    std::string s;
    for (; k->text != nullptr; ++k) s += std::string(k->text) + "=" + std::to_string(k->value) + " ";
    return s;
}

// The keyword lists the commands take (the lists referred to by the stun,
// audio-record and MAC commands are the ones their handlers read).
TEST(CctmCatalogue, KeywordListsOfTheCommands) {
    struct Case {
        uint32_t id;
        // Counted among the integer forms of the id only, from 0, as ItemsOf does.
        int form;
        // Position of the value within that form: for id 87, item 1 takes A to H, while item 0 is
        // the long list checked after the loop.
        uint32_t item;
        const char* keywords;
    };
    // Both the order and the values are pinned, and they need not run together: for id 191
    // REVIVE=2 stands before KILL=1. Id 188 must offer the same list in its first and third
    // integer forms.
    const Case cases[] = {
        {80, 0, 0, "DE=0 RH=1 SE=2 EX=3 AF=4 "},
        {81, 0, 0, "PE=0 TH=1 ME=2 CO=3 AF=4 "},
        {87, 0, 1, "A=0 B=1 C=2 D=3 E=4 F=5 G=6 H=7 "},
        {97, 0, 0, "R=0 T=1 "},
        {188, 0, 0, "N=0 G=1 E=2 V=3 P=4 R=5 H=6 T=7 "},
        {188, 2, 0, "N=0 G=1 E=2 V=3 P=4 R=5 H=6 T=7 "},
        {189, 0, 0, "p=0 s=1 c=2 a=3 m=4 n=5 d=6 r=7 x=8 l=9 t=10 "},
        {191, 0, 0, "STUN=0 REVIVE=2 KILL=1 ERASE=3 NO_STUN=4 TX_STUN=5 FULL_STUN=6 "},
        {246, 0, 0, "START=0 STOP=1 START_TX=2 STOP_TX=3 "},
    };
    for (const Case& c : cases) {
        const CONSOLE_IntItem* items = ItemsOf(c.id, c.form);
        // Fatal, because the next lines index into the items.
        ASSERT_NE(items, nullptr) << c.id;
        EXPECT_EQ(items[c.item].kind, CONSOLE_INT_KEYWORD) << c.id;
        EXPECT_EQ(Keywords(items[c.item].keywords), c.keywords) << c.id;
    }
    // K3 has 32 keywords, R9 being 10.
    const CONSOLE_IntItem* k3 = ItemsOf(87);
    int n = 0;
    for (const CONSOLE_Keyword* k = k3[0].keywords; k->text != nullptr; ++k) ++n;
    EXPECT_EQ(n, 32);
    // The ninth keyword has value 10, not 8 or 9, so a value cannot be worked out from its
    // position in the list.
    EXPECT_EQ(k3[0].keywords[8].value, 10);
}

// Two checks together: the table must follow the order written here, and its ids must be exactly
// the 'P' rows of the list. A new PERS command therefore needs an entry in both places.
TEST(CctmCatalogue, PersTableInItsOrder) {
    // The order is not by id: 65 comes before 64, and 271 stands between 62 and 63.
    const uint32_t order[] = {0,   2,   39,  40,  41,  42,  50,  51,  52,  53,  54,  57,  58,  65,
                              64,  67,  66,  61,  62,  271, 63,  79,  135, 174, 190, 191, 184, 186,
                              187, 188, 189, 195, 196, 197, 198, 199, 200, 252, 253, 254};
    // Stops the build when the row count changes without this array, which also keeps order[i]
    // within bounds in the loop.
    static_assert(std::size(order) == SICCTM_PERS_TABLE_ROWS);
    const SICCTM_CommandEntry* table = SICCTM_PersTable();
    std::set<uint32_t> listed;
    for (uint32_t i = 0; i < SICCTM_PERS_TABLE_ROWS; ++i) {
        EXPECT_EQ(table[i].command, order[i]) << i;
        EXPECT_NE(table[i].handler, nullptr) << table[i].command;
        listed.insert(table[i].command);
    }
    std::set<uint32_t> pers;
    for (const Command& c : kCommands) {
        if (c.table == 'P') pers.insert(c.id);
    }
    EXPECT_EQ(listed, pers);
}

// Unlike the PERS table, only the first row's place is fixed here; the others are compared as a
// set.
TEST(CctmCatalogue, CpTableIsTheCpCommandsAndIdZero) {
    const SICCTM_CommandEntry* table = SICCTM_CpTable();
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < SICCTM_CP_TABLE_ROWS; ++i) {
        // insert reports false in second when the id is already present. The set comparison below
        // would not notice such a repeat.
        EXPECT_TRUE(ids.insert(table[i].command).second) << "twice: " << table[i].command;
        EXPECT_NE(table[i].handler, nullptr) << table[i].command;
    }
    // Seeded with 0 because the list marks id 0 as 'P', yet the CP table has a row for it as well.
    std::set<uint32_t> cp{0};
    for (const Command& c : kCommands) {
        if (c.table == 'C') cp.insert(c.id);
    }
    // Counts the list, not the table: 173 rows marked 'C' plus the added id 0. Adding or removing
    // a CP command means changing this number.
    EXPECT_EQ(cp.size(), 174u);
    EXPECT_EQ(ids, cp);
    EXPECT_EQ(table[0].command, 0u);
    EXPECT_EQ(table[0].handler, &SICCTM_ReplyNotImplemented);
}

}  // namespace

}  // namespace cctm_catalogue_test
