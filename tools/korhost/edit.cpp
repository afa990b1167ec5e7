// korhost edit: opens the method editor the way a program of the component
// language does, through the routines of korsegw.
#include <cstdio>
#include <string>
#include <vector>

#include "korhost.h"

namespace korhost {

namespace {

// Translates the edit command line into the argument words of the routine command and lets
// run_routine do the call. A catalog entry goes to actedvr, a method named with -m to actedit. The
// final true asks run_routine for the frame's message line as well, and its result becomes the
// exit status.
void usage_edit(FILE* f) {
    std::fprintf(f,
                 "usage: korhost edit LIBRARY.CATALOG.ENTRY[.TYPE] [MODE]\n"
                 "       korhost edit -m METHOD [MODE]\n"
                 "\n"
                 "Opens the method editor on a method stored in a catalog entry (actedvr; the\n"
                 "type defaults to RISK24) or, with -m, on a method of the risk engine named\n"
                 "directly (actedit).  MODE is B (browse), E (edit, the default) or N (new).\n"
                 "\n"
                 "The window is drawn on standard output and read from the input lines\n"
                 "(standard input, or --events FILE):\n"
                 "  >TEXT        append a line           +N TEXT  insert a line after line N\n"
                 "  =N TEXT      replace line N          -N       delete line N\n"
                 "  vars ...     a line for the variables dialog\n"
                 "  END SAVE CLOSE CANCEL CHECK OPEN COPY LIB.CAT.ENTRY[.TYPE] INCLUDE ?|PATH\n"
                 "  PRINT FREE TOP BOTTOM UP n DOWN n   commands; #N the command of code N;\n"
                 "  VARDEF ACTOPEN ACTSAVE ACTHELP      the editor's own words\n"
                 "The end of the input cancels the editor.\n"
                 "\n"
                 "Prints what the routine answered, its results, the print output (\"print: \"\n"
                 "lines) and the frame's message line at the end (\"message line: \").\n");
}

}  // namespace

int cmd_edit(const korsim::HostOptions& o, const std::vector<std::string>& args) {
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            usage_edit(stdout);
            return 0;
        }
    const bool named = !args.empty() && args[0] == "-m";
    // Index of the name, past -m when that is given. One name and an optional mode may follow: "-m
    // M B" has 3 words, which is first + 2, so the mode is args[2].
    const size_t first = named ? 1 : 0;
    if (args.size() < first + 1 || args.size() > first + 2) {
        usage_edit(stderr);
        return 2;
    }
    const std::string mode = args.size() == first + 2 ? args[first + 1] : "E";
    // Arguments are matched by position. Both routines begin with a number result and a text
    // result, but after those the order differs: actedit gets the mode before the name, actedvr
    // the name before the mode.
    std::vector<std::string> call = {"korsegw", named ? "actedit" : "actedvr", "out:num", "out:text"};
    if (named) {
        // actedit has one more argument ahead of the mode; "." is the commands' sign for a missing
        // number.
        call.push_back("int:.");
        call.push_back("text:" + mode);
        call.push_back("text:" + args[first]);
    } else {
        call.push_back("text:" + args[first]);
        call.push_back("text:" + mode);
    }
    return run_routine(o, call, true);
}

}  // namespace korhost
