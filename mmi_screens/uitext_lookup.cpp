// Text lookup by text id: full texts (parameter 0x25A00), labels (0x25200),
// short labels (0x25100) and the labels of data-driven menu rows (0x20505).
// A missing text never fails the caller: it gets a built-in text or an
// "Err" placeholder and one error report naming the id.
#include "mmi_screens/uitext_lookup.h"

#include <algorithm>
#include <cstring>

#include "mmi/uimmi_records.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "storage/db_image.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kTextParam = DB_MakeId(kUiDb, 0x5A, 0x00);
constexpr DB_ParamId kLabelParam = DB_MakeId(kUiDb, 0x52, 0x00);
constexpr DB_ParamId kShortLabelParam = DB_MakeId(kUiDb, 0x51, 0x00);
constexpr DB_ParamId kMenuRowFunction = DB_MakeId(kUiDb, 0x05, 0x00);
constexpr DB_ParamId kMenuRowLabel = DB_MakeId(kUiDb, 0x05, 0x05);

constexpr uint32_t kErrTextMissing = 117;
constexpr uint32_t kErrLabelMissing = 173;
constexpr uint32_t kErrShortLabelMissing = 274;

constexpr uint32_t kLabelChars = 8;

struct Fallback {
    uint16_t id;
    const char* text;
};

// Texts that must show while database 2 is missing or empty.
constexpr Fallback kFallbacks[] = {
    {94, "Prog Mode"},
    {424, "Prog Mode"},
    {125, "System Error"},
    {138, "Upgrade mode"},
    {181, "Test mode"},
    {253, "FW mismatch. Pwr off/reload."},
    {277, "Duplicate MAC addresses"},
    {291, "Keyloading mode"},
    {516, "Indicator Error"},
    {674, "Please wait..."},
};

// Copies at most size - 1 characters and terminates (nothing for size 0).
void CopyBounded(char* buffer, uint32_t size, const char* text) {
    if (size == 0) return;
    const size_t n = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

uint32_t LabelStyle(uint32_t label_id) {
    switch (label_id) {
        case 5: case 6: case 8: case 37: return 13;
        case 12: case 26: case 27: case 64: return 12;
        default: return 11;
    }
}

// The menu id (node) under which a menu row opens: its function through the
// function map; a row that the programmed menus do not hold, or a function
// beyond the map, gives node 0.
uint32_t MenuIdOfEntry(uint32_t entry) {
    if (!DB_ParamExists(nullptr, kMenuRowFunction, entry)) return 0;
    const uint32_t function = DB_ReadParam(nullptr, kMenuRowFunction, entry, 0, 16, 0, 0);
    return UISCR_MapFunctionToNode(function);
}

}  // namespace

extern "C" {

char* UIMMI_GetText(uint32_t text_id, char* buffer, uint32_t size) {
    if (size == 0) return buffer;  // no room even for the terminator
    const uint16_t id = static_cast<uint16_t>(text_id);
    uint32_t count = 0;
    if (DB_IsLoaded(kUiDb)) {
        count = DB_ReadBytes(nullptr, kTextParam, id, size - 1, 0, reinterpret_cast<uint8_t*>(buffer), 0);
    }
    buffer[count] = '\0';
    if (count != 0 && buffer[0] != '\0') return buffer;

    const char* fallback = nullptr;
    for (const Fallback& f : kFallbacks) {
        if (f.id == id) fallback = f.text;
    }
    if (fallback == nullptr) {
        SYSERR_Report(kErrTextMissing, SYSERR_HERE(), id, 0);
        fallback = "Err3";
    }
    CopyBounded(buffer, size, fallback);
    return buffer;
}

char* UIMMI_GetText491(char* buffer, uint32_t size) {
    if (size != 0) buffer[0] = '\0';
    return UIMMI_GetText(491, buffer, size);
}

void UIMMI_GetLabelText(uint32_t label_id, UIMMI_Label* label) {
    const uint16_t id = static_cast<uint16_t>(label_id);
    // A read of an unloaded database is the database layer's fatal stop.
    const uint32_t count = DB_ReadBytes(nullptr, kLabelParam, id, kLabelChars, 0,
                                        reinterpret_cast<uint8_t*>(label->text), 0);
    label->text[count] = '\0';
    label->font = UIMMI_GetFontForStyle(LabelStyle(label_id));
    if (count != 0) return;
    if (label_id == 0) {
        label->text[0] = '\0';
        return;
    }
    SYSERR_Report(kErrLabelMissing, SYSERR_HERE(), label_id, 0);
    CopyBounded(label->text, sizeof label->text, "Err4");
}

int UIMMI_LabelTextEquals(uint32_t label_id, const UIMMI_Label* label) {
    UIMMI_Label own{};
    UIMMI_GetLabelText(label_id, &own);
    return std::strncmp(own.text, label->text, sizeof own.text) == 0 ? 1 : 0;
}

char* UIMMI_GetShortLabel(uint32_t label_id, char* buffer, uint32_t size) {
    if (size == 0) return buffer;
    buffer[0] = '\0';
    if (label_id == 0) return buffer;
    if (DB_IsLoaded(kUiDb)) {
        const uint32_t count = DB_ReadBytes(nullptr, kShortLabelParam, static_cast<uint16_t>(label_id), size - 1, 0,
                                            reinterpret_cast<uint8_t*>(buffer), 0);
        buffer[count] = '\0';
    }
    if (buffer[0] == '\0') {
        SYSERR_Report(kErrShortLabelMissing, SYSERR_HERE(), label_id, 0);
        CopyBounded(buffer, size, "Err2 ");
    }
    return buffer;
}

char* UIMMI_GetMenuEntryLabel(uint32_t menu_entry, char* buffer, uint32_t size) {
    if (size == 0) return buffer;
    buffer[0] = '\0';
    const uint32_t menu_id = MenuIdOfEntry(menu_entry);
    if (menu_id == 246) {
        const uint8_t index = UIMMI_GetCurrentRecordIndex();
        if (UIMMI_IsRecordAtFirstPosition(index) && UIMMI_GetRecordMode(index) == 2) {
            return UIMMI_GetShortLabel(193, buffer, size);
        }
    } else if (menu_id == 299) {
        if (GUI_IsSetupFlagSet()) return UIMMI_GetShortLabel(179, buffer, size);
    } else if (menu_id == 117) {
        return UIMMI_GetShortLabel(157, buffer, size);
    }
    // A row that the programmed menus do not hold has no label (rather than
    // stopping the radio on a menu table the database lacks).
    if (DB_ParamExists(nullptr, kMenuRowLabel, static_cast<uint16_t>(menu_entry))) {
        const uint32_t count = DB_ReadBytes(nullptr, kMenuRowLabel, static_cast<uint16_t>(menu_entry), size - 1, 0,
                                            reinterpret_cast<uint8_t*>(buffer), 0);
        buffer[count] = '\0';
    }
    return buffer;
}

}  // extern "C"
