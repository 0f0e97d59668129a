// Fuzz target: bytes from the server set as the JPEG field's primary data.
// Whatever they are, the field takes or refuses them, paints (only the
// background when nothing decodes), answers the data queries and is
// destroyed without a crash or a leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    // A green background, so that a field without a picture is known by
    // its pixels.
    field.storeProperty(-416, qlong { 0x00FF00 });
    if (!field.create(0, 0, 40, 30))
        return 0;
    EXTfldval value;
    value.setBinary(fftPicture, data, static_cast<qlong>(size), 0);
    field.setPrimaryValue(value);
    // Nothing decoded: only the background is painted.
    if (field.getProperty(4002) == "0" && field.pixel(5, 5) != 0x00FF00)
        std::abort();
    qlong length = 0;
    field.send(ECM_PRIMARYDATALEN, 0, reinterpret_cast<LPARAM>(&length));
    std::string fetched;
    field.fetchDataChange(fetched);
    field.getProperty(4002);
    field.destroyField();
    return 0;
}
