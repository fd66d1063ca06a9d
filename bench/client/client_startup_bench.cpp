// Runs the start-up probe several times for the client's window and for an empty Qt Widgets
// window, and reports the median wall time from start to shown window and the median peak
// resident memory of each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Sample {
  double ms;
  long rssKb;
};

Sample RunOnce(const char* mode, const std::filesystem::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(KONTAVO_CLIENT_STARTUP_PROBE, KONTAVO_CLIENT_STARTUP_PROBE, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "probe %s failed (status %d)\n", mode, status);
  return {ms, usage.ru_maxrss};
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const auto dir = std::filesystem::temp_directory_path() / ("kontavo-client-startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A usual start: the address list is there.
  std::ofstream(dir / "remote.ini", std::ios::binary) << "127.0.0.1\r\n192.168.0.10\r\n";

  std::vector<double> emptyMs, clientMs;
  std::vector<long> emptyKb, clientKb;
  RunOnce("empty", dir);  // warm the file cache
  RunOnce("client", dir);
  for (int i = 0; i < runs; ++i) {
    const Sample e = RunOnce("empty", dir);
    const Sample c = RunOnce("client", dir);
    emptyMs.push_back(e.ms);
    emptyKb.push_back(e.rssKb);
    clientMs.push_back(c.ms);
    clientKb.push_back(c.rssKb);
  }
  std::filesystem::remove_all(dir);

  const double em = Median(emptyMs), cm = Median(clientMs);
  const long ek = Median(emptyKb), ck = Median(clientKb);
  std::printf("runs: %d each, offscreen platform\n", runs);
  std::printf("empty Qt window : start-up %.1f ms, peak RSS %.1f MB\n", em, ek / 1024.0);
  std::printf("Kontavo_Remote  : start-up %.1f ms, peak RSS %.1f MB\n", cm, ck / 1024.0);
  std::printf("ratio           : start-up %.2fx (target <= 3), memory %.2fx (target <= 1.5)\n", cm / em,
              static_cast<double>(ck) / ek);
  return 0;
}
