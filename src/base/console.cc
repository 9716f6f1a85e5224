#include "base/console.h"

#include <cstdio>


namespace toshokan {

bool ConsoleIsUtf8();  // per platform

Console::Console(ConsoleEncoding encoding, Sink sink, Utf8Decoder to_utf8)
    : encoding_(encoding), sink_(std::move(sink)), to_utf8_(to_utf8) {}

void Console::Print(std::string_view ascii) { sink_(ascii); }

void Console::PrintServiceText(std::string_view sjis) {
  if (encoding_ == ConsoleEncoding::kUtf8) {
    sink_(to_utf8_(sjis));
  } else {
    sink_(sjis);
  }
}

void Console::Flush() { std::fflush(stdout); }

ConsoleEncoding ResolveConsoleEncoding(ConsoleEncoding setting) {
  if (setting != ConsoleEncoding::kAuto) return setting;
  return ConsoleIsUtf8() ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
}

Console::Sink StdoutSink() {
  return [](std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  };
}

}  // namespace toshokan
