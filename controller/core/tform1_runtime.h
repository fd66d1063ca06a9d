#pragma once
// What the main window holds besides the switching state: the adapter port and its lines,
// the random generator of the random windows and the settings kept in konf.ini.

#include <QString>
#include <memory>
#include <string>

#include "controller/adapter/adapter_port.h"
#include "controller/adapter/i2c.h"
#include "controller/adapter/rscom.h"
#include "controller/core/scan_cycle.h"
#include "controller/core/second_tick.h"
#include "controller/core/seams.h"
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
};

}  // namespace kontavo
