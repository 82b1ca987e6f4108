// The test console's command-line parser: a typed line ("<number> <parameters>")
// becomes a typed request (internal command id and parameter list) by the
// command catalogue's typed numbers and parameter forms. Also used by modules
// that build requests from lines without the console port.
// Any task: no state; the request belongs to the caller.
#pragma once

#include <cstdint>

#include "system/sidata.h"

// Results of CONSOLE_ParseCommandLine.
inline constexpr uint32_t CONSOLE_PARSE_OK = 0;
inline constexpr uint32_t CONSOLE_PARSE_UNKNOWN_COMMAND = 2;
inline constexpr uint32_t CONSOLE_PARSE_NO_FORM = 3;

// The command typed as '*' (typed number 400).
inline constexpr uint32_t CONSOLE_STAR_COMMAND = 160;

// Fatal stops: a form of a flavour, item kind or text class outside the
// known ones; more than 32 values; a byte form of more than 128 bytes.
inline constexpr uint32_t CONSOLE_FATAL_FORM_FLAVOUR = 2211;
inline constexpr uint32_t CONSOLE_FATAL_ITEM_KIND = 2212;
inline constexpr uint32_t CONSOLE_FATAL_TEXT_CLASS = 2213;
inline constexpr uint32_t CONSOLE_FATAL_TOO_MANY_VALUES = 2214;
inline constexpr uint32_t CONSOLE_FATAL_BYTE_FORM = 2215;
// Reported, the form is used unchanged: a text form whose minimum exceeds
// its maximum or whose maximum exceeds 340.
inline constexpr uint32_t CONSOLE_ERR_TEXT_FORM = 2216;

extern "C" {
// Parses a terminated line (without its carriage return). 0: the request
// holds the id and the parameters of the first form that fits; 2: the
// command number is not valid or not known; 3: the parameters fit no form
// of the command. On 2 and 3 the request's id and flavour are 0.
uint32_t CONSOLE_ParseCommandLine(const char* line, SICCTM_Request* request);
// The typed number of an internal command id; 0 when it has none.
uint32_t CONSOLE_TypedNumberOf(uint32_t command);
}
