// The maplist XML round trip as a fuzz target.
//
// Each input is read with xml_to_ml on a fresh stand-in host.  When it reads,
// the maplist is written with ml_to_xml, the document read again and written
// again: the second read must hold the same entries as the first (kinds,
// keys, texts; numbers as their written form carries them) and the two
// written documents must be byte for byte the same.  A writer that refuses
// a maplist (its sticky error) ends the trip without a fault.  Then every
// pool is destroyed and the host must be clean: no block, pool, parser or
// extension left, no fault in its ledger.
//
// A fault prints what went wrong with the documents involved and aborts, so
// libFuzzer keeps the input and the replay driver fails.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kor/frame.h"
#include "kor/maplist.h"
#include "kor/mlread.h"
#include "kor/sbuff.h"
#include "korsim/host.h"
#include "roundtrip.h"

// The target carries the frame but is no deliverable: an empty module-record
// list satisfies the image record.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

const char* const roundtrip::kTarget = "mlxml";

namespace {

using roundtrip::fault;

std::string text_of(const char* p) { return p ? p : ""; }

// The entries as the round trip must keep them.  An S without text and one
// with the empty text are the same (both are written nil); a number is
// compared in the written document, which carries as much of it as the
// format does.
std::string entries(maplist* ml) {
    std::string out = "(";
    for (i32 i = 0; i < ml_get_size(ml); ++i) {
        const entry* e = ml_get_entry_by_index(ml, i);
        if (!e) continue;
        out += "[" + std::string(e->key.text ? e->key.text : "", e->key.length > 0 ? e->key.length : 0) + "]";
        switch (e->datatype) {
            case E_NUMBER: out += std::isnan(e->value.number) ? "N:." : "N"; break;
            case E_STRING: out += "S:" + text_of((const char*)e->value.ptr); break;
            case E_MAPLIST: out += "L:" + (e->value.ptr ? entries((maplist*)e->value.ptr) : "()"); break;
            default: out += "?" + std::to_string(e->datatype);
        }
        out += ";";
    }
    return out + ")";
}

// The document ml_to_xml writes for ml, or false when the writer refuses it.
bool write(QJPool* pool, const maplist* ml, std::string* out) {
    sbuff_config c{pool, 0, 0};
    sbuff* sb = sbuff_init(&c);
    if (!sb) fault("no buffer", "");
    if (ml_to_xml(ml, "", sb) != sb) return false;
    out->assign(sbuff_getString(sb), sbuff_getLength(sb));
    return true;
}

void round_trip(korsim::Host& h, const std::string& input) {
    QJPoolAttr attr{0, 0, 0};
    QJPool* pool = h.kernel()->pool_create(h.kernel(), &attr, 0, "ROUNDTRIP");
    if (!pool) fault("no pool", "");
    maplist* first = ml_create(pool);
    if (!first) fault("no maplist", "");
    // An explicit length: the input may hold NUL bytes (an empty input is
    // the empty text either way).
    if (xml_to_ml(input.c_str(), (i32)input.size(), first) == first) {
        std::string written;
        if (write(pool, first, &written)) {
            maplist* second = ml_create(pool);
            if (!second) fault("no maplist", "");
            if (xml_to_ml(written.c_str(), (i32)written.size(), second) != second)
                fault("the reader refuses the document the writer wrote", written);
            std::string a = entries(first), b = entries(second);
            if (a != b) fault("the document read back holds other entries", a + "\n--- read back:\n" + b);
            std::string rewritten;
            if (!write(pool, second, &rewritten))
                fault("the writer refuses a maplist it wrote before", written);
            if (rewritten != written)
                fault("the two written documents differ", written + "\n--- written again:\n" + rewritten);
        }
    }
    pool->destroy(pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return roundtrip::run(data, size, round_trip);
}
