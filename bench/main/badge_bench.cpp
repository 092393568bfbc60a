// How long one badge takes to draw on the shipped 32x32 icon and on larger ones.
#include <benchmark/benchmark.h>

#include "main/badge_renderer.h"

namespace {

nuvok::BaseIcon icon_of(uint32_t size) {
  nuvok::BaseIcon icon;
  icon.width = icon.height = size;
  icon.rgba.assign(std::size_t(size) * size * 4, 200);
  return icon;
}

void BM_Badge(benchmark::State& state) {
  const nuvok::BaseIcon icon = icon_of(static_cast<uint32_t>(state.range(0)));
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(nuvok::render_badge(icon, count));
}
BENCHMARK(BM_Badge)->Args({32, 5})->Args({32, 150})->Args({256, 5})->Unit(benchmark::kMicrosecond);

}  // namespace
