// The method XML reader and writer of the Methods component as a fuzz
// target.
//
// Each input is read as a request (trnobx_XMLparse, with the echo on) by a
// method context on a fresh stand-in host.  When it reads, its source goes
// into a method record (updateMethodFromXML, blocks from the host's memory
// as from the engine's) and the reply is written (generateXML).  The reply
// is read again into a second record and written again: the second record
// must hold the same kind, description and lines, the context the same
// name, and the two replies must be byte for byte the same.  A reply the
// writer refuses ends the trip without a fault, as does a record update
// that refuses a line too long.  Then everything is given back and the host
// must be clean: no block, pool, parser or extension left, no fault in its
// ledger.
//
// A fault prints what went wrong with the documents involved and aborts, so
// libFuzzer keeps the input and the replay driver fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kor/frame.h"
#include "kor/trnobx.h"
#include "korsim/host.h"
#include "roundtrip.h"

// The target carries the frame but is no deliverable: an empty module-record
// list satisfies the image record.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

const char* const roundtrip::kTarget = "method xml";

namespace {

using roundtrip::fault;

// What a record holds, as the round trip must keep it.
std::string holds(const MethodContext* mc, const MethodRecord* r) {
    std::string out = "name [" + std::string(mc->name.text, (size_t)mc->name.length) + "] kind [" +
                      std::string(1, r->kind) + "] description [" +
                      std::string(r->description.text, (size_t)r->description.length) + "] lines";
    for (i32 i = 0; i < r->line_count; ++i) out += " [" + std::string(r->lines[i].text) + "]";
    return out;
}

// A record as the engine would hand one over, holding no lines yet.
void fresh(MethodRecord* r) {
    std::memset(r, 0, sizeof *r);
    r->description = {RSK_METHOD_DESC_MAX, 0, r->description_text};
}

void give_back(vm_handler* m, MethodRecord* r) {
    if (r->text) m->free(m, r->text, (u32)r->text_length + 1, VM_FREE_SIZED);
    if (r->lines) m->free(m, r->lines, (u32)r->line_count * (u32)sizeof(RskLine), VM_FREE_SIZED);
    fresh(r);
}

// The reply of the context for the record, or false when the writer
// refuses it.
bool reply(MethodContext* mc, MethodRecord* r, std::string* out) {
    mc->record = r;
    const char* text = generateXML(mc);
    if (!text) return false;
    out->assign(text, (size_t)mc->context->answer_length);
    return true;
}

void round_trip(korsim::Host& h, const std::string& input) {
    QJPoolAttr attr{0, 0, 0};
    QJPool* pool = h.kernel()->pool_create(h.kernel(), &attr, 0, "METHOD ROUND TRIP");
    if (!pool) fault("no pool", "");
    // The parts of the engine's control block and the host's context record
    // the reader and writer read.
    std::vector<u8> con_words(sizeof(RSKCON), 0);
    auto* con = (RSKCON*)con_words.data();
    i32 alias = 0;
    con->memory = h.memory();
    con->message_alias = &alias;
    auto* ctx = (RiskComponentContext*)pool->alloc(pool, sizeof(RiskComponentContext), POOL_ZERO);
    char* message = (char*)pool->alloc(pool, TRNOBX_MESSAGE_AREA, POOL_ZERO);
    if (!ctx || !message) fault("no context", "");
    ctx->pool = pool;
    ctx->rskcon = con;
    ctx->message = message;
    MethodContext* mc = trnobx_init(ctx);
    if (!mc) fault("no method context", "");
    MethodRecord first, second;
    fresh(&first);
    fresh(&second);
    mc->record = &first;
    if (trnobx_XMLparse(mc->reader, 1, input.data(), (i32)input.size()) == 0 && updateMethodFromXML(mc)) {
        std::string written;
        if (reply(mc, &first, &written)) {
            if (trnobx_XMLparse(mc->reader, 1, written.data(), (i32)written.size()) != 0)
                fault("the reader refuses the reply the writer wrote", written);
            mc->record = &second;
            if (!updateMethodFromXML(mc)) fault("the record update refuses a reply it wrote", written);
            std::string a = holds(mc, &first), b = holds(mc, &second);
            if (a != b) fault("the reply read back holds another method", a + "\n--- read back:\n" + b);
            std::string rewritten;
            if (!reply(mc, &second, &rewritten))
                fault("the writer refuses a method it wrote before", written);
            if (rewritten != written)
                fault("the two replies differ", written + "\n--- written again:\n" + rewritten);
        }
    }
    give_back(h.memory(), &first);
    give_back(h.memory(), &second);
    trnobx_term(mc);
    pool->destroy(pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return roundtrip::run(data, size, round_trip);
}
