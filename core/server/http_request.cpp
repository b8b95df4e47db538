// Reading one request head and body within the bounds.
#include "core/server/http_request.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace veridan::server {
namespace {

using common::TrimBlanks;

bool IsTokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar);
}

// Visible ASCII, blanks and tabs; anything else in a head line is refused.
bool IsFieldText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u < 0x7F);
  });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

ParseResult Bad(std::string why) {
  return {ParseStatus::kBad, 0, std::move(why)};
}

bool ParseRequestLine(std::string_view line, Request& out, std::string& why) {
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    why = "the request line is not METHOD TARGET VERSION";
    return false;
  }
  const auto method = line.substr(0, sp1);
  auto target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const auto version = line.substr(sp2 + 1);
  if (!IsToken(method)) {
    why = "the method is not a word";
    return false;
  }
  if (target.empty() || target.front() != '/' || !IsFieldText(target) ||
      target.find('\t') != std::string_view::npos) {
    why = "the target is not a path";
    return false;
  }
  if (version == "HTTP/1.1") {
    out.minorVersion = 1;
  } else if (version == "HTTP/1.0") {
    out.minorVersion = 0;
  } else {
    why = "the version is not HTTP/1.0 or HTTP/1.1";
    return false;
  }
  if (const auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  out.method.assign(method);
  out.target.assign(target);
  return true;
}

// The Connection header's tokens: keep-alive asks for it, close refuses it.
void ReadConnection(std::string_view value, bool& keepAlive, bool& close) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    const auto token = TrimBlanks(value.substr(0, comma));
    if (EqualsNoCase(token, "keep-alive")) keepAlive = true;
    if (EqualsNoCase(token, "close")) close = true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

ParseResult ParseRequest(std::string_view in, const RequestLimits& limits, Request& out) {
  out = Request{};
  std::size_t at = 0;
  // Blank lines before a request are passed over, as after the client's settings body.
  for (std::size_t blanks = 0;; ++blanks) {
    if (at < in.size() && in[at] == '\n') {
      ++at;
    } else if (at + 1 < in.size() && in[at] == '\r' && in[at + 1] == '\n') {
      at += 2;
    } else if (at + 1 == in.size() && in[at] == '\r') {
      return {ParseStatus::kIncomplete, 0, {}};
    } else {
      break;
    }
    if (blanks >= limits.maxLeadingBlankLines) return Bad("too many blank lines");
  }
  const std::size_t start = at;

  bool haveRequestLine = false, keepAlive = false, close = false, haveLength = false;
  std::size_t lines = 0, contentLength = 0;
  for (;;) {
    const std::size_t headSoFar = at - start;
    // The most this line may take, its line end included.
    const std::size_t allowed = haveRequestLine
                                    ? limits.maxHeadBytes - std::min(limits.maxHeadBytes, headSoFar)
                                    : limits.maxRequestLine + 2;
    const std::size_t avail = in.size() - at;
    const void* nl = std::memchr(in.data() + at, '\n', std::min(avail, allowed));
    if (nl == nullptr) {
      if (avail < allowed) return {ParseStatus::kIncomplete, 0, {}};
      if (!haveRequestLine)
        return Bad("request line longer than " + std::to_string(limits.maxRequestLine) + " bytes");
      return Bad("request head longer than " + std::to_string(limits.maxHeadBytes) + " bytes");
    }
    const std::size_t end = static_cast<const char*>(nl) - in.data();
    std::string_view line = in.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (!haveRequestLine) {
      if (line.size() > limits.maxRequestLine)
        return Bad("request line longer than " + std::to_string(limits.maxRequestLine) + " bytes");
      std::string why;
      if (!ParseRequestLine(line, out, why)) return Bad(why);
      haveRequestLine = true;
      continue;
    }
    if (line.empty()) break;
    if (++lines > limits.maxHeaderLines)
      return Bad("more than " + std::to_string(limits.maxHeaderLines) + " header lines");
    if (line.front() == ' ' || line.front() == '\t') return Bad("folded header line");
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
      return Bad("header line without a name and a colon");
    const auto name = line.substr(0, colon);
    const auto value = TrimBlanks(line.substr(colon + 1));
    if (!IsFieldText(value)) return Bad("control character in a header");
    if (EqualsNoCase(name, "Content-Length")) {
      if (value.empty() || value.size() > 9 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Bad("Content-Length is not a number");
      const std::size_t n = std::stoul(std::string(value));
      if (haveLength && n != contentLength) return Bad("two different Content-Length headers");
      haveLength = true;
      contentLength = n;
      if (n > limits.maxBody)
        return Bad("body longer than " + std::to_string(limits.maxBody) + " bytes");
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      return Bad("Transfer-Encoding is not accepted; send Content-Length");
    } else if (EqualsNoCase(name, "Connection")) {
      ReadConnection(value, keepAlive, close);
    }
  }
  if (in.size() - at < contentLength) return {ParseStatus::kIncomplete, 0, {}};
  out.body.assign(in.substr(at, contentLength));
  out.keepAlive = keepAlive && !close;
  return {ParseStatus::kComplete, at + contentLength, {}};
}

}  // namespace veridan::server
