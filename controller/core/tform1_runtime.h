#pragma once
// What the main window holds besides the switching state: the adapter port and its lines,
// the random generator of the random windows and the settings kept in konf.ini.

#include <QString>
#include <array>
#include <memory>
#include <set>
#include <string>

#include "controller/adapter/adapter_port.h"
#include "controller/adapter/i2c.h"
#include "controller/adapter/rscom.h"
#include "controller/core/bus_worker.h"
#include "controller/core/line_cost.h"
#include "controller/core/scan_cycle.h"
#include "controller/core/second_tick.h"
#include "controller/core/seams.h"
#include "controller/core/switch_log.h"
#include "controller/modes/random_windows.h"
#include "controller/persistence/password.h"

namespace kontavo {

struct ControllerRuntime {
  Rscom rscom;
  LineOps lines = LinesOf(rscom);
  WallClock* clock = &SystemClock();
  std::unique_ptr<RandomSource> random = std::make_unique<MersenneRandomSource>();
  TickAlignment alignment;
  // Kept in konf.ini.
  std::string ConfigFileName;
  RemotePassword Password;
  std::string RemotePort;
  // konf.ini lines 4 to 11 as read, written back unchanged: relays 1 to 6, then K1, K2.
  std::array<std::string, 8> NameLines;
  // Files that were not read completely and of which no copy could be kept: a close does
  // not replace them.
  std::set<std::string> KeepUnchanged;

  // The scan cycle on a slow port: the measured line-call cost decides where the bus
  // transactions run. While `pending` is started it belongs to the worker, and so do the
  // port and its lines.
  LineCostAverage lineCost;
  bool ScanMayLeaveThread = true;  // false keeps every transaction in its tick (for comparisons)
  ScanTransaction pending;
  bool pendingStarted = false;
  bool scanDue = false;  // a Timer1 tick came while the transaction ran
  // What the log last said, and the names it uses (decoded NameLines).
  SwitchLog log;
  LogNames logNames;
  std::unique_ptr<BusWorker> bus;  // made when first needed; last, so it ends first
};

}  // namespace kontavo
