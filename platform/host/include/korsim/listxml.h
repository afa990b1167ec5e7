// Host lists as maplist XML, for the runner and the tests.
//
// The form is the system's: root element "L", "S" elements for texts (in
// CDATA sections), "N" elements for numbers, nested "L" elements for
// sublists, the item name in attribute "n", and xsi:nil="true" for a
// missing number, an empty text or an empty sublist.
#pragma once

#include <string>
#include <string_view>

#include "kor/abi.h"

namespace korsim {

// How deep lists nest in a document, the root list counting as one level:
// the support library's maplist XML limit, so what one reads the other does.
extern const i32 kListXmlMaxDepth;

// A new host list (with its sublists) from a document; its id, or 0 with
// the reason in *error and no list left behind.  Lists nested deeper than
// kListXmlMaxDepth are refused.
i32 list_from_xml(std::string_view xml, std::string* error);

// The list as a document.  Numbers are written in the shortest form that
// reads back to the same double; integer items as numbers; object items,
// a list met again (a cycle or a shared sublist) and a list nested deeper
// than kListXmlMaxDepth as comments.
std::string list_to_xml(i32 id);

}  // namespace korsim
