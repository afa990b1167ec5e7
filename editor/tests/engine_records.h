// The engine records the editor reads, made by the test: a control block
// whose current environment holds a chain of variables (the variables
// dialog) and a chain of methods (ACTNAMES), and the engine's type texts
// (rsstrnt, 383/60) as the catalogue gives them.  What the stand-in engine
// will build itself once its variables carry classes and flags.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "kor/rskcon.h"
#include "korsim/host.h"

namespace edtest {

class EngineRecords {
public:
    EngineRecords() {
        con_ = std::make_unique<RSKCON>();
        std::memset(con_.get(), 0, sizeof(RSKCON));
        env_ = std::make_unique<RskCatalog>();
        std::memset(env_.get(), 0, sizeof(RskCatalog));
        con_->current_env = env_.get();
    }
    RSKCON* con() { return con_.get(); }

    void add_variable(const std::string& name, const std::string& label, i32 var_class, u8 flags, i32 type) {
        auto& v = variables_.emplace_back();
        std::memset(&v.record, 0, sizeof v.record);
        v.name = name;
        v.label = label;
        v.record.name = {(i16)(name.size() + 1), (i16)name.size(), v.name.data()};
        v.record.label = {(i16)(label.size() + 1), (i16)label.size(), v.label.data()};
        v.record.var_class = var_class;
        v.record.flags = flags;
        v.record.type_code = type;
        link(&env_->variables, &v.record);
    }
    void add_method(const std::string& name) {
        auto& m = methods_.emplace_back();
        std::memset(&m.record, 0, sizeof m.record);
        m.name = name;
        m.record.name = {(i16)(name.size() + 1), (i16)name.size(), m.name.data()};
        link(&env_->methods, &m.record);
    }

private:
    struct Variable {
        RskCatalogVariable record;
        std::string name, label;
    };
    struct Method {
        RskCatalogItem record;
        std::string name;
    };
    void link(RskChain* chain, void* item) {
        RskChainNode& n = nodes_.emplace_back();
        std::memset(&n, 0, sizeof n);
        n.item = item;
        if (chain->last) chain->last->next = &n;
        else chain->first = &n;
        chain->last = &n;
        ++chain->count;
    }
    std::unique_ptr<RSKCON> con_;
    std::unique_ptr<RskCatalog> env_;
    std::deque<Variable> variables_;
    std::deque<Method> methods_;
    std::deque<RskChainNode> nodes_;
};

// The engine's texts of the variable type codes.
inline i32 engine_rsstrnt(void*, i32 type_code, char* area, i32 size) {
    static const char* kTexts[] = {"UNKNOWN", "NUMERIC", "CHARACTER", "DATE", "RATE", "AMOUNT"};
    const char* t = type_code >= 1 && type_code <= 5 ? kTexts[type_code] : kTexts[0];
    i32 n = (i32)std::strlen(t);
    if (n > size) n = size;
    if (area && n > 0) std::memcpy(area, t, (size_t)n);
    return n;
}

inline void bind_engine_records(korsim::Host& h) { KORSIM_BIND(h, rsstrnt, &engine_rsstrnt); }

}  // namespace edtest
