// korhost: runs the modules on the stand-in host, the way the host loads them.
//
//   korhost [--modules DIR] modules [NAME ...]
//   korhost [--modules DIR] call INTERFACE METHOD [ARG ...] [-- METHOD [ARG ...]] ...
//   korhost [--modules DIR] routine MODULE ROUTINE [ARG ...]
//
// The commands are in call.cpp and routine.cpp.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korhost.h"
#include "korsim/host.h"

using korhost::kDeliverables;

namespace {

void usage(FILE* f) {
    std::fprintf(f,
                 "usage: korhost [--modules DIR] COMMAND [ARG ...]\n"
                 "\n"
                 "Runs the modules on the stand-in host supervisor.\n"
                 "\n"
                 "commands:\n"
                 "  modules [NAME ...]   load the modules and show their image information\n"
                 "  call INTERFACE METHOD [ARG ...] [-- METHOD [ARG ...]] ...\n"
                 "                       run object-server requests on the sample environment\n"
                 "  routine MODULE ROUTINE [ARG ...]\n"
                 "                       call a component-language routine with typed arguments\n"
                 "\n"
                 "options:\n"
                 "  --modules DIR        where the modules are (default: $KOR_MODULE_DIR, then the\n"
                 "                       build's module directory)\n"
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

bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string default_module_dir(const char* argv0) {
    if (const char* e = std::getenv("KOR_MODULE_DIR"); e && *e) return e;
#ifdef KOR_DEFAULT_MODULE_DIR
    if (exists(KOR_DEFAULT_MODULE_DIR)) return KOR_DEFAULT_MODULE_DIR;
#endif
    std::string self = argv0;
    auto slash = self.rfind('/');
    std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    return dir + "/../modules";
}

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

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--modules") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "korhost: --modules needs a directory\n");
                return 2;
            }
            dir = argv[++i];
            continue;
        }
        break;
    }
    if (i >= argc) {
        usage(stderr);
        return 2;
    }
    std::string cmd = argv[i++];
    std::vector<std::string> rest(argv + i, argv + argc);

    korsim::HostOptions o;
    o.module_dir = dir.empty() ? default_module_dir(argv[0]) : dir;
    o.echo_log = false;

    if (cmd == "modules") {
        korsim::Host h(o);
        return cmd_modules(h, rest);
    }
    if (cmd == "call") return korhost::cmd_call(o, rest);
    if (cmd == "routine") return korhost::cmd_routine(o, rest);
    std::fprintf(stderr, "korhost: unknown command \"%s\" (try korhost --help)\n", cmd.c_str());
    return 2;
}
