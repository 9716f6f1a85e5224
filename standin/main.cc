// toshokan-standin: the library web service's contract, answered on this
// machine's loopback interface only, from a data file, so that the demo and
// the tests never reach the public service.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../src/base/run_error.h"
#include "answers.h"
#include "body_encoding.h"
#include "library_data.h"

#ifndef TOSHOKAN_STANDIN_DATA
// A relative path, so without --data the file is looked for from the working directory.
#define TOSHOKAN_STANDIN_DATA "standin/libraries.tsv"
#endif

namespace toshokan::standin {
namespace {

// Must end with a newline: --help prints the text as it stands, while UsageError drops its last
// character.
constexpr char kUsage[] =
    "usage: toshokan-standin [--appkey KEY] [--port N] [--bind 127.0.0.1|::1]\n"
    "         [--polls N] [--encoding utf-8|euc-jp|shift_jis|iso-2022-jp]\n"
    "         [--crlf] [--data FILE] [--log FILE] [--session ID]\n"
    "         [--tls CERT KEY]\n";

constexpr std::size_t kNearestCount = 10;

struct Options {
  std::string appkey;
  // 0 lets the system choose a free port; Run then prints the one it got.
  int port = 0;
  std::string bind = "127.0.0.1";
  // How many polls it takes until a check is reported complete. With 2, the first poll is answered
  // as still running and the second as complete; with 0, the answer that starts the check is
  // already complete.
  int polls = 1;
  BodyEncoding encoding{"UTF-8", ""};
  bool crlf = false;
  std::string data_path = TOSHOKAN_STANDIN_DATA;
  std::string log_path;
  std::string session;  // empty: numbered identifiers
  // https with this certificate and key (PEM files); empty: plain http.
  std::string tls_certificate;
  std::string tls_key;
};

// Accepts text only when all of it is a decimal number within low..high. "80x" fails because
// parsing stops before the end, and an empty or overflowing number fails through ec. An
// out-of-range number is still written to value, so value is meaningful only after true.
bool ParseCount(std::string_view text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// Leaves by throwing, which ParseOptions relies on: the code after a failed test runs only with a
// valid value.
[[noreturn]] void UsageError(const std::string& message) {
  std::string usage(kUsage);
  usage.pop_back();  // the caller ends the message's last line
  throw RunError(kExitUsage, message + "\n" + usage);
}

// Reads the arguments from left to right, so a repeated option keeps its last value. The
// environment is consulted only after the loop, and only when --appkey was not given.
Options ParseOptions(int argc, char** argv) {
  Options options;
  bool appkey_seen = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      // Leaves before the check for a key at the end, so --help works without one.
      std::exit(0);
    }
    if (arg == "--crlf") {
      options.crlf = true;
      continue;
    }
    if (arg == "--tls") {
      // Both file names must follow: with --tls at index 1, argc has to be at least 4.
      if (i + 2 >= argc) UsageError("option --tls needs a certificate and a key file");
      options.tls_certificate = argv[++i];
      options.tls_key = argv[++i];
      continue;
    }
    // Every other option takes a value, as "--name value" or "--name=value".
    std::string_view name = arg;
    std::string value;
    // Only the first '=' separates, so "--appkey=a=b" gives the value "a=b". Without an '=', the
    // next argument is taken as the value, even when it begins with "--".
    if (std::size_t equals = arg.find('='); equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      UsageError("option " + std::string(arg) + " needs a value");
    }

    if (name == "--appkey") {
      options.appkey = value;
      appkey_seen = true;
    } else if (name == "--port") {
      if (!ParseCount(value, 0, 65535, options.port)) {
        UsageError("--port must be a number from 0 to 65535, not \"" + value +
                   "\"");
      }
    } else if (name == "--bind") {
      // Loopback only: this service must never be reachable from elsewhere.
      if (value != "127.0.0.1" && value != "::1") {
        UsageError("--bind accepts only 127.0.0.1 or ::1, not \"" + value +
                   "\"");
      }
      options.bind = value;
    } else if (name == "--polls") {
      if (!ParseCount(value, 0, 1000000, options.polls)) {
        UsageError("--polls must be a number from 0 to 1000000, not \"" +
                   value + "\"");
      }
    } else if (name == "--encoding") {
      std::optional<BodyEncoding> encoding = FindBodyEncoding(value);
      if (!encoding) {
        UsageError("--encoding must be utf-8, euc-jp, shift_jis or "
                   "iso-2022-jp, not \"" + value + "\"");
      }
      options.encoding = *encoding;
    } else if (name == "--data") {
      options.data_path = value;
    } else if (name == "--log") {
      options.log_path = value;
    } else if (name == "--session") {
      // An empty session is what tells StartCheck to number its identifiers, so it cannot also be
      // a given value.
      if (value.empty()) UsageError("--session must not be empty");
      options.session = value;
    } else {
      UsageError("unknown option " + std::string(name));
    }
  }
  if (!appkey_seen) {
    // The same variable the command reads, so one export serves both.
    if (const char* key = std::getenv("TOSHOKAN_APPKEY")) options.appkey = key;
  }
  // Catches a key that was given but empty as well as one that was not given. An empty --appkey
  // does not fall back to the environment.
  if (options.appkey.empty()) {
    UsageError("--appkey (or TOSHOKAN_APPKEY) is required: the key the "
               "clients must send");
  }
  return options;
}

/// A started lending-status check and how many polls it has answered.
struct RunningCheck {
  CheckRequest request;
  // Stops counting at Options::polls.
  int polls_answered = 0;
};

struct FileCloser {
  // unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null here.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Everything the request handlers share. The handlers run on the server's
/// worker threads, hence the locks.
struct Service {
  // Run fills options, data and style before the server listens, and the handlers only read them,
  // so these three need no lock.
  Options options;
  LibraryData data;
  AnswerStyle style;

  // Guards both checks and checks_started.
  std::mutex checks_mutex;
  // Keyed by session identifier. Entries stay until the process ends, so a completed check can be
  // polled again and is still complete.
  std::map<std::string, RunningCheck> checks;
  int checks_started = 0;

  std::mutex log_mutex;
  // Null when no --log was given; LogRequest then does nothing.
  std::unique_ptr<std::FILE, FileCloser> log;
};

/// The query of a request target, its keys and values percent-decoded.
struct Query {
  std::vector<std::pair<std::string, std::string>> items;

  /// The first value given for `key`, or nothing when the key is absent.
  const std::string* Find(std::string_view key) const {
    // Keys are compared exactly, case included. The returned pointer refers into items, so it is
    // valid only as long as the Query.
    for (const auto& [k, v] : items) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

// Returns -1 for anything but a hexadecimal digit, which PercentDecode takes as "no escape here".
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Decodes %XX escapes; a '%' that starts no escape stays as it is. A '+'
/// stays a '+': the clients send spaces as %20.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters, so a "%4" at the end of the text is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexDigit(text[i + 1]);
      int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is not decoded again: "%2541"
        // becomes "%41".
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Splits at '&' and '=' first and decodes the pieces afterwards, so that an escaped %26 or %3D
// stays part of its key or value.
Query ParseQuery(std::string_view raw) {
  Query query;
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    std::string_view item = raw.substr(0, amp);
    raw.remove_prefix(amp == std::string_view::npos ? raw.size() : amp + 1);
    if (item.empty()) continue;
    std::size_t equals = item.find('=');
    // Without an '=', the whole item is the key and its value is empty, so Find reports it as
    // present.
    std::string_view key = item.substr(0, equals);
    std::string_view value = equals == std::string_view::npos
                                 ? std::string_view()
                                 : item.substr(equals + 1);
    query.items.emplace_back(PercentDecode(key), PercentDecode(value));
  }
  return query;
}

/// Splits a comma-separated list, leaving out empty items.
std::vector<std::string> SplitList(std::string_view text) {
  // "a,,b" gives a and b, and "," gives an empty list, which StartCheck refuses. The text has
  // already been decoded, so a comma sent as %2C separates items too.
  std::vector<std::string> items;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    if (!item.empty()) items.emplace_back(item);
    text.remove_prefix(comma == std::string_view::npos ? text.size()
                                                       : comma + 1);
  }
  return items;
}

// Expects longitude first, then latitude, in degrees. A second comma is refused: in "139.7,35.6,1"
// the latitude part is "35.6,1", where parsing stops before the end. The outputs may have been
// changed even when the result is false.
bool ParseGeocode(std::string_view text, double& longitude, double& latitude) {
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  auto parse = [](std::string_view part, double& value) {
    const char* end = part.data() + part.size();
    auto [ptr, ec] = std::from_chars(part.data(), end, value);
    // from_chars also accepts "inf" and "nan", hence the test for a finite value.
    return !part.empty() && ec == std::errc() && ptr == end &&
           std::isfinite(value);
  };
  return parse(text.substr(0, comma), longitude) &&
         parse(text.substr(comma + 1), latitude) && longitude >= -180 &&
         longitude <= 180 && latitude >= -90 && latitude <= 90;
}

// Only fills in the response; the caller must return afterwards, or later code could overwrite the
// refusal. The text stays ASCII whatever --encoding says.
void Refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain; charset=US-ASCII");
}

// Answers are built as UTF-8 and converted only here, so the bytes of the body and the charset in
// the header come from the same BodyEncoding.
void SendXml(const Service& service, httplib::Response& res,
             const std::string& utf8) {
  const BodyEncoding& encoding = service.options.encoding;
  res.status = 200;
  res.body = EncodeBody(utf8, encoding);
  res.set_header("Content-Type",
                 "application/xml; charset=" + encoding.xml_name);
}

// Called before any check, so refused requests are logged too, with the target as it was sent,
// query included.
void LogRequest(Service& service, const httplib::Request& req) {
  if (!service.log) return;
  std::lock_guard lock(service.log_mutex);
  std::fprintf(service.log.get(), "%s %s\n", req.method.c_str(),
               req.target.c_str());
  // Flushed line by line so that the log can be read while the service is still running.
  std::fflush(service.log.get());
}

/// True when the request carries the key the service was started with;
/// otherwise answers 403.
bool CheckAppKey(const Service& service, const Query& query,
                 httplib::Response& res) {
  const std::string* appkey = query.Find("appkey");
  if (appkey == nullptr) {
    Refuse(res, 403, "forbidden: the appkey value is missing");
    return false;
  }
  if (*appkey != service.options.appkey) {
    Refuse(res, 403, "forbidden: the appkey value is not the one this "
                     "service accepts");
    return false;
  }
  return true;
}

// A missing format is refused just like a different one; the comparison is exact, so "XML" is
// refused too.
bool CheckFormat(const Query& query, httplib::Response& res) {
  const std::string* format = query.Find("format");
  if (format == nullptr || *format != "xml") {
    Refuse(res, 400, "bad request: format=xml is the only format answered");
    return false;
  }
  return true;
}

void AnswerLibrary(const Service& service, const Query& query,
                   httplib::Response& res) {
  // Each check writes its own refusal. The key comes first, so a request with both a wrong key and
  // a wrong format gets 403, not 400.
  if (!CheckAppKey(service, query, res) || !CheckFormat(query, res)) return;
  const std::string* pref = query.Find("pref");
  const std::string* geocode = query.Find("geocode");
  // The two null tests are equal when both parameters are given or neither is; both cases are
  // refused.
  if ((pref == nullptr) == (geocode == nullptr)) {
    Refuse(res, 400, "bad request: give either pref or geocode");
    return;
  }
  if (pref != nullptr) {
    SendXml(service, res,
            LibraryListAnswer(service.data,
                              FindByPrefecture(service.data, *pref),
                              /*with_distance=*/false, service.style));
    return;
  }
  double longitude = 0;
  double latitude = 0;
  if (!ParseGeocode(*geocode, longitude, latitude)) {
    Refuse(res, 400, "bad request: geocode must be longitude,latitude in "
                     "degrees");
    return;
  }
  SendXml(service, res,
          LibraryListAnswer(
              service.data,
              FindNearest(service.data, longitude, latitude, kNearestCount),
              /*with_distance=*/true, service.style));
}

// Records the check under a session identifier and answers at once; the client then comes back
// through PollCheck with that identifier.
void StartCheck(Service& service, const Query& query, httplib::Response& res) {
  if (!CheckAppKey(service, query, res) || !CheckFormat(query, res)) return;
  const std::string* isbn = query.Find("isbn");
  const std::string* systemid = query.Find("systemid");
  CheckRequest request;
  if (isbn != nullptr) request.isbns = SplitList(*isbn);
  if (systemid != nullptr) request.systemids = SplitList(*systemid);
  if (request.isbns.empty() || request.systemids.empty()) {
    Refuse(res, 400, "bad request: isbn and systemid must each name at least "
                     "one value");
    return;
  }
  std::string session;
  bool complete = service.options.polls == 0;
  {
    std::lock_guard lock(service.checks_mutex);
    // Counting and storing happen under one lock, so two simultaneous starts get different
    // numbers. The first identifier is "standin-check-1".
    ++service.checks_started;
    session = service.options.session.empty()
                  ? "standin-check-" + std::to_string(service.checks_started)
                  : service.options.session;
    // With a fixed --session, a new start replaces the earlier check and sets its poll count back
    // to 0.
    service.checks[session] = RunningCheck{request, 0};
  }
  SendXml(service, res,
          CheckAnswer(service.data, request, session, complete,
                      service.style));
}

// Must be called only when the query has a session, as Answer ensures: the pointer from Find is
// dereferenced untested.
void PollCheck(Service& service, const Query& query, httplib::Response& res) {
  if (!CheckFormat(query, res)) return;
  const std::string& session = *query.Find("session");
  CheckRequest request;
  bool complete = false;
  {
    std::lock_guard lock(service.checks_mutex);
    auto found = service.checks.find(session);
    if (found == service.checks.end()) {
      Refuse(res, 404, "not found: no check runs under this session");
      return;
    }
    RunningCheck& check = found->second;
    // With polls at 2, the first call raises the count to 1, not complete; the second raises it to
    // 2, complete; later calls leave it there.
    if (check.polls_answered < service.options.polls) ++check.polls_answered;
    complete = check.polls_answered >= service.options.polls;
    // Copied so that the answer can be built after the lock is released, even if StartCheck
    // replaces the entry meanwhile.
    request = check.request;
  }
  SendXml(service, res,
          CheckAnswer(service.data, request, session, complete,
                      service.style));
}

void Answer(Service& service, const httplib::Request& req,
            httplib::Response& res) {
  LogRequest(service, req);
  if (req.method != "GET") {
    Refuse(res, 405, "method not allowed: this service answers GET only");
    return;
  }
  // The raw target, not httplib's decoded parameters: the query is read
  // exactly as the client sent it.
  std::string_view target = req.target;
  // Without a '?', substr takes the whole target as the path. The path is not decoded and must
  // match exactly, so "/library/" gets 404.
  std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  Query query = ParseQuery(question == std::string_view::npos
                               ? std::string_view()
                               : target.substr(question + 1));
  if (path == "/library") {
    AnswerLibrary(service, query, res);
  } else if (path == "/check") {
    // The mere presence of session, even an empty one, makes the request a poll instead of a
    // start.
    if (query.Find("session") != nullptr) {
      PollCheck(service, query, res);
    } else {
      StartCheck(service, query, res);
    }
  } else {
    Refuse(res, 404, "not found: this service answers /library and /check");
  }
}

// Does all that can fail, from options and data to the certificate and the port, before it prints
// the address and serves. Then it blocks until a stop signal ends the server loop.
int Run(int argc, char** argv) {
  Service service;
  service.options = ParseOptions(argc, argv);
  service.data = LoadLibraries(service.options.data_path);
  service.style.encoding_name = service.options.encoding.xml_name;
  service.style.line_end = service.options.crlf ? "\r\n" : "\n";
  // Find out now, not at the first request, whether iconv has the encoding.
  EncodeBody("?", service.options.encoding);
  if (!service.options.log_path.empty()) {
    // Opened for appending, so lines from earlier runs are kept.
    service.log.reset(std::fopen(service.options.log_path.c_str(), "a"));
    if (!service.log) {
      throw RunError(kExitLocalFile, "cannot open the request log " +
                                         service.options.log_path +
                                         " for appending");
    }
  }

  // The signals are taken by one thread of our own, so they must be blocked
  // before the server starts its worker threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so neither the stopper nor a worker
  // is interrupted; the signals stay pending until sigwait takes one.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that hangs up mid-answer must not end the service.
  signal(SIGPIPE, SIG_IGN);

  const bool tls = !service.options.tls_certificate.empty();
  std::unique_ptr<httplib::Server> server_holder;
  if (tls) {
    auto secure = std::make_unique<httplib::SSLServer>(
        service.options.tls_certificate.c_str(), service.options.tls_key.c_str());
    // Checked here so that an unusable certificate or key ends the start with a message, before
    // any port is bound.
    if (!secure->is_valid()) {
      throw RunError(kExitUsage, "cannot use the certificate " +
                                     service.options.tls_certificate + " with the key " +
                                     service.options.tls_key);
    }
    server_holder = std::move(secure);
  } else {
    server_holder = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *server_holder;
  // Head and body go out in two writes; without this the body of an answer
  // on a kept-alive connection waits for the client's delayed ACK.
  server.set_tcp_nodelay(true);
  auto handler = [&service](const httplib::Request& req,
                            httplib::Response& res) {
    Answer(service, req, res);
  };
  // The other methods are registered too so that they reach Answer, which logs them and answers
  // 405; httplib would otherwise refuse them by itself.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  const Options& options = service.options;
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.bind);
    // A failed bind is turned into 0 in both branches, so a single test below covers them.
    if (port < 0) port = 0;
  } else if (!server.bind_to_port(options.bind, port)) {
    port = 0;
  }
  if (port == 0) {
    throw RunError(kExitService,
                   "cannot listen on " + options.bind + " port " +
                       std::to_string(options.port) +
                       "; choose another --port, or 0 for any free one");
  }
  // An IPv6 address needs brackets in a URL, to keep its colons apart from the one before the
  // port.
  std::string host = options.bind == "::1" ? "[::1]" : options.bind;
  std::printf("%s://%s:%d\n", tls ? "https" : "http", host.c_str(), port);
  // Output to a pipe is buffered and the call that serves requests blocks, so without the flush a
  // waiting parent process would not see the address.
  std::fflush(stdout);

  std::atomic<bool> listening_done = false;
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // stop() does nothing before the server loop runs, so repeat it until
    // the loop has ended.
    while (!listening_done) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  server.listen_after_bind();
  // Set before the signal below, so that a stopper woken by it finds the loop over and skips
  // stop().
  listening_done = true;
  // The loop can also end without a signal; this one wakes the stopper from sigwait, or join would
  // wait forever.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return kExitOk;
}

}  // namespace
}  // namespace toshokan::standin

// Turns a RunError into a line on stderr and the exit status it carries.
int main(int argc, char** argv) {
  try {
    return toshokan::standin::Run(argc, argv);
  } catch (const toshokan::RunError& error) {
    std::fprintf(stderr, "toshokan-standin: %s\n", error.what());
    return error.status();
  }
}
