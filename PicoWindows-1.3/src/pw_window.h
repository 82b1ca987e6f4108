// The window library's display, windows and events: one display with a tree
// of rectangular windows, the visible part (clip region) of every mapped
// window, paint passes that hand each window a graphics context clipped to
// what must be redrawn, screen-area updates to the display device, and the
// delivery of keys, UI signals, focus changes and commands to windows.
// Runs in the "UIMMI_ENGINE task"; no thread, no timers, no heap: window
// records belong to their creators, regions come from the 128-element pool.
#pragma once

#include <cstdint>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_region.h"

struct Pw_Display;
struct Pw_Window;
struct UIMMI_Theme;

// Event kinds.
inline constexpr uint32_t Pw_EV_KEY = 0;
inline constexpr uint32_t Pw_EV_KEY_RELEASE = 1;
inline constexpr uint32_t Pw_EV_COMMAND = 2;
inline constexpr uint32_t Pw_EV_FOCUS_IN = 3;
inline constexpr uint32_t Pw_EV_FOCUS_OUT = 4;
inline constexpr uint32_t Pw_EV_MAPPED = 5;
inline constexpr uint32_t Pw_EV_UNMAPPED = 6;
inline constexpr uint32_t Pw_EV_DESTROYED = 8;
inline constexpr uint32_t Pw_EV_SIGNAL = 9;
inline constexpr uint32_t Pw_EV_TREE = 10;

// Built on the stack for each delivery; while an event bubbles up, window
// names the window currently offered it.
struct Pw_Event {
    uint32_t kind;
    Pw_Window* window;
    uintptr_t arg1;  // key value, signal (message), first command value
    uintptr_t arg2;
};

typedef int Pw_EventFn(Pw_Event* event);  // non-zero: handled
typedef void Pw_PaintFn(Pw_GC* gc);

// Storage provided by the creator; the library never allocates or frees it.
struct Pw_Window {
    Pw_Display* display;
    int16_t x;  // absolute display coordinates
    int16_t y;
    int16_t width;
    int16_t height;
    Pw_Window* parent;  // NULL only for the root
    Pw_Window* first_child;
    uint32_t child_count;
    // The parent's child list, front-most first: a window is drawn above
    // every window after it.
    Pw_Window* prev;
    Pw_Window* next;
    Pw_Region clip;      // the visible part
    Pw_Rect clip_bounds; // bounding box of clip (all 0 when empty)
    uint32_t mapped;
    uint32_t focusable;
    Pw_EventFn* event;
    Pw_PaintFn* paint;
    int32_t cleared;  // -1 after Pw_WindowClear
    void* user_data;  // the widget record or NULL
};

// Filled by the widget layer before the display is initialised.
struct Pw_Device {
    const Pw_DrawOps* ops;
    // The absolute screen area changed and must reach the panel.
    void (*update)(Pw_Display* display, const Pw_Rect* rect);
    int (*reserved)(Pw_Display* display);  // not called by the library
    // Creates the initial windows; 0 means failure.
    int (*build_content)(Pw_Display* display);
};

// One instance, owned by the widget layer.
struct Pw_Display {
    int16_t width;
    int16_t height;
    Pw_Window root;
    Pw_Window* focus;
    Pw_Device* device;
    const UIMMI_Theme* theme;  // set by the widget layer, not used here
    Pw_DrawOps ops;            // the table the device record points to
};

extern "C" {
// ---- library and display
void Pw_Init(void);
void Pw_DisplayInit(int16_t width, int16_t height, Pw_Device* device, Pw_Display* display);
Pw_Window* IPw_RootWindowCreate(Pw_Display* display, int16_t width, int16_t height);
int Pw_DisplayCreateContent(Pw_Display* display);
void Pw_DisplayRepaint(Pw_Display* display);
void Pw_DisplayDestroy(Pw_Display* display);
void Pw_DisplayFlushRect(Pw_Display* display, const Pw_Rect* rect, const Pw_Rect* second);
int Pw_DisplaySendKey(Pw_Display* display, uint32_t key);
int Pw_DisplaySendKeyRelease(Pw_Display* display, uint32_t key);
int Pw_DisplaySendSignal(Pw_Display* display, uintptr_t signal);

// ---- windows
void Pw_WindowClear(Pw_Display* display, Pw_Window* window);
// Position relative to the parent; linked in front of its siblings.
Pw_Window* Pw_WindowInit(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                         Pw_Window* window);
void Pw_WindowMap(Pw_Window* window);
void Pw_WindowUnmap(Pw_Window* window);
void Pw_WindowDestroy(Pw_Window* window);
void Pw_WindowRestack(Pw_Window* window, Pw_Window* sibling);
void Pw_WindowRaise(Pw_Window* window);
int Pw_WindowSetFocus(Pw_Window* window);
int Pw_WindowReleaseFocus(Pw_Window* window);
void Pw_WindowRepaint(Pw_Window* window);
int Pw_WindowSendEvent(Pw_Window* window, uintptr_t arg1, uintptr_t arg2);
int Pw_WindowSendKey(Pw_Window* window, uint32_t key);
int Pw_WindowSendKeyRelease(Pw_Window* window, uint32_t key);
int Pw_WindowSendSignal(Pw_Window* window, uintptr_t signal);
void Pw_WindowNotifyTree(Pw_Window* window);

// ---- internal operations (named for the other parts of the library)
void _WindowUpdateClipRegion(Pw_Window* window);
void _WindowUpdateLowerSiblings(Pw_Window* window);
void _WindowClearChildRegions(Pw_Window* window);
void _WindowUnmapDescendants(Pw_Window* window);
void _WindowRepaintLowerSiblings(Pw_Window* window, const Pw_Rect* rect);
void _WindowCreateGC(Pw_Window* window, const Pw_Rect* area, int with_children);
int _WindowPaint(Pw_Window* window, Pw_GC* gc);
}
