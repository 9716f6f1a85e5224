/*
 * Branches on an input's length and first two bytes; one that starts with HG sleeps without end.
 */
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <unistd.h>
#include <vector>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  if (n >= 2 && d[0] == 'H' && d[1] == 'G') while (true) sleep(1);
  if (n >= 3 && d[0] == 'O' && d[1] == 'V') { std::vector<int> v(2); return v[n]; }
  return 0;
}
