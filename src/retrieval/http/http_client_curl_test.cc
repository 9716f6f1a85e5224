/*
 * Exercises the HTTP client against scripted servers on loopback, from plain downloads to
 * redirects, broken answers, interrupts and a proxy. A test lists the raw or built answers a
 * TestHttpServer is to give, opens a session with the fixture's options, and fetches either
 * through FetchResponse, which also writes the answer to a file, or through OpenUrl and Read
 * directly. It then compares the returned text, the file on disk, the error raised and the
 * requests the server recorded. Answers are consumed in script order, so the order of fetches
 * within a test matters.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/interrupt.h"
#include "base/run_error.h"
#include "retrieval/http/fetch_response.h"
#include "retrieval/http/http_client.h"
#include "retrieval/http/test_http_server_posix.h"

namespace toshokan {


namespace {

namespace fs = std::filesystem;
using After = ScriptedAnswer::After;
using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "0123456789abcdef0123456789abcdef";

// A file that cannot be opened reads as an empty string, so an expected empty result does not by
// itself prove that the file exists; FileCount covers that.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills with characters from '0' to 'z', so the bytes hold no line break and no NUL. The i / 4096
// term shifts the sequence at each 4096-byte step: index 4096 gives (53248 + 1) % 75 = 74, which
// is 'z', while index 0 gives '0'. A block that is lost, doubled or swapped with its neighbour
// therefore shows up in a comparison.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('0' + (i * 13 + i / 4096) % 75);
  return bytes;
}

// The caller spells out the status line, headers and framing, which allows answers that are
// malformed or cut short. The second argument says what becomes of the connection once the bytes
// are sent.
ScriptedAnswer Raw(std::string bytes, After after) { return {std::move(bytes), after}; }

// A port on which nothing listens.
int ClosedPort() {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero here, so bind lets the kernel pick a free one and getsockname reads back
  // which. The socket never listens and is closed before the number is returned.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// Gives each test a private folder holding one earlier file, short timeouts and an environment
// without proxy settings, and undoes all of it afterwards.
class CurlClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Traffic of these tests stays on loopback, whatever proxy the machine has.
    for (const char* name : kProxyVariables) {
      // The value is copied before unsetenv, which may invalidate the pointer from getenv.
      // Variables that were not set are not recorded, so TearDown leaves them unset.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    folder_ = fs::temp_directory_path() /
              ("toshokan-curl-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    xml_ = (folder_ / "pref0.xml").string();
    // The temporary stream closes at the end of this statement, so the content is on disk before a
    // test starts. Failure tests look for exactly this text to show that the file was not touched.
    std::ofstream(xml_, std::ios::binary) << "<earlier/>";
    options_.agent = "toshokan-test-agent";
    options_.connect_timeout_s = 5;
    // Stalling answers cost about a second each, and the failure table expects this number in its
    // messages.
    options_.stall_timeout_s = 1;
  }
  void TearDown() override {
    // The interrupt flag outlives the fixture; left raised by a test that ended early, it would
    // make later requests fail.
    SetInterruptRequestedForTesting(false);
    fs::remove_all(folder_);
    // Clears first, because a test may have set a variable that did not exist before and so has no
    // saved value to overwrite it.
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string Address(const TestHttpServer& server, const std::string& path = "/api/library") {
    return server.base_url() + path + "?appkey=" + kKey + "&pref=%E7%A5%9E";
  }
  // Counts the entries of the folder, so a temporary file left beside the target makes the result
  // exceed 1.
  std::size_t FileCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  static constexpr const char* kProxyVariables[] = {
      "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved_;
  fs::path folder_;
  std::string xml_;
  HttpClientOptions options_;
};

TEST_F(CurlClientTest, AnswersArriveWholeOverOneKeptAliveConnection) {
  // The sizes run from an empty body to 3 MiB, with 6000 and 20011 off any round buffer size.
  const std::string answers[] = {"", Pattern(6000), Pattern(20011), Pattern(3 * 1024 * 1024)};
  std::vector<ScriptedAnswer> script;
  for (const std::string& body : answers) script.push_back(HttpAnswer(body));
  // A chunked body whose chunks do not line up with the reads.
  script.push_back(Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "5\r\n<a>xy\r\n1771\r\n" + Pattern(0x1771) + "\r\n0\r\n\r\n",
                       After::kKeepAlive));
  TestHttpServer server(script);
  auto session = InternetOpen(options_);

  for (const std::string& body : answers) {
    SCOPED_TRACE(body.size());
    ResponseText response = FetchResponse(*session, Address(server), xml_);
    EXPECT_EQ(response.byte_count, body.size());
    // A plain boolean check keeps a mismatch from printing megabytes of body.
    EXPECT_TRUE(response.text == body);
    EXPECT_TRUE(ReadBytes(xml_) == body);
  }
  ResponseText chunked = FetchResponse(*session, Address(server), xml_);
  // The chunk sizes are hexadecimal: 5 bytes and 0x1771 = 6001 bytes make a text of 6006 with no
  // framing left in it.
  EXPECT_TRUE(chunked.text == "<a>xy" + Pattern(0x1771));
  EXPECT_EQ(FileCount(), 1u);

  // One accepted connection for five requests holds only if each body is read to its end, the
  // empty and the chunked one included.
  EXPECT_EQ(server.accept_count(), 1);
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::string& head = requests[0];
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // also shows that the percent escapes in the query go out unchanged.
  EXPECT_EQ(head.rfind(std::string("GET /api/library?appkey=") + kKey + "&pref=%E7%A5%9E HTTP/1.1\r\n", 0), 0u)
      << head;
  EXPECT_NE(head.find("\r\nUser-Agent: toshokan-test-agent\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nPragma: no-cache\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Accept-Encoding"), std::string::npos) << head;
}

TEST_F(CurlClientTest, FollowsARedirectAndStoresOnlyTheFinalAnswer) {
  TestHttpServer server({
      HttpAnswer("moved", "302 Found",
                 std::string("Location: /api/other?appkey=") + kKey + "\r\n"),
      HttpAnswer("<final/>"),
  });
  auto session = InternetOpen(options_);
  EXPECT_EQ(FetchResponse(*session, Address(server), xml_).text, "<final/>");
  EXPECT_EQ(ReadBytes(xml_), "<final/>");
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The space after the key ends the request target, so this also proves that the pref parameter
  // of the first address is not carried over.
  EXPECT_EQ(requests[1].rfind(std::string("GET /api/other?appkey=") + kKey + " ", 0), 0u);
}

TEST_F(CurlClientTest, FailuresAreServiceErrorsThatKeepTheEarlierFile) {
  const std::string location = std::string("Location: /again?appkey=") + kKey + "\r\n";
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> script;
    std::string cause;  // a part of the message
  };
  // Each script breaks one thing. The cut body announces 10000 bytes and sends 7000; the chunked
  // one sends a full chunk of 0x10 = 16 bytes but no closing zero chunk. The length 0x9f equals
  // the 159 bytes sent, so only its notation can be the cause of the error. Both stalls, before
  // the head and after 8 of 100 bytes, must end by the stall timeout.
  std::vector<Case> cases = {
      {"500", {HttpAnswer("oops", "500 Internal Server Error")},
       "the service answered HTTP 500 Internal Server Error"},
      {"403", {HttpAnswer("", "403 Forbidden")}, "HTTP 403 Forbidden"},
      {"cut with a length",
       {Raw("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + Pattern(7000), After::kClose)},
       "transfer closed"},
      {"chunked body ending early",
       {Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n",
            After::kClose)},
       "transfer closed"},
      {"redirect to ftp",
       {HttpAnswer("", "302 Found", std::string("Location: ftp://127.0.0.1/x?appkey=") + kKey + "\r\n")},
       "ftp"},
      {"too many redirects", std::vector<ScriptedAnswer>(6, HttpAnswer("", "302 Found", location)),
       "redirects"},
      {"stall in the body",
       {Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<partial", After::kStall)}, "1 seconds"},
      {"stall before the head", {Raw("", After::kStall)}, "1 seconds"},
      {"a length that is not decimal",
       {Raw("HTTP/1.1 200 OK\r\nContent-Length: 0x9f\r\n\r\n" + Pattern(159), After::kClose)},
       "not a decimal number"},
      {"a content coding",
       {HttpAnswer("<a/>", "200 OK", "Content-Encoding: gzip\r\n")}, "content coding \"gzip\""},
      {"a transfer coding",
       {Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
            After::kClose)},
       "transfer coding \"gzip\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and session per case keep a broken connection from affecting the next one.
    TestHttpServer server(c.script);
    auto session = InternetOpen(options_);
    const Clock::time_point start = Clock::now();
    try {
      FetchResponse(*session, Address(server), xml_);
      // Unlike FAIL, this does not return, so the checks on time and files below still run.
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      std::string message = error.what();
      EXPECT_EQ(error.status(), kExitService);
      // The message must open with the target file and the address, with the key masked as ***.
      // The later searches make sure that the key does not slip in elsewhere, for instance from a
      // Location header, and that the message stays on one line.
      EXPECT_EQ(message.rfind(xml_ + ": " + server.base_url() + "/api/library?appkey=***&pref=", 0), 0u)
          << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
      EXPECT_EQ(message.find(kKey), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ReadBytes(xml_), "<earlier/>");
    EXPECT_EQ(FileCount(), 1u);
  }
}

TEST_F(CurlClientTest, RefusedConnectionIsAServiceError) {
  auto session = InternetOpen(options_);
  std::string address = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/api?appkey=" + kKey;
  try {
    // The connection is made inside OpenUrl, so the refusal has to surface here, without a Read.
    session->OpenUrl(address);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitService);
    EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos) << error.what();
  }
}

TEST_F(CurlClientTest, FailuresThatASendMayMendAreToldApart) {
  auto session = InternetOpen(options_);
  // Runs a request and hands back its RequestError for inspection. An exception of another type is
  // not caught and fails the test; with no exception, the kOther placeholder matches none of the
  // failures expected below.
  const auto failure_of = [&](const std::function<void()>& request) -> RequestError {
    try {
      request();
    } catch (const RequestError& error) {
      return error;
    }
    ADD_FAILURE() << "no RequestError";
    return RequestError(RequestFailure::kOther, "none");
  };
  const std::string refused_at =
      "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/api?appkey=" + kKey;
  EXPECT_EQ(failure_of([&] { session->OpenUrl(refused_at); }).failure(), RequestFailure::kRefused);

  // The resets first: libcurl itself sends again a request that a kept
  // connection lost before any answer.
  TestHttpServer server({
      Raw("", After::kReset),
      Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", After::kReset),
      HttpAnswer("busy", "503 Service Unavailable", "Retry-After: 7\r\n"),
      HttpAnswer("busy", "429 Too Many Requests", "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n"),
  });
  EXPECT_EQ(failure_of([&] { session->OpenUrl(Address(server)); }).failure(),
            RequestFailure::kReset);
  // After the head: the opening or the first read fails so.
  EXPECT_EQ(failure_of([&] {
              // The temporary request lives until the end of the full expression, so Read works on
              // a live object.
              char buffer[16];
              session->OpenUrl(Address(server))->Read(buffer, sizeof buffer);
            }).failure(),
            RequestFailure::kReset);
  RequestError busy = failure_of([&] { session->OpenUrl(Address(server)); });
  EXPECT_EQ(busy.failure(), RequestFailure::kStatus);
  EXPECT_EQ(busy.http_status(), 503);
  EXPECT_EQ(busy.retry_after_s(), 7);
  RequestError dated = failure_of([&] { session->OpenUrl(Address(server)); });
  EXPECT_EQ(dated.http_status(), 429);
  EXPECT_EQ(dated.retry_after_s(), 0);  // a date gone by
}

TEST_F(CurlClientTest, InterruptEndsAStalledReadAndTheSessionStaysUsable) {
  TestHttpServer server({
      Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<partial", After::kStall),
      HttpAnswer("<next/>"),
  });
  // Far above the 2 seconds allowed below, so a stall timeout cannot be mistaken for the
  // interrupt.
  options_.stall_timeout_s = 30;
  auto session = InternetOpen(options_);
  auto request = session->OpenUrl(Address(server));
  char buffer[100];
  // Read returns the 8 bytes that have arrived instead of waiting to fill the buffer; the next
  // call is the one that blocks.
  EXPECT_EQ(request->Read(buffer, sizeof buffer), 8u);

  std::thread presser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SetInterruptRequestedForTesting(true);
  });
  const Clock::time_point start = Clock::now();
  try {
    request->Read(buffer, sizeof buffer);
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitInterrupted);
    EXPECT_STREQ(error.what(), "interrupted");
  }
  presser.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

  // Pressed before a request, nothing is sent at all.
  EXPECT_THROW(session->OpenUrl(Address(server)), RunError);
  // Still one recorded request, so the second scripted answer is left for the fetch at the end.
  EXPECT_EQ(server.requests().size(), 1u);

  // Has to be lowered before the next fetch, which would otherwise throw as the call above did.
  SetInterruptRequestedForTesting(false);
  request.reset();  // abandoned mid-answer
  EXPECT_EQ(FetchResponse(*session, Address(server), xml_).text, "<next/>");
}

TEST_F(CurlClientTest, ProxyFromTheEnvironmentIsUsed) {
  TestHttpServer proxy({HttpAnswer("<via-proxy/>")});
  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  auto session = InternetOpen(options_);
  // The .invalid domain is reserved and never resolves, so an answer can come only through the
  // proxy.
  std::string address = std::string("http://toshokan.invalid/api/library?appkey=") + kKey;
  EXPECT_EQ(FetchResponse(*session, address, xml_).text, "<via-proxy/>");
  std::vector<std::string> requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy is sent the whole address in the request line, not just the path.
  EXPECT_EQ(requests[0].rfind("GET " + address + " HTTP/1.1\r\n", 0), 0u) << requests[0];
}

}  // namespace
}  // namespace toshokan
