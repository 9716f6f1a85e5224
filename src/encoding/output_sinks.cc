#include "encoding/output_sinks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace toshokan::kanji {
namespace {

std::size_t CollapseCrLfTail(const char* in, const char* end, char* out) {
  char* const start = out;
  for (; in < end; ++in) {
    if (*in == '\r' && in + 1 < end && in[1] == '\n') continue;
    *out++ = *in;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace

#if defined(__SSE2__)

// Sixteen bytes at a time: a block without a CR LF is stored whole, one with
// some is stored in the stretches between them; every store may run past
// what it means to write, into room that the next store overwrites.
std::size_t CollapseCrLf(const char* in, std::size_t size, char* out) {
  const char* const end = in + size;
  char* const start = out;
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - in >= 32) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const int crs = _mm_movemask_epi8(_mm_cmpeq_epi8(block, cr));
    int drop = 0;
    if (crs != 0) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
      drop = crs & _mm_movemask_epi8(_mm_cmpeq_epi8(next, lf));
    }
    if (drop == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      out += 16;
    } else {
      int from = 0;
      while (drop != 0) {
        const int at = __builtin_ctz(drop);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from)));
        out += at - from;
        from = at + 1;
        drop &= drop - 1;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from)));
      out += 16 - from;
    }
    in += 16;
  }
  return static_cast<std::size_t>(out - start) + CollapseCrLfTail(in, end, out);
}

#else

std::size_t CollapseCrLf(const char* in, std::size_t size, char* out) {
  return CollapseCrLfTail(in, in + size, out);
}

#endif

}  // namespace toshokan::kanji
