// Fuzz target: bytes from the server set as the JPEG field's primary data.
// Whatever they are, the field takes or refuses them, paints (only the
// background when nothing decodes), answers the data queries and is
// destroyed without a crash or a leak.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "component_host.h"
#include "tulbmain/extfldval.h"
#include "vx/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static componenthost::HostSession* session = [] {
        vxClockSetManual(100000, 0);
        return new componenthost::HostSession(64, 48);
    }();
    if (!session->ready())
        return 0;
    componenthost::HostedField field(*session, "fennick", "Fennick", 1);
    if (!field.create(0, 0, 40, 30))
        return 0;
    EXTfldval value;
    value.setBinary(fftKept27, data, static_cast<qlong>(size), 0);
    field.setPrimaryValue(value);
    field.pixel(5, 5);
    qlong length = 0;
    field.send(ECM_PRIMARYDATALEN, 0, reinterpret_cast<LPARAM>(&length));
    std::string fetched;
    field.fetchDataChange(fetched);
    field.getProperty(4002);
    field.destroyField();
    return 0;
}
