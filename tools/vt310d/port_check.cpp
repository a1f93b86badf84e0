#include "tools/vt310d/port_check.h"

#include "link/port_diagnosis.h"
#include "platform/serial_port.h"

PortCheck check_port(const std::string& device) {
    PortCheck check;
    SerialPort port;
    if (port.open(device)) return check;
    const PortDiagnosis d = diagnose_port(device);
    if (device.empty() || d.cause == PortCause::MISSING) {
        check.outcome = PortCheck::Outcome::MISSING;
        return check;
    }
    check.outcome = PortCheck::Outcome::REFUSED;
    // Opened by the diagnosis a moment later: the line itself refused its settings.
    check.reason = d.cause == PortCause::NONE ? "the port cannot be set to 9600 8N1" : port_refusal_text(d);
    check.remedy = port_refusal_remedy(d);
    return check;
}
