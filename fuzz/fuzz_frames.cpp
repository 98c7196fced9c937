// Feeds arbitrary bytes to the reader of the hub's frames and its sorting,
// as the engine would get them from the socket. Stops the run when the
// sorting throws, breaks one of its rules, or sorts a frame differently
// once it has been written out and read again; and when the reply to an
// action does not read back with the request's id.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "protocol.h"

using namespace pelbo;
using protocol::SortedFrame;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const double now = 1.7e9;
  SortedFrame sorted;
  try {
    sorted = protocol::sort_frame(input, now);
  } catch (...) {
    fail("sorting a frame threw");
  }
  if (!protocol::read_frame(input)) {
    if (sorted.kind != SortedFrame::Kind::skip) fail("a frame that is not an object was not skipped");
    return 0;
  }
  switch (sorted.kind) {
    case SortedFrame::Kind::skip: fail("an object was skipped");
    case SortedFrame::Kind::action: {
      if (sorted.req_id.empty() || sorted.action.empty()) fail("an action without its id or name");
      if (sorted.payload.is_null()) fail("an action without arguments");
      // The reply as the engine writes it reads back with the request's id.
      Json result{{"success", false}, {"error", "Unknown action type: " + sorted.action}};
      const std::string reply = dump_json(protocol::action_reply(sorted.req_id, result, "pc_fuzz", now));
      auto back = parse_json(reply);
      if (!back || text((*back)["req_id"]) != sorted.req_id) fail("the reply lost the request's id");
      if (!utf8::is_valid(reply)) fail("the reply is not UTF-8");
      if (protocol::action_reply_text(sorted.req_id, result, "pc_fuzz", now) != reply)
        fail("the reply's text differs from the reply written out");
      break;
    }
    case SortedFrame::Kind::heartbeat_ack:
      if (sorted.latency_ms && *sorted.latency_ms < 0) fail("a negative round trip");
      break;
    case SortedFrame::Kind::command_result:
      if (sorted.result.is_null()) fail("a command result without its result");
      break;
    case SortedFrame::Kind::token_update:
    case SortedFrame::Kind::event:
      if (!sorted.frame.is_object()) fail("an event that is not an object");
      break;
  }
  // Written out and read again, the frame sorts the same.
  auto frame = protocol::read_frame(input);
  const SortedFrame again = protocol::sort_frame(dump_json(*frame), now);
  if (again.kind != sorted.kind || again.req_id != sorted.req_id || again.action != sorted.action ||
      again.token != sorted.token || again.request_id != sorted.request_id)
    fail("the frame sorts differently after a round trip");
  return 0;
}
