/*
 * Builds the contents and names of the client's files as plain strings, without touching the disk.
 * Everything that varies, such as the pid and the time, comes in as a parameter, so equal input
 * gives equal bytes. Callers join the names to a folder and do the writing.
 */
#include "client_records.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace fakeclient {
namespace {

constexpr std::size_t kDumpBytes = 4096;

// Lowest byte first, whatever the host's byte order: 0xA793 becomes 93 A7 00 00.
void putLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::string launchRecordLine(const ProcessFacts& process, const std::vector<std::string>& args,
                             const ClientArgs& parsed, std::int64_t startMs) {
  // crashResume and hero start as null, so that a reader finds the same keys in each line whether
  // or not the argument was given.
  nlohmann::json record = {{"pid", process.pid},
                           {"args", args},
                           {"startMs", startMs},
                           {"cwd", process.cwd},
                           {"exe", process.exe},
                           {"crashResume", nullptr},
                           {"hero", nullptr},
                           {"ignored", parsed.ignored}};
  if (parsed.crashResumePid) record["crashResume"] = *parsed.crashResumePid;
  if (parsed.hero)
    record["hero"] = {{"job", parsed.hero->job},
                      {"gender", parsed.hero->gender},
                      {"name", parsed.hero->name},
                      {"owner", parsed.hero->owner}};
  // dump without indentation escapes line breaks inside strings, so the record stays on one line.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string sessionMarkerText(std::uint32_t pid, std::int64_t startMs) {
  return std::to_string(pid) + " " + std::to_string(startMs) + "\n";
}

std::string playReminderText(long long dueSeconds, int extra) {
  // At most 20 characters for the long long, a space, 11 for a 32-bit int and the NUL: 33 bytes,
  // so nothing is cut.
  char text[64];
  std::snprintf(text, sizeof text, "%lld %d", dueSeconds, extra);
  return text;
}

std::string crashDumpName(std::uint32_t pid, std::int64_t nowMs) {
  return "/Varnok_" + std::to_string(pid) + "_" + std::to_string(nowMs) + ".dmp";
}

std::string crashDumpBytes(std::uint32_t pid, std::int64_t nowMs) {
  // The minidump header: signature, version, stream count, stream directory offset, checksum,
  // time stamp and flags; no streams follow, only a note and padding.
  std::string dump = "MDMP";
  putLe32(dump, 0xA793);
  putLe32(dump, 0);
  // The header is 32 bytes, the signature and seven words of four, so this offset points just past
  // it.
  putLe32(dump, 32);
  putLe32(dump, 0);
  // The header holds whole seconds: 1500 ms is stored as 1.
  putLe32(dump, static_cast<std::uint32_t>(nowMs / 1000));
  // The flags field is 64 bits wide and takes this word and the next.
  putLe32(dump, 0);
  putLe32(dump, 0);
  dump += "Varnok stand-in client crash dump, pid " + std::to_string(pid) + "\n";
  // Pads with NULs up to the fixed size, whatever the length of the pid in the note.
  dump.resize(kDumpBytes, '\0');
  return dump;
}

}  // namespace fakeclient
