// The stand-in host's risk session: what the host makes before it hands a
// risk component its Init context.
//
// A session loads korbasis (unless the host has it already), starts the
// risk API through vector 382 on the stand-in engine (riskapi_init, by
// default on the sample environment) and makes the RiskComponentContext:
// a record of the host's layout in a kernel pool of its own, holding the
// pool, the engine's control block, the risk API handle, the components'
// cache word and the owner words, with a 1024-byte message area.  The
// context's "__DPD_ROOT" list (nodes of {next, owner word}) starts with one
// node carrying the context's owner word and is registered in the main
// task's name table; other tasks that call components get it with
// share_list.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "kor/abi.h"
#include "korsim/host.h"

namespace korsim {

struct SimTask;

// Offsets of the context record (the host's layout).
enum : u32 {
    RISKCTX_POOL = 0x000,
    RISKCTX_RSKCON = 0x004,
    RISKCTX_API = 0x00C,
    RISKCTX_OBX = 0x010,      // the components' cached translation handle
    RISKCTX_MESSAGE = 0x138,  // the message area
    RISKCTX_OWNER = 0x54C,
    RISKCTX_SAVED_OWNER = 0x550,
    RISKCTX_SIZE = 0x600,
    RISKCTX_MESSAGE_AREA = 1024,
};

// The owner word a new context's nodes carry: it names no task.
constexpr u32 kRiskContextOwner = 0x0BADC0DEu;

struct DpdNodeRec {
    u32 next;   // address of the next node, 0 at the end
    u32 owner;  // task word of the node's holder
};

class RiskSession {
public:
    explicit RiskSession(Host& h, u32 engine_build = 0);
    ~RiskSession();
    RiskSession(const RiskSession&) = delete;
    RiskSession& operator=(const RiskSession&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void* context() const { return context_; }
    void* api() const { return api_; }
    u32& word(u32 offset) const { return *(u32*)((char*)context_ + offset); }

    // The context's list: its nodes in order.
    size_t nodes() const { return nodes_.size(); }
    DpdNodeRec& node(size_t i) { return nodes_[i]; }
    void add_node(u32 owner);
    // Registers the list in (or removes it from) a task's name table; the
    // main task has it from the start.
    void share_list(SimTask* t);
    void drop_list(SimTask* t);

    // Called before the context goes with the components' cache word (when
    // set), so what they made for the context can be given back.
    std::function<void(void* cached)> on_end;
    // Ends the risk API and frees the context; the destructor does it too.
    void end();

private:
    void link();
    Host& h_;
    std::string error_;
    QJPool* pool_ = nullptr;
    void* context_ = nullptr;
    void* api_ = nullptr;
    std::deque<DpdNodeRec> nodes_;
    std::deque<SimTask*> sharing_;
};

}  // namespace korsim
