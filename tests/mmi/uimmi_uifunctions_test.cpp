// UI function codes: the launch-id map, the codes that look at the focus
// and the active widget before opening their nodes, the trigger codes
// without the state-trigger feature, and the codes that only post events.
#include <gtest/gtest.h>

#include <string>

#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_illumination.h"
#include "system/be_bytes.h"
#include "tests/mmi/indreq_support.h"
#include "tests/mmi/input_support.h"
#include "mmi/uimmi_display_service.h"

namespace uimmi_uifunctions_test {

namespace {

using namespace inputtest;

struct Screen {
    uint32_t focusClass = 0;
    uint32_t activeWidget = 0;
    bool offered = true;
};
Screen g_screen;
uint32_t FocusClass() { return g_screen.focusClass; }
uint32_t ActiveWidgetId() { return g_screen.activeWidget; }
bool Offered(uint32_t, uint32_t, uint32_t) { return g_screen.offered; }

void OnFunctions(Screen screen, std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    g_screen = screen;
    OnInput(0, 6, {}, {}, [] {
        UIMMI_UiFunctionsSetScreenForTest(FocusClass, ActiveWidgetId, Offered);
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        perstest::Take(OS_TASK_PERS);
        b();
    });
}

struct Call {
    std::string name;
    uint32_t a, b;
};
std::vector<Call> g_calls;
void Keep(const char* name, const OS_Message*) { g_calls.push_back(Call{name, STANDIN_Value(0), STANDIN_Value(1)}); }
std::vector<Call> CallsOf(const std::string& name) {
    std::vector<Call> out;
    for (const Call& c : g_calls) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

// The nodes opened through message 0x8020 since the last take: (node, flags).
std::vector<Call> OpenedNodes() {
    std::vector<Call> out;
    for (const Bytes& m : perstest::Numbered(perstest::Take(OS_TASK_UIMMI_ENGINE), UIMMI_MSG_OPEN_NODE)) {
        out.push_back(Call{"UIMMI_PostOpenNode", be::Get32(m.data() + 8), be::Get32(m.data() + 12)});
    }
    return out;
}

std::vector<uint16_t> EngineEvents(uint8_t* argument = nullptr) {
    std::vector<uint16_t> out;
    for (const Bytes& m : perstest::Take(OS_TASK_UIMMI_ENGINE)) {
        out.push_back(perstest::Number(m));
        if (argument != nullptr) *argument = m[8];
    }
    return out;
}

TEST(UiFunctions, LaunchIdsMapToCodes) {
    const struct {
        uint16_t id;
        uint32_t code;
    } cases[] = {{0, 0},   {1, 1},   {8, 8},   {9, 0},   {38, 10}, {41, 13}, {44, 19}, {45, 18}, {46, 20},
                 {47, 21}, {48, 16}, {53, 22}, {56, 27}, {58, 33}, {60, 39}, {61, 37}, {68, 48}, {69, 0}, {0xFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(UIMMI_LaunchIdToCode(c.id), c.code) << c.id;
}

// Launch ids 44..47 run codes 19, 18, 20, 21, which do nothing: no
// indication, no request, no event, no stand-in call.
TEST(UiFunctions, LaunchesOfCodesWithoutActionDoNothing) {
    OnFunctions(Screen{1, 1, true}, [] {
        const indreqtest::Recording rec;
        STANDIN_Reset();
        for (uint16_t id : {44, 45, 46, 47, 0, 69}) UIMMI_LaunchUiFunction(id);
        for (uint32_t code : {0u, 12u, 15u, 18u, 54u, 200u}) UIMMI_RunUiFunction(code, 1);
        EXPECT_EQ(rec.Indications(), "");
        EXPECT_EQ(STANDIN_Count(nullptr), 0u);
        EXPECT_TRUE(perstest::Take(OS_TASK_PERS).empty());
        EXPECT_TRUE(EngineEvents().empty());
    });
}

// Code 4 launched takes parameter 0, which toggles the illumination mode
// with the default mode 2; a key's parameter is passed through.
TEST(UiFunctions, IlluminationToggleTakesTheParameter) {
    OnFunctions(Screen{}, [] {
        UIMMI_IlluminationResetForTest();
        UIMMI_StartIllumination();
        UIMMI_LaunchUiFunction(4);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_ON);
        UIMMI_RunUiFunction(4, 0);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);
        UIMMI_RunUiFunction(4, 1);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), 1u);
        UIMMI_IlluminationResetForTest();
    });
}

// The codes that open a node: the focus (idle display: class 1 or 2), the
// active widget and the menu item decide; a refusal is indication 6.
TEST(UiFunctions, NodeOpeningFollowsFocusAndOffer) {
    struct Case {
        uint32_t code;
        Screen screen;
        const char* opener;  // the stand-in that opens, null: refused
        uint32_t node, parameter;
    };
    const Case cases[] = {
        {24, {1, 0, true}, "mode change 0x1C10", 3, 0},
        {24, {5, 0, true}, nullptr, 0, 0},
        {33, {2, 0, true}, "UIMMI_PostOpenNode", 285, 0},
        {33, {2, 0, false}, nullptr, 0, 0},
        {33, {5, 0, true}, nullptr, 0, 0},
        {41, {1, 0, true}, "UIMMI_PostOpenNode", 246, 0},
        {41, {0, 0, true}, nullptr, 0, 0},
        {46, {1, 0, true}, "UIMMI_PostOpenNode", 427, 0},
        {46, {3, 0, true}, nullptr, 0, 0},
        {50, {5, 246, true}, "UIMMI_PostOpenNode", 218, 0},
        {50, {5, 220, true}, "UIMMI_PostOpenNode", 218, 0},
        {50, {5, 215, true}, "UIMMI_PostOpenNode", 218, 0},
        {50, {5, 300, true}, nullptr, 0, 0},
        {50, {2, 300, false}, nullptr, 0, 0},
        {51, {5, 300, true}, "UIMMI_PostOpenNode", 94, 1},
        {51, {1, 0, false}, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " focus " << c.screen.focusClass << " widget "
                                        << c.screen.activeWidget << (c.screen.offered ? " offered" : ""));
        OnFunctions(c.screen, [&c] {
            const indreqtest::Recording rec;
            g_calls.clear();
            STANDIN_SetHook(Keep);
            UIMMI_RunUiFunction(c.code, 0);
            STANDIN_SetHook(nullptr);
            for (const Call& o : OpenedNodes()) g_calls.push_back(o);
            // The list view asks for mode change 3 (request 0x1C10, mode at byte 28).
            for (const Bytes& m : perstest::Numbered(perstest::Take(OS_TASK_PERS), 0x1C10)) {
                g_calls.push_back(Call{"mode change 0x1C10", be::Get32(m.data() + 28), 0});
            }
            if (c.opener == nullptr) {
                EXPECT_EQ(rec.Indications(), "+6");
                EXPECT_TRUE(CallsOf("UIMMI_PostOpenNode").empty());
                EXPECT_TRUE(CallsOf("mode change 0x1C10").empty());
                return;
            }
            const std::vector<Call> opened = CallsOf(c.opener);
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].a, c.node);
            if (std::string(c.opener) == "UIMMI_PostOpenNode") {
                EXPECT_EQ(opened[0].b, c.parameter);
                EXPECT_EQ(rec.Indications(), "+5");
            } else {
                EXPECT_EQ(rec.Indications(), "");
            }
        });
    }
}

// Codes 22 and 23 open their nodes directly off the idle display only.
TEST(UiFunctions, DirectNodesRefusedOffTheIdleDisplay) {
    for (uint32_t code : {22u, 23u}) {
        for (uint32_t focus : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << code << " focus " << focus);
            OnFunctions(Screen{focus, 0, true}, [code, focus] {
                const indreqtest::Recording rec;
                UIMMI_RunUiFunction(code, 0);
                EXPECT_EQ(rec.Indications(), focus == 1 ? "" : "+6");
                EXPECT_TRUE(OpenedNodes().empty());
            });
        }
    }
}

// Without the state-trigger feature the trigger codes show text 209 with
// indication 6.
TEST(UiFunctions, TriggerCodesWithoutTheFeature) {
    for (uint32_t code : {9u, 11u, 29u, 30u, 52u}) {
        SCOPED_TRACE(code);
        OnFunctions(Screen{}, [code] {
            const indreqtest::Recording rec;
            UIMMI_RunUiFunction(code, 0);
            EXPECT_EQ(rec.LastText(), 209u);
            EXPECT_NE(rec.Indications().find("+6"), std::string::npos) << rec.Indications();
        });
    }
}

// Codes that post to the engine or send a request: 35/36 with the
// display-mode flag, 53 always, 39 the request 0x1C19 (19, 5, 0), 38 the
// user request of kind 10 unless display-mode state A holds.
TEST(UiFunctions, EventAndRequestCodes) {
    OnFunctions(Screen{}, [] {
        const indreqtest::Recording rec;
        UIMMI_DisplayServiceResetForTest();
        uint8_t argument = 0xEE;
        UIMMI_RunUiFunction(35, 0);
        EXPECT_TRUE(EngineEvents().empty());
        EXPECT_EQ(rec.Indications(), "+6") << "no display-mode flag: refused";
        // A display-mode notice (flag byte 1, on) sets display-mode flag 1.
        UIMMI_DisplayModeService(UIMMI_DMS_NOTICE_FLAG, 1u | (1u << 8));
        UIMMI_RunUiFunction(36, 0);
        EXPECT_EQ(EngineEvents(&argument), std::vector<uint16_t>{0x8054});
        EXPECT_EQ(argument, 1u);
        UIMMI_RunUiFunction(53, 0);
        EXPECT_EQ(EngineEvents(&argument), std::vector<uint16_t>{0x805C});
        EXPECT_EQ(argument, 0u);

        UIMMI_RunUiFunction(39, 0);
        const std::vector<Bytes> sent = SentOf(0x1C19);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(be::Get32(&sent[0][12]), 19u);
        EXPECT_EQ(be::Get32(&sent[0][16]), 5u);

        STANDIN_Reset();
        UIMMI_RunUiFunction(38, 0);
        const std::vector<Bytes> request = SentOf(0x1CD6);
        ASSERT_EQ(request.size(), 1u) << "the user request of kind 10";
        EXPECT_EQ(be::Get32(&request[0][12]), 10u);
        // A pending screen-layer notice sets state A.
        UIMMI_DisplayModeService(UIMMI_DMS_SCREEN_NOTICE, 1);
        UIMMI_RunUiFunction(38, 0);
        EXPECT_TRUE(SentOf(0x1CD6).empty()) << "state A: refused";
        UIMMI_DisplayServiceResetForTest();
    });
}

}  // namespace

}  // namespace uimmi_uifunctions_test
