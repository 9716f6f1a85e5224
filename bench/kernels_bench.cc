// The inner loops of a run, each measured in MB/s beside glibc's iconv doing
// the same conversion on the same input in this same process, so that the
// two figures share the machine's state and can be compared directly.
//
//   toshokan_kernels_bench --list=PREF.xml --check=ISBN.txt [benchmark flags]
//
// PREF.xml is a prefecture list in UTF-8 as the stand-in answers it, a few MB
// of Japanese library entries; its EUC-JP and code page 932 forms are made
// here with iconv. ISBN.txt is the code page 932 text of a check answer, as a
// run stores it in isbn0.txt.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "encoding/plain_conversion.h"
#include "report/availability_report.h"
#include "retrieval/scan/convert_and_scan.h"
#include "query/query_settings.h"

namespace toshokan {
namespace {

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "toshokan_kernels_bench: %s\n", message.c_str());
  std::exit(1);
}

/// One glibc conversion descriptor, reset before every use.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      Die(std::string("iconv has no conversion from ") + from + " to " + to);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  /// Converts all of `in` into `out`, which must be large enough; returns
  /// the bytes written. Unmappable or invalid input ends the program: the
  /// comparison is only fair on text both sides convert in full.
  std::size_t Convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in_cursor = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char* out_cursor = out.data();
    std::size_t out_left = out.size();
    if (iconv(cd_, &in_cursor, &in_left, &out_cursor, &out_left) ==
        static_cast<std::size_t>(-1)) {
      Die("iconv stopped " + std::to_string(in.size() - in_left) +
          " bytes into its input: " + std::strerror(errno));
    }
    return out.size() - out_left;
  }

 private:
  iconv_t cd_;
};

std::string IconvAll(const char* to, const char* from, std::string_view in) {
  Iconv cd(to, from);
  std::string out(in.size() * 2 + 16, '\0');
  out.resize(cd.Convert(in, out));
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ConverterBench(benchmark::State& state, const std::string* input,
                    const char* option, const std::string* expected) {
  KanjiConverter converter;
  if (!converter.SetNkfOption(option)) Die("option not taken");
  {
    std::string out = converter.NkfConvert(*input);
    state.counters["same_as_iconv"] = out == *expected ? 1 : 0;
  }
  for (auto _ : state) {
    std::string out = converter.NkfConvert(*input);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input->size()));
  state.SetItemsProcessed(state.iterations());
}

/// An answer as a run converts and scans it: fed in the pieces the download
/// hands on, converted as it arrives, each converted piece scanned; read a
/// second time when its start misled (the EUC-JP input keeps the UTF-8
/// declaration of the file it was made from, so it takes that path).
void AnswerBench(benchmark::State& state, const std::string* input,
                 const std::string* expected) {
  constexpr std::size_t kPiece = 264000;
  bool settled = true;
  const auto run = [&](std::string* out) {
    ResponseScanner scanner;
    const KanjiConverter::PieceSink sink = [&](std::string_view piece) {
      scanner.Feed(piece);
      if (out != nullptr) out->append(piece);
    };
    const TextReplay replay = [&](const KanjiConverter::PieceSink& to) {
      for (std::size_t at = 0; at < input->size(); at += kPiece) {
        to(std::string_view(*input).substr(at, kPiece));
      }
    };
    AnswerConverter converter(KanjiOutput::kShiftJisLf, sink);
    replay([&](std::string_view piece) { converter.Feed(piece); });
    settled = converter.Finish();
    if (!settled) {
      scanner = ResponseScanner();
      if (out != nullptr) out->clear();
      ConvertReplayable(replay, KanjiOutput::kShiftJisLf, sink);
    }
    scanner.Finish();
    return scanner.continue_value();
  };
  {
    std::string out;
    run(&out);
    state.counters["same_as_iconv"] = out == *expected ? 1 : 0;
    state.counters["read_twice"] = settled ? 0 : 1;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run(nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input->size()));
}

/// The plain loops (no fast path) on the same text, to set beside the
/// converter: same_as_fast says whether the fast paths gave its bytes.
void PlainBench(benchmark::State& state, const std::string* input, TextEncoding from) {
  {
    KanjiConverter converter;
    converter.SetNkfOption("-s -d");
    state.counters["same_as_fast"] =
        PlainShiftJisConversion(from, *input) == converter.NkfConvert(*input) ? 1 : 0;
  }
  for (auto _ : state) {
    std::string out = PlainShiftJisConversion(from, *input);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input->size()));
}

/// The converter a run uses, told the encoding (no recognition), fed in the
/// pieces a download hands on: the same work as PlainBench with the fast
/// paths.
void NamedBench(benchmark::State& state, const std::string* input, TextEncoding from) {
  constexpr std::size_t kPiece = 264000;
  const auto run = [&](std::string* out) {
    std::size_t written = 0;
    StreamConverter converter(from, KanjiOutput::kShiftJisLf, [&](std::string_view piece) {
      written += piece.size();
      if (out != nullptr) out->append(piece);
    });
    for (std::size_t at = 0; at < input->size(); at += kPiece) {
      converter.Feed(std::string_view(*input).substr(at, kPiece));
    }
    converter.Finish();
    return written;
  };
  {
    std::string out;
    run(&out);
    state.counters["same_as_plain"] = out == PlainShiftJisConversion(from, *input) ? 1 : 0;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run(nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input->size()));
}

/// iconv at its best: one descriptor and one output buffer for every call.
void IconvBench(benchmark::State& state, const std::string* input,
                const char* to, const char* from) {
  Iconv cd(to, from);
  std::string out(input->size() * 2 + 16, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(cd.Convert(*input, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input->size()));
  state.SetItemsProcessed(state.iterations());
}

/// A console whose output is counted and thrown away.
struct DiscardingConsole {
  explicit DiscardingConsole(ConsoleEncoding encoding)
      : console(encoding, [this](std::string_view bytes) {
          written += bytes.size();
        }, Cp932ToUtf8) {}
  std::size_t written = 0;
  Console console;
};

void ScanBench(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    ResponseScanner scanner;
    scanner.Feed(*text);
    scanner.Finish();
    benchmark::DoNotOptimize(scanner.continue_value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text->size()));
}

void ReportBench(benchmark::State& state, const std::string* text,
                 ConsoleEncoding encoding) {
  DiscardingConsole out(encoding);
  for (auto _ : state) {
    PrintReportTokens(*text, out.console);
    benchmark::DoNotOptimize(out.written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text->size()));
}

struct Inputs {
  std::string utf8;
  std::string euc_jp;
  std::string cp932;
  std::string check_cp932;
  // What iconv makes of them, to tell whether both sides agree.
  std::string utf8_as_cp932;
  std::string euc_jp_as_cp932;
  std::string cp932_as_utf8;
  // Two-character words, as a search word arrives on the command line.
  std::string word_utf8 = "千葉";
  std::string word_cp932;
  std::string word_cp932_as_utf8;
};

void RegisterAll(const Inputs& in) {
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("convert/utf8_to_cp932/toshokan", ConverterBench, &in.utf8,
                    "-s -d", &in.utf8_as_cp932);
  RegisterBenchmark("convert/utf8_to_cp932/iconv", IconvBench, &in.utf8,
                    "CP932", "UTF-8");
  RegisterBenchmark("convert/eucjp_to_cp932/toshokan", ConverterBench,
                    &in.euc_jp, "-s -d", &in.euc_jp_as_cp932);
  RegisterBenchmark("convert/eucjp_to_cp932/iconv", IconvBench, &in.euc_jp,
                    "CP932", "EUC-JP");
  RegisterBenchmark("convert/cp932_to_cp932/toshokan", ConverterBench, &in.cp932,
                    "-s -d", &in.cp932);
  RegisterBenchmark("convert/cp932_to_cp932/iconv", IconvBench, &in.cp932,
                    "CP932", "CP932");
  RegisterBenchmark("named/utf8_to_cp932/fast", NamedBench, &in.utf8, TextEncoding::kUtf8);
  RegisterBenchmark("named/utf8_to_cp932/plain", PlainBench, &in.utf8, TextEncoding::kUtf8);
  RegisterBenchmark("named/cp932_to_cp932/fast", NamedBench, &in.cp932, TextEncoding::kCp932);
  RegisterBenchmark("named/cp932_to_cp932/plain", PlainBench, &in.cp932,
                    TextEncoding::kCp932);
  RegisterBenchmark("convert/cp932_to_utf8/toshokan", ConverterBench,
                    &in.cp932, "-w80", &in.cp932_as_utf8);
  RegisterBenchmark("convert/cp932_to_utf8/iconv", IconvBench, &in.cp932,
                    "UTF-8", "CP932");
  RegisterBenchmark("answer/utf8_to_cp932_and_scan/toshokan", AnswerBench, &in.utf8,
                    &in.utf8_as_cp932);
  RegisterBenchmark("answer/eucjp_to_cp932_and_scan/toshokan", AnswerBench, &in.euc_jp,
                    &in.euc_jp_as_cp932);
  RegisterBenchmark("word/utf8_to_utf8/toshokan", ConverterBench,
                    &in.word_utf8, "-w80", &in.word_utf8);
  RegisterBenchmark("word/cp932_to_utf8/toshokan", ConverterBench,
                    &in.word_cp932, "-w80", &in.word_cp932_as_utf8);
  RegisterBenchmark("word/cp932_to_utf8/iconv", IconvBench, &in.word_cp932,
                    "UTF-8", "CP932");
  RegisterBenchmark("scan/ScanResponse", ScanBench, &in.cp932);
  RegisterBenchmark("report/PrintReportTokens/sjis", ReportBench,
                    &in.check_cp932, ConsoleEncoding::kShiftJis);
  RegisterBenchmark("report/PrintReportTokens/utf8", ReportBench,
                    &in.check_cp932, ConsoleEncoding::kUtf8);
}

}  // namespace
}  // namespace toshokan

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string list_path;
  std::string check_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--list=")) {
      list_path = arg.substr(7);
    } else if (arg.starts_with("--check=")) {
      check_path = arg.substr(8);
    } else {
      toshokan::Die("unknown argument " + std::string(arg) +
                    "; give --list=PREF.xml --check=ISBN.txt");
    }
  }
  if (list_path.empty() || check_path.empty()) {
    toshokan::Die("give --list=PREF.xml --check=ISBN.txt");
  }

  static toshokan::Inputs in;
  in.utf8 = toshokan::ReadFile(list_path);
  in.check_cp932 = toshokan::ReadFile(check_path);
  in.euc_jp = toshokan::IconvAll("EUC-JP", "UTF-8", in.utf8);
  in.cp932 = toshokan::IconvAll("CP932", "UTF-8", in.utf8);
  in.utf8_as_cp932 = in.cp932;
  in.euc_jp_as_cp932 = toshokan::IconvAll("CP932", "EUC-JP", in.euc_jp);
  in.cp932_as_utf8 = toshokan::IconvAll("UTF-8", "CP932", in.cp932);
  in.word_cp932 = toshokan::IconvAll("CP932", "UTF-8", in.word_utf8);
  in.word_cp932_as_utf8 = in.word_utf8;

  try {
    toshokan::RegisterAll(in);
    benchmark::RunSpecifiedBenchmarks();
  } catch (const toshokan::RunError& error) {
    toshokan::Die(error.what());
  }
  benchmark::Shutdown();
  return 0;
}
