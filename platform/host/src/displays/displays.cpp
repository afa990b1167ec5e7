// The yield-curve display: the edit script applied to the attribute list a
// parameter list names.
#include "korsim/displays.h"

#include <mutex>

#include "korsim/host.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"

namespace korsim {

namespace {

enum : i32 { DISPLAY_RAN = 0, DISPLAY_BAD_REQUEST = 2 };

// Guards g_script. The display copies the script under this lock and does its list work after
// releasing it.
std::mutex g_mu;
std::string g_script;

bool is_text(char t) { return t == 'C' || t == 'P' || t == '$' || t == 'T'; }

// Gives the item only when it is a list whose target still exists, so callers can use its list id
// without further tests.
std::optional<ListItem> sublist(i32 list, const std::string& name) {
    std::optional<ListItem> it = list_find(list, name);
    if (!it || it->type != 'L' || !list_exists(it->list)) return std::nullopt;
    return it;
}

// One edit: the BondEntry's points and its EDITED mark.
void edit_entry(i32 entry, i32 edit) {
    if (std::optional<ListItem> points = sublist(edit, "COORDS")) {
        if (std::optional<ListItem> coords = sublist(entry, "COORDS")) {
            // Emptied first, so the edit's points replace the old ones. An edit without COORDS
            // leaves the points as they are.
            list_clear(coords->list, true);
            list_copy(points->list, coords->list);
        }
    }
    // An entry named by an edit is marked "Y" unless the edit carries its own EDITED text.
    std::string edited = "Y";
    if (std::optional<ListItem> e = list_find(edit, "EDITED"); e && is_text(e->type)) edited = e->text;
    if (std::optional<ListItem> attr = sublist(entry, "ATTR")) list_set_text(attr->list, "EDITED", edited);
}

}  // namespace

bool set_display_script(const std::string& xml, std::string* error) {
    if (!xml.empty()) {
        // Parsed here only to reject bad XML early. On failure the previous script stays in force,
        // while an empty string skips the parse and removes the script.
        const i32 id = list_from_xml(xml, error);
        if (!id) return false;
        list_free(id, true);
    }
    std::lock_guard<std::mutex> l(g_mu);
    g_script = xml;
    return true;
}

i32 run_yield_curve_display(i32 parameters) {
    std::optional<ListItem> yld = list_find(parameters, "RSKGYLD");
    // RSKGYLD must hold the attribute list's id as a number; a nested list is refused.
    if (!yld || yld->type == 'L' || !list_exists((i32)yld->number)) return DISPLAY_BAD_REQUEST;
    const i32 attributes = (i32)yld->number;
    std::string script;
    {
        std::lock_guard<std::mutex> l(g_mu);
        script = g_script;
    }
    if (script.empty()) return DISPLAY_RAN;
    std::string error;
    const i32 edits = list_from_xml(script, &error);
    if (!edits) return DISPLAY_BAD_REQUEST;
    std::optional<ListItem> bonds = sublist(attributes, "BONDS");
    // RC and RC_MSG go to the caller's parameters. List items are matched by name against the
    // BONDS entries, and a name without an entry is skipped.
    for (const ListItem& it : list_items(edits)) {
        if (!it.name) continue;
        if (*it.name == "RC" && it.type == 'N') {
            list_set_number(parameters, "RC", it.number);
        } else if (*it.name == "RC_MSG" && is_text(it.type)) {
            list_set_text(parameters, "RC_MSG", it.text);
        } else if (it.type == 'L' && bonds) {
            if (std::optional<ListItem> entry = sublist(bonds->list, *it.name)) edit_entry(entry->list, it.list);
        }
    }
    list_free(edits, true);
    return DISPLAY_RAN;
}

// A new host: no script.
void bind_display_routines(Host&) {
    std::lock_guard<std::mutex> l(g_mu);
    g_script.clear();
}

}  // namespace korsim
