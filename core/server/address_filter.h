// Where the server listens and whom it answers: "ADDR:PORT" / "[V6ADDR]:PORT" and CIDR lists.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veridan::server {

// An IPv4 or IPv6 address; IPv4 is kept as the IPv4-mapped IPv6 form so one comparison serves
// both families of a dual-stack socket.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
  bool IsLoopback() const;
  bool IsUnspecified() const;
  std::string Text() const;
};

std::optional<IpAddress> ParseIpAddress(std::string_view text);
IpAddress FromSockaddr(const sockaddr_storage& sa);

struct ListenAddress {
  IpAddress address;
  int port = 0;
  sockaddr_storage Sockaddr(socklen_t& len) const;
  std::string Text() const;  // "127.0.0.1:5000", "[::1]:5000"
};
// "ADDR:PORT" or "[V6ADDR]:PORT", port 0..65535 in digits; nullopt otherwise.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

struct Cidr {
  IpAddress network;
  int prefixBits = 0;  // of the 128-bit form
  bool Contains(const IpAddress& a) const;
};

// "192.168.1.0/24,10.0.0.5,fd00::/8": a bare address is one host. Returns false with `error`
// naming the part that does not read; host bits set under the prefix are refused, since they
// usually mean a mistyped network.
bool ParseCidrList(std::string_view text, std::vector<Cidr>& out, std::string& error);

// Peers inside one of `allowed` are answered, and loopback ones unless `loopbackAlways` is off.
bool PeerAllowed(const IpAddress& peer, const std::vector<Cidr>& allowed,
                 bool loopbackAlways = true);

}  // namespace veridan::server
