// Stand-in until the widget layer's own list value setters and entry action land (gui/gui_engine_services.cpp); deleted at that merge.
#include "mmi/standin_main_lines_links.h"

#include "system/util_standin_log.h"

extern "C" {

void GUI_SetWidgetListValue(uint16_t value, uint32_t word, uint32_t) {
    STANDIN_Call("GUI_SetWidgetListValue", nullptr, value, word);
}
void GUI_SetWidgetValue16(Pw_Window*, uint16_t value) { STANDIN_Call("GUI_SetWidgetValue16", nullptr, value); }
void GUI_RequestEntryAction(uint32_t value, uint32_t, uint32_t type, uint32_t) {
    STANDIN_Call("GUI_RequestEntryAction", nullptr, value, type);
}

}  // extern "C"
