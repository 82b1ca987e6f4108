// The test console's command catalogue, as constant tables: the typed
// command numbers and the internal ids they stand for, every accepted
// parameter form of every command (in the order the parser tries them), and
// which command table serves each id.
// Any task: the tables are constant.
#pragma once

#include <cstdint>

// Integer item kinds of a flavour-2 form.
inline constexpr uint32_t CONSOLE_INT_ANY = 1;
inline constexpr uint32_t CONSOLE_INT_RANGE = 2;
inline constexpr uint32_t CONSOLE_INT_BOOL = 3;
inline constexpr uint32_t CONSOLE_INT_KEYWORD = 4;

// Character classes of a flavour-5 form.
inline constexpr uint32_t CONSOLE_TEXT_ALNUM = 0;
inline constexpr uint32_t CONSOLE_TEXT_ALPHA = 1;
inline constexpr uint32_t CONSOLE_TEXT_HEX = 2;
inline constexpr uint32_t CONSOLE_TEXT_RSC = 3;
inline constexpr uint32_t CONSOLE_TEXT_ANY = 4;
inline constexpr uint32_t CONSOLE_TEXT_NAME = 5;

// The table that serves a command id.
inline constexpr uint8_t CONSOLE_TABLE_NONE = 0;
inline constexpr uint8_t CONSOLE_TABLE_PERS = 1;
inline constexpr uint8_t CONSOLE_TABLE_CP = 2;

inline constexpr uint32_t CONSOLE_COMMAND_NUMBERS = 223;
inline constexpr uint32_t CONSOLE_PARAM_SPECS = 351;
inline constexpr uint32_t CONSOLE_CATALOGUE_ENTRIES = 243;

// A keyword and the value stored for it; a null text ends a list.
struct CONSOLE_Keyword {
    const char* text;
    int32_t value;
};

// repeat consecutive values of one kind; repeat 0 ends a list.
struct CONSOLE_IntItem {
    uint16_t repeat;
    uint32_t kind;
    int32_t minimum;
    int32_t maximum;
    const CONSOLE_Keyword* keywords;  // kind CONSOLE_INT_KEYWORD only
};

struct CONSOLE_ByteForm {
    uint16_t minimum_count;
    uint16_t maximum_count;
};

struct CONSOLE_TextForm {
    uint32_t text_class;
    uint16_t minimum_length;
    uint16_t maximum_length;
};

struct CONSOLE_PrefixForm {
    uint16_t prefix_minimum;
    uint16_t prefix_maximum;
    uint16_t minimum_count;
    uint16_t maximum_count;
};

struct CONSOLE_PairTextForm {
    uint16_t first_minimum;
    uint16_t first_maximum;
    uint16_t second_minimum;
    uint16_t second_maximum;
    uint16_t word_minimum;
    uint16_t word_maximum;
};

// The form descriptor: the member that matches the row's flavour is the
// one that holds (flavours 1 and 8 have none).
union CONSOLE_FormDescriptor {
    const CONSOLE_IntItem* items;  // flavour 2
    CONSOLE_ByteForm bytes;        // flavour 4
    CONSOLE_TextForm text;         // flavour 5
    CONSOLE_PrefixForm prefix;     // flavour 6
    CONSOLE_PairTextForm pair;     // flavour 7
};

struct CONSOLE_CommandNumberEntry {
    uint16_t typed;
    uint32_t command;
};

struct CONSOLE_ParamSpec {
    uint32_t command;
    uint32_t flavour;
    CONSOLE_FormDescriptor form;
};

// One command of the catalogue: its id, its typed number (0: none) and the
// table that serves it.
struct CONSOLE_CatalogueEntry {
    uint32_t command;
    uint16_t typed;
    uint8_t table;
};

extern "C" {
// Typed numbers and ids both rise; the last row's id is 0.
extern const CONSOLE_CommandNumberEntry CONSOLE_CommandNumbers[CONSOLE_COMMAND_NUMBERS + 1];
// Rows of one id stand together in the order they are tried; ids rise; the
// last row is all zero.
extern const CONSOLE_ParamSpec CONSOLE_ParamSpecs[CONSOLE_PARAM_SPECS + 1];
// Every command id, rising.
extern const CONSOLE_CatalogueEntry CONSOLE_Catalogue[CONSOLE_CATALOGUE_ENTRIES];
}
