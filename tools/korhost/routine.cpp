// korhost routine: calls a component-language routine of a module the way
// the host does, with typed positional arguments, and shows what came back.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "korsim/host.h"
#include "korsim/langcall.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"

namespace {

void usage_routine(FILE* f) {
    std::fprintf(f,
                 "usage: korhost routine MODULE ROUTINE [ARG ...]\n"
                 "\n"
                 "Calls a component-language routine the way the host does: loads MODULE, calls\n"
                 "its entry, which registers its routines, and calls ROUTINE (its name, or its\n"
                 "slot in the module's table, from 1) with the ARGs as its positional arguments.\n"
                 "Each ARG is typed:\n"
                 "  num:VALUE      a number (num:. is a missing value)\n"
                 "  int:VALUE      an integer (int:. is missing)\n"
                 "  text:TEXT      a text\n"
                 "  list:@FILE     a list built from the maplist XML in FILE (list:- reads\n"
                 "                 standard input, list:<L>...</L> is the XML itself)\n"
                 "  list:new       a new empty list;  list:none  no list\n"
                 "  out:num        a numeric result variable\n"
                 "  out:text       a text result variable\n"
                 "A list given where the routine wants an integer is passed as its id.\n"
                 "\n"
                 "Prints the routine's answer, every result variable, then every list argument\n"
                 "as maplist XML, and any list the call made and handed back to no one.  The\n"
                 "host's failure lines go to standard error.  Exit status 0 when the routine\n"
                 "answered 0, 1 when it answered anything else, 2 for a bad command line.\n"
                 "\n"
                 "routines: kormxops matedi, matedt, mateddc; korsegw actedit, actedvr\n"
                 "\n"
                 "example (invert a matrix; its statistics go into the new list):\n"
                 "  korhost routine kormxops matedi list:@matrix.xml num:. list:new out:num out:text\n");
}

// The slot of a routine by name.
int routine_slot(const std::string& module, const std::string& name) {
    struct Known {
        const char* module;
        const char* routine;
        int slot;
    };
    static const Known known[] = {
        {"kormxops", "matedi", 1}, {"kormxops", "matedt", 2}, {"kormxops", "mateddc", 3},
        {"korsegw", "actedit", 1}, {"korsegw", "actedvr", 2},
    };
    for (const Known& k : known)
        if (module == k.module && name == k.routine) return k.slot;
    char* end = nullptr;
    long s = std::strtol(name.c_str(), &end, 10);
    return end && *end == 0 && s > 0 && s < 1000 ? (int)s : 0;
}

bool read_all(std::istream& in, std::string* out) {
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// One typed argument; false with the reason in *error.
bool parse_argument(const std::string& a, korsim::CallArg* out, std::string* error) {
    using korsim::CallArg;
    const size_t colon = a.find(':');
    const std::string kind = a.substr(0, colon);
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
        if (kind == "num") {
            double d = std::strtod(value.c_str(), &end);
            if (value.empty() || *end) return *error = "not a number", false;
            *out = CallArg::num(d);
        } else {
            long v = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end) return *error = "not an integer", false;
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
        if (value == "-") {
            read_all(std::cin, &xml);
        } else if (!value.empty() && value[0] == '@') {
            std::ifstream in(value.substr(1), std::ios::binary);
            if (!in) return *error = "cannot read " + value.substr(1), false;
            read_all(in, &xml);
        } else {
            xml = value;
        }
        i32 id = korsim::list_from_xml(xml, error);
        if (!id) return false;
        *out = CallArg::list_arg(id);
        return true;
    }
    *error = "unknown kind \"" + kind + "\"";
    return false;
}

void reachable(i32 id, std::set<i32>* seen) {
    if (!id || !korsim::list_exists(id) || !seen->insert(id).second) return;
    for (auto& it : korsim::list_items(id))
        if (it.type == 'L') reachable(it.list, seen);
}

std::string number_text(double d) {
    if (d != d) return ". (missing)";
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

}  // namespace

int cmd_routine(const korsim::HostOptions& o, const std::vector<std::string>& args) {
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            usage_routine(stdout);
            return 0;
        }
    if (args.size() < 2) {
        usage_routine(stderr);
        return 2;
    }
    const std::string& module = args[0];
    const int slot = routine_slot(module, args[1]);
    if (!slot) {
        std::fprintf(stderr, "korhost: no routine \"%s\" known in %s\n", args[1].c_str(),
                     module.c_str());
        return 2;
    }

    korsim::Host h(o);
    std::string err;
    korsim::LoadedModule* m = h.load(module, &err);
    if (!m || h.enter(m, &err) != 0) {
        std::fprintf(stderr, "korhost: %s\n", err.c_str());
        return 1;
    }
    if (m->kind != korsim::EntryKind::Routines || h.registrations().empty()) {
        std::fprintf(stderr, "korhost: %s registers no component-language routines\n",
                     module.c_str());
        return 1;
    }
    const korsim::Registration& reg = h.registrations().back();
    if (slot > reg.count) {
        std::fprintf(stderr, "korhost: %s has %d routines\n", module.c_str(), reg.count);
        return 2;
    }

    std::vector<korsim::CallArg> call_args;
    for (size_t i = 2; i < args.size(); ++i) {
        korsim::CallArg a;
        if (!parse_argument(args[i], &a, &err)) {
            std::fprintf(stderr, "korhost: argument %zu (%s): %s\n", i - 1, args[i].c_str(),
                         err.c_str());
            return 2;
        }
        call_args.push_back(a);
    }

    const std::vector<i32> before = korsim::open_list_ids();
    korsim::RoutineCall call(call_args);
    const i32 answer = call.invoke(reg.routines[(size_t)slot - 1]);
    for (auto& line : h.log())
        if (line.failure) std::fprintf(stderr, "%s\n", line.text.c_str());

    std::printf("%s answered %d\n", args[1].c_str(), answer);
    std::set<i32> shown;
    for (size_t p = 1; p <= call.size(); ++p) {
        const korsim::CallArg& a = call.arg(p);
        if (!a.is_result()) continue;
        std::printf("argument %zu: ", p);
        if (!a.returned)
            std::printf("(not set)\n");
        else if (a.kind == korsim::CallArg::NumberResult)
            std::printf("%s\n", number_text(a.number).c_str());
        else
            std::printf("\"%s\"\n", a.text.c_str());
    }
    for (size_t p = 1; p <= call.size(); ++p) {
        const korsim::CallArg& a = call.arg(p);
        if (a.kind != korsim::CallArg::List || !a.list) continue;
        reachable(a.list, &shown);
        if (!korsim::list_exists(a.list)) {
            std::printf("argument %zu: list %d, freed by the call\n", p, a.list);
            continue;
        }
        std::printf("argument %zu: list %d\n%s", p, a.list, korsim::list_to_xml(a.list).c_str());
    }
    const std::set<i32> old(before.begin(), before.end());
    for (i32 id : korsim::open_list_ids()) {
        if (old.count(id) || shown.count(id)) continue;
        std::printf("list %d, made by the call and handed to no one\n%s", id,
                    korsim::list_to_xml(id).c_str());
        reachable(id, &shown);
    }
    return answer == 0 ? 0 : 1;
}
