// The stand-in kernel's journal services (kernel +0x6C, kor/kernel.h).
//
// Operation +0x40 with selector 62 makes a converter of the kernel's 4-byte
// characters into the session's bytes: one byte per character; a character
// above 0xFF cannot be converted (the answer is then 1), nor one that finds
// no room in the destination (2).  Any other selector answers 0.  A
// converter still open when a test ends is a problem (leak).
#pragma once

#include <string>
#include <vector>

#include "kor/abi.h"
#include "kor/kernel.h"

namespace korsim {

void install_journal_services(QJHandle* k);
void uninstall_journal_services(QJHandle* k);
std::vector<std::string> journal_services_problems();

long journal_converters_made();
long journal_converters_open();
// Every selector asked for, in order.
std::vector<u32> journal_converter_selectors();
// The next n converter requests answer 0.
void refuse_journal_converters(long n);

}  // namespace korsim
