// Programmable keys: the key table built from the user-interface database
// (names, blocks, key mode), the function list request 0x1C76 and its answer
// 0x1C77, the key functions run for completed presses (UI function, radio
// function request 0x1C78 and the key lock until 0x1C79), the key LEDs of
// typed indications, and the key state report 0x1C9B. The database is the
// default configuration with key tables of each test's own.
#include "mmi/uimmi_progkeys.h"
#include "gui/gui_popup.h"
#include "mmi_screens/uitext_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "pers/pers_function_list.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_switch_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace uimmi_progkeys_test {

namespace {

using namespace switchtest;

constexpr uint32_t kNone = 0xFFFF;

// Table 0x0F row: key mode, key index, function entries of press types 0..3.
struct KeyRow {
    uint32_t mode, key;
    uint32_t fn[4];
};
// Table 0x0E row (entries from 1): function code, kind, key mode.
struct FnRow {
    uint32_t code, kind, mode;
};
// Table 0x18 row: key mode, lookup code, UI function code, parameters, name.
struct UiRow {
    uint32_t mode, code, uiCode, p1, p2;
    std::string name;
};
struct Keys {
    std::vector<KeyRow> keys;
    std::vector<FnRow> functions;
    std::vector<UiRow> ui;
};

void SetTable(codeplug::Config& c, uint32_t table, uint32_t entries) {
    codeplug::TableValues& t = c.tables[2][table];
    t.cells.clear();
    t.entries = entries == 0 ? 1 : entries;
}
void Cell(codeplug::Config& c, uint32_t table, uint32_t field, uint32_t entry, std::vector<uint32_t> v) {
    c.tables[2][table].cells[{field, entry}] = std::move(v);
}

// Radio configuration function table (0x010C) row of the "PERS task":
// function id, mode (1 conventional), radio function number, parameters.
struct PersFnRow {
    uint32_t id, mode, number, value1, value2;
};

// Database 2: the default configuration, with the key tables replaced
// when keys are given; with PERS rows also database 1 with that function
// table. Loaded until the end of the scope.
class KeyDatabase {
public:
    explicit KeyDatabase(const Keys* keys, const std::vector<PersFnRow>* pers = nullptr) {
        codeplug::Config c;
        std::vector<std::string> errors;
        EXPECT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), c, errors));
        if (keys != nullptr) Replace(c, *keys);
        image_ = codeplug::ConfigDatabaseImage(c, 2, [](uint32_t, uint32_t) { return false; });
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        DB_MemSetImage(2, image_.data(), static_cast<uint32_t>(image_.size()));
        DB_InstallVersion(2, DB_OpenInstance(2, 1));
        if (pers == nullptr) return;
        codeplug::TableValues& t = c.tables[1][0x0C];
        t.cells.clear();
        t.entries = static_cast<uint32_t>(pers->size());
        for (uint32_t e = 0; e < pers->size(); ++e) {
            const PersFnRow& r = (*pers)[e];
            t.cells[{0, e}] = {r.id};
            t.cells[{1, e}] = {r.mode};
            t.cells[{3, e}] = {r.number};
            t.cells[{4, e}] = {r.value1};
            t.cells[{5, e}] = {r.value2};
        }
        image1_ = codeplug::ConfigDatabaseImage(c, 1, [](uint32_t, uint32_t) { return false; });
        DB_MemSetImage(1, image1_.data(), static_cast<uint32_t>(image1_.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
    }
    ~KeyDatabase() {
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }
    KeyDatabase(const KeyDatabase&) = delete;
    KeyDatabase& operator=(const KeyDatabase&) = delete;

private:
    std::vector<uint8_t> image1_;
    static void Replace(codeplug::Config& c, const Keys& k) {
        SetTable(c, 0x0F, static_cast<uint32_t>(k.keys.size()));
        for (uint32_t e = 0; e < k.keys.size(); ++e) {
            const KeyRow& r = k.keys[e];
            for (uint32_t p = 0; p < 4; ++p) Cell(c, 0x0F, p, e, {r.fn[p]});
            Cell(c, 0x0F, 4, e, {r.key});
            Cell(c, 0x0F, 5, e, {r.mode});
        }
        SetTable(c, 0x0E, static_cast<uint32_t>(k.functions.size() + 1));
        for (uint32_t i = 0; i < k.functions.size(); ++i) {
            Cell(c, 0x0E, 0, i + 1, {k.functions[i].code});
            Cell(c, 0x0E, 1, i + 1, {k.functions[i].kind});
            Cell(c, 0x0E, 2, i + 1, {k.functions[i].mode});
        }
        SetTable(c, 0x18, static_cast<uint32_t>(k.ui.size()));
        for (uint32_t e = 0; e < k.ui.size(); ++e) {
            const UiRow& r = k.ui[e];
            Cell(c, 0x18, 0, e, {r.uiCode});
            Cell(c, 0x18, 1, e, {r.p1});
            Cell(c, 0x18, 2, e, {r.p2});
            if (!r.name.empty()) Cell(c, 0x18, 3, e, std::vector<uint32_t>(r.name.begin(), r.name.end()));
            Cell(c, 0x18, 4, e, {r.mode});
            Cell(c, 0x18, 5, e, {r.code});
        }
    }

    std::vector<uint8_t> image_;
};

// A board at power-on with the programmable keys reset; kind as OnView.
void OnKeys(uint32_t kind, std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    OnView(kind, [] {
        UIMMI_ProgKeysResetForTest();
        STANDIN_Reset();
        SYSERR_ResetForTest();
        b();
        UIMMI_ProgKeysResetForTest();
    });
}

// Key LED indications (126..129) as "+126" / "-127", in order.
std::string g_leds;
void KeepLed(const char*, uint8_t on, uint32_t id, uint32_t) {
    if (id >= 126 && id <= 129) g_leds += (g_leds.empty() ? "" : " ") + std::string(on != 0 ? "+" : "-") + std::to_string(id);
}
struct LedWatch {
    LedWatch() {
        g_leds.clear();
        UIMMI_SetIndicationObserverForTest(KeepLed);
    }
    ~LedWatch() { UIMMI_SetIndicationObserverForTest(nullptr); }
};

// The 0x1C77 answer of node's "PERS task" for (code, number, value1, value2).
Bytes Answer(uint8_t node, const std::vector<PERS_FunctionListAnswerItem>& items) {
    Bytes m = Msg(PERS_MSG_FUNCTION_LIST_ANSWER, PERS_FUNCTION_LIST_ANSWER_SIZE, node);
    PERS_PutFunctionListCount(m.data(), static_cast<uint32_t>(items.size()));
    for (uint32_t i = 0; i < items.size(); ++i) PERS_PutFunctionListAnswerItem(m.data(), i, items[i]);
    return m;
}

std::vector<Bytes> Requests1C76() { return perstest::Numbered(SentToPers(), PERS_MSG_FUNCTION_LIST_REQUEST); }

// ---------------------------------------------------------------- table

// Key 0 carries UI functions on all four press types: each block takes its
// UI function's state type and parameters, and the key is named after the
// press-type-1 function (the last one built). Key 1 has no entry: default
// name, no blocks. Built in key mode 2 (a conventional radio).
TEST(ProgKeys, TableBlocksAndTheNameOfPressType1) {
    const Keys k{{{2, 0, {1, 2, 3, 4}}},
                 {{10, 2, 2}, {11, 2, 2}, {12, 2, 2}, {13, 2, 2}},
                 {{2, 10, 1, 5, 0, "Press0"}, {2, 11, 4, 2, 0, "Press1"}, {2, 12, 10, 0, 0, "Press2"},
                  {2, 13, 48, 7, 3, "Press3"}}};
    OnKeys(0, [&k] {
        const KeyDatabase db(&k);
        AddRecord(kSlotNode8, true);
        EXPECT_EQ(UIMMI_GetKeyMode(), 2u);
        ASSERT_TRUE(UIMMI_HasKeyTable(0));
        EXPECT_EQ(UIMMI_GetKeyType0(0, 0), 1u);
        EXPECT_EQ(UIMMI_GetKeyType1(0, 0), 4u);
        EXPECT_EQ(UIMMI_GetKeyType2(0, 0), 38u);
        EXPECT_EQ(UIMMI_GetKeyType3(0, 0), 68u);
        char name[UIMMI_KEY_NAME_BYTES];
        EXPECT_TRUE(UIMMI_GetKeyName(1, 0, name, sizeof name));
        EXPECT_STREQ(name, "Press1");
        EXPECT_EQ(UIMMI_GetKeyParam1(0, UIMMI_KEY_MATCH_PRESS3), 7u);
        EXPECT_EQ(UIMMI_GetKeyParam2(0, UIMMI_KEY_MATCH_PRESS3), 3u);
        // Parameters by priority press type 3, 2, 0, 1 among the flags given.
        EXPECT_EQ(UIMMI_GetKeyParam1(0, UIMMI_KEY_MATCH_PRESS0 | UIMMI_KEY_MATCH_PRESS1), 5u);
        EXPECT_TRUE(UIMMI_GetKeyName(1, 1, name, sizeof name));
        EXPECT_STREQ(name, "Key");
        EXPECT_EQ(UIMMI_GetKeyType2(0, 1), 0u);
        // No key of the radio's key mode in mode 1.
        EXPECT_EQ(UIMMI_FindKeyEntry(0, 1), UIMMI_KEY_NONE);
        EXPECT_EQ(UIMMI_GetKeyEntry(0), 0u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// The default configuration: key 17 (index 0) runs "Light" on its short
// press in the conventional key mode 2 and in the trunked mode 1; key 18
// (index 1) has an entry without functions.
TEST(ProgKeys, DefaultConfigurationKeysInBothKeyModes) {
    for (const uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        OnKeys(kind, [kind] {
            const KeyDatabase db(nullptr);
            EXPECT_EQ(UIMMI_GetKeyMode(), kind == 0 ? 2u : 1u);
            uint32_t fnKind = 0, code = 0;
            char name[UIMMI_KEY_NAME_BYTES];
            ASSERT_TRUE(UIMMI_LookupKeyFunction(0, 2, UIMMI_GetKeyMode(), &fnKind, &code, name));
            EXPECT_EQ(fnKind, 2u);
            EXPECT_STREQ(name, "Light");
            EXPECT_NE(UIMMI_GetKeyEntry(1), UIMMI_KEY_NONE);
            for (uint32_t press = 0; press < 4; ++press) {
                EXPECT_FALSE(UIMMI_LookupKeyFunction(1, press, UIMMI_GetKeyMode(), &fnKind, &code, name));
            }
            // No radio function: no type request, the types are ready at once.
            AddRecord(kSlotNode8, true);
            EXPECT_TRUE(Requests1C76().empty());
            EXPECT_EQ(UIMMI_AreKeyTypesReady(0), 1u);
        });
    }
}

// What a function field of table 0x0F, and the key codes, name.
TEST(ProgKeys, FunctionFieldsAndKeyCodes) {
    for (const uint32_t v : {0u, 0xFFFFu}) EXPECT_FALSE(UIMMI_IsKeyFunctionField(v)) << v;
    for (const uint32_t v : {1u, 0xFFFEu}) EXPECT_TRUE(UIMMI_IsKeyFunctionField(v)) << v;
    EXPECT_EQ(UIMMI_KeyPressFieldId(2), 0x020F02u);
    EXPECT_EQ(UIMMI_KeyPressFieldId(4), 0u);
    const struct {
        uint32_t code;
        bool key;
        uint32_t index;
    } cases[] = {{17, true, 0}, {18, true, 1}, {22, true, 5}, {1, true, 6}, {10, true, 15}, {0, false, 0},
                 {11, false, 0}, {16, false, 0}, {23, false, 0}, {29, false, 0}};
    for (const auto& c : cases) {
        uint32_t index = 99;
        EXPECT_EQ(UIMMI_KeyCodeToIndex(c.code, &index), c.key) << c.code;
        if (c.key) {
            EXPECT_EQ(index, c.index) << c.code;
        }
    }
    // UI function lookup codes outside 1..65532 (but 0xFFFE) are no lookup.
    for (const uint32_t code : {0u, 65533u, 0xFFFFu}) EXPECT_EQ(UIMMI_FindUiFunctionEntry(code, 2), UIMMI_KEY_NONE);
}

// ---------------------------------------------------------------- types

// Radio functions of the key mode go out in 0x1C76 (not those of the other
// mode, not UI functions); the answer 0x1C77 fills the radio-function
// blocks: a press-type-0 block of type 23 registers the key with the key
// timing (0x804C), press type 3 of type 24 names the output key. A node
// already asked is not asked again; a third node is asked every time.
TEST(ProgKeys, TypeRequestAndAnswer) {
    const Keys k{{{2, 2, {1, kNone, kNone, 2}}, {2, 3, {kNone, kNone, 3, kNone}}},
                 {{0x0101, 1, 2}, {0x0202, 1, 2}, {0x0303, 2, 2}, {0x0404, 1, 1}},
                 {{2, 0x0303, 1, 0, 0, ""}}};
    OnKeys(0, [&k] {
        const KeyDatabase db(&k);
        AddRecord(kSlotNode8, true);
        std::vector<Bytes> sent = Requests1C76();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& r = sent[0];
        EXPECT_EQ(r.size(), PERS_FUNCTION_LIST_REQUEST_SIZE);
        EXPECT_EQ(r[8], kNode8);
        EXPECT_EQ(r[9], 4);
        ASSERT_EQ(r[PERS_FUNCTION_LIST_COUNT_AT], 2);
        EXPECT_EQ(PERS_GetFunctionListRequestItem(r.data(), 0).code, 0x0101);
        EXPECT_EQ(PERS_GetFunctionListRequestItem(r.data(), 0).mode, 2);
        EXPECT_EQ(PERS_GetFunctionListRequestItem(r.data(), 1).code, 0x0202);
        EXPECT_EQ(UIMMI_AreKeyTypesReady(0), 0u);

        // Radio function 14 is state type 23, 36 is 24.
        Bytes a = Answer(kNode8, {{0x0101, 2, 14, 0x0102, 3}, {0x0202, 2, 36, 0, 0}});
        UIMMI_OnRadioFunctionTypes(AsMsg(a));
        EXPECT_EQ(UIMMI_GetKeyType0(0, 2), 23u);
        EXPECT_EQ(UIMMI_GetKeyType3(0, 2), 24u);
        EXPECT_EQ(UIMMI_GetKeyType2(0, 3), 1u);  // the UI function's own type, untouched
        EXPECT_EQ(UIMMI_GetKeyParam1(2, UIMMI_KEY_MATCH_PRESS0), 0x0102u);
        EXPECT_EQ(UIMMI_AreKeyTypesReady(0), 1u);
        EXPECT_EQ(UIMMI_GetType24Key(), 2u);
        const std::vector<Bytes> engine = perstest::Numbered(perstest::Take(OS_TASK_UIMMI_ENGINE), 0x804C);
        ASSERT_EQ(engine.size(), 1u);
        EXPECT_EQ(be::Get32(&engine[0][8]), 2u);

        for (const uint8_t node : {kNode8, kNode9, kNode9, uint8_t{11}, uint8_t{11}}) UIMMI_RequestRadioFunctionTypes(node);
        sent = Requests1C76();
        ASSERT_EQ(sent.size(), 3u);  // node 9 once, node 11 twice
        EXPECT_EQ(sent[0][8], kNode9);
        EXPECT_EQ(sent[1][8], 11);
        EXPECT_EQ(sent[2][8], 11);
    });
}

// The request goes through the "PERS task"'s function list handler and its
// answer back into the table: the two ends share the codec.
TEST(ProgKeys, TypesThroughThePersSide) {
    const Keys k{{{2, 0, {1, kNone, kNone, kNone}}}, {{0x0101, 1, 2}}, {}};
    const std::vector<PersFnRow> pers{{0x0101, 1, 14, 0x0203, 3}};
    OnKeys(0, [&k, &pers] {
        const KeyDatabase db(&k, &pers);
        AddRecord(kSlotNode8, true);
        std::vector<Bytes> req = Requests1C76();
        ASSERT_EQ(req.size(), 1u);
        PERS_HandleFunctionListRequest(AsMsg(req[0]));
        std::vector<Bytes> answer = perstest::Numbered(SentToPers(), PERS_MSG_FUNCTION_LIST_ANSWER);
        ASSERT_EQ(answer.size(), 1u);
        UIMMI_OnRadioFunctionTypes(AsMsg(answer[0]));
        EXPECT_EQ(UIMMI_GetKeyType0(0, 0), 23u);
        EXPECT_EQ(UIMMI_GetKeyParam1(0, UIMMI_KEY_MATCH_PRESS0), 0x0203u);
        EXPECT_EQ(UIMMI_GetKeyParam2(0, UIMMI_KEY_MATCH_PRESS0), 3u);
        EXPECT_EQ(UIMMI_AreKeyTypesReady(0), 1u);
    });
}

// Requests of the PERS side's list count bounded by what the message
// carries, through the same codec.
TEST(ProgKeys, AnswerCountBoundedByTheMessage) {
    OnKeys(0, [] {
        const Keys k{{{2, 0, {1, kNone, kNone, kNone}}}, {{7, 1, 2}}, {}};
        const KeyDatabase db(&k);
        AddRecord(kSlotNode8, true);
        Bytes a = Answer(kNode8, {{7, 2, 3, 0, 0}});
        a[PERS_FUNCTION_LIST_COUNT_AT] = 200;  // more than the message carries
        a.resize(PERS_FUNCTION_LIST_ITEMS_AT + PERS_FUNCTION_LIST_ANSWER_ITEM_BYTES);
        reinterpret_cast<OS_Message*>(a.data())->length = static_cast<uint16_t>(a.size());
        EXPECT_EQ(PERS_FunctionListAnswerCount(AsMsg(a)), 1u);
        UIMMI_OnRadioFunctionTypes(AsMsg(a));
        EXPECT_EQ(UIMMI_GetKeyType0(0, 0), 12u);
    });
}

// ---------------------------------------------------------------- presses

// A UI function runs through the UI function codes; a radio function is
// requested from the "PERS task" (0x1C78 with code and key index) and locks
// the keys until 0x1C79; keys without a function or an entry do nothing.
TEST(ProgKeys, PressesRunTheirFunctions) {
    const Keys k{{{2, 0, {kNone, kNone, 1, kNone}}, {2, 1, {kNone, kNone, 2, 0}}},
                 {{4, 2, 2}, {0x0505, 1, 2}},
                 {{2, 4, 4, 2, 0, "Light"}}};
    OnKeys(0, [&k] {
        const KeyDatabase db(&k);
        UIMMI_IlluminationResetForTest();
        UIMMI_StartIllumination();
        AddRecord(kSlotNode8, true);
        SentToPers();
        // Key 17, short press: the illumination toggle with parameter 2
        // (on), twice: on, then off.
        UIMMI_KeyFunctionEvent e{17, 2};
        UIMMI_HandleKeyFunction(&e);
        EXPECT_EQ(UIMMI_WasKeyHandled(), 1u);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_ON);
        UIMMI_HandleKeyFunction(&e);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);
        EXPECT_TRUE(perstest::Numbered(SentToPers(), 0x1C78).empty());

        // Key 18, short press: the radio function, then the keys are locked.
        e = {18, 2};
        UIMMI_HandleKeyFunction(&e);
        std::vector<Bytes> req = perstest::Numbered(SentToPers(), 0x1C78);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(be::Get16(&req[0][12]), 0x0505);
        EXPECT_EQ(req[0][20], 1);
        EXPECT_EQ(UIMMI_IsKeyBusy(), 1u);
        UIMMI_HandleKeyFunction(&e);
        EXPECT_TRUE(perstest::Numbered(SentToPers(), 0x1C78).empty());
        UIMMI_UnlockKeys();
        UIMMI_HandleKeyFunction(&e);
        EXPECT_EQ(perstest::Numbered(SentToPers(), 0x1C78).size(), 1u);
        UIMMI_UnlockKeys();

        // Press types without a function (0xFFFF, 0), keys without an entry,
        // no programmable key: nothing.
        for (const UIMMI_KeyFunctionEvent none : {UIMMI_KeyFunctionEvent{18, 0}, UIMMI_KeyFunctionEvent{18, 3},
                                                  UIMMI_KeyFunctionEvent{19, 2}, UIMMI_KeyFunctionEvent{23, 2}}) {
            UIMMI_HandleKeyFunction(&none);
        }
        EXPECT_TRUE(perstest::Numbered(SentToPers(), 0x1C78).empty());

        // The first radio function of key 1 (index), by press types 2, 3, 0, 1.
        UIMMI_RunKeyRadioFunction(1);
        EXPECT_EQ(perstest::Numbered(SentToPers(), 0x1C78).size(), 1u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// A key pressed before database 2 is loaded is a fatal stop; the key-press
// timing's question for the entry answers none.
TEST(ProgKeys, MissingDatabaseAtAPressIsFatal) {
    const drvtest::Result r = drvtest::OnBoard([] {
        UIMMI_ProgKeysResetForTest();
        EXPECT_EQ(UIMMI_GetKeyEntry(0), UIMMI_KEY_NONE);
        const UIMMI_KeyFunctionEvent e{17, 2};
        UIMMI_HandleKeyFunction(&e);
    });
    EXPECT_TRUE(r.fatal);
}

// ---------------------------------------------------------------- LEDs

// Typed indications light the LEDs of keys 0..3 (126 + key): a key with two
// stateful functions only for its press-type-3 one; type 4 compares each
// key's own parameter with the illumination mode; requests for a record
// whose types are not known yet wait and are shown after 0x1C77.
TEST(ProgKeys, KeyLedsFollowTypedIndications) {
    // Keys 0, 1: illumination toggle (type 4) with parameters 1 and 2. Key 2:
    // radio functions 0x0A (press 0) and 0x0B (press 3).
    const Keys k{{{2, 0, {kNone, kNone, 1, kNone}}, {2, 1, {kNone, kNone, 2, kNone}}, {2, 2, {3, kNone, kNone, 4}}},
                 {{4, 2, 2}, {5, 2, 2}, {0x0A, 1, 2}, {0x0B, 1, 2}},
                 {{2, 4, 4, 1, 0, "L1"}, {2, 5, 4, 2, 0, "L2"}}};
    OnKeys(0, [&k] {
        const KeyDatabase db(&k);
        UIMMI_IlluminationResetForTest();
        AddRecord(kSlotNode8, true);
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_ON);
        {
            const LedWatch w;
            UIMMI_ApplyTypedIndication(4, 1);
            EXPECT_EQ(g_leds, "-126 +127");
        }
        // Radio function 1 -> type 10, 2 -> type 11, both stateful, before
        // the answer: queued, nothing shown.
        {
            const LedWatch w;
            UIMMI_SetTypedIndicationOn(1, kNode8);
            UIMMI_SetTypedIndicationOn(2, kNode8);
            EXPECT_EQ(g_leds, "");
            Bytes a = Answer(kNode8, {{0x0A, 2, 1, 0, 0}, {0x0B, 2, 2, 0, 0}});
            UIMMI_OnRadioFunctionTypes(AsMsg(a));
            // Only the press-type-3 function (type 11) lights key 2.
            EXPECT_EQ(g_leds, "+128");
        }
        {
            const LedWatch w;
            UIMMI_SetTypedIndicationOff(2, kNode8);
            UIMMI_SetTypedIndicationOn(1, kNode8);
            UIMMI_ApplyTypedIndication(3, 1);  // not stateful
            EXPECT_EQ(g_leds, "-128");
        }
    });
}

// Typed requests for the second record wait for its answer and show once
// it is the current record; the record shown meanwhile is not touched.
TEST(ProgKeys, QueuedRequestsOfTheSecondRecord) {
    const Keys k{{{2, 0, {kNone, kNone, kNone, 1}}}, {{0x0C, 1, 2}}, {}};
    OnKeys(0, [&k] {
        const KeyDatabase db(&k);
        AddRecord(kSlotNode8, true);
        AddRecord(kSlotNode9, false);
        Bytes a8 = Answer(kNode8, {{0x0C, 2, 3, 0, 0}});
        UIMMI_OnRadioFunctionTypes(AsMsg(a8));
        const LedWatch w;
        UIMMI_SetTypedIndicationOn(3, kNode9);  // type 12
        Bytes a9 = Answer(kNode9, {{0x0C, 2, 3, 0, 0}});
        UIMMI_OnRadioFunctionTypes(AsMsg(a9));
        EXPECT_EQ(g_leds, "");  // record 0 is shown
        UIMMI_SelectRecord(1);
        UIMMI_ReplayTypedIndications(1);
        EXPECT_EQ(g_leds, "+126");
    });
}

// The deferred queue holds 32 (type, record) pairs; the same pair is
// updated in place, a 33rd pair is dropped with an error report.
TEST(ProgKeys, DeferredQueueLimit) {
    OnKeys(0, [] {
        for (uint32_t t = 1; t <= 32; ++t) UIMMI_QueueTypedIndication(t, 1, 0);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        UIMMI_QueueTypedIndication(33, 1, 0);
        UIMMI_QueueTypedIndication(5, 0, 0);
        ASSERT_EQ(SYSERR_RecentCount(), 2u);
        EXPECT_EQ(SYSERR_RecentAt(1)->code, 1435u);
    });
}

// 0x1C9B for key code 13 (key 0) holding state type 23 on a radio function:
// LED on or off, the change notice when byte 20 is set; the type-24 key's
// report makes its text valid (the name at 21 with byte 36 set).
TEST(ProgKeys, KeyStateReports) {
    const Keys k{{{2, 0, {1, kNone, kNone, kNone}}, {2, 1, {kNone, kNone, kNone, 2}}}, {{0x0D, 1, 2}, {0x0E, 1, 2}}, {}};
    OnKeys(0, [&k] {
        const KeyDatabase db(&k);
        AddRecord(kSlotNode8, true);
        Bytes a = Answer(kNode8, {{0x0D, 2, 14, 0, 0}, {0x0E, 2, 36, 0, 0}});
        UIMMI_OnRadioFunctionTypes(AsMsg(a));
        auto report = [](uint32_t code, uint8_t b16, uint8_t b17, uint8_t b20, const char* name, uint8_t b36) {
            Bytes m = Msg(0x1C9B, 40, kNode8);
            Put32(m, 12, code);
            m[16] = b16;
            m[17] = b17;
            m[20] = b20;
            std::memcpy(&m[21], name, std::strlen(name));
            m[36] = b36;
            UIMMI_OnKeyStateRequest(AsMsg(m));
        };
        auto last = [] {
            const GUI_PopupRequestFields* f = GUI_LastPopupRequestForTest();
            return std::vector<std::string>{std::to_string(f->node), f->texts[0], f->texts[1], f->texts[2]};
        };
        GUI_PopupRequestResetForTest();
        report(13, 1, 1, 0, "", 0);
        EXPECT_EQ(GUI_PopupRequestCountForTest(), 0u) << "no change notice without byte 20";
        report(13, 1, 0, 1, "Out", 0);
        ASSERT_EQ(GUI_PopupRequestCountForTest(), 1u);
        auto text = [](uint32_t id) {
            char b[32];
            return std::string(UIMMI_GetText(id, b, sizeof b));
        };
        EXPECT_EQ(last(), (std::vector<std::string>{"83", text(466), "Out", text(463)}));
        report(99, 0, 1, 0, "", 0);  // no key
        EXPECT_EQ(GUI_PopupRequestCountForTest(), 1u);
        report(14, 0, 1, 0, "Pump", 1);  // key 1: the type-24 key
        ASSERT_EQ(GUI_PopupRequestCountForTest(), 2u);
        EXPECT_EQ(last(), (std::vector<std::string>{"82", "", text(453), text(464)})) << "the type-24 key is the own output";
        report(13, 0, 0, 0, "", 0);  // key 0 without a name
        EXPECT_EQ(last(), (std::vector<std::string>{"82", "", "Fn1 Output", text(465)}));
        EXPECT_EQ(UIMMI_GetType24Key(), 1u);
    });
}

}  // namespace

}  // namespace uimmi_progkeys_test
