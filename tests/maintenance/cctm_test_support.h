// Test aid: a command line that a parameter form of the catalogue accepts
// (the smallest values, counts and lengths the form allows).
#pragma once

#include <string>

#include "maintenance/cctm_catalogue.h"
#include "system/sidata.h"

namespace cctmtest {

inline std::string ItemText(const CONSOLE_IntItem& item) {
    switch (item.kind) {
        case CONSOLE_INT_KEYWORD: return item.keywords[0].text;
        case CONSOLE_INT_RANGE: return std::to_string(item.minimum);
        default: return "0";
    }
}

inline char ClassChar(uint32_t text_class) {
    switch (text_class) {
        case CONSOLE_TEXT_HEX: return 'A';
        case CONSOLE_TEXT_RSC: return 'R';
        default: return 'a';
    }
}

// The parameters (without the command number) for one form.
inline std::string ParamsFor(const CONSOLE_ParamSpec& spec) {
    std::string s;
    switch (spec.flavour) {
        case sidata_FLAVOUR_INT_32S:
            for (const CONSOLE_IntItem* item = spec.form.items; item->repeat != 0; ++item) {
                for (uint32_t i = 0; i < item->repeat; ++i) s += " " + ItemText(*item);
            }
            return s;
        case sidata_FLAVOUR_BYTES:
            s = " ";
            for (uint32_t i = 0; i < spec.form.bytes.minimum_count; ++i) s += "AA";
            return s;
        case sidata_FLAVOUR_STRING:
            return " " + std::string(spec.form.text.minimum_length, ClassChar(spec.form.text.text_class));
        case sidata_FLAVOUR_INT_16S_WITH_PREFIX:
            s = " " + std::to_string(spec.form.prefix.prefix_minimum) + " ";
            for (uint32_t i = 0; i < spec.form.prefix.minimum_count; ++i) s += "0000";
            return s;
        case sidata_FLAVOUR_STRING_WITH_TWO_INT_16S:
            return " " + std::to_string(spec.form.pair.first_minimum) + " " +
                   std::to_string(spec.form.pair.second_minimum) + " " + std::string(spec.form.pair.word_minimum, 'w');
        case sidata_FLAVOUR_COMMAND_LINE: return " help";
        default: return "";
    }
}

}  // namespace cctmtest
