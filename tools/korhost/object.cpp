// korhost object: one object of a component-language class, the way the
// host runs it: its init method, the methods asked for in order, its term
// method, each called with its typed arguments on the object's list.
//
// What it prints: each method's answer and result arguments (as the
// routine command does), before term the lists the object holds, after it
// the list arguments; then whatever the run left over (memory, lists, data
// sets, getters, frame tasks) on standard error.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "korhost.h"
#include "korsim/datasets.h"
#include "korsim/displays.h"
#include "korsim/frames.h"
#include "korsim/host.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"
#include "korsim/methodcall.h"

namespace korhost {

namespace {

// Takes one object of a class from init to term and judges the run. parse turns the words into
// Options, then cmd_object sets up the Host, data sets and display script, loads and enters the
// module, and reads the arguments before any method runs. Runner makes each call on the same
// object list and returns a Called with the arguments as they then stand. Afterwards the caller's
// lists and the object are freed and the modules unloaded, in that order, so that h.problems()
// reports what the module left over.
enum : int { SLOT_INIT = 1, SLOT_TERM = 2 };

// The names the host gives the life-cycle methods in their method record.
const char kInitName[] = "_init";
const char kTermName[] = "_term";

void usage_object(FILE* f) {
    std::fprintf(f,
                 "usage: korhost object MODULE [OPTION ...] METHOD [ARG ...] [-- METHOD [ARG ...]] ...\n"
                 "\n"
                 "Makes an object of the class MODULE registers, calls its init method (slot 1),\n"
                 "each METHOD in order (a name or a slot number) with its ARGs, then its term\n"
                 "method (slot 2), as the host does for a program.  ARGs are typed as for\n"
                 "korhost routine: num:, int:, text:, list:@FILE|list:XML|list:new|list:none,\n"
                 "out:num, out:text.  A method's first two arguments are the program's return\n"
                 "code and message (out:num out:text).\n"
                 "\n"
                 "Prints each method's answer and results, before term the lists the object\n"
                 "holds (\"object list ID\"), after it the list arguments.  What the run leaves\n"
                 "over goes to standard error (\"korhost: left over: ...\").  The exit status is\n"
                 "0 only when every method answered 0, set its return code to 0 (when it has\n"
                 "one) and nothing is left over.\n"
                 "\n"
                 "options:\n"
                 "  --libraries DIR              the catalog root the data sets are under\n"
                 "  --dataset LIB.MEMBER=FILE    the data set LIB.MEMBER is FILE's text\n"
                 "  --display FILE               what the user does at the yield-curve display\n"
                 "                               (maplist XML: \"RC\", \"RC_MSG\", and sublists\n"
                 "                               named like curves: their COORDS and \"EDITED\")\n"
                 "  --fail-routine V/S=CODE      host routine S of vector V answers CODE\n"
                 "  --log                        write each line the host logs as \"log: TEXT\"\n"
                 "FILE - is standard input.\n"
                 "\n"
                 "methods of korcurve: rsoydeb (3), rsoyopn (4), rsoyerr (5), rsoyrdd (6),\n"
                 "rsoyrdl (7), rsoysvl (8).  Example (the sample data set's curves):\n"
                 "  korhost object korcurve rsoyrdd out:num out:text text:KORSAMP.CURVES "
                 "text:Treasury list:none\n");
}

// slot is the 1-based number found for the name during parsing. The name is kept as typed,
// possibly a number, because the output uses it.
struct MethodAsked {
    std::string name;  // as given
    int slot = 0;
    std::vector<std::string> args;
};

// host starts as a copy of the general options; parse adds to it or overrides it.
struct Options {
    korsim::HostOptions host;
    std::vector<std::pair<std::string, std::string>> datasets;  // LIB.MEMBER, FILE
    std::string display;                                        // FILE, "" none
    std::vector<MethodAsked> methods;
};

// The command line after MODULE; false (said on stderr) when it cannot be
// read.
bool parse(const std::string& module, const std::vector<std::string>& args, Options* o) {
    // args[0] is the module, so reading starts at 1.
    size_t i = 1;
    // Leaves i on the value it took; the loop's own ++i then moves to the next word.
    auto value = [&](const char* what, std::string* out) {
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "korhost: %s needs %s\n", args[i].c_str(), what);
            return false;
        }
        *out = args[++i];
        return true;
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--libraries") {
            if (!value("a directory", &o->host.libraries)) return false;
        } else if (a == "--dataset") {
            if (!value("LIB.MEMBER=FILE", &v)) return false;
            // The first "=" ends the name, so FILE may hold more of them. The first dot must lie
            // inside the name with text on both sides: "KORSAMP.CURVES=a.txt" has its dot at 7 and
            // "=" at 14 and passes, while "X=a.b" has its dot after the "=" and is refused.
            const size_t eq = v.find('=');
            const size_t dot = v.find('.');
            if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 >= eq ||
                eq + 1 >= v.size()) {
                std::fprintf(stderr, "korhost: --dataset %s: not LIB.MEMBER=FILE\n", v.c_str());
                return false;
            }
            o->datasets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--display") {
            if (!value("a file", &o->display)) return false;
        } else if (a == "--fail-routine") {
            korsim::ForcedRoutine f;
            if (!value("V/S=CODE", &v)) return false;
            if (!parse_forced(v, &f)) {
                std::fprintf(stderr, "korhost: --fail-routine %s: not VECTOR/SLOT=CODE\n", v.c_str());
                return false;
            }
            // Added to the ones given before the command, not in place of them.
            o->host.forced.push_back(f);
        } else if (a == "--log") {
            o->host.log_lines = true;
        } else {
            // The first other word starts the methods; option words after it are taken as method
            // names or arguments.
            break;
        }
    }
    if (i >= args.size()) {
        std::fprintf(stderr, "korhost: object %s: no method to call\n", module.c_str());
        return false;
    }
    // Each round starts where a method name is due. The bound is <= so that a trailing "--", which
    // leaves i equal to the size, still enters the body and is reported. A leading or doubled "--"
    // fails the same test.
    for (; i <= args.size(); ++i) {
        if (i == args.size() || args[i] == "--") {
            std::fprintf(stderr, "korhost: object %s: a method is missing before or after --\n",
                         module.c_str());
            return false;
        }
        MethodAsked m;
        m.name = args[i];
        m.slot = routine_slot(module, m.name);
        if (!m.slot) {
            std::fprintf(stderr, "korhost: no method \"%s\" known in %s\n", m.name.c_str(), module.c_str());
            return false;
        }
        // Collects words up to the next "--" or the end. On "--" the outer ++i steps over it; at
        // the end the loop must break at once, or the next round would report a missing method.
        for (++i; i < args.size() && args[i] != "--"; ++i) m.args.push_back(args[i]);
        o->methods.push_back(std::move(m));
        if (i == args.size()) break;
    }
    return true;
}

// One method called: its answer, results and log lines shown.
struct Called {
    std::string name;
    std::vector<korsim::CallArg> args;  // as they stand after the call
    bool ok = false;
};

// Keeps references to the host and the registration, so both must outlive it; in cmd_object they
// are locals declared before it.
class Runner {
public:
    Runner(korsim::Host& h, const korsim::Registration& reg, i32 object) : h_(h), reg_(reg), object_(object) {}

    Called call(int slot, const std::string& shown, const char* record_name,
                const std::vector<korsim::CallArg>& args) {
        korsim::MethodCall m(object_, record_name, args);
        // Marks where the log stood, so that failure lines of this call alone are shown and not
        // those of earlier ones.
        const size_t logged = h_.log().size();
        // Slots count from 1 and routines from 0: slot 3 calls routines[2]. The slot is not
        // checked here, so the caller must keep it within 1 and reg.count.
        const i32 answer = m.invoke(reg_.routines[(size_t)slot - 1]);
        for (size_t l = logged; l < h_.log().size(); ++l)
            if (h_.log()[l].failure) std::fprintf(stderr, "%s\n", h_.log()[l].text.c_str());
        std::printf("%s answered %d\n", shown.c_str(), answer);
        Called c;
        c.name = shown;
        c.ok = answer == 0;
        korsim::RoutineCall& rc = m.call();
        for (size_t p = 1; p <= rc.size(); ++p) c.args.push_back(rc.arg(p));
        print_results(rc);
        // The program's return code, when the method has one, must be 0.
        if (rc.size() >= 1 && rc.arg(1).kind == korsim::CallArg::NumberResult)
            c.ok = c.ok && rc.arg(1).returned && rc.arg(1).number == 0;
        return c;
    }

private:
    korsim::Host& h_;
    const korsim::Registration& reg_;
    i32 object_;
};

// The lists no other list holds, in id order.
std::vector<i32> root_lists(const std::set<i32>& skip) {
    // Collects the lists found as items of type L or O, then keeps the open ones not among them.
    // If list 5 holds list 6, only 5 is returned. Skipped lists still count as holders, so a list
    // inside a skipped one is no root either.
    std::set<i32> held;
    const std::vector<i32> open = korsim::open_list_ids();
    for (i32 id : open)
        for (auto& it : korsim::list_items(id))
            if (it.type == 'L' || it.type == 'O') held.insert(it.list);
    std::vector<i32> out;
    for (i32 id : open)
        if (!held.count(id) && !skip.count(id)) out.push_back(id);
    return out;
}

}  // namespace

int cmd_object(const korsim::HostOptions& given, const std::vector<std::string>& args) {
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            usage_object(stdout);
            return 0;
        }
    if (args.empty()) {
        usage_object(stderr);
        return 2;
    }
    const std::string& module = args[0];
    Options o;
    // Copied because the options after MODULE change it and the caller's are const.
    o.host = given;
    if (!parse(module, args, &o)) return 2;

    // The host comes first, then the data sets and the display script, so that all of them are in
    // place before the module is loaded.
    korsim::Host h(o.host);
    std::string err;
    for (auto& [name, file] : o.datasets) {
        std::string text;
        if (!read_input(file, &text, &err)) {
            std::fprintf(stderr, "korhost: --dataset %s: %s\n", name.c_str(), err.c_str());
            return 2;
        }
        // parse accepted the name only with a dot before the "=", so dot is a valid position here.
        const size_t dot = name.find('.');
        korsim::define_dataset(name.substr(0, dot), name.substr(dot + 1), text);
    }
    if (!o.display.empty()) {
        std::string text;
        // If reading fails the script is not set, and err holds the reason of whichever step
        // failed.
        if (!read_input(o.display, &text, &err) || !korsim::set_display_script(text, &err)) {
            std::fprintf(stderr, "korhost: --display %s: %s\n", o.display.c_str(), err.c_str());
            return 2;
        }
    }

    korsim::LoadedModule* m = h.load(module, &err);
    if (!m) {
        std::fprintf(stderr, "korhost: %s\n", err.c_str());
        return 1;
    }
    // Both must hold: the entry is of the routine kind and class_module knows the name. Otherwise
    // slots 1 and 2 could not be taken as init and term.
    if (m->kind != korsim::EntryKind::Routines || !class_module(module)) {
        std::fprintf(stderr, "korhost: %s registers no class (its routines: korhost routine %s ...)\n",
                     module.c_str(), module.c_str());
        return 2;
    }
    if (h.enter(m, &err) != 0) {
        std::fprintf(stderr, "korhost: %s\n", err.c_str());
        return 1;
    }
    if (h.registrations().empty()) {
        std::fprintf(stderr, "korhost: %s registered no methods\n", module.c_str());
        return 1;
    }
    // The newest registration is used, and copied, so Runner's reference does not depend on the
    // host's own container.
    const korsim::Registration reg = h.registrations().back();
    // A slot known by name or number may still lie beyond what this module registered; Runner
    // would index past its routines.
    for (const MethodAsked& a : o.methods)
        if (a.slot > reg.count) {
            std::fprintf(stderr, "korhost: %s has %d methods\n", module.c_str(), reg.count);
            return 2;
        }

    // Arguments are read before anything runs: a bad one runs nothing.
    std::vector<std::vector<korsim::CallArg>> margs;
    // margs runs parallel to o.methods: margs[i] holds the arguments of method i, also when that
    // is an empty set.
    for (const MethodAsked& a : o.methods) {
        std::vector<korsim::CallArg> v;
        for (size_t i = 0; i < a.args.size(); ++i) {
            korsim::CallArg c;
            if (!parse_argument(a.args[i], &c, &err)) {
                std::fprintf(stderr, "korhost: %s argument %zu (%s): %s\n", a.name.c_str(), i + 1,
                             a.args[i].c_str(), err.c_str());
                // Arguments read earlier may already have made lists, so the open ones are freed
                // before leaving.
                for (i32 id : korsim::open_list_ids()) korsim::list_free(id, false);
                return 2;
            }
            v.push_back(c);
        }
        margs.push_back(std::move(v));
    }
    // Taken before the first call, while the open lists reached from arguments are still the
    // caller's own. It later separates them from lists the run makes.
    std::set<i32> argument_lists;
    for (auto& v : margs)
        for (auto& c : v)
            if (c.kind == korsim::CallArg::List && c.list) reachable(c.list, &argument_lists);

    const i32 object = korsim::object_list_new();
    if (!object) {
        std::fprintf(stderr, "korhost: the host cannot make the object\n");
        return 1;
    }
    Runner run(h, reg, object);
    // A failed init does not stop the run: the methods and term are still called, and ok stays
    // false to the end.
    bool ok = run.call(SLOT_INIT, kInitName, kInitName, {}).ok;
    std::vector<Called> calls;
    for (size_t i = 0; i < o.methods.size(); ++i) {
        const MethodAsked& a = o.methods[i];
        // The method record gets the routine's known name even when a number was typed, while the
        // output repeats what was typed. Without a known name the typed one serves for both.
        const char* name = routine_name(module, a.slot);
        Called c = run.call(a.slot, a.name, name ? name : a.name.c_str(), margs[i]);
        ok = ok && c.ok;
        calls.push_back(std::move(c));
    }

    // The object's lists: those the run made that no argument reaches.
    std::set<i32> skip = argument_lists;
    skip.insert(object);
    std::set<i32> shown;
    // Must come before term, which may free these lists.
    for (i32 id : root_lists(skip)) {
        if (shown.count(id)) continue;
        std::printf("object list %d\n%s", id, korsim::list_to_xml(id).c_str());
        reachable(id, &shown);
    }
    // The call stands left of && so that term runs even when ok is already false; swapped, a
    // failed method would leave the object without its term call.
    ok = run.call(SLOT_TERM, kTermName, kTermName, {}).ok && ok;

    // The list arguments as the methods left them.
    std::set<i32> printed;
    for (const Called& c : calls)
        for (size_t p = 1; p <= c.args.size(); ++p) {
            const korsim::CallArg& a = c.args[p - 1];
            // Skips null lists, and insert(...).second is false for an id seen before, so a list
            // passed to several methods is printed once, under the first.
            if (a.kind != korsim::CallArg::List || !a.list || !printed.insert(a.list).second) continue;
            // A method or term may have freed the list, so it must be tested before it is turned
            // into XML.
            if (!korsim::list_exists(a.list)) {
                std::printf("%s argument %zu: list %d, freed by the call\n", c.name.c_str(), p, a.list);
                continue;
            }
            std::printf("%s argument %zu: list %d\n%s", c.name.c_str(), p, a.list,
                        korsim::list_to_xml(a.list).c_str());
        }

    // The caller's lists and the object are the host's to free; what else
    // is left is the module's.
    std::set<i32> caller;
    // Uses the lists as they are now, which takes in sublists the methods added. The ids gathered
    // before the run are joined to them, because a method may have detached one that is still
    // open.
    for (i32 id : printed) reachable(id, &caller);
    for (i32 id : argument_lists) caller.insert(id);
    // The set names sublists one by one, and some may be gone already, hence the test before each
    // free.
    for (i32 id : caller)
        if (korsim::list_exists(id)) korsim::list_free(id, false);
    korsim::list_free(object, false);
    for (auto* lm : h.modules()) h.unload(lm);
    // Asked for after the frees and the unloading; earlier, the caller's lists and the object
    // would still be open.
    const std::vector<std::string> left = h.problems();
    for (const std::string& p : left) std::fprintf(stderr, "korhost: left over: %s\n", p.c_str());
    // && binds tighter than ?:, so 0 needs both a good run and nothing left over.
    return ok && left.empty() ? 0 : 1;
}

}  // namespace korhost
