// The server's request reader, reply texts, settings check and address filters. Replies are
// read back with the program's own client functions, which follow the protocol's key rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/net/protocol.h"
#include "core/server/address_filter.h"
#include "core/server/http_request.h"
#include "core/server/replies.h"

namespace veridan::server {
namespace {

// Tests the server's text handling without any socket. ParseRequest is given bytes and returns a
// status, the bytes used and an error text while filling a Request; the reply builders are
// compared with exact text or read back through the `net` client functions. The settings and
// address tests run tables of good and bad input through the parsers, checking the parsed result
// or the error text.
TEST(ServerRequest, TheClientsOwnRequestsReadWhole) {
  // The values stand in the order int_time, x_timing, x_smooth, scans_to_avg, as the PUT row's
  // body shows. The last row of the table adds CRLF line ends and a query string, which is cut
  // from the target.
  net::Parameters p{37, 2, 1, 4};
  struct Case {
    std::string bytes, method, target, body;
  } cases[] = {
      {net::DeviceListRequest(), "GET", "/spectrometers", ""},
      {net::ConfigRequest("0001"), "GET", "/spectrometers/0001/config", ""},
      {net::SpectrumRequest("0001"), "GET", "/spectrometers/0001/spectrum", ""},
      {net::SetParametersRequest("0001", p), "PUT", "/spectrometers/0001/config",
       R"({"int_time":37,"x_timing":2,"x_smooth":1,"scans_to_avg":4})"},
      {"GET /spectrometers?x=1 HTTP/1.0\r\nHost: a\r\n\r\n", "GET", "/spectrometers", ""},
  };
  for (const auto& c : cases) {
    Request r;
    const auto res = ParseRequest(c.bytes, {}, r);
    ASSERT_EQ(res.status, ParseStatus::kComplete) << c.bytes << res.error;
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.body, c.body);
    EXPECT_FALSE(r.keepAlive) << "the protocol closes after each reply unless asked";
  }
  // The PUT's trailing blank lines are left over, and pass as blank lines before a next request.
  const std::string put = net::SetParametersRequest("0001", p);
  Request r;
  const auto res = ParseRequest(put, {}, r);
  // `used` ends with the body that Content-Length announces, so these three bytes stay in the
  // buffer. Were they taken for a request line, the next request on a kept connection would fail.
  EXPECT_EQ(put.substr(res.used), "\r\n\n");
  const std::string next = put.substr(res.used) + net::DeviceListRequest();
  EXPECT_EQ(ParseRequest(next, {}, r).status, ParseStatus::kComplete);
  EXPECT_EQ(r.target, "/spectrometers");
}

// Header names and values match in either letter case and the space after the colon is optional.
// When both words are given, close wins; a word such as upgrade leaves the default, which is to
// close.
TEST(ServerRequest, KeepAliveOnlyWhenAsked) {
  struct Case {
    const char* headers;
    bool keep;
  } cases[] = {{"", false},
               {"Connection: keep-alive\n", true},
               {"connection:Keep-Alive\n", true},
               {"Connection: keep-alive, close\n", false},
               {"Connection: close\n", false},
               {"Connection: upgrade\n", false}};
  for (const auto& c : cases) {
    Request r;
    const std::string bytes = std::string("GET / HTTP/1.1\n") + c.headers + "\n";
    ASSERT_EQ(ParseRequest(bytes, {}, r).status, ParseStatus::kComplete) << c.headers;
    EXPECT_EQ(r.keepAlive, c.keep) << c.headers;
  }
}

// Incomplete means that more bytes may still make a valid request, so none of these may be
// reported as bad. The last one has 2 of its 4 body bytes.
TEST(ServerRequest, IncompleteUntilTheHeadAndBodyAreIn) {
  for (const char* partial :
       {"", "\r", "GET /spectrometers HTTP/1.1", "GET / HTTP/1.1\n", "GET / HTTP/1.1\r\nA: b\r\n",
        "PUT / HTTP/1.1\nContent-Length: 4\n\nab"}) {
    Request r;
    EXPECT_EQ(ParseRequest(partial, {}, r).status, ParseStatus::kIncomplete) << partial;
  }
}

TEST(ServerRequest, BadRequestsSayWhy) {
  // 1105 bytes without a line end already exceed 1024, so the request is refused at once instead
  // of waiting for the rest.
  const std::string longLine = "GET /" + std::string(1100, 'a');  // no line end yet
  // Here the first line is complete and the head is too long: 15 + 9000 bytes against 8192.
  const std::string longHead = "GET / HTTP/1.1\n" + std::string(9000, 'a');
  const std::string manyLines = [] {
    std::string s = "GET / HTTP/1.1\n";
    // 40 lines of 7 bytes are only 280 bytes, so it is the limit of 32 lines that refuses this
    // one, not the size of the head.
    for (int i = 0; i < 40; ++i) s += "X-A: b\n";
    return s + "\n";
  }();
  // `why` is a fragment the error text must contain. In the row with the zero byte an explicit
  // length is given, because a string built from the bare literal would end at that byte. A length
  // of 1025 is one above the body limit, while 99999999999 is reported as no number at all.
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"GARBAGE\n\n", "METHOD TARGET VERSION"},
      {"GET  / HTTP/1.1\n\n", "METHOD TARGET VERSION"},
      {"GET spectrometers HTTP/1.1\n\n", "not a path"},
      {"GET / HTTP/2.0\n\n", "version"},
      {"G(T / HTTP/1.1\n\n", "method"},
      {"GET / HTTP/1.1\nNo colon here\n\n", "colon"},
      {"GET / HTTP/1.1\nA : b\n\n", "colon"},
      {"GET / HTTP/1.1\nA: b\n c\n\n", "folded"},
      {"GET / HTTP/1.1\nA: b\x01\n\n", "control"},
      {std::string("GET /\0 HTTP/1.1\n\n", 18), "not a path"},
      {"PUT / HTTP/1.1\nContent-Length: -1\n\n", "not a number"},
      {"PUT / HTTP/1.1\nContent-Length: 12x\n\n", "not a number"},
      {"PUT / HTTP/1.1\nContent-Length: 1\nContent-Length: 2\n\nab", "two different"},
      {"PUT / HTTP/1.1\nContent-Length: 1025\n\n", "body longer than 1024"},
      {"PUT / HTTP/1.1\nContent-Length: 99999999999\n\n", "not a number"},
      {"PUT / HTTP/1.1\nTransfer-Encoding: chunked\n\n", "Transfer-Encoding"},
      {std::string(20, '\n') + "GET / HTTP/1.1\n\n", "blank lines"},
      {longLine, "request line longer than 1024"},
      {longHead, "head longer than 8192"},
      {manyLines, "more than 32 header lines"},
  };
  for (const auto& c : cases) {
    Request r;
    const auto res = ParseRequest(c.bytes, {}, r);
    EXPECT_EQ(res.status, ParseStatus::kBad) << c.bytes.substr(0, 60);
    EXPECT_NE(res.error.find(c.why), std::string::npos) << c.why << " / " << res.error;
  }
}

TEST(ServerRequest, BoundsHoldAtTheirEdge) {
  const RequestLimits limits;
  // "GET /aaa HTTP/1.1" exactly at the line limit reads; one more byte does not.
  const std::size_t fixed = std::string("GET / HTTP/1.1").size();
  for (std::size_t extra : {limits.maxRequestLine - fixed, limits.maxRequestLine - fixed + 1}) {
    const std::string bytes = "GET /" + std::string(extra, 'a') + " HTTP/1.1\r\n\r\n";
    Request r;
    const auto res = ParseRequest(bytes, limits, r);
    EXPECT_EQ(res.status,
              extra == limits.maxRequestLine - fixed ? ParseStatus::kComplete : ParseStatus::kBad);
  }
  // A body of exactly the limit is accepted; the table above has the length one byte over it.
  const std::string body(limits.maxBody, 'x');
  Request r;
  EXPECT_EQ(
      ParseRequest("PUT / HTTP/1.1\nContent-Length: " + std::to_string(body.size()) + "\n\n" + body,
                   limits, r)
          .status,
      ParseStatus::kComplete);
  EXPECT_EQ(r.body.size(), limits.maxBody);
}

TEST(ServerReplies, TheClientReadsIdsCoefficientsAndWholeSpectra) {
  const std::vector<std::string> ids{"0001", "0002"};
  const std::string list = DeviceListBody(ids);
  EXPECT_EQ(net::ReadDeviceId(list), "0001");
  // The text is compared whole, so a change of spacing or line breaks in the list fails here.
  EXPECT_EQ(list, "{\n  \"device_ids\": [\n    \"0001\",\n    \"0002\"\n  ]\n}");

  // Coefficients as a unit keeps them; a large exponent has no '+', which some readers of
  // the protocol would not take as part of the number.
  const std::array<double, 4> c{0.602, -4e-05, 351.0, 2.5e+21};
  const std::string config = ConfigBody(c, {37, 2, 1, 4});
  // Numbers are written in short form: 351.0 becomes 351 and 2.5e+21 becomes 2.5e21.
  EXPECT_EQ(config,
            "{\"coeffs\":[0.602,-4e-05,351,2.5e21],\"int_time\":37,\"x_timing\":2,"
            "\"x_smooth\":1,\"scans_to_avg\":4}");
  const auto read = net::ReadCoefficients(config);
  ASSERT_TRUE(read);
  // The short form must lose nothing: each coefficient reads back as the same double.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ((*read)[i], c[i]) << i;
  EXPECT_FALSE(net::HasKey(config, "data"));

  // Three values more than a reply carries. Only the first 2048 are sent, so the last one read
  // back is 1000 + 4 * 2047 = 9188.
  std::vector<float> v(2051);
  for (int i = 0; i < 2051; ++i) v[i] = 1000.0f + 4.0f * i;
  v[0] = 12.5f;          // rounds away from zero, to 13
  v[1] = -3.4f;          // to -3
  v[2] = std::nanf("");  // not a count: 0
  const std::string spectrum = SpectrumBody(v, 7, 1767000000123);
  net::DataRead data;
  net::ReadData(spectrum, data);
  ASSERT_TRUE(data.complete) << "2048 values, list closed after the last";
  EXPECT_EQ(data.values[0], 13.0f);
  EXPECT_EQ(data.values[1], -3.0f);
  EXPECT_EQ(data.values[2], 0.0f);
  EXPECT_EQ(data.values[2047], 1000.0f + 4.0f * 2047);
  EXPECT_TRUE(net::HasKey(spectrum, "timestamp"));
  EXPECT_NE(spectrum.find(",\"frame\":7,\"timestamp\":1767000000123}"), std::string::npos);
  // Whole counts only: a reader that drops every character but digits reads the same value.
  const std::string list2048 = spectrum.substr(9, spectrum.find(']') - 9);
  // The list starts after the 9 characters of {"data":[ and runs to the closing bracket. The minus
  // sign is allowed because of the -3 above; a decimal point or an exponent would fail.
  EXPECT_EQ(list2048.find_first_not_of("0123456789,-"), std::string::npos);

  // A shape can shorten the list and leave out the timestamp.
  SpectrumShape shape;
  shape.timestamp = false;
  shape.values = 5;
  const std::string shortOne = SpectrumBody(v, 1, 2, shape);
  EXPECT_FALSE(net::HasKey(shortOne, "timestamp"));
  net::ReadData(shortOne, data);
  // `data` still held the 2048 values of the first read, so a count of 5 also shows that ReadData
  // starts afresh.
  EXPECT_EQ(data.count, 5u);
}

TEST(ServerReplies, OneConnectionHeader) {
  for (bool keep : {false, true}) {
    const std::string head = ReplyHead(200, 10288, keep);
    // Comparing the whole head means that a second Connection line, or another order of the lines,
    // would fail.
    EXPECT_EQ(head, std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: 10288\r\nConnection: ") +
                        (keep ? "keep-alive" : "close") + "\r\n\r\n");
  }
  // Extra header lines bring their own CRLF and go in after Connection, before the blank line that
  // ends the head.
  EXPECT_EQ(ReplyHead(405, 0, false, "Allow: GET\r\n"),
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\n"
            "Content-Length: 0\r\nConnection: close\r\nAllow: GET\r\n\r\n");
}

// A body may name some of the settings, and the others keep their values: int_time alone turns
// {100, 1, 0, 1} into {60000, 1, 0, 1}. One bad or unknown key refuses the whole body, so the
// valid int_time beside "path" must not be applied either.
TEST(ServerSettings, OnlyTheFourValuesInRange) {
  const UnitSettings before{100, 1, 0, 1};
  struct Case {
    const char* body;
    bool ok;
    // The refused rows expect `before` here. The largest unsigned 64-bit number is among them: it
    // must fail the range check and not wrap round to a small or negative value.
    UnitSettings after;
    const char* why;
  } cases[] = {
      {R"({"int_time":37,"x_timing":2,"x_smooth":1,"scans_to_avg":4})", true, {37, 2, 1, 4}, ""},
      {R"({"int_time":60000})", true, {60000, 1, 0, 1}, ""},
      {R"({"scans_to_avg":1000,"x_smooth":4,"x_timing":3})", true, {100, 3, 4, 1000}, ""},
      {R"({"int_time":0})", false, before, "int_time must be 1..60000"},
      {R"({"int_time":60001})", false, before, "int_time must be 1..60000"},
      {R"({"int_time":-5})", false, before, "1..60000"},
      {R"({"int_time":18446744073709551615})", false, before, "1..60000"},
      {R"({"int_time":37.5})", false, before, "whole number"},
      {R"({"int_time":"37"})", false, before, "whole number"},
      {R"({"int_time":true})", false, before, "whole number"},
      {R"({"x_timing":0})", false, before, "x_timing must be 1..3"},
      {R"({"x_smooth":5})", false, before, "x_smooth must be 0..4"},
      {R"({"scans_to_avg":0})", false, before, "scans_to_avg must be 1..1000"},
      {R"({"int_time":37,"path":"/etc/passwd"})", false, before, "unknown setting \"path\""},
      {R"({})", false, before, "names no setting"},
      {R"([37,2,1,4])", false, before, "not a JSON object"},
      {R"({"int_time":37)", false, before, "not a JSON object"},
      {"", false, before, "not a JSON object"},
  };
  for (const auto& c : cases) {
    // Every row starts from the same settings, so one row's result cannot carry over into the
    // next.
    UnitSettings s = before;
    std::string error;
    EXPECT_EQ(ParseSettingsBody(c.body, s, error), c.ok) << c.body;
    EXPECT_EQ(s, c.after) << c.body << " changed settings it should not have";
    // Accepted rows have an empty `why`, which is found in any string, so this line checks the
    // refused ones only.
    EXPECT_NE(error.find(c.why), std::string::npos) << c.body << ": " << error;
  }
}

// An IPv6 address needs brackets, since in "::1:5000" the port could not be told from the address;
// an IPv4 address must not have them. Host names are refused, and so is a port with a sign. Port 0
// is accepted and 65535 is the highest.
TEST(ServerAddresses, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
    bool loopback;
  } cases[] = {{"127.0.0.1:5000", true, "127.0.0.1:5000", true},
               {"0.0.0.0:8080", true, "0.0.0.0:8080", false},
               {"[::1]:0", true, "[::1]:0", true},
               {"[::]:5000", true, "[::]:5000", false},
               {"192.168.1.20:65535", true, "192.168.1.20:65535", false},
               {"127.0.0.1:65536", false, "", false},
               {"127.0.0.1", false, "", false},
               {"::1:5000", false, "", false},
               {"localhost:5000", false, "", false},
               {"127.0.0.1:+5", false, "", false},
               {"[127.0.0.1]:5", false, "", false}};
  for (const auto& c : cases) {
    const auto a = ParseListenAddress(c.text);
    // Stops before `a` is used if the parser disagrees with the table; refused rows have nothing
    // more to check.
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->Text(), c.back);
    EXPECT_EQ(a->address.IsLoopback(), c.loopback) << c.text;
  }
}

TEST(ServerAddresses, AllowedNetworks) {
  std::vector<Cidr> list;
  std::string error;
  ASSERT_TRUE(ParseCidrList("192.168.1.0/24,10.0.0.5,fd00::/8", list, error)) << error;
  // Loopback peers pass although no entry names them. An IPv4 address in its ::ffff: form is
  // judged by the IPv4 entries: the one ending in 1.7 is in the /24, the one ending in 3.7 is not.
  struct Case {
    const char* peer;
    bool allowed;
  } cases[] = {{"192.168.1.1", true},
               {"192.168.1.255", true},
               {"192.168.2.1", false},
               {"10.0.0.5", true},
               {"10.0.0.6", false},
               {"127.0.0.1", true},
               {"127.8.9.10", true},
               {"::1", true},
               {"fd12::1", true},
               {"fe80::1", false},
               {"::ffff:192.168.1.7", true},
               {"::ffff:192.168.3.7", false},
               {"8.8.8.8", false}};
  for (const auto& c : cases) {
    const auto a = ParseIpAddress(c.peer);
    ASSERT_TRUE(a) << c.peer;
    EXPECT_EQ(PeerAllowed(*a, list), c.allowed) << c.peer;
  }
  EXPECT_FALSE(PeerAllowed(*ParseIpAddress("192.168.1.1"), {})) << "none allowed by default";

  ASSERT_TRUE(ParseCidrList("0.0.0.0/0", list, error));
  EXPECT_TRUE(PeerAllowed(*ParseIpAddress("8.8.8.8"), list));
  // A prefix length of 0 matches every address of its own family only.
  EXPECT_FALSE(PeerAllowed(*ParseIpAddress("2001:db8::1"), list)) << "an IPv4 network only";

  // In turn: address bits set beyond the prefix, a prefix above 32, a missing prefix, no address,
  // an empty text, an empty entry after the comma, and a prefix above 128.
  for (const char* bad : {"192.168.1.1/24", "192.168.1.0/33", "192.168.1.0/", "abc", "",
                          "10.0.0.0/8,", "fd00::/129"}) {
    EXPECT_FALSE(ParseCidrList(bad, list, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  ASSERT_FALSE(ParseCidrList("192.168.1.1/24", list, error));
  EXPECT_NE(error.find("192.168.1.0/24"), std::string::npos) << error;
}

}  // namespace
}  // namespace veridan::server
