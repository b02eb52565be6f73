// The hero API, the usage reports and the control surface of the stand-in site.
#include <algorithm>
#include <vector>

#include "base/product.h"
#include "devsite/site_crypto.h"
#include "devsite/site_impl.h"

namespace varnok::devsite {
namespace {

using nlohmann::json;

constexpr std::size_t kDumpHeadBytes = 4;

// Gives at most eight digits, and fewer when the content is shorter than four bytes.
std::string hexHead(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < bytes.size() && i < kDumpHeadBytes; ++i) {
    // Unsigned, because a negative char would index outside the digits. The byte 0x4D gives 4 and
    // 13, so "4d".
    auto b = static_cast<unsigned char>(bytes[i]);
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The -1 keeps a wrong type from passing as the fallback: a job of "2" or 1.5 is refused by
// reserve instead of becoming class 0.
std::int64_t integerOr(const json& doc, const char* name, std::int64_t fallback) {
  auto it = doc.find(name);
  if (it == doc.end()) return fallback;
  return it->is_number_integer() ? it->get<std::int64_t>() : -1;  // present but not an integer: refused
}

// The status is 200 even for an ERR record; the launcher has to read the outcome from the first
// line.
void sendHero(httplib::Response& res, const std::string& records) { sendText(res, 200, records); }

}  // namespace

// A parameter left out arrives as an empty string, which the quiz accepts as an answer.
void DevSite::Impl::heroQuiz(const httplib::Request& req, httplib::Response& res) {
  HeroAnswers answers{req.get_param_value("play"), req.get_param_value("range"), req.get_param_value("role"),
                      req.get_param_value("power")};
  sendHero(res, heroes.quiz(answers));
}

// Builds one HeroCaller from the body for all operations, so that each judges the token and the
// claim alike.
void DevSite::Impl::heroPost(const httplib::Request& req, httplib::Response& res, const std::string& op) {
  auto body = jsonBody(req, res);
  if (!body) return;
  HeroCaller caller;
  std::string token = stringOf(*body, "token");
  if (!token.empty()) {
    // No token means a guest and a known one sets the account. An unknown or revoked token sets
    // badToken, which is answered with "auth" rather than treated as a guest.
    auto user = sessions.userOfToken(token);
    if (user) caller.account = *user;
    caller.badToken = !user;
  }
  caller.claim = stringOf(*body, "claim");
  if (op == "state") return sendHero(res, heroes.state(caller));
  if (op == "check") return sendHero(res, heroes.check(caller, stringOf(*body, "name")));
  if (op == "reserve")
    return sendHero(res, heroes.reserve(caller, stringOf(*body, "name"), integerOr(*body, "job", 0),
                                        integerOr(*body, "gender", 0)));
  if (op == "bind") return sendHero(res, heroes.bind(caller));
  // Whatever operation is not named above ends as a release, so a new one needs its own line
  // before this.
  sendHero(res, heroes.release(caller));
}

// Stores the document as it came, under "body" with the request path; its members are not checked.
void DevSite::Impl::usageReport(const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req, res);
  if (!body) return;
  if (!telemetry.append(req.path, json{{"body", std::move(*body)}}, nowMs()))
    return sendMessage(res, 500, "The report could not be stored.");
  sendJson(res, 200, {{"ok", true}});
}

// Takes the form through a content reader and turns it into one telemetry record: text fields with
// their order, facts about the dump, and a list of other files.
void DevSite::Impl::clientExit(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
  if (!req.is_multipart_form_data()) {
    // The body is read and thrown away before the answer, so that no unread bytes stay on the
    // connection.
    reader([](const char*, std::size_t) { return true; });
    return sendMessage(res, 400, "Expected a multipart form.");
  }
  // Read part by part, so that the record keeps the order in which the fields came.
  std::vector<httplib::MultipartFormData> parts;
  // The first callback opens a part. The second adds data to the latest one and may run several
  // times for it, hence the append.
  const bool read = reader(
      [&parts](const httplib::MultipartFormData& header) {
        parts.push_back(header);
        return true;
      },
      [&parts](const char* data, std::size_t length) {
        // Data before the first part header has nowhere to go; false stops the reading and leads
        // to the 400 below.
        if (parts.empty()) return false;
        parts.back().content.append(data, length);
        return true;
      });
  if (!read) return sendMessage(res, 400, "The form could not be read.");

  json fields = json::object();
  json order = json::array();
  json record = json::object();
  json others = json::array();
  for (const httplib::MultipartFormData& part : parts) {
    if (part.filename.empty()) {
      // A repeated name keeps its last value here but is listed each time in the order: a=1 then
      // a=2 gives {"a": "2"} and ["a", "a"].
      fields[part.name] = part.content;
      order.push_back(part.name);
    } else if (part.name == "dump" && !record.contains("dump")) {
      // The size, the first bytes and the digest tell a test what came; the dump itself is not kept.
      record["dump"] = {{"fileName", part.filename},
                        {"size", part.content.size()},
                        {"head", hexHead(part.content)},
                        {"sha256", sha256Hex(part.content)}};
    } else {
      // A second "dump" lands here as well, so it cannot overwrite the first.
      others.push_back({{"name", part.name}, {"fileName", part.filename}, {"size", part.content.size()}});
    }
  }
  record["fields"] = std::move(fields);
  record["fieldOrder"] = std::move(order);
  if (!others.empty()) record["otherFiles"] = std::move(others);
  // OK is sent only once the record is stored, so a test that sees it can look for the record.
  if (!telemetry.append(req.path, std::move(record), nowMs()))
    return sendMessage(res, 500, "The report could not be stored.");
  sendJson(res, 200, {{"ok", true}});
}

namespace {

// Any other type counts as absent: 1 or "true" is refused where the member is required and leaves
// the default where it is optional.
std::optional<bool> boolOf(const json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Both bounds are allowed values. A number outside them is treated as absent, not clamped: a fault
// status of 600 ends up as 0, not 599.
std::optional<std::int64_t> intOf(const json& doc, const char* name, std::int64_t low, std::int64_t high) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  std::int64_t value = it->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A string or null member ("until", "message"); null when absent.
json textOrNull(const json& doc, const char* name) {
  auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? *it : json();
}

json faultDoc(const PathFault& fault) {
  json doc = {{"prefix", fault.prefix}, {"delayMs", fault.delayMs}, {"status", fault.status},
              {"drop", fault.drop},     {"times", fault.times}};
  // Left out when unset, so a fault that answers with an empty body can be told from one without a
  // body.
  if (fault.body) doc["body"] = *fault.body;
  return doc;
}

}  // namespace

// GET only reads; other methods change something. A branch that refuses or has its own answer
// returns at once, and the rest fall through to the common OK at the end.
void DevSite::Impl::control(const httplib::Request& req, httplib::Response& res, const std::string& what) {
  if (req.method == "GET") {
    if (what == "telemetry") return sendJson(res, 200, telemetry.records());
    if (what == "state") {
      StatusOverlay overlay = feeds.overlay();
      HeroConfig hero = heroes.config();
      json faultList = json::array();
      for (const PathFault& fault : faults.list()) faultList.push_back(faultDoc(fault));
      return sendJson(res, 200,
                      {{"maintenance", overlay.maintenance.value_or(false)},
                       {"faults", faultList},
                       {"hero", {{"on", hero.on}, {"days", hero.days}, {"guestHours", hero.guestHours},
                                 {"guests", hero.guests}, {"error", hero.forcedError}, {"fresh", hero.fresh}}}});
    }
    return sendMessage(res, 404, "Unknown control.");
  }

  // An empty body counts as {}, so the clear and reset controls can be called without one.
  std::optional<json> parsed = req.body.empty() ? std::optional<json>(json::object()) : jsonBody(req, res);
  if (!parsed) return;
  const json& body = *parsed;
  auto refuse = [&res](const std::string& why) { sendMessage(res, 400, why); };

  if (what == "maintenance") {
    auto on = boolOf(body, "on");
    if (!on) return refuse("\"on\" (bool) is required.");
    // When "until" or "message" is missing or not a string, null is passed on, so each call sets
    // all three members anew.
    feeds.setMaintenance(*on, textOrNull(body, "until"), textOrNull(body, "message"));
  } else if (what == "status") {
    auto online = boolOf(body, "online");
    auto players = intOf(body, "players", 0, 100000000);
    // Either one is enough. Players out of range count as not given, so {"players": -1} alone is
    // refused while {"online": true, "players": -1} sets just the online state.
    if (!online && !players) return refuse("Give \"online\" (bool) and/or \"players\" (0 or more).");
    feeds.setServerStatus(online, players);
  } else if (what == "feed") {
    std::string name = stringOf(body, "name");
    if (!isFeedName(name)) return refuse("\"name\" must be a feed file name such as \"news.de.json\".");
    // The order decides when several members are given: "restore" wins over "remove", then "text",
    // then "body". A false "restore" or "remove" is passed over.
    if (boolOf(body, "restore").value_or(false)) {
      feeds.restore(name);
    } else if (boolOf(body, "remove").value_or(false)) {
      feeds.remove(name);
    } else if (body.contains("text") && body["text"].is_string()) {
      feeds.replace(name, body["text"].get<std::string>());  // served as it is, even when not JSON
    } else if (body.contains("body")) {
      // The replace handler puts a replacement character in place of invalid UTF-8, where dump
      // would throw by default.
      feeds.replace(name, body["body"].dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    } else {
      return refuse("Give \"body\" (a JSON value), \"text\" (a string), \"remove\": true or \"restore\": true.");
    }
  } else if (what == "festive") {
    // The folder keeps one festive configuration per event word as "festive-WORD.json".
    static const std::vector<std::string> kEvents = {"autumn", "halloween", "winter", "christmas", "newyear",
                                                     "lunar", "valentine", "spring", "summer", "celebration"};
    // The word becomes part of a file name, so only words from the fixed list go further.
    std::string event = stringOf(body, "event");
    if (std::find(kEvents.begin(), kEvents.end(), event) == kEvents.end())
      return refuse("\"event\" must be one of autumn, halloween, winter, christmas, newyear, lunar, valentine, spring, summer, celebration.");
    std::optional<std::string> preset = feeds.get("festive-" + event + ".json");
    if (!preset) return sendMessage(res, 404, "The feeds folder has no festive-" + event + ".json.");
    // This is a copy of the preset as it is now; later edits to the preset file show only after
    // the control is called again.
    feeds.replace("festive.json", *preset);
  } else if (what == "fault") {
    PathFault fault;
    fault.prefix = stringOf(body, "prefix");
    // The rfind at position 0 tests for a prefix, so "/_controls" is refused as well. A fault on
    // the control paths could block the very request that clears it.
    if (fault.prefix.empty() || fault.prefix[0] != '/' || fault.prefix.rfind("/_control", 0) == 0)
      return refuse("\"prefix\" must be a path starting with \"/\" outside the control surface.");
    fault.delayMs = static_cast<int>(intOf(body, "delayMs", 0, 600000).value_or(0));
    fault.status = static_cast<int>(intOf(body, "status", 100, 599).value_or(0));
    fault.drop = boolOf(body, "drop").value_or(false);
    fault.times = static_cast<int>(intOf(body, "times", 0, 1000000).value_or(0));
    if (body.contains("body")) {
      if (!body["body"].is_string()) return refuse("\"body\" must be a string, answered as it is.");
      fault.body = body["body"].get<std::string>();
    }
    // Zero and false stand for "not set", so a fault with only a prefix and "times" is refused. So
    // is a lone delayMs of 700000, which intOf drops as out of range. An empty "body" string does
    // count, since its presence is what is tested.
    if (!fault.delayMs && !fault.status && !fault.drop && !fault.body)
      return refuse("Give \"delayMs\", \"status\", \"body\" or \"drop\".");
    faults.set(fault);
  } else if (what == "faults/clear") {
    faults.clear();
  } else if (what == "telemetry/clear") {
    if (!telemetry.clear()) return sendMessage(res, 500, "The log file could not be emptied.");
  } else if (what == "revoke") {
    std::string token = stringOf(body, "token"), username = stringOf(body, "username");
    // Equal means both empty or both given; exactly one of them must be there.
    if (token.empty() == username.empty()) return refuse("Give \"token\" or \"username\".");
    // For a username the number leaves out the browser sessions that were closed too.
    int revoked = token.empty() ? sessions.revokeUser(username) : sessions.revokeToken(token);
    return sendJson(res, 200, {{"ok", true}, {"revoked", revoked}});
  } else if (what == "hero") {
    // Starts from the current settings, so members left out of the request keep their values.
    HeroConfig config = heroes.config();
    config.on = boolOf(body, "on").value_or(config.on);
    config.guests = boolOf(body, "guests").value_or(config.guests);
    config.fresh = boolOf(body, "fresh").value_or(config.fresh);
    // 0 is allowed: such a hold expires in the second it is made and is gone at the next
    // operation, which lets a test see expiry without waiting.
    config.days = static_cast<int>(intOf(body, "days", 0, 100000).value_or(config.days));
    config.guestHours = static_cast<int>(intOf(body, "guestHours", 0, 1000000).value_or(config.guestHours));
    // Tested by presence, because an empty string has a meaning of its own: it ends the forced
    // error.
    if (body.contains("error")) config.forcedError = stringOf(body, "error");
    // The code becomes a field of the ERR record, where a tab or line break would split it.
    // Nothing has been stored yet at this point.
    if (config.forcedError.find_first_of("\t\r\n") != std::string::npos) return refuse("\"error\" must be one word.");
    heroes.setConfig(config);
  } else if (what == "reset") {
    // Resets feeds and faults only; hero settings, telemetry and sessions stay as they are.
    feeds.restoreAll();
    faults.clear();
  } else {
    return sendMessage(res, 404, "Unknown control.");
  }
  sendJson(res, 200, {{"ok", true}});
}

}  // namespace varnok::devsite
