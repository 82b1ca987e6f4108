// Position display and position text formats. "UIMMI_ENGINE task".
#include "gui/gui_position.h"

#include <cstdio>
#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusline.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_remote.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "location/geo_clock.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"

namespace {

// A formatted text that did not fit is cut (snprintf keeps its start);
// an encoding failure leaves an empty text.
void Checked(int written, char* buffer) {
    if (written < 0) buffer[0] = '\0';
}

// The three ids address database block 2, so the code that reads them checks DB_IsLoaded(2)
// beforehand.
constexpr DB_ParamId kPageList = DB_MakeId(2, 0x46, 0x00);
constexpr DB_ParamId kGridOption = DB_MakeId(2, 0x66, 0x07);
constexpr DB_ParamId kDateOrder = DB_MakeId(2, 0x26, 0x22);

constexpr char kDegree = static_cast<char>(176);
constexpr uint32_t kNoPage = 0xFF;
constexpr uint32_t kTextSize = 38;
constexpr uint32_t kValueBytes = 21;   // one notation: at most 20 characters
constexpr uint32_t kStyle = 1;
constexpr int32_t kRightGap = 4;
constexpr uint32_t kTitleAlignment = 3;
constexpr uint32_t kTitleColourRole = 1;
constexpr uint32_t kQualityStyle = 15;
constexpr uint16_t kGoodSatellites = 4;
constexpr int32_t kLeftGap = 2;
constexpr uint16_t kFixNone = 3;
constexpr uint16_t kYearBase = 2000;  // the record's year counts from it
constexpr uint32_t kIndAccept = 5, kIndRefuse = 6, kIndPosition = 30;
constexpr uint32_t kPositionNode = 78, kPopupClass = 7;
constexpr uint32_t kNoticeUnavailable = 179;

// Texts.
constexpr uint32_t kTextCourse = 228, kTextSpeed = 229, kTextTime = 230, kTextZone = 254, kTextEasting = 270,
                   kTextNorthing = 271, kTextKmh = 273, kTextNorth = 369, kTextSouth = 370, kTextEast = 371,
                   kTextWest = 372, kTextMph = 426, kTextFix1 = 447, kTextFix2 = 448, kTextGridA = 622,
                   kTextGridC = 623, kTextAltitude = 624, kTextMetres = 692, kTextFeet = 693, kTextNoValue = 703,
                   kTextUtm = 719, kTextUtmNorth = 720, kTextUtmSouth = 721, kTextGridNumber = 722,
                   kTextTimeNamed = 748;

// Configuration code 1..12 -> internal page (kNoPage: never listed).
constexpr uint8_t kPageOfCode[13] = {kNoPage, 10, 3, 2, 1, 0, 5, 7, 9, 6, 4, kNoPage, 13};

// Unread marks an option that has not been fetched yet, which a plain bool could not tell apart
// from Off.
enum class Tri : uint8_t { Unread, Off, On };

// The single state shared by message handling, page stepping and painting. Messages fill the
// record, LoadPages fills the page list, and painting reads both and leaves its texts in lines.
struct State {
    GEO_DisplayRecord record{};
    uint8_t pages[GUI_POSITION_PAGES_MAX] = {};
    uint16_t count = 0;
    // Position in pages, not a page number. It stays below count whenever count is not zero;
    // LoadPages and StepPage both keep to this.
    uint8_t index = 0;
    // Set from sending a conversion request until its report arrives or the display is switched on
    // again. While it is set, a new signal is not sent for conversion but goes straight into the
    // record.
    uint8_t conversionPending = 0;
    Tri grid = Tri::Unread;
    // Texts of the last paint: 0 is the title, 1 and 2 are the rows. They are kept so that
    // GUI_ReportPositionLines can pass on what was drawn.
    char lines[3][GUI_POSITION_LINE_BYTES] = {};
    uint32_t writing = 0;
};
State g;

// Reads the option on first use and answers from the cached value afterwards, so a later change in
// the database goes unnoticed until the state is reset. A first use without block 2 loaded raises
// a fatal error.
bool GridOn() {
    if (g.grid == Tri::Unread) {
        if (!DB_IsLoaded(2)) SYSERR_Fatal(GUI_FATAL_GRID_OPTION, 2, SYSERR_HERE());
        g.grid = DB_ReadParam(nullptr, kGridOption, 0, 0, 1, 0, 0) != 0 ? Tri::On : Tri::Off;
    }
    return g.grid == Tri::On;
}

void LoadPages() {
    // Both are cleared before the load check, so an unloaded database leaves an empty list and
    // CurrentPage then returns kNoPage.
    g.count = 0;
    g.index = 0;
    if (!DB_IsLoaded(2)) return;
    const uint16_t entries = DB_GetEntryCount(nullptr, kPageList);
    // Pages keep the order of the configured entries, and repeated codes are kept too. For
    // example, entries 5, 3, 11 give pages 0 and 2, since code 11 maps to kNoPage. Entries beyond
    // the capacity of the array are ignored.
    for (uint16_t e = 0; e < entries && g.count < GUI_POSITION_PAGES_MAX; ++e) {
        const uint32_t code = DB_ReadParam(nullptr, kPageList, e, 0, 16, 0, 0);
        // The range test has to come before the lookup, because kPageOfCode has just 13 elements.
        if (code < 1 || code > 12) continue;
        const uint8_t page = kPageOfCode[code];
        if (page == kNoPage) continue;
        // These codes map to pages 10, 5, 7 and 6, the ones PaintGrid draws. They are dropped when
        // the grid option is off, because signals are then not sent for the conversion either.
        const bool gridPage = code == 1 || code == 6 || code == 7 || code == 9;
        if (gridPage && !GridOn()) continue;
        g.pages[g.count++] = page;
    }
}

// The count is tested first because pages[0] may still hold an entry from an earlier list.
uint32_t CurrentPage() { return g.count == 0 ? kNoPage : g.pages[g.index]; }

void Text(uint32_t id, char* out, uint32_t size = kTextSize) { UIMMI_GetText(id, out, size); }

// The hemisphere word of a letter; empty for none.
void HemisphereWord(char letter, char* out) {
    uint32_t id = 0;
    switch (letter) {
        case 'N': id = kTextNorth; break;
        case 'S': id = kTextSouth; break;
        case 'E': id = kTextEast; break;
        case 'W': id = kTextWest; break;
        default: out[0] = '\0'; return;
    }
    // The limit of 3 has to stay within the smallest buffer passed in, the 4-byte word in
    // PaintCoordinates.
    Text(id, out, 3);
}

// Latitude uses codes 1 and 2, longitude 3 and 4. Another code gives NUL, which Coordinate turns
// into zeros and HemisphereWord into an empty word.
char LatLetter(uint32_t code) { return code == 1 ? 'N' : code == 2 ? 'S' : '\0'; }
char LonLetter(uint32_t code) { return code == 3 ? 'E' : code == 4 ? 'W' : '\0'; }

using Notation = void (*)(uint32_t, uint32_t, uint32_t, char*, size_t);

// Page 2 is decimal degrees and page 4 degrees with decimal minutes. Other values, kNoPage
// included, fall back to degrees, minutes and seconds, which GUI_FormatPositionText relies on for
// pages without a text of their own.
Notation NotationOf(uint32_t page) {
    if (page == 2) return GUI_FormatDecimalDegrees;
    if (page == 4) return GUI_FormatDegreesMinutes;
    return GUI_FormatDMS;
}

// A position whose hemisphere letter is none of the two shows zeros.
void Coordinate(bool latitude, Notation notation, char* out) {
    // The caller's buffer must hold at least kValueBytes, since that size is passed on whatever
    // the real one is.
    const GEO_DisplayRecord& r = g.record;
    const char letter = latitude ? r.latHemisphere : r.lonHemisphere;
    if (letter == '\0') {
        notation(0, 0, 0, out, kValueBytes);
    } else if (latitude) {
        notation(r.latDegrees, r.latMinutes, r.latFraction, out, kValueBytes);
    } else {
        notation(r.lonDegrees, r.lonMinutes, r.lonFraction, out, kValueBytes);
    }
}

void Append(uint32_t line, const char* text) {
    if (line > 2 || text == nullptr) return;
    char* l = g.lines[line];
    size_t n = ::strnlen(l, GUI_POSITION_LINE_BYTES);
    // Stops one byte short of the line size so that the terminator fits. Text that is too long is
    // cut, and a line that is already full stays as it is.
    for (const char* p = text; *p != '\0' && n + 1 < GUI_POSITION_LINE_BYTES; ++p) l[n++] = *p;
    l[n] = '\0';
}

// ---- painting

struct Painter {
    Pw_GC* gc;
    int32_t width;
    int32_t rowHeight;
    int32_t ascent;

    // Rows count from 1, matching the index in g.lines, where 0 is the title. The label goes to
    // the left edge and the value to the right, and each drawn part is also appended to the stored
    // line. An empty part is neither drawn nor stored.
    void Row(uint32_t row, const char* label, const char* value) {
        // With a row height of 16 and an ascent of 12, row 1 has its baseline at 13 and row 2 at
        // 29.
        const int32_t baseline = static_cast<int32_t>(row - 1) * rowHeight + ascent + 1;
        if (label != nullptr && label[0] != '\0') {
            GUI_DrawText(gc, kLeftGap, baseline, label);
            Append(row, label);
        }
        if (value != nullptr && value[0] != '\0') {
            const int32_t w = UIMMI_TextWidthInStyle(gc->window, kStyle, value);
            // Right alignment needs the measured width: in a window 128 wide, a value 40 wide
            // starts at 128 - 4 - 40 = 84. The style measured must be the one whose font
            // GUI_PaintPosition set.
            GUI_DrawText(gc, width - kRightGap - w, baseline, value);
            // On the screen the alignment separates the two parts; the stored text needs a space
            // instead.
            if (label != nullptr && label[0] != '\0') Append(row, " ");
            Append(row, value);
        }
    }
};

// Grid pages are titled by their notation, the other pages mostly by the state of the fix. The
// title buffer must hold GUI_POSITION_LINE_BYTES, as two branches write up to that size.
void Title(uint32_t page, const UIMMI_FormatBlock* format, char* title) {
    const GEO_DisplayRecord& r = g.record;
    title[0] = '\0';
    switch (page) {
        case 5:
        case 6: Text(kTextGridA, title); break;
        case 7: Text(kTextGridC, title); break;
        case 10: {
            char utm[kTextSize], hem[kTextSize];
            Text(kTextUtm, utm);
            // A record without a latitude letter gets the north text as well, because only 'S' is
            // tested.
            Text(r.latHemisphere == 'S' ? kTextUtmSouth : kTextUtmNorth, hem);
            Checked(std::snprintf(title, GUI_POSITION_LINE_BYTES, "%s %u%s", utm, static_cast<unsigned>(r.zoneNumber), hem), title);
            break;
        }
        case 12: Text(kTextTimeNamed, title); break;
        default:
            // States 1 and 2 have fixed texts and kFixNone leaves the title empty. Any other
            // state, including the 0 set when the display is switched on, takes the theme's first
            // text if there is a format block.
            if (r.fixState == 1) {
                Text(kTextFix1, title);
            } else if (r.fixState == 2) {
                Text(kTextFix2, title);
            } else if (r.fixState != kFixNone && format != nullptr) {
                Text(format->text_ids[0], title, GUI_POSITION_LINE_BYTES);
            }
            break;
    }
}

// The fix quality text of the theme: the receiver fallen silent, fewer than
// four satellites in use, or a good fix.
void QualityText(const UIMMI_FormatBlock* format, char* text) {
    text[0] = '\0';
    if (format == nullptr || g.record.fixState == kFixNone) return;
    const GEO_DisplayRecord& r = g.record;
    // The order sets the priority: a non-zero qualityByte wins over the satellite count. With
    // qualityByte 0, a count of 3 picks text 2 and a count of 4 picks text 1.
    const uint32_t which = r.qualityByte != 0 ? 3 : r.quality < kGoodSatellites ? 2 : 1;
    Text(format->text_ids[which], text, GUI_POSITION_LINE_BYTES);
}

void PaintAltitude(Painter& p) {
    const GEO_DisplayRecord& r = g.record;
    char label[kTextSize], value[kTextSize], unit[kTextSize];
    Text(kTextAltitude, label);
    const uint32_t units = GUI_GetUnitsOption();
    // An unknown units option shows the "no value" text here, whereas PaintCourseAndSpeed treats
    // it as fatal.
    if (r.altitudeValid == 0 || units > 1) {
        Text(kTextNoValue, value);
    } else {
        const bool negative = r.altitudeWhole < 0;
        // The sign is taken off before the tenths are added, so that they extend the magnitude and
        // rounding is symmetric around zero.
        const uint32_t whole = static_cast<uint32_t>(negative ? -r.altitudeWhole : r.altitudeWhole);
        const uint32_t dm = 10 * whole + r.altitudeTenths;
        // Works in tenths of a metre and rounds to the nearest whole unit. For -12 and 5 tenths,
        // dm is 125: metres give 130 / 10 = 13, shown as -13, and feet give 415125 / 10000 = 41,
        // shown as -41.
        const uint32_t shown = units == 0 ? (dm + 5) / 10 : (3281 * dm + 5000) / 10000;
        Text(units == 0 ? kTextMetres : kTextFeet, unit);
        Checked(std::snprintf(value, sizeof value, "%d %s", negative ? -static_cast<int>(shown) : static_cast<int>(shown),
                      unit), value);
    }
    p.Row(1, label, value);
}

void PaintCourseAndSpeed(Painter& p) {
    const GEO_DisplayRecord& r = g.record;
    char label[kTextSize], value[kTextSize], unit[kTextSize];
    Text(kTextCourse, label);
    // Without a valid heading or a fix the value stays empty, so Row draws just the label.
    value[0] = '\0';
    if (r.headingValid != 0 && r.fixState != kFixNone) {
        Checked(std::snprintf(value, sizeof value, "%.3u%c", static_cast<unsigned>(r.heading), kDegree), value);
    }
    p.Row(1, label, value);
    // Tenths above 9 are reported, but the value is still used in the sum below.
    if (r.speedTenths > 9) SYSERR_Report(GUI_ERR_SPEED_TENTHS, SYSERR_HERE(), r.speedTenths, 0);
    const uint32_t v = 10u * r.speedWhole + r.speedTenths;
    const uint32_t units = GUI_GetUnitsOption();
    if (units > 1) SYSERR_Fatal(GUI_FATAL_UNITS_OPTION, units, SYSERR_HERE());
    // The factors convert knots to km/h (1.852) and mph (1.151), with rounding. For 12.3 knots v
    // is 123, giving 232796 / 10000 = 23 km/h or 146573 / 10000 = 14 mph, printed as 023 and 014.
    const uint32_t shown = units == 0 ? (1852 * v + 5000) / 10000 : (1151 * v + 5000) / 10000;
    Text(units == 0 ? kTextKmh : kTextMph, unit);
    Checked(std::snprintf(value, sizeof value, "%.3u %s", static_cast<unsigned>(shown), unit), value);
    Text(kTextSpeed, label);
    p.Row(2, label, value);
}

void PaintCoordinates(Painter& p, uint32_t page) {
    char word[4], value[kValueBytes];
    // Both rows share one notation. The two buffers can be reused for longitude because Row has
    // drawn and stored the latitude by then.
    const Notation n = NotationOf(page);
    HemisphereWord(g.record.latHemisphere, word);
    Coordinate(true, n, value);
    p.Row(1, word, value);
    HemisphereWord(g.record.lonHemisphere, word);
    Coordinate(false, n, value);
    p.Row(2, word, value);
}

// Day first is also the default when block 2 is not loaded, so the date can be painted without the
// configuration.
bool DayFirst() { return !DB_IsLoaded(2) || DB_ReadParam(nullptr, kDateOrder, 0, 0, 32, 0, 0) == 0; }

// Pages 9 and 13: the receiver's time and date in local time, the current
// radio view record's offset (signed minutes) applied; page 13 is labelled
// with that record's name.
void PaintTimeAndDate(Painter& p, uint32_t page) {
    const GEO_DisplayRecord& r = g.record;
    char label[kTextSize], value[kTextSize];
    if (page == 13) {
        // One byte shorter than the label, which leaves room for the colon: 36 characters, ':' and
        // the terminator make 38.
        char name[kTextSize - 1];
        UIMMI_GetCurrentRecordName(name, sizeof name);
        Checked(std::snprintf(label, sizeof label, "%s:", name), label);
    } else {
        Text(kTextTime, label);
    }
    const bool dated = r.dayValid != 0 && r.monthValid != 0;
    const GEO_Time utc{r.hour, r.minute, r.second};
    // an undated fix still shifts its time; the calendar day is then a stand-in
    const GEO_Date utc_date{dated ? r.day : uint8_t{1}, dated ? r.month : uint8_t{1},
                            static_cast<uint16_t>(kYearBase + r.year), 0};
    GEO_Time t{};
    GEO_Date d{};
    // The cast takes the low 16 bits as a signed number, so 0xFFC4 means -60 minutes. Time and
    // date are shifted together, and the output below uses t and d so that the two agree.
    GEO_ApplyTimeOffset(&utc, &utc_date, &t, &d, static_cast<int16_t>(UIMMI_GetCurrentRecordValue()), 0);
    if (r.fixState == kFixNone) {
        Text(kTextNoValue, value);
    } else {
        Checked(std::snprintf(value, sizeof value, "%.2u:%.2u:%.2u", static_cast<unsigned>(t.hour),
                              static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second)),
                value);
    }
    p.Row(1, label, value);
    // The date row needs a real day and month; otherwise d comes from the substituted 1 January
    // and must not be shown.
    if (r.fixState != kFixNone && dated) {
        char sep[kTextSize];
        UIMMI_GetText491(sep, sizeof sep);
        const unsigned first = DayFirst() ? d.day : d.month;
        const unsigned second = DayFirst() ? d.month : d.day;
        // With '.' as separator, 5 March 2024 prints as 05.03.24 when the day comes first and as
        // 03.05.24 otherwise.
        Checked(std::snprintf(value, sizeof value, "%.02u%s%.02u%s%.02u", first, sep, second, sep,
                              static_cast<unsigned>((d.year - kYearBase) % 100u)),
                value);
        p.Row(2, "", value);
    }
}

// Pages 5 and 6 show the same reference A in different layouts. Page 7 uses reference C, and page
// 10 prints the record's own easting and northing. GUI_FormatPositionText builds the same values
// as one text, so a change of notation belongs in both.
void PaintGrid(Painter& p, uint32_t page) {
    const GEO_DisplayRecord& r = g.record;
    char label[kTextSize], value[kTextSize];
    GEO_GridRef ref{};
    switch (page) {
        case 5:
            GEO_GridRefA(&r, &ref);
            Text(kTextZone, label);
            Checked(std::snprintf(value, sizeof value, "%u%c", static_cast<unsigned>(r.zoneNumber), r.zoneLetter), value);
            p.Row(1, label, value);
            // The remainder limits the number to the six digits of the format; %06u adds leading
            // zeros but would not cut a longer number.
            Checked(std::snprintf(value, sizeof value, "%c%c%06u", ref.letters[0], ref.letters[1],
                          static_cast<unsigned>(ref.number % 1000000)), value);
            p.Row(2, "", value);
            break;
        case 6:
            GEO_GridRefA(&r, &ref);
            Text(kTextZone, label);
            Checked(std::snprintf(value, sizeof value, "%u%c %c%c", static_cast<unsigned>(r.zoneNumber), r.zoneLetter,
                          ref.letters[0], ref.letters[1]), value);
            p.Row(1, label, value);
            Text(kTextGridNumber, label);
            Checked(std::snprintf(value, sizeof value, "%06u", static_cast<unsigned>(ref.number % 1000000)), value);
            p.Row(2, label, value);
            break;
        case 7:
            GEO_GridRefC(&r, &ref);
            // Reference C brings its own zone number and letter, so the record's zone is not used
            // here.
            Checked(std::snprintf(value, sizeof value, "%u%c %c%c", static_cast<unsigned>(ref.zoneNumber), ref.zoneLetter,
                          ref.letters[0], ref.letters[1]), value);
            p.Row(1, "", value);
            // Keeps the last five digits of each: an easting of 1234567 prints as 34567.
            Checked(std::snprintf(value, sizeof value, "%.5u %.5u", static_cast<unsigned>(ref.easting % 100000),
                          static_cast<unsigned>(ref.northing % 100000)), value);
            p.Row(2, "", value);
            break;
        default:  // 10
            Text(kTextEasting, label);
            Checked(std::snprintf(value, sizeof value, "%.5u", static_cast<unsigned>(r.easting)), value);
            p.Row(1, label, value);
            Text(kTextNorthing, label);
            Checked(std::snprintf(value, sizeof value, "%.5u", static_cast<unsigned>(r.northing)), value);
            p.Row(2, label, value);
            break;
    }
}

void StepPage(Pw_Window* window, bool next) {
    if (g.count == 0) {
        UIMMI_SetIndication(1, kIndRefuse, 0);
        return;
    }
    // Cannot wrap below zero, because an empty list has already returned.
    const uint8_t last = static_cast<uint8_t>(g.count - 1);
    uint8_t index = g.index;
    if (next) {
        if (index < last) {
            ++index;
        } else if (GUI_IsWrapAroundSet() != 0) {
            index = 0;
        }
    } else {
        if (index > 0) {
            --index;
        } else if (GUI_IsWrapAroundSet() != 0) {
            index = last;
        }
    }
    // An unchanged index means the end of the list without wrap-around, or a list of one page,
    // where wrapping leads back to the same page. Both are signalled as refused and not repainted.
    if (index == g.index) {
        UIMMI_SetIndication(1, kIndRefuse, 0);
        return;
    }
    // The index must be stored before the repaint, since painting picks its page from it.
    g.index = index;
    if (window != nullptr) Pw_WindowRepaint(window);
    UIMMI_SetIndication(1, kIndAccept, 0);
}

// The 0x1C75 position summary: bytes 16..79 are the location service's
// position block as it keeps it in memory (the PERS side copies it
// unchanged), read here field by field at their places in that block.
template <typename T>
T Native(const OS_Message* msg, uint32_t at) {
    T v{};
    // A field that does not fit completely within the message stays zero. The copy avoids reading
    // at an unaligned address and keeps the byte order of the memory block.
    if (msg->length >= at + sizeof(T)) std::memcpy(&v, msgf::Bytes(msg) + at, sizeof(T));
    return v;
}

void Unpack(const OS_Message* m, GEO_DisplayRecord& r) {
    // Starts from an empty record, so fields that the signal does not carry, such as easting and
    // northing, are zero rather than left over.
    r = GEO_DisplayRecord{};
    r.fixState = static_cast<uint16_t>(Native<uint32_t>(m, 16));
    r.hour = msgf::Byte(m, 20);
    r.minute = msgf::Byte(m, 21);
    r.second = msgf::Byte(m, 22);
    r.year = msgf::Byte(m, 23);
    r.month = msgf::Byte(m, 24);
    r.day = msgf::Byte(m, 25);
    // The signal fields read here have no separate validity flags for the date; a zero day or
    // month marks it as missing, and PaintTimeAndDate then omits the date row.
    r.dayValid = r.day != 0 ? 1 : 0;
    r.monthValid = r.month != 0 ? 1 : 0;
    r.latDegrees = Native<uint16_t>(m, 26);
    r.latMinutes = Native<uint16_t>(m, 28);
    r.latFraction = Native<uint16_t>(m, 30);
    r.latCode = static_cast<uint8_t>(Native<uint32_t>(m, 32));
    r.lonDegrees = Native<uint16_t>(m, 36);
    r.lonMinutes = Native<uint16_t>(m, 38);
    r.lonFraction = Native<uint16_t>(m, 40);
    r.lonCode = static_cast<uint8_t>(Native<uint32_t>(m, 44));
    // The letters are derived from the codes, so this has to follow the reading of latCode and
    // lonCode.
    r.latHemisphere = LatLetter(r.latCode);
    r.lonHemisphere = LonLetter(r.lonCode);
    r.speedWhole = static_cast<uint16_t>(Native<int16_t>(m, 48));
    r.speedTenths = Native<uint16_t>(m, 50);
    r.heading = static_cast<uint16_t>(Native<int16_t>(m, 52));
    r.altitudeWhole = Native<int16_t>(m, 64);
    r.altitudeTenths = Native<uint16_t>(m, 66);
    r.quality = Native<uint16_t>(m, 72);
    // This byte lies ahead of the position block, which starts at 16; the fields from 80 onwards
    // lie behind it.
    r.qualityByte = msgf::Byte(m, 13);
    r.kindFlag = msgf::Word(m, 80);
    r.headingValid = msgf::Byte(m, 84);
    r.altitudeValid = msgf::Byte(m, 85);
    r.timeWord = msgf::Word(m, 88);
    // The raw signal has no zone. These values are placeholders, and a grid page painted from an
    // unconverted record shows the zone as "0?".
    r.zoneNumber = 0;
    r.zoneLetter = '?';
}

}  // namespace

extern "C" {

// The request goes out for both on and off. Switching on also reloads the page list and returns to
// its first page, while switching off leaves the list and the record as they are.
void GUI_PositionDisplayOn(uint32_t on) {
    UIMMI_RequestPers1C73(0, on != 0 ? 1 : 0);
    if (on != 0) {
        g.record.fixState = 0;
        // Forgets an outstanding conversion, so that a report that never came does not keep later
        // signals from being converted.
        g.conversionPending = 0;
        LoadPages();
    }
}

void GUI_OnPositionSignal(const OS_Message* msg) {
    if (msg == nullptr) return;
    GEO_DisplayRecord r;
    Unpack(msg, r);
    // Conversion needs a known latitude hemisphere, no request under way and the grid option.
    // GridOn comes last, so the database is not consulted for a signal that fails the earlier
    // tests.
    if ((r.latCode == 1 || r.latCode == 2) && g.conversionPending == 0 && GridOn()) {
        auto* request = static_cast<uint8_t*>(OS_Malloc(GEO_DISPLAY_RECORD_BYTES));
        GEO_EncodeDisplayRecord(&r, request);
        GEO_RequestDatumConversion(request);  // the conversion frees the request
        g.conversionPending = 1;
        // The shown record keeps its old content here; GUI_OnConvertedPosition replaces it when
        // the report arrives.
        return;
    }
    g.record = r;
}

void GUI_OnConvertedPosition(const OS_Message* msg) {
    // A report that is too short is dropped before the pending mark is cleared, so the mark stays
    // set.
    if (msg == nullptr || msg->length < GEO_GRID_REPORT_BYTES) return;
    g.conversionPending = 0;
    GEO_DecodeDisplayReport(msgf::Bytes(msg), &g.record);
}

void GUI_PositionNextPage(Pw_Window* window) { StepPage(window, true); }
void GUI_PositionPrevPage(Pw_Window* window) { StepPage(window, false); }

// Returns 1 for the two position messages and 0 for a null or other message. The repaint also
// follows a signal that was merely sent for conversion, in which case the old record is drawn
// again.
int GUI_PositionShowNew(Pw_Window* popup, const OS_Message* message) {
    if (message == nullptr) return 0;
    if (message->number == GUI_MSG_POSITION_SIGNAL) {
        GUI_OnPositionSignal(message);
    } else if (message->number == GEO_MSG_CONVERTED_POSITION) {
        GUI_OnConvertedPosition(message);
    } else {
        return 0;
    }
    if (popup != nullptr) Pw_WindowRepaint(popup);
    return 1;
}

void GUI_PositionDisplayOff(void) {
    GUI_PositionDisplayOn(0);
    UIMMI_SetIndication(0, kIndPosition, 0);
}

void GUI_PaintPosition(Pw_GC* gc) {
    // Cleared before the early return, so that with no page to show the stored lines are empty
    // instead of repeating the previous paint. Append also depends on it, as it adds to whatever a
    // line holds.
    std::memset(g.lines, 0, sizeof g.lines);
    const uint32_t page = CurrentPage();
    if (gc == nullptr || page == kNoPage) return;
    char title[GUI_POSITION_LINE_BYTES];
    const UIMMI_FormatBlock* format = gc->window != nullptr ? UIMMI_GetThemeFormatBlock(gc->window) : nullptr;
    Title(page, format, title);
    Append(0, title);
    GUI_SetStatusLineText(kTitleAlignment, 0, 0, title, UIMMI_GetRoleColour(kTitleColourRole));
    char quality[GUI_POSITION_LINE_BYTES];
    QualityText(format, quality);
    GUI_SetStatusLineRightText(quality, kQualityStyle);
    // Must use the same style as the width, line height and ascent measurements, or the rows would
    // be misplaced.
    GUI_SetGcFontForStyle(gc, kStyle);
    Painter p{gc, gc->window != nullptr ? gc->window->width : 128,
              UIMMI_GetStyleLineHeight(gc->window, kStyle), UIMMI_GetStyleAscent(gc->window, kStyle)};
    switch (page) {
        case 0: PaintAltitude(p); break;
        case 1: PaintCourseAndSpeed(p); break;
        case 2:
        case 3:
        case 4:
        case 8:
        case 11:
        case 12: PaintCoordinates(p, page); break;
        case 9:
        case 13: PaintTimeAndDate(p, page); break;
        // Of the pages LoadPages can list, 5, 6, 7 and 10 arrive here.
        default: PaintGrid(p, page); break;
    }
}

// Builds the current position as one text with '\r' between its lines, from the record and not
// from the painted lines, so no paint is needed first. Text beyond size is cut.
void GUI_FormatPositionText(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    const GEO_DisplayRecord& r = g.record;
    const uint32_t page = CurrentPage();
    char a[kTextSize], b[kTextSize], c[kTextSize], d[kTextSize];
    GEO_GridRef ref{};
    switch (page) {
        case 5:
            GEO_GridRefA(&r, &ref);
            Text(kTextGridA, a);
            Text(kTextZone, b);
            Checked(std::snprintf(buffer, size, "%s %s%u%c\r%c%c%06u", a, b, static_cast<unsigned>(r.zoneNumber), r.zoneLetter,
                          ref.letters[0], ref.letters[1], static_cast<unsigned>(ref.number % 1000000)), buffer);
            return;
        case 6:
            GEO_GridRefA(&r, &ref);
            Text(kTextGridA, a);
            Text(kTextZone, b);
            Text(kTextGridNumber, c);
            Checked(std::snprintf(buffer, size, "%s\r%s%u%c %c%c\r%s%06u", a, b, static_cast<unsigned>(r.zoneNumber),
                          r.zoneLetter, ref.letters[0], ref.letters[1], c, static_cast<unsigned>(ref.number % 1000000)), buffer);
            return;
        case 7:
            GEO_GridRefC(&r, &ref);
            Text(kTextGridC, a);
            Checked(std::snprintf(buffer, size, "%s %u%c %c%c\r%.5u %.5u", a, static_cast<unsigned>(ref.zoneNumber),
                          ref.zoneLetter, ref.letters[0], ref.letters[1], static_cast<unsigned>(ref.easting % 100000),
                          static_cast<unsigned>(ref.northing % 100000)), buffer);
            return;
        case 10: {
            char m[kTextSize], e[kTextSize], n[kTextSize];
            Text(kTextUtm, a);
            Text(r.latHemisphere == 'S' ? kTextUtmSouth : kTextUtmNorth, b);
            Text(kTextMetres, m);
            Text(kTextEast, e);
            Text(kTextNorth, n);
            Checked(std::snprintf(buffer, size, "%s%u%s\r %.5u%s %s\r %.5u%s %s", a, static_cast<unsigned>(r.zoneNumber), b,
                          static_cast<unsigned>(r.easting), m, e, static_cast<unsigned>(r.northing), m, n), buffer);
            return;
        }
        // Altitude, course, time and an empty page list have no text of their own here and yield
        // the coordinates.
        default: {
            const Notation n = NotationOf(page);
            HemisphereWord(r.latHemisphere, a);
            Coordinate(true, n, b);
            HemisphereWord(r.lonHemisphere, c);
            Coordinate(false, n, d);
            Checked(std::snprintf(buffer, size, "%s %s\r%s %s", a, b, c, d), buffer);
            return;
        }
    }
}

// Sends the texts stored by the last GUI_PaintPosition, so painting has to come first for them to
// be current.
void GUI_ReportPositionLines(Pw_Window*) {
    UIMMI_ReportScreenTexts(kPositionNode, g.lines[0], g.lines[1], g.lines[2], kPopupClass);
}

void GUI_FormatDMS(uint32_t degrees, uint32_t minutes, uint32_t fraction, char* buffer, size_t size) {
    // The fraction counts ten-thousandths of a minute, so times 60 it counts ten-thousandths of a
    // second. For 1234, f60 is 74040, printed as 07.4. Digits are cut, not rounded, so 9999 gives
    // 59.9 and cannot reach 60.0.
    const uint32_t f60 = 60u * fraction;
    Checked(std::snprintf(buffer, size, "%3.2u%c%.2u%c%.2u.%u%c", static_cast<unsigned>(degrees), kDegree,
                  static_cast<unsigned>(minutes), '\'', static_cast<unsigned>(f60 / 10000),
                  static_cast<unsigned>((f60 % 10000) / 1000), '"'), buffer);
}

void GUI_FormatDecimalDegrees(uint32_t degrees, uint32_t minutes, uint32_t fraction, char* buffer, size_t size) {
    // Gives millionths of a degree. For 30 minutes and 5000, the sum 5083335010 / 10000 is 508333,
    // printed as .508333. That sum exceeds 32 bits, hence the 64-bit arithmetic. The largest
    // input, 59 and 9999, gives 999998, so no carry into the degrees is needed.
    const uint64_t six = (uint64_t{minutes} * 166666667u + uint64_t{fraction} * 16667u) / 10000u;
    Checked(std::snprintf(buffer, size, "%3.1u.%.6u%c", static_cast<unsigned>(degrees), static_cast<unsigned>(six), kDegree), buffer);
}

void GUI_FormatDegreesMinutes(uint32_t degrees, uint32_t minutes, uint32_t fraction, char* buffer, size_t size) {
    // The fraction is already in ten-thousandths of a minute and prints directly: 8, 5 and 1234
    // give 08° 05.1234'. The four-digit padding matters, as 34 has to read .0034.
    Checked(std::snprintf(buffer, size, "%3.2u%c %.2u.%.4u%c", static_cast<unsigned>(degrees), kDegree,
                  static_cast<unsigned>(minutes), static_cast<unsigned>(fraction), '\''), buffer);
}

void GUI_PositionUnavailable(void) {
    GUI_PopupText(kNoticeUnavailable);
    UIMMI_SetIndication(1, kIndRefuse, 0);
}

// Points to the live record, whose content changes with later position messages; copy it to keep a
// snapshot.
const GEO_DisplayRecord* GUI_GetPositionRecord(void) { return &g.record; }
uint32_t GUI_GetPositionPageCount(void) { return g.count; }
uint32_t GUI_GetPositionPage(uint32_t index) { return index < g.count ? g.pages[index] : kNoPage; }
uint32_t GUI_GetPositionPageIndex(void) { return g.index; }
// The pointer leads into the stored line, which the next paint overwrites. An index above 2 gives
// an empty text.
const char* GUI_GetPositionLine(uint32_t line) { return line < 3 ? g.lines[line] : ""; }
bool GUI_IsPositionConversionPending(void) { return g.conversionPending != 0; }
// Also drops the cached grid option, so the next GridOn reads the database again.
void GUI_PositionResetForTest(void) { g = State{}; }

}  // extern "C"
