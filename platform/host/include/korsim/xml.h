// The stand-in XML parser extension: switches and records for tests.
#pragma once

#include <string>

#include "kor/abi.h"

struct QJExtension;

namespace korsim {

// Status a parse answers for malformed input.
constexpr i32 XML_PARSE_FAILED = (i32)0x803fc0e1u;

struct XmlError {
    std::string message;
    long line = 0;
    long column = 0;
};

// Splits every piece of character data further into pieces of n bytes
// (0: as expat delivers them).
void set_xml_piece_size(int n);
// The last malformed-input report.
XmlError last_xml_error();
// Extensions loaded and parser instances made, not yet released.
int open_xml_extensions();
int open_xml_parsers();
void reset_xml_records();

QJExtension* load_xml_extension();

}  // namespace korsim
