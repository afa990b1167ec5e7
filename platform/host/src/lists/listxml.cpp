// Host lists from and to maplist XML.
#include "korsim/listxml.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "kor/maplist.h"
#include "korsim/host.h"
#include "korsim/lists.h"

namespace korsim {

// One limit serves both directions: on_start refuses a document nested deeper than this, and
// put_items leaves out sublists below it, so the writer's nesting stays within what the reader
// accepts.
const i32 kListXmlMaxDepth = ML_MAX_DEPTH;

namespace {

// State handed to the expat callbacks as user data. on_start opens a list or begins an item,
// on_text gathers the item's characters, and on_end adds the finished item to the innermost open
// list.
struct Reader {
    XML_Parser parser = nullptr;
    i32 root = 0;
    std::vector<i32> open;  // the lists being filled, innermost last
    char element = 0;       // 'S' or 'N' while its text is collected
    std::string name;
    bool nil = false;
    std::string text;
    std::string error;

    // Keeps the first reason, so a later failure cannot hide it. The stop is not resumable, which
    // makes XML_Parse return an error to list_from_xml.
    void fail(const std::string& why) {
        if (error.empty()) error = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

bool attr(const XML_Char** atts, const char* key, std::string* out) {
    // Expat passes names and values alternately and ends the array with a null, hence the step of
    // two.
    for (int i = 0; atts && atts[i]; i += 2)
        if (std::strcmp(atts[i], key) == 0) {
            *out = atts[i + 1];
            return true;
        }
    return false;
}

void XMLCALL on_start(void* ud, const XML_Char* el, const XML_Char** atts) {
    auto* r = static_cast<Reader*>(ud);
    if (r->element) return r->fail("an element inside an S or N element");
    std::string name, nil;
    bool named = attr(atts, "n", &name);
    // The parser is created without namespace handling, so the attribute name arrives with its
    // prefix, and the literal "xsi:nil" is compared.
    bool is_nil = attr(atts, "xsi:nil", &nil) && nil == "true";
    if (std::strcmp(el, "L") == 0) {
        // The size counts the lists already open, so the root is level 1 and a new list would be
        // level size + 1.
        if (r->open.size() >= (size_t)kListXmlMaxDepth)
            return r->fail("lists nested more than " + std::to_string(kListXmlMaxDepth) + " deep");
        i32 id = list_new();
        if (!id) return r->fail("the host cannot make a list");
        if (r->open.empty()) {
            if (r->root) return r->fail("a second root element");
            r->root = id;
        } else if (list_add_list(r->open.back(), named ? name : "", id) != SL_OK) {
            // This list did not get into its parent, so freeing the root would not reach it.
            list_free(id);
            return r->fail("a sublist cannot be added");
        }
        r->open.push_back(id);
        return;
    }
    if (std::strcmp(el, "S") != 0 && std::strcmp(el, "N") != 0)
        return r->fail(std::string("unknown element ") + el);
    if (r->open.empty()) return r->fail("the root element is not L");
    r->element = el[0];
    r->name = named ? name : "";
    r->nil = is_nil;
    r->text.clear();
}

// Expat may deliver one text in several pieces, so they are appended. Characters between elements,
// such as indentation, arrive while element is 0 and are dropped.
void XMLCALL on_text(void* ud, const XML_Char* s, int len) {
    auto* r = static_cast<Reader*>(ud);
    if (r->element) r->text.append(s, (size_t)len);
}

void XMLCALL on_end(void* ud, const XML_Char* el) {
    auto* r = static_cast<Reader*>(ud);
    // With no S or N being collected, the end tag belongs to an L, so its parent becomes the
    // innermost list again.
    if (!r->element) {
        r->open.pop_back();
        return;
    }
    i32 list = r->open.back();
    i32 rc;
    if (r->element == 'S') {
        rc = list_add_text(list, r->name, r->nil ? "" : r->text);
    } else {
        std::string t = r->text;
        // Only numbers are trimmed; an S keeps its blanks. For " 3.5" and a newline, b is 1 and e
        // is 3, which leaves "3.5".
        size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
        t = b == std::string::npos ? "" : t.substr(b, e - b + 1);
        // A nil, blank or "." number keeps this value: the host's missing value, or a NaN when no
        // host runs.
        double d = host_running() ? host().missing() : std::nan("");
        if (!r->nil && !t.empty() && t != ".") {
            char* end = nullptr;
            d = std::strtod(t.c_str(), &end);
            // The whole text must be consumed: "3.5x" stops at the x and is refused.
            if (!end || *end) return r->fail("the number \"" + t + "\" cannot be read");
        }
        rc = list_add_number(list, r->name, d);
    }
    // Cleared so that the next start tag is not taken for one nested in this item.
    r->element = 0;
    if (rc != SL_OK) r->fail("an item cannot be added");
}

void put_escaped(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

// Items leave the attribute out when they have no name; sublists pass always as true and then get
// an empty one.
void put_name(std::string& out, const ListItem& it, bool always) {
    if (!it.name && !always) return;
    out += " n=\"";
    if (it.name) put_escaped(out, *it.name);
    out += "\"";
}

void put_number(std::string& out, double d) {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // and it ignores the locale.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

void put_cdata(std::string& out, const std::string& t) {
    out += "<![CDATA[";
    size_t from = 0;
    // A CDATA section cannot contain its own end mark, so the mark is split over two sections. In
    // "a]]>b" the mark is at 1: "a]]" goes into the first section, from becomes 3, and ">b" goes
    // into the second.
    for (size_t at; (at = t.find("]]>", from)) != std::string::npos; from = at + 2) {
        out.append(t, from, at + 2 - from);
        out += "]]><![CDATA[";
    }
    out.append(t, from, std::string::npos);
    out += "]]>";
}

// Writes the items of one list at the given level, calling itself for sublists. The set seen is
// shared by the whole walk, so a nonempty list is written out once, and a list that contains
// itself cannot recurse forever.
void put_items(std::string& out, i32 id, int depth, std::set<i32>& seen) {
    const std::string pad((size_t)depth * 2, ' ');
    for (const ListItem& it : list_items(id)) {
        out += pad;
        switch (it.type) {
            // The numeric types all become N, so the particular type letter is not kept in the
            // XML.
            case 'N': case 'I': case 'S': case 'B': case '#':
                out += "<N";
                put_name(out, it, false);
                if (std::isnan(it.number)) {
                    out += " xsi:nil=\"true\" />\n";
                } else {
                    out += ">";
                    put_number(out, it.number);
                    out += "</N>\n";
                }
                break;
            case 'C': case 'P': case '$': case 'T':
                out += "<S";
                put_name(out, it, false);
                // An empty text is written as nil, which on_end turns back into an empty text.
                if (it.text.empty()) {
                    out += " xsi:nil=\"true\" />\n";
                } else {
                    out += ">";
                    put_cdata(out, it.text);
                    out += "</S>\n";
                }
                break;
            case 'L': {
                // Tested before the list is marked as seen, so one skipped here can still be
                // written where it turns up at a higher level.
                if (depth + 1 > kListXmlMaxDepth) {  // the sublist would be level depth + 1
                    out += "<!-- list " + std::to_string(it.list) + " nested too deep -->\n";
                    break;
                }
                if (!list_exists(it.list) || seen.count(it.list)) {
                    out += "<!-- list " + std::to_string(it.list) +
                           (list_exists(it.list) ? " again -->\n" : " freed -->\n");
                    break;
                }
                out += "<L";
                put_name(out, it, true);
                // Empty lists are not put into seen, so they may appear repeatedly.
                if (list_size(it.list) <= 0) {
                    out += " xsi:nil=\"true\" />\n";
                    break;
                }
                out += ">\n";
                seen.insert(it.list);
                put_items(out, it.list, depth + 1, seen);
                out += pad + "</L>\n";
                break;
            }
            default:
                out += "<!-- an item of type ";
                out += it.type;
                out += " -->\n";
        }
    }
}

}  // namespace

i32 list_from_xml(std::string_view xml, std::string* error) {
    Reader r;
    r.parser = XML_ParserCreate("UTF-8");
    if (!r.parser) {
        if (error) *error = "no XML parser";
        return 0;
    }
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, on_start, on_end);
    XML_SetCharacterDataHandler(r.parser, on_text);
    // The document is passed whole and marked final, so expat reports an element left open as an
    // error.
    bool ok = XML_Parse(r.parser, xml.data(), (int)xml.size(), XML_TRUE) == XML_STATUS_OK;
    // A reason set by a callback wins over expat's own message. The message and line number must
    // be fetched before the parser is freed.
    if (!ok && r.error.empty())
        r.error = std::string(XML_ErrorString(XML_GetErrorCode(r.parser))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(r.parser));
    XML_ParserFree(r.parser);
    if (ok && !r.root) r.error = "no root element";
    if (!r.error.empty()) {
        // A failed read hands out no partial list; on success the caller receives the root's id.
        if (r.root) list_free(r.root, true);
        if (error) *error = r.error;
        return 0;
    }
    return r.root;
}

std::string list_to_xml(i32 id) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"vlist.xsd\">\n";
    // The root counts as seen from the start, so a sublist pointing back to it becomes a comment.
    std::set<i32> seen{id};
    put_items(out, id, 1, seen);
    out += "</L>\n";
    return out;
}

}  // namespace korsim
