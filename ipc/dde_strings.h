#pragma once
// The string handles of the publishing service: one process-wide table, as names are atoms
// shared by every instance. A name is held once per use and compared without regard to case
// (by Unicode case folding), so "Status" and "STATUS" are one handle.

#include <map>
#include <string>
#include <string_view>

#include "ipc/dde.h"

namespace dde_detail {

struct Atom {
    std::string text;    // as first spelled
    std::string folded;  // the text case-folded, what comparisons use
    int uses = 0;
};

std::string fold(std::string_view text);
// The atom behind a handle, or null for an unknown one.
const Atom* atom(DdeString handle);
// The handle of the name in any case, counted once more.
DdeString hold_atom(std::string_view text);
// Counts one use less; the last frees the handle.
void release_atom(DdeString handle);
// Whether `text` names the handle's text without regard to case.
bool same_name(std::string_view text, DdeString handle);

// A name held for the length of one transaction.
class HeldName {
public:
    explicit HeldName(std::string_view text) : handle_(text.empty() ? 0 : hold_atom(text)) {}
    ~HeldName() {
        if (handle_) release_atom(handle_);
    }
    HeldName(const HeldName&) = delete;
    HeldName& operator=(const HeldName&) = delete;
    DdeString handle() const { return handle_; }

private:
    DdeString handle_;
};

}  // namespace dde_detail
