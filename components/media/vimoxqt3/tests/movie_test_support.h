#pragma once

// What the movie field tests share: a movie file in the user's file folder,
// and $currenttime set as the time value the web client sends.

#include <string>
#include <sys/stat.h>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/extfldval.h"
#include "vx/data_folder.h"

namespace movietest {

// The user's file folder, where the field may open movies.
inline std::string userFolder()
{
    std::string folder = std::string(vxDataFolder()) + "/files";
    mkdir(folder.c_str(), 0700);
    return folder;
}

// $currenttime (16) set to a time of day value, subtype 6.
inline qlong setCurrentTime(componenthost::HostedField& field, int seconds, int hundredths = 0)
{
    datestamptype stamp {};
    stamp.minute = static_cast<qbyte>(seconds / 60);
    stamp.second = static_cast<qbyte>(seconds % 60);
    stamp.hundredths = static_cast<qbyte>(hundredths);
    stamp.hasTime = stamp.hasSeconds = stamp.hasHundredths = qtrue;
    EXTfldval value;
    value.setDate(stamp, 6);
    EXTCompInfo info {};
    info.compId = 2000;
    info.object = &field;
    ECOaddParam(&info, &value, 16, fftDate, 0, 1, 0);
    const qlong answer = field.componentLink()->library()->proc(field.window(), ECM_SETPROPERTY, 0, 0, &info);
    ECOmemoryDeletion(&info);
    return answer;
}

// A time property ($currenttime 16, $movieduration 8) in hundredths of a
// second, as the component answers it; -1 when it answers none.
inline int hundredthsOf(componenthost::HostedField& field, qlong id)
{
    EXTfldval unused;
    EXTCompInfo info {};
    info.compId = 2000;
    info.object = &field;
    ECOaddParam(&info, &unused, id, fftNone, 0, 1, 0);
    int result = -1;
    if (field.componentLink()->library()->proc(field.window(), ECM_GETPROPERTY, 0, 0, &info)) {
        if (tag_EXTParamInfo* answer = ECOfindParamNum(&info, 0); answer && answer->value) {
            datestamptype stamp {};
            EXTfldval(answer->value).getDate(stamp, 6, nullptr);
            result = ((stamp.hour * 60 + stamp.minute) * 60 + stamp.second) * 100 + stamp.hundredths;
        }
    }
    ECOmemoryDeletion(&info);
    return result;
}

} // namespace movietest
