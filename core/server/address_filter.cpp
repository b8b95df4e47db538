// Address and network parsing for the listen and allow options.
#include "core/server/address_filter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace veridan::server {
namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool IsMapped(const std::array<std::uint8_t, 16>& b) {
  return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), b.begin());
}

bool ParseNumber(std::string_view s, int lo, int hi, int& out) {
  if (s.empty() || s.size() > 5) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= lo && out <= hi;
}

}  // namespace

bool IpAddress::IsLoopback() const {
  if (v4) return bytes[12] == 127;
  static constexpr std::array<std::uint8_t, 16> kOne{0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == kOne;
}

bool IpAddress::IsUnspecified() const {
  if (v4) return bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 0;
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string IpAddress::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (v4) {
    ::inet_ntop(AF_INET, bytes.data() + 12, buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  }
  return buf;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string s(text);
  IpAddress a;
  in_addr v4{};
  if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes.begin());
    std::memcpy(a.bytes.data() + 12, &v4, 4);
    a.v4 = true;
    return a;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(a.bytes.data(), &v6, 16);
    a.v4 = IsMapped(a.bytes);
    return a;
  }
  return std::nullopt;
}

IpAddress FromSockaddr(const sockaddr_storage& sa) {
  IpAddress a;
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes.begin());
    std::memcpy(a.bytes.data() + 12, &in.sin_addr, 4);
    a.v4 = true;
  } else if (sa.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
    std::memcpy(a.bytes.data(), &in6.sin6_addr, 16);
    a.v4 = IsMapped(a.bytes);
  }
  return a;
}

sockaddr_storage ListenAddress::Sockaddr(socklen_t& len) const {
  sockaddr_storage sa{};
  if (address.v4) {
    auto& in = reinterpret_cast<sockaddr_in&>(sa);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<std::uint16_t>(port));
    std::memcpy(&in.sin_addr, address.bytes.data() + 12, 4);
    len = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(sa);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<std::uint16_t>(port));
    std::memcpy(&in6.sin6_addr, address.bytes.data(), 16);
    len = sizeof in6;
  }
  return sa;
}

std::string ListenAddress::Text() const {
  const std::string a = address.Text();
  return (address.v4 ? a : "[" + a + "]") + ":" + std::to_string(port);
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
  }
  ListenAddress out;
  const auto a = ParseIpAddress(host);
  if (!a || !ParseNumber(port, 0, 65535, out.port)) return std::nullopt;
  out.address = *a;
  return out;
}

bool Cidr::Contains(const IpAddress& a) const {
  int bits = prefixBits;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((a.bytes[i] & mask) != (network.bytes[i] & mask)) return false;
  }
  return true;
}

bool ParseCidrList(std::string_view text, std::vector<Cidr>& out, std::string& error) {
  std::vector<Cidr> list;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto slash = item.find('/');
    const auto a = ParseIpAddress(item.substr(0, slash));
    Cidr c;
    if (a) {
      c.network = *a;
      const int maxBits = a->v4 ? 32 : 128;
      int bits = maxBits;
      if (slash != std::string_view::npos && !ParseNumber(item.substr(slash + 1), 0, maxBits, bits))
        bits = -1;
      c.prefixBits = bits < 0 ? -1 : (a->v4 ? 96 + bits : bits);
    }
    if (!a || c.prefixBits < 0) {
      error = "\"" + std::string(item.substr(0, 60)) + "\" is not an address or ADDRESS/BITS";
      return false;
    }
    IpAddress masked = c.network;
    for (int i = 0; i < 16; ++i) {
      const int bits = std::clamp(c.prefixBits - 8 * i, 0, 8);
      masked.bytes[i] &= static_cast<std::uint8_t>(0xFF << (8 - bits));
    }
    if (masked.bytes != c.network.bytes) {
      error = "\"" + std::string(item) + "\" has host bits set; the network is " + masked.Text() +
              "/" + std::to_string(c.network.v4 ? c.prefixBits - 96 : c.prefixBits);
      return false;
    }
    list.push_back(c);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  out = std::move(list);
  return true;
}

bool PeerAllowed(const IpAddress& peer, const std::vector<Cidr>& allowed, bool loopbackAlways) {
  if (loopbackAlways && peer.IsLoopback()) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const Cidr& c) { return c.Contains(peer); });
}

}  // namespace veridan::server
