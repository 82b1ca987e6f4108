// Stand-in until the list module's address book is built (see the header).
#include "mmi_screens/standin_uilist_addressbook.h"

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {

// One shared record holds both the answer a test sets and the last question's option bytes; a
// lookup stores the bytes, then gives the same answer until it is changed or reset.
struct Book {
    uint32_t result;
    char name[48];
    uint32_t extra;
    uint8_t useBook;
    uint8_t fallback;
    uint8_t option;
};
Book g{};

}  // namespace

extern "C" {

uint32_t UILIST_LookupAddressBook(TRK_PackedAddress address, uint8_t, uint32_t flags, const char*,
                                  uint8_t useBook, uint8_t fallback, uint8_t option, uint32_t* extra, uint32_t,
                                  char* out, uint32_t size) {
    STANDIN_Call("UILIST_LookupAddressBook", nullptr, address.value, flags);
    g.useBook = useBook;
    g.fallback = fallback;
    g.option = option;
    // Nothing found leaves out and *extra untouched, though the question is already recorded.
    if (g.result == 0) return 0;
    if (out != nullptr && size != 0) UTIL_StrCopyBounded(out, g.name, size);
    if (extra != nullptr) *extra = g.extra;
    return g.result;
}

void UILIST_SetAddressBookAnswerForTest(uint32_t result, const char* name, uint32_t extra) {
    g.result = result;
    // A null name is kept as empty text; one above 47 characters is cut to leave room for the
    // terminator.
    UTIL_StrCopyBounded(g.name, name != nullptr ? name : "", sizeof g.name);
    g.extra = extra;
}

// The three pointers are written unchecked, so none may be null.
void UILIST_LastAddressBookQuestionForTest(uint8_t* useBook, uint8_t* fallback, uint8_t* option) {
    *useBook = g.useBook;
    *fallback = g.fallback;
    *option = g.option;
}

// The zeroed result makes lookups find nothing again.
void UILIST_AddressBookResetForTest(void) { g = Book{}; }
}
