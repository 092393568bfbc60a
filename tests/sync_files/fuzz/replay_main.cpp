// Runs the fuzz target over a fixed, generated corpus when the compiler has no
// libFuzzer, so the target still guards every test run.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main() {
  const std::vector<std::string> pieces = {"a", "b", "..", ".", "/", "\\", "out", "in", "up", "dangling", "rel",
                                           "deep", "C:", "\\\\?\\", "//", "x.txt", std::string(1, '\0'), "~", "%2e%2e"};
  std::mt19937 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    int n = static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) {
      s += pieces[rng() % pieces.size()];
      if (rng() % 2) s += (rng() % 2) ? "/" : "\\";
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  return 0;
}
