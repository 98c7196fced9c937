// The rows of the interface table that are the PC's own network adapters.
// The table also lists the filter layers bound over an adapter, loopback and
// tunnels, whose counters repeat the adapter's traffic; only the adapters
// themselves are added up.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

#include <cstddef>

#include "platform/system_info.h"

namespace pelbo::platform::win32 {

// A hardware interface that is no filter layer, loopback or tunnel.
bool is_real_adapter(const MIB_IF_ROW2& row);
// The bytes sent and received by the real adapters among `rows`.
NetCounters adapter_totals(const MIB_IF_ROW2* rows, std::size_t count);

}  // namespace pelbo::platform::win32
