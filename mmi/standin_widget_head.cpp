// Stand-in until the widget head is built (see the header).
#include "mmi/standin_widget_head.h"

extern "C" {
uint8_t GUI_WidgetMarginField(Pw_Window* /*window*/) { return 0; }
uint32_t GUI_WidgetAlignmentField(Pw_Window* /*window*/) { return 0; }
}
