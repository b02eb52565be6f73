#include "net/transfer_pool.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "base/files.h"
#include "base/unique_fd.h"
#include "net/curl_handle.h"
#include "net/transfer_budget.h"
#include "net/transfer_parts.h"

namespace varnok::net {
namespace {

using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string hexOf(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0x0F];
  }
  return hex;
}

// The first `length` bytes of the open file into the digest: the part a resumed transfer appends
// to. False on a read error.
bool digestPrefix(int fd, std::int64_t length, EVP_MD_CTX* digest) {
  std::string buffer(65536, '\0');
  std::int64_t done = 0;
  while (done < length) {
    size_t want = static_cast<size_t>(std::min<std::int64_t>(length - done, static_cast<std::int64_t>(buffer.size())));
    ssize_t n = ::pread(fd, buffer.data(), want, done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;  // a shorter file: its digest will not match
    EVP_DigestUpdate(digest, buffer.data(), static_cast<size_t>(n));
    done += n;
  }
  return true;
}

}  // namespace

struct TransferPool::Transfer {
  std::uint64_t id = 0;
  CURL* handle = nullptr;
  PooledRequest request;
  detail::TransferProgress progress;
  detail::AnswerCheck check;
  base::UniqueFd fd;
  std::string body;
  Digest digest{nullptr, EVP_MD_CTX_free};
  TransferBudget* budget = nullptr;
  bool paused = false;  // waiting for the budget
  int writeError = 0;
};

struct TransferPool::State {
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  std::string caFile = extraCaFile();  // the trust of every handle of this pool
  TransferBudget budget;
  std::vector<CURL*> idle;  // handles kept for the next transfers
  std::map<std::uint64_t, std::unique_ptr<Transfer>> active;
  std::vector<PooledResult> ended;
  std::uint64_t lastId = 0;
};

namespace {

size_t onBody(char* data, size_t size, size_t count, void* transferData) {
  auto& t = *static_cast<TransferPool::Transfer*>(transferData);
  size_t bytes = size * count;
  if (!t.budget->available(base::files::monotonicMs())) {
    t.paused = true;  // libcurl keeps these bytes and hands them over again after the pause
    return CURL_WRITEFUNC_PAUSE;
  }
  size_t allowed = detail::admitBody(t.check, bytes);
  if (allowed > 0) {
    if (t.request.toMemory) {
      t.body.append(data, allowed);
    } else if (!base::files::writeAll(t.fd.get(), data, allowed)) {
      t.writeError = errno;  // disk full, quota: the transfer fails
      return 0;
    }
    EVP_DigestUpdate(t.digest.get(), data, allowed);
  }
  t.check.written += static_cast<std::int64_t>(allowed);
  t.budget->spend(static_cast<std::int64_t>(bytes));
  return allowed == bytes ? bytes : 0;
}

}  // namespace

TransferPool::TransferPool(std::size_t maxTransfers) : maxTransfers_(maxTransfers), state_(new State) {
  state_->multi = curl_multi_init();
  state_->share = curl_share_init();
  if (state_->multi) {
    curl_multi_setopt(state_->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(state_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(maxTransfers));
    curl_multi_setopt(state_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(maxTransfers));
  }
  if (state_->share) {
    // One thread drives every handle: no locks needed.
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
}

TransferPool::~TransferPool() {
  for (auto& [id, t] : state_->active) {
    curl_multi_remove_handle(state_->multi, t->handle);
    curl_easy_cleanup(t->handle);
  }
  state_->active.clear();
  for (CURL* h : state_->idle) curl_easy_cleanup(h);
  if (state_->share) curl_share_cleanup(state_->share);
  if (state_->multi) curl_multi_cleanup(state_->multi);
}

std::size_t TransferPool::active() const { return state_->active.size(); }

std::uint64_t TransferPool::start(PooledRequest request) {
  State& s = *state_;
  auto t = std::make_unique<Transfer>();
  t->id = ++s.lastId;
  t->request = std::move(request);
  t->budget = &s.budget;
  const PooledRequest& r = t->request;
  const std::uint64_t id = t->id;
  auto endNow = [&](TransferResult result, int error) {
    PooledResult ended;
    ended.id = id;
    ended.result = result;
    ended.error = error;
    s.ended.push_back(std::move(ended));
    return id;
  };

  const std::int64_t resumeOffset = r.toMemory ? 0 : std::max<std::int64_t>(0, r.resumeOffset);
  t->digest.reset(EVP_MD_CTX_new());
  if (!t->digest || EVP_DigestInit_ex(t->digest.get(), EVP_sha256(), nullptr) != 1 || !s.multi)
    return endNow(TransferResult::Failed, 0);
  if (r.toMemory) {
    t->body.reserve(static_cast<size_t>(std::max<std::int64_t>(0, r.maxSize)));
  } else {
    // As downloadToFile: a resume appends only to the regular file itself (read too, for the
    // digest of the part already there); a fresh start removes whatever stands at the name.
    if (resumeOffset > 0)
      t->fd.reset(base::files::openRegularFile(r.folder, r.name, O_RDWR | O_APPEND | O_NOFOLLOW));
    else if (::unlinkat(r.folder, r.name.c_str(), 0) == 0 || errno == ENOENT)
      t->fd.reset(::openat(r.folder, r.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!t->fd.valid()) return endNow(TransferResult::FileError, errno);
    if (resumeOffset > 0 && !digestPrefix(t->fd.get(), resumeOffset, t->digest.get()))
      return endNow(TransferResult::FileError, errno);
  }

  CURL* h = nullptr;
  if (!s.idle.empty()) {
    h = s.idle.back();
    s.idle.pop_back();
    curl_easy_reset(h);  // keeps nothing of the last transfer but what libcurl caches
  } else {
    h = curl_easy_init();
    if (!h) return endNow(TransferResult::Failed, 0);
  }
  t->handle = h;
  detail::applySharedOptions(h, &s.caFile);
  if (s.share) curl_easy_setopt(h, CURLOPT_SHARE, s.share);
  // Streams of one HTTP/2 connection where the server offers it; a new transfer waits to learn
  // that before it opens a connection of its own.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(h, CURLOPT_PRIVATE, t.get());

  t->progress.fileCounter = r.fileCounter;
  t->progress.aggregateCounter = r.aggregateCounter;
  t->progress.resumeOffset = resumeOffset;
  detail::startProgress(t->progress, r.options);
  t->check.handle = h;
  t->check.expectedStatus = resumeOffset > 0 ? 206 : 200;
  t->check.resumeOffset = resumeOffset;
  t->check.maxFileSize = r.maxSize;
  detail::applyTransferOptions(h, r.url, t->progress, r.options.timings);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, detail::onAnswerHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t->check);
  if (resumeOffset > 0) curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset));

  // The cap asked at this transfer's start holds for all of them from now on.
  s.budget.setRate(r.options.maxBytesPerSecond, base::files::monotonicMs());
  if (curl_multi_add_handle(s.multi, h) != CURLM_OK) {
    s.idle.push_back(h);
    return endNow(TransferResult::Failed, 0);
  }
  s.active.emplace(id, std::move(t));
  return id;
}

void TransferPool::finish(Transfer& t, TransferResult result) {
  State& s = *state_;
  PooledResult ended;
  ended.id = t.id;
  ended.result = result;
  ended.error = t.writeError;
  if (result == TransferResult::Ok) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(t.digest.get(), digest, &length) == 1) ended.sha256 = hexOf(digest, length);
    ended.body = std::move(t.body);
  }
  curl_multi_remove_handle(s.multi, t.handle);
  if (s.idle.size() < maxTransfers_) s.idle.push_back(t.handle);
  else curl_easy_cleanup(t.handle);
  s.ended.push_back(std::move(ended));
  s.active.erase(t.id);  // last: `t` goes with it
}

std::vector<PooledResult> TransferPool::run(int timeoutMs) {
  State& s = *state_;
  const std::int64_t deadline = base::files::monotonicMs() + timeoutMs;
  for (;;) {
    std::int64_t now = base::files::monotonicMs();
    // A transfer waiting for the budget gets no progress calls: its cancel token is read here.
    std::vector<Transfer*> cancelled;
    bool anyPaused = false;
    for (auto& [id, t] : s.active) {
      if (!t->paused) continue;
      if (t->request.options.cancel && t->request.options.cancel->load()) cancelled.push_back(t.get());
      else anyPaused = true;
    }
    for (Transfer* t : cancelled) {
      t->progress.cancelled = true;
      finish(*t, TransferResult::Cancelled);
    }
    if (anyPaused && s.budget.available(now)) {
      for (auto& [id, t] : s.active) {
        if (!t->paused) continue;
        t->paused = false;
        t->progress.lastProgressAt = now;  // waiting for the budget is no stall
        curl_easy_pause(t->handle, CURLPAUSE_CONT);  // may deliver bytes, or pause it again
      }
    }
    int running = 0;
    curl_multi_perform(s.multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(s.multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      if (!t) continue;
      long status = 0;
      curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
      finish(*t, detail::resultOf(message->data.result, t->check, status, t->progress));
    }
    if (!s.ended.empty() || s.active.empty()) return std::exchange(s.ended, {});
    now = base::files::monotonicMs();
    std::int64_t wait = deadline - now;
    if (wait <= 0) return {};
    anyPaused = false;
    for (auto& [id, t] : s.active) anyPaused = anyPaused || t->paused;
    if (anyPaused) wait = std::min(wait, s.budget.waitMs(now));
    curl_multi_poll(s.multi, nullptr, 0, static_cast<int>(std::max<std::int64_t>(1, wait)), nullptr);
  }
}

}  // namespace varnok::net
