// The stand-in host's risk session (see korsim/risksession.h).
#include "korsim/risksession.h"

#include <cstring>

#include "korsim/tasks.h"

namespace korsim {

namespace {

constexpr int kDpdType = 2;  // the name-table type of "__DPD_ROOT"
const char kDpdName[] = "__DPD_ROOT";

typedef i32 (*riskapi_init_fn)(void** out, u32 a, u32 b, u32 c);
typedef i32 (*riskapi_term_fn)(void* handle);
typedef void* (*riskapi_rskcon_fn)(void* handle);

// Returns a pointer the host still owns, or null when no loaded module has exactly this name.
LoadedModule* find_module(Host& h, const std::string& name) {
    for (auto* m : h.modules())
        if (m->name == name) return m;
    return nullptr;
}

}  // namespace

// Each failure leaves its reason in error_ and returns early. The members set by then tell end()
// what there is to undo.
RiskSession::RiskSession(Host& h, u32 engine_build) : h_(h) {
    if (!find_module(h_, "korbasis")) {
        std::string err;
        LoadedModule* m = h_.load("korbasis", &err);
        if (!m) {
            error_ = err;
            return;
        }
        if (h_.enter(m, &err) != 0) {
            error_ = "korbasis: " + (err.empty() ? std::string("its entry failed") : err);
            return;
        }
    }
    auto init = (riskapi_init_fn)h_.routine(382, 2);
    i32 rc = init(&api_, engine_build, 0, 0);
    // A zero code with a null handle also counts as failure. Clearing api_ keeps end() from
    // passing a handle to the terminate routine.
    if (rc != 0 || !api_) {
        api_ = nullptr;
        error_ = format("riskapi_init answered %d", rc);
        return;
    }
    QJPoolAttr attr = {POOL_ZERO, 0, 0};
    pool_ = h_.kernel()->pool_create(h_.kernel(), &attr, 0, "RISK COMPONENT CONTEXT");
    context_ = pool_ ? pool_->alloc(pool_, RISKCTX_SIZE, POOL_ZERO) : nullptr;
    void* message = pool_ ? pool_->alloc(pool_, RISKCTX_MESSAGE_AREA, POOL_ZERO) : nullptr;
    if (!context_ || !message) {
        error_ = "no memory for the risk component context";
        end();
        return;
    }
    word(RISKCTX_POOL) = (u32)(uintptr_t)pool_;
    word(RISKCTX_RSKCON) = (u32)(uintptr_t)((riskapi_rskcon_fn)h_.routine(382, 5))(api_);
    word(RISKCTX_API) = (u32)(uintptr_t)api_;
    word(RISKCTX_MESSAGE) = (u32)(uintptr_t)message;
    word(RISKCTX_OWNER) = kRiskContextOwner;
    add_node(kRiskContextOwner);
    share_list(main_task());
}

RiskSession::~RiskSession() { end(); }

// Rebuilds every link, because push_back may move the nodes and leave stored addresses stale. With
// two nodes, the first holds the second's address and the second holds 0. Each sharing task's
// anchor then gets the current head, or 0 for an empty list.
void RiskSession::link() {
    for (size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i].next = i + 1 < nodes_.size() ? (u32)(uintptr_t)&nodes_[i + 1] : 0;
    u32 head = nodes_.empty() ? 0 : (u32)(uintptr_t)&nodes_[0];
    for (SimTask* t : sharing_) set_anchor(task_names(t), kDpdType, kDpdName, head);
}

void RiskSession::add_node(u32 owner) {
    nodes_.push_back({0, owner});
    link();
}

// Null and already sharing tasks are ignored, so a task appears in sharing_ at most once.
void RiskSession::share_list(SimTask* t) {
    if (!t) return;
    for (SimTask* s : sharing_)
        if (s == t) return;
    sharing_.push_back(t);
    link();
}

void RiskSession::drop_list(SimTask* t) {
    for (auto it = sharing_.begin(); it != sharing_.end(); ++it) {
        if (*it != t) continue;
        remove_anchor(task_names(t), kDpdType, kDpdName);
        // Erasing invalidates the iterator, hence the immediate return.
        sharing_.erase(it);
        return;
    }
}

// Safe to repeat, since released members are nulled and sharing_ is emptied.
void RiskSession::end() {
    while (!sharing_.empty()) drop_list(sharing_.front());
    // Must precede the pool's destruction, because word() reads the context allocated from it.
    if (context_ && on_end && word(RISKCTX_OBX)) on_end((void*)(uintptr_t)word(RISKCTX_OBX));
    if (api_) ((riskapi_term_fn)h_.routine(382, 3))(api_);
    api_ = nullptr;
    if (pool_) pool_->destroy(pool_);
    pool_ = nullptr;
    context_ = nullptr;
}

}  // namespace korsim
