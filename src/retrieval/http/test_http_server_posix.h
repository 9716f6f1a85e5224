#ifndef TOSHOKAN_RETRIEVAL_HTTP_TEST_HTTP_SERVER_POSIX_H_
#define TOSHOKAN_RETRIEVAL_HTTP_TEST_HTTP_SERVER_POSIX_H_

// A scripted HTTP server on 127.0.0.1 for unit tests, over raw sockets so
// that it can misbehave on purpose: cut a body short, stall, answer with any
// bytes at all. Every wait in it is bounded. Only tests include this.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace toshokan {

/// One scripted answer: the exact bytes sent back, then what the server does
/// with the connection.
struct ScriptedAnswer {
  enum class After {
    kKeepAlive,  // wait for the next request on the same connection
    kClose,      // close the connection
    kStall,      // send nothing more, keep the connection open
    kReset,      // reset the connection (RST rather than FIN)
  };
  std::string bytes;
  After after = After::kKeepAlive;
};

/// "HTTP/1.1 <status>" with a Content-Length head and `body`.
inline ScriptedAnswer HttpAnswer(std::string_view body,
                                 std::string_view status = "200 OK",
                                 std::string_view extra_headers = "") {
  ScriptedAnswer answer;
  answer.bytes = "HTTP/1.1 " + std::string(status) +
                 "\r\nContent-Type: application/xml\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n" + std::string(extra_headers) +
                 "\r\n" + std::string(body);
  return answer;
}

class TestHttpServer {
 public:
  /// Answers the requests it receives, across all connections, in the order
  /// of `script`; a request beyond the script gets a 500 and a close.
  explicit TestHttpServer(std::vector<ScriptedAnswer> script)
      : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      ::close(listener_);
      throw std::runtime_error("bind/listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestHttpServer() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    ::close(listener_);
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>"
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accept_count() const { return accepts_; }
  /// The request heads received so far, request line first, in order.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // No connection outlives this, whatever the client does.
  static constexpr auto kConnectionBound = std::chrono::seconds(20);

  void AcceptLoop() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      ++accepts_;
      workers_.emplace_back([this, connection] { Serve(connection); });
    }
  }

  void Serve(int connection) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectionBound;
    std::string pending;
    for (;;) {
      std::string head;
      if (!ReadHead(connection, deadline, pending, head)) break;
      ScriptedAnswer answer = NextAnswer(head);
      if (!SendAll(connection, answer.bytes)) break;
      if (answer.after == ScriptedAnswer::After::kClose) break;
      if (answer.after == ScriptedAnswer::After::kReset) {
        linger reset{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
      }
      if (answer.after == ScriptedAnswer::After::kStall) {
        // Hold the connection until the client gives up on it.
        char sink[256];
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
          pollfd ready{connection, POLLIN, 0};
          if (::poll(&ready, 1, 50) > 0 && ::recv(connection, sink, sizeof sink, 0) <= 0) {
            break;
          }
        }
        break;
      }
    }
    ::close(connection);
  }

  // Reads one request head ("...\r\n\r\n"); false when the client closed the
  // connection, the server stops, or the bound is reached.
  bool ReadHead(int connection, std::chrono::steady_clock::time_point deadline,
                std::string& pending, std::string& head) {
    for (;;) {
      std::size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        return true;
      }
      if (stop_ || std::chrono::steady_clock::now() >= deadline) return false;
      pollfd ready{connection, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(count));
    }
  }

  bool SendAll(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      if (stop_) return false;
      pollfd ready{connection, POLLOUT, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      ssize_t count = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (count <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
  }

  ScriptedAnswer NextAnswer(const std::string& head) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(head);
    if (next_ < script_.size()) return script_[next_++];
    ScriptedAnswer unscripted = HttpAnswer("unscripted request", "500 Internal Server Error");
    unscripted.after = ScriptedAnswer::After::kClose;
    return unscripted;
  }

  const std::vector<ScriptedAnswer> script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepts_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched only by the acceptor, then the destructor
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::size_t next_ = 0;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_HTTP_TEST_HTTP_SERVER_POSIX_H_
