// The MMI tests' view of indication requests and notice texts: every
// request the indication requests, options, alert states and state
// triggers make, logged as "+id" (on) or "-id" (off) with "q" when quiet,
// and the notice texts shown meanwhile (GUI_PopupText).
#pragma once

#include <cstdint>
#include <string>

#include "gui/gui_popup.h"
#include "mmi/uimmi_indreq.h"

namespace indreqtest {

inline std::string& Log() {
    static std::string s;
    return s;
}

inline void Observe(uint8_t on, uint32_t id, uint32_t quiet) {
    std::string& s = Log();
    if (!s.empty()) s += ' ';
    s += (on != 0 ? '+' : '-') + std::to_string(id);
    if (quiet != 0) s += 'q';
}

// Records from its construction until it goes out of scope.
class Recording {
public:
    Recording() : texts_(GUI_PopupTextCountForTest()) {
        Log().clear();
        UIMMI_IndReqSetObserverForTest(Observe);
    }
    ~Recording() { UIMMI_IndReqSetObserverForTest(nullptr); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    std::string Indications() const { return Log(); }
    uint32_t Texts() const { return GUI_PopupTextCountForTest() - texts_; }
    // The last text shown since the start, 0 when none.
    uint32_t LastText() const { return Texts() != 0 ? GUI_LastPopupTextForTest() : 0; }
    void Clear() {
        Log().clear();
        texts_ = GUI_PopupTextCountForTest();
    }

private:
    uint32_t texts_;
};

}  // namespace indreqtest
