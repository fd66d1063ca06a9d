#pragma once
// The controller's log categories, one line per event on standard error (journald keeps it
// when the controller runs as a service; QT_LOGGING_RULES filters it). No secret is logged.

#include <QLoggingCategory>
#include <vector>

#include "controller/adapter/rscom.h"  // kontavo.adapter
#include "controller/core/switch_log.h"

namespace kontavo {

Q_DECLARE_LOGGING_CATEGORY(lcApp)          // kontavo.app: program start and end
Q_DECLARE_LOGGING_CATEGORY(lcRelay)        // kontavo.relay: relay bits that reached the expander
Q_DECLARE_LOGGING_CATEGORY(lcInput)        // kontavo.input: input changes the filter accepted
Q_DECLARE_LOGGING_CATEGORY(lcPersistence)  // kontavo.persistence: files read, written, failed

void EmitLogLines(const std::vector<LogLine>& lines);

}  // namespace kontavo
