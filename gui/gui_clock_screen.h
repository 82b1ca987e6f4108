// The date and time screen (screen class 12): shows the calendar clock
// (node 285) or lets the user set the time (node 286) or the date (node 289)
// with the up and down keys, field by field, and sends the new setting to
// the clock service; the answer (0x1D05) shows the matching notice.
// Runs in the "UIMMI_ENGINE task"; its refresh timer only posts to it.
#pragma once

#include <cstdint>

#include "gui/gui_widgets.h"
#include "location/geo_clock.h"

struct Pw_Window;
struct Pw_Event;
struct Pw_GC;

inline constexpr uint32_t GUI_CLOCK_SHOW = 0;
inline constexpr uint32_t GUI_CLOCK_SET_TIME = 1;
inline constexpr uint32_t GUI_CLOCK_SET_DATE = 2;
inline constexpr uint32_t GUI_CLOCK_NODE_SHOW = 285;
inline constexpr uint32_t GUI_CLOCK_NODE_SET_TIME = 286;
inline constexpr uint32_t GUI_CLOCK_NODE_SET_DATE = 289;
inline constexpr uint32_t GUI_CLOCK_NODE_WITH_OPTION = 290;
inline constexpr uint16_t GUI_CLOCK_REFRESH_SIGNAL = 0x8050;
inline constexpr uint16_t GUI_CLOCK_CLOSE_SIGNAL = 0x8052;
inline constexpr uint32_t GUI_CLOCK_REFRESH_MS = 60000;

// Time fields and date parts.
inline constexpr uint32_t GUI_CLOCK_HOUR = 0;
inline constexpr uint32_t GUI_CLOCK_MINUTE = 1;
inline constexpr uint32_t GUI_CLOCK_HALF = 2;
inline constexpr uint32_t GUI_CLOCK_DAY = 0;
inline constexpr uint32_t GUI_CLOCK_MONTH = 1;
inline constexpr uint32_t GUI_CLOCK_YEAR = 2;

struct GUI_ClockRecord {
    GUI_WidgetBase base;
    uint32_t mode;        // 0 show, 1 set time, 2 set date
    uint8_t clock_unset;  // the clock had never been set when the screen opened
    GEO_ClockTime time;
    uint32_t time_field;  // 0 hour, 1 minute, 2 half of the day
    GEO_ClockDate date;
    uint32_t clock_extra;  // the clock's pending-notice value at opening
    uint32_t date_field;   // 0 day, 1 month, 2 year
    uint32_t order[3];     // date parts in display order
    Pw_Window* field_area;
};

extern "C" {
Pw_Window* GUI_CreateClockScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
// Node 290 when the radio has the clock option, else node 286.
Pw_Window* GUI_OpenClockScreen(void);
int GUI_ClockScreenKey(Pw_Window* window, uint32_t key_code);
int GUI_ClockScreenEvent(Pw_Event* event);
// 1 for the screen's field window, which frees itself when destroyed.
int GUI_ClockFieldFreesItself(Pw_Window* window);
void GUI_PaintClockScreen(Pw_GC* gc);

// One step of a field with wrap-around (up non-zero raises it).
void GUI_ClockStepTimeField(GEO_ClockTime* time, uint32_t field, uint32_t up);
void GUI_ClockStepDatePart(GEO_ClockDate* date, uint32_t part, uint32_t up);
// The date parts in display order for a time display option.
void GUI_ClockDateOrder(uint32_t option, uint32_t order[3]);
// The weekday's name (texts 488, 482..487 for days 0..6); a day outside
// 0..6 is reported (111) and gives an empty name.
void GUI_ClockWeekdayName(uint32_t weekday, char* buffer, uint32_t size);

void GUI_ClockScreenResetForTest(void);
}
