// The kernel's XML parser extension "qjexml", on expat.
//
// Elements arrive with their qualified names split into prefix and local
// name, and namespace declarations stay ordinary attributes (the readers
// match "xmlns:xsi").  An empty element is reported as a start with the
// empty flag set and no end.  Character data comes in the pieces expat
// delivers (it splits at line ends and entities); a test switch splits it
// further into pieces of N bytes.  After an error nothing more is called.
#include <expat.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kor/qjxml.h"
#include "korsim/host.h"
#include "korsim/xml.h"

namespace korsim {

namespace {

constexpr u32 kExtMagic = 0x51584D4Cu;     // "QXML"
constexpr u32 kParserMagic = 0x58504152u;  // "XPAR"

// Readers on several threads load, make and release at the same time.
std::atomic<int> g_open_extensions{0};
std::atomic<int> g_open_parsers{0};
std::atomic<int> g_piece_size{0};
std::mutex g_error_mu;  // guards g_last_error
XmlError g_last_error;

struct SimParser {
    QJXmlParser api;
    XML_Parser xp = nullptr;
    QJXmlAttributes attrs{};
    std::string name;
    i32 status = 0;  // a callback's stop status, or the parse error status
    bool failed = false;
    bool spent = false;  // a final parse ended: the next parse starts a fresh expat parser
    // One flag per open element: it was written empty, so its end is not reported.
    std::vector<bool> empty_stack;
    // Namespace declarations in scope: prefix -> URI, innermost last.
    std::vector<std::pair<std::string, std::string>> ns;
    std::vector<size_t> ns_marks;
    std::vector<QJXmlAttr> recs;  // the attribute records of the element being reported
};

SimParser* sim(QJXmlParser* p) { return reinterpret_cast<SimParser*>(p); }

struct Name {
    const char* prefix;
    i32 prefix_len;
    const char* local;
    i32 local_len;
};

// Also gives the whole name's length, in the same pass.
Name split(const char* qname, i32* whole = nullptr) {
    const char* p = qname;
    const char* colon = nullptr;
    for (; *p; ++p)
        if (*p == ':' && !colon) colon = p;
    if (whole) *whole = (i32)(p - qname);
    if (!colon) return {"", 0, qname, (i32)(p - qname)};
    return {qname, (i32)(colon - qname), colon + 1, (i32)(p - colon - 1)};
}

const std::string& uri_of(SimParser* sp, const char* prefix, i32 len) {
    static const std::string none;
    for (auto it = sp->ns.rbegin(); it != sp->ns.rend(); ++it)
        if ((i32)it->first.size() == len && std::memcmp(it->first.data(), prefix, (size_t)len) == 0)
            return it->second;
    return none;
}

void stop(SimParser* sp, i32 status) {
    sp->status = status;
    sp->failed = true;
    XML_StopParser(sp->xp, XML_FALSE);
}

bool start_tag_is_empty(XML_Parser xp) {
    int offset = 0, size = 0;
    const char* buf = XML_GetInputContext(xp, &offset, &size);
    int count = XML_GetCurrentByteCount(xp);
    if (!buf || count < 2 || offset + count > size) return false;
    return buf[offset + count - 2] == '/' && buf[offset + count - 1] == '>';
}

void XMLCALL on_start(void* ud, const XML_Char* qname, const XML_Char** atts) {
    auto* sp = (SimParser*)ud;
    if (sp->failed) return;
    bool empty = start_tag_is_empty(sp->xp);
    sp->empty_stack.push_back(empty);

    // Declarations first, so the element's own prefix resolves.
    sp->ns_marks.push_back(sp->ns.size());
    for (int i = 0; atts[i]; i += 2) {
        if (atts[i][0] != 'x') continue;
        if (std::strcmp(atts[i], "xmlns") == 0) sp->ns.emplace_back("", atts[i + 1]);
        else if (std::strncmp(atts[i], "xmlns:", 6) == 0) sp->ns.emplace_back(atts[i] + 6, atts[i + 1]);
    }

    Name n = split(qname);
    const std::string& uri = n.prefix_len ? uri_of(sp, n.prefix, n.prefix_len) : uri_of(sp, "", 0);

    int count = 0;
    while (atts[2 * count]) ++count;
    sp->recs.resize((size_t)count);
    for (int i = 0; i < count; ++i) {
        i32 name_len;
        Name an = split(atts[2 * i], &name_len);
        // An attribute without a prefix is in no namespace.
        static const std::string no_uri;
        const std::string& au = an.prefix_len ? uri_of(sp, an.prefix, an.prefix_len) : no_uri;
        sp->recs[i] = {an.prefix, an.prefix_len, au.c_str(), (i32)au.size(), atts[2 * i],
                       name_len, atts[2 * i + 1], (i32)std::strlen(atts[2 * i + 1])};
    }
    QJXmlCallbacks* cb = sp->attrs.callbacks;
    if (!cb || !cb->elem_start) return;
    i32 rc = cb->elem_start(cb, n.prefix, n.prefix_len, uri.c_str(), (i32)uri.size(), n.local,
                            n.local_len, empty ? 1u : 0u, 0, nullptr, count,
                            count ? sp->recs.data() : nullptr);
    if (rc != 0) stop(sp, rc);
}

void XMLCALL on_end(void* ud, const XML_Char* qname) {
    auto* sp = (SimParser*)ud;
    if (sp->failed) return;
    bool empty = !sp->empty_stack.empty() && sp->empty_stack.back();
    if (!sp->empty_stack.empty()) sp->empty_stack.pop_back();
    QJXmlCallbacks* cb = sp->attrs.callbacks;
    if (!empty && cb && cb->elem_end) {
        Name n = split(qname);
        const std::string& uri = uri_of(sp, n.prefix, n.prefix_len);
        i32 rc = cb->elem_end(cb, n.prefix, n.prefix_len, uri.c_str(), (i32)uri.size(), n.local,
                              n.local_len);
        if (rc != 0) stop(sp, rc);
    }
    if (!sp->ns_marks.empty()) {
        sp->ns.resize(sp->ns_marks.back());
        sp->ns_marks.pop_back();
    }
}

void XMLCALL on_text(void* ud, const XML_Char* s, int len) {
    auto* sp = (SimParser*)ud;
    if (sp->failed) return;
    QJXmlCallbacks* cb = sp->attrs.callbacks;
    if (!cb || !cb->char_data) return;
    int step = g_piece_size.load(std::memory_order_relaxed);
    if (step <= 0 || step >= len) {
        if (len > 0) {
            i32 rc = cb->char_data(cb, s, (u64)len);
            if (rc != 0) stop(sp, rc);
        }
        return;
    }
    for (int off = 0; off < len && !sp->failed; off += step) {
        int n = len - off < step ? len - off : step;
        i32 rc = cb->char_data(cb, s + off, (u64)n);
        if (rc != 0) stop(sp, rc);
    }
}

bool make_expat(SimParser* sp) {
    if (sp->xp) XML_ParserFree(sp->xp);
    sp->xp = XML_ParserCreate(nullptr);
    if (!sp->xp) return false;
    XML_SetUserData(sp->xp, sp);
    XML_SetElementHandler(sp->xp, &on_start, &on_end);
    XML_SetCharacterDataHandler(sp->xp, &on_text);
    sp->status = 0;
    sp->failed = false;
    sp->spent = false;
    sp->empty_stack.clear();
    sp->ns.clear();
    sp->ns_marks.clear();
    return true;
}

i32 parser_destroy(QJXmlParser* p) {
    if (!p) return 1;
    SimParser* sp = sim(p);
    if (sp->xp) XML_ParserFree(sp->xp);
    sp->api.magic = 0;
    delete sp;
    --g_open_parsers;
    return 0;
}

i32 parser_reset(QJXmlParser* p, QJXmlAttributes* attrs) {
    if (!p) return 1;
    SimParser* sp = sim(p);
    if (attrs) sp->attrs = *attrs;
    return make_expat(sp) ? 0 : (i32)KOR_NOMEM;
}

i32 parser_parse(QJXmlParser* p, const char* text, u64 length, i32 final) {
    if (!p || (!text && length)) return XML_PARSE_FAILED;
    SimParser* sp = sim(p);
    if (sp->failed) return sp->status ? sp->status : XML_PARSE_FAILED;
    if (length > 0x7FFFFFFFu) return XML_PARSE_FAILED;
    if (sp->spent) {
        // Made here rather than at the end of the last document, so an
        // instance used once never makes a second expat parser.
        QJXmlAttributes a = sp->attrs;
        if (!make_expat(sp)) return (i32)KOR_NOMEM;
        sp->attrs = a;
    }
    enum XML_Status st = XML_Parse(sp->xp, text, (int)length, final ? 1 : 0);
    if (sp->failed) return sp->status;
    if (st != XML_STATUS_OK) {
        XmlError e{XML_ErrorString(XML_GetErrorCode(sp->xp)), (long)XML_GetCurrentLineNumber(sp->xp),
                   (long)XML_GetCurrentColumnNumber(sp->xp)};
        {
            std::lock_guard<std::mutex> l(g_error_mu);
            g_last_error = std::move(e);
        }
        sp->failed = true;
        sp->status = XML_PARSE_FAILED;
        return XML_PARSE_FAILED;
    }
    // The instance is ready for the next document without a reset.
    if (final) sp->spent = true;
    return 0;
}

QJXmlParser* ext_create_parser(QJExtension* e, QJXmlAttributes* attrs, void*, const char* name) {
    if (!e || !attrs) return nullptr;
    if (host().fail().check()) return nullptr;
    auto* sp = new SimParser;
    sp->api.magic = kParserMagic;
    sp->api.destroy = &parser_destroy;
    sp->api.reset = &parser_reset;
    sp->api.parse = &parser_parse;
    sp->attrs = *attrs;
    sp->name = name ? name : "";
    if (!make_expat(sp)) {
        delete sp;
        return nullptr;
    }
    ++g_open_parsers;
    return &sp->api;
}

struct SimExtension {
    QJExtension api;
};

i32 ext_release(QJExtension* e) {
    if (!e) return 1;
    e->magic = 0;
    delete reinterpret_cast<SimExtension*>(e);
    --g_open_extensions;
    return 0;
}

}  // namespace

QJExtension* load_xml_extension() {
    if (host().fail().check()) return nullptr;
    auto* se = new SimExtension{};
    se->api.magic = kExtMagic;
    se->api.release = &ext_release;
    se->api.create_parser = &ext_create_parser;
    ++g_open_extensions;
    return &se->api;
}

void reset_xml_records() {
    g_open_extensions = 0;
    g_open_parsers = 0;
    g_piece_size = 0;
    std::lock_guard<std::mutex> l(g_error_mu);
    g_last_error = {};
}

int open_xml_extensions() { return g_open_extensions; }
int open_xml_parsers() { return g_open_parsers; }
void set_xml_piece_size(int n) { g_piece_size = n; }
XmlError last_xml_error() {
    std::lock_guard<std::mutex> l(g_error_mu);
    return g_last_error;
}

}  // namespace korsim
