// Stand-in until the information-line module lands: the record of the information line shown, held here with a test setter, and the module's calls the menu hooks make.
#include "gui/standin_info_line.h"

#include "system/util_standin_log.h"

namespace {
GUI_InfoLineRecord g_line{};
bool g_shown = false;
}  // namespace

extern "C" {

const GUI_InfoLineRecord* GUI_GetInfoLineRecord(void) { return g_shown ? &g_line : nullptr; }

void GUI_MarkScreensForRefresh(uint32_t value) { STANDIN_Call("GUI_MarkScreensForRefresh", nullptr, value); }

void UIMMI_TakeInfoLineNumbers(uint16_t number, uint16_t second_number) {
    STANDIN_Call("UIMMI_TakeInfoLineNumbers", nullptr, number, second_number);
}

void UIMMI_TakeInfoLineTexts(const char*, const char*) { STANDIN_Call("UIMMI_TakeInfoLineTexts", nullptr); }

void GUI_SetInfoLineRecordForTest(const GUI_InfoLineRecord* record) {
    g_shown = record != nullptr;
    g_line = record != nullptr ? *record : GUI_InfoLineRecord{};
}

}  // extern "C"
