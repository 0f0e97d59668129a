// The host's own icon page (see vxhost/icon_page.h) given to the instance
// as a list, as the server would send it with a form.

#include "component_host.h"

#include <vector>

#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tulb_protocol.h"
#include "vxhost/icon_page.h"

namespace componenthost {

void addHostIconPage(tTULBinst* inst)
{
    const std::vector<uint8_t> picture = vxhost::iconPagePicture();

    EXTqlist pages(listOrdinary);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftBinary, 0, 0, nullptr);
    pages.addCol(fftList, 0, 0, nullptr);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftCharacter, 0, 0, nullptr);
    const qlong row = pages.insertRow(1, nullptr, 0);
    EXTfldval cell;
    cell.setLong(1);
    pages.putColVal(row, 1, cell);
    cell.setLong(kIconPageModes | kIconPage16);
    pages.putColVal(row, 2, cell);
    cell.setBinary(fftBinary, picture.data(), static_cast<qlong>(picture.size()), 0);
    pages.putColVal(row, 3, cell);
    // An icon's mode cells follow it: the entries between are unnamed.
    EXTqlist entries(listOrdinary);
    for (int column = 0; column < 4; ++column)
        entries.addCol(fftInteger, 0, 0, nullptr);
    entries.addCol(fftBinary, 0, 0, nullptr);
    for (const vxhost::HostIcon& icon : vxhost::kHostIcons) {
        for (int mode = 0; mode < vxhost::kIconModes; ++mode) {
            const qlong entry = entries.insertRow(entries.rowCnt() + 1, nullptr, 0);
            EXTfldval value;
            value.setLong(mode == 0 ? icon.number : 0);
            entries.putColVal(entry, 1, value);
            value.setLong(1);
            entries.putColVal(entry, 2, value);
        }
    }
    EXTfldval list;
    list.setList(&entries, 1);
    pages.putColVal(row, 4, list);
    cell.setLong(1);
    pages.putColVal(row, 5, cell);
    vxComponentHost()->addIconPages(inst, &pages);
    pages = qnil;
}

} // namespace componenthost
