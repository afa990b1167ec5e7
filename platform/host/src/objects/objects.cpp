// Object lists: a list whose handle names the instance information of an
// object (kor/objlist.h).
#include <map>
#include <memory>
#include <mutex>

#include "korsim/frames.h"
#include "korsim/host.h"
#include "korsim/lists.h"

namespace korsim {

namespace {

// An object's instance information and the method context of its class,
// whose call record lies at +0xC8.
struct SimObject {
    HostObjectInfo info{};
    u8 method_context[0x100]{};
};

std::mutex g_mu;
std::map<i32, std::unique_ptr<SimObject>> g_objects;

}  // namespace

i32 object_list_new() {
    if (host_running() && host().fail().check()) return 0;
    const i32 id = list_new(SL_CODE_LIST);
    VlistHandle* h = list_handle(id);
    if (!h) return 0;
    auto o = std::make_unique<SimObject>();
    o->info.parent = o->method_context;
    h->object = &o->info;
    std::lock_guard<std::mutex> l(g_mu);
    g_objects[id] = std::move(o);
    return id;
}

HostObjectInfo* object_info(i32 id) {
    std::lock_guard<std::mutex> l(g_mu);
    auto it = g_objects.find(id);
    return it == g_objects.end() ? nullptr : &it->second->info;
}

// A new host starts with no objects.
void reset_objects() {
    std::lock_guard<std::mutex> l(g_mu);
    g_objects.clear();
}

}  // namespace korsim
