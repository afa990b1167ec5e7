// Allocation failures anywhere in one request: from the instance's set-up
// through the request's reading, the risk API, the envelope and the reply
// block, every failure ends cleanly and gives everything back; a change the
// engine made is always reported.
#include "cptyfixture.h"

namespace cptytest {
namespace {

using Failure = CptyTest;

TEST_F(Failure, EveryAllocationFailureOfANamesRequestEndsCleanly) {
    const std::string request = req("<N n=\"START\">1</N><N n=\"END\">2</N>");
    const std::string right = names_reply({"CORP"});
    int failures[2] = {0, 0}, nomem_replies[2] = {0, 0};
    sweep("GetCounterpartyTypeNames", {"ENV", request.c_str()}, [](const Caller&) { return ""; },
          [&](const Round& r) {
              if (r.n == 0) {
                  EXPECT_EQ(r.reply.text, right);
                  return;
              }
              if (r.reply.rc != 0) {
                  ++failures[r.only_that];
                  EXPECT_FALSE(r.reply.has_reply);
              } else if (r.reply.text != right) {
                  // Out of memory is reported as such, never as a short list.
                  ++nomem_replies[r.only_that];
                  const std::string status = doc({"  <N n=\"status\">-2143305726</N>", r.nomem});
                  EXPECT_EQ(r.reply.text.substr(0, status.size() - 5), status.substr(0, status.size() - 5));
              }
          });
    EXPECT_GT(failures[0], 0);
    EXPECT_GT(failures[1], 0);
    // With later allocations served, the envelope of the failure is written.
    EXPECT_GT(nomem_replies[1], 0);
}

// A set or delete that failed for memory before the engine changed goes
// unanswered or answers the out-of-memory envelope; once the engine has
// changed, the client is told so: the reply of status 0 comes whatever
// fails after the change, but for the reply block itself, which the call
// context's allocator gives only once the reply's length is known.
TEST_F(Failure, AChangeTheEngineMadeIsAlwaysReported) {
    const std::string define = set_request("NEWT", "<S n=\"SUPER\"><![CDATA[BANK]]></S>");
    struct Case {
        const char* what;
        std::string method;
        std::vector<const char*> args;
        std::function<bool(const std::string& names)> changed;
    } cases[] = {
        {"a new type defined", "SetCounterpartyTypeAttributes", {"ENV", define.c_str()},
         [](const std::string& names) { return names.find("[NEWT]") != std::string::npos; }},
        {"a type deleted", "DeleteCounterpartyTypeAttributes", {"ENV", "CORP"},
         [](const std::string& names) { return names.find("[CORP]") == std::string::npos; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangeTally t = sweep_change(
            c.method, c.args,
            [](const Caller& call) { return call("GetCounterpartyTypeNames", {"ENV", nullptr}).text; },
            c.changed);
        EXPECT_GT(t.unchanged, 0);
        EXPECT_GT(t.refused_block, 0);
        EXPECT_GT(t.told, 1) << "the failures after the change were met";
    }
}

}  // namespace
}  // namespace cptytest
