/*
 * Opens and closes the adapter's port while keeping link.PortOpen in step, and leaves the bus idle
 * after every open attempt.
 */
#include "controller/adapter/adapter_port.h"

#include "controller/adapter/i2c.h"

namespace kontavo {

bool OpenAdapterPort(Rscom& port, LineOps& lines, AdapterLink& link) {
  if (OpenPort(port, link.PortDefinitionText)) link.PortOpen = true;
  I2cIdle(lines);
  return link.PortOpen;
}

void CloseAdapterPort(Rscom& port, AdapterLink& link) {
  if (link.PortOpen) ClosePort(port);
  link.PortOpen = false;
}

}  // namespace kontavo
