#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "net/transfer.h"
#include "patcher/delta_apply.h"
#include "patcher/download_engine.h"
#include "patcher/file_list.h"
#include "patcher/manifest_signature.h"
#include "patcher/version_document.h"
#include "publish/packed_file.h"
#include "publish/publish_command.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using varnok::base::files::readFile;
using varnok::test::TempDir;

namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Returns the exit code with both text streams. The tests rely on three codes: 0 for success, 1
// for a refused or failed operation, 2 for a wrong command line.
Outcome publish(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = varnok::publish::runPublishCommand(args, out, err);
  return {code, out.str(), err.str()};
}

// Every entry name under `dir`, relative, sorted: shows that nothing else was left behind.
std::vector<std::string> treeListing(const std::string& dir) {
  // A missing folder sets `ec` and gives an empty list, so an empty result also covers a tree that
  // was never created.
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    names.push_back(it->path().lexically_relative(dir).generic_string());
  // Directory order is unspecified; without sorting, two listings of the same tree could differ.
  std::sort(names.begin(), names.end());
  return names;
}

std::string crcOf(const std::string& bytes) {
  // Eight hex digits and the terminating zero. The digits are upper case and zero-padded, so an
  // empty file gives "00000000".
  char text[9];
  std::snprintf(text, sizeof text, "%08lX",
                crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return text;
}

// A key pair made once by keygen for the suite, and per test a studio folder with game
// folders and an empty tree.
class Publish : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so that the folder lives exactly as long as the suite: it is created here
    // and removed in TearDownTestSuite.
    keys = new TempDir;
    keygen = publish({"keygen", "--out", keys->path()});
  }
  static void TearDownTestSuite() {
    delete keys;
    keys = nullptr;
  }
  void SetUp() override {
    // The outcome of keygen is only stored during suite setup; checking it here makes each test
    // stop early with the tool's own message.
    ASSERT_EQ(keygen.code, 0) << keygen.err;
    key = keys->at("private.pem");
    publicPem = readFile(keys->at("public.pem")).value();
    // Only a path at this point; publishing has to create the folder.
    tree = dir.at("tree");
  }

  // Writes the files below `name` in the studio folder and returns that folder's path. Different
  // names let one test hold several games.
  std::string game(const std::map<std::string, std::string>& files, const std::string& name = "game") {
    for (const auto& [path, content] : files) dir.write(name + "/" + path, content);
    return dir.at(name);
  }

  // The signed document and its parse, checked the way the launcher checks them.
  bool verifies(const std::string& documentPath, const std::string& signaturePath) {
    // A file that cannot be read gives an empty optional, and the && chain then yields false
    // before anything is dereferenced.
    auto text = readFile(documentPath);
    auto signature = readFile(signaturePath);
    return text && signature && signature->size() == 256 &&
           varnok::patcher::verifyManifestSignature(*text, *signature, publicPem);
  }

  static TempDir* keys;
  static Outcome keygen;
  TempDir dir;
  std::string key, publicPem, tree;
};

TempDir* Publish::keys = nullptr;
Outcome Publish::keygen;

}  // namespace

TEST_F(Publish, KeygenWritesAPairOnceWithAPrivateModeKey) {
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(publicPem.size(), 451u);
  EXPECT_EQ(publicPem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);

  // The other tests sign with this same pair, so the refused second run must leave the private key
  // byte for byte as it was.
  std::string privateBefore = readFile(key).value();
  Outcome again = publish({"keygen", "--out", keys->path()});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("already holds a key pair"), std::string::npos) << again.err;
  EXPECT_EQ(readFile(key).value(), privateBefore);
}

TEST_F(Publish, VersionRoundTripsThroughTheLaunchersParsers) {
  std::string noise;
  for (int i = 0; i < 300000; ++i) noise += static_cast<char>((i * 7919) ^ (i >> 3));
  // Holes of a sparse file pack as the zeros they read as; the second hole ends inside a piece.
  std::string sparse(3 << 20, '\0');
  // The second piece starts at 1048576 + 40003 = 1088579, so there is one hole between the pieces
  // and another up to the end at 3145728.
  const std::pair<long, std::string> sparseData[] = {{0, "head"}, {(1 << 20) + 40003, "middle"}};
  for (const auto& [offset, bytes] : sparseData) sparse.replace(offset, bytes.size(), bytes);
  const std::map<std::string, std::string> files{
      {"Varnok.exe", "MZ pretend client"},
      {"empty.dat", ""},
      {"lib/log/readme.txt", "logs live here\n"},
      {"data/maps/big.bin", noise},
      {"data/sparse.bin", sparse},
      {"spaces in name.txt", "kept as is"},
  };
  std::string folder = game(files);
  const std::string sparsePath = folder + "/data/sparse.bin";
  // The helper wrote the file in full, zeros included. Cutting it to 0 drops that data, and
  // growing it again makes one large hole of the same length.
  ASSERT_EQ(::truncate(sparsePath.c_str(), 0), 0);
  ASSERT_EQ(::truncate(sparsePath.c_str(), static_cast<off_t>(sparse.size())), 0);
  for (const auto& [offset, bytes] : sparseData) {
    // "r+b" writes into the existing file; "wb" would cut it to nothing and lose the holes.
    std::FILE* file = std::fopen(sparsePath.c_str(), "r+b");
    // The order counts: seek, write, close. The result of fclose is checked too, since buffered
    // bytes may be written only then.
    ASSERT_TRUE(file && std::fseek(file, offset, SEEK_SET) == 0 &&
                std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fclose(file) == 0);
  }
  Outcome run = publish({"version", "--key", key, "--game", folder, "--version", "7", "--tree", tree});
  ASSERT_EQ(run.code, 0) << run.err;

  ASSERT_TRUE(verifies(tree + "/7/checksums.txt", tree + "/7/checksums.sig"));
  auto list = varnok::patcher::parseFileList(readFile(tree + "/7/checksums.txt").value());
  ASSERT_TRUE(list);
  // The equal count, together with the lookup of each path below, shows that no file is missing
  // and none was added.
  ASSERT_EQ(list->entries.size(), files.size());
  std::int64_t total = 0;
  for (const auto& entry : list->entries) {
    ASSERT_TRUE(files.count(entry.path)) << entry.path;
    const std::string& content = files.at(entry.path);
    std::string packed = tree + "/7/files/" + entry.path + ".gz";
    EXPECT_EQ(entry.size, static_cast<std::int64_t>(content.size())) << entry.path;
    EXPECT_EQ(entry.packedSize, static_cast<std::int64_t>(fs::file_size(packed))) << entry.path;
    EXPECT_EQ(entry.crc32, crcOf(content)) << entry.path;
    // The hash is taken over the packed file, as it is downloaded, while size and CRC describe the
    // unpacked content.
    EXPECT_EQ(entry.sha256, varnok::net::sha256FileHex(packed)) << entry.path;
    std::string unpacked = dir.at("unpacked");
    int error = 0;
    // The same output name serves every round, so content left over from the previous file would
    // fail the comparison below.
    ASSERT_EQ(varnok::patcher::unpackFile(AT_FDCWD, packed, unpacked, entry.size, 0644, error),
              varnok::patcher::UnpackResult::Ok)
        << entry.path;
    EXPECT_EQ(readFile(unpacked).value(), content) << entry.path;
    total += entry.size;
  }
  // The total adds up the unpacked sizes, not the number of bytes to download.
  EXPECT_EQ(list->totalSize, total);
  // Nothing but the finished version folder: no staging folder is left beside it.
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(tree)) top.push_back(entry.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"7"});
}

TEST_F(Publish, DeltasFromAnEarlierVersionTurnItsChangedFilesIntoTheNewOnes) {
  const std::string pack = varnok::test::randomBytes(400000, 1);
  const std::map<std::string, std::string> v1{
      {"Varnok.exe", "MZ client"}, {"data/pack.vpk", pack}, {"data/same.dat", "unchanged"}};
  const std::map<std::string, std::string> v2{{"Varnok.exe", "MZ client"},
                                              {"data/pack.vpk", varnok::test::withBlocksChanged(pack, 3, 7)},
                                              {"data/same.dat", "unchanged"},
                                              {"data/new.dat", "only in 2"}};
  ASSERT_EQ(publish({"version", "--key", key, "--game", game(v1, "v1"), "--version", "1", "--tree", tree}).code, 0);
  Outcome run = publish(
      {"version", "--key", key, "--game", game(v2, "v2"), "--version", "2", "--tree", tree, "--delta-from", "1"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("deltas from version 1: 1 files"), std::string::npos) << run.out;

  ASSERT_TRUE(verifies(tree + "/2/deltas.txt", tree + "/2/deltas.sig"));
  auto deltas = varnok::patcher::parseDeltaList(readFile(tree + "/2/deltas.txt").value());
  ASSERT_TRUE(deltas);
  ASSERT_EQ(deltas->size(), 1u) << "unchanged and new files get none";
  const varnok::patcher::DeltaEntry& delta = deltas->front();
  EXPECT_EQ(delta.path, "data/pack.vpk");
  EXPECT_EQ(delta.baseSha256, varnok::publish::sha256Hex(pack));
  EXPECT_EQ(delta.resultSha256, varnok::publish::sha256Hex(v2.at("data/pack.vpk")));
  EXPECT_EQ(delta.resultSize, 400000);
  const std::string deltaFile = tree + "/2/deltas/data/pack.vpk.zst";
  EXPECT_EQ(delta.deltaSize, static_cast<std::int64_t>(fs::file_size(deltaFile)));
  EXPECT_EQ(delta.deltaSha256, varnok::net::sha256FileHex(deltaFile));
  EXPECT_LT(delta.deltaSize, 3 * 4096 + 2000) << "about the three changed blocks";

  // The launcher's apply turns version 1's file into version 2's.
  dir.write("apply/pack.vpk", pack);
  ASSERT_TRUE(fs::copy_file(deltaFile, dir.at("apply/pack.vpk.delta")));
  auto list = varnok::patcher::parseFileList(readFile(tree + "/2/checksums.txt").value());
  ASSERT_TRUE(list);
  auto entry = std::find_if(list->entries.begin(), list->entries.end(),
                            [](const auto& e) { return e.path == "data/pack.vpk"; });
  ASSERT_NE(entry, list->entries.end());
  int folder = ::open(dir.at("apply").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = 0;
  EXPECT_EQ(varnok::patcher::applyDelta(folder, "pack.vpk", "pack.vpk.delta", "pack.vpk.new", delta, entry->crc32,
                                        0644, error),
            varnok::patcher::DeltaApplyResult::Ok);
  ::close(folder);
  EXPECT_TRUE(readFile(dir.at("apply/pack.vpk.new")) == v2.at("data/pack.vpk"));

  // From a version that is not published, nothing is written.
  Outcome missing = publish(
      {"version", "--key", key, "--game", game(v2, "v2"), "--version", "3", "--tree", tree, "--delta-from", "9"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("holds no published file list to make deltas from"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(tree + "/3"));
}

TEST_F(Publish, BaseGoesUnderBaseAndPublishedFoldersAreNeverReplaced) {
  // The two games differ only in the content of the same file, so a replaced folder would show in
  // its checksum list even with equal file names.
  std::string first = game({{"Varnok.exe", "one"}}, "first");
  std::string second = game({{"Varnok.exe", "two"}}, "second");
  ASSERT_EQ(publish({"base", "--key", key, "--game", first, "--version", "3", "--tree", tree}).code, 0);
  // The same number is accepted a second time because bases and versions live in separate places,
  // base/3 and 3.
  ASSERT_EQ(publish({"version", "--key", key, "--game", first, "--version", "3", "--tree", tree}).code, 0);
  EXPECT_TRUE(verifies(tree + "/base/3/checksums.txt", tree + "/base/3/checksums.sig"));
  const std::vector<std::string> before = treeListing(tree);
  const std::string listBefore = readFile(tree + "/base/3/checksums.txt").value();

  for (const char* command : {"base", "version"}) {
    Outcome again = publish({command, "--key", key, "--game", second, "--version", "3", "--tree", tree});
    EXPECT_EQ(again.code, 1) << command;
    EXPECT_NE(again.err.find("already published"), std::string::npos) << again.err;
  }
  // Comparing the whole listing also catches leftovers of a refused run, not just changes to the
  // published folders.
  EXPECT_EQ(treeListing(tree), before);
  EXPECT_EQ(readFile(tree + "/base/3/checksums.txt").value(), listBefore);
}

TEST_F(Publish, GameFilesThatCannotBeListedAreRefused) {
  // All of these are valid file names on Linux, so the game folder can really be created with them
  // and the refusal has to come from the publisher.
  const std::string names[] = {"tab\there", "line\nbreak", "carriage\rreturn", "drive:colon", "back\\slash"};
  // A new number each round gives every name its own game folder and keeps a refusal from being
  // mistaken for an already published version.
  int version = 1;
  for (const std::string& name : names) {
    std::string folder = game({{"Varnok.exe", "x"}, {"sub/" + name, "y"}}, "game" + std::to_string(version));
    Outcome run =
        publish({"version", "--key", key, "--game", folder, "--version", std::to_string(version), "--tree", tree});
    EXPECT_EQ(run.code, 1) << name;
    EXPECT_NE(run.err.find("cannot be published"), std::string::npos) << run.err;
    ++version;
  }
  // Each of these folders also held a valid Varnok.exe, so an empty tree shows that no part of a
  // refused game was left behind.
  EXPECT_TRUE(treeListing(tree).empty());

  // A game folder without any files is refused as well.
  std::string emptyFolder = dir.at("nothing");
  fs::create_directories(emptyFolder);
  EXPECT_EQ(publish({"version", "--key", key, "--game", emptyFolder, "--version", "9", "--tree", tree}).code, 1);
}

TEST_F(Publish, LatestRoundTripsWithAndWithoutALauncher) {
  std::string folder = game({{"Varnok.exe", "client"}});
  // The `latest` command checks that the versions it names are published, so both have to exist
  // before it runs.
  ASSERT_EQ(publish({"base", "--key", key, "--game", folder, "--version", "100", "--tree", tree}).code, 0);
  ASSERT_EQ(publish({"version", "--key", key, "--game", folder, "--version", "102", "--tree", tree}).code, 0);

  // Without the optional arguments the document must carry the defaults checked below: base
  // version 0, launcher version 279 and no launcher checksum, and no launcher file is put into the
  // tree.
  Outcome plain = publish({"latest", "--key", key, "--tree", tree, "--game-version", "102"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_TRUE(verifies(tree + "/latest.txt", tree + "/latest.sig"));
  varnok::patcher::VersionInfo info;
  std::string error;
  ASSERT_TRUE(varnok::patcher::readVersionInfo(readFile(tree + "/latest.txt").value(), info, error)) << error;
  EXPECT_EQ(info.gameVersion, 102);
  EXPECT_EQ(info.baseVersion, 0);
  EXPECT_EQ(info.launcherVersion, 279);
  EXPECT_EQ(info.launcherChecksum, "");
  EXPECT_FALSE(varnok::base::files::fileExists(tree + "/latest_kaldor.exe"));

  std::string launcher = dir.write("build/launcher", std::string(5000, 'L'));
  // The beta channel has its own document and launcher under channels/beta, but it refers to the
  // game versions 102 and 100 in the shared tree.
  Outcome beta = publish({"latest", "--key", key, "--tree", tree, "--game-version", "102", "--base-version", "100",
                      "--launcher", launcher, "--launcher-version", "280", "--channel", "beta"});
  ASSERT_EQ(beta.code, 0) << beta.err;
  const std::string betaRoot = tree + "/channels/beta";
  ASSERT_TRUE(verifies(betaRoot + "/latest.txt", betaRoot + "/latest.sig"));
  ASSERT_TRUE(varnok::patcher::readVersionInfo(readFile(betaRoot + "/latest.txt").value(), info, error)) << error;
  EXPECT_EQ(info.gameVersion, 102);
  EXPECT_EQ(info.baseVersion, 100);
  EXPECT_EQ(info.launcherVersion, 280);
  EXPECT_EQ(info.launcherSize, 5000);
  // The launcher is published as it is, so the checksum is that of the source file and not of a
  // packed copy.
  EXPECT_EQ(info.launcherChecksum, varnok::net::sha256FileHex(launcher));
  EXPECT_EQ(readFile(betaRoot + "/latest_kaldor.exe"), readFile(launcher));
  // The stable document is untouched by the beta one.
  ASSERT_TRUE(varnok::patcher::readVersionInfo(readFile(tree + "/latest.txt").value(), info, error));
  EXPECT_EQ(info.launcherVersion, 279);

  // A document that points at nothing published would break every client.
  for (auto args : {std::vector<std::string>{"--game-version", "103"},
                    std::vector<std::string>{"--game-version", "102", "--base-version", "101"}}) {
    // Version 103 was never published. In the second row 102 was, but base 101 was not, so the two
    // numbers have to be checked separately.
    std::vector<std::string> all{"latest", "--key", key, "--tree", tree};
    all.insert(all.end(), args.begin(), args.end());
    Outcome refused = publish(all);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("is not published"), std::string::npos) << refused.err;
  }
}

TEST_F(Publish, NewsIsSignedAsIsAndBadTextIsRefused) {
  // The CRLF line ends are deliberate: the published text must equal the input byte for byte,
  // because the signature covers exactly those bytes.
  const std::string news = "Winter event\r\nline two\r\nline three\r\nhttps://varnok.example/news/1\r\n";
  Outcome run = publish({"news", "--key", key, "--tree", tree, "--file", dir.write("news.txt", news)});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(readFile(tree + "/news.txt").value(), news);
  EXPECT_TRUE(verifies(tree + "/news.txt", tree + "/news.sig"));

  // An empty text, one with blank lines in the middle, and one with the single byte E9, which is
  // not valid UTF-8 when a newline follows it.
  const std::string bad[] = {"", "a\nb\n\n\nc\n", "Caf\xE9\nb\nc\nd\n"};
  for (const std::string& text : bad) {
    Outcome refused = publish({"news", "--key", key, "--tree", tree, "--file", dir.write("bad.txt", text)});
    EXPECT_EQ(refused.code, 1) << text;
  }
  // The good news published earlier must survive every refused attempt.
  EXPECT_EQ(readFile(tree + "/news.txt").value(), news);
}

TEST_F(Publish, BadArgumentsGiveUsage) {
  const std::vector<std::vector<std::string>> cases{
      {},
      {"unpublish"},
      {"keygen"},
      {"keygen", "--out"},
      {"keygen", "--out", "a", "--out", "b"},
      {"news", "--key", key, "--tree", tree, "--file", "x", "--colour", "red"},
      {"version", "--key", key, "--game", "g", "--version", "0", "--tree", tree},
      {"version", "--key", key, "--game", "g", "--version", "2147483648", "--tree", tree},
      {"base", "--key", key, "--game", "g", "--version", "-3", "--tree", tree},
      {"latest", "--key", key, "--tree", tree, "--game-version", "7x"},
      {"latest", "--key", key, "--tree", tree, "--game-version", "7", "--launcher", "f"},
      {"latest", "--key", key, "--tree", tree, "--game-version", "7", "--channel", "alpha"},
      {"base", "--key", key, "--game", "g", "--version", "3", "--tree", tree, "--delta-from", "2"},
      {"version", "--key", key, "--game", "g", "--version", "3", "--tree", tree, "--delta-from", "3"},
  };
  for (const auto& args : cases) {
    Outcome run = publish(args);
    EXPECT_EQ(run.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(run.err.find("usage: varnok-publish"), std::string::npos);
  }
  EXPECT_EQ(publish({"--help"}).code, 0);
  Outcome badKey = publish({"news", "--key", dir.write("not-a-key.pem", "hello"), "--tree", tree, "--file", "x"});
  EXPECT_EQ(badKey.code, 1);
  EXPECT_NE(badKey.err.find("not a private-key PEM"), std::string::npos) << badKey.err;
}
