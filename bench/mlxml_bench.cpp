// Maplist XML: reading with xml_to_ml against expat alone parsing the same
// bytes with empty callbacks (the floor any expat-based reader stands on),
// and writing with ml_to_xml against pugixml saving the same tree, on
// documents of about 1 KB, 100 KB and 10 MB of attribute-reply records.
// Ratios are ours / theirs.
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench.h"
#include "kor/maplist.h"
#include "kor/mlread.h"
#include "kor/sbuff.h"

using korbench::seconds;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mlxml_bench: %s\n", what);
    std::exit(1);
}

QJPool* new_pool(korsim::Host& h, const char* name) {
    QJPoolAttr attr = {POOL_ZERO, 0, 0};
    QJPool* p = h.kernel()->pool_create(h.kernel(), &attr, 0, name);
    if (!p) fail("no pool");
    return p;
}

// A reply-shaped document: records of a name, a description, numbers and a
// nested list of variables.
struct Doc {
    maplist* ml;
    pugi::xml_document pugi;
    std::vector<std::string> texts;
};

void add_pugi_s(pugi::xml_node n, const char* key, const char* text) {
    pugi::xml_node s = n.append_child("S");
    if (key[0]) s.append_attribute("n") = key;
    s.append_child(pugi::node_cdata).set_value(text);
}

void add_pugi_n(pugi::xml_node n, const char* key, double v) {
    pugi::xml_node s = n.append_child("N");
    s.append_attribute("n") = key;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    s.append_child(pugi::node_pcdata).set_value(buf);
}

// Attribute-reply-shaped records, as GetCounterpartyTypeAttributes answers
// them: a name, a description, eight more texts and numbers, and a nested
// list of ten variable names.
void build(Doc& d, QJPool* pool, size_t target_bytes) {
    static const char* const fields[] = {"LABEL", "SUPER", "MODEL", "ENVNAME", "ENVLIB", "MODIFIED"};
    static const char* const vars[] = {"CPTYID", "CPTYTYPE", "RATING", "COUNTRY", "SECTOR",
                                       "LIMIT", "EXPOSURE", "CURRENCY", "PARENT", "REGION"};
    d.ml = ml_create(pool);
    pugi::xml_node root = d.pugi.append_child("L");
    root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    root.append_attribute("xsi:noNamespaceSchemaLocation") = "vlist.xsd";
    size_t approx = 140;
    d.texts.reserve(3 * (target_bytes / 900) + 16);
    for (long i = 0; approx < target_bytes; ++i) {
        d.texts.push_back("TYPE" + std::to_string(i));
        d.texts.push_back("Description of record " + std::to_string(i) + " with some words");
        d.texts.push_back("VALUE" + std::to_string(i % 31));
        const char* name = d.texts[d.texts.size() - 3].c_str();
        const char* desc = d.texts[d.texts.size() - 2].c_str();
        const char* val = d.texts.back().c_str();
        maplist* rec = ml_create(pool);
        pugi::xml_node r = root.append_child("L");
        r.append_attribute("n") = "";
        ml_add_string(rec, "NAME", name);
        add_pugi_s(r, "NAME", name);
        ml_add_string(rec, "DESC", desc);
        add_pugi_s(r, "DESC", desc);
        for (const char* f : fields) {
            ml_add_string(rec, f, val);
            add_pugi_s(r, f, val);
        }
        ml_add_number(rec, "COUNT", (double)(i % 97));
        add_pugi_n(r, "COUNT", (double)(i % 97));
        ml_add_number(rec, "WEIGHT", 0.25 * (double)i);
        add_pugi_n(r, "WEIGHT", 0.25 * (double)i);
        maplist* vl = ml_create(pool);
        pugi::xml_node v = r.append_child("L");
        v.append_attribute("n") = "VARIABLES";
        for (const char* n : vars) {
            ml_add_string(vl, nullptr, n);
            add_pugi_s(v, "", n);
        }
        ml_add_maplist(rec, "VARIABLES", vl);
        ml_add_maplist(d.ml, nullptr, rec);
        approx += 900;
    }
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append((const char*)data, size); }
};

void XMLCALL no_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL no_end(void*, const XML_Char*) {}
void XMLCALL no_text(void*, const XML_Char*, int) {}

double bare_expat(const std::string& text) {
    return seconds([&] {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, &no_start, &no_end);
        XML_SetCharacterDataHandler(p, &no_text);
        if (XML_Parse(p, text.data(), (int)text.size(), 1) != XML_STATUS_OK) fail("expat refused the document");
        XML_ParserFree(p);
    });
}

// The best times of our side and theirs over this many rounds, a round of
// each in turn: both sides meet the same machine, and a round it spent
// elsewhere does not count.
const int kRounds = 9;

struct Best {
    double ours = 1e30;
    double theirs = 1e30;
};

template <class F, class G>
Best best_of(F&& ours, G&& theirs) {
    Best b;
    for (int i = 0; i < kRounds; ++i) {
        b.ours = std::min(b.ours, ours());
        b.theirs = std::min(b.theirs, theirs());
    }
    return b;
}

}  // namespace

int main() {
    korbench::BenchHost bench("XMLBENCH");
    korsim::Host& h = bench.host();
    std::printf("%-10s %10s  %-6s %12s %12s %8s\n", "document", "bytes", "op", "ours ms", "theirs ms",
                "ratio");
    struct Size {
        const char* name;
        size_t bytes;
        int reps;
    } sizes[] = {{"1 KB", 1000, 2000}, {"100 KB", 100000, 30}, {"10 MB", 10000000, 3}};
    for (auto& s : sizes) {
        QJPool* tree_pool = new_pool(h, "TREE");
        Doc d;
        build(d, tree_pool, s.bytes);
        sbuff_config cfg = {nullptr, 0, 0};
        sbuff* sb = sbuff_init(&cfg);
        if (!sb || !ml_to_xml(d.ml, "", sb)) fail("cannot write the document");
        std::string text(sbuff_getString(sb), sbuff_getLength(sb));

        // Writing: the same tree to text, into a buffer that is reset and reused.
        StringWriter w;
        w.out.reserve(text.size() * 2);
        Best write = best_of(
            [&] {
                return seconds([&] {
                    for (int r = 0; r < s.reps; ++r) {
                        sbuff_reset(sb);
                        ml_to_xml(d.ml, "", sb);
                    }
                });
            },
            [&] {
                return seconds([&] {
                    for (int r = 0; r < s.reps; ++r) {
                        w.out.clear();
                        d.pugi.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
                    }
                });
            });

        // Reading: the text into a maplist in a pool that is reset per read,
        // each read with a reader of its own as xml_to_ml makes it, with a
        // budget that takes the largest document (the default refuses it).
        QJPool* read_pool = new_pool(h, "READ");
        Best read = best_of(
            [&] {
                return seconds([&] {
                    for (int r = 0; r < s.reps; ++r) {
                        read_pool->reset(read_pool);
                        maplist* ml = ml_create(read_pool);
                        xml_parser* reader = init_xml_parser(read_pool, 0);
                        if (!reader) fail("no reader");
                        xml_parser_set_budget(reader, 0xFFFFFFFFu, 0xFFFFFFFFu);
                        if (!xml2ml(text.data(), (i32)text.size(), ml, reader)) fail("cannot read the document");
                        delete_xml_parser(reader);
                    }
                });
            },
            [&] {
                double t = 0;
                for (int r = 0; r < s.reps; ++r) t += bare_expat(text);
                return t;
            });
        double per = 1e3 / s.reps;
        std::printf("%-10s %10zu  %-6s %12.3f %12.3f %8.2f   (target: below 1.00, pugixml)\n", s.name,
                    text.size(), "write", write.ours * per, write.theirs * per, write.ours / write.theirs);
        std::printf("%-10s %10zu  %-6s %12.3f %12.3f %8.2f   (target: at most 1.50, bare expat)\n", s.name,
                    text.size(), "read", read.ours * per, read.theirs * per, read.ours / read.theirs);
        read_pool->destroy(read_pool);
        sbuff_destroy(sb);
        tree_pool->destroy(tree_pool);
    }
    return 0;
}
