// korhost: what its commands share.
#pragma once

#include <string>
#include <vector>

#include "korsim/host.h"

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

int cmd_call(const korsim::HostOptions& o, const std::vector<std::string>& args);
int cmd_routine(const korsim::HostOptions& o, const std::vector<std::string>& args);
int cmd_edit(const korsim::HostOptions& o, const std::vector<std::string>& args);
// Runs ROUTINE of MODULE (args: MODULE ROUTINE ARG ...) and shows what it
// answered and printed; with frame_output also the frame's message line.
int run_routine(const korsim::HostOptions& o, const std::vector<std::string>& args, bool frame_output);
int cmd_catalog(const korsim::HostOptions& o, const std::vector<std::string>& args);

}  // namespace korhost
