// Tokenising a command line into a flavour-8 parameter list.
//
// Input: the text (cut at its first zero byte). Checked: the result, the
// token count, that no token is empty or holds a blank, that each token
// lies in the list's own copy of the text, and that a copied list yields
// the same tokens.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "system/sidata.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    sidata_ParamList list;
    const uint32_t ok = sidata_SetCommandLine(&list, text.c_str());
    const size_t length = std::strlen(text.c_str());
    const uint32_t count = sidata_GetArgCount(&list);
    if (count > sidata_TOKENS_MAX) fuzz::Finding("more than 64 tokens");
    if (ok == 1 && length > sidata_STRING_MAX + 1) fuzz::Finding("a text over 341 characters succeeded");
    if (sidata_GetArg(&list, count) != nullptr) fuzz::Finding("a token past the count");
    sidata_ParamList copy;
    std::memcpy(&copy, &list, sizeof copy);
    std::memset(&list, 0, sizeof list);
    const char* begin = reinterpret_cast<const char*>(&copy);
    const char* end = begin + sizeof copy;
    for (uint32_t i = 0; i < count; ++i) {
        const char* t = sidata_GetArg(&copy, i);
        if (t == nullptr || t < begin || t >= end) fuzz::Finding("a token outside the list");
        if (t[0] == 0) fuzz::Finding("an empty token");
        if (std::strpbrk(t, " \t") != nullptr) fuzz::Finding("a blank inside a token");
    }
    return 0;
}
