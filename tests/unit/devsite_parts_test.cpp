// The stand-in site's command line, accounts file and password hashes, and the program itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "devsite/accounts.h"
#include "devsite/site_crypto.h"
#include "devsite/site_options.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace varnok::devsite {
namespace {

TEST(DevSiteParts, PasswordHashes) {
  // The iteration count is part of the stored string, which is why verifyPassword takes no count
  // of its own.
  std::string hash = hashPassword("north-star", 1000);
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$1000$", 0), 0u);
  EXPECT_NE(hash, hashPassword("north-star", 1000));  // salted
  EXPECT_TRUE(verifyPassword("north-star", hash));
  EXPECT_FALSE(verifyPassword("north-stars", hash));
  EXPECT_FALSE(verifyPassword("", hash));
  // Without its last two characters the digest is only a prefix of the right one, and a prefix
  // must not match.
  std::string cut = hash.substr(0, hash.size() - 2);
  // The others are a plain password, a zero count, a count that is no number and an unknown
  // scheme.
  for (const std::string& stored : {std::string("north-star"), cut, std::string("pbkdf2-sha256$0$00$00"),
                                    std::string("pbkdf2-sha256$x$00$00"), std::string("md5$1$00$00")})
    EXPECT_FALSE(verifyPassword("north-star", stored)) << stored;
}

TEST(DevSiteParts, AccountsFileRefusesPlainPasswordsAndRepeats) {
  AccountBook book;
  std::string error;
  EXPECT_FALSE(book.load(R"([{"username":"mira","password":"north-star"}])", error));
  // The message has to name the program's hash-password command, so the reader learns how to make
  // a valid entry.
  EXPECT_NE(error.find("hash-password"), std::string::npos) << error;
  std::string hash = hashPassword("pw", 1000);
  // The hash is spliced between raw string literals. Both entries are valid alone; only the
  // repeated username is at fault.
  EXPECT_FALSE(book.load(R"([{"username":"a","password":")" + hash + R"("},{"username":"a","password":")" + hash +
                             R"("}])",
                         error));
  // The top level must be an array, so an empty object is refused.
  EXPECT_FALSE(book.load("{}", error));
  ASSERT_TRUE(book.load(R"([{"username":"a","password":")" + hash + R"(","coins":"many"}])", error)) << error;
  // The ASSERT ends the test before the next line could dereference a null pointer.
  ASSERT_NE(book.signIn("a", "pw"), nullptr);
  EXPECT_EQ(book.signIn("a", "pw")->coins, 0);  // a member of the wrong type reads as its default
  EXPECT_EQ(book.signIn("a", "PW"), nullptr);
  EXPECT_EQ(book.signIn("b", "pw"), nullptr);
}

TEST(DevSiteParts, CommandLine) {
  SiteOptions options;
  std::string error;
  // Port 0 is valid and asks the system for a free port. The value of --hold-hours arrives in
  // guestHours, and --no-guests takes no value.
  ASSERT_TRUE(parseSiteOptions({"--cert", "c.pem", "--key", "k.pem", "--port", "0", "--hold-hours", "3",
                                "--no-guests"},
                               options, error))
      << error;
  EXPECT_EQ(options.host, "127.0.0.1");
  EXPECT_EQ(options.guestHours, 3);
  EXPECT_FALSE(options.guests);
  EXPECT_EQ(options.feedsDir, defaultFeedsDir());

  for (const char* host : {"::1", "localhost", "127.0.0.2"}) {
    SiteOptions o;
    EXPECT_TRUE(parseSiteOptions({"--cert", "c", "--key", "k", "--host", host}, o, error)) << host;
  }
  // Wildcard and LAN addresses would expose the site beyond this machine. The rest are a port
  // above 65535, zero hours, an unknown option, an option without its value and a missing
  // certificate.
  const std::vector<std::vector<std::string>> refused = {
      {"--cert", "c", "--key", "k", "--host", "0.0.0.0"},
      {"--cert", "c", "--key", "k", "--host", "192.168.1.20"},
      {"--cert", "c", "--key", "k", "--host", "::"},
      {"--cert", "c", "--key", "k", "--port", "70000"},
      {"--cert", "c", "--key", "k", "--hold-hours", "0"},
      {"--cert", "c", "--key", "k", "--frobnicate", "1"},
      {"--cert", "c", "--key"},
      {"--key", "k"},
  };
  for (const auto& args : refused) {
    // A fresh object per case keeps values parsed earlier from filling a gap.
    SiteOptions o;
    EXPECT_FALSE(parseSiteOptions(args, o, error)) << args.back();
  }
}

// Runs the program with its output on a pipe; the pid goes to `pid`.
FILE* startProgram(const std::vector<std::string>& args, pid_t& pid) {
  int fds[2];
  if (::pipe(fds) != 0) return nullptr;
  pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // The pointers refer to the strings in args, which the forked child has its own copy of; execv
    // needs the closing null.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent closed its write end above, so the reader sees end of file once the child exits.
  // The FILE now owns the read end.
  return ::fdopen(fds[0], "r");
}

TEST(DevSiteProgram, PrintsItsAddressAndStopsOnSigterm) {
  const test::TestCerts& certs = test::testCerts();
  pid_t pid = -1;
  FILE* out = startProgram({VARNOK_DEVSITE_EXE, "--cert", certs.serverCertFile, "--key", certs.serverKeyFile,
                            "--port", "0"},
                           pid);
  ASSERT_NE(out, nullptr);
  char line[256] = {};
  // Reading blocks until the address is printed, so no sleep is needed before the signal.
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::string first = line;
  EXPECT_EQ(first.rfind("listening on https://127.0.0.1:", 0), 0u) << first;
  // Port 0 was requested, so the number after the last colon must be the port really bound.
  EXPECT_GT(std::stoi(first.substr(first.rfind(':') + 1)), 0);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A process killed by the signal's default action would fail WIFEXITED; the program has to catch
  // it and return 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::fclose(out);
}

TEST(DevSiteProgram, HashPasswordReadsStandardInput) {
  test::TempDir dir;
  // The input ends in a newline, yet the hash must match the password without it.
  std::string input = dir.write("pw", "north-star\n");
  std::string command = std::string(VARNOK_DEVSITE_EXE) + " hash-password < " + input;
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_EQ(::pclose(out), 0);
  std::string hash = line;
  ASSERT_FALSE(hash.empty());
  // fgets keeps the newline that ends the printed hash. The check above matters, as pop_back on an
  // empty string is undefined.
  hash.pop_back();
  EXPECT_TRUE(verifyPassword("north-star", hash)) << hash;
}

}  // namespace
}  // namespace varnok::devsite
