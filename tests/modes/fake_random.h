#pragma once
// A generator that hands out scripted draws and remembers what it was asked.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "controller/core/seams.h"

namespace kontavo {

class FakeRandom final : public RandomSource {
 public:
  void Seed(std::uint32_t seed) override {
    seeds.push_back(seed);
    if (onSeed) onSeed();
  }
  // The next scripted value, 0 when the script is used up.
  std::int32_t Draw(std::int32_t n) override {
    bounds.push_back(n);
    if (script.empty()) return 0;
    const std::int32_t v = script.front();
    script.pop_front();
    return v;
  }

  std::deque<std::int32_t> script;
  std::vector<std::uint32_t> seeds;
  std::vector<std::int32_t> bounds;
  std::function<void()> onSeed;
};

}  // namespace kontavo
