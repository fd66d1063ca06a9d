// Bus transaction and scan tick durations: on free line calls (the chip model), through the
// simulated board's socket, and with line calls that cost 1 ms each (a slow USB adapter).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "controller/adapter/adapter_port.h"
#include "controller/adapter/expander.h"
#include "controller/adapter/i2c.h"
#include "controller/adapter/rscom.h"
#include "controller/core/scan_cycle.h"
#include "simulator/board_server.h"
#include "simulator/pcf8574_model.h"

namespace {

using namespace kontavo;

void ReportChip(benchmark::State& state, const sim::Pcf8574Model& chip) {
  state.counters["violations"] = static_cast<double>(chip.ViolationCount());
  state.counters["transactions"] = static_cast<double>(chip.TransactionCount());
}

// Cycles the relay byte through 0 to 63, because `bits++ & 63` keeps only the low six bits. After
// 64 iterations it wraps back to 0, so successive timed writes carry different values.
void BM_WriteTransactionOnChipModel(benchmark::State& state) {
  sim::Pcf8574Model chip;
  LineOps lines = chip.Lines();
  AdapterLink link;
  // I2cIdle runs once before the loop, so each timed transaction starts from the line state the
  // previous one left.
  I2cIdle(lines);
  std::uint8_t bits = 0;
  for (auto _ : state) WriteRelayByte(lines, link, bits++ & 63);
  ReportChip(state, chip);
}
BENCHMARK(BM_WriteTransactionOnChipModel)->Unit(benchmark::kMicrosecond);

void BM_ReadTransactionOnChipModel(benchmark::State& state) {
  sim::Pcf8574Model chip;
  LineOps lines = chip.Lines();
  AdapterLink link;
  InputFilter filter;
  I2cIdle(lines);
  // DoNotOptimize keeps the ReadInputs call and its result from being dropped.
  for (auto _ : state) benchmark::DoNotOptimize(ReadInputs(lines, link, filter));
  ReportChip(state, chip);
}
BENCHMARK(BM_ReadTransactionOnChipModel)->Unit(benchmark::kMicrosecond);

// The board's server on its own thread, reached by RSCOM through a com1 link in a temp folder.
class BoardFixture {
 public:
  // The order of these steps matters. The working folder is switched to the fresh temp folder so
  // that the relative link "com1" -> "board.sock" and the port text "Com1:..." both resolve there.
  // The server is started before the link is made and before OpenAdapterPort tries to reach it.
  BoardFixture() {
    char pattern[] = "/tmp/kontavo-bench-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    server_ = std::make_unique<sim::BoardServer>(dir_ + "/board.sock");
    server_->Start();
    std::filesystem::create_symlink("board.sock", "com1");
    s.link.PortDefinitionText = "Com1:4800,N,8,1";
    lines = LinesOf(port);
    OpenAdapterPort(port, lines, s.link);
  }
  // Teardown reverses the set-up. The port is closed before the server goes, and the old working
  // folder is restored before the temp folder is removed.
  ~BoardFixture() {
    CloseAdapterPort(port, s.link);
    server_.reset();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  sim::BoardServer& Server() { return *server_; }

  ControllerState s;
  Rscom port;
  LineOps lines;

 private:
  std::string dir_;
  std::filesystem::path previous_;
  std::unique_ptr<sim::BoardServer> server_;
};

void ScanTicksOverSocket(benchmark::State& state, bool writePhase) {
  BoardFixture board;
  // If OpenAdapterPort left PortOpen false, the benchmark reports an error instead of timing
  // failed ticks.
  if (!board.s.link.PortOpen) {
    state.SkipWithError("board did not open");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    board.s.scan.write = !writePhase;  // the tick flips it to the wanted phase
    state.ResumeTiming();
    benchmark::DoNotOptimize(ScanCycle(board.s, board.lines));
  }
  // Read once after the loop, these record as 1 or 0 whether the last transaction was acknowledged
  // and whether the port flagged the board as lost.
  state.counters["acknowledged"] = I2cAcknowledged(board.s.link) ? 1 : 0;
  state.counters["lost"] = board.port.BoardLost ? 1 : 0;
  board.Server().WithModel([&](sim::Pcf8574Model& chip) { ReportChip(state, chip); });
}
void BM_WriteTickOverBoardSocket(benchmark::State& state) { ScanTicksOverSocket(state, true); }
void BM_ReadTickOverBoardSocket(benchmark::State& state) { ScanTicksOverSocket(state, false); }
BENCHMARK(BM_WriteTickOverBoardSocket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTickOverBoardSocket)->Unit(benchmark::kMillisecond);

// Every line call takes 1 ms, as with some USB serial adapters' control transfers.
struct SlowLines {
  // chip is declared before inner, so it is built before `inner = chip.Lines()` runs.
  sim::Pcf8574Model chip;
  LineOps inner = chip.Lines();
  static void Cost() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  // Each of the three line calls sleeps 1 ms and then forwards to the chip model's own call. The
  // data field points at this object, so the returned ops are valid only while this SlowLines
  // stays alive at the same address.
  LineOps Ops() {
    LineOps ops;
    ops.data = this;
    ops.setDtr = [](void* d, bool level) { Cost(); auto* s = static_cast<SlowLines*>(d); return s->inner.setDtr(s->inner.data, level); };
    ops.setRts = [](void* d, bool level) { Cost(); auto* s = static_cast<SlowLines*>(d); return s->inner.setRts(s->inner.data, level); };
    ops.getCts = [](void* d) { Cost(); auto* s = static_cast<SlowLines*>(d); return s->inner.getCts(s->inner.data); };
    return ops;
  }
};

void SlowScanTicks(benchmark::State& state, bool writePhase) {
  SlowLines slow;
  LineOps lines = slow.Ops();
  ControllerState s;
  // No port is opened here and the lines lead straight to the chip model, so PortOpen is set by
  // hand.
  s.link.PortOpen = true;
  I2cIdle(lines);
  for (auto _ : state) {
    state.PauseTiming();
    s.scan.write = !writePhase;
    state.ResumeTiming();
    benchmark::DoNotOptimize(ScanCycle(s, lines));
  }
  ReportChip(state, slow.chip);
}
void BM_WriteTickWith1msLineCalls(benchmark::State& state) { SlowScanTicks(state, true); }
void BM_ReadTickWith1msLineCalls(benchmark::State& state) { SlowScanTicks(state, false); }
// The iteration count is fixed at 5 because each tick takes at least 1 ms per line call it makes.
BENCHMARK(BM_WriteTickWith1msLineCalls)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadTickWith1msLineCalls)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
