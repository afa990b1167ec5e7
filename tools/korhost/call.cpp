// korhost call: object-server requests of one component, served the way the
// host's object server serves them: one risk session on the embedded sample
// environment, one instance of the component, the requests in order.
//
// Standard output carries the system's own bytes: each reply exactly as the
// component made it, a refused request's too.  What korhost has to say about
// a reply (a status that is not 0, an empty reply, no reply) or about a
// request text that will not read as meant goes to standard error, one line
// each.
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korhost.h"
#include "korsim/host.h"
#include "korsim/objserver.h"
#include "korsim/risksession.h"

namespace korhost {

namespace {

void usage_call(FILE* f) {
    std::fprintf(f,
                 "usage: korhost call INTERFACE METHOD [ARG ...] [-- METHOD [ARG ...]] ...\n"
                 "\n"
                 "Runs requests of an object-server component on the embedded sample\n"
                 "environment.  Every invocation starts from that environment as it is\n"
                 "embedded: what a request changes is seen by the requests after it in the\n"
                 "same invocation and by no later one.\n"
                 "\n"
                 "korhost loads korbasis (and the risk engine with it) and the component of\n"
                 "INTERFACE (its class, such as CounterpartyTypes, or its module, korprty),\n"
                 "makes one instance, gives it a risk component context and calls each METHOD\n"
                 "in turn with its ARGs as its text arguments in order; arguments left out are\n"
                 "passed as null.  \"--\" separates the requests of a chain; every request\n"
                 "runs, whatever the ones before it answered.  An ARG @FILE stands for the\n"
                 "text of FILE, - for the text of standard input.\n"
                 "\n"
                 "Standard output: each reply's bytes as the component made them, a refused\n"
                 "request's too; with more than one request each reply is followed by a line\n"
                 "feed.  Standard error: the status and message of a reply whose status is\n"
                 "not 0 (of a Methods reply, the text of an errormsg that is not empty), a\n"
                 "note for an empty reply and for a request that made no reply, and\n"
                 "a warning for a request text (inputXML) whose root element lacks the\n"
                 "xmlns:xsi declaration, which the component reads as a request without keys.\n"
                 "\n"
                 "Exit status: 0 when every request succeeded, 1 when any failed (a status\n"
                 "not 0, an errormsg, an answer not 0) or the component could not be\n"
                 "started, 2 for a bad command line or an argument that cannot be read (a\n"
                 "directory, a text holding a NUL byte).\n"
                 "\n"
                 "interfaces:\n");
    for (const korsim::ObxClassInfo& c : korsim::obx_classes())
        std::fprintf(f, "  %-20s (%s)\n", c.name.c_str(), c.module.c_str());
    std::fprintf(f,
                 "\n"
                 "examples (PRODUCTION is the sample environment):\n"
                 "  korhost call CounterpartyTypes GetCounterpartyTypeNames PRODUCTION \\\n"
                 "      '<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                 "<N n=\"START\">1</N></L>'\n"
                 "  korhost call CounterpartyTypes SetCounterpartyTypeAttributes PRODUCTION @t.xml \\\n"
                 "      -- GetCounterpartyTypeAttributes PRODUCTION NEWT \\\n"
                 "      -- DeleteCounterpartyTypeAttributes PRODUCTION NEWT\n"
                 "  korhost call Methods GetEntry BONDPRICE -- SaveEntry @m.xml\n");
}

bool is_help(const std::string& a) { return a == "--help" || a == "-h"; }

// One request of a chain: its method, the texts of the arguments given (the
// rest are passed as null) and how korhost names it in its notes.
struct Request {
    const korsim::ObxMethodInfo* method = nullptr;
    std::vector<std::string> texts;
    std::string label;
};

// --- reading a maplist XML document -------------------------------------------------

// What korhost reads of a maplist XML document: the root element's attribute
// names and the root's children with their texts.  Texts are bytes in the
// session's encoding, not necessarily UTF-8, so the parser is told the
// bytes are Latin-1 (every byte a character) and its UTF-8 is turned back
// into the bytes afterwards.
struct TopElement {
    std::string tag;
    bool keyed = false;
    std::string key;
    std::string text;
};

struct Document {
    bool ok = false;
    std::string error;
    std::string root;  // the root element's name
    std::vector<std::string> root_attributes;
    std::vector<TopElement> top;
};

// Latin-1 read as UTF-8 back to its bytes.
std::string bytes_of(const char* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)s[i];
        if ((c & 0xE0) == 0xC0 && i + 1 < n && c <= 0xC3) {
            out.push_back((char)((c & 0x03) << 6 | ((unsigned char)s[i + 1] & 0x3F)));
            ++i;
        } else {
            out.push_back((char)c);  // ASCII, or a character reference beyond Latin-1
        }
    }
    return out;
}

struct DocumentReader {
    Document* doc;
    int depth = 0;  // elements open
};

void XMLCALL doc_start(void* ud, const XML_Char* el, const XML_Char** atts) {
    auto* r = static_cast<DocumentReader*>(ud);
    if (++r->depth == 1) {
        r->doc->root = el;
        for (int i = 0; atts[i]; i += 2)
            r->doc->root_attributes.push_back(bytes_of(atts[i], std::strlen(atts[i])));
        return;
    }
    if (r->depth != 2) return;
    TopElement e;
    e.tag = el;
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(atts[i], "n") == 0) {
            e.keyed = true;
            e.key = bytes_of(atts[i + 1], std::strlen(atts[i + 1]));
        }
    r->doc->top.push_back(e);
}

void XMLCALL doc_end(void* ud, const XML_Char*) { --static_cast<DocumentReader*>(ud)->depth; }

void XMLCALL doc_text(void* ud, const XML_Char* s, int len) {
    auto* r = static_cast<DocumentReader*>(ud);
    if (r->depth == 2) r->doc->top.back().text += bytes_of(s, (size_t)len);
}

Document read_document(const std::string& text) {
    Document d;
    XML_Parser p = XML_ParserCreate("ISO-8859-1");
    if (!p) {
        d.error = "no XML parser";
        return d;
    }
    DocumentReader r{&d};
    XML_SetUserData(p, &r);
    XML_SetElementHandler(p, doc_start, doc_end);
    XML_SetCharacterDataHandler(p, doc_text);
    d.ok = XML_Parse(p, text.data(), (int)text.size(), XML_TRUE) == XML_STATUS_OK;
    if (!d.ok)
        d.error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(p));
    XML_ParserFree(p);
    return d;
}

const TopElement* top_element(const Document& d, const char* tag, const char* key) {
    for (const TopElement& e : d.top)
        if (e.tag == tag && e.keyed && e.key == key) return &e;
    return nullptr;
}

// The text of the root's first child of that name ("" when there is none).
std::string top_text(const Document& d, const char* tag) {
    for (const TopElement& e : d.top)
        if (e.tag == tag) return e.text;
    return "";
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A text on one line: line ends and tabs become blanks.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return trimmed(s);
}

// --- the requests -------------------------------------------------------------------

// A request text the component would read otherwise than meant: a text that
// is not XML, or one whose root element lacks the namespace declaration,
// which makes the root a nested list and the request one without keys.
void check_request_text(const Request& rq, const std::string& arg, const std::string& text) {
    const Document d = read_document(text);
    if (!d.ok) {
        std::fprintf(stderr, "korhost: warning: %s: %s does not read as XML (%s)\n",
                     rq.label.c_str(), arg.c_str(), d.error.c_str());
        return;
    }
    for (const std::string& a : d.root_attributes)
        if (a == "xmlns:xsi") return;
    std::fprintf(stderr,
                 "korhost: warning: %s: the root element of %s lacks the xmlns:xsi "
                 "declaration, so the request reads as one without keys\n",
                 rq.label.c_str(), arg.c_str());
}

// One request's command-line words (METHOD [ARG ...]) as a request; false
// after saying why on standard error.
bool make_request(const korsim::ObxClassInfo& cls, const std::vector<std::string>& words,
                  Request* rq) {
    for (const korsim::ObxMethodInfo& m : cls.methods)
        if (m.name == words[0]) rq->method = &m;
    if (!rq->method) {
        std::string all;
        for (const korsim::ObxMethodInfo& m : cls.methods) all += (all.empty() ? "" : ", ") + m.name;
        std::fprintf(stderr, "korhost: %s has no method \"%s\" (its methods: %s)\n",
                     cls.name.c_str(), words[0].c_str(), all.c_str());
        return false;
    }
    const korsim::ObxMethodInfo& m = *rq->method;
    if ((int)words.size() - 1 > m.nargs) {
        std::string names;
        for (const std::string& a : m.args) names += (names.empty() ? "" : ", ") + a;
        std::fprintf(stderr, "korhost: %s takes %d argument%s (%s)\n", m.name.c_str(), m.nargs,
                     m.nargs == 1 ? "" : "s", names.c_str());
        return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& a = words[i];
        std::string text, error;
        if (a == "-" || (a.size() > 1 && a[0] == '@')) {
            if (!read_input(a == "-" ? a : a.substr(1), &text, &error)) {
                std::fprintf(stderr, "korhost: %s, argument %zu (%s): %s\n", rq->label.c_str(), i,
                             m.args[i - 1].c_str(), error.c_str());
                return false;
            }
        } else {
            text = a;
        }
        rq->texts.push_back(std::move(text));
    }
    return true;
}

// Shows one reply; false when the request failed.
bool report(const Request& rq, const korsim::ObxReply& reply, bool chain) {
    if (!reply.has_reply) {
        std::fflush(stdout);
        if (reply.rc != 0)
            std::fprintf(stderr, "korhost: %s answered %u: no reply\n", rq.label.c_str(), reply.rc);
        else
            std::fprintf(stderr, "korhost: %s answered 0 without a reply\n", rq.label.c_str());
        // A method that answers 0 without a reply has done what it does
        // (GetRPXScoringModelNames answers so by design).
        return reply.rc == 0;
    }
    std::fwrite(reply.text.data(), 1, reply.text.size(), stdout);
    if (chain) std::fputc('\n', stdout);
    std::fflush(stdout);
    if (reply.text.empty()) {
        std::fprintf(stderr, "korhost: %s: the reply is empty (0 bytes)\n", rq.label.c_str());
        return true;
    }
    const size_t first = reply.text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || reply.text[first] != '<') return true;  // no envelope ("DefaultS")
    const Document d = read_document(reply.text);
    if (!d.ok) {
        std::fprintf(stderr, "korhost: %s: the reply does not read as %s XML (%s)\n", rq.label.c_str(),
                     reply.text.compare(first, 7, "<method") == 0 ? "method" : "maplist", d.error.c_str());
        return false;
    }
    if (d.root == "method") {
        // A method reply says what went wrong in its errormsg.
        const std::string message = one_line(top_text(d, "errormsg"));
        if (message.empty()) return true;
        std::fprintf(stderr, "korhost: %s: %s\n", rq.label.c_str(), message.c_str());
        return false;
    }
    const TopElement* status = top_element(d, "N", "status");
    if (!status) return true;
    const std::string value = trimmed(status->text);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (!value.empty() && end && *end == 0 && number == 0) return true;
    const TopElement* message = top_element(d, "S", "message");
    std::fprintf(stderr, "korhost: %s: status %s: %s\n", rq.label.c_str(), value.c_str(),
                 message ? one_line(message->text).c_str() : "(no message)");
    return false;
}

}  // namespace

int cmd_call(const korsim::HostOptions& o, const std::vector<std::string>& args) {
    if (!args.empty() && is_help(args[0])) {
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
    // The requests: METHOD [ARG ...], separated by "--".
    std::vector<std::vector<std::string>> words(1);
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--")
            words.emplace_back();
        else
            words.back().push_back(args[i]);
    }
    for (const auto& w : words) {
        if (w.empty()) {
            std::fprintf(stderr, "korhost: a chain has a request without a method (\"--\" at an "
                                 "end or twice in a row)\n");
            return 2;
        }
        if (is_help(w[0])) {
            usage_call(stdout);
            return 0;
        }
    }
    const bool chain = words.size() > 1;
    std::vector<Request> requests(words.size());
    for (size_t r = 0; r < words.size(); ++r) {
        Request& rq = requests[r];
        rq.label = chain ? "request " + std::to_string(r + 1) + " (" + words[r][0] + ")" : words[r][0];
        if (!make_request(*info, words[r], &rq)) return 2;
    }
    for (const Request& rq : requests)
        for (size_t i = 0; i < rq.texts.size(); ++i)
            if (rq.method->args[i] == "inputXML") check_request_text(rq, "inputXML", rq.texts[i]);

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
    bool all_ok = rc == 0;
    if (rc == 0) {
        // Each request in a call context of its own, as the object server
        // serves them.
        for (const Request& rq : requests) {
            std::vector<const char*> argv;
            for (const std::string& t : rq.texts) argv.push_back(t.c_str());
            const korsim::ObxReply reply = client.call(in, client.context(), rq.method->name, argv);
            if (!report(rq, reply, chain)) all_ok = false;
        }
    }
    if (in) client.destroy(in, cc);
    client.unload(cls);
    session.end();
    return all_ok ? 0 : 1;
}

}  // namespace korhost
