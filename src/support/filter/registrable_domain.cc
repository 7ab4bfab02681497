#include "support/filter/registrable_domain.h"

#include <libpsl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorn::filter {
namespace {

bool is_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && host.back() >= '0' && host.back() <= '9' &&
         std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// A lookup in the list costs about a microsecond, and a page asks about the
// same few hosts over and over: remember the last answers, per thread.
struct CacheEntry {
  uint8_t size = 0;    // of the host; 0 when unused
  uint8_t offset = 0;  // where its registrable domain starts
  char host[62];
};
constexpr size_t kCacheEntries = 256;
constexpr size_t kMaxCachedHost = sizeof(CacheEntry::host);

size_t cache_slot(std::string_view host) {
  uint32_t h = 2166136261u;
  for (char c : host) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h % kCacheEntries;
}

// Where the registrable domain starts in `host`, by the list itself.
size_t lookup(std::string_view host) {
  constexpr size_t kMaxHost = 255;  // no DNS name is longer; anything longer is compared whole
  if (host.size() > kMaxHost) return 0;
  static const psl_ctx_t* const psl = psl_builtin();
  if (psl == nullptr) return 0;
  char buffer[kMaxHost + 1];
  std::memcpy(buffer, host.data(), host.size());
  buffer[host.size()] = '\0';
  const char* found = psl_registrable_domain(psl, buffer);
  return found == nullptr ? 0 : static_cast<size_t>(found - buffer);
}

}  // namespace

std::string_view registrable_domain(std::string_view host) {
  if (host.empty() || is_ip_address(host)) return host;
  if (host.size() > kMaxCachedHost) return host.substr(lookup(host));
  thread_local CacheEntry cache[kCacheEntries];
  CacheEntry& e = cache[cache_slot(host)];
  if (e.size != host.size() || std::memcmp(e.host, host.data(), host.size()) != 0) {
    e.size = static_cast<uint8_t>(host.size());
    e.offset = static_cast<uint8_t>(lookup(host));
    std::memcpy(e.host, host.data(), host.size());
  }
  return host.substr(e.offset);
}

}  // namespace vorn::filter
