// Text lookup by text id: full texts (parameter 0x25A00), labels (0x25200),
// short labels (0x25100) and the labels of data-driven menu rows (0x20505).
// A missing text never fails the caller: it gets a built-in text or an
// "Err" placeholder and one error report naming the id.
#include "mmi_screens/uitext_lookup.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "mmi/uimmi_records.h"
#include "mmi_screens/standin_text_view.h"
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

// Menu function index -> node id of the data-driven menus (327 entries).
// 408 marks an index that no node serves.
constexpr uint16_t kMenuFunctionNode[327] = {
    0,   412, 68,  36,  41,  42,  408, 408, 71,  72,  7,   70,  2,   43,  413, 69,  20,  37,  46,  47,
    48,  49,  408, 77,  60,  61,  58,  59,  33,  38,  4,   21,  22,  414, 25,  416, 122, 104, 417, 92,
    98,  102, 419, 93,  99,  103, 415, 91,  90,  94,  418, 96,  100, 101, 34,  408, 134, 35,  136, 65,
    26,  39,  73,  66,  64,  40,  28,  55,  56,  53,  54,  45,  44,  3,   420, 412, 95,  19,  209, 210,
    180, 157, 176, 178, 168, 164, 166, 170, 172, 181, 197, 183, 184, 185, 187, 190, 192, 193, 228, 199,
    50,  51,  231, 244, 245, 247, 246, 422, 154, 412, 412, 412, 412, 412, 412, 412, 412, 412, 412, 412,
    412, 412, 236, 52,  408, 194, 412, 196, 408, 412, 215, 220, 217, 218, 214, 412, 222, 223, 67,  84,
    212, 224, 219, 226, 227, 412, 87,  412, 412, 412, 412, 412, 412, 412, 29,  412, 412, 412, 412, 412,
    23,  412, 285, 286, 287, 289, 298, 412, 412, 412, 412, 296, 412, 412, 412, 412, 412, 412, 412, 378,
    379, 408, 408, 408, 85,  86,  408, 412, 74,  106, 108, 110, 111, 424, 299, 300, 301, 302, 303, 304,
    112, 412, 305, 114, 306, 120, 117, 421, 118, 116, 115, 412, 307, 308, 309, 310, 295, 311, 412, 312,
    313, 412, 412, 412, 412, 412, 412, 412, 412, 412, 399, 408, 408, 408, 319, 412, 412, 412, 425, 320,
    321, 323, 324, 248, 249, 250, 251, 406, 408, 408, 408, 404, 405, 322, 375, 427, 336, 337, 325, 326,
    327, 412, 412, 412, 412, 412, 412, 412, 412, 412, 426, 328, 329, 331, 332, 333, 334, 335, 429, 347,
    348, 412, 412, 412, 412, 412, 428, 338, 339, 340, 341, 342, 343, 344, 345, 346, 330, 253, 412, 412,
    412, 412, 350, 412, 412, 412, 408, 412, 408, 408, 386, 290, 412, 412, 408, 407, 243, 412, 412, 163,
    162, 161, 356, 357, 358, 409, 412,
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
    return function < std::size(kMenuFunctionNode) ? kMenuFunctionNode[function] : 0;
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
