// The display, the window tree with every mapped window's clip region, paint
// passes, screen updates and event delivery.
#include "PicoWindows-1.3/src/pw_window.h"

#include "PicoWindows-1.3/src/pw_diag.h"

namespace {

// Keeps a tree of windows whose visible parts are lists of rectangles from a shared pool, and
// drives painting and event delivery from it. Mapping, unmapping and restacking change the flags
// or the sibling list first, then recompute regions, then paint through _WindowCreateGC and
// finally pass the changed area to the device. That order matters because painting relies on the
// stored regions. A window can be mapped only under a mapped parent, so trees are shown from the
// top down. Keys and signals climb through the parents; other events go to one window. Pw_Init
// comes first, then Pw_DisplayInit.
bool Overlap(const Pw_Rect& a, const Pw_Rect& b) {
    // The right and bottom edges are exclusive: a rectangle at x 0 with width 10 does not overlap
    // one at x 10, since 10 < 0 + 10 fails.
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
           b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

Pw_Rect RectOf(const Pw_Window* w) { return Pw_Rect{w->x, w->y, w->width, w->height}; }

bool NullArg(const void* p, uint32_t caller) {
    if (p != nullptr) return false;
    SYSERR_Report(pw::kReportNullWindowArg, caller, 0, 0);
    return true;
}

// Returns the clip elements to the pool and resets list, count and bounds together, so the three
// stay consistent. The mapped flag is left alone.
void EmptyRegion(Pw_Window* w) {
    Pw_RegionFreeList(w->clip.first);
    w->clip.first = nullptr;
    w->clip.count = 0;
    w->clip_bounds = Pw_Rect{0, 0, 0, 0};
}

// Bounding box of a region list, all 0 for an empty one. It relies on Pw_RectUnion taking the
// all-0 start value as empty; otherwise each box would stretch back to 0,0. Example: {10,10,5,5}
// and {20,12,5,5} give {10,10,15,7}.
Pw_Rect BoundsOf(const Pw_RegionRect* first) {
    Pw_Rect b{0, 0, 0, 0};
    for (const Pw_RegionRect* e = first; e != nullptr; e = e->next) Pw_RectUnion(&b, &e->rect);
    return b;
}

// Delivery to one window; the result of its event function (0 without one).
int Offer(Pw_Window* w, uint32_t kind, uintptr_t arg1, uintptr_t arg2) {
    if (w->event == nullptr) return 0;
    Pw_Event ev{kind, w, arg1, arg2};
    return w->event(&ev);
}

// Kinds 0, 1 and 9: from the window up through its ancestors until one
// handles the event.
int Bubble(Pw_Window* start, uint32_t kind, uintptr_t arg) {
    Pw_Event ev{kind, nullptr, arg, 0};
    for (Pw_Window* w = start; w != nullptr;) {
        // Read before the event function runs: a handler may destroy w, which sets w->parent to
        // null and would end the climb early.
        Pw_Window* parent = w->parent;
        if (w->event != nullptr) {
            // One record serves the whole climb, so a handler that changes arg1 or arg2 changes
            // what the ancestors receive.
            ev.window = w;
            if (w->event(&ev) != 0) return 1;
        }
        w = parent;
    }
    return 0;
}

void Flush(Pw_Display* display, const Pw_Rect& rect) {
    if (rect.width > 0 && rect.height > 0) Pw_DisplayFlushRect(display, &rect, nullptr);
}

// Takes w out of the sibling list but leaves parent and child_count to the caller:
// Pw_WindowRestack keeps both, Pw_WindowDestroy updates both. A window without prev must have a
// parent, whose first_child is then rewritten.
void Unlink(Pw_Window* w) {
    Pw_Window* parent = w->parent;
    if (w->prev != nullptr) {
        w->prev->next = w->next;
    } else {
        parent->first_child = w->next;
    }
    if (w->next != nullptr) w->next->prev = w->prev;
    w->prev = nullptr;
    w->next = nullptr;
}

// True when w is the window or lies below it.
bool Within(const Pw_Window* w, const Pw_Window* ancestor) {
    for (; w != nullptr; w = w->parent) {
        if (w == ancestor) return true;
    }
    return false;
}

// The region emptied for lack of pool elements: nothing is drawn there.
void GiveUpRegion(Pw_Window* w) {
    // The descendants' regions go too, because a child may not show where its parent has no
    // visible area. The mapped flags stay, so a later region update can bring the windows back.
    EmptyRegion(w);
    _WindowClearChildRegions(w);
}

}  // namespace

extern "C" {

// ---- library and display

void Pw_Init(void) {
    Pw_RegionPoolInit();
    Pw_InstallMonoDrawOps();
}

// Stores the device before creating the root, and paints nothing: the first picture comes from
// Pw_DisplayRepaint. The ops and theme members are not touched here.
void Pw_DisplayInit(int16_t width, int16_t height, Pw_Device* device, Pw_Display* display) {
    if (NullArg(display, SYSERR_CALLER()) || NullArg(device, SYSERR_CALLER())) return;
    display->width = width;
    display->height = height;
    display->device = device;
    IPw_RootWindowCreate(display, width, height);
    display->focus = nullptr;
}

Pw_Window* IPw_RootWindowCreate(Pw_Display* display, int16_t width, int16_t height) {
    if (NullArg(display, SYSERR_CALLER())) return nullptr;
    if (width < 1 || height < 1) {
        SYSERR_Report(pw::kReportContract, SYSERR_CALLER(), static_cast<uint32_t>(width),
                      static_cast<uint32_t>(height));
        return nullptr;
    }
    // The root is set up by hand instead of through Pw_WindowMap. It has no parent or siblings, so
    // its region is simply its rectangle, and it gets no paint pass or MAPPED event here.
    Pw_Window* root = &display->root;
    Pw_WindowClear(display, root);
    root->width = width;
    root->height = height;
    Pw_RegionRect* e = Pw_RegionRectAlloc();
    if (e == nullptr) {
        // The root is still marked mapped below, but with an empty region, so Pw_DisplayRepaint
        // skips it.
        PW_FAIL("IPw_RootWindowCreate", SYSERR_CALLER(), "Out of free regions!");
    } else {
        e->rect = RectOf(root);
        root->clip.first = e;
        root->clip.count = 1;
        root->clip_bounds = e->rect;
    }
    root->mapped = 1;
    return root;
}

int Pw_DisplayCreateContent(Pw_Display* display) {
    if (NullArg(display, SYSERR_CALLER()) || NullArg(display->device, SYSERR_CALLER())) return 0;
    if (display->device->build_content == nullptr) return 0;
    return display->device->build_content(display);
}

void Pw_DisplayRepaint(Pw_Display* display) {
    if (NullArg(display, SYSERR_CALLER())) return;
    if (display->root.clip.count > 0 && display->root.mapped != 0) Pw_WindowRepaint(&display->root);
}

void Pw_DisplayDestroy(Pw_Display* display) {
    if (NullArg(display, SYSERR_CALLER())) return;
    Pw_WindowDestroy(&display->root);
}

void Pw_DisplayFlushRect(Pw_Display* display, const Pw_Rect* rect, const Pw_Rect* second) {
    if (NullArg(display, SYSERR_CALLER()) || rect == nullptr) return;
    if (display->device == nullptr || display->device->update == nullptr) return;
    if (second == nullptr) {
        // A single rectangle is passed on as it is. Empty sizes are not filtered here; the Flush
        // helper does that for its callers.
        display->device->update(display, rect);
    } else if (Overlap(*rect, *second)) {
        // Overlapping areas go out as one bounding box, so shared pixels are sent once:
        // {0,0,10,10} and {5,5,10,10} become {0,0,15,15}. Separate areas are sent one by one,
        // which avoids updating the gap between them.
        Pw_Rect both = *rect;
        Pw_RectUnion(&both, second);
        display->device->update(display, &both);
    } else {
        display->device->update(display, rect);
        display->device->update(display, second);
    }
}

int Pw_DisplaySendKey(Pw_Display* display, uint32_t key) {
    if (NullArg(display, SYSERR_CALLER()) || display->focus == nullptr) return 0;
    return Bubble(display->focus, Pw_EV_KEY, key);
}

int Pw_DisplaySendKeyRelease(Pw_Display* display, uint32_t key) {
    if (NullArg(display, SYSERR_CALLER()) || display->focus == nullptr) return 0;
    return Bubble(display->focus, Pw_EV_KEY_RELEASE, key);
}

int Pw_DisplaySendSignal(Pw_Display* display, uintptr_t signal) {
    if (NullArg(display, SYSERR_CALLER()) || display->focus == nullptr) return 0;
    return Bubble(display->focus, Pw_EV_SIGNAL, signal);
}

// ---- windows

void Pw_WindowClear(Pw_Display* display, Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER())) return;
    *window = Pw_Window{};
    window->display = display;
    window->cleared = -1;
}

Pw_Window* Pw_WindowInit(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                         Pw_Window* window) {
    if (NullArg(parent, SYSERR_CALLER()) || NullArg(window, SYSERR_CALLER())) return window;
    // This reads the record before it is cleared, so new storage must have a null parent
    // beforehand. Pw_WindowDestroy leaves parent null, which lets a destroyed record be
    // initialised again.
    if (window->parent != nullptr) {
        SYSERR_Report(pw::kReportContract, SYSERR_CALLER(), 1, 0);
        return window;
    }
    Pw_WindowClear(parent->display, window);
    window->next = parent->first_child;
    if (parent->first_child != nullptr) parent->first_child->prev = window;
    parent->first_child = window;
    ++parent->child_count;
    window->parent = parent;
    // Stored positions are absolute: a child at x 5 in a parent at x 20 gets x 25. The parent's
    // position must therefore be final before its children are created.
    window->x = static_cast<int16_t>(parent->x + x);
    window->y = static_cast<int16_t>(parent->y + y);
    window->width = width;
    window->height = height;
    return window;
}

void Pw_WindowMap(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER())) return;
    if (window->mapped != 0) return;
    // A window under an unmapped parent is silently left unmapped. This keeps the rule that a
    // mapped window has mapped ancestors, which the region code does not check again.
    if (window->parent != nullptr && window->parent->mapped == 0) return;
    window->mapped = 1;
    // The window's own region comes first, then those of the siblings behind it, which lose the
    // covered area. They need no repaint, as they only shrink. Children are still unmapped here
    // and must be mapped one by one afterwards.
    _WindowUpdateClipRegion(window);
    _WindowUpdateLowerSiblings(window);
    _WindowCreateGC(window, nullptr, 1);
    Flush(window->display, window->clip_bounds);
    Offer(window, Pw_EV_MAPPED, 0, 0);
}

void Pw_WindowUnmap(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER())) return;
    if (window->mapped == 0) return;
    Pw_Display* display = window->display;
    // The focus window itself or one inside the window: a window that is
    // hidden (and may be destroyed next) must not keep the focus.
    if (display != nullptr && display->focus != nullptr && Within(display->focus, window)) {
        Pw_WindowReleaseFocus(display->focus);
    }

    // The area the window occupied on the screen.
    int32_t copied = window->clip.count;
    // The visible pieces are copied before EmptyRegion gives them back, since they tell the parent
    // where to repaint. With a short pool only the copied pieces are repainted in the parent.
    Pw_RegionRect* area = Pw_RegionCopy(&window->clip, &copied, nullptr);
    if (copied < window->clip.count) PW_FAIL("Pw_WindowUnmap", SYSERR_CALLER(), "Out of free regions!");
    const Pw_Rect bounds = window->clip_bounds;

    // The flag must be cleared before the sibling update below, because _WindowUpdateClipRegion
    // subtracts the windows in front that are still mapped.
    window->mapped = 0;
    _WindowUnmapDescendants(window);
    EmptyRegion(window);
    _WindowClearChildRegions(window);
    _WindowUpdateLowerSiblings(window);
    if (window->parent != nullptr) {
        // The parent is painted without children, piece by piece, to restore the background. Its
        // own region needs no update, since children are never subtracted from it. The siblings
        // behind are then painted over this background.
        for (Pw_RegionRect* e = area; e != nullptr; e = e->next) _WindowCreateGC(window->parent, &e->rect, 0);
    }
    _WindowRepaintLowerSiblings(window, &bounds);
    Flush(display, bounds);
    Offer(window, Pw_EV_UNMAPPED, 0, 0);
    Pw_RegionFreeList(area);
}

void Pw_WindowDestroy(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER())) return;
    const bool root = window->display != nullptr && window == &window->display->root;
    // The root stays mapped: destroying its children repaints it where they were.
    if (!root) Pw_WindowUnmap(window);
    for (Pw_Window* c = window->first_child; c != nullptr;) {
        // Saved because destroying c unlinks it and sets its next to null.
        Pw_Window* next = c->next;
        Pw_WindowDestroy(c);
        c = next;
    }
    if (root) return;

    Pw_Window* parent = window->parent;
    if (parent == nullptr) {
        SYSERR_Report(pw::kReportContract, SYSERR_CALLER(), 2, 0);
        return;
    }
    bool found = false;
    // Unlink writes through the neighbours and the parent, so the window must first be found in
    // its parent's list.
    for (Pw_Window* c = parent->first_child; c != nullptr; c = c->next) {
        if (c == window) {
            found = true;
            break;
        }
    }
    if (!found) {
        SYSERR_Report(pw::kReportContract, SYSERR_CALLER(), 3, 0);
        return;
    }
    // Neither a destroyed window nor a window inside it keeps the focus
    // (their storage goes back to their creators).
    if (window->display != nullptr && window->display->focus != nullptr && Within(window->display->focus, window)) {
        Pw_WindowReleaseFocus(window->display->focus);
    }
    Unlink(window);
    --parent->child_count;
    window->parent = nullptr;
    // Sent last, after the window has left the tree, and children get theirs before their parent.
    // Nothing here reads the record after the event function returns.
    Offer(window, Pw_EV_DESTROYED, 0, 0);
}

// Puts window directly in front of sibling; both must share a parent. With the list A, B, C,
// restacking C to A gives C, A, B.
void Pw_WindowRestack(Pw_Window* window, Pw_Window* sibling) {
    if (NullArg(window, SYSERR_CALLER()) || NullArg(sibling, SYSERR_CALLER())) return;
    if (window == sibling || window->parent != sibling->parent || window->parent == nullptr) {
        SYSERR_Report(pw::kReportContract, SYSERR_CALLER(), 4, 0);
        return;
    }
    Pw_Window* parent = window->parent;
    // A window moved back uncovers part of its old area, a window moved to
    // the front covers more: both areas are repainted.
    Pw_Rect area = window->clip_bounds;
    // Must precede the read of sibling->prev: if window stood directly in front of sibling, that
    // pointer would be window itself and the list would loop.
    Unlink(window);
    window->next = sibling;
    window->prev = sibling->prev;
    if (sibling->prev != nullptr) {
        sibling->prev->next = window;
    } else {
        parent->first_child = window;
    }
    sibling->prev = window;
    if (window->mapped == 0) return;
    // Siblings between the old and the new place may gain or lose area, so the regions of all the
    // parent's children are rebuilt.
    for (Pw_Window* c = parent->first_child; c != nullptr; c = c->next) _WindowUpdateClipRegion(c);
    Pw_RectUnion(&area, &window->clip_bounds);
    if (area.width > 0 && area.height > 0) {
        _WindowCreateGC(parent, &area, 1);
        Flush(window->display, area);
    }
}

void Pw_WindowRaise(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER())) return;
    if (window->parent == nullptr) {
        SYSERR_Report(pw::kReportContract, SYSERR_CALLER(), 5, 0);
        return;
    }
    if (window->parent->first_child != window) Pw_WindowRestack(window, window->parent->first_child);
}

int Pw_WindowSetFocus(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER()) || NullArg(window->display, SYSERR_CALLER())) return 0;
    if (window->focusable == 0 || window->mapped == 0) return 0;
    Pw_Display* display = window->display;
    if (display->focus != nullptr) {
        Pw_Window* old = display->focus;
        // Cleared before FOCUS_OUT, so the old window's handler sees a display without focus. A
        // window that already has the focus gets FOCUS_OUT and then FOCUS_IN.
        display->focus = nullptr;
        Offer(old, Pw_EV_FOCUS_OUT, 0, 0);
    }
    display->focus = window;
    Offer(window, Pw_EV_FOCUS_IN, 0, 0);
    return 1;
}

int Pw_WindowReleaseFocus(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER()) || window->display == nullptr) return 0;
    if (window->display->focus != window) return 0;
    window->display->focus = nullptr;
    Offer(window, Pw_EV_FOCUS_OUT, 0, 0);
    return 1;
}

void Pw_WindowRepaint(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER())) return;
    if (window->clip.count == 0 || window->mapped == 0) return;
    _WindowCreateGC(window, nullptr, 1);
    Flush(window->display, window->clip_bounds);
}

int Pw_WindowSendEvent(Pw_Window* window, uintptr_t arg1, uintptr_t arg2) {
    if (NullArg(window, SYSERR_CALLER())) return 0;
    return Offer(window, Pw_EV_COMMAND, arg1, arg2) != 0 ? 1 : 0;
}

int Pw_WindowSendKey(Pw_Window* window, uint32_t key) {
    if (NullArg(window, SYSERR_CALLER())) return 0;
    return Bubble(window, Pw_EV_KEY, key);
}

int Pw_WindowSendKeyRelease(Pw_Window* window, uint32_t key) {
    if (NullArg(window, SYSERR_CALLER())) return 0;
    return Bubble(window, Pw_EV_KEY_RELEASE, key);
}

int Pw_WindowSendSignal(Pw_Window* window, uintptr_t signal) {
    if (NullArg(window, SYSERR_CALLER())) return 0;
    return Bubble(window, Pw_EV_SIGNAL, signal);
}

// Visits the window before its children, ignores the handlers' results and also reaches unmapped
// windows.
void Pw_WindowNotifyTree(Pw_Window* window) {
    if (NullArg(window, SYSERR_CALLER())) return;
    Offer(window, Pw_EV_TREE, 0, 0);
    for (Pw_Window* c = window->first_child; c != nullptr;) {
        Pw_Window* next = c->next;
        Pw_WindowNotifyTree(c);
        c = next;
    }
}

// ---- internal operations

void _WindowUpdateClipRegion(Pw_Window* window) {
    if (window->mapped == 0) return;
    EmptyRegion(window);
    Pw_RegionRect* e = Pw_RegionRectAlloc();
    if (e == nullptr) {
        PW_FAIL("_WindowUpdateClipRegion", SYSERR_CALLER(), "Out of free regions!");
        GiveUpRegion(window);
        return;
    }
    e->rect = RectOf(window);
    window->clip.first = e;
    window->clip.count = 1;
    for (const Pw_Window* p = window->parent; p != nullptr; p = p->parent) {
        const Pw_Rect pr = RectOf(p);
        if (Pw_RectIntersect(&e->rect, &pr) == 0) {
            // Wholly outside an ancestor, so neither this window nor its children can be visible.
            GiveUpRegion(window);
            return;
        }
    }
    // Every mapped window in front of the window, or in front of one of its
    // ancestors, covers it; its own children do not.
    for (const Pw_Window* level = window; level->parent != nullptr; level = level->parent) {
        // The list runs front to back, so the siblings before level are the ones that cover it.
        // Climbing level by level also finds windows in front of an ancestor.
        for (const Pw_Window* s = level->parent->first_child; s != level && s != nullptr; s = s->next) {
            if (s->mapped == 0) continue;
            const Pw_Rect sr = RectOf(s);
            if (IPw_RectExcludeFromRegionList(&sr, &window->clip) == 0) {
                PW_WARN("_WindowUpdateClipRegion", SYSERR_CALLER(), "Out of free regions for window (%p)!",
                        static_cast<void*>(window));
                GiveUpRegion(window);
                return;
            }
        }
    }
    window->clip_bounds = BoundsOf(window->clip.first);
    for (Pw_Window* c = window->first_child; c != nullptr; c = c->next) _WindowUpdateClipRegion(c);
}

void _WindowUpdateLowerSiblings(Pw_Window* window) {
    for (Pw_Window* s = window->next; s != nullptr; s = s->next) _WindowUpdateClipRegion(s);
}

void _WindowClearChildRegions(Pw_Window* window) {
    for (Pw_Window* c = window->first_child; c != nullptr; c = c->next) {
        EmptyRegion(c);
        _WindowClearChildRegions(c);
    }
}

// Changes only the flags: descendants get no UNMAPPED event, and their regions are cleared
// separately by _WindowClearChildRegions.
void _WindowUnmapDescendants(Pw_Window* window) {
    for (Pw_Window* c = window->first_child; c != nullptr; c = c->next) {
        c->mapped = 0;
        _WindowUnmapDescendants(c);
    }
}

void _WindowRepaintLowerSiblings(Pw_Window* window, const Pw_Rect* rect) {
    for (Pw_Window* s = window->next; s != nullptr;) {
        Pw_Window* next = s->next;
        const Pw_Rect sr = RectOf(s);
        if (Overlap(sr, *rect)) _WindowCreateGC(s, rect, 1);
        s = next;
    }
}

void _WindowCreateGC(Pw_Window* window, const Pw_Rect* area, int with_children) {
    if (window->mapped == 0 || window->clip.count == 0) return;
    Pw_Display* display = window->display;
    Pw_GC gc{};
    gc.zero = 0;
    gc.window = window;
    gc.ops = display != nullptr && display->device != nullptr ? display->device->ops : nullptr;
    gc.origin_x = window->x;
    gc.origin_y = window->y;
    gc.colour = Pw_DefaultColour();
    gc.font = nullptr;
    Pw_RegionRect* pieces = nullptr;
    if (area == nullptr) {
        // The window's own list is lent to the context, not copied. pieces stays null, so the
        // release at the end does not touch it.
        gc.clip = window->clip.first;
        gc.clip_count = window->clip.count;
        gc.clip_bounds = window->clip_bounds;
    } else {
        int32_t count = 0;
        for (const Pw_RegionRect* e = window->clip.first; e != nullptr; e = e->next) {
            // Each visible rectangle is cut to the area: {0,0,100,50} with area {80,40,40,40}
            // gives {80,40,20,10}. Pieces outside the area are dropped.
            Pw_Rect piece = e->rect;
            if (Pw_RectIntersect(&piece, area) == 0) continue;
            Pw_RegionRect* p = Pw_RegionRectAlloc();
            if (p == nullptr) {
                PW_FAIL("_WindowCreateGC", SYSERR_CALLER(), "Out of free regions!");
                Pw_RegionFreeList(pieces);
                return;
            }
            p->rect = piece;
            p->next = pieces;
            pieces = p;
            ++count;
        }
        gc.clip = pieces;
        gc.clip_count = count;
        gc.clip_bounds = BoundsOf(pieces);
    }
    // Children are skipped too, as their regions lie within this one.
    if (gc.clip_count == 0) return;
    // The parent is painted before its children so they appear on top. Sibling regions do not
    // overlap, so their order among themselves does not matter.
    _WindowPaint(window, &gc);
    if (with_children != 0) {
        for (Pw_Window* c = window->first_child; c != nullptr;) {
            Pw_Window* next = c->next;
            _WindowCreateGC(c, area, 1);
            c = next;
        }
    }
    // Released after the children are done, so nested levels hold pool elements at the same time.
    // A paint function must not keep the context or its clip list.
    Pw_RegionFreeList(pieces);
}

int _WindowPaint(Pw_Window* window, Pw_GC* gc) {
    if (window->paint == nullptr) return 0;
    window->paint(gc);
    return 1;
}

}  // extern "C"
