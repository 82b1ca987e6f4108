// The soft-key bar (see the header). Its paint pass runs deferred like every
// widget's: the setters store the content and mark the bar for redraw.
#include "gui/gui_softkeys.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uitext_lookup.h"

namespace {

// Keeps one shared bar window in g.bar and draws labels, a centre text or scroll marks from the
// record attached to it. The setters copy their content into that record, and PaintBar reads it
// when the window system paints, so callers may discard their labels at once. The public functions
// that touch the bar go through Bar(), which drops the pointer when the window is no longer on the
// root screen; until GUI_CreateSoftKeyBar runs again they then do nothing. The override value and
// label live in g, not in the record, so they survive the loss of a bar.
constexpr uint32_t kLabelStyle = 13;
constexpr uint32_t kMarkStyle = 14;
constexpr uint32_t kRoleEmptyBar = 0;
constexpr uint32_t kRoleFirst = 10;
constexpr uint32_t kRoleSecond = 11;
constexpr uint32_t kRoleInverseMarks = 14;
constexpr uint32_t kRoleLabel = 11;
constexpr uint32_t kMenuLabel = 19;
constexpr uint32_t kNoMenuNode = 1;

struct State {
    Pw_Window* bar;
    uint32_t override_value;
    GUI_WidgetLabel override_label;
} g{};

// The bar only while it is still a window of the shown display (a display
// set up again forgets it).
bool Attached(const Pw_Window* w) {
    const Pw_Window* root = GUI_GetRootScreen();
    if (w == nullptr || root == nullptr) return false;
    // Only direct children of the root count. The pointer w is compared and never read here, so a
    // pointer to a window that is already gone can be tested without touching its memory.
    for (const Pw_Window* c = root->first_child; c != nullptr; c = c->next) {
        if (c == w) return true;
    }
    return false;
}

// Validates g.bar on every call and forgets it when detached. Callers may use g.bar directly once
// this has returned non-null.
GUI_SoftKeyBarRecord* Bar() {
    if (!Attached(g.bar)) g.bar = nullptr;
    return g.bar == nullptr ? nullptr : static_cast<GUI_SoftKeyBarRecord*>(g.bar->user_data);
}

// Copies a label (null or a null text: empty), always NUL-terminated.
void CopyLabel(GUI_WidgetLabel* to, const GUI_WidgetLabel* from) {
    // Clearing first and copying one byte less than the field leaves the last byte zero, which is
    // what terminates a text that fills the field.
    std::memset(to, 0, sizeof *to);
    if (from == nullptr) return;
    to->colour = from->colour;
    std::memcpy(to->text, from->text, sizeof to->text - 1);
}

// The record holds pointers to the role colours, not a lookup at paint time, so they have to be
// loaded again when the roles change; HandleBar does that on the tree event.
void LoadColours(GUI_SoftKeyBarRecord* r) {
    r->base.background = UIMMI_GetRoleColour(kRoleFirst);
    r->base.text_colour = UIMMI_GetRoleColour(kRoleSecond);
}

void MarkChanged() {
    if (g.bar != nullptr) Pw_WindowRepaint(g.bar);
}

const Pw_Colour* OrDefault(const Pw_Colour* colour, const Pw_Colour* fallback) {
    return colour != nullptr ? colour : fallback;
}

int32_t TextWidth(Pw_Window* w, const char* text) { return UIMMI_TextWidthInStyle(w, kLabelStyle, text); }

// A block behind a label on the inverse display, its free end cut by a
// diagonal step (one pixel in per row).
void DiagonalBlock(Pw_GC* gc, int32_t x, int32_t width, int32_t height, bool step_right) {
    // Each row is one pixel shorter than the row above. With width 20 and height 10, row 0 is 30
    // pixels long and row 9 is 21. With step_right the left end stays at x and the right end is
    // cut; otherwise the right end stays at x + width and the left end moves.
    for (int32_t row = 0; row < height; ++row) {
        const int32_t w = width + height - row;
        Pw_GCFillRect(gc, step_right ? x : x - (height - row), row, w, 1);
    }
}

// The monochrome panel inks only black: there the bar is the clear
// background with black labels and marks whatever the colour roles say.
bool Mono() { return !HAL_IsColourDisplay(); }
const Pw_Colour* Fill(const Pw_Colour* c) { return Mono() ? &Pw_Palette[Pw_WHITE] : c; }
const Pw_Colour* Ink(const Pw_Colour* c) { return Mono() ? &Pw_Palette[Pw_BLACK] : c; }

void DrawString(Pw_GC* gc, uint32_t style, int32_t x, int32_t baseline, const char* text, const Pw_Colour* c) {
    gc->colour = Ink(c);
    GUI_SetGcFontForStyle(gc, style);
    GUI_DrawText(gc, x, baseline, text);
}

// Paints in layers: background, then centre text or marks, then the left label, then the right
// one. Nothing checks for overlap, so where texts meet the later one covers the earlier, and the
// right label wins.
void PaintBar(Pw_GC* gc) {
    Pw_Window* w = gc->window;
    const auto* r = static_cast<const GUI_SoftKeyBarRecord*>(w->user_data);
    if (r == nullptr) return;
    const int32_t width = w->width;
    const int32_t height = w->height;
    const bool has_left = r->left.text[0] != '\0';
    const bool has_right = r->right.text[0] != '\0';
    const bool has_centre = r->centre.text[0] != '\0';
    // A bar without any content takes the bar colour on every colour display, not just the inverse
    // ones.
    if (!has_left && !has_right && !has_centre && r->up_mark == 0 && r->down_mark == 0) {
        gc->colour = Fill(OrDefault(r->bar_colour, UIMMI_GetRoleColour(kRoleEmptyBar)));
        Pw_GCFillRect(gc, 0, 0, width, height);
        return;
    }
    const bool inverse = HAL_IsDisplayType3or4();
    // With content present, bar_colour matters only on the inverse display types. Elsewhere the
    // fill is the background role loaded by LoadColours.
    gc->colour = Fill(inverse ? OrDefault(r->bar_colour, UIMMI_GetRoleColour(kRoleEmptyBar)) : r->base.background);
    Pw_GCFillRect(gc, 0, 0, width, height);

    const int32_t margin = UIMMI_GetThemeValueG(w);
    const int32_t baseline = margin + UIMMI_GetStyleAscent(w, kLabelStyle);
    if (has_centre) {
        const int32_t tw = TextWidth(w, r->centre.text);
        const int32_t x = GUI_HalfDifference(static_cast<int16_t>(width), static_cast<int16_t>(tw));
        const Pw_Colour* c = r->centre.colour;
        if (inverse) {
            gc->colour = r->base.background;
            Pw_GCFillRect(gc, x - 1, 0, tw + 2, height);
            // On its block the centre text gives up its own colour for the bar's text colour.
            c = r->base.text_colour;
        }
        DrawString(gc, kLabelStyle, x, baseline, r->centre.text, OrDefault(c, r->base.text_colour));
    } else if (r->up_mark != 0 || r->down_mark != 0) {
        const Pw_Colour* c = inverse ? UIMMI_GetRoleColour(kRoleInverseMarks) : r->base.text_colour;
        const int32_t ascent = UIMMI_GetStyleAscent(w, kMarkStyle);
        const int32_t descent = UIMMI_GetStyleDescent(w, kMarkStyle);
        const char up[2] = {static_cast<char>(GUI_MARK_MORE_ABOVE), '\0'};
        const char down[2] = {static_cast<char>(GUI_MARK_MORE_BELOW), '\0'};
        // Both marks share one x, computed from the width of the more-above mark when that one is
        // shown.
        const int32_t mw = UIMMI_TextWidthInStyle(w, kMarkStyle, r->up_mark != 0 ? up : down);
        const int32_t x = GUI_HalfDifference(static_cast<int16_t>(width), static_cast<int16_t>(mw));
        // near the bottom; with both marks the more-above one sits over the other
        int32_t bottom = height - descent;
        if (r->down_mark != 0) {
            DrawString(gc, kMarkStyle, x, bottom, down, c);
            // The lift is half the glyph height, so the two marks sit close together: ascent 10
            // and descent 2 raise the upper one by 6 pixels.
            bottom -= (ascent + descent) / 2;
        }
        if (r->up_mark != 0) DrawString(gc, kMarkStyle, x, bottom, up, c);
    }
    if (has_left) {
        const int32_t tw = TextWidth(w, r->left.text);
        if (inverse) {
            gc->colour = r->base.background;
            DiagonalBlock(gc, 0, tw + margin, height, true);
        }
        DrawString(gc, kLabelStyle, margin, baseline, r->left.text, OrDefault(r->left.colour, r->base.text_colour));
    }
    if (has_right) {
        const int32_t tw = TextWidth(w, r->right.text);
        // The right margin is a percentage of the bar width. Width 128, text width 30 and a theme
        // value of 5 give 128 - 30 - 6 = 92.
        int32_t x = width - tw - width * UIMMI_GetThemeValueL(w) / 100;
        if (x + tw > width) x = width - tw;
        // A label wider than the bar starts at the left edge, so its beginning stays readable and
        // its end is cut.
        if (x < 0) x = 0;
        if (inverse) {
            gc->colour = r->base.background;
            // The width is chosen so that the block ends exactly at the bar's right edge: x -
            // margin plus width - x + margin is width.
            DiagonalBlock(gc, x - margin, width - x + margin, height, false);
        }
        DrawString(gc, kLabelStyle, x, baseline, r->right.text, OrDefault(r->right.colour, r->base.text_colour));
    }
}

int HandleBar(Pw_Event* event) {
    GUI_SoftKeyBarRecord* r = Bar();
    switch (event->kind) {
        case Pw_EV_DESTROYED:
            // Forgetting the window here keeps later calls from using a destroyed bar; the next
            // create call builds a new one.
            if (event->window == g.bar) g.bar = nullptr;
            return 0;
        case Pw_EV_TREE:
            if (r != nullptr && event->window == g.bar) LoadColours(r);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

Pw_Window* GUI_CreateSoftKeyBar(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t) {
    // An existing bar is returned as it is, and the arguments are ignored, even if the caller
    // names another parent or node.
    if (Bar() != nullptr) return g.bar;
    if (parent == nullptr) return nullptr;
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, a, 0);
    GUI_InitWidgetFromNode(&head, node);
    // Set after the node has filled the head, so that class 10 stands whatever the node supplied.
    head.widget_class = 10;
    const int16_t h13 = UIMMI_GetStyleLineHeight(parent, kLabelStyle);
    const int16_t h14 = UIMMI_GetStyleLineHeight(parent, kMarkStyle);
    // Line heights 14 and 12 with a theme value of 2 give 14 + 4 = 18, and the bar's top is placed
    // 18 pixels above the parent's bottom edge.
    const auto height = static_cast<int16_t>((h13 > h14 ? h13 : h14) + 2 * UIMMI_GetThemeValueG(parent));
    Pw_Window* w = GUI_CreateWidgetWindow(parent, 0, static_cast<int16_t>(parent->height - height), parent->width,
                                          height, &head, sizeof(GUI_SoftKeyBarRecord));
    auto* r = static_cast<GUI_SoftKeyBarRecord*>(w->user_data);
    LoadColours(r);
    GUI_SetWidgetPaint(w, PaintBar, HandleBar);
    g.bar = w;
    return w;
}

void GUI_SetNotificationContent(const GUI_WidgetLabel* left, const GUI_WidgetLabel* right, uint32_t up,
                                uint32_t down, const Pw_Colour* bar_colour) {
    GUI_SoftKeyBarRecord* r = Bar();
    if (r == nullptr) return;
    CopyLabel(&r->left, left);
    CopyLabel(&r->right, right);
    // PaintBar prefers the centre text to the marks, so a text left over from another screen would
    // hide the marks set here.
    CopyLabel(&r->centre, nullptr);
    r->up_mark = up != 0 ? 1 : 0;
    r->down_mark = down != 0 ? 1 : 0;
    r->bar_colour = bar_colour;
    MarkChanged();
}

void GUI_SetSoftKeyTexts(const GUI_WidgetLabel* left, const GUI_WidgetLabel* right, const GUI_WidgetLabel* centre,
                         const Pw_Colour* bar_colour) {
    GUI_SoftKeyBarRecord* r = Bar();
    if (r == nullptr) return;
    CopyLabel(&r->left, left);
    CopyLabel(&r->right, right);
    CopyLabel(&r->centre, centre);
    r->up_mark = 0;
    r->down_mark = 0;
    r->bar_colour = bar_colour;
    MarkChanged();
}

void GUI_RaiseNotificationWindow(void) {
    if (Bar() == nullptr) return;
    Pw_WindowMap(g.bar);
    Pw_WindowRaise(g.bar);
}

void GUI_HideNotificationWindow(void) {
    if (Bar() != nullptr) Pw_WindowUnmap(g.bar);
}

int16_t GUI_GetNotificationHeight(void) { return Bar() == nullptr ? 0 : g.bar->height; }

Pw_Window* GUI_GetNotificationWindow(void) { return Bar() != nullptr ? g.bar : nullptr; }

// Stored even when no bar exists, and not drawn from here; callers fetch it with
// GUI_GetSoftKeyOverride.
void GUI_SetSoftKeyOverride(uint32_t value, const GUI_WidgetLabel* label) {
    g.override_value = value;
    CopyLabel(&g.override_label, label);
}

uint32_t GUI_GetSoftKeyOverride(GUI_WidgetLabel* label) {
    if (label != nullptr) *label = g.override_label;
    return g.override_value;
}

void GUI_RestoreSoftKeyPainter(void) {
    GUI_SoftKeyBarRecord* r = Bar();
    // Acts only on a mapped bar whose painter was replaced. If PaintBar is already installed there
    // is no repaint, so repeated calls cost nothing on the display.
    if (r == nullptr || g.bar->mapped == 0 || r->base.paint == PaintBar) return;
    GUI_InstallWidgetPaint(g.bar, PaintBar);
    MarkChanged();
}

// Fills the soft-key fields of the given head, not the bar. The menu node depends on the system
// type, and a node missing from the menu leaves the label empty and both node fields at 1.
void GUI_SetIdleMenuEntry(GUI_WidgetBase* head) {
    if (head == nullptr) return;
    uint32_t node;
    switch (UIMMI_GetSystemType()) {
        case 0: node = 413; break;
        case 2: node = 422; break;
        default: node = 415; break;
    }
    std::memset(&head->label2, 0, sizeof head->label2);
    const bool present = UISCR_FindMenuEntry(node) != 0;
    // The right soft key's state 1 opens the node in word 0 of the body.
    head->node_entry.words[0] = present ? node : 1;
    // Only system type 1 has the right soft key's state updated here; for other types it is left
    // as it was.
    if (UIMMI_GetSystemType() == 1) UISCR_SetIdleElement(UISCR_KEY_RIGHT_SOFT, present ? 1 : 0);
    if (present) {
        head->right_softkey_node = static_cast<uint16_t>(node);
        UIMMI_Label label{};
        UIMMI_GetLabelText(kMenuLabel, &label);
        head->label2.colour = UIMMI_GetRoleColour(kRoleLabel);
        static_assert(sizeof label.text < sizeof head->label2.text);
        std::memcpy(head->label2.text, label.text, sizeof label.text);
        // The source is smaller than the target, as the assertion ensures, so the whole array can
        // be copied; overwriting its last byte then guarantees an end.
        head->label2.text[sizeof label.text - 1] = '\0';
    } else {
        head->right_softkey_node = kNoMenuNode;
    }
}

void GUI_RefreshNotificationWindow(void) {
    if (Bar() != nullptr) GUI_RedrawWindowTree(g.bar, 0);
}

const GUI_SoftKeyBarRecord* GUI_SoftKeyBarForTest(void) { return Bar(); }

void GUI_SoftKeyBarResetForTest(void) { g = State{}; }

}  // extern "C"
