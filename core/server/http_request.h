// Requests of the spectrometer server: one HTTP/1.x request read from the bytes a connection
// has received, within fixed bounds. The program's client ends its lines with a bare LF, so LF
// and CR LF are both line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veridan::server {

struct RequestLimits {
  std::size_t maxRequestLine = 1024;  // method, target and version
  std::size_t maxHeadBytes = 8192;    // request line and header lines together
  std::size_t maxHeaderLines = 32;
  std::size_t maxBody = 1024;  // the settings body is some 70 bytes
  std::size_t maxLeadingBlankLines = 8;
};

struct Request {
  std::string method;
  std::string target;  // path only; a query is cut off
  int minorVersion = 1;
  bool keepAlive = false;  // only when the client asked for it
  std::string body;
};

enum class ParseStatus { kIncomplete, kComplete, kBad };

struct ParseResult {
  ParseStatus status = ParseStatus::kIncomplete;
  std::size_t used = 0;  // bytes of `in` the request took (leading blank lines included)
  std::string error;     // why a request is bad, for the reply and the log
};

// Reads the request at the start of `in`. Incomplete means "wait for more bytes"; a request
// that breaks a bound is bad as soon as the bound is passed, not when the request ends.
ParseResult ParseRequest(std::string_view in, const RequestLimits& limits, Request& out);

}  // namespace veridan::server
