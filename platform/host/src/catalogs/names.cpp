// Name checks of the catalog store: znamver and znamdiv (vector 30).
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "kor/catalog.h"
#include "korsim/catalogs.h"
#include "korsim/host.h"

namespace korsim {

namespace {

// Two host routines judge names by one rule, name_part_ok, and differ in what they hand back: one
// gives a verdict, the other also writes the parts of a dotted name into the caller's blocks. Both
// answer 0 for a good name and 1 for a bad one. Before either looks at its arguments, NAME_ENTER
// counts the call and lets a forced code end it.
#define NAME_ENTER(name)                                                 \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

std::string_view unpadded(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

i32 sim_znamver(i32 kind, const char* name, i32 length) {
    NAME_ENTER(znamver);
    if (!name || length < 0) return 1;
    // Zero doubles as the mark of an unknown kind, which the next line refuses.
    size_t most = kind == NAME_KIND_SHORT ? CAT_LIBRARY_MAX : kind == NAME_KIND_LONG ? CAT_NAME_MAX : 0;
    if (!most) return 1;
    return name_part_ok(std::string_view(name, (size_t)length), most) ? 0 : 1;
}

i32 sim_znamdiv(i32 mode, const char* name, i32 length, i32* count, i32 most, ...) {
    NAME_ENTER(znamdiv);
    // Limits go by position from the left, so a two-part name in member mode is held to the first
    // two entries.
    static const size_t kMember[] = {CAT_LIBRARY_MAX, CAT_NAME_MAX, CAT_NAME_MAX, CAT_LIBRARY_MAX};
    static const size_t kDataset[] = {CAT_LIBRARY_MAX, CAT_NAME_MAX};
    const size_t* limits;
    size_t mode_parts;
    if (mode == NAME_SPLIT_MEMBER) {
        limits = kMember;
        mode_parts = 4;
    } else if (mode == NAME_SPLIT_DATASET) {
        limits = kDataset;
        mode_parts = 2;
    } else {
        return 1;
    }
    if (!name || length <= 0 || most < 1) return 1;
    std::string_view all = unpadded(std::string_view(name, (size_t)length));
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        size_t dot = all.find('.', from);
        // Passing npos as the count takes the rest of the text. "A.B." gives "A", "B" and an empty
        // part, which is refused below.
        parts.push_back(all.substr(from, dot == std::string_view::npos ? dot : dot - from));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    // This must come before the loop, because limits has only mode_parts entries.
    if (parts.size() > mode_parts || parts.size() > (size_t)most) return 1;
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].empty() || !name_part_ok(parts[i], limits[i])) return 1;
    va_list ap;
    va_start(ap, most);
    // Exactly most pointers are read, so the caller must pass that many. A null one skips its
    // part, and blocks past the last part stay untouched.
    for (i32 i = 0; i < most; ++i) {
        CatalogName* out = va_arg(ap, CatalogName*);
        if (!out || (size_t)i >= parts.size()) continue;
        std::memset(out->text, ' ', sizeof out->text);
        std::memcpy(out->text, parts[(size_t)i].data(), parts[(size_t)i].size());
        out->length = (i16)parts[(size_t)i].size();
    }
    va_end(ap);
    if (count) *count = (i32)parts.size();
    return 0;
}

}  // namespace

// Trailing blanks don't count: "AB1  " passes as three characters, while "1AB" and an all-blank
// text fail.
bool name_part_ok(std::string_view text, size_t most) {
    text = unpadded(text);
    if (text.empty() || text.size() > most || digit(text[0])) return false;
    for (char c : text)
        if (!letter(c) && !digit(c)) return false;
    return true;
}

void bind_name_routines(Host& h) {
    KORSIM_BIND(h, znamdiv, &sim_znamdiv);
    KORSIM_BIND(h, znamver, &sim_znamver);
}

}  // namespace korsim
