#pragma once
// The adapter steps of the main window's START, STOP and close.

#include "controller/adapter/rscom.h"
#include "controller/core/state.h"

namespace kontavo {

// OpenPort with link.PortDefinitionText; link.PortOpen := true on success (else unchanged);
// then I2cIdle on `lines` (the port's lines, as the scan cycle drives them) whatever the
// outcome. Returns link.PortOpen.
bool OpenAdapterPort(Rscom& port, LineOps& lines, AdapterLink& link);

// ClosePort if link.PortOpen; link.PortOpen := false in any case. Nothing is sent to the board.
void CloseAdapterPort(Rscom& port, AdapterLink& link);

}  // namespace kontavo
