// korhost: runs the modules on the stand-in host, the way the host loads them.
//
//   korhost [OPTION ...] modules [NAME ...]
//   korhost [OPTION ...] call INTERFACE METHOD [ARG ...] [-- METHOD [ARG ...]] ...
//   korhost [OPTION ...] routine MODULE ROUTINE [ARG ...]
//   korhost [OPTION ...] catalog show|put MEMBER ...
//   korhost [OPTION ...] edit MEMBER [MODE] | edit -m METHOD [MODE]
//   korhost [OPTION ...] object MODULE [OPTION ...] METHOD [ARG ...] [-- METHOD [ARG ...]] ...
//
// The options hold for every command (the host each command starts is
// made from them); the commands are in call.cpp, routine.cpp,
// catalog.cpp, edit.cpp and object.cpp.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korhost.h"
#include "korsim/host.h"

using korhost::kDeliverables;

namespace {

// Reads the general options into one HostOptions, fills in the module directory and screen size,
// and passes control to the command named. Options end at the first word that is not one of them;
// that word is the command, and the words after it go to the command unread. The modules command
// runs here on a Host made in main, while the others receive the options. Errors in the command
// line return 2 before any Host is made here.
void usage(FILE* f) {
    std::fprintf(f,
                 "usage: korhost [OPTION ...] COMMAND [ARG ...]\n"
                 "\n"
                 "Runs the modules on the stand-in host supervisor.\n"
                 "\n"
                 "commands:\n"
                 "  modules [NAME ...]   load the modules and show their image information\n"
                 "  call INTERFACE METHOD [ARG ...] [-- METHOD [ARG ...]] ...\n"
                 "                       run object-server requests on the sample environment\n"
                 "  routine MODULE ROUTINE [ARG ...]\n"
                 "                       call a component-language routine with typed arguments\n"
                 "  catalog show|put LIBRARY.CATALOG.ENTRY[.TYPE] ...\n"
                 "                       show or store a member of the host's catalogs\n"
                 "  edit LIBRARY.CATALOG.ENTRY[.TYPE] [MODE] | edit -m METHOD [MODE]\n"
                 "                       open the method editor on a stored or an engine method\n"
                 "  object MODULE [OPTION ...] METHOD [ARG ...] [-- METHOD [ARG ...]] ...\n"
                 "                       make an object of a class, call its methods, end it\n"
                 "\n"
                 "options (for every command):\n"
                 "  --modules DIR        where the modules are (default: $KOR_MODULE_DIR, then the\n"
                 "                       build's module directory)\n"
                 "  --libraries DIR      the root of the host's catalogs (default: $KOR_LIBRARIES,\n"
                 "                       then ./korlib, made at the first write)\n"
                 "  --events FILE        the user's input lines, read in order by every prompt\n"
                 "                       (default: standard input); once they are read every\n"
                 "                       dialog answers as cancelled\n"
                 "  --fail-routine V/S=CODE\n"
                 "                       host routine S of vector V answers CODE (repeatable)\n"
                 "  --log                write each line the host logs as \"log: TEXT\"\n"
                 "  --screen RxC         the screen's rows and columns (default: the terminal's\n"
                 "                       size on a terminal, else 24x80)\n"
                 "  --help               this text; COMMAND --help tells about one command\n");
}

void usage_modules(FILE* f) {
    std::fprintf(f,
                 "usage: korhost modules [NAME ...]\n"
                 "\n"
                 "Loads each module (every built deliverable when no NAME is given) as the host\n"
                 "does: calls mcn_main, checks the image information record and finds the module\n"
                 "record.  Prints one line per module: name, image text, release, build date and\n"
                 "the kind of its entry.  A module that cannot be loaded is reported on one line\n"
                 "and makes the exit status 1.\n");
}

// True for a directory as well as a file; a path that stat cannot reach counts as absent.
bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Tries the environment, then the built-in directory, then a place relative to the program. The
// environment value is taken without looking whether it exists, and an empty one counts as unset;
// the built-in directory is passed over when it is not there.
std::string default_module_dir(const char* argv0) {
    if (const char* e = std::getenv("KOR_MODULE_DIR"); e && *e) return e;
#ifdef KOR_DEFAULT_MODULE_DIR
    if (exists(KOR_DEFAULT_MODULE_DIR)) return KOR_DEFAULT_MODULE_DIR;
#endif
    std::string self = argv0;
    auto slash = self.rfind('/');
    // "build/bin/korhost" gives "build/bin/../modules". A name without a slash gives
    // "./../modules", which is relative to the current directory.
    std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    return dir + "/../modules";
}

// Record fields have a fixed width and may fill all n bytes without a terminator, so the length is
// bounded by n and not left to strlen.
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

int cmd_modules(korsim::Host& h, const std::vector<std::string>& args) {
    std::vector<std::string> names;
    for (auto& a : args) {
        if (a == "--help" || a == "-h") {
            usage_modules(stdout);
            return 0;
        }
        names.push_back(a);
    }
    // Without names, deliverables that are not built are left out silently, and none at all still
    // exits with 0. A name given by the user skips this filter, so its absence shows up as a load
    // failure and exit status 1.
    if (names.empty()) {
        for (const char* n : kDeliverables)
            if (korhost::module_present(h.options().module_dir, n)) names.push_back(n);
        if (names.empty()) {
            std::printf("no modules built in %s\n", h.options().module_dir.c_str());
            return 0;
        }
    }
    int rc = 0;
    for (auto& n : names) {
        std::string err;
        // A failed load is reported and the loop goes on; rc is never set back to 0, so one
        // failure decides the exit status while the remaining modules are still shown.
        korsim::LoadedModule* m = h.load(n, &err);
        if (!m) {
            std::fprintf(stderr, "korhost: %s\n", err.c_str());
            rc = 1;
            continue;
        }
        const ImageInfo* i = m->info;
        std::printf("%-8s  %s  release %s  built %s  entry: %s\n", n.c_str(),
                    field(i->text, sizeof i->text).c_str(),
                    field(i->release, sizeof i->release).c_str(),
                    field(i->build_date, sizeof i->build_date).c_str(),
                    korsim::entry_kind_name(m->kind));
    }
    return rc;
}

// The option's value, or an error (exit status 2).
bool value_of(int argc, char** argv, int* i, const char* what, std::string* out) {
    // *i stays on the option while the message is written, so argv[*i] names it. On success it
    // moves to the value, and the caller's loop then steps past that.
    if (*i + 1 >= argc) {
        std::fprintf(stderr, "korhost: %s needs %s\n", argv[*i], what);
        return false;
    }
    *out = argv[++*i];
    return true;
}

bool parse_screen(const std::string& v, korsim::HostOptions* o) {
    // %n stores how many characters were read and is not counted in sscanf's result. "24x80" gives
    // 2 with n = 5; "24x80a" also gives 2 and 5 but has 6 characters, so it is refused. The
    // options are changed only after all tests pass.
    int rows = 0, columns = 0, n = 0;
    if (std::sscanf(v.c_str(), "%dx%d%n", &rows, &columns, &n) != 2 || (size_t)n != v.size() || rows < 1 ||
        columns < 1 || rows > 1000 || columns > 1000)
        return false;
    o->screen_rows = rows;
    o->screen_columns = columns;
    return true;
}

}  // namespace

namespace korhost {

bool parse_forced(const std::string& v, korsim::ForcedRoutine* out) {
    // n works here as in parse_screen: the whole text must be used up. The code is read as long
    // long so that it may be written signed or unsigned: 4294967295 and -1 both pass the range
    // test and end as the i32 value -1. vector and slot are checked against the host's table sizes
    // before *out is touched.
    int vector = 0, slot = 0, n = 0;
    long long code = 0;
    if (std::sscanf(v.c_str(), "%d/%d=%lld%n", &vector, &slot, &code, &n) != 3 || (size_t)n != v.size() ||
        vector < 0 || vector >= korsim::kVectors || slot < 0 || slot >= korsim::kSlots || code < INT32_MIN ||
        code > UINT32_MAX)
        return false;
    *out = {vector, slot, (i32)(u32)code};
    return true;
}

}  // namespace korhost

int main(int argc, char** argv) {
    std::string dir;
    korsim::HostOptions o;
    // Prompts read standard input unless --events below switches the source to a file.
    o.input = korsim::InputSource::Stdin;
    o.show_prompts = true;
    bool screen_given = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i], v;
        // Seen only ahead of the command; after it, --help belongs to the command.
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--modules") {
            if (!value_of(argc, argv, &i, "a directory", &dir)) return 2;
        } else if (a == "--libraries") {
            if (!value_of(argc, argv, &i, "a directory", &o.libraries)) return 2;
        } else if (a == "--events") {
            if (!value_of(argc, argv, &i, "a file", &o.events)) return 2;
            struct stat st;
            // Checked now, so that a missing, unreadable or directory path is a command line error
            // with status 2 before a command starts.
            if (::stat(o.events.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || ::access(o.events.c_str(), R_OK) != 0) {
                std::fprintf(stderr, "korhost: --events %s: not a file that can be read\n", o.events.c_str());
                return 2;
            }
            o.input = korsim::InputSource::File;
        } else if (a == "--fail-routine") {
            korsim::ForcedRoutine f;
            if (!value_of(argc, argv, &i, "V/S=CODE", &v)) return 2;
            if (!korhost::parse_forced(v, &f)) {
                std::fprintf(stderr, "korhost: --fail-routine %s: not VECTOR/SLOT=CODE\n", v.c_str());
                return 2;
            }
            // Each use adds an entry, whereas a repeated --events or --modules replaces the
            // earlier value.
            o.forced.push_back(f);
        } else if (a == "--log") {
            o.log_lines = true;
        } else if (a == "--screen") {
            // Keeps the terminal's own size from replacing the given one further down.
            screen_given = true;
            if (!value_of(argc, argv, &i, "ROWSxCOLUMNS", &v)) return 2;
            if (!parse_screen(v, &o)) {
                std::fprintf(stderr, "korhost: --screen %s: not ROWSxCOLUMNS (1 to 1000 each)\n", v.c_str());
                return 2;
            }
        } else {
            // A mistyped option also lands here and is then reported as an unknown command.
            break;
        }
    }
    if (i >= argc) {
        usage(stderr);
        return 2;
    }
    // On a terminal the screen is the terminal's.
    if (struct winsize ws{}; !screen_given && ::isatty(1) && ::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
                             ws.ws_col > 0 && ws.ws_row <= 1000 && ws.ws_col <= 1000) {
        // A terminal size of 0 or above 1000, or a failed query, leaves the defaults of
        // HostOptions in place; the limits match those of parse_screen.
        o.screen_rows = ws.ws_row;
        o.screen_columns = ws.ws_col;
    }
    // i moves past the command, so rest may be empty but still starts at a valid position, at most
    // argv + argc.
    std::string cmd = argv[i++];
    std::vector<std::string> rest(argv + i, argv + argc);

    // An empty --modules value has the same effect as leaving the option out.
    o.module_dir = dir.empty() ? default_module_dir(argv[0]) : dir;
    o.echo_log = false;

    if (cmd == "modules") {
        korsim::Host h(o);
        return cmd_modules(h, rest);
    }
    if (cmd == "call") return korhost::cmd_call(o, rest);
    if (cmd == "routine") return korhost::cmd_routine(o, rest);
    if (cmd == "catalog") return korhost::cmd_catalog(o, rest);
    if (cmd == "edit") return korhost::cmd_edit(o, rest);
    if (cmd == "object") return korhost::cmd_object(o, rest);
    std::fprintf(stderr, "korhost: unknown command \"%s\" (try korhost --help)\n", cmd.c_str());
    return 2;
}
