#include "tools/vt310d/service_manager.h"

#include <systemd/sd-daemon.h>

ServiceManager::ServiceManager() {
    std::uint64_t usec = 0;
    // Only the watched process itself is asked to ping: WATCHDOG_PID, when set, must be ours.
    if (sd_watchdog_enabled(0, &usec) > 0) watchdog_interval_ = std::chrono::microseconds(usec);
}

void ServiceManager::ready(const std::string& status) {
    status_ = status;
    sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void ServiceManager::status(const std::string& status) {
    if (status == status_) return;
    status_ = status;
    sd_notify(0, ("STATUS=" + status).c_str());
}

void ServiceManager::alive() { sd_notify(0, "WATCHDOG=1"); }

void ServiceManager::stopping() { sd_notify(0, "STOPPING=1\nSTATUS=stopping"); }
