// The indication descriptor tables and their accessors.
//
// Two constant tables of 203 rows (one per indication id); the display
// start selects one. The second differs from the first in ids 15, 89 and 98
// only: without a reported display type those indications light an LED of
// their own. Ids above 202 are reported and read as 0 (LED code 0xFFFF).
#include "mmi/uimmi_indications.h"

#include <array>

#include "system/syserr.h"

namespace {

// Marks a row without an LED code; UIMMI_LedRequestAdd drops such an id before it reads the
// database. The LED flag may still be 1: row 20 is {1, N, 0, 3}, so switching it on passes the
// flag test but queues nothing.
constexpr uint8_t N = UIMMI_LED_CODE_NONE;

using Table = std::array<UIMMI_IndicationDescriptor, UIMMI_INDICATION_COUNT>;

// {LED flag, LED code, function number, chain kind}
constexpr Table kFirst = {{
    {1, 48, 20, 0},  // 0
    {0, 13, 0, 0},  // 1
    {1, 49, 19, 0},  // 2
    {0, 5, 0, 0},  // 3
    {0, 14, 15, 0},  // 4
    {0, N, 36, 0},  // 5
    {0, N, 14, 0},  // 6
    {0, 11, 37, 0},  // 7
    {0, N, 38, 0},  // 8
    {0, N, 36, 0},  // 9
    {0, N, 14, 0},  // 10
    {1, 11, 17, 1},  // 11
    {1, 12, 0, 1},  // 12
    {1, 13, 0, 0},  // 13
    {0, N, 16, 0},  // 14
    {0, 12, 18, 0},  // 15
    {0, 44, 18, 0},  // 16
    {0, 6, 33, 0},  // 17
    {0, N, 8, 0},  // 18
    {0, 7, 0, 0},  // 19
    {1, N, 0, 3},  // 20
    {0, N, 10, 0},  // 21
    {1, N, 0, 3},  // 22
    {0, N, 10, 0},  // 23
    {1, N, 36, 0},  // 24
    {1, N, 36, 0},  // 25
    {1, 20, 9, 3},  // 26
    {0, N, 10, 0},  // 27
    {1, 21, 9, 3},  // 28
    {0, N, 10, 0},  // 29
    {1, 22, 9, 3},  // 30
    {0, N, 10, 0},  // 31
    {1, 23, 9, 3},  // 32
    {0, N, 10, 0},  // 33
    {1, N, 9, 3},  // 34
    {0, N, 10, 0},  // 35
    {1, N, 9, 0},  // 36
    {1, N, 9, 3},  // 37
    {0, N, 10, 0},  // 38
    {1, N, 9, 3},  // 39
    {1, 37, 0, 0},  // 40
    {1, N, 36, 0},  // 41
    {1, N, 36, 0},  // 42
    {1, 39, 9, 3},  // 43
    {0, N, 10, 0},  // 44
    {1, 24, 9, 0},  // 45
    {1, 25, 9, 0},  // 46
    {1, 26, 9, 0},  // 47
    {1, 27, 9, 0},  // 48
    {1, N, 9, 3},  // 49
    {0, N, 10, 0},  // 50
    {1, N, 9, 3},  // 51
    {0, N, 10, 0},  // 52
    {0, N, 14, 0},  // 53
    {1, 7, 11, 0},  // 54
    {1, 8, 12, 0},  // 55
    {0, N, 34, 0},  // 56
    {0, N, 35, 0},  // 57
    {1, 19, 13, 0},  // 58
    {1, 18, 0, 0},  // 59
    {1, 17, 0, 0},  // 60
    {0, N, 12, 0},  // 61
    {1, 6, 0, 0},  // 62
    {0, N, 24, 0},  // 63
    {0, N, 26, 0},  // 64
    {0, N, 22, 0},  // 65
    {0, N, 23, 0},  // 66
    {0, N, 25, 0},  // 67
    {0, N, 32, 0},  // 68
    {0, N, 42, 0},  // 69
    {0, N, 44, 0},  // 70
    {0, N, 40, 0},  // 71
    {0, N, 41, 0},  // 72
    {0, N, 43, 0},  // 73
    {0, N, 45, 0},  // 74
    {0, N, 35, 0},  // 75
    {0, N, 1, 0},  // 76
    {0, N, 3, 0},  // 77
    {0, N, 21, 0},  // 78
    {0, N, 21, 0},  // 79
    {0, N, 1, 0},  // 80
    {0, N, 3, 0},  // 81
    {1, 6, 0, 0},  // 82
    {1, 10, 9, 1},  // 83
    {1, N, 0, 3},  // 84
    {0, N, 10, 0},  // 85
    {1, 43, 9, 1},  // 86
    {1, 10, 0, 3},  // 87
    {0, N, 10, 0},  // 88
    {0, N, 0, 0},  // 89
    {0, 15, 0, 0},  // 90
    {1, 14, 0, 0},  // 91
    {1, 44, 36, 0},  // 92
    {0, N, 14, 0},  // 93
    {0, N, 14, 0},  // 94
    {0, N, 14, 0},  // 95
    {0, N, 14, 0},  // 96
    {0, N, 9, 1},  // 97
    {0, N, 0, 0},  // 98
    {0, N, 10, 0},  // 99
    {0, 16, 0, 0},  // 100
    {0, N, 9, 0},  // 101
    {0, N, 3, 0},  // 102
    {0, N, 9, 0},  // 103
    {1, 52, 0, 0},  // 104
    {1, 53, 0, 0},  // 105
    {1, 54, 0, 0},  // 106
    {1, 55, 0, 0},  // 107
    {1, 46, 9, 0},  // 108
    {0, N, 5, 3},  // 109
    {0, N, 6, 0},  // 110
    {0, N, 14, 0},  // 111
    {0, N, 7, 0},  // 112
    {1, 56, 0, 0},  // 113
    {1, 57, 0, 0},  // 114
    {1, 58, 0, 0},  // 115
    {1, 59, 0, 0},  // 116
    {0, N, 39, 0},  // 117
    {0, N, 10, 0},  // 118
    {1, 61, 9, 3},  // 119
    {0, N, 10, 0},  // 120
    {0, N, 29, 0},  // 121
    {1, N, 9, 3},  // 122
    {0, N, 10, 0},  // 123
    {1, N, 9, 3},  // 124
    {0, N, 10, 0},  // 125
    {1, 64, 0, 0},  // 126
    {1, 65, 0, 0},  // 127
    {1, 66, 0, 0},  // 128
    {1, 67, 0, 0},  // 129
    {0, N, 74, 0},  // 130
    {0, N, 75, 0},  // 131
    {0, N, 10, 0},  // 132
    {0, N, 9, 0},  // 133
    {1, 75, 77, 0},  // 134
    {0, N, 78, 0},  // 135
    {0, N, 79, 0},  // 136
    {0, N, 80, 0},  // 137
    {0, N, 81, 0},  // 138
    {0, N, 82, 0},  // 139
    {0, N, 83, 1},  // 140
    {0, N, 84, 0},  // 141
    {0, N, 85, 0},  // 142
    {1, 72, 71, 3},  // 143
    {1, 72, 73, 3},  // 144
    {1, 70, 72, 0},  // 145
    {1, 70, 72, 0},  // 146
    {1, 71, 46, 0},  // 147
    {1, 71, 47, 0},  // 148
    {1, 68, 56, 0},  // 149
    {1, 68, 54, 0},  // 150
    {1, 74, 66, 0},  // 151
    {0, N, 53, 0},  // 152
    {0, N, 55, 0},  // 153
    {0, N, 57, 0},  // 154
    {0, N, 58, 0},  // 155
    {0, N, 59, 0},  // 156
    {0, N, 60, 0},  // 157
    {0, N, 61, 0},  // 158
    {0, N, 62, 0},  // 159
    {0, N, 63, 0},  // 160
    {0, N, 64, 0},  // 161
    {0, N, 67, 0},  // 162
    {0, N, 68, 0},  // 163
    {0, N, 70, 0},  // 164
    {0, N, 90, 0},  // 165
    {1, 73, 0, 0},  // 166
    {1, 74, 65, 0},  // 167
    {1, 69, 48, 0},  // 168
    {1, 69, 49, 0},  // 169
    {0, N, 50, 0},  // 170
    {0, N, 51, 0},  // 171
    {0, N, 9, 3},  // 172
    {0, N, 10, 0},  // 173
    {0, N, 9, 3},  // 174
    {0, N, 10, 0},  // 175
    {0, N, 9, 3},  // 176
    {0, N, 10, 0},  // 177
    {0, N, 9, 3},  // 178
    {0, N, 10, 0},  // 179
    {1, 53, 0, 0},  // 180
    {1, 54, 0, 0},  // 181
    {0, N, 91, 0},  // 182
    {0, N, 76, 0},  // 183
    {0, N, 0, 0},  // 184
    {0, N, 87, 0},  // 185
    {0, N, 88, 0},  // 186
    {0, N, 89, 0},  // 187
    {0, N, 86, 0},  // 188
    {0, N, 92, 0},  // 189
    {0, N, 93, 0},  // 190
    {0, N, 94, 0},  // 191
    {0, N, 96, 0},  // 192
    {1, 68, 97, 0},  // 193
    {0, N, 98, 0},  // 194
    {0, N, 99, 0},  // 195
    {1, 68, 106, 0},  // 196
    {1, 68, 107, 0},  // 197
    {1, 68, 105, 0},  // 198
    {1, 68, 103, 0},  // 199
    {1, 68, 104, 0},  // 200
    {1, 68, 102, 0},  // 201
    {1, 68, 101, 0},  // 202
}};

// An override replaces the whole row, so fields that stay as in kFirst have to be repeated: id 15
// keeps function 18 while its flag goes from 0 to 1 and its code from 12 to 17.
struct Difference {
    uint32_t id;
    UIMMI_IndicationDescriptor row;
};
constexpr Difference kSecondRows[] = {
    {15, {1, 17, 18, 0}},
    {89, {1, 16, 0, 0}},
    {98, {1, 78, 0, 0}},
};

// Copies kFirst and overwrites the listed rows during compilation. An id of 203 or more would
// index past the array, which a constant expression may not do, so the build stops. A change to
// kFirst carries over unless its id is in kSecondRows.
constexpr Table MakeSecond() {
    Table t = kFirst;
    for (const Difference& d : kSecondRows) t[d.id] = d.row;
    return t;
}
constexpr Table kSecond = MakeSecond();

// Compares field by field, so a field added to the descriptor has to be added here too, or
// CountDifferences misses rows that differ only there.
constexpr bool SameRow(const UIMMI_IndicationDescriptor& a, const UIMMI_IndicationDescriptor& b) {
    return a.led == b.led && a.led_code == b.led_code && a.function == b.function && a.chain == b.chain;
}
constexpr uint32_t CountDifferences() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < UIMMI_INDICATION_COUNT; ++i) {
        if (!SameRow(kFirst[i], kSecond[i])) ++n;
    }
    return n;
}
// Holds kSecondRows to three real changes: an entry equal to its kFirst row, or two entries for
// one id, brings the count below 3. A further override means raising the number.
static_assert(CountDifferences() == 3);
// The walk from id 11 must take in 12 and 13 and stop there; UIMMI_LedRequestAdd exempts exactly
// these three ids from its fitted-LED test.
static_assert(kFirst[11].chain == 1 && kFirst[12].chain == 1 && kFirst[13].chain == 0);
// std::array accepts a short initializer list and zero-fills the rest, so a dropped row would
// shift the later ones and leave the last one empty. This check catches that.
static_assert(kFirst[202].led_code == 68 && kFirst[202].function == 101);

// The first table until the display start has said otherwise.
const Table* g_table = &kFirst;

// Range check shared by the accessors. The error number tells the report which accessor got the
// bad id, and the null result makes each caller return its own neutral value.
const UIMMI_IndicationDescriptor* Row(uint32_t id, uint32_t error) {
    if (id < UIMMI_INDICATION_COUNT) return &(*g_table)[id];
    SYSERR_Report(error, SYSERR_HERE(), id, 0);
    return nullptr;
}

// The exclusive set as two masks: bit (id - 149) over 149..169 and
// bit (id - 189) over 189..200.
constexpr uint32_t kExclusiveLow = 0x18101B;
// Bits 0, 1, 3, 4, 12, 19 and 20 of the low mask stand for ids 149, 150, 152, 153, 161, 168 and
// 169. Bits 0, 1, 2, 4, 5, 8 and 11 of this one stand for 189, 190, 191, 193, 194, 197 and 200.
constexpr uint32_t kExclusiveHigh = 0x937;

}  // namespace

extern "C" {

// Only the pointer moves; queued LED requests stay. Switch while ids 15, 89 and 98 are off:
// UIMMI_IndicationOutputOff reads the flag from the table in force, so an entry queued under
// kSecond would not be removed under kFirst.
void UIMMI_SelectIndicationTable(uint32_t flag) { g_table = flag != 0 ? &kFirst : &kSecond; }

uint32_t UIMMI_GetIndicationTable(void) { return g_table == &kFirst ? 1 : 0; }

uint32_t UIMMI_GetIndicationOutputFlag(uint32_t id) {
    const UIMMI_IndicationDescriptor* r = Row(id, UIMMI_ERR_IND_OUTPUT_FLAG);
    return r == nullptr ? 0 : r->led;
}

uint16_t UIMMI_GetIndicationDisplayRow(uint32_t id) {
    const UIMMI_IndicationDescriptor* r = Row(id, UIMMI_ERR_IND_DISPLAY_ROW);
    return r == nullptr ? 0xFFFF : r->led_code;
}

// The indication code uses the number only as a zero test: 0 means that no function request is
// sent for the id.
uint32_t UIMMI_GetIndicationTone(uint32_t id) {
    const UIMMI_IndicationDescriptor* r = Row(id, UIMMI_ERR_IND_TONE);
    return r == nullptr ? 0 : r->function;
}

// A bad id reads as kind 0, the kind that ends a chain walk.
uint32_t UIMMI_GetIndicationChain(uint32_t id) {
    const UIMMI_IndicationDescriptor* r = Row(id, UIMMI_ERR_IND_CHAIN);
    return r == nullptr ? 0 : r->chain;
}

// The range tests come first because id is unsigned: a smaller id would wrap in the subtraction
// and give an invalid shift. For id 161 the low mask shifted by 12 is 0x181, so the result is 1;
// for 151 the shift by 2 gives 0x60406 and the result is 0.
uint8_t UIMMI_IsExclusiveIndication(uint32_t id) {
    if (id >= 149 && id <= 169) return ((kExclusiveLow >> (id - 149)) & 1) != 0 ? 1 : 0;
    if (id >= 189 && id <= 200) return ((kExclusiveHigh >> (id - 189)) & 1) != 0 ? 1 : 0;
    return 0;
}

}  // extern "C"
