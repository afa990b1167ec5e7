// The stand-in kernel's journal services (kernel +0x6C): converters of the
// kernel's 4-byte characters into the session's bytes (see
// korsim/jnlservices.h).
#include "korsim/jnlservices.h"

#include <mutex>
#include <set>

#include "korsim/host.h"

namespace korsim {

namespace {

// Stamped by services_converter and compared by conv_convert before it touches the text.
constexpr u32 kConverterMagic = 0x434E5654u;  // "CNVT"

// api has to stay the first member: callers hold a QJConverter*, and conv_destroy casts it back to
// this type.
struct SimConverter {
    QJConverter api;
    bool destroyed = false;
};

struct State {
    std::mutex mu;
    QJJnlServices services{};
    // Converters handed out and not yet destroyed. conv_destroy looks here first, and uninstalling
    // deletes what is left.
    std::set<SimConverter*> open;
    long made = 0;
    long refusals = 0;  // converter requests to answer 0
    std::vector<u32> selectors;
};
State* g_state = nullptr;

i32 conv_destroy(QJConverter* c) {
    auto* sc = reinterpret_cast<SimConverter*>(c);
    {
        std::lock_guard<std::mutex> l(g_state->mu);
        // The pointer is only compared, not followed, until the set confirms it, so an unknown one
        // ends in a fault.
        if (!g_state->open.erase(sc)) {
            host().ledger().note_fault("journal converter destroyed twice or never made");
            return 1;
        }
    }
    sc->api.magic = 0;
    delete sc;
    return 0;
}

// One byte per character; a character above 0xFF cannot be converted (its
// low byte is stored, and the answer is 1), nor can one that finds no room
// (answer 2).
i32 conv_convert(QJConverter* c, const void* src, i32 src_bytes, void* dst, i32 dst_capacity,
                 i32* dst_length, u32) {
    if (!c || c->magic != kConverterMagic) {
        host().ledger().note_fault("journal converter used after it was destroyed");
        return 3;
    }
    const u32* in = static_cast<const u32*>(src);
    u8* out = static_cast<u8*>(dst);
    // A trailing partial character is ignored: 10 bytes make 2 characters.
    i32 n = src_bytes / 4;
    i32 rc = 0;
    i32 made = 0;
    for (i32 i = 0; i < n; ++i) {
        // Lack of room overrides an earlier 1: 0x41, 0x141, 0x42 into two bytes stores 41 41 and
        // answers 2.
        if (made >= dst_capacity) {
            rc = 2;
            break;
        }
        if (in[i] > 0xFF) rc = 1;
        out[made++] = (u8)in[i];
    }
    if (dst_length) *dst_length = made;
    return rc;
}

QJConverter* services_converter(QJJnlServices*, u32 selector, u32, u32) {
    std::lock_guard<std::mutex> l(g_state->mu);
    // Recorded before the tests below, so refused requests show up too.
    g_state->selectors.push_back(selector);
    if (g_state->refusals > 0) {
        // Any request uses up a refusal, whatever its selector.
        --g_state->refusals;
        return nullptr;
    }
    if (selector != 62) return nullptr;
    auto* sc = new SimConverter;
    sc->api = {};
    sc->api.magic = kConverterMagic;
    sc->api.destroy = &conv_destroy;
    sc->api.convert = &conv_convert;
    g_state->open.insert(sc);
    ++g_state->made;
    return &sc->api;
}

}  // namespace

// Starts from fresh state, so counters, selectors and refusals do not carry over from an earlier
// host.
void install_journal_services(QJHandle* k) {
    delete g_state;
    g_state = new State;
    g_state->services.converter = &services_converter;
    k->journal_services = &g_state->services;
}

// Frees converters still open, so journal_services_problems has to be asked before this call;
// afterwards it reports nothing.
void uninstall_journal_services(QJHandle* k) {
    if (k) k->journal_services = nullptr;
    if (!g_state) return;
    for (auto* c : g_state->open) delete c;
    delete g_state;
    g_state = nullptr;
}

std::vector<std::string> journal_services_problems() {
    std::vector<std::string> out;
    if (!g_state) return out;
    std::lock_guard<std::mutex> l(g_state->mu);
    if (!g_state->open.empty())
        out.push_back(std::to_string(g_state->open.size()) + " journal converter(s) not destroyed");
    return out;
}

// Counts converters really handed out, not refused requests. Needs the services to be installed.
long journal_converters_made() {
    std::lock_guard<std::mutex> l(g_state->mu);
    return g_state->made;
}

long journal_converters_open() {
    std::lock_guard<std::mutex> l(g_state->mu);
    return (long)g_state->open.size();
}

std::vector<u32> journal_converter_selectors() {
    std::lock_guard<std::mutex> l(g_state->mu);
    return g_state->selectors;
}

// Sets the count, it does not add to it; 0 ends the refusals.
void refuse_journal_converters(long n) {
    std::lock_guard<std::mutex> l(g_state->mu);
    g_state->refusals = n;
}

}  // namespace korsim
