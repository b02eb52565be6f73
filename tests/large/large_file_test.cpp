// Game files of several GiB: a sparse 5 GiB file through the publisher, the patch session's
// install and repair, and the resumed transfer. The source files are sparse (holes plus a few
// marked bytes), so only the installed copy takes disk space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/files.h"
#include "net/transfer.h"
#include "patcher/file_list.h"
#include "publish/publish_tree.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t kSize = 5 * kGiB;

struct Marker {
  std::int64_t offset;
  std::string bytes;
};

// Real bytes at the start, across the 31- and 32-bit boundaries and at the very end: a size or
// offset cut to 32 bits puts them elsewhere.
const Marker kMarkers[] = {
    {0, "start of the pack"},
    {2 * kGiB - 5, "across two GiB"},
    {4 * kGiB - 7, "across four GiB"},
    {kSize - 15, "end of the pack"},
};

bool makeSparseFile(const std::string& path) {
  if (!base::files::ensureFolders(path)) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, kSize) == 0;
  for (const Marker& m : kMarkers)
    ok = ok && ::pwrite(fd, m.bytes.data(), m.bytes.size(), m.offset) == static_cast<ssize_t>(m.bytes.size());
  return ::close(fd) == 0 && ok;
}

std::int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The bytes at `offset` are `expected`.
::testing::AssertionResult holdsAt(const std::string& path, std::int64_t offset, const std::string& expected) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ::testing::AssertionFailure() << path << " cannot be opened";
  std::string bytes(expected.size(), '\0');
  ssize_t n = ::pread(fd, bytes.data(), bytes.size(), offset);
  ::close(fd);
  if (n != static_cast<ssize_t>(bytes.size()) || bytes != expected)
    return ::testing::AssertionFailure() << "\"" << expected << "\" is not at " << offset << " of " << path;
  return ::testing::AssertionSuccess();
}

TEST(LargeFile, FiveGibGameFilePublishesInstallsAndVerifies) {
  if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
  const std::string temp = fs::temp_directory_path().string();
  struct statvfs space {};
  ASSERT_EQ(::statvfs(temp.c_str(), &space), 0);
  const auto freeBytes = static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
  if (freeBytes < 12 * kGiB)
    GTEST_SKIP() << "the installed 5 GiB copy needs about 12 GiB free in " << temp << ", which has "
                 << freeBytes / kGiB << " GiB";

  test::PatchSite site;
  ASSERT_TRUE(site.start());
  test::TempDir source;
  source.write("Varnok.exe", "client");
  const std::string pack = source.at("data/world.pak");
  ASSERT_TRUE(makeSparseFile(pack));

  const std::string base = publish::baseFolder(site.tree(), 100);
  publish::FileSetSummary summary;
  std::string error;
  ASSERT_TRUE(publish::publishFileSet(test::testSigningKey(), source.path(), base, summary, error)) << error;
  std::optional<patcher::FileList> list = patcher::parseFileList(base::files::readFile(base + "/checksums.txt").value_or(""));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->entries.size(), 2u);
  const patcher::ManifestEntry& listed = list->entries[1];
  EXPECT_EQ(listed.path, "data/world.pak");
  EXPECT_EQ(listed.size, kSize);
  EXPECT_EQ(listed.packedSize, sizeOf(base + "/files/data/world.pak.gz"));
  // The version's own list, for the repair: the same signed files.
  fs::copy(base, publish::versionFolder(site.tree(), 100), fs::copy_options::recursive);
  ASSERT_TRUE(site.latest(100, 100));

  test::TempDir game;
  test::SessionRun run(site, game.path());
  const auto limit = std::chrono::seconds(240);
  patcher::PatchSnapshot installed = run.runToEnd(patcher::PatchMode::Update, limit);
  ASSERT_EQ(installed.state, patcher::PatchState::Ready) << installed.title << ": " << installed.message;
  EXPECT_EQ(installed.passTotal, list->entries[0].packedSize + listed.packedSize);
  EXPECT_EQ(installed.passBytes, installed.passTotal);
  const std::string copy = game.at("data/world.pak");
  EXPECT_EQ(sizeOf(copy), kSize);
  for (const Marker& m : kMarkers) EXPECT_TRUE(holdsAt(copy, m.offset, m.bytes));

  // A repair reads the whole copy back against the list and finds nothing to fetch.
  const int fetched = site.packedRequests();
  patcher::PatchSnapshot repaired = run.runToEnd(patcher::PatchMode::Repair, limit);
  EXPECT_EQ(repaired.state, patcher::PatchState::Ready) << repaired.title << ": " << repaired.message;
  EXPECT_NE(repaired.message.find("intact"), std::string::npos) << repaired.message;
  EXPECT_EQ(site.packedRequests(), fetched);
}

TEST(LargeFile, TransferResumesAndCapsPastFourGib) {
  test::trustTestCa();
  test::TempDir published;
  test::TempDir local;
  ASSERT_TRUE(makeSparseFile(published.at("files/world.pak")));
  test::TestHttpsServer server(published.path());
  ASSERT_TRUE(server.start());
  const std::string url = server.url("/files/world.pak");
  const std::string target = local.at("world.pak");

  // A part holding all but the last 64 KiB: only the tail travels, from exactly that offset.
  const std::int64_t offset = kSize - 65536;
  ASSERT_EQ(::truncate(local.write("world.pak", "").c_str(), offset), 0);
  std::atomic<std::int64_t> fileCounter{0};
  std::atomic<std::int64_t> aggregateCounter{0};
  EXPECT_EQ(net::downloadToFile(url, target, &fileCounter, &aggregateCounter, offset, kSize), net::TransferResult::Ok);
  EXPECT_EQ(server.requests().back().header("range"), "bytes=" + std::to_string(offset) + "-");
  EXPECT_EQ(sizeOf(target), kSize);
  EXPECT_TRUE(holdsAt(target, kMarkers[3].offset, kMarkers[3].bytes));
  EXPECT_EQ(fileCounter.load(), kSize);
  EXPECT_EQ(aggregateCounter.load(), 65536);

  // Capped one byte short of the served file: refused, and the part stays as it was.
  ASSERT_EQ(::truncate(target.c_str(), offset), 0);
  EXPECT_EQ(net::downloadToFile(url, target, nullptr, nullptr, offset, kSize - 1), net::TransferResult::Failed);
  EXPECT_EQ(sizeOf(target), offset);
}

}  // namespace
}  // namespace varnok
