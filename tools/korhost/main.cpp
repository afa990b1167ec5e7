// korhost: runs the modules on the stand-in host, the way the host loads them.
//
//   korhost [--modules DIR] modules [NAME ...]
//   korhost [--modules DIR] call INTERFACE METHOD [ARG ...]
//   korhost [--modules DIR] routine MODULE ROUTINE [ARG ...]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "korsim/host.h"
#include "korsim/objserver.h"
#include "korsim/risksession.h"

namespace {

const char* const kDeliverables[] = {"korbasis", "korprty", "korsrc", "korins", "kormitg",
                                     "kormth", "korsegw", "kormxops", "korcurve"};

void usage(FILE* f) {
    std::fprintf(f,
                 "usage: korhost [--modules DIR] COMMAND [ARG ...]\n"
                 "\n"
                 "Runs the modules on the stand-in host supervisor.\n"
                 "\n"
                 "commands:\n"
                 "  modules [NAME ...]   load the modules and show their image information\n"
                 "  call INTERFACE METHOD [ARG ...]\n"
                 "                       run one object-server request on the sample environment\n"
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
            if (exists(h.options().module_dir + "/" + n + ".so")) names.push_back(n);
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

// --- call ------------------------------------------------------------------------

void usage_call(FILE* f) {
    std::fprintf(f,
                 "usage: korhost call INTERFACE METHOD [ARG ...]\n"
                 "\n"
                 "Runs one request of an object-server component on the embedded sample\n"
                 "environment: loads korbasis (and the risk engine with it) and the component of\n"
                 "INTERFACE (its class, such as CounterpartyTypes, or its module, korprty), makes\n"
                 "an instance, gives it a risk component context and calls METHOD with the ARGs\n"
                 "as its text arguments in order; arguments left out are passed as null.  An ARG\n"
                 "@FILE stands for the text of FILE, - for the text of standard input.\n"
                 "\n"
                 "Prints the reply text.  A request that fails prints the reply's status and\n"
                 "message, or that no reply was made, and makes the exit status 1.\n"
                 "\n"
                 "Requests are maplist XML documents whose root element carries the XML\n"
                 "Schema-instance namespace, as the replies' does.\n"
                 "\n"
                 "example:\n"
                 "  korhost call CounterpartyTypes GetCounterpartyTypeNames ENV \\\n"
                 "      '<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                 "<N n=\"START\">1</N></L>'\n");
}

// An argument's text: itself, a file's text (@FILE) or standard input (-).
bool argument_text(const std::string& a, std::string* out) {
    if (a == "-") {
        out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    if (a.size() > 1 && a[0] == '@') {
        std::ifstream in(a.substr(1), std::ios::binary);
        if (!in) return false;
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    *out = a;
    return true;
}

// The text of an element of the reply envelope's top level, such as
// <N n="status">1</N> or <S n="message"><![CDATA[...]]></S>; false when the
// reply has none.
bool envelope_field(const std::string& reply, const std::string& tag, const std::string& key,
                    std::string* out) {
    std::string open = "\n  <" + tag + " n=\"" + key + "\"";
    size_t at = reply.find(open);
    if (at == std::string::npos) return false;
    size_t start = reply.find('>', at);
    if (start == std::string::npos) return false;
    out->clear();
    if (reply[start - 1] == '/') return true;  // the nil form
    size_t end = reply.find("</" + tag + ">", start);
    if (end == std::string::npos) return false;
    std::string body = reply.substr(start + 1, end - start - 1);
    for (size_t i = 0; i < body.size();) {
        if (body.compare(i, 9, "<![CDATA[") == 0) {
            size_t close = body.find("]]>", i + 9);
            if (close == std::string::npos) close = body.size();
            out->append(body, i + 9, close - i - 9);
            i = close + 3;
        } else {
            out->push_back(body[i++]);
        }
    }
    return true;
}

int cmd_call(const korsim::HostOptions& o, const std::vector<std::string>& args) {
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            usage_call(stdout);
            return 0;
        }
    if (args.size() < 2) {
        usage_call(stderr);
        return 2;
    }
    const korsim::ObxClassInfo* info = korsim::obx_class(args[0]);
    if (!info) {
        std::fprintf(stderr, "korhost: no object-server interface \"%s\"\n", args[0].c_str());
        return 2;
    }
    const std::string& method = args[1];
    int nargs = -1;
    for (auto& m : info->methods)
        if (m.name == method) nargs = m.nargs;
    if (nargs < 0) {
        std::fprintf(stderr, "korhost: %s has no method \"%s\"\n", info->name.c_str(), method.c_str());
        return 2;
    }
    if ((int)args.size() - 2 > nargs) {
        std::fprintf(stderr, "korhost: %s takes %d argument%s\n", method.c_str(), nargs,
                     nargs == 1 ? "" : "s");
        return 2;
    }
    std::vector<std::string> texts;
    for (size_t i = 2; i < args.size(); ++i) {
        std::string t;
        if (!argument_text(args[i], &t)) {
            std::fprintf(stderr, "korhost: cannot read %s\n", args[i].c_str() + 1);
            return 2;
        }
        texts.push_back(t);
    }

    korsim::Host h(o);
    korsim::RiskSession session(h);
    if (!session.ok()) {
        std::fprintf(stderr, "korhost: %s\n", session.error().c_str());
        return 1;
    }
    korsim::ObxClient client(h);
    u32 rc = 0;
    korsim::ObxClass* cls = client.load(info->module, &rc);
    if (!cls) {
        std::fprintf(stderr, "korhost: %s cannot be loaded (%u)\n", info->module.c_str(), rc);
        return 1;
    }
    CallContext* cc = client.context();
    korsim::ObxInstance* in = nullptr;
    rc = client.create(cls, cc, &in);
    if (rc == 0) {
        rc = client.init(in, cc, session.context());
        if (rc != 0) std::fprintf(stderr, "korhost: %s::Init answered %u\n", info->name.c_str(), rc);
    } else {
        std::fprintf(stderr, "korhost: no %s instance (%u)\n", info->name.c_str(), rc);
    }
    korsim::ObxReply reply;
    if (rc == 0) {
        std::vector<const char*> argv;
        for (auto& t : texts) argv.push_back(t.c_str());
        reply = client.call(in, cc, method, argv);
    }
    if (in) client.destroy(in, cc);
    client.unload(cls);
    session.end();
    if (rc != 0) return 1;

    if (reply.rc != 0 || !reply.has_reply) {
        if (reply.rc != 0)
            std::fprintf(stderr, "korhost: %s answered %u: no reply\n", method.c_str(), reply.rc);
        return reply.rc != 0 ? 1 : 0;
    }
    std::string status, message;
    if (envelope_field(reply.text, "N", "status", &status) && status != "0") {
        envelope_field(reply.text, "S", "message", &message);
        std::fprintf(stderr, "korhost: %s: status %s: %s\n", method.c_str(), status.c_str(),
                     message.c_str());
        return 1;
    }
    std::fwrite(reply.text.data(), 1, reply.text.size(), stdout);
    if (!reply.text.empty() && reply.text.back() != '\n') std::fputc('\n', stdout);
    return 0;
}

}  // namespace

int cmd_routine(const korsim::HostOptions& o, const std::vector<std::string>& args);  // routine.cpp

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
    if (cmd == "call") return cmd_call(o, rest);
    if (cmd == "routine") return cmd_routine(o, rest);
    std::fprintf(stderr, "korhost: unknown command \"%s\" (try korhost --help)\n", cmd.c_str());
    return 2;
}
