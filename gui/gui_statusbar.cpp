// The status bar: its window and record, the slot layout, the icon entries
// and the icons' draw and update operations.
#include "gui/gui_statusbar.h"

#include <cstdio>
#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "gui/pw_draw.h"
#include "location/geo_clock.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_battery.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "mmi/uimmi_display_service.h"

namespace {

constexpr uint32_t kErrNoDisplay = 143;
constexpr uint32_t kErrRemoveWithoutBar = 576;
constexpr uint32_t kErrDestroyWithoutRecord = 672;
constexpr uint32_t kErrCallPhaseDigital = 186;
constexpr uint32_t kErrCallPhaseAnalog = 221;
// Goes to SYSERR_Fatal when GUI_StatusIconAdd finds neither an entry of the same slot nor a free
// one. The other numbers in this group are reported, and the code carries on after them.
constexpr uint32_t kFatalNoFreeEntry = 0x0106A001;
constexpr uint32_t kRoleBackground = 22;
constexpr uint32_t kRoleText = 23;
constexpr uint32_t kTextLabel12 = 96;
constexpr uint32_t kStyleNumbers = 1;
constexpr uint32_t kStyleLabel = 6;
constexpr uint32_t kUiDb = 2;

// Lies behind the window's user_data. The base stands first because GUI_CreateStatusBar passes a
// GUI_WidgetBase as the head together with the size of this whole record. An entry whose slot is 0
// is free, so 0 cannot serve as an icon's slot number.
struct Record {
    GUI_WidgetBase base;
    GUI_StatusIconEntry entries[GUI_STATUS_ENTRY_COUNT];
};

// A drawing position in the bar's window; y is the text baseline, not the top of the glyph.
struct Pos {
    int16_t x;
    int16_t y;
};

// Outlives the window: destroying the bar clears the window pointer and the icon entries, while
// the options, widths and timers stay here for the next bar. GUI_StatusBarForget is what resets
// the rest.
struct State {
    Pw_Window* window = nullptr;
    uint8_t enabled = 1;
    // Filled by GUI_LayoutStatusBar. A slot that is not in the chosen layout list keeps x 0, y 32.
    Pos slots[GUI_STATUS_SLOT_COUNT] = {};
    uint32_t widths[GUI_STATUS_SLOT_COUNT] = {};
    // Icon 16 has no place of its own and draws where slot stretch_slot stands;
    // GUI_LayoutStatusBar copies that position here.
    Pos stretch_pos = {};
    // Shared by icons 5 and 17, which take turns by the blink phase when both have something to
    // show.
    Pos slot5_pos = {};
    // Shared by the view mark (7) and the Bluetooth mark (18).
    Pos slot7_pos = {};
    uint32_t stretch_slot = 0;
    // The common phase, 0 or 1, flipped by OnBlinkTimer. Icons that share a place draw in opposite
    // phases, so they must all read this one value.
    uint8_t blink = 0;
    OS_Timer* blink_timer = nullptr;
    OS_Timer* pulse_timer = nullptr;
    uint8_t numeric = 0;
    // Hides the signal level while nonzero. UpdateCall sets it during the call animation when the
    // record mode is 0, and clears it when the animation ends; ReleaseCall clears it too, so
    // removing the call icon cannot leave the level hidden.
    uint8_t suppressed = 0;
    uint8_t slot5_flag = 0;
    uint8_t slot9_flag = 0;
    uint8_t slot15_flag = 0;
    uint8_t slot16_opt_b = 0;  // 0x2263B: ")" allowed
    uint8_t slot16_opt_c = 0;  // 0x2263C: "(" allowed
    uint8_t slot17_opt_e = 0;  // 0x2263E: green mark allowed
    uint8_t slot17_opt_f = 0;  // 0x2263F: red mark allowed
    // The columns the icons of the paint under way drew on, so that the
    // clock keeps clear of them.
    struct Span {
        int16_t from, to;
    } drawn[GUI_STATUS_ENTRY_COUNT * 2] = {};
    // Number of valid spans in drawn. Paint sets it to 0 before the icons draw, since spans of an
    // earlier paint would push the clock away from columns that are free now.
    uint32_t drawn_count = 0;
};

State g;
GUI_StatusBarObserver* g_observer = nullptr;

void Observe(const char* call, uint32_t value) {
    if (g_observer != nullptr) g_observer(call, value);
}

// Null when there is no bar, so callers test the result before touching entries.
Record* Rec() { return g.window != nullptr ? static_cast<Record*>(g.window->user_data) : nullptr; }

bool DbLoaded() { return DB_IsLoaded(kUiDb); }
uint32_t DbParam(uint32_t id) { return DB_ReadParam(nullptr, id, 0, 0, 1, 0, 0); }

// ---- the current radio view record (icons draw nothing without one)
bool HaveRecord(uint8_t* index) {
    // On failure index is left as it was, so callers must not use it unless the answer is true.
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r == nullptr || r->data == nullptr) return false;
    *index = UIMMI_GetCurrentRecordIndex();
    return true;
}

// Draws an icon's text and notes the columns it takes.
void DrawIconText(Pw_GC* gc, int32_t x, int32_t y, uint32_t style, const char* text) {
    GUI_SetGcFontForStyle(gc, style);
    GUI_DrawText(gc, x, y, text);
    const int32_t w = UIMMI_TextWidthInStyle(gc->window, style, text);
    // Spans are half-open: text of width 8 at x 20 is noted as 20 to 28, and column 28 is free. A
    // text without width is not noted, and a full table drops further spans instead of writing
    // past its end.
    if (w > 0 && g.drawn_count < sizeof g.drawn / sizeof g.drawn[0]) {
        g.drawn[g.drawn_count++] = {static_cast<int16_t>(x), static_cast<int16_t>(x + w)};
    }
}
void Draw(Pw_GC* gc, uint32_t slot, uint32_t style, const char* text) {
    int16_t x = 0;
    int16_t y = 0;
    GUI_GetStatusSlotGeometry(slot, &x, &y);
    DrawIconText(gc, x, y, style, text);
}
void DrawAt(Pw_GC* gc, Pos p, uint32_t style, const char* text) { DrawIconText(gc, p.x, p.y, style, text); }
void DrawGlyph(Pw_GC* gc, uint32_t slot, uint8_t glyph) {
    const char text[2] = {static_cast<char>(glyph), '\0'};
    Draw(gc, slot, GUI_STATUS_ICON_STYLE, text);
}
// Right-aligned in the slot's width.
void DrawRight(Pw_GC* gc, uint32_t slot, uint32_t style, const char* text) {
    // With the slot at x 100 and 30 wide, a text 22 wide starts at 108. A text wider than its slot
    // starts to the left of the slot and can run into the neighbour.
    int16_t x = 0;
    int16_t y = 0;
    GUI_GetStatusSlotGeometry(slot, &x, &y);
    const int32_t w = UIMMI_TextWidthInStyle(gc->window, style, text);
    DrawIconText(gc, x + static_cast<int32_t>(g.widths[slot]) - w, y, style, text);
}
void Colour(Pw_GC* gc, Pw_ColourIndex c) {
    // On a monochrome display the colour set by Paint stays in force, so the icons must remain
    // readable by glyph alone.
    if (HAL_IsColourDisplay()) gc->colour = &Pw_Palette[c];
}

// ---- live conditions shared by the blink predicates
bool Slot16Glyph(char* glyph) {
    // Nothing shows until the notice has been seen. After that the flag picks the glyph, and the
    // option belonging to that glyph must allow it. The glyph is written only when the answer is
    // true.
    if (UIMMI_GetCurNoticeSeen21() == 0) return false;
    const bool flag = UIMMI_GetCurNoticeFlag21() != 0;
    if (flag && g.slot16_opt_b != 0) {
        *glyph = ')';
        return true;
    }
    if (!flag && g.slot16_opt_c != 0) {
        *glyph = '(';
        return true;
    }
    return false;
}
bool Slot17Glyph(uint8_t* glyph) {
    uint8_t i = 0;
    // Flag A decides whether there is a mark, and flag B which one: 155 under option e, or 156
    // under option f. A mark whose option is off is not replaced by the other one.
    if (!HaveRecord(&i) || UIMMI_GetC65FlagA(i) == 0) return false;
    if (UIMMI_GetC65FlagB(i) != 0) {
        if (g.slot17_opt_e == 0) return false;
        *glyph = 155;
        return true;
    }
    if (g.slot17_opt_f == 0) return false;
    *glyph = 156;
    return true;
}
bool Cond5() { return g.slot5_flag != 0; }
bool Cond9() { return g.slot9_flag != 0; }
bool Cond15() { return g.slot15_flag != 0 && UIMMI_IsDisplayModeStateA() != 0; }
bool Cond16() {
    char c = 0;
    return Slot16Glyph(&c);
}
bool Cond17() {
    uint8_t c = 0;
    return Slot17Glyph(&c);
}

// Slot 9 alternates with icon 16 when both want the same place: this one draws in phase 1 and
// Blink16 in phase 0. Without a rival it is steady. Blink15 does the same for layouts whose
// stretch slot is 15.
bool Blink9() { return g.stretch_slot == 9 && Cond16() ? g.blink != 0 : true; }
bool Blink15() { return g.stretch_slot == 15 && Cond16() ? g.blink != 0 : true; }
// Steady when the icon that owns the stretch slot has nothing to show, otherwise visible in phase
// 0, the opposite of Blink9 and Blink15. Changing the phase in one of the three makes two glyphs
// draw over each other.
bool Blink16() {
    if (!Cond16()) return false;
    if (g.stretch_slot == 9 && !Cond9()) return true;
    if (g.stretch_slot == 15 && !Cond15()) return true;
    return g.blink == 0;
}
// Pairs with Blink5 at their shared place. With both conditions true, 17 shows in phase 1 and 5 in
// phase 0; with one true, that icon is steady.
bool Blink17() { return Cond5() ? g.blink != 0 : Cond17(); }
bool Blink5() { return Cond17() ? g.blink == 0 : Cond5(); }

// ---- icon operations
void NoUpdate(void*) {}
void FreeState(void* state) {
    // Simple icons are added with a null state, so the shared release operation has to accept it.
    if (state != nullptr) OS_Free(state);
}

// Test rule "mod 3 = 2": the icon shows when the test value is 2 modulo 3.
bool TestShows(uint32_t test) { return test % 3 == 2; }

// slot 1: signal strength
void DrawSignal(void*, Pw_GC* gc, uint32_t test) {
    if (test != 0) {
        // The last digit of the test value picks the picture: 0 to 7 give glyphs '1' to '8', 8
        // gives the number and 9 leaves the slot empty. A test value of 13 therefore shows glyph
        // '4'.
        const uint32_t v = test % 10;
        if (v < 8) {
            const char glyph[2] = {static_cast<char>('1' + v), '\0'};
            DrawRight(gc, 1, GUI_STATUS_ICON_STYLE, glyph);
        } else if (v == 8) {
            DrawRight(gc, 1, kStyleNumbers, "-120");
        }
        return;
    }
    uint8_t i = 0;
    if (!HaveRecord(&i) || g.suppressed != 0 || UIMMI_GetActiveEntryValue(i) == 5) return;
    int16_t level = 0;
    uint16_t quality = 0;
    uint8_t digital = 0;
    UIMMI_GetSmoothedEntryLevel(i, &level, nullptr, 0, &quality, &digital);
    if (g.numeric != 0) {
        char text[8] = {};
        // The slot is measured for "-144", four characters. A longer number is dropped because,
        // being right-aligned, it would spread into the slot on the left. Levels below -140 are
        // left blank.
        if (level >= -140 && std::snprintf(text, sizeof text, "%d", level) <= 4) DrawRight(gc, 1, kStyleNumbers, text);
        return;
    }
    // The bars stand at the right of the slot, as the numeric level does:
    // the mode mark of slot 11, which has no width of its own, draws at the
    // slot's left.
    const uint32_t bars = GUI_SignalBars(level, quality, digital);
    const char glyph[2] = {static_cast<char>('0' + bars), '\0'};
    if (bars != 0) DrawRight(gc, 1, GUI_STATUS_ICON_STYLE, glyph);
}

// slot 2: hold/notice mark
void DrawHold(void*, Pw_GC* gc, uint32_t test) {
    uint8_t glyph = 0;
    if (test != 0) {
        constexpr uint8_t kTest[4] = {153, 154, 'c', 'b'};
        glyph = kTest[test % 4];
    } else {
        uint8_t i = 0;
        if (!HaveRecord(&i)) return;
        // Without a hold on free, glyph 153 appears if flag 11 is set and nothing otherwise. With
        // such a hold, 'b' shows when there is no hold code; with a code, flag 11 chooses between
        // 154 and 'c'.
        const bool flag11 = UIMMI_GetNoticeFlag11(i) != 0;
        if (UIMMI_AnyHoldOnFree() == 0) {
            if (flag11) glyph = 153;
        } else if (UIMMI_AnyHoldCode() == 0) {
            glyph = 'b';
        } else {
            glyph = flag11 ? 154 : 'c';
        }
    }
    if (glyph == 0) return;
    Colour(gc, Pw_RED);
    DrawGlyph(gc, 2, glyph);
}

// Slots 3, 6 and 8 have no condition of their own: adding or removing the entry is what switches
// them, and the test value is ignored.
void DrawSlot3(void*, Pw_GC* gc, uint32_t) { DrawGlyph(gc, 3, 'e'); }
void DrawSlot6(void*, Pw_GC* gc, uint32_t) { DrawGlyph(gc, 6, 'l'); }
void DrawSlot8(void*, Pw_GC* gc, uint32_t) { DrawGlyph(gc, 8, 'k'); }
void DrawSlot5(void*, Pw_GC* gc, uint32_t test) {
    if (test != 0 ? TestShows(test) : Blink5()) DrawAt(gc, g.slot5_pos, GUI_STATUS_ICON_STYLE, "m");
}
void DrawSlot15(void*, Pw_GC* gc, uint32_t test) {
    if (test != 0 ? TestShows(test) : (Cond15() && Blink15())) Draw(gc, 15, GUI_STATUS_ICON_STYLE, "!");
}

// slot 4: call activity
struct CallState {
    // Phases 0 to 3 are the animation steps, 4 is the blinking first glyph, 5 is the fixed 'I' and
    // 6 is blank. A set variant_v overrides the phase with a fixed 'v', and UpdateCall then leaves
    // the state alone. The timer is created when the animation first starts.
    OS_Timer* timer;
    uint32_t phase;  // 0..6
    uint8_t variant_v;
};

// Looks the state up through the entries instead of carrying a pointer, so a step that arrives
// after the icon was removed finds nothing to change. Phases above 3 are left alone, so a late
// step cannot restart an animation that UpdateCall has ended. Phase 3 wraps to 0.
void CallStep(void*) {
    Record* r = Rec();
    if (r == nullptr) return;
    for (GUI_StatusIconEntry& e : r->entries) {
        if (e.slot != 4 || e.state == nullptr) continue;
        auto* s = static_cast<CallState*>(e.state);
        if (s->phase <= 3) s->phase = (s->phase + 1) % 4;
    }
    GUI_RepaintStatusBar();
}
// Only posts the step, so that the phase and the entries are changed in the UIMMI engine task and
// not in the timer callback.
void OnCallTimer() { OS_PostCall(OS_TASK_UIMMI_ENGINE, CallStep); }

void UpdateCall(void* state) {
    auto* s = static_cast<CallState*>(state);
    if (s == nullptr || s->variant_v != 0) return;
    // The early returns keep the phase, the timer and the suppression as they were when the record
    // or the talker kind cannot be read.
    uint8_t i = 0;
    if (!HaveRecord(&i)) return;
    uint32_t kind = 0;
    if (!UIMMI_GetTalkerKindOf(i, &kind)) return;
    // The order is a priority: an active mode 1 view blanks the icon even if the notice flag is
    // set, and the notice flag wins over the talker kind. Kind 3 with neither of them is the
    // animated case.
    if (UIMMI_IsMode1ViewActive(i)) {
        s->phase = 6;
    } else if (UIMMI_GetMode1NoticeFlag19(i) != 0) {
        s->phase = 5;
    } else if (kind != 3) {
        s->phase = 4;
    } else {
        // The animation starts only on entry from a fixed phase. Without this test each update
        // would throw the icon back to phase 0 and restart the timer. A timer that is still valid
        // is used again.
        if (s->phase > 3) {
            s->phase = 0;
            if (s->timer == nullptr || !OS_TimerIsValid(s->timer)) s->timer = OS_TimerCreate(OnCallTimer);
            OS_TimerStartPeriodic(s->timer, GUI_CALL_ICON_STEP_MS);
        }
        g.suppressed = UIMMI_GetRecordMode(i) == 0 ? 1 : 0;
    }
    // Leaving the animation stops the timer but keeps it for the next start, and lets the signal
    // level show again.
    if (s->phase > 3) {
        if (s->timer != nullptr) OS_TimerStop(s->timer);
        g.suppressed = 0;
    }
}

void DrawCall(void* state, Pw_GC* gc, uint32_t test) {
    const auto* s = static_cast<const CallState*>(state);
    if (test != 0) {
        // System type 1 cycles through 'I' and 'A' to 'D'; other types go on to 'H' and then 'v'.
        // A test value of 7 gives 'B' on type 1 (7 % 5 = 2) and 'G' elsewhere.
        const uint32_t v = test % (UIMMI_GetSystemType() == 1 ? 5 : 10);
        uint8_t glyph = 'I';
        if (v >= 1 && v <= 8) glyph = static_cast<uint8_t>('A' + v - 1);
        if (v == 9) glyph = 'v';
        DrawGlyph(gc, 4, glyph);
        return;
    }
    if (s == nullptr) return;
    if (s->variant_v != 0) {
        DrawGlyph(gc, 4, 'v');
        return;
    }
    uint8_t i = 0;
    uint8_t byte_b = 0;
    if (!HaveRecord(&i) || !UIMMI_GetCallByteBOf(i, &byte_b)) return;
    const bool digital = byte_b != 0;
    // The digital glyphs follow the analogue ones by four places: phase 2 draws 'G' for a digital
    // call and 'C' for an analogue one.
    const uint8_t first = digital ? 'E' : 'A';
    switch (s->phase) {
        case 0: case 1: case 2: case 3:
            DrawGlyph(gc, 4, static_cast<uint8_t>(first + s->phase));
            break;
        case 4:
            if (g.blink != 0) {
                Colour(gc, Pw_GREEN);
                DrawGlyph(gc, 4, first);
            }
            break;
        case 5: DrawGlyph(gc, 4, 'I'); break;
        case 6: break;
        default:
            if (digital) {
                SYSERR_Report(kErrCallPhaseDigital, SYSERR_HERE(), s->phase, 0);
            } else {
                SYSERR_Report(kErrCallPhaseAnalog, SYSERR_HERE(), s->phase, 0);
            }
            break;
    }
}

// The state goes in a call-message so that a timer step already queued
// still finds it.
void FreeCallState(void* payload) {
    // The payload holds a pointer to the state, not the state itself, hence the double
    // indirection. The timer has to be deleted before its owner is freed.
    CallState* s = *static_cast<CallState**>(payload);
    if (s == nullptr) return;
    if (s->timer != nullptr) OS_TimerDelete(&s->timer);
    OS_Free(s);
}
void ReleaseCall(void* state) {
    // Done before the null test, so the signal level returns even when the state could not be
    // allocated.
    g.suppressed = 0;
    if (state == nullptr) return;
    auto* s = static_cast<CallState*>(state);
    // The timer is stopped at once, while the memory goes later through FreeCallState. Callers
    // must treat the state as gone as soon as this returns.
    if (s->timer != nullptr) OS_TimerStop(s->timer);
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, FreeCallState, sizeof(CallState*));
    std::memcpy(p, &s, sizeof s);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

// slot 7: view mark, and slot 18 (Bluetooth) at the same place
char Slot7Glyph() {
    // 'q' has priority over 'n'; a space stands for no mark.
    if (UIMMI_IsNotViewState4() && UIMMI_AnyC94Clear()) return 'q';
    if (UISCR_IsSlot7MarkShown() != 0) return 'n';
    return ' ';
}
// The glyph is sampled by UpdateView and not at paint time, so a changed condition becomes visible
// after the next update of slot 7. A freshly zeroed state counts as blank, like a space.
struct ViewState {
    char glyph;
};
void UpdateView(void* state) {
    if (state != nullptr) static_cast<ViewState*>(state)->glyph = Slot7Glyph();
}
void DrawView(void* state, Pw_GC* gc, uint32_t test) {
    if (test != 0) {
        if (test % 3 != 2) DrawAt(gc, g.slot7_pos, GUI_STATUS_ICON_STYLE, test % 3 == 0 ? "n" : "q");
        return;
    }
    const auto* s = static_cast<const ViewState*>(state);
    // With Bluetooth status 1 the place belongs to the blinking 'Y', so the view mark stays away
    // in both blink phases.
    if (s == nullptr || s->glyph == ' ' || s->glyph == '\0' || UIMMI_BtGetStatus() == 1) return;
    const char text[2] = {s->glyph, '\0'};
    DrawAt(gc, g.slot7_pos, GUI_STATUS_ICON_STYLE, text);
}
// Lets DrawBt see whether the shared place is taken. It reads the glyph stored in entry 7, so it
// answers false when that icon has not been added.
bool Slot7ShowsGlyph() {
    const GUI_StatusIconEntry* found = nullptr;
    if (Record* r = Rec()) {
        for (const GUI_StatusIconEntry& e : r->entries) {
            if (e.slot == 7) found = &e;
        }
    }
    if (found == nullptr || found->state == nullptr) return false;
    const char c = static_cast<const ViewState*>(found->state)->glyph;
    return c != ' ' && c != '\0';
}
void DrawBt(void*, Pw_GC* gc, uint32_t test) {
    bool show = false;
    if (test != 0) {
        show = TestShows(test);
    } else {
        const uint32_t status = UIMMI_BtGetStatus();
        // Status 1 blinks and takes the place from the view mark; status 2 is steady but gives way
        // to a view mark.
        show = (status == 1 && g.blink != 0) || (status == 2 && !Slot7ShowsGlyph());
    }
    if (show) DrawAt(gc, g.slot7_pos, GUI_STATUS_ICON_STYLE, "Y");
}

// slot 9: letter code
void DrawLetters(void*, Pw_GC* gc, uint32_t test) {
    uint32_t value = 0;
    if (test != 0) {
        if (!TestShows(test)) return;
        value = 38;
    } else {
        if (!Blink9()) return;
        uint8_t i = 0;
        if (!HaveRecord(&i)) return;
        // During a call the code is the talker's, or the party's while the talker is unknown.
        // Outside a call the alternative half is preferred and the identity's low byte is the
        // fallback.
        if (UIMMI_IsCurCallActive()) {
            value = UIMMI_IsCurTalkerKnown() ? UIMMI_GetTalkerHalf(i) : UIMMI_GetPartyHalf(i);
        } else {
            uint8_t low = 0;
            if (UIMMI_GetAltHalf(i, &low) != 0) {
                value = low;
            } else if (UIMMI_GetIdentityLow(i, &low)) {
                value = low;
            }
        }
    }
    char text[4] = {};
    GUI_FormatLetterCode(value, text);
    DrawRight(gc, 9, kStyleNumbers, text);
}

// slot 10: engine text
void DrawEngineText(void*, Pw_GC* gc, uint32_t test) {
    char text[6] = {};
    if (test != 0) {
        // Copies the five characters without a terminator; the zeroed sixth byte of text ends the
        // string.
        std::memcpy(text, "4095A", 5);
    } else {
        uint8_t i = 0;
        if (!HaveRecord(&i) || UIMMI_GetActiveEntryValue(i) != 1) return;
        bool show = false;
        // With a notice pending the text blinks, except in view state 4, where it is steady. With
        // none pending it is steady, and hidden for entry class 1.
        if (UISCR_IsNoticePending() != 0) {
            show = g.blink != 0 || !UIMMI_IsNotViewState4();
        } else {
            show = UIMMI_GetRecordEntryClass(i) != 1;
        }
        if (!show) return;
        UIMMI_CopyEngineText(text, sizeof text);
    }
    DrawRight(gc, 10, kStyleNumbers, text);
}

// slot 11: mode mark
void DrawMode(void*, Pw_GC* gc, uint32_t test) {
    uint8_t glyph = 'J';
    // Slot 11 has zero width, so GUI_LayoutStatusBar gives it the same x as slot 1, which follows
    // it in the lists that hold it. In numeric mode the mark is shifted to the right from there.
    bool shifted = g.numeric != 0;
    if (test != 0) {
        switch (test % 10) {
            case 1: glyph = 161; break;
            case 2: glyph = 'K'; break;
            case 3: glyph = 'M'; break;
            case 4: glyph = 'L'; break;
            case 8: shifted = true; break;
            case 9: glyph = 'N'; break;
            default: break;
        }
    } else {
        if (UIMMI_GetSystemType() != 1) return;
        uint8_t i = 0;
        if (!HaveRecord(&i)) return;
        switch (UIMMI_GetActiveEntryValue(i)) {
            case 2: glyph = 'K'; break;
            case 3: glyph = 'M'; break;
            case 4: glyph = 'L'; break;
            case 5: glyph = 'N'; break;
            default: break;
        }
        // Entry class 1 makes the mark blink, except in view state 4. This returns before anything
        // is drawn, so the hidden phase leaves no span and the clock may use those columns.
        if (UIMMI_GetRecordEntryClass(i) == 1 && UIMMI_IsNotViewState4() && g.blink == 0) return;
    }
    int16_t x = 0;
    int16_t y = 0;
    GUI_GetStatusSlotGeometry(11, &x, &y);
    if (shifted) x = static_cast<int16_t>(x + UIMMI_GetThemeValueM(gc->window) - 2);
    const char text[2] = {static_cast<char>(glyph), '\0'};
    DrawIconText(gc, x, y, GUI_STATUS_ICON_STYLE, text);
}

// slot 12: label
void DrawLabel(void*, Pw_GC* gc, uint32_t) {
    char text[37] = {};
    UIMMI_GetText(kTextLabel12, text, sizeof text);
    Colour(gc, Pw_GREEN);
    Draw(gc, 12, kStyleLabel, text);
}

// slot 13: battery
struct BatteryState {
    // updates counts the calls of UpdateBattery; only its parity matters, so wrapping from 255 to
    // 0 keeps the alternation intact.
    uint8_t glyph;  // 0 = blank
    uint8_t updates;
};
void UpdateBattery(void* state) {
    auto* s = static_cast<BatteryState*>(state);
    if (s == nullptr) return;
    uint8_t glyph = 0;
    if (UIMMI_GetBatteryAlertFlag() != 0) {
        const uint8_t inhibit = UIMMI_GetBatteryInhibitFlag();
        // Values 0 to 4 map to glyphs 144 to 148, and larger ones to 149. The source flag, tested
        // next, replaces the result with 150.
        glyph = static_cast<uint8_t>(inhibit <= 4 ? 144 + inhibit : 149);
    }
    if (UIMMI_GetBatterySourceFlag() != 0) glyph = 150;
    ++s->updates;
    // While the valid flag is 0, each second update shows 152 in place of the computed glyph. The
    // first update of a new state counts to 1 and so shows the computed one.
    if (UIMMI_GetBatteryValidFlag() == 0 && (s->updates & 1) == 0) glyph = 152;
    s->glyph = glyph;
}
void DrawBattery(void* state, Pw_GC* gc, uint32_t test) {
    const bool colour = HAL_IsColourDisplay();
    uint8_t glyph = 0;
    if (test != 0) {
        // Colour displays cycle through 145 to 149. Monochrome ones run from 144 to 150 and then
        // jump to 152, so a test value of 7 draws 152.
        if (colour) {
            glyph = static_cast<uint8_t>(145 + test % 5);
        } else {
            const uint32_t v = test % 8;
            glyph = static_cast<uint8_t>(v == 7 ? 152 : 144 + v);
        }
    } else {
        const auto* s = static_cast<const BatteryState*>(state);
        if (s == nullptr || s->glyph == 0) return;
        glyph = s->glyph;
    }
    // On a colour display glyph 144 is drawn first in the text colour and the state's glyph goes
    // over it at the same place: 145 in red, 146 to 149 in green, others in the text colour. The
    // order matters, as the second glyph has to end up on top.
    if (colour) {
        const Pw_Colour* fg = gc->colour;
        DrawGlyph(gc, 13, 144);
        gc->colour = fg;
        if (glyph == 145) Colour(gc, Pw_RED);
        if (glyph >= 146 && glyph <= 149) Colour(gc, Pw_GREEN);
    }
    DrawGlyph(gc, 13, glyph);
}

// slot 14: call/alert mark
struct AlertState {
    char glyph;
};
void UpdateAlert(void* state) {
    auto* s = static_cast<AlertState*>(state);
    if (s == nullptr) return;
    // Set to blank first, so that losing the record clears an older mark instead of leaving it on
    // the bar.
    s->glyph = ' ';
    uint8_t i = 0;
    if (!HaveRecord(&i)) return;
    if (UIMMI_IsCurActivity2IfOption()) {
        s->glyph = 'Q';
        return;
    }
    // Either the status byte or notice flag 2 counts as set. Then a dual swap value of 1 gives 'T'
    // and other values 'P'; with nothing set, a nonzero swap value gives 'R'. The activity test
    // above has priority over both.
    const bool set = UIMMI_GetStatusByte(i) != 0 ? true : UIMMI_GetNoticeFlag2(i) != 0;
    const uint8_t d = UIMMI_GetDualSwapShown();
    if (set) {
        s->glyph = d == 1 ? 'T' : 'P';
    } else if (d != 0) {
        s->glyph = 'R';
    }
}
void DrawAlert(void* state, Pw_GC* gc, uint32_t test) {
    char glyph = ' ';
    if (test != 0) {
        constexpr char kTest[9] = {'Q', 'U', 'R', 'P', 'T', 'S', 'V', 'X', 'W'};
        glyph = kTest[test % 9];
    } else {
        const auto* s = static_cast<const AlertState*>(state);
        if (s == nullptr || s->glyph == ' ') return;
        glyph = s->glyph;
        uint8_t i = 0;
        // The mark blinks for preset word 1 in record mode 2 and is steady otherwise. A missing
        // record does not hide the stored glyph.
        if (HaveRecord(&i) && UIMMI_GetPresetWord(i) == 1 && UIMMI_GetRecordMode(i) == 2 && g.blink == 0) return;
    }
    const char text[2] = {glyph, '\0'};
    Draw(gc, 14, GUI_STATUS_ICON_STYLE, text);
}

// slots 16 and 17
void DrawSlot16(void*, Pw_GC* gc, uint32_t test) {
    char glyph = 0;
    if (test != 0) {
        if (test % 3 == 2) return;
        glyph = test % 3 == 1 ? '(' : ')';
    } else {
        // The glyph test must come first, as it fills in glyph; the blink test then decides
        // whether this phase belongs to the icon.
        if (!Slot16Glyph(&glyph) || !Blink16()) return;
    }
    const char text[2] = {glyph, '\0'};
    DrawAt(gc, g.stretch_pos, GUI_STATUS_ICON_STYLE, text);
}
void DrawSlot17(void*, Pw_GC* gc, uint32_t test) {
    uint8_t glyph = 0;
    if (test != 0) {
        if (test % 3 == 2) return;
        glyph = test % 3 == 0 ? 155 : 156;
    } else {
        if (!Slot17Glyph(&glyph) || !Blink17()) return;
    }
    Colour(gc, glyph == 155 ? Pw_GREEN : Pw_RED);
    const char text[2] = {static_cast<char>(glyph), '\0'};
    DrawAt(gc, g.slot5_pos, GUI_STATUS_ICON_STYLE, text);
}

// Each table gives draw, update and release, in that order. The call icon needs a release of its
// own because its state owns a timer; the others can be freed directly.
constexpr GUI_StatusIconOps kSignalOps = {DrawSignal, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kHoldOps = {DrawHold, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kSlot3Ops = {DrawSlot3, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kCallOps = {DrawCall, UpdateCall, ReleaseCall};
constexpr GUI_StatusIconOps kSlot5Ops = {DrawSlot5, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kSlot6Ops = {DrawSlot6, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kViewOps = {DrawView, UpdateView, FreeState};
constexpr GUI_StatusIconOps kSlot8Ops = {DrawSlot8, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kLettersOps = {DrawLetters, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kEngineTextOps = {DrawEngineText, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kModeOps = {DrawMode, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kLabelOps = {DrawLabel, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kBatteryOps = {DrawBattery, UpdateBattery, FreeState};
constexpr GUI_StatusIconOps kAlertOps = {DrawAlert, UpdateAlert, FreeState};
constexpr GUI_StatusIconOps kSlot15Ops = {DrawSlot15, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kSlot16Ops = {DrawSlot16, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kSlot17Ops = {DrawSlot17, NoUpdate, FreeState};
constexpr GUI_StatusIconOps kBtOps = {DrawBt, NoUpdate, FreeState};

// Zeroed memory, or null when the heap is exhausted. The icon operations accept a null state, so
// an icon without one is still added but draws nothing outside the test display. GUI_StatusIconAdd
// takes over the ownership.
template <typename T>
T* NewState() {
    void* p = OS_Malloc(sizeof(T));
    if (p != nullptr) std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

void AddCall(uint32_t mode, uint8_t variant_v) {
    auto* s = NewState<CallState>();
    if (s != nullptr) {
        // Phase 5 is a fixed phase, so the first update can enter the animation and create the
        // timer. Both fields must be set before the icon is added, since the update runs inside
        // that call.
        s->phase = 5;
        s->variant_v = variant_v;
    }
    GUI_StatusIconAdd(4, s, &kCallOps, mode);  // the update runs as it is added
}

// The clock's place among the icons drawn so far: centred in the bar when
// no icon is in the way, else the free stretch nearest the centre that
// holds it with a column to spare on each side; none when no stretch does.
bool ClockColumn(int32_t width, int32_t* x) {
    if (g.window == nullptr || width <= 0) return false;
    const int32_t bar = g.window->width;
    const auto clear = [](int32_t from, int32_t to) {
        for (uint32_t i = 0; i < g.drawn_count; ++i) {
            // Keeps one free column on both sides. With an icon on 50 to 60 and a clock 20 wide,
            // the nearest starts are 29, which leaves column 49 free, and 61, which leaves column
            // 60 free.
            if (g.drawn[i].from < to + 1 && from - 1 < g.drawn[i].to) return false;
        }
        return true;
    };
    const int32_t centre = (bar - width) / 2;
    int32_t best = -1, best_off = 0;
    for (int32_t at = 0; at + width <= bar; ++at) {
        const int32_t off = at > centre ? at - centre : centre - at;
        // The search runs from left to right and replaces the best place only for a smaller
        // distance, so of two equally near places the left one stays. In a bar 128 wide the centre
        // start for width 20 is 54; with an icon on 50 to 60, 61 (distance 7) beats 29 (distance
        // 25).
        if (!clear(at, at + width) || (best >= 0 && off >= best_off)) continue;
        best = at;
        best_off = off;
    }
    if (best < 0) return false;
    *x = best;
    return true;
}

// The displayed time of the MMI's clock ("H:MM" in the time format), placed
// by ClockColumn on the icons' baseline, once the clock has been set by its
// reports.
void DrawClock(Pw_GC* gc) {
    if (GEO_IsClockSet() == 0 || g.window == nullptr) return;
    const GEO_ClockTime t = GEO_GetDisplayTime();
    char text[8];
    // The remainders limit both fields to two digits, so the longest text is five characters and
    // fits the buffer. Hour 9 and minute 5 give "9:05".
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(t.hour % 100), static_cast<unsigned>(t.minute % 100));
    const int32_t w = UIMMI_TextWidthInStyle(gc->window, GUI_STATUS_CLOCK_STYLE, text);
    const int16_t baseline = static_cast<int16_t>(UIMMI_GetThemeValueC(g.window) +
                                                  UIMMI_GetStyleAscent(g.window, GUI_STATUS_CLOCK_STYLE));
    int32_t x = 0;
    if (!ClockColumn(w, &x)) return;
    GUI_SetGcFontForStyle(gc, GUI_STATUS_CLOCK_STYLE);
    GUI_DrawText(gc, x, baseline, text);
}

// ---- window
void Paint(Pw_GC* gc) {
    // The clock is drawn last because ClockColumn needs the spans of the icons of this same paint.
    // The span count is therefore reset after clearing and before the first icon draws.
    Record* r = Rec();
    if (r == nullptr || gc == nullptr) return;
    gc->colour = r->base.background;
    GUI_ClearWindow(gc);
    g.drawn_count = 0;
    const uint32_t test = UISCR_GetStatusBarTestValue();
    uint8_t i = 0;
    // While the record has a selection other than 255, only the slots listed in kDrawn are
    // painted. The other entries stay in the record with their state and return once the selection
    // ends.
    const bool selection = HaveRecord(&i) && UIMMI_GetRecordSelection(i) != 255;
    for (const GUI_StatusIconEntry& e : r->entries) {
        if (e.slot == 0 || e.ops == nullptr || e.ops->draw == nullptr) continue;
        if (selection) {
            constexpr uint32_t kDrawn[] = {2, 5, 6, 7, 13, 16, 17, 18};
            bool drawn = false;
            for (uint32_t s : kDrawn) drawn = drawn || s == e.slot;
            if (!drawn) continue;
        }
        // Set again for each icon, because some of them change the colour and would otherwise tint
        // those that follow.
        gc->colour = r->base.text_colour;
        e.ops->draw(e.state, gc, test);
    }
    if (test == 0) {
        gc->colour = r->base.text_colour;
        DrawClock(gc);
    }
}

// Releases every icon's state and forgets the window (its storage goes back
// to whoever destroys it).
void ForgetWindow() {
    // Makes a second call harmless: GUI_DestroyStatusBar calls this after the destroyed event may
    // already have done the work.
    if (g.window == nullptr) return;
    Record* r = Rec();
    if (r == nullptr) {
        SYSERR_Report(kErrDestroyWithoutRecord, SYSERR_HERE(), 0, 0);
    } else {
        for (GUI_StatusIconEntry& e : r->entries) {
            // The release must run before the entry is cleared, as the entry holds the state
            // pointer and the operations. The record has to be still readable here, so this comes
            // before the widget window is given back.
            if (e.slot != 0 && e.ops != nullptr && e.ops->release != nullptr) e.ops->release(e.state);
            e = GUI_StatusIconEntry{};
        }
    }
    g.window = nullptr;
}

int HandleEvent(Pw_Event* event) {
    // Reacts only to the destruction of the bar's own window; other events are answered 0, as not
    // handled.
    if (event == nullptr || event->kind != Pw_EV_DESTROYED || event->window != g.window) return 0;
    ForgetWindow();
    return 1;
}

void OnBlinkTimer() {
    g.blink = g.blink != 0 ? 0 : 1;
    GUI_RequestStatusBarBlink();
}
void OnPulseTimer() { GUI_RequestStatusBarRefresh(14); }

uint32_t Width(Pw_Window* w, uint32_t style, const char* text) {
    const int32_t v = UIMMI_TextWidthInStyle(w, style, text);
    // A negative measurement becomes 0, since as an unsigned number it would turn into a huge
    // width and wreck the layout.
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}
uint32_t InkWidth(Pw_Window* w, uint32_t style, const char* text) {
    const int32_t v = UIMMI_TextInkWidthInStyle(w, style, text);
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

// Reserves room by sample texts, so that places do not jump as the contents change. The results
// are good for the current window and fonts; GUI_RelayoutStatusBar measures again before it lays
// out.
void MeasureWidths() {
    Pw_Window* w = g.window;
    if (w == nullptr) return;
    const uint32_t s = GUI_STATUS_ICON_STYLE;
    const char c150[2] = {static_cast<char>(150), 0};
    const char c155[2] = {static_cast<char>(155), 0};
    const char c156[2] = {static_cast<char>(156), 0};
    g.widths[0] = 0;
    g.widths[1] = Width(w, kStyleNumbers, "-144");
    g.widths[2] = Width(w, s, "b");
    g.widths[3] = Width(w, s, "e");
    g.widths[4] = Width(w, s, "h");
    g.widths[5] = Width(w, s, "m");
    g.widths[6] = Width(w, s, "l");
    g.widths[7] = Width(w, s, "n");
    g.widths[8] = Width(w, s, "k");
    g.widths[9] = Width(w, kStyleNumbers, "AW");
    // Room for the five characters of the engine text.
    g.widths[10] = 5 * Width(w, kStyleNumbers, "4");
    g.widths[11] = 0;
    g.widths[12] = Width(w, kStyleLabel, "WW");
    g.widths[13] = Width(w, s, c150);
    g.widths[14] = Width(w, 0, "V");
    g.widths[15] = Width(w, s, "!");
    g.widths[16] = Width(w, s, "(");
    const uint32_t w155 = InkWidth(w, s, c155);
    const uint32_t w156 = InkWidth(w, s, c156);
    // Both marks of icon 17 draw at one place, so the wider one sets the width.
    g.widths[17] = w155 > w156 ? w155 : w156;
    g.widths[18] = InkWidth(w, s, "Y");
}

uint32_t Max(uint32_t a, uint32_t b) { return a > b ? a : b; }

void ReadSlot16Options() {
    // Without the database the options keep their earlier values.
    if (!DbLoaded()) return;
    g.slot16_opt_c = DbParam(0x2263C) != 0 ? 1 : 0;
    g.slot16_opt_b = DbParam(0x2263B) != 0 ? 1 : 0;
}

// Icons are painted in the order of their entries, so for a fresh bar the order of these calls is
// the painting order. System type 2 gets just the three icons common to all types here; its others
// come from later calls.
void AddInitialIcons() {
    const uint32_t type = UIMMI_GetSystemType();
    if (type == 1) {
        GUI_ShowSignalIcon(0);
        GUI_SetStatusIcon2();
        GUI_SetStatusIcon11(0);
        GUI_ApplyConventionalIconSet();
    } else if (type != 2) {
        // The signal icon is left out only when the database is loaded and its parameter is 0;
        // with no database it is shown.
        if (!(DbLoaded() && DbParam(0x25303) == 0)) GUI_ShowSignalIcon(0);
        GUI_SetStatusIcon9(0);
        GUI_SetStatusIcon2();
        GUI_SetStatusIcon16(0);
        GUI_SetStatusIcon7(0);
        GUI_SetStatusIcon14();
    }
    GUI_ShowBatteryIcon();
    GUI_SetStatusIcon18();
    GUI_SetStatusIcon17FromOptions();
}

void AddSimple(uint32_t slot, const GUI_StatusIconOps* ops, uint32_t visible) {
    GUI_StatusIconAdd(slot, nullptr, ops, visible != 0 ? GUI_ICON_MODE_REQUESTED : GUI_ICON_MODE_AUTO);
}

}  // namespace

extern "C" {

uint32_t GUI_SignalBars(int16_t level, uint16_t quality, uint8_t digital) {
    if (digital != 0) {
        if (quality == 0) return 0;
        // Quality 12 gives 24 / 25 + 1 = 1 bar, 50 gives 5, and 88 gives 8. From 100 on the
        // formula would give 9 or more, so the result is capped.
        const uint32_t bars = 2u * quality / 25u + 1u;
        return bars > 8 ? 8 : bars;
    }
    if (level < -120) return 0;
    if (level >= -84) return 8;
    // One bar for each 5 units of level: -120 gives 0 / 350 + 1 = 1, -100 gives 1400 / 350 + 1 =
    // 5, and -85 gives 2450 / 350 + 1 = 8. The limits above keep the sum from being negative and
    // the result within 1 to 8.
    return static_cast<uint32_t>((70 * level + 8400) / 350 + 1);
}

void GUI_FormatLetterCode(uint32_t value, char* out) {
    // Only the low byte counts. Values 0 to 25 are single letters, so 2 gives "C"; two-letter
    // codes start over from 0 at value 26, so 38 is formatted as 12.
    const uint32_t v = value & 0xFF;
    if (v < 26) {
        out[0] = static_cast<char>('A' + v);
        out[1] = '\0';
        return;
    }
    UTIL_FormatBase26(v - 26, 2, out, 2);
}

Pw_Window* GUI_CreateStatusBar(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t) {
    // A second call returns the existing bar and ignores its arguments, so there is one bar at a
    // time.
    if (g.window != nullptr) return g.window;
    if (parent == nullptr || parent->display == nullptr) {
        SYSERR_Report(kErrNoDisplay, SYSERR_HERE(), node, 0);
        return nullptr;
    }
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, a, 0);
    GUI_InitWidgetFromNode(&head, node);
    head.background = UIMMI_GetRoleColour(kRoleBackground);
    head.text_colour = UIMMI_GetRoleColour(kRoleText);
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    GUI_GetScreenArea(&x, &y, &width, &height);
    const int16_t h = static_cast<int16_t>(UIMMI_GetStyleLineHeight(parent, GUI_STATUS_ICON_STYLE) +
                                           UIMMI_GetThemeValueC(parent) + UIMMI_GetThemeValueD(parent));
    Pw_Window* w = GUI_CreateWidgetWindow(parent, 0, 0, width, h, &head, sizeof(Record));
    if (w == nullptr) return nullptr;
    // Must be set before the steps below: the relayout, Rec and the icon calls all find the bar
    // through g.window.
    g.window = w;
    GUI_LoadSignalNumericMode();
    if (g.blink_timer == nullptr || !OS_TimerIsValid(g.blink_timer)) g.blink_timer = OS_TimerCreate(OnBlinkTimer);
    OS_TimerStartPeriodic(g.blink_timer, GUI_STATUS_BLINK_MS);
    GUI_RelayoutStatusBar();
    // The entries must be zero before the first icon is added, because a leftover slot number
    // would look like an icon that is already there. The widths and positions are ready by now as
    // well.
    std::memset(Rec()->entries, 0, sizeof Rec()->entries);
    AddInitialIcons();
    GUI_SetWidgetPaint(w, Paint, HandleEvent);
    return w;
}

void GUI_DestroyStatusBar(void) {
    if (g.window == nullptr) return;
    // Kept in a local because the destroyed event clears g.window. The widget window goes last,
    // after ForgetWindow has read the record. The blink timer is not stopped here;
    // GUI_StopStatusBarTimer does that.
    Pw_Window* w = g.window;
    Pw_WindowDestroy(w);  // the destroyed event releases the icons
    ForgetWindow();
    GUI_DestroyWidgetWindow(w);
}

Pw_Window* GUI_GetStatusBarWindow(void) { return g.window; }
void GUI_RaiseStatusBar(void) {
    if (g.window != nullptr) Pw_WindowRaise(g.window);
}
void GUI_HideStatusBar(void) {
    if (g.window != nullptr) Pw_WindowUnmap(g.window);
}
void GUI_MapStatusBar(void) {
    if (g.window != nullptr) Pw_WindowMap(g.window);
}
void GUI_EnableStatusBar(void) { g.enabled = 1; }
// Makes GUI_StatusIconAdd turn new icons away. It neither hides the bar nor removes icons that are
// already on it.
void GUI_DisableStatusBar(void) { g.enabled = 0; }
uint8_t GUI_IsStatusBarEnabled(void) { return g.enabled; }
int16_t GUI_StatusBarHeight(void) { return g.window != nullptr ? g.window->height : 0; }
int16_t GUI_StatusBarWidth(void) { return g.window != nullptr ? g.window->width : 0; }
int16_t GUI_StatusBarBaselineMetric(void) { return g.window != nullptr ? UIMMI_GetThemeValueC(g.window) : 0; }
int16_t GUI_StatusBarMarginMetric(void) { return g.window != nullptr ? UIMMI_GetThemeValueE(g.window) : 0; }
int16_t GUI_StatusBarPaddingMetric(void) { return g.window != nullptr ? UIMMI_GetThemeValueD(g.window) : 2; }

void GUI_RepaintStatusBar(void) { GUI_WidgetRedraw(g.window); }

void GUI_RefreshStatusBar(void) {
    Record* r = Rec();
    // Does nothing unless the window is mapped and a redraw is pending, so it can be called often
    // at little cost.
    if (r == nullptr || g.window->mapped == 0 || r->base.needs_redraw == 0) return;
    // Paint is put in for this one repaint and the window's previous paint function is restored
    // afterwards. The pending flag is cleared before painting, so a redraw asked for during the
    // paint is not lost.
    Pw_PaintFn* marker = g.window->paint;
    g.window->paint = Paint;
    r->base.needs_redraw = 0;
    Pw_WindowRepaint(g.window);
    g.window->paint = marker;
}

void GUI_RelayoutStatusBar(void) {
    Observe("GUI_RelayoutStatusBar", 0);
    if (g.window == nullptr) return;
    // Measuring comes first, as the layout works from g.widths. When only the choice or order of
    // slots changes, GUI_LayoutStatusBar is enough.
    MeasureWidths();
    GUI_LayoutStatusBar();
}

void GUI_LayoutStatusBar(void) {
    if (g.window == nullptr) return;
    // The lists run from left to right, from the battery at the left edge to the signal at the
    // right. Slots 16, 17 and 18 are missing because they borrow the places of the stretch slot,
    // slot 5 and slot 7.
    static constexpr uint32_t kType1Flag[] = {13, 5, 8, 7, 2, 12, 10, 11, 1};
    static constexpr uint32_t kType1[] = {13, 5, 8, 7, 2, 12, 4, 15, 11, 1};
    static constexpr uint32_t kType2[] = {13, 4, 14, 3, 7, 8, 5, 2, 9, 11, 1};
    static constexpr uint32_t kOther[] = {13, 5, 3, 4, 14, 2, 7, 8, 9, 1};
    const uint32_t* list = kOther;
    uint32_t count = sizeof kOther / sizeof kOther[0];
    g.stretch_slot = 9;
    const uint32_t type = UIMMI_GetSystemType();
    if (type == 1 && UIMMI_IsDbFlag26403() != 0) {
        list = kType1Flag;
        count = sizeof kType1Flag / sizeof kType1Flag[0];
        // No slot has the number 0 in the lists, so this layout reserves no width for icon 16.
        g.stretch_slot = 0;
    } else if (type == 1) {
        list = kType1;
        count = sizeof kType1 / sizeof kType1[0];
        g.stretch_slot = 15;
    } else if (type == 2) {
        list = kType2;
        count = sizeof kType2 / sizeof kType2[0];
    }
    const int16_t margin = UIMMI_GetThemeValueE(g.window);
    const int16_t baseline = static_cast<int16_t>(UIMMI_GetThemeValueC(g.window) +
                                                  UIMMI_GetStyleAscent(g.window, GUI_STATUS_ICON_STYLE));
    for (Pos& p : g.slots) p = Pos{0, 32};
    int32_t x = margin;
    uint32_t non_empty = 0;
    int32_t starts[GUI_STATUS_SLOT_COUNT] = {};
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t s = list[k];
        uint32_t advance = g.widths[s];
        // A shared place takes the width of its widest user, so that switching between the icons
        // does not disturb the neighbours. The second pass below must use the same rules, or its
        // count would disagree with non_empty.
        if (s == 7) advance = Max(advance, g.widths[18]);
        if (s != 0 && s == g.stretch_slot) advance = Max(advance, g.widths[16]);
        if (s == 5) advance = Max(advance, g.widths[17]);
        starts[k] = x;
        x += static_cast<int32_t>(advance);
        if (advance != 0) ++non_empty;
    }
    const int32_t room = g.window->width - 2 * margin;
    // When the icons do not fit, spare is 0 and they stay packed from the left margin, running on
    // past the right edge if need be.
    const int32_t spare = room >= x ? room - x : 0;
    uint32_t before = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t s = list[k];
        int32_t shift = 0;
        // Spreads the spare columns evenly over the gaps. With 30 spare and four non-empty slots,
        // the shifts are 0, 10, 20 and 30. A slot without width does not count, so it shares the
        // shift of the next one. The test avoids a division by zero when a single slot has width.
        if (non_empty > 1) shift = spare * static_cast<int32_t>(before) / static_cast<int32_t>(non_empty - 1);
        g.slots[s] = Pos{static_cast<int16_t>(starts[k] + shift), baseline};
        uint32_t advance = g.widths[s];
        if (s == 7) advance = Max(advance, g.widths[18]);
        if (s != 0 && s == g.stretch_slot) advance = Max(advance, g.widths[16]);
        if (s == 5) advance = Max(advance, g.widths[17]);
        if (advance != 0) ++before;
    }
    g.slot7_pos = g.slots[7];
    g.stretch_pos = g.slots[g.stretch_slot];
    g.slot5_pos = g.slots[5];
}

// Switches the system type 1 icons between the two layouts that the same database flag selects in
// GUI_LayoutStatusBar, which is why the layout is run again at the end. It needs a bar, since the
// removals report an error without one.
void GUI_ApplyConventionalIconSet(void) {
    if (UIMMI_IsDbFlag26403() != 0) {
        GUI_SetStatusIcon10(0);
        GUI_ClearStatusIcon4();
        GUI_ClearStatusIcon15();
        GUI_ClearStatusIcon16();
    } else {
        GUI_ClearStatusIcon10();
        if (UIMMI_IsDbFlag2640B() != 0) GUI_SetStatusIcon4(0);
        GUI_SetStatusIcon16(0);
        GUI_SetStatusIcon15(0);
    }
    GUI_LayoutStatusBar();
}

void GUI_StopStatusBarTimer(void) {
    if (g.blink_timer != nullptr && OS_TimerIsValid(g.blink_timer)) OS_TimerDelete(&g.blink_timer);
    // Cleared even when the handle was no longer valid, so that the next GUI_CreateStatusBar makes
    // a new timer.
    g.blink_timer = nullptr;
}

int GUI_GetStatusSlotGeometry(uint32_t slot, int16_t* x, int16_t* y) {
    // An unknown slot leaves x and y untouched; the draw helpers start them at 0 for that reason.
    if (slot >= GUI_STATUS_SLOT_COUNT) return 0;
    if (x != nullptr) *x = g.slots[slot].x;
    if (y != nullptr) *y = g.slots[slot].y;
    return 1;
}
uint32_t GUI_GetStatusSlotWidth(uint32_t slot) { return slot < GUI_STATUS_SLOT_COUNT ? g.widths[slot] : 0; }
uint32_t GUI_GetStatusStretchSlot(void) { return g.stretch_slot; }

uint8_t GUI_GetStatusBlinkPhase(void) { return g.blink; }

int GUI_StatusBarSignal(const OS_Message* msg) {
    if (msg == nullptr || g.window == nullptr) return 0;
    if (msg->number == GUI_MSG_STATUS_REFRESH) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
        // The slot follows the message head in big-endian order, as GUI_RequestStatusBarRefresh
        // writes it. A message too short to carry it is taken as slot 0, which matches no icon, so
        // the bar is just repainted.
        const uint32_t slot = msg->length >= GUI_STATUS_REFRESH_BYTES ? be::Get32(bytes + 8) : 0;
        GUI_StatusIconUpdate(slot);
        GUI_RepaintStatusBar();
        return 1;
    }
    if (msg->number == GUI_MSG_STATUS_BLINK) {
        // A blink changes no icon state, so no update is run.
        GUI_RepaintStatusBar();
        return 1;
    }
    // the shown time changed or is no longer known: repainted, and the
    // screens see the event too
    if (msg->number == GEO_EVENT_CLOCK_REFRESH || msg->number == GEO_EVENT_CLOCK_UNKNOWN) GUI_RepaintStatusBar();
    return 0;
}

// ---- icons

void GUI_StatusIconAdd(uint32_t slot, void* state, const GUI_StatusIconOps* ops, uint32_t mode) {
    // Takes ownership of state on each path that returns: it is either stored or released here.
    // Callers must not use the pointer afterwards without fetching it through GUI_StatusIconState.
    Record* r = Rec();
    if (r == nullptr || g.enabled == 0) {
        if (ops != nullptr && ops->release != nullptr) ops->release(state);
        return;
    }
    for (GUI_StatusIconEntry& e : r->entries) {
        if (e.slot != slot) continue;
        // The icon is already there, so it keeps its old state and only the mode is merged:
        // automatic plus requested becomes both. The new state is then released as surplus.
        if ((mode == GUI_ICON_MODE_AUTO && e.mode == GUI_ICON_MODE_REQUESTED) ||
            (mode == GUI_ICON_MODE_REQUESTED && e.mode == GUI_ICON_MODE_AUTO))
            e.mode = GUI_ICON_MODE_BOTH;
        if (ops != nullptr && ops->release != nullptr) ops->release(state);
        return;
    }
    for (GUI_StatusIconEntry& e : r->entries) {
        if (e.slot != 0) continue;
        e = GUI_StatusIconEntry{slot, state, ops, mode};
        // Run at once, so that the first paint does not show an empty state.
        if (ops != nullptr && ops->update != nullptr) ops->update(state);
        return;
    }
    SYSERR_Fatal(kFatalNoFreeEntry, slot, SYSERR_HERE());
}

void GUI_StatusIconRemove(uint32_t slot) {
    Record* r = Rec();
    if (r == nullptr) {
        SYSERR_Report(kErrRemoveWithoutBar, SYSERR_HERE(), slot, 0);
        return;
    }
    // Free entries carry slot 0, so without this test the loop would match them. Removing a slot
    // that is not present has no effect and is not reported.
    if (slot == 0) return;
    for (GUI_StatusIconEntry& e : r->entries) {
        if (e.slot != slot) continue;
        if (e.ops != nullptr && e.ops->release != nullptr) e.ops->release(e.state);
        e = GUI_StatusIconEntry{};
    }
}

void GUI_StatusIconUpdate(uint32_t slot) {
    Record* r = Rec();
    if (r == nullptr) return;
    for (GUI_StatusIconEntry& e : r->entries) {
        if (e.slot == slot && slot != 0 && e.ops != nullptr && e.ops->update != nullptr) e.ops->update(e.state);
    }
}

// Relies on the modes of added icons being nonzero, since 0 is the answer for an absent slot.
int GUI_StatusIconExists(uint32_t slot) { return GUI_StatusIconMode(slot) != 0 ? 1 : 0; }

void* GUI_StatusIconState(uint32_t slot) {
    Record* r = Rec();
    if (r == nullptr) return nullptr;
    for (GUI_StatusIconEntry& e : r->entries) {
        if (e.slot == slot && slot != 0) return e.state;
    }
    return nullptr;
}

uint32_t GUI_StatusIconMode(uint32_t slot) {
    Record* r = Rec();
    if (r == nullptr || slot == 0) return 0;
    for (const GUI_StatusIconEntry& e : r->entries) {
        if (e.slot == slot) return e.mode;
    }
    return 0;
}
int GUI_StatusIconModeIs2(uint32_t slot) { return GUI_StatusIconMode(slot) == GUI_ICON_MODE_REQUESTED ? 1 : 0; }

void GUI_RequestStatusBarRefresh(uint32_t value) {
    Observe("GUI_RequestStatusBarRefresh", value);
    // Aligned because the bytes are accessed as an OS_Message through the cast below.
    alignas(4) uint8_t m[GUI_STATUS_REFRESH_BYTES] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = GUI_STATUS_REFRESH_BYTES;
    head->number = GUI_MSG_STATUS_REFRESH;
    head->kind = 0;
    be::Put32(m + 8, value);
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, head);
}

void GUI_PulseCallIconRefresh(void) {
    if (g.pulse_timer == nullptr || !OS_TimerIsValid(g.pulse_timer)) g.pulse_timer = OS_TimerCreate(OnPulseTimer);
    // Limits the rate: the first call refreshes at once and starts the timer, and calls made while
    // it runs do nothing. OnPulseTimer refreshes again at the end, so a change that falls in
    // between still reaches the bar.
    if (OS_TimerIsRunning(g.pulse_timer)) return;
    GUI_RequestStatusBarRefresh(14);
    OS_TimerStart(g.pulse_timer, GUI_STATUS_PULSE_MS);
}

void GUI_RequestStatusBarBlink(void) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, GUI_MSG_STATUS_BLINK, 0); }

void UIMMI_RestartStatusBarRefresh(void) {
    Record* r = Rec();
    if (r == nullptr) return;
    for (GUI_StatusIconEntry& e : r->entries) {
        if (e.slot != 0 && e.ops != nullptr && e.ops->update != nullptr) e.ops->update(e.state);
    }
    GUI_RepaintStatusBar();
}

// ---- per-icon switches

void GUI_ShowBatteryIcon(void) { GUI_StatusIconAdd(13, NewState<BatteryState>(), &kBatteryOps, GUI_ICON_MODE_AUTO); }
void GUI_ShowSignalIcon(uint32_t visible) { AddSimple(1, &kSignalOps, visible); }
void GUI_SetStatusIcon2(void) { AddSimple(2, &kHoldOps, 0); }
void GUI_SetStatusIcon3(uint32_t visible) { AddSimple(3, &kSlot3Ops, visible); }
// Shares slot 4 with GUI_SetStatusIcon4V. Whichever is added first keeps the slot; to change the
// variant, the icon must be cleared first.
void GUI_SetStatusIcon4(uint32_t visible) { AddCall(visible != 0 ? GUI_ICON_MODE_REQUESTED : GUI_ICON_MODE_AUTO, 0); }
void GUI_SetStatusIcon4V(void) { AddCall(GUI_ICON_MODE_AUTO, 1); }
// A requested icon leaves slot5_flag as it is. The automatic path sets the flag before adding,
// because the blink rules of icons 5 and 17 read it.
void GUI_SetStatusIcon5(uint32_t visible) {
    Observe("GUI_SetStatusIcon5", visible);
    if (visible != 0) {
        GUI_StatusIconAdd(5, nullptr, &kSlot5Ops, GUI_ICON_MODE_REQUESTED);
    } else if (UIMMI_GetOption91() != 0) {
        g.slot5_flag = 1;
        GUI_StatusIconAdd(5, nullptr, &kSlot5Ops, GUI_ICON_MODE_AUTO);
    } else {
        g.slot5_flag = 0;
        // Tested here because GUI_StatusIconRemove reports an error without a bar.
        if (g.window != nullptr) GUI_StatusIconRemove(5);
    }
}
void GUI_SetStatusIcon6(uint32_t visible) { AddSimple(6, &kSlot6Ops, visible); }
void GUI_SetStatusIcon7(uint32_t visible) {
    GUI_StatusIconAdd(7, NewState<ViewState>(), &kViewOps, visible != 0 ? GUI_ICON_MODE_REQUESTED : GUI_ICON_MODE_AUTO);
}
void GUI_SetStatusIcon8(uint32_t flag) {
    if (flag != 0) {
        GUI_StatusIconAdd(8, nullptr, &kSlot8Ops, GUI_ICON_MODE_REQUESTED);
        return;
    }
    uint8_t i = 0;
    if (!HaveRecord(&i)) return;
    uint32_t kind = UIMMI_GetTalkerKind(i);
    const uint32_t half = UIMMI_GetCbbHalf(i);
    // During an active call of talker kind 3 whose half differs from the Cbb half, the icon stays
    // as it is, shown or not. A Cbb half of 0xFFFF skips this comparison.
    if (half != 0xFFFF && UIMMI_IsCallActive(i) != 0 && kind == 3 && UIMMI_GetCallHalfB(i) != half) return;
    const uint32_t word = UIMMI_GetCbbWordA(i);
    const uint32_t activity = UIMMI_GetRecordActivityState(i);
    const uint32_t status = UIMMI_GetStatusWord(i);
    // Word values 1 to 3 are enough on their own. Otherwise notice flag 12 must be set, together
    // with activity 0, 3, 4 or 6, or activity 2 with status 1 or 3.
    const bool add = (word >= 1 && word <= 3) ||
                     (UIMMI_GetNoticeFlag12(i) != 0 &&
                      (activity == 0 || activity == 3 || activity == 4 || activity == 6 ||
                       (activity == 2 && (status == 1 || status == 3))));
    if (add) {
        GUI_StatusIconAdd(8, nullptr, &kSlot8Ops, GUI_ICON_MODE_AUTO);
    } else if (g.window != nullptr && GUI_StatusIconModeIs2(8) == 0) {
        GUI_StatusIconRemove(8);
    }
}
void GUI_SetStatusIcon9(uint32_t visible) {
    // The flag is refreshed when the database is loaded and otherwise kept. With the flag off,
    // only an explicit request adds the icon, and one already present is not removed.
    if (DbLoaded()) g.slot9_flag = DbParam(0x25302) != 0 ? 1 : 0;
    if (g.slot9_flag != 0) {
        AddSimple(9, &kLettersOps, visible);
    } else if (visible != 0) {
        GUI_StatusIconAdd(9, nullptr, &kLettersOps, GUI_ICON_MODE_REQUESTED);
    }
}
void GUI_SetStatusIcon10(uint32_t visible) { AddSimple(10, &kEngineTextOps, visible); }
void GUI_SetStatusIcon11(uint32_t visible) { AddSimple(11, &kModeOps, visible); }
void GUI_SetStatusIcon12(uint32_t visible) { AddSimple(12, &kLabelOps, visible); }
void GUI_SetStatusIcon14(void) { GUI_StatusIconAdd(14, NewState<AlertState>(), &kAlertOps, GUI_ICON_MODE_AUTO); }
void GUI_SetStatusIcon15(uint32_t visible) {
    // Cond15 reads this flag, so it has to be set or the icon would be added but stay invisible.
    g.slot15_flag = 1;
    AddSimple(15, &kSlot15Ops, visible);
}
void GUI_SetStatusIcon16(uint32_t visible) {
    ReadSlot16Options();
    if (g.slot16_opt_b != 0 || g.slot16_opt_c != 0) {
        AddSimple(16, &kSlot16Ops, visible);
    } else if (visible != 0) {
        GUI_StatusIconAdd(16, nullptr, &kSlot16Ops, GUI_ICON_MODE_REQUESTED);
    }
}
void GUI_SetStatusIcon17(uint32_t visible) { AddSimple(17, &kSlot17Ops, visible); }
void GUI_SetStatusIcon17FromOptions(void) {
    if (DbLoaded()) {
        g.slot17_opt_e = DbParam(0x2263E) != 0 ? 1 : 0;
        g.slot17_opt_f = DbParam(0x2263F) != 0 ? 1 : 0;
    }
    if (g.slot17_opt_e != 0 || g.slot17_opt_f != 0) GUI_StatusIconAdd(17, nullptr, &kSlot17Ops, GUI_ICON_MODE_AUTO);
}
void GUI_SetStatusIcon18(void) { GUI_StatusIconAdd(18, nullptr, &kBtOps, GUI_ICON_MODE_AUTO); }

void GUI_ClearStatusIcon3(void) { GUI_StatusIconRemove(3); }
void GUI_ClearStatusIcon4(void) { GUI_StatusIconRemove(4); }
void GUI_ClearStatusIcon4V(void) { GUI_StatusIconRemove(4); }
void GUI_ClearStatusIcon6(void) { GUI_StatusIconRemove(6); }
void GUI_ClearStatusIcon10(void) { GUI_StatusIconRemove(10); }
void GUI_ClearStatusIcon12(void) { GUI_StatusIconRemove(12); }
void GUI_ClearStatusIcon15(void) {
    g.slot15_flag = 0;
    GUI_StatusIconRemove(15);
}
void GUI_ClearStatusIcon16(void) {
    // With both options off, Slot16Glyph answers false, so the icon at the shared place stops
    // blinking and becomes steady. The next GUI_SetStatusIcon16 reads the options again.
    g.slot16_opt_b = g.slot16_opt_c = 0;
    GUI_StatusIconRemove(16);
}

// ---- signal display options

void GUI_LoadSignalNumericMode(void) {
    uint8_t v = 0;
    // A failed read falls back to bars.
    g.numeric = NV_ReadItem(GUI_STATUS_SETTING_NUMERIC, &v, 1) ? v : 0;
}
void GUI_SetSignalNumericMode(uint8_t value) {
    // Takes effect in memory first, so the choice holds for this run even when the store cannot be
    // opened. The bar is not repainted here.
    g.numeric = value;
    if (!NV_Begin()) return;
    NV_WriteItem(GUI_STATUS_SETTING_NUMERIC, &value, 1);
    NV_Commit(nullptr);
}
uint8_t GUI_GetSignalNumericMode(void) { return g.numeric; }
void GUI_SetSignalSuppressed(uint8_t flag) { g.suppressed = flag; }
uint8_t GUI_IsSignalSuppressed(void) { return g.suppressed; }

const GUI_StatusIconEntry* GUI_StatusBarEntriesForTest(void) {
    Record* r = Rec();
    return r != nullptr ? r->entries : nullptr;
}

void GUI_SetStatusBarObserverForTest(GUI_StatusBarObserver* observer) { g_observer = observer; }

void GUI_StatusBarForget(void) {
    // timers of an earlier run are the kernel's no longer: only live ones go
    if (g.blink_timer != nullptr && OS_TimerIsValid(g.blink_timer)) OS_TimerDelete(&g.blink_timer);
    if (g.pulse_timer != nullptr && OS_TimerIsValid(g.pulse_timer)) OS_TimerDelete(&g.pulse_timer);
    const uint8_t numeric = g.numeric;
    // Drops the window pointer without destroying the window or releasing icon states, and puts
    // the enabled flag back to 1. The timers are deleted beforehand because their handles are lost
    // here; the numeric setting is carried over.
    g = State{};
    g.numeric = numeric;
}

void GUI_StatusBarResetForTest(void) {
    GUI_StatusBarForget();
    // Also clears the numeric setting, which GUI_StatusBarForget keeps.
    g = State{};
}
}
