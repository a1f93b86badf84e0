/*
 * Keeps the process-wide table of reference-counted names. Handles come from a counter that only
 * grows, so a freed handle is never given out again. hold_atom matches names by their case-folded
 * text.
 */
#include "ipc/dde_strings.h"

#include <unicode/unistr.h>

#include <cstdint>
#include <utility>

namespace dde_detail {
namespace {
std::map<DdeString, Atom> atoms;
DdeString next_atom = 1;
}  // namespace

std::string fold(std::string_view text) {
    std::string folded;
    // ICU takes a 32-bit length; names are short enough in practice.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .foldCase()
        .toUTF8String(folded);
    return folded;
}

const Atom* atom(DdeString handle) {
    auto it = atoms.find(handle);
    return it == atoms.end() ? nullptr : &it->second;
}

DdeString hold_atom(std::string_view text) {
    std::string folded = fold(text);
    // The search is linear over every atom. A later spelling in another case reuses the handle and
    // keeps the first spelling as its text.
    for (auto& [handle, a] : atoms)
        if (a.folded == folded) {
            ++a.uses;
            return handle;
        }
    const DdeString handle = next_atom++;
    atoms[handle] = Atom{std::string(text), std::move(folded), 1};
    return handle;
}

void release_atom(DdeString handle) {
    auto it = atoms.find(handle);
    // An unknown handle is ignored; the entry goes when its count reaches zero.
    if (it != atoms.end() && --it->second.uses <= 0) atoms.erase(it);
}

bool same_name(std::string_view text, DdeString handle) {
    const Atom* a = atom(handle);
    return a && a->folded == fold(text);
}

}  // namespace dde_detail
