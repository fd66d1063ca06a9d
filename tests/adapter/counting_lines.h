#pragma once
// A LineOps that counts the calls it passes on and keeps the wire history of the bus.

#include <vector>

#include "controller/core/seams.h"

namespace kontavo::test {

struct CountingLines {
  explicit CountingLines(LineOps inner) : inner(inner) {}

  struct Call {
    char line;   // 'D' DTR, 'R' RTS, 'C' CTS read
    bool level;  // level set, or level read
  };

  LineOps Ops() {
    LineOps ops;
    ops.data = this;
    ops.setDtr = [](void* d, bool level) {
      auto* self = static_cast<CountingLines*>(d);
      self->calls.push_back({'D', level});
      return self->inner.setDtr(self->inner.data, level);
    };
    ops.setRts = [](void* d, bool level) {
      auto* self = static_cast<CountingLines*>(d);
      self->calls.push_back({'R', level});
      return self->inner.setRts(self->inner.data, level);
    };
    ops.getCts = [](void* d) {
      auto* self = static_cast<CountingLines*>(d);
      const bool level = self->inner.getCts(self->inner.data);
      self->calls.push_back({'C', level});
      return level;
    };
    return ops;
  }

  int Changes() const {
    int n = 0;
    for (const Call& c : calls) n += c.line != 'C';
    return n;
  }
  int Samples() const { return static_cast<int>(calls.size()) - Changes(); }

  // SDA levels set while SCL was low and then clocked by a rising SCL, in order.
  std::vector<bool> ClockedSda() const {
    std::vector<bool> bits;
    bool scl = true, sda = true;
    for (const Call& c : calls) {
      if (c.line == 'D') sda = c.level;
      if (c.line == 'R') {
        if (c.level && !scl) bits.push_back(sda);
        scl = c.level;
      }
    }
    return bits;
  }

  LineOps inner;
  std::vector<Call> calls;
};

// Lines with a fixed SDA answer and no device: for reads that must see one level only.
struct FixedLines {
  bool sda = true;
  bool scl = true;
  bool dtr = true;
  LineOps Ops() {
    LineOps ops;
    ops.data = this;
    ops.setDtr = [](void* d, bool level) { static_cast<FixedLines*>(d)->dtr = level; return true; };
    ops.setRts = [](void* d, bool level) { static_cast<FixedLines*>(d)->scl = level; return true; };
    ops.getCts = [](void* d) { return static_cast<FixedLines*>(d)->sda; };
    return ops;
  }
};

}  // namespace kontavo::test
