// korhost: what its commands share.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "korsim/host.h"
#include "korsim/langcall.h"

namespace korhost {

// The nine deliverables, in the order the modules command shows them.
extern const char* const kDeliverables[9];

// Whether DIR holds the module NAME.
bool module_present(const std::string& dir, const std::string& name);

// The text of an input named on the command line: FILE, or - for standard
// input (read once).  False with the reason in *error when it cannot be
// read whole (a directory, a file that cannot be opened or read) or holds a
// NUL byte: texts are handed on as NUL-terminated strings, so a NUL would
// cut them short without a word.
bool read_input(const std::string& source, std::string* out, std::string* error);

// Routines and class methods by name (routine.cpp): a module whose
// routines are a class's methods; the name of a slot (null when it has
// none); the slot of a name or number (0 when there is none).
bool class_module(const std::string& module);
const char* routine_name(const std::string& module, int slot);
int routine_slot(const std::string& module, const std::string& name);
// One typed argument of a routine or method (num:, int:, text:, list:,
// out:); false with the reason in *error.
bool parse_argument(const std::string& a, korsim::CallArg* out, std::string* error);
// Every list reachable from id.
void reachable(i32 id, std::set<i32>* seen);
// A number as the commands show it ("." (missing) for a missing one).
std::string number_text(double d);
// Prints the results a call returned, "argument P: VALUE" each ("(not set)"
// for one the call left as it was).
void print_results(korsim::RoutineCall& call);

// --fail-routine's value V/S=CODE; false when it is none.
bool parse_forced(const std::string& v, korsim::ForcedRoutine* out);

int cmd_call(const korsim::HostOptions& o, const std::vector<std::string>& args);
int cmd_routine(const korsim::HostOptions& o, const std::vector<std::string>& args);
int cmd_edit(const korsim::HostOptions& o, const std::vector<std::string>& args);
// Runs ROUTINE of MODULE (args: MODULE ROUTINE ARG ...) and shows what it
// answered and printed; with frame_output also the frame's message line.
int run_routine(const korsim::HostOptions& o, const std::vector<std::string>& args, bool frame_output);
int cmd_catalog(const korsim::HostOptions& o, const std::vector<std::string>& args);
int cmd_object(const korsim::HostOptions& o, const std::vector<std::string>& args);

}  // namespace korhost
