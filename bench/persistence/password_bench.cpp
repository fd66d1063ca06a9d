// One login check runs on the user-interface thread; these figures show what it costs.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "controller/persistence/config_file.h"
#include "controller/persistence/password.h"
#include "controller/persistence/settings_file.h"

namespace {

using kontavo::RemotePassword;

// Times one Verify against a hash made once by SetNew before the loop. Each check costs
// milliseconds, so the run is cut to ten iterations and five repetitions, and only the aggregates
// are printed.
void BM_VerifyStoredCost(benchmark::State& state) {
  RemotePassword p;
  p.SetNew("Relais 6!");
  for (auto _ : state) benchmark::DoNotOptimize(p.Verify("Relais 6!"));
}
BENCHMARK(BM_VerifyStoredCost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Each iteration hashes the same password anew at the stored cost, so the loop times the hashing
// alone.
void BM_HashStoredCost(benchmark::State& state) {
  RemotePassword p;
  for (auto _ : state) p.SetNew("Relais 6!");
}
BENCHMARK(BM_HashStoredCost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Verification at other costs, for comparison: (opslimit, memlimit in MiB); libsodium's
// INTERACTIVE preset and the equivalent Argon2id settings of the OWASP password guide.
void BM_VerifyOtherCost(benchmark::State& state) {
  // Called before libsodium is used directly below; its return value is not used here.
  kontavo::PasswordHashingAvailable();
  char hash[crypto_pwhash_STRBYTES];
  // range(0) is the operation count and range(1) the memory in MiB. For Args({2, 64}) the hash is
  // made with 2 operations and 64 * 1024 * 1024 = 67108864 bytes.
  const auto ops = static_cast<unsigned long long>(state.range(0));
  const auto mem = static_cast<std::size_t>(state.range(1)) * 1024 * 1024;
  // 9 is the length of "Relais 6!" without its terminator. The hash is made once outside the timed
  // loop, and if it fails this argument pair is skipped with an error.
  if (crypto_pwhash_str(hash, "Relais 6!", 9, ops, mem) != 0) {
    state.SkipWithError("hash failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(crypto_pwhash_str_verify(hash, "Relais 6!", 9));
}
BENCHMARK(BM_VerifyOtherCost)
    ->Args({2, 64})
    ->Args({1, 46})
    ->Args({3, 12})
    ->Args({4, 9})
    ->Args({5, 7})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

// Gives each benchmark a fresh folder under the system temp directory and removes it, with its
// content, after the run.
class TempFiles : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kontavo-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in pattern's own buffer, so on success pattern names the created
    // folder; on failure folder_ stays empty.
    folder_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  void TearDown(const benchmark::State&) override { std::filesystem::remove_all(folder_); }

 protected:
  std::string folder_;
};

// Saving at close: temporary file, fsync, rename, folder fsync.
BENCHMARK_DEFINE_F(TempFiles, WriteConfiguration)(benchmark::State& state) {
  kontavo::ControllerState s;
  kontavo::FillDefaultChannelSettings(s.channels, 45000, 0.5123456789);
  const std::string path = folder_ + "/setup.dat";
  // The same state is written in every pass, so each iteration writes identical content; a failed
  // write marks the benchmark skipped with an error.
  for (auto _ : state)
    if (!kontavo::WriteConfiguration(path, s).ok) state.SkipWithError("write failed");
}
BENCHMARK_REGISTER_F(TempFiles, WriteConfiguration)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_DEFINE_F(TempFiles, ReadConfiguration)(benchmark::State& state) {
  kontavo::ControllerState s;
  kontavo::FillDefaultChannelSettings(s.channels, 45000, 0.5123456789);
  const std::string path = folder_ + "/setup.dat";
  // One write before the loop means each timed read finds the file, and the loop measures reading
  // only, reported in microseconds rather than milliseconds.
  kontavo::WriteConfiguration(path, s);
  for (auto _ : state) benchmark::DoNotOptimize(kontavo::ReadConfiguration(path, s));
}
BENCHMARK_REGISTER_F(TempFiles, ReadConfiguration)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
