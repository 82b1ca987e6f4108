// The radio's 8-bit display code pages.
//
// Bytes 0..126 are their own code points on every page; the upper bytes come
// from one of three pages chosen once from the configured display language:
// Western (Windows-1252, family 0), Cyrillic (a part of Windows-1251,
// family 1) or Central-European (Windows-1250, family 2). Until a page is
// selected the Western page is in force.
// The page is selected once in the "DATABASE task" init; conversions read
// it from any task afterwards. Not locked.
#pragma once

#include <cstdint>

inline constexpr uint32_t UTIL_CODEPAGE_WESTERN = 0;
inline constexpr uint32_t UTIL_CODEPAGE_CYRILLIC = 1;
inline constexpr uint32_t UTIL_CODEPAGE_CENTRAL_EUROPEAN = 2;

// Shown for a byte the page does not define.
inline constexpr uint32_t UTIL_CODEPOINT_UNDEFINED = 0x25A1;
// Stands for a code point the page cannot show.
inline constexpr uint8_t UTIL_PAGE_BYTE_UNDEFINED = 0x7F;

extern "C" {
// Selects the page from a language code: "ru" and "bg" the Cyrillic page,
// "pl" the Central-European page, anything else (null included) the Western
// page. Only the first two characters count.
void UTIL_SelectCodePage(const char* language);
// 0 Western, 1 Cyrillic, 2 Central-European.
uint32_t UTIL_GetCodePageFamily(void);
// The code point of a byte on the selected page; U+25A1 for a byte the page
// does not define.
uint32_t UTIL_PageByteToCodePoint(uint8_t byte);
// The byte of a code point on the selected page; 0x7F for a code point the
// page cannot show and for code points above 0xD7FF.
uint8_t UTIL_CodePointToPageByte(uint32_t codePoint);
}
