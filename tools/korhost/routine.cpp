// korhost routine: calls a component-language routine of a module the way
// the host does, with typed positional arguments, and shows what came back.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "korhost.h"
#include "korsim/frames.h"
#include "korsim/host.h"
#include "korsim/langcall.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"
#include "korsim/objserver.h"

namespace korhost {

namespace {

// The names the component language gives the routines, by slot in each
// module's table (a module registers addresses only); a class's method
// routines are called by korhost object.
struct RoutineName {
    const char* module;
    const char* routine;
    // Counted from 1; run_routine subtracts 1 to index the registered table.
    int slot;
};
// Read in both directions: routine_slot goes from name to slot, routine_name from slot to name.
// The slots must follow the order in which a module's entry registers its routines, as korcurve's
// does from rsoyint (1) to rsoysvl (8). A routine missing here can still be called by its slot
// number.
const RoutineName kRoutineNames[] = {
    {"kormxops", "matedi", 1}, {"kormxops", "matedt", 2}, {"kormxops", "mateddc", 3},
    {"korsegw", "actedit", 1}, {"korsegw", "actedvr", 2},
    {"korcurve", "rsoyint", 1}, {"korcurve", "rsoytrm", 2}, {"korcurve", "rsoydeb", 3},
    {"korcurve", "rsoyopn", 4}, {"korcurve", "rsoyerr", 5}, {"korcurve", "rsoyrdd", 6},
    {"korcurve", "rsoyrdl", 7}, {"korcurve", "rsoysvl", 8},
};

}  // namespace

// The korcurve routines take a call, an object and a method record instead of positional
// arguments, so both the listing and run_routine turn the module away.
bool class_module(const std::string& module) { return module == "korcurve"; }

// Null for a slot without a name in the table; the listing then shows the bare slot number.
const char* routine_name(const std::string& module, int slot) {
    for (const RoutineName& k : kRoutineNames)
        if (module == k.module && slot == k.slot) return k.routine;
    return nullptr;
}

namespace {

// The routines of the modules present, found the way the routine command
// finds them: every module of routines is loaded and entered, and what it
// registers is listed.
void list_routines(FILE* f, const korsim::HostOptions& o) {
    std::fprintf(f, "routines of the modules in %s:\n", o.module_dir.c_str());
    korsim::Host h(o);
    bool any = false;
    for (const char* n : kDeliverables) {
        if (korsim::entry_kind_of(n) != korsim::EntryKind::Routines || class_module(n) ||
            !module_present(o.module_dir, n))
            continue;
        // Set before the load, so a module that fails to load or enter is listed with its error
        // and "(none)" is not printed as well.
        any = true;
        std::string err;
        // One host serves the whole loop and its registrations pile up. Without this count, a
        // module that registers nothing would be listed with the table of the module before it.
        const size_t before = h.registrations().size();
        korsim::LoadedModule* m = h.load(n, &err);
        if (!m || h.enter(m, &err) != 0) {
            std::fprintf(f, "  %-8s  (%s)\n", n, err.c_str());
            continue;
        }
        if (h.registrations().size() == before) {
            std::fprintf(f, "  %-8s  (registers no routines)\n", n);
            continue;
        }
        std::string line;
        // The newest registration belongs to the module just entered. Slots run from 1 up to and
        // including count, so a count of 3 for kormxops gives "matedi (1), matedt (2), mateddc
        // (3)".
        for (int slot = 1; slot <= h.registrations().back().count; ++slot) {
            const char* name = routine_name(n, slot);
            line += (slot > 1 ? ", " : "") + (name ? std::string(name) + " (" + std::to_string(slot) + ")"
                                                   : "slot " + std::to_string(slot));
        }
        std::fprintf(f, "  %-8s  %s\n", n, line.c_str());
    }
    if (!any) std::fprintf(f, "  (none)\n");
}

// Ends up loading and entering modules through list_routines, so even --help runs their entry
// code.
void usage_routine(FILE* f, const korsim::HostOptions& o) {
    std::fprintf(f,
                 "usage: korhost routine MODULE ROUTINE [ARG ...]\n"
                 "\n"
                 "Calls a component-language routine the way the host does: loads MODULE, calls\n"
                 "its entry, which registers its routines, and calls ROUTINE (its name, or its\n"
                 "slot in the module's table, from 1) with the ARGs as its positional arguments.\n"
                 "Each ARG is typed:\n"
                 "  num:VALUE      a number (num:. is a missing value)\n"
                 "  int:VALUE      a 32-bit integer (int:. is missing)\n"
                 "  text:TEXT      a text\n"
                 "  list:@FILE     a list built from the maplist XML in FILE (list:- reads\n"
                 "                 standard input, list:<L>...</L> is the XML itself); lists\n"
                 "                 nest at most %d deep\n"
                 "  list:new       a new empty list;  list:none  no list\n"
                 "  out:num        a numeric result variable\n"
                 "  out:text       a text result variable\n"
                 "A list given where the routine wants an integer is passed as its id.\n"
                 "\n"
                 "Prints the routine's answer, every result variable, then every list argument\n"
                 "as maplist XML, any list the call made and handed back to no one, and what the\n"
                 "call printed to the host's print output (\"print: \" lines).  The host's\n"
                 "failure lines go to standard error.  Exit status 0 when the routine\n"
                 "answered 0, 1 when it answered anything else, 2 for a bad command line (a\n"
                 "module without routines, an argument that cannot be read or is out of range).\n"
                 "\n",
                 korsim::kListXmlMaxDepth);
    list_routines(f, o);
    std::fprintf(f,
                 "\n"
                 "example (invert a matrix; its statistics go into the new list):\n"
                 "  korhost routine kormxops matedi list:@matrix.xml num:. list:new out:num out:text\n");
}

}  // namespace

// The slot of a routine by name or number; 0 when there is none.
int routine_slot(const std::string& module, const std::string& name) {
    // Names are tried first; only a name not listed for this module is read as a slot number.
    for (const RoutineName& k : kRoutineNames)
        if (module == k.module && name == k.routine) return k.slot;
    char* end = nullptr;
    long s = std::strtol(name.c_str(), &end, 10);
    // The whole text has to be a number from 1 to 999: "2" gives 2, while "2x", "0", "1000" and an
    // empty text give 0. The upper bound keeps the cast to int exact; whether the module really
    // has that slot is checked in run_routine, once its entry has registered the table.
    return end && *end == 0 && s > 0 && s < 1000 ? (int)s : 0;
}

// One typed argument; false with the reason in *error.
bool parse_argument(const std::string& a, korsim::CallArg* out, std::string* error) {
    using korsim::CallArg;
    // Only the first colon separates, so text:a:b is the text "a:b".
    const size_t colon = a.find(':');
    const std::string kind = a.substr(0, colon);
    // The test for npos matters: npos + 1 wraps to 0, and substr would return the whole argument
    // as the value.
    const std::string value = colon == std::string::npos ? "" : a.substr(colon + 1);
    if (colon == std::string::npos) {
        *error = "an argument is KIND:VALUE";
        return false;
    }
    if (kind == "num" || kind == "int") {
        if (value == ".") {
            *out = kind == "num" ? CallArg::missing_num() : CallArg::missing_int();
            return true;
        }
        char* end = nullptr;
        // strtod and strtoll set errno on a range error but never clear it, so an old ERANGE would
        // otherwise reject a good value.
        errno = 0;
        if (kind == "num") {
            double d = std::strtod(value.c_str(), &end);
            // An empty value also leaves end at the terminating null, so it needs its own test;
            // *end catches trailing characters, as in "1.5x".
            if (value.empty() || *end) return *error = "not a number", false;
            // ERANGE can also be set for a tiny result that is still representable, so only
            // overflow to infinity and underflow to zero are refused: 1e400 fails, 1e-310 passes.
            if (errno == ERANGE && (std::isinf(d) || d == 0))
                return *error = "out of the range of a number", false;
            *out = CallArg::num(d);
        } else {
            // Parsed wider than 32 bits so that the range test comes before the cast: 2147483648
            // is read exactly and then refused, not wrapped to a negative number.
            long long v = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end) return *error = "not an integer", false;
            if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
                return *error = "out of the 32-bit integer range (-2147483648 to 2147483647)", false;
            *out = CallArg::integer((i32)v);
        }
        return true;
    }
    if (kind == "text") {
        *out = CallArg::str(value);
        return true;
    }
    if (kind == "out") {
        if (value == "num") *out = CallArg::num_result();
        else if (value == "text") *out = CallArg::text_result();
        else return *error = "out:num or out:text", false;
        return true;
    }
    if (kind == "list") {
        if (value == "none") {
            *out = CallArg::list_arg(0);
            return true;
        }
        if (value == "new") {
            *out = CallArg::list_arg(korsim::list_new());
            return true;
        }
        std::string xml;
        // The empty test guards value[0]. read_input receives either "-" or the path without its
        // "@"; anything else is taken as the XML itself.
        if (value == "-" || (!value.empty() && value[0] == '@')) {
            if (!read_input(value == "-" ? value : value.substr(1), &xml, error)) return false;
        } else {
            xml = value;
        }
        i32 id = korsim::list_from_xml(xml, error);
        // Id 0 means no list was built, the same id that list:none passes on purpose, so it has to
        // stop here as an error.
        if (!id) return false;
        *out = CallArg::list_arg(id);
        return true;
    }
    *error = "unknown kind \"" + kind + "\"";
    return false;
}

// Every list reachable from id (a walk of its own, however deep the lists
// nest).
void reachable(i32 id, std::set<i32>* seen) {
    std::vector<i32> todo{id};
    while (!todo.empty()) {
        const i32 at = todo.back();
        todo.pop_back();
        // A failed insert means the list was already visited, which ends the walk on shared lists
        // and cycles: if list 5 holds 7 and 7 holds 5, the second 5 is dropped. Ids of freed lists
        // are skipped and never enter seen.
        if (!at || !korsim::list_exists(at) || !seen->insert(at).second) continue;
        for (auto& it : korsim::list_items(at))
            if (it.type == 'L') todo.push_back(it.list);
    }
}

std::string number_text(double d) {
    // Only a NaN differs from itself, and a NaN is shown as a missing value.
    if (d != d) return ". (missing)";
    char b[40];
    // Seventeen significant digits let the printed text be read back to the same double, at the
    // price of output such as 0.10000000000000001 for 0.1.
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

void print_results(korsim::RoutineCall& call) {
    for (size_t p = 1; p <= call.size(); ++p) {
        const korsim::CallArg& a = call.arg(p);
        if (!a.is_result()) continue;
        std::printf("argument %zu: ", p);
        // Tells a variable the routine never set from one it set to zero or to an empty text.
        if (!a.returned)
            std::printf("(not set)\n");
        else if (a.kind == korsim::CallArg::NumberResult)
            std::printf("%s\n", number_text(a.number).c_str());
        else
            std::printf("\"%s\"\n", a.text.c_str());
    }
}

int cmd_routine(const korsim::HostOptions& o, const std::vector<std::string>& args) {
    // The help flags count at any position, even among the routine's own arguments.
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            usage_routine(stdout, o);
            return 0;
        }
    // run_routine reads args[0] and args[1] without checking, so this test has to come first.
    if (args.size() < 2) {
        usage_routine(stderr, o);
        return 2;
    }
    return run_routine(o, args, false);
}

// Expects at least a module and a routine in args. Returns 2 when the request itself is unusable,
// 1 when loading, entering or registering fails or the routine answers nonzero, and 0 for an
// answer of 0. With frame_output the frame's message line is printed last.
int run_routine(const korsim::HostOptions& o, const std::vector<std::string>& args, bool frame_output) {
    const std::string& module = args[0];

    korsim::Host h(o);
    std::string err;
    korsim::LoadedModule* m = h.load(module, &err);
    if (!m) {
        std::fprintf(stderr, "korhost: %s\n", err.c_str());
        return 1;
    }
    // Only a module of routines is entered: the entry of any other kind
    // hands the host what the routine protocol has no use for (a
    // component's class data, a published vector).
    if (m->kind != korsim::EntryKind::Routines) {
        // The lookup only picks the more helpful message; both branches return 2.
        if (const korsim::ObxClassInfo* c = korsim::obx_class(module))
            std::fprintf(stderr,
                         "korhost: %s is the object-server component %s and registers no "
                         "component-language routines (its requests: korhost call %s ...)\n",
                         module.c_str(), c->name.c_str(), c->name.c_str());
        else
            std::fprintf(stderr, "korhost: %s registers no component-language routines\n",
                         module.c_str());
        return 2;
    }
    if (class_module(module)) {
        std::fprintf(stderr,
                     "korhost: %s registers the method routines of a class (its methods: korhost "
                     "object %s ...)\n",
                     module.c_str(), module.c_str());
        return 2;
    }
    // Resolved before the module is entered, so an unknown name is reported without running the
    // entry.
    const int slot = routine_slot(module, args[1]);
    if (!slot) {
        std::fprintf(stderr, "korhost: no routine \"%s\" known in %s\n", args[1].c_str(),
                     module.c_str());
        return 2;
    }
    if (h.enter(m, &err) != 0) {
        std::fprintf(stderr, "korhost: %s\n", err.c_str());
        return 1;
    }
    // This host has entered no other module, so an empty list means this entry registered nothing,
    // and back() below is this module's table.
    if (h.registrations().empty()) {
        std::fprintf(stderr, "korhost: %s registers no component-language routines\n",
                     module.c_str());
        return 1;
    }
    const korsim::Registration& reg = h.registrations().back();
    // Catches a slot given by number beyond the table, for example 9 when three routines are
    // registered.
    if (slot > reg.count) {
        std::fprintf(stderr, "korhost: %s has %d routines\n", module.c_str(), reg.count);
        return 2;
    }

    std::vector<korsim::CallArg> call_args;
    // The first two entries are module and routine, so args[2] is argument 1; the i - 1 in the
    // message matches the positions print_results and the list output use.
    for (size_t i = 2; i < args.size(); ++i) {
        korsim::CallArg a;
        if (!parse_argument(args[i], &a, &err)) {
            std::fprintf(stderr, "korhost: argument %zu (%s): %s\n", i - 1, args[i].c_str(),
                         err.c_str());
            return 2;
        }
        call_args.push_back(a);
    }

    // Taken after the arguments are parsed, so that lists built for them, sublists included, do
    // not count as made by the call.
    const std::vector<i32> before = korsim::open_list_ids();
    korsim::RoutineCall call(call_args);
    const i32 answer = call.invoke(reg.routines[(size_t)slot - 1]);
    for (auto& line : h.log())
        if (line.failure) std::fprintf(stderr, "%s\n", line.text.c_str());

    std::printf("%s answered %d\n", args[1].c_str(), answer);
    std::set<i32> shown;
    print_results(call);
    for (size_t p = 1; p <= call.size(); ++p) {
        const korsim::CallArg& a = call.arg(p);
        if (a.kind != korsim::CallArg::List || !a.list) continue;
        // Marks the argument's sublists too, so a list the routine made and put into an argument
        // is printed inside it and not again as a leftover. For a freed list this adds nothing.
        reachable(a.list, &shown);
        if (!korsim::list_exists(a.list)) {
            std::printf("argument %zu: list %d, freed by the call\n", p, a.list);
            continue;
        }
        std::printf("argument %zu: list %d\n%s", p, a.list, korsim::list_to_xml(a.list).c_str());
    }
    const std::set<i32> old(before.begin(), before.end());
    for (i32 id : korsim::open_list_ids()) {
        // Leaves the lists that are new since the snapshot and not reachable from an argument.
        if (old.count(id) || shown.count(id)) continue;
        std::printf("list %d, made by the call and handed to no one\n%s", id,
                    korsim::list_to_xml(id).c_str());
        // Sublists of a leftover that come later in the loop are skipped, since the XML just
        // printed already contains them.
        reachable(id, &shown);
    }
    // What the call printed (the host's print output), and for a routine
    // of the full-screen frame the last message its message line holds.
    for (const std::string& line : h.print_lines()) std::printf("print: %s\n", line.c_str());
    if (frame_output) std::printf("message line: %s\n", korsim::message_line(call.context()).c_str());
    // Any nonzero answer, such as -999, becomes 1, because an exit status cannot carry a full
    // 32-bit value; the exact answer is in the "answered" line.
    return answer == 0 ? 0 : 1;
}

}  // namespace korhost
