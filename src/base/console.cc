/*
 * Carries the run's text to stdout in two stages. Console converts service text where the console
 * is UTF-8 and, on a terminal, masks control characters before calling its sink. The platform's
 * sink hands the bytes to StdoutWriter, which gathers them in pending_ and passes them on by line,
 * by block or at a flush. A fault or an interruption during a write sets failed_, and that writer
 * then drops whatever it is given.
 */
#include "base/console.h"

#include <utility>

#include "base/interrupt.h"
#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

// Past this a redirected stdout gets its bytes even without a flush, so a
// long report is not held whole.
constexpr std::size_t kBlockSize = 64 * 1024;

// CR counts as masked here, so MaskControls must let the CR of a CR LF pair through before it
// asks.
bool IsMaskedControl(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
}

// UTF-8 to UTF-16 for a console. The text is the converter's, so always
// valid; should a byte not fit, it shows as U+FFFD rather than vanish.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // Length 0 marks a byte that cannot start a character: 0x80 to 0xBF are continuation bytes,
    // and 0xC0 and 0xC1 could only start overlong forms.
    std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3
                                     : b0 >= 0xC2   ? 2 : 0;
    char32_t code = length == 1   ? b0
                    : length == 2 ? b0 & 0x1F
                    : length == 3 ? b0 & 0x0F
                                  : b0 & 0x07;
    // The bounds test comes before the loop, which would otherwise read past the end of a cut-off
    // character.
    bool valid = length != 0 && b0 <= 0xF4 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      valid = (b & 0xC0) == 0x80;
      code = (code << 6) | (b & 0x3F);
    }
    // Refuses overlong forms and surrogates: E0 80 80 would give 0, and ED A0 80 would give
    // 0xD800.
    valid = valid && !(length == 3 && (code < 0x800 ||
                                       (code >= 0xD800 && code <= 0xDFFF))) &&
            !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
    if (!valid) {
      out += u'\uFFFD';
      // Skips one byte, not `length`, so that a good character after a broken one is kept: E6 41
      // gives U+FFFD and then 'A'.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // U+20BB7 leaves 0x10BB7. Its upper bits, 0x42, give 0xD842 and its low ten, 0x3B7, give
      // 0xDFB7.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

}  // namespace

Console::Console(ConsoleEncoding encoding, Sink sink, Utf8Decoder to_utf8,
                 bool terminal, std::function<void()> flush)
    : encoding_(encoding), sink_(std::move(sink)), to_utf8_(to_utf8),
      terminal_(terminal), flush_(std::move(flush)) {}

void Console::Print(std::string_view ascii) { Emit(ascii); }

void Console::PrintServiceText(std::string_view sjis) {
  if (encoding_ == ConsoleEncoding::kUtf8) {
    Emit(to_utf8_(sjis));
  } else {
    Emit(sjis);
  }
}

// Goes round Emit, so a colour sequence changes neither cr_pending_ nor line_open_.
void Console::PrintControl(std::string_view ascii) { sink_(ascii); }

void Console::Flush() {
  if (flush_) flush_();
}

void Console::EndLineBeforeMessage() {
  if (!terminal_ || !line_open_) return;
  Emit("\n");
  Flush();
}

void Console::Emit(std::string_view text) {
  if (!terminal_) {
    sink_(text);
    return;
  }
  if (text.empty()) return;
  std::string shown;
  if (cr_pending_) {
    // The CR of the last text: a line end only when this text goes on with
    // its LF.
    shown.push_back(text.front() == '\n' ? '\r' : '?');
    cr_pending_ = false;
  }
  // Whether this CR belongs to a line end depends on the next text. "c\r\r" shows "c?" now, and a
  // following "\n" brings out "\r\n".
  if (text.back() == '\r') {
    cr_pending_ = true;
    text.remove_suffix(1);
  }
  shown += MaskControls(text, encoding_);
  // When a held CR was the whole text, nothing was shown and the line state stays as it was.
  if (!shown.empty()) line_open_ = shown.back() != '\n';
  sink_(shown);
}

std::string MaskControls(std::string_view text, ConsoleEncoding encoding) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      shown += '\r';
    } else if (IsMaskedControl(byte)) {
      shown += '?';
    } else if (encoding == ConsoleEncoding::kUtf8 && byte == 0xC2 &&
               i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      shown += '?';  // U+0080..U+009F
      ++i;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

LocaleCharset CharsetOfCodeset(std::string_view codeset) {
  // Compared without separators and in upper case, so "EUC-JP" and "eucJP" both become "EUCJP".
  std::string name;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (name == "UTF8") return LocaleCharset::kUtf8;
  if (name == "EUCJP") return LocaleCharset::kEucJp;
  if (name == "SHIFTJIS" || name == "SJIS" || name == "CP932" ||
      name == "WINDOWS31J" || name == "MSKANJI") {
    return LocaleCharset::kShiftJis;
  }
  return LocaleCharset::kOther;
}

StdoutWriter::StdoutWriter(Mode mode, StdoutCalls calls)
    : mode_(mode), calls_(std::move(calls)) {}

StdoutWriter::~StdoutWriter() {
  // An exception leaving a destructor would terminate the process.
  try {
    Flush();
  } catch (...) {
  }
}

void StdoutWriter::Write(std::string_view text) {
  if (failed_) return;
  if (mode_.crlf) {
    for (char c : text) {
      if (c == '\n') pending_ += '\r';
      pending_ += c;
    }
  } else {
    pending_.append(text);
  }
  // Earlier whole lines have already gone out, so only the new text needs searching for an LF.
  if (mode_.console_lines || mode_.line_buffered) {
    if (text.find('\n') != std::string_view::npos) WriteOut(false);
  } else if (pending_.size() >= kBlockSize) {
    WriteOut(true);
  }
}

void StdoutWriter::Flush() {
  if (failed_) return;
  WriteOut(true);
}

void StdoutWriter::FlushAtEnd() {
  ending_ = true;
  Flush();
}

void StdoutWriter::WriteOut(bool whole) {
  // Without an LF, rfind gives npos and adding 1 wraps to 0, so nothing goes out. For
  // "continue:1\nur_" the LF is at 10, end is 11 and "ur_" stays.
  std::size_t end = whole ? pending_.size() : pending_.rfind('\n') + 1;
  if (end == 0) return;
  std::string out = pending_.substr(0, end);
  pending_.erase(0, end);
  try {
    // A signal that came just before a write to a pipe its reader holds
    // full would not cut that write short: the write would wait for the
    // reader, and the run would go on as if nothing had come.
    if (!ending_) ThrowIfInterrupted();
    if (!mode_.console_lines) {
      Check(calls_.write_bytes(out));
      return;
    }
    std::size_t start = 0;
    while (start < out.size()) {
      // The first line was covered by the check above. Each later one looks again, as the run may
      // have been interrupted during the write before it.
      if (start > 0 && !ending_) ThrowIfInterrupted();
      std::size_t stop = out.find('\n', start);
      stop = stop == std::string::npos ? out.size() : stop + 1;
      Check(calls_.write_console(
          Utf8ToUtf16(std::string_view(out).substr(start, stop - start))));
      start = stop;
    }
  } catch (...) {
    // An interruption ends here as well as a fault, so the text still held is dropped and a later
    // FlushAtEnd() on this writer does nothing.
    failed_ = true;
    pending_.clear();
    throw;
  }
}

void StdoutWriter::Check(const std::optional<StdoutFault>& fault) {
  if (!fault) return;
  if (fault->closed_pipe) throw RunError(kExitStdoutClosed, "");
  throw RunError(kExitLocalFile,
                 Format(_("cannot write to standard output: %s"), {fault->cause}));
}

}  // namespace toshokan
