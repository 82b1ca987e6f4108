// Stand-in until the radio view accessors of the displayed record, the
// setup screen and the theme's font handles are built.
#include "mmi_screens/standin_text_view.h"

namespace {
constexpr uint32_t kStyleCount = 36;
bool g_at_first = true;
int g_setup_flag = 0;
}  // namespace

extern "C" {
uint32_t UIMMI_GetFontForStyle(uint32_t style) { return style < kStyleCount ? style : 0; }

bool UIMMI_IsRecordAtFirstPosition(uint8_t) { return g_at_first; }

int GUI_IsSetupFlagSet(void) { return g_setup_flag; }

void UIMMI_TextViewSetForTest(bool at_first_position, int setup_flag) {
    g_at_first = at_first_position;
    g_setup_flag = setup_flag;
}
}

