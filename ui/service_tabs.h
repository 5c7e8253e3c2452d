#pragma once
// The window's row of each service, beside its core row (publishing/services.h): the tab that
// edits its account, and the platforms page's tick of each network it serves with its colour.
// The notebook's order is the core rows' order.
#include <span>
#include <string_view>

#include "publishing/services.h"

namespace quintaro {

class AccountTab;
class TabHost;

// A network's tick on the platforms page.
struct NetworkTick {
    Network network;
    const char* label;  // "Facebook Page"
    std::string_view colour;
};

struct ServiceTab {
    Service service;
    AccountTab* (*make_tab)(TabHost& host);
    std::span<const NetworkTick> ticks;  // one per network of the service's core row
};

// The rows, in the core rows' order.
std::span<const ServiceTab> service_tabs();
const ServiceTab& service_tab(Service service);
// The tick of `network`, from its service's row.
const NetworkTick& network_tick(Network network);

}  // namespace quintaro
