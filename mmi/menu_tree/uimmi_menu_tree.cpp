// The menu tree: the fill of the 430 nodes by menu mode (kinds, flags,
// choice-menu bodies, the idle node, digit nodes), the openers, the offer
// rules of menu entries, the widget head's soft-key labels and titles, and
// the node messages 0x8020/0x8022.
#include "mmi/menu_tree/uimmi_menu_tree.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_engine_services.h"
#include "gui/gui_widgets.h"
#include "location/geo_clock.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/os_crash.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi_screens/screens/uiscr_menu_hooks.h"

namespace {

using MenuNode = UIMMI_MenuNode;

constexpr uint32_t kMaxItems = UIMMI_CHOICE_MAX_ITEMS;
// StoreConstants gives these two labels to every menu in kChoiceMenus. A menu opened through
// UIMMI_OpenMenuNode brings its own labels in the body it passes.
constexpr uint32_t kDefaultLeftLabel = 1;
constexpr uint32_t kDefaultRightLabel = 22;

// The parameters below are read as 32-bit values, and only once this database is loaded. Until
// then each reader falls back to a value of its own.
constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kTrunkedIdleStyle = DB_MakeId(kUiDb, 0x53, 0x00);
constexpr DB_ParamId kTrunkedIdleSoftKey = DB_MakeId(kUiDb, 0x53, 0x04);
constexpr DB_ParamId kConventionalIdleStyle = DB_MakeId(kUiDb, 0x64, 0x00);
constexpr DB_ParamId kConventionalIdleSoftKey = DB_MakeId(kUiDb, 0x64, 0x01);
constexpr DB_ParamId kTrunkedDigitSelector = DB_MakeId(kUiDb, 0x55, 0x00);

constexpr uint32_t kErrChoiceText = 2505;
constexpr uint32_t kErrWidgetNode0 = 2214;
constexpr uint32_t kErrWidgetDataMenu = 2215;
constexpr uint32_t kFatalTemplateBeforeFill = 0;
// The title buffer in GUI_InitWidgetFromNode is one longer than this, for the terminator.
constexpr uint32_t kTitleChars = 20;
constexpr uint32_t kConventionalSystem = 1;

// Indexed directly by node id. Ids that come from callers go through NodeAt; the fill code indexes
// with constants and has no check of its own, so a constant added there must stay below
// UIMMI_MENU_NODE_COUNT.
MenuNode g_nodes[UIMMI_MENU_NODE_COUNT];
// True only from the end of UIMMI_FillMenuTree until the next fill or reset.
// GUI_InitWidgetTemplate raises a fatal error while it is false, so no widget head is built from a
// half-filled table.
bool g_ready = false;

MenuNode& NodeAt(uint32_t node) {
    if (node >= UIMMI_MENU_NODE_COUNT) SYSERR_BoundsTrap();
    return g_nodes[node];
}

// Both ends are included, so a single node is written as {n, n}.
struct Range {
    uint16_t first;
    uint16_t last;
};

// Overwrites whatever kind the nodes had, so when two calls name the same node the later one wins.
void SetKind(uint32_t kind, std::initializer_list<Range> ranges) {
    for (const Range& r : ranges) {
        for (uint32_t n = r.first; n <= r.last; ++n) g_nodes[n].kind = kind;
    }
}

// The items are choice ids that UISCR_GetChoiceText turns into text; an id added here also needs a
// row in the table of that function.
struct ChoiceMenu {
    uint16_t node;
    uint16_t subject;
    std::initializer_list<uint16_t> items;
};

// StoreConstants copies these lists without checking their length, so none may hold more than
// UIMMI_CHOICE_MAX_ITEMS ids; the longest now is node 405 with five. Node 41 is empty on purpose:
// its kind, subject and labels come from here and its items from FillNode41.
const ChoiceMenu kChoiceMenus[] = {
    {19, 41, {1, 2}},   {20, 22, {1, 2}},    {21, 33, {1, 2}},      {22, 7, {1, 2}},   {23, 13, {20, 21}},
    {25, 8, {1, 2}},    {26, 10, {1, 2}},    {28, 12, {1, 2}},      {29, 45, {18, 19}}, {33, 34, {1, 2}},
    {34, 35, {1, 2}},   {35, 36, {1, 2}},    {36, 3, {4, 6}},       {37, 16, {1, 2}},  {38, 6, {1, 4, 6}},
    {39, 2, {1, 2}},    {40, 1, {1, 2}},     {41, 5, {}},           {42, 4, {1, 84, 85}}, {44, 32, {1, 2}},
    {102, 20, {1, 2}},  {104, 39, {1, 2}},   {111, 53, {1, 2}},     {122, 17, {1, 2}}, {154, 43, {14, 15}},
    {185, 26, {1, 2}},  {186, 27, {1, 2}},   {199, 30, {1, 2}},     {225, 40, {1, 2}}, {228, 37, {1, 2}},
    {287, 50, {25, 26}}, {312, 51, {32, 33, 22}}, {313, 52, {34, 35}}, {386, 54, {18, 19}}, {404, 55, {1, 2}},
    {405, 56, {81, 83, 79, 80, 82}},
};

// The fallback stands in only for a database that is not loaded. A loaded value is returned
// unchecked, so callers need a default case for values they do not know.
uint32_t ReadDbWord(DB_ParamId id, uint32_t fallback) {
    return DB_IsLoaded(kUiDb) ? DB_ReadParam(nullptr, id, 0, 0, 32, 0, 0) : fallback;
}

uint32_t TrunkedDigitNode(void) { return UIMMI_GetTrunkedDigitNode(); }

// Mode 1 selects the conventional setup and every other mode the trunked one. Only the style, step
// and digit words are written, so a caller that wants no leftovers from the other setup must zero
// the body first, as UIMMI_FillMenuTree and UIMMI_SetMenuRoots do.
void SetupIdleNode(uint32_t menu_mode) {
    MenuNode& idle = g_nodes[1];
    idle.kind = UIMMI_KIND_IDLE;
    uint32_t* const body = idle.body.words;
    if (menu_mode == 1) {
        // A loaded style of 5, for example, gives step node 108. The fallback 2 matches no case,
        // so the step stays at 1, the idle node itself.
        const uint32_t v = ReadDbWord(kConventionalIdleStyle, 2);
        body[UIMMI_IDLE_CONVENTIONAL_STYLE_WORD] = v;
        uint32_t step = 1;
        switch (v) {
            case 0: step = 94; break;
            case 1: step = 96; break;
            case 3: case 5: case 7: step = 108; break;
            case 4: case 6: step = 106; break;
            case 8: step = 427; break;
            default: break;
        }
        body[UIMMI_IDLE_STEP_NODE_WORD] = DB_IsLoaded(kUiDb) ? step : 1;
        body[UIMMI_IDLE_DIGIT_NODE_WORD] = 92;
    } else {
        // Style 4 gives step node 15 and style 3 gives node 427; the fallback 5 and unknown styles
        // leave the step at node 1.
        const uint32_t v = ReadDbWord(kTrunkedIdleStyle, 5);
        body[UIMMI_IDLE_TRUNKED_STYLE_WORD] = v;
        uint32_t step = 1;
        switch (v) {
            case 0: step = 2; break;
            case 1: step = 3; break;
            case 2: step = 4; break;
            case 3: step = 427; break;
            case 4: step = 15; break;
            default: break;
        }
        body[UIMMI_IDLE_STEP_NODE_WORD] = DB_IsLoaded(kUiDb) ? step : 1;
        // The idle node keeps its digit node in its body, because FillDigitNodes passes over nodes
        // of kind 1. The value can be 0 when the database selects no digit node.
        body[UIMMI_IDLE_DIGIT_NODE_WORD] = TrunkedDigitNode();
    }
}

// Writes the part of the tree that does not depend on the menu mode. Nodes named in none of the
// lists keep the kind they had, which is 0 after the wipe in UIMMI_FillMenuTree unless something
// set it since.
void StoreConstants(void) {
    SetKind(1, {{1, 1}, {271, 271}});
    SetKind(2, {{305, 305}});
    SetKind(6, {{105, 105}, {131, 132}, {211, 211}});
    SetKind(8, {{124, 125}, {130, 130}});
    SetKind(9, {{140, 140}});
    SetKind(10, {{141, 141}});
    SetKind(11, {{142, 142}});
    SetKind(12, {{285, 286}, {289, 289}});
    SetKind(4, {{2, 3}, {7, 9}, {15, 18}, {64, 73}, {79, 80}, {94, 95}, {98, 98}, {212, 212}, {255, 255},
                {290, 290}, {399, 399}});
    SetKind(7, {{52, 52}, {74, 75}, {77, 78}, {81, 81}, {84, 87}, {103, 103}, {119, 119}, {127, 129},
                {143, 149}, {152, 153}, {155, 155}, {192, 193}, {201, 208}, {210, 210}, {229, 230},
                {248, 249}, {252, 252}, {256, 256}, {269, 270}, {288, 288}, {298, 298}, {302, 302},
                {304, 304}, {314, 315}, {317, 317}, {377, 380}, {396, 397}});
    // Node 270: the 16-bit value 1 in the first half of body word 2.
    uint16_t one = 1;
    // The copy fills the two bytes at the lowest addresses of the word. In a zeroed word that
    // reads as 0x00010000 on a big-endian processor and as 1 on a little-endian one, so this is
    // not the same as assigning 1 to the word.
    std::memcpy(&g_nodes[270].body.words[2], &one, sizeof one);
    for (const ChoiceMenu& m : kChoiceMenus) {
        MenuNode& n = g_nodes[m.node];
        n.kind = UIMMI_KIND_CHOICE_MENU;
        UIMMI_ChoiceBody& c = n.body.choice;
        c.subject = m.subject;
        c.left_label = kDefaultLeftLabel;
        c.right_label = kDefaultRightLabel;
        // The index doubles as the count: node 38 with items {1, 4, 6} ends with item_count 3, and
        // node 41 with 0 until FillNode41 runs.
        uint32_t i = 0;
        for (uint16_t item : m.items) c.items[i++].item_id = item;
        c.item_count = i;
    }
    for (uint32_t n : {77u, 78u, 252u, 255u, 256u}) g_nodes[n].arrow_flag = 1;
    // UIMMI_NodeRaisesOpenIndication answers 0 for these two nodes. Nothing else sets the flag,
    // and UIMMI_OpenMenuNode leaves it as it is.
    for (uint32_t n : {4u, 136u}) g_nodes[n].quiet_flag = 1;
}

// Node 41 offers the items from b + 3 up to 6, b being a radio value; the
// count is kept to 8 bits, and more than 8 items is a bounds violation.
void FillNode41(void) {
    const uint32_t b = UIMMI_ViewQueryG();
    UIMMI_ChoiceBody& c = g_nodes[41].body.choice;
    // With b = 1 the count is 3 and the items are 4, 5 and 6; with b = 4 the menu is empty. With b
    // = 5 the subtraction wraps and the low 8 bits give 255, which the check below stops before
    // anything is written past the item array.
    const uint32_t count = static_cast<uint8_t>(4 - b);
    if (count > kMaxItems) SYSERR_BoundsTrap();
    for (uint32_t i = 0; i < count; ++i) c.items[i].item_id = b + 3 + i;
    c.item_count = count;
}

// Picks nodes by kind, so it has to run after the kinds are stored. Nodes of other kinds keep
// digit node 0.
void FillDigitNodes(uint32_t menu_mode) {
    const bool trunked_mode = menu_mode == 0 || menu_mode == 2;
    // Looked up once for the whole pass. A result of 0 leaves the trunked nodes without a digit
    // node.
    const uint32_t trunked_digit = trunked_mode ? TrunkedDigitNode() : 0;
    // The pass ends at node 410; the nodes above it get no digit node here, whatever their kind.
    for (uint32_t id = 0; id <= 410; ++id) {
        MenuNode& n = g_nodes[id];
        // A digit node that is already set has precedence over the default for the kind.
        if (n.digit_node != 0) continue;
        if (trunked_mode) {
            if (n.kind == 2 || n.kind == 3 || n.kind == 4) n.digit_node = trunked_digit;
        } else if (n.kind == 2 || n.kind == 3 || n.kind == 4 || n.kind == 6) {
            // Kind 6 is included only on this branch: node 105 gets digit node 92 in mode 1 but
            // keeps 0 in modes 0 and 2.
            n.digit_node = 92;
        }
    }
}

bool In(uint32_t node, std::initializer_list<Range> ranges) {
    for (const Range& r : ranges) {
        if (node >= r.first && node <= r.last) return true;
    }
    return false;
}

// Left soft-key label by node; 0 keeps the template's.
uint32_t LeftLabelOf(uint32_t node) {
    // The clock is asked when the label is set, so a head that is already built keeps its old
    // label when the clock state changes later.
    if (node == 290) return GEO_IsClockSet() ? 2 : 1;
    // With the feature offered the answer is 0, so the node keeps the label already in its head
    // instead of getting label 4.
    if (node == 149) return UIMMI_IsFeatureOffered(13, 0) ? 0 : 4;
    if (In(node, {{12, 12}, {15, 18}, {98, 98}, {119, 119}, {148, 148}, {190, 190}, {204, 206}, {208, 208},
                  {213, 213}, {223, 223}, {248, 249}, {349, 349}, {379, 379}, {396, 396}}))
        return 2;
    if (In(node, {{52, 52}, {84, 87}, {103, 103}, {125, 125}, {130, 130}, {192, 193}, {196, 196}, {209, 211},
                  {214, 214}, {216, 218}, {222, 222}, {224, 224}, {226, 227}, {252, 252}, {256, 256}, {298, 298},
                  {304, 304}, {324, 324}}))
        return 1;
    if (In(node, {{74, 74}, {288, 288}, {302, 302}})) return 8;
    if (In(node, {{77, 78}})) return 29;
    if (In(node, {{105, 105}, {146, 147}, {152, 152}, {207, 207}})) return 4;
    if (In(node, {{378, 378}, {380, 380}})) return 37;
    // Because 0 means no change, this function has no way to blank a left label. The right-hand
    // function uses -1 for no change and can therefore use 0 to blank.
    return 0;
}

// Right soft-key label by node; -1 keeps the template's.
int32_t RightLabelOf(uint32_t node) {
    if (In(node, {{12, 12}, {94, 94}, {148, 148}})) return 24;
    if (In(node, {{15, 18}, {124, 125}})) return 20;
    // Here 0 is a real answer: GUI_SetNodeRightSoftKey clears the label text for it.
    if (node == 66) return 0;
    if (node == 68) return 63;
    if (node == 69) return 15;
    if (In(node, {{70, 72}, {226, 227}})) return 22;
    if (In(node, {{74, 74}, {196, 196}, {288, 288}, {302, 302}, {378, 380}})) return 26;
    if (In(node, {{98, 98}, {183, 183}, {207, 207}})) return 13;
    if (In(node, {{127, 127}, {190, 190}, {192, 193}, {201, 201}, {203, 203}, {377, 377}})) return 27;
    if (node == 204) return 45;
    if (node == 213) return 1;
    if (In(node, {{217, 217}, {222, 222}})) return 50;
    if (node == 349) return 62;
    if (node == 396) return 58;
    // This test and the next depend on the radio's state. When the condition fails, control falls
    // through to -1 and the label stays as it was.
    if (node == 87 && UIMMI_ViewQueryC(UIMMI_GetCurrentRecordIndex()) && UIMMI_IsKeySlot10Active()) return 16;
    if (node == 119 && UISCR_IsIdleSummaryShown()) return 45;
    return -1;
}

// These label ids are for UIMMI_GetShortLabel, a different lookup from the UIMMI_GetLabelText used
// for soft keys.
struct ShortTitle {
    uint16_t node;
    uint16_t label;
};
// The order is free, as the lookup scans the whole table. Each node must appear only once, since a
// second row would overwrite the title from the first. A node that is also in HasMenuTitle would
// never reach this table.
constexpr ShortTitle kShortTitles[] = {
    {12, 46},  {15, 53},  {16, 59},  {17, 19},  {18, 76},   {19, 102}, {20, 25},  {26, 52},  {34, 88},
    {35, 89},  {44, 80},  {52, 104}, {64, 100}, {79, 100},  {80, 100}, {67, 158}, {73, 60},  {77, 96},
    {78, 96},  {94, 49},  {95, 103}, {98, 20},  {102, 22},  {103, 98}, {130, 98}, {104, 97}, {111, 175},
    {122, 7},  {131, 44}, {132, 45}, {160, 151}, {165, 106}, {167, 107}, {169, 108}, {171, 109},
    {173, 110}, {175, 117}, {179, 118}, {182, 113}, {186, 204}, {211, 197}, {225, 101}, {287, 162},
};

// These nodes take their title from their menu entry, which GUI_GetMenuNodeTitle looks up. When no
// entry is found the title stays empty; the short titles are not tried as a second choice.
bool HasMenuTitle(uint32_t node) {
    return In(node, {{21, 23}, {25, 25}, {28, 29}, {33, 33}, {36, 43}, {65, 66}, {68, 72}, {85, 86}, {154, 154},
                     {157, 158}, {183, 183}, {185, 185}, {187, 187}, {190, 190}, {192, 194}, {196, 197},
                     {199, 199}, {209, 210}, {213, 213}, {217, 217}, {222, 224}, {226, 228}, {243, 243},
                     {248, 249}, {255, 255}, {290, 290}, {298, 298}, {304, 304}, {312, 313}, {328, 328},
                     {386, 386}, {404, 405}});
}

void SetLabel(GUI_WidgetLabel* label, uint32_t label_id) {
    // Starts zeroed, so the label comes out blank if the lookup writes nothing.
    UIMMI_Label l{};
    UIMMI_GetLabelText(label_id, &l);
    std::memset(label->text, 0, sizeof label->text);
    // The two text arrays may differ in size. The smaller size bounds the copy, and the clearing
    // above covers the rest of a longer destination.
    std::memcpy(label->text, l.text, std::min(sizeof l.text, sizeof label->text));
}

// ---- offered test

// Nodes whose answer survives view state 4 of a conventional radio.
constexpr Range kState4Nodes[] = {
    {29, 29},   {41, 43},   {52, 63},   {74, 74},   {77, 78},   {95, 95},   {104, 104}, {154, 154},
    {184, 185}, {192, 193}, {243, 247}, {251, 256}, {285, 287}, {289, 289}, {298, 298}, {307, 310},
    {399, 399}, {404, 405}, {409, 409},
};

template <size_t N>
bool In(uint32_t node, const Range (&ranges)[N]) {
    // This overload serves named arrays such as kState4Nodes, which do not convert to
    // std::initializer_list.
    for (const Range& r : ranges) {
        if (node >= r.first && node <= r.last) return true;
    }
    return false;
}

// Step 1: the answer by node id.
bool OfferedByNode(uint32_t n, uint32_t p, uint32_t s) {
    // These values are read once for every node asked about, so all conditions of one case refer
    // to the same current record. The activity state is compared by its number throughout the
    // switch.
    const uint8_t rec = UIMMI_GetCurrentRecordIndex();
    const uint8_t first = UIMMI_IsRecordAtFirstPosition(rec) ? 1 : 0;
    const uint32_t act = UIMMI_GetRecordActivityState(rec);
    const bool trunked = UIMMI_IsNotConventional();
    auto bits = [rec](uint32_t mask) { return UIMMI_RecordHasFlagBits(rec, mask); };
    const bool key10 = UIMMI_IsKeySlot10Active() != 0;
    switch (n) {
        case 1: case 41: case 52: case 58: case 59: case 225: case 226: case 227: case 324:
            return false;
        case 2: return UIMMI_ViewQueryB(UIMMI_VQ_ALL_BITS) && !UIMMI_ViewQueryH();
        case 3: return UIMMI_ViewQueryA(UIMMI_VQ_ALL_BITS) && !UIMMI_ViewQueryH();
        case 4: return !UIMMI_ViewQueryI(rec);
        case 7: case 25: case 28: return act != 1;
        case 14: case 92: case 344: case 133: case 136: return key10;
        case 20:
            if (!trunked) {
                const uint32_t k = UIMMI_ViewQueryK(rec);
                // On a conventional radio 2 always hides the entry, 3 hides it only while
                // UIMMI_ViewQueryL holds, and any other value shows it.
                return k != 2 && (k != 3 || !UIMMI_ViewQueryL(rec));
            }
            return !UIMMI_ViewQueryM() && act != 1 && act != 2 && act != 4;
        case 21: return UIMMI_ViewQueryN(first);
        case 23: return UIMMI_ViewQueryO();
        case 33: return act != 1 && act != 2;
        case 49: return UIMMI_ViewQueryP();
        case 67: return GUI_ScreenFlagA();
        case 68: return GUI_ScreenFlagB();
        case 69: return GUI_ScreenFlagC();
        case 70: return GUI_ScreenFlagF();
        case 71: return GUI_ScreenFlagD();
        case 72: return GUI_ScreenFlagE();
        case 73: return UIMMI_ViewQueryQ();
        case 74: return UIMMI_ViewQueryR() != 0;
        case 87: return UIMMI_ViewQueryS(rec);
        case 90: case 163: case 356:
            return UIMMI_IsTrunkedOfferB() && UIMMI_ViewQueryU() && UIMMI_ViewQueryV() && UIMMI_IsViewIdle();
        case 91: case 161: case 358:
            return key10 && UIMMI_IsTrunkedOfferB() && UIMMI_ViewQueryU() && UIMMI_IsViewIdle();
        case 120: case 162: case 357:
            // The strict argument matters only for this group. When it is non-zero
            // UIMMI_ViewQueryW must hold too; when it is 0 the rule is the same as for nodes 91,
            // 161 and 358.
            if (s != 0 && !UIMMI_ViewQueryW()) return false;
            return key10 && UIMMI_IsTrunkedOfferB() && UIMMI_ViewQueryU() && UIMMI_IsViewIdle();
        case 94:
            // Under a parent from 416 to 419 the Y and Z queries do not count, so UIMMI_ViewQueryX
            // alone decides. Under other parents, Y being true hides the entry unless Z is true as
            // well.
            return UIMMI_ViewQueryX(rec) && ((p >= 416 && p <= 419) || !UIMMI_ViewQueryY() || UIMMI_ViewQueryZ());
        case 96: return UIMMI_IsTrunkedOfferA();
        case 98: {
            char number[33];
            // Only whether a number exists matters here; the text itself is dropped.
            return UIMMI_GetRecordNumber(rec, number, sizeof number) != 0;
        }
        case 106: return UIMMI_ViewQueryF();
        case 108: return UIMMI_ViewQueryE();
        case 110: return UIMMI_ViewQueryAC();
        case 112: case 114: return UIMMI_HasStatusFlags();
        case 115: case 118: return UIMMI_ViewQueryAD(n);
        case 117: return !UIMMI_HasStatusFlags();
        case 122: return !trunked || UISCR_GetAlertCount() == 3;
        case 126: case 176: return UIMMI_ViewQueryAF();
        case 134: return !bits(256) && key10;
        case 154: return !UIMMI_ViewQueryAP(rec) && (!trunked || UIMMI_ViewQueryAQ());
        case 156: case 236: return bits(256);
        case 157: case 158: return bits(128);
        case 164: return UIMMI_ViewQueryAG();
        case 166: return UIMMI_ViewQueryAH();
        case 168: return UIMMI_ViewQueryAI();
        case 170: case 172: return UIMMI_ViewQueryAJ();
        case 177: return trunked && UIMMI_IsViewIdle();
        case 178: return UIMMI_ViewQueryAK();
        case 180: return UIMMI_ViewQueryAL();
        case 181: return UIMMI_ViewQueryAM() && UIMMI_ViewQueryAN();
        case 183: return UIMMI_ViewQueryAO() && UIMMI_ViewQueryAN();
        case 184: case 198: case 210: return act != 0 && act != 6;
        case 187: return UIMMI_ViewQueryAR(rec) != 0;
        case 190:
            // The entry shows when the two bit sets share a bit inside the mask. With values 2 and
            // 3 and a zero UIMMI_ViewQueryAT, the mask 3 leaves 2 and the node is offered; with a
            // non-zero answer the mask 1 leaves 0 and it is hidden.
            return (UIMMI_ViewQueryAR(rec) & UIMMI_ViewQueryAS(rec) & (UIMMI_ViewQueryAT(rec) != 0 ? 1u : 3u)) != 0;
        case 192:
            return UIMMI_ViewQueryAU(rec) &&
                   (UIMMI_ViewQueryAV(rec) || UIMMI_ViewQueryAW(rec) != 0 || UIMMI_ViewQueryAR(rec) != 0);
        case 196: return UIMMI_ViewQueryAX(rec);
        case 197: return UIMMI_ViewQueryAY(rec);
        case 211: return UIMMI_ViewQueryAO() && UIMMI_ViewQueryAZ();
        case 212: return UIMMI_ViewQueryAO() && (UIMMI_ViewQueryBA() || UIMMI_ViewQueryAZ());
        case 213: return UIMMI_ViewQueryAO() && UIMMI_ViewQueryBB();
        case 214: case 217: case 218: case 219: case 222: case 224: return act == 2;
        case 215: case 220: return first && act == 2;
        case 216: case 221: return true;
        case 223: return act == 2 && bits(1024);
        case 228: return UIMMI_ViewQueryBC();
        case 231: return bits(256) && act == 1;
        case 243: return first && UISCR_IsScreen243Offered(rec);
        case 244: return first && bits(512);
        case 245: case 251: return first;
        case 246: return !UIMMI_ViewQueryAP(rec);
        case 247: return !UIMMI_ViewQueryAP(rec) && bits(512);
        case 255: return UIMMI_ViewQueryBE(rec);
        case 285: case 286: case 287: case 289: return UIMMI_ViewQueryBF();
        case 290: return UIMMI_ViewQueryBF() && UIMMI_ViewQueryBG();
        case 295: case 307: case 308: case 309: case 310: case 311: case 312: case 313:
            return UIMMI_ViewQueryBH() != 0 && UIMMI_ViewQueryBI(n);
        case 299: case 300: case 301: case 302: case 303: case 306: return UIMMI_ViewQueryBJ(n);
        case 305: return UIMMI_ViewQueryBK();
        case 318: case 319: case 336: return UIMMI_ViewQueryBL(rec);
        case 320: case 321: case 322: case 338: case 339: case 341: return UIMMI_ViewQueryBN(n);
        case 325: case 337: case 351: return UIMMI_ViewQueryBM(rec);
        case 326: return UIMMI_ViewQueryBN(326) && UIMMI_ViewQueryBM(rec);
        case 327: case 340: {
            if (!UIMMI_ViewQueryBN(n) || !trunked) return false;
            for (uint32_t m = 328; m <= 335; ++m) {
                if (UISCR_IsInfoLineNodeOffered(m)) return true;
            }
            return false;
        }
        case 328: case 329: case 330: case 331: case 332: case 333: case 334: case 335:
            return UISCR_IsInfoLineNodeOffered(n);
        case 342: case 346: case 350: return UIMMI_ViewQueryJ();
        case 343: return UIMMI_ViewQueryBP();
        case 345: return key10 && UIMMI_ViewQueryJ();
        case 352: case 353: case 354: case 355: return true;
        case 375: return UISCR_IsAlertViewOn() && UIMMI_ViewQueryBR();
        // The index is fixed here and for node 379, so the array behind the query must hold at
        // least 15 characters even when its text is shorter.
        case 378: return UIMMI_ViewQueryBS()[12] != '\0';
        case 379: return UIMMI_ViewQueryBS()[14] != '\0';
        case 399: return UIMMI_ViewQueryBT(rec);
        case 409: return UIMMI_ViewQueryBU();
        case 413: case 422: return UISCR_FindMenuEntry(n) != 0;
        case 427: return UIMMI_ViewQueryD(rec);
        // Any id without a rule of its own is offered, ids outside the node table included,
        // because this function does not read the table.
        default: return true;
    }
}

GUI_WidgetBase* RecordOf(Pw_Window* window) {
    // Relies on user_data pointing at a widget whose GUI_WidgetBase comes first. A null window and
    // a window without user data both give null, which the getters below turn into 0.
    return window == nullptr ? nullptr : static_cast<GUI_WidgetBase*>(window->user_data);
}

// The node the idle screen's left soft key opens and its label id.
struct SoftKey {
    uint32_t node;
    uint32_t label;
};

uint32_t StoreIdleSoftKey(Pw_Window* idle, SoftKey k) {
    // The node goes into the idle window's own copy of the node body, not into g_nodes. Without a
    // window or widget it is dropped, but the label id is still returned.
    if (GUI_WidgetBase* r = RecordOf(idle); r != nullptr) r->node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD] = k.node;
    return k.label;
}

// Writing byte by byte gives the same message on any host byte order: node 427 is 0x1AB and is
// stored as 00 00 01 AB.
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBe32(const uint8_t* p) {
    // Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more
    // does not run into the sign bit of an int.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Messages 0x8020 and 0x8022: header, then two values (the second of 0x8022
// is one byte).
void PostNodeMessage(uint16_t number, uint32_t value, uint32_t second, bool second_is_byte) {
    // Zeroed so that the bytes after the single byte of 0x8022 are sent as 0, and aligned because
    // the start of the buffer is written through an OS_Message pointer.
    alignas(4) uint8_t m[UIMMI_NODE_MSG_BYTES] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = sizeof m;
    head->number = number;
    PutBe32(m + 8, value);
    if (second_is_byte) {
        m[12] = static_cast<uint8_t>(second);
    } else {
        PutBe32(m + 12, second);
    }
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, head);
}

}  // namespace

extern "C" {

// The order matters. The wipe also drops all openers, so the two install calls must follow it, and
// openers registered by others have to be registered again after each fill. FillNode41 replaces
// the empty list StoreConstants gave node 41, and FillDigitNodes needs the final kinds. The ready
// flag is raised last.
void UIMMI_FillMenuTree(uint32_t menu_mode) {
    std::memset(g_nodes, 0, sizeof g_nodes);
    g_ready = false;
    SetupIdleNode(menu_mode);
    // Nodes 2 and 3 are list screens; the screens' own openers of nodes
    // 318..349 come before the constants.
    g_nodes[2].kind = UIMMI_KIND_LIST;
    g_nodes[3].kind = UIMMI_KIND_LIST;
    UISCR_InstallHookOpeners();
    UISCR_InstallEntryScreenOpeners();
    StoreConstants();
    FillNode41();
    FillDigitNodes(menu_mode);
    g_ready = true;
}

bool UIMMI_IsMenuTreeReady(void) { return g_ready; }

// Reads the idle settings again without clearing the node's body, so words of the other mode's
// setup can remain; UIMMI_SetMenuRoots clears them first.
void UIMMI_SetupIdleNode(uint32_t menu_mode) { SetupIdleNode(menu_mode); }

uint32_t UIMMI_GetNodeKind(uint32_t node) { return NodeAt(node).kind; }

int UIMMI_NodeRaisesOpenIndication(uint32_t node) {
    // An id outside the table answers 1 here, while the other node getters stop in NodeAt.
    return node >= UIMMI_MENU_NODE_COUNT || g_nodes[node].quiet_flag == 0 ? 1 : 0;
}

uint32_t UIMMI_GetNodeDigitNode(uint32_t node) { return NodeAt(node).digit_node; }

// The pointer leads into the live table, so its contents change with the next fill or when
// UIMMI_OpenMenuNode reuses the node.
const UIMMI_NodeBody* UIMMI_GetNodeBody(uint32_t node) { return &NodeAt(node).body; }

void UIMMI_SetNodeOpeners(const UIMMI_NodeOpenerEntry* list, uint32_t count) {
    // A later entry for the same node replaces the earlier one, and a null opener removes it. The
    // next fill clears what was set here.
    for (uint32_t i = 0; i < count; ++i) NodeAt(list[i].node).opener = list[i].opener;
}

// The result tells whether the node has an opener, not whether a window was made: it is true even
// if the opener returned null. When it is false, *out is left untouched.
bool UIMMI_CallNodeOpener(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, Pw_Window** out) {
    UIMMI_NodeOpener* opener = NodeAt(node).opener;
    if (opener == nullptr) return false;
    Pw_Window* w = opener(parent, node, a, b);
    if (out != nullptr) *out = w;
    return true;
}

void UIMMI_OpenMenuNode(uint32_t node, uint32_t post, const UIMMI_ChoiceBody* body, uint32_t flags) {
    MenuNode& n = NodeAt(node);
    // The body is copied into the table before the node is opened, because the posted message
    // carries only the node and the flags. A second call for the same node before that message is
    // handled replaces the first body.
    n.body.choice = *body;
    n.kind = UIMMI_KIND_CHOICE_MENU;
    // Drops what the node's earlier role set up. The opener and the quiet flag stay, and the node
    // remains a choice menu until the next fill.
    n.arrow_flag = 0;
    n.digit_node = 0;
    if (post != 0) {
        UIMMI_PostOpenNode(node, flags);
    } else {
        GUI_OpenScreenDefault(nullptr, node, flags);
    }
}

const UIMMI_ChoiceBody* UIMMI_GetNodeChoiceBody(uint32_t node) {
    const MenuNode& n = NodeAt(node);
    // Null for nodes of any other kind, so a caller does not read a different body layout as a
    // choice menu.
    return n.kind == UIMMI_KIND_CHOICE_MENU ? &n.body.choice : nullptr;
}

void UIMMI_PostOpenNode(uint32_t node, uint32_t flags) {
    PostNodeMessage(UIMMI_MSG_OPEN_NODE, node, flags, false);
}

void UIMMI_PostNodeSignal(uint32_t value, uint8_t byte_value) {
    PostNodeMessage(UIMMI_MSG_NODE_SIGNAL, value, byte_value, true);
}

void UIMMI_OpenNodeFromMessage(const uint8_t* message) {
    // Reads back what UIMMI_PostOpenNode stored: the node at byte 8 and the flags at byte 12. The
    // caller must pass a full 0x8020 message, as its length is not checked here.
    GUI_OpenScreenDefault(nullptr, GetBe32(message + 8), GetBe32(message + 12));
}

bool UIMMI_IsMenuItemOffered(uint32_t node, uint32_t parent_node, uint32_t strict) {
    // The second stage below can only withdraw this answer, not grant one. Node 216, for example,
    // is always offered here, but it is missing from kState4Nodes and so disappears in view state
    // 4 of a conventional radio.
    const bool offered = OfferedByNode(node, parent_node, strict);
    if (UIMMI_IsNotConventional() || !UIMMI_IsViewState4()) return offered;
    // View state 4 of a conventional radio: only the listed nodes keep their
    // answer.
    if ((node >= 106 && node <= 108) || node == 110) return offered && !UIMMI_ViewQueryBV();
    if (node == 290) return offered && UIMMI_ViewQueryBG();
    return offered && In(node, kState4Nodes);
}

int UIMMI_IsMenuRestricted(void) {
    const uint8_t rec = UIMMI_GetCurrentRecordIndex();
    // These two conditions apply to both kinds of system and are tested before the paths split.
    if (UIMMI_IsKeySlot10Active() || UIMMI_ViewQueryD(rec)) return 1;
    // A trunked radio is decided here; status flags and the record's number count only for a
    // conventional one.
    if (UIMMI_IsNotConventional()) return UIMMI_ViewQueryBY(rec) ? 1 : 0;
    if (UIMMI_ViewQueryX(rec) || UIMMI_HasStatusFlags()) return 1;
    char number[33];
    return UIMMI_GetRecordNumber(rec, number, sizeof number) ? 1 : 0;
}

uint8_t UIMMI_ViewQueryBR(void) { return UISCR_GetAlertDisplayState() != 0 && UIMMI_IsViewIdle() ? 1 : 0; }

int UIMMI_IsTrunkedOfferA(void) {
    // A restricted menu answers 1 on either kind of system, before the system type is looked at.
    // Otherwise a conventional radio gets 0, and a trunked one depends on the query.
    // UIMMI_IsTrunkedOfferB follows the same steps with another query.
    if (UIMMI_IsMenuRestricted()) return 1;
    if (!UIMMI_IsNotConventional()) return 0;
    return UIMMI_ViewQueryBW() != UIMMI_VQ_NOT_OFFERED ? 1 : 0;
}

int UIMMI_IsTrunkedOfferB(void) {
    if (UIMMI_IsMenuRestricted()) return 1;
    if (!UIMMI_IsNotConventional()) return 0;
    return UIMMI_ViewQueryBX() != UIMMI_VQ_NOT_OFFERED ? 1 : 0;
}

void GUI_GetMenuNodeTitle(uint32_t node, char* buffer, uint32_t size) {
    const uint16_t entry = UISCR_FindMenuEntry(node);
    // Without a menu entry the buffer is not written at all, so the caller must put a terminated
    // string in it beforehand.
    if (entry != 0) UIMMI_GetMenuEntryLabel(entry, buffer, size);
}

void UISCR_GetChoiceText(uint32_t item_id, char* buffer, uint32_t size) {
    struct Row {
        uint16_t item;
        uint16_t text;
    };
    // Maps an item id to a text id, such as item 84 to text 937. Several ids may share a text, as
    // 8 and 56 do with 207, so the table cannot be read backwards.
    static constexpr Row kRows[] = {
        {1, 187},  {2, 188},  {3, 732},  {4, 189},  {5, 190},  {6, 191},  {7, 733},  {8, 207},  {56, 207},
        {9, 477},  {10, 192}, {11, 208}, {12, 193}, {58, 193}, {13, 194}, {14, 279}, {15, 278}, {17, 422},
        {18, 416}, {19, 417}, {20, 451}, {21, 452}, {22, 493}, {23, 494}, {24, 495}, {25, 508}, {26, 509},
        {27, 543}, {28, 542}, {32, 590}, {33, 591}, {34, 592}, {35, 593}, {36, 709}, {37, 710}, {65, 710},
        {38, 711}, {39, 711}, {40, 712}, {41, 713}, {42, 713}, {43, 713}, {66, 713}, {57, 757}, {59, 759},
        {60, 760}, {61, 761}, {62, 788}, {63, 789}, {64, 817}, {71, 841}, {72, 842}, {79, 923}, {80, 924},
        {81, 928}, {82, 925}, {83, 927}, {84, 937}, {85, 938},
    };
    for (const Row& r : kRows) {
        if (r.item == item_id) {
            UIMMI_GetText(r.text, buffer, size);
            return;
        }
    }
    SYSERR_Report(kErrChoiceText, SYSERR_HERE(), item_id, 0);
    // An unknown id is reported and gives an empty string; the size test keeps a zero-length
    // buffer from being written.
    if (size != 0) buffer[0] = '\0';
}

void GUI_InitWidgetTemplate(GUI_WidgetBase* head, uint32_t value, uint32_t variant) {
    if (!g_ready) SYSERR_Fatal(kFatalTemplateBeforeFill, value, SYSERR_HERE());
    // Clears the whole head, so this has to come before GUI_InitWidgetFromNode and before any
    // label is set.
    std::memset(head, 0, sizeof *head);
    head->variant = variant;
    head->value = value;
    head->key_value = -1;
}

void GUI_SetNodeLeftSoftKey(GUI_WidgetBase* head, uint32_t node) {
    if (const uint32_t left = LeftLabelOf(node); left != 0) SetLabel(&head->label1, left);
}

void GUI_SetNodeRightSoftKey(GUI_WidgetBase* head, uint32_t node) {
    const int32_t right = RightLabelOf(node);
    if (right < 0) return;
    if (right == 0) {
        // Label 0 means an empty soft key, which differs from the negative answer above that
        // leaves the text alone.
        std::memset(head->label2.text, 0, sizeof head->label2.text);
    } else {
        SetLabel(&head->label2, static_cast<uint32_t>(right));
    }
}

void GUI_InitWidgetFromNode(GUI_WidgetBase* head, uint32_t node) {
    // Neither this report nor the next ends the function: an id inside the table is still copied
    // to the head, and one outside it stops in NodeAt.
    if (node == 0) SYSERR_Report(kErrWidgetNode0, SYSERR_HERE(), node, 0);
    if (node >= UIMMI_DATA_MENU_FIRST && node <= UIMMI_DATA_MENU_LAST) {
        SYSERR_Report(kErrWidgetDataMenu, SYSERR_HERE(), node, 0);
    }
    const MenuNode& n = NodeAt(node);
    head->node_id = node;
    head->widget_class = n.kind;
    head->arrow_flag = n.arrow_flag;
    head->digit_node = n.digit_node;
    // The widget gets its own copy of the body. Later changes to the table do not reach an open
    // widget, and the idle soft-key functions can change the copy without touching the tree.
    head->node_entry = n.body;

    GUI_SetNodeLeftSoftKey(head, node);
    GUI_SetNodeRightSoftKey(head, node);

    if (node >= 307 && node <= 309) return;  // these keep the template's title
    // Starts empty, so a node in neither title list ends up with a blank title, replacing the one
    // in the template.
    char title[kTitleChars + 1] = "";
    if (HasMenuTitle(node)) {
        // Node 158 borrows the title of node 157.
        GUI_GetMenuNodeTitle(node == 158 ? 157 : node, title, sizeof title);
    } else {
        for (const ShortTitle& t : kShortTitles) {
            if (t.node == node) UIMMI_GetShortLabel(t.label, title, sizeof title);
        }
    }
    std::memset(head->title, 0, sizeof head->title);
    std::memcpy(head->title, title, std::min(sizeof title, sizeof head->title));
}

uint32_t GUI_GetWidgetNodeId(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    // A result of 0 can mean that there is no window or no widget, or that the widget really holds
    // 0; the two getters below work the same way.
    return r == nullptr ? 0 : r->node_id;
}

uint32_t GUI_GetWidgetKind(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r == nullptr ? 0 : r->widget_class;
}

uint32_t GUI_GetWidgetValue(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    return r == nullptr ? 0 : r->value;
}

uint32_t UIMMI_GetTrunkedDigitNode(void) {
    // The answer 0 stands for no digit node. It is also the result for selector 3 while
    // UIMMI_ViewQueryB fails. The fill stores the answer in the nodes, so a later change of the
    // query shows up only after another fill.
    if (!DB_IsLoaded(kUiDb)) return 0;
    const uint32_t v = DB_ReadParam(nullptr, kTrunkedDigitSelector, 0, 0, 32, 0, 0);
    if (v == 1) return 135;
    if (v == 3 && UIMMI_ViewQueryB(UIMMI_VQ_ALL_BITS)) return 137;
    return 0;
}

uint32_t UIMMI_SetIdleSoftKeyTrunked(Pw_Window* idle) {
    // Node 1 with label 0 is the starting choice and stays in force when the database is missing,
    // the selector has no case, or the query guarding a case fails.
    SoftKey k{1, 0};
    if (DB_IsLoaded(kUiDb)) {
        const uint8_t rec = UIMMI_GetCurrentRecordIndex();
        switch (DB_ReadParam(nullptr, kTrunkedIdleSoftKey, 0, 0, 32, 0, 0)) {
            case 0: if (UIMMI_ViewQueryA(UIMMI_VQ_ALL_BITS)) k = {3, 10}; break;
            // The node is 427 either way; only the label depends on the query, so the key can lead
            // there without showing a text.
            case 2: k = {427, UIMMI_ViewQueryD(rec) ? 61u : 0u}; break;
            case 3: if (UIMMI_ViewQueryB(UIMMI_VQ_ALL_BITS)) k = {2, 3}; break;
            case 4: k = {4, 32}; break;
            case 7: k = {180, 44}; break;
            case 8: k = {177, 33}; break;
            case 9: k = {157, 46}; break;
            case 10: k = {181, 48}; break;
            case 11: k = {183, 9}; break;
            case 12: k = {223, 54}; break;
            case 13: k = {228, 51}; break;
            case 14: k = {222, 53}; break;
            case 15: k = {65, 16}; break;
            case 16: k = {212, 48}; break;
            case 17: k = {218, 38}; break;
            case 18: k = {1, 52}; break;
            default: break;  // 1, 5 and any other: node 1, no label
        }
    }
    return StoreIdleSoftKey(idle, k);
}

uint32_t UIMMI_SetIdleSoftKeyConventional(Pw_Window* idle) {
    SoftKey k{1, 0};
    switch (ReadDbWord(kConventionalIdleSoftKey, 2)) {
        case 0: k = {94, 32}; break;
        case 1: k = {96, 33}; break;
        case 3: case 6:
            // Without status flags the key opens node 99. With them it opens node 108 if
            // UIMMI_ViewQueryE holds, and otherwise it stays at node 1 with no label.
            if (!UIMMI_HasStatusFlags()) {
                k = {99, 34};
            } else if (UIMMI_ViewQueryE()) {
                k = {108, 39};
            }
            break;
        case 4: if (UIMMI_ViewQueryF()) k = {106, 60}; break;
        case 5: k = {1, 52}; break;
        case 7: k = {427, 61}; break;
        // Same condition and label as selector 4, but the key leads to node 107 instead of 106.
        case 8: if (UIMMI_ViewQueryF()) k = {107, 60}; break;
        default: break;  // 2 and any other: node 1, no label
    }
    return StoreIdleSoftKey(idle, k);
}

// ---- names the GUI toolkit and the radio view use

void UIMMI_BuildMenuTree(uint32_t menu_mode) { UIMMI_FillMenuTree(menu_mode); }

bool GUI_IsMenuSystemReady(void) { return UIMMI_IsMenuTreeReady(); }

uint32_t GUI_GetNodeClass(uint32_t node) { return UIMMI_GetNodeKind(node); }

void GUI_RegisterNodeBuilders(const UIMMI_NodeOpenerEntry* list, uint32_t count) { UIMMI_SetNodeOpeners(list, count); }

bool GUI_RunNodeBuilder(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b, Pw_Window** out) {
    return UIMMI_CallNodeOpener(parent, node, a, b, out);
}

void GUI_SetNodeLeftLabel(GUI_WidgetBase* head, uint32_t node) { GUI_SetNodeLeftSoftKey(head, node); }

void GUI_SetNodeRightLabel(GUI_WidgetBase* head, uint32_t node) { GUI_SetNodeRightSoftKey(head, node); }

void UIMMI_SetMenuRoots(uint32_t system_type) {
    // Rebuilds the idle node alone. The digit nodes of the other nodes keep the values from the
    // last fill, so a change of system type that should reach them needs UIMMI_FillMenuTree.
    // System type 1 becomes menu mode 1 and every other type mode 2.
    std::memset(&g_nodes[1].body, 0, sizeof g_nodes[1].body);
    SetupIdleNode(system_type == kConventionalSystem ? 1 : 2);
}

void UIMMI_MenuTreeResetForTest(void) {
    std::memset(g_nodes, 0, sizeof g_nodes);
    // After this the tree counts as unfilled, and GUI_InitWidgetTemplate raises its fatal error
    // until the tree is filled again.
    g_ready = false;
}

}  // extern "C"
