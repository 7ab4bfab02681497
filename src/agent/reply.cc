/*
 * Builds the success and failure envelopes and renders one as its wire line.
 */
#include "agent/reply.h"

#include <utility>

namespace vorn {

Json ok_reply(Json result) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["result"] = std::move(result);
  return reply;
}

// Only the top-level message goes out; the error's causes are dropped here.
Json error_reply(Error error) { return error_reply_from_string(error.message()); }

Json error_reply_from_string(std::string message) {
  Json reply = Json::object();
  reply["error"] = std::move(message);
  reply["ok"] = false;
  return reply;
}

Json error_reply_from_str(std::string_view message) { return error_reply_from_string(std::string(message)); }

std::string format_reply_line(const Json& reply) {
  std::string line = to_json_line(reply);
  // The newline ends the line the peer reads up to.
  line += '\n';
  return line;
}

}  // namespace vorn
