// Printing a report through the spooler (see print_job.h).

#include "print_job.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "report_drawing.h"
#include "vx/modal_ui.h"
#include "vx/scripted_ui.h"
#include "vx/win_error.h"
#include "vx/win_gdi.h"
#include "vx/win_print.h"
#include "vx/win_registry.h"

namespace plintor {

namespace {

// Callers cut the result at its commas, so it must hold just the characters read: n is the count
// the call returns, without the terminator, and the string is built from that count. A value
// longer than the buffer comes back cut to 1023 characters.
std::u16string profile(const char16_t* section, const char16_t* key)
{
    std::vector<WCHAR> buffer(1024);
    const DWORD n = GetProfileStringW(reinterpret_cast<LPCWSTR>(section), reinterpret_cast<LPCWSTR>(key), u"",
        buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
}

// The three names CreateDCW needs to open a printer. In a profile entry they stand in the order
// device, driver, port.
struct PrinterNames {
    std::u16string device;
    std::u16string driver;
    std::u16string port;
};

// The names of a printer from [PrinterPorts], or of the default printer
// from [windows] device=; an empty part fails.
bool printerNames(const std::u16string& device, PrinterNames& names)
{
    std::u16string entry;
    if (!device.empty()) {
        const std::u16string ports = profile(u"PrinterPorts", device.c_str());
        if (ports.empty())
            return false;
        // A [PrinterPorts] value starts at the driver, so the device is put in front to give it
        // the same shape as the default printer's entry. For device "Office" and value
        // "winspool,Ne00:,15,45" the entry becomes "Office,winspool,Ne00:,15,45", which splits
        // into "Office", "winspool" and "Ne00:".
        entry = device + u"," + ports;
    } else {
        entry = profile(u"windows", u"device");
    }
    const size_t first = entry.find(u',');
    if (first == std::u16string::npos)
        return false;
    const size_t second = entry.find(u',', first + 1);
    if (second == std::u16string::npos)
        return false;
    // The third comma is optional: a [PrinterPorts] value goes on with timeouts after the port,
    // while the default printer's entry ends there. Without it the port is the rest of the entry.
    const size_t third = entry.find(u',', second + 1);
    names.device = entry.substr(0, first);
    names.driver = entry.substr(first + 1, second - first - 1);
    names.port = entry.substr(second + 1, third == std::u16string::npos ? std::u16string::npos : third - second - 1);
    // The names are written before this test, so after a false result they may be partly filled
    // and must not be used.
    return !names.device.empty() && !names.driver.empty() && !names.port.empty();
}

// The page setup written into the driver settings.
void writeSetup(const PageSetup& setup, DEVMODEW& mode)
{
    // Each bit of fields marks one value as given: 1 orientation, 2 paper size, 4 length, 8 width,
    // 16 scale, 64 copies. A value without its bit leaves the driver's setting as it was. Bit 32,
    // which readSetup keeps as scale2, has no counterpart here.
    if (setup.fields & 1) {
        // Orientations 2 and 4 both count as landscape; every other value is portrait.
        mode.dmOrientation = setup.orientation == 2 || setup.orientation == 4 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        mode.dmFields |= DM_ORIENTATION;
    }
    if (setup.fields & 2) {
        int32_t width = setup.paperWidth;
        int32_t length = setup.paperLength;
        int32_t tableWidth = 0;
        int32_t tableLength = 0;
        // The size table is the fallback for each side on its own: a length or width that is
        // marked and above zero wins, and the other side still comes from the table. For a code
        // without a known size the table gives 0, and 0 is then written.
        paperSize(setup.paperSize, tableWidth, tableLength);
        if (!(setup.fields & 8) || width <= 0)
            width = tableWidth;
        if (!(setup.fields & 4) || length <= 0)
            length = tableLength;
        mode.dmPaperSize = setup.paperSize;
        // Report lengths are in micrometres and the driver's in tenths of a millimetre, hence the
        // division by 100: 297000 becomes 2970. The clamp keeps the result inside the 16-bit
        // field.
        mode.dmPaperLength = static_cast<short>(std::clamp(length / 100, 0, 32767));
        mode.dmPaperWidth = static_cast<short>(std::clamp(width / 100, 0, 32767));
        // The size code is written too, so the driver reads it with the
        // length and width.
        mode.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    if (setup.fields & 16) {
        mode.dmScale = setup.scale;
        mode.dmFields |= DM_SCALE;
    }
    if (setup.fields & 64) {
        mode.dmCopies = setup.copies;
        mode.dmFields |= DM_COPIES;
    }
}

// Sheet sizes beyond the drawing layer's caps are refused.
bool setupFits(const PageSetup& setup)
{
    constexpr int32_t kMaxPaper = 32767 * 100; // tenths of a millimetre in 16 bits
    // Only marked lengths are tested, as unmarked ones are never written to the driver. Zero
    // passes, because writeSetup replaces it by the table's size.
    if ((setup.fields & 4) && (setup.paperLength < 0 || setup.paperLength > kMaxPaper))
        return false;
    if ((setup.fields & 8) && (setup.paperWidth < 0 || setup.paperWidth > kMaxPaper))
        return false;
    return true;
}

// A character from U+10000 up becomes two units, so the result can be longer than the text:
// U+1F600 gives D83D DE00.
std::u16string utf16(const std::u32string& text)
{
    std::u16string out;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            out.push_back(vxutf16::highSurrogate(c));
            out.push_back(vxutf16::lowSurrogate(c));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Reads "key=value" fields separated by ";" from a scripted answer.
std::u16string field(const std::u16string& answer, const std::u16string& key)
{
    // The first field with the key wins. With "first=2;other=3" and key "other", the part
    // "first=2" fails the comparison, start moves to 8, and "3" is returned. A missing field and
    // an empty one both give an empty string, so callers can't tell them apart.
    size_t start = 0;
    while (start <= answer.size()) {
        size_t end = answer.find(u';', start);
        if (end == std::u16string::npos)
            end = answer.size();
        const std::u16string part = answer.substr(start, end - start);
        // The part must be longer than the key before the character after the key is read;
        // requiring "=" there also keeps a key from matching a longer one that begins with it.
        if (part.size() > key.size() && part.compare(0, key.size(), key) == 0 && part[key.size()] == u'=')
            return part.substr(key.size() + 1);
        start = end + 1;
    }
    return {};
}

// Accepts plain digits only and answers -1 for anything else, including an empty text, a sign or a
// space. The limit of six digits keeps n within an int.
int number(const std::u16string& text)
{
    if (text.empty() || text.size() > 6)
        return -1;
    int n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

// The dialog's Properties button: the printer's own properties dialog on
// the current settings (the page setup written in, the dialog's copies in
// dmCopies). On OK the copies come back to the dialog and a changed
// orientation or paper size back into the page setup.
void printerProperties(const std::u16string& device, PageSetup& setup, int& copies)
{
    // The spooler calls take a writable string, so they get a copy of the device name.
    std::u16string name = device;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &printer, nullptr))
        return;
    // The first GetPrinterW call only asks for the size needed; the second fills the buffer. The
    // buffer is never smaller than the fixed structure, so its members can be read.
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(std::max<DWORD>(needed, sizeof(PRINTER_INFO_2W)));
    if (GetPrinterW(printer, 2, info.data(), static_cast<DWORD>(info.size()), &needed)) {
        const auto* details = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
        // pPrinterName points into info, so the name is copied out. When the call fails, the
        // device name passed in is used.
        if (details->pPrinterName)
            name = reinterpret_cast<const char16_t*>(details->pPrinterName);
    }
    DEVMODEW current {};
    current.dmSize = sizeof(DEVMODEW);
    // Fetches the printer's current settings without showing a dialog. It must come before
    // writeSetup, since it would overwrite what the page setup wrote.
    DocumentPropertiesW(nullptr, printer, nullptr, &current, nullptr, DM_OUT_BUFFER);
    writeSetup(setup, current);
    if (copies > 0 && (current.dmFields & DM_COPIES))
        current.dmCopies = static_cast<short>(copies);
    DEVMODEW chosen = current;
    // The dialog starts from current and writes into chosen. current stays unchanged, so the two
    // can be compared afterwards to find what the user altered.
    if (DocumentPropertiesW(nullptr, printer, reinterpret_cast<LPWSTR>(name.data()), &chosen, &current,
            DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER)
        == IDOK) {
        if (chosen.dmFields & DM_COPIES)
            copies = chosen.dmCopies;
        // Only a changed orientation is taken back. An orientation of 4 that the user leaves as
        // landscape therefore stays 4 and isn't turned into 2.
        if ((chosen.dmFields & DM_ORIENTATION) && chosen.dmOrientation != current.dmOrientation) {
            setup.orientation = chosen.dmOrientation == DMORIENT_LANDSCAPE ? 2 : 1;
            setup.fields |= 1;
        }
        if ((chosen.dmFields & DM_PAPERSIZE) && chosen.dmPaperSize != current.dmPaperSize) {
            setup.paperSize = chosen.dmPaperSize;
            // A new paper size drops the length and width bits. Otherwise writeSetup would go on
            // using the old sheet's own measures instead of the table's for the new size.
            setup.fields = static_cast<uint8_t>((setup.fields | 2) & ~(4 | 8));
        }
    }
    ClosePrinter(printer);
}

struct Tray {
    std::u16string name;
    int id = 0;
};

// The trays of a printer: DC_BINNAMES names of 24 characters and their
// DC_BINS identifiers.
std::vector<Tray> traysOf(const std::u16string& device)
{
    const LPCWSTR name = reinterpret_cast<LPCWSTR>(device.c_str());
    // With no output buffer the call returns the number of trays. Zero or a negative answer means
    // no trays, and a count over 256 is refused before memory is sized from it.
    const int count = DeviceCapabilitiesW(name, nullptr, DC_BINS, nullptr, nullptr);
    if (count <= 0 || count > 256)
        return {};
    std::vector<WORD> ids(static_cast<size_t>(count));
    std::vector<WCHAR> names(static_cast<size_t>(count) * 24);
    // The output parameter is typed as text, but for DC_BINS the driver writes 16-bit identifiers,
    // hence the cast. Both arrays are sized from the count above and run in the same order, so
    // entry i of one belongs to entry i of the other.
    DeviceCapabilitiesW(name, nullptr, DC_BINS, reinterpret_cast<LPWSTR>(ids.data()), nullptr);
    DeviceCapabilitiesW(name, nullptr, DC_BINNAMES, names.data(), nullptr);
    std::vector<Tray> trays;
    trays.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto* text = reinterpret_cast<const char16_t*>(names.data() + static_cast<ptrdiff_t>(i) * 24);
        // A name that fills all 24 characters has no terminator, so the search for its end stops
        // at the cell's edge.
        trays.push_back({ std::u16string(text, std::find(text, text + 24, u'\0')), ids[static_cast<size_t>(i)] });
    }
    return trays;
}

std::u16string digitsOf(int value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Cuts the value to the field's fixed buffer and always ends it with a zero, which valueOf relies
// on to find the end.
void setValue(VxDialogField& field, const std::u16string& value)
{
    const size_t count = std::min(value.size(), std::size(field.value) - 1);
    std::copy_n(value.begin(), count, reinterpret_cast<char16_t*>(field.value));
    field.value[count] = 0;
}

std::u16string valueOf(const VxDialogField& field)
{
    return reinterpret_cast<const char16_t*>(field.value);
}

// Turns a button or label text into a plain choice: "&Pages:" becomes "Pages". The dialog's range
// field is later compared with exactly this form.
std::u16string withoutMark(std::u16string text)
{
    text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
    while (!text.empty() && (text.back() == u':' || text.back() == u'.' || text.back() == u' '))
        text.pop_back();
    return text;
}

// The job setup dialog on the screen, for a person or a host's script:
// printer, trays, copies and page range as fields, OK, Cancel and
// Properties. Properties opens the printer's own dialog at once and comes
// back to this one. What was chosen is written as a scripted answer
// ("printer=...;first=...;other=...;copies=...;pages=..." or "all"), so
// both take the same path afterwards. The result: IDOK or IDCANCEL.
int jobSetupOnScreen(const PrintRequest& request, const PrinterChoice& choice, PageSetup& setup,
    const PrinterNames& names, const std::function<std::u16string(int)>& shown, std::u16string& answer)
{
    // Printers: one entry per key of [PrinterPorts], "name,port"; the
    // text before the last comma names the device again.
    std::vector<WCHAR> keys(4096);
    const DWORD length = GetProfileStringW(u"PrinterPorts", nullptr, u"", keys.data(), static_cast<DWORD>(keys.size()));
    std::u16string printers;
    std::u16string current;
    // The keys lie one after another, each ended by a zero, so the step is the name's length plus
    // one. The loop stops at the returned length or at an empty name.
    for (const WCHAR* key = keys.data(); key < keys.data() + length && *key;) {
        const std::u16string device(reinterpret_cast<const char16_t*>(key));
        key += device.size() + 1;
        // Such a name can't be carried: ";" separates the fields of the answer and a line break
        // separates the choices of a dialog field.
        if (device.find_first_of(u";\n") != std::u16string::npos)
            continue;
        PrinterNames parts;
        if (!printerNames(device, parts))
            continue;
        const std::u16string entry = device + u"," + parts.port;
        printers += (printers.empty() ? u"" : u"\n") + entry;
        if (device == names.device)
            current = entry;
    }
    const std::vector<Tray> trays = traysOf(names.device);
    std::u16string trayChoices;
    for (const Tray& tray : trays)
        trayChoices += (trayChoices.empty() ? u"" : u"\n") + tray.name;
    // Without trays the control's text 384 is the only choice. It matches no tray later, so the
    // answer then holds no tray fields.
    if (trayChoices.empty())
        trayChoices = shown(384);
    // The name shown for a tray identifier. An unknown one, such as the -1 passed when no trays
    // were chosen yet, shows the first tray; a printer without trays gives an empty name.
    const auto trayName = [&trays](int id) {
        for (const Tray& tray : trays)
            if (tray.id == id)
                return tray.name;
        return trays.empty() ? std::u16string() : trays.front().name;
    };
    const std::u16string all = withoutMark(shown(365));
    const std::u16string some = withoutMark(shown(367));
    const std::u16string printerLabel = u"Printer:";
    const std::u16string firstLabel = shown(388);
    const std::u16string otherLabel = shown(389);
    const std::u16string copiesLabel = shown(392);
    const std::u16string rangeLabel = shown(391);
    const std::u16string pagesLabel = shown(367);
    const std::u16string rangeChoices = all + u"\n" + some;
    // The fields, and the buttons and dialog below, hold bare pointers into the local strings
    // above. Those strings must stay alive and unchanged until the dialog has run for the last
    // time.
    VxDialogField fields[6] {};
    fields[0].label = reinterpret_cast<LPCWSTR>(printerLabel.c_str());
    fields[0].choices = reinterpret_cast<LPCWSTR>(printers.c_str());
    setValue(fields[0], current);
    fields[1].label = reinterpret_cast<LPCWSTR>(firstLabel.c_str());
    fields[1].choices = reinterpret_cast<LPCWSTR>(trayChoices.c_str());
    setValue(fields[1], trayName(choice.traysChosen ? choice.firstTray : -1));
    fields[2].label = reinterpret_cast<LPCWSTR>(otherLabel.c_str());
    fields[2].choices = reinterpret_cast<LPCWSTR>(trayChoices.c_str());
    setValue(fields[2], trayName(choice.traysChosen ? choice.otherTray : -1));
    fields[3].label = reinterpret_cast<LPCWSTR>(copiesLabel.c_str());
    // The copies chosen for an earlier job come first, then the report's own when marked and above
    // zero, then 1.
    const int copies = choice.copies > 0 ? choice.copies : ((setup.fields & 64) && setup.copies > 0 ? setup.copies : 1);
    setValue(fields[3], digitsOf(copies));
    fields[4].label = reinterpret_cast<LPCWSTR>(rangeLabel.c_str());
    fields[4].choices = reinterpret_cast<LPCWSTR>(rangeChoices.c_str());
    setValue(fields[4], request.range.empty() ? all : some);
    fields[5].label = reinterpret_cast<LPCWSTR>(pagesLabel.c_str());
    setValue(fields[5], utf16(request.range));

    // Must differ from IDOK and IDCANCEL, because the loop tells the buttons apart by this result.
    constexpr int kProperties = 1002;
    const std::u16string ok = shown(385);
    const std::u16string cancel = shown(386);
    const std::u16string properties = shown(387);
    const std::u16string caption = shown(393);
    const std::u16string hint = shown(368);
    const VxDialogButton buttons[]
        = { { reinterpret_cast<LPCWSTR>(ok.c_str()), IDOK }, { reinterpret_cast<LPCWSTR>(cancel.c_str()), IDCANCEL },
              { reinterpret_cast<LPCWSTR>(properties.c_str()), kProperties } };
    VxDialog dialog {};
    dialog.kind = u"job setup dialog";
    dialog.caption = reinterpret_cast<LPCWSTR>(caption.c_str());
    dialog.text = reinterpret_cast<LPCWSTR>(hint.c_str());
    dialog.fields = fields;
    dialog.fieldCount = 6;
    dialog.buttons = buttons;
    dialog.buttonCount = 3;
    dialog.defaultButton = 0;
    dialog.escapeResult = IDCANCEL;
    // Runs the same field array again after Properties, so whatever was entered is still there.
    // Every other result leaves the loop.
    for (;;) {
        const int result = vxModalRunDialog(GetActiveWindow(), &dialog);
        const std::u16string entry = valueOf(fields[0]);
        // "Office,Ne00:" gives "Office". An empty entry gives an empty device, and the code below
        // then falls back to the printer the job started with.
        const std::u16string device = entry.substr(0, entry.rfind(u','));
        if (result == kProperties) {
            // The printer's own dialog on the copies entered so far; its
            // copies come back into the field.
            int shownCopies = number(valueOf(fields[3]));
            printerProperties(device.empty() ? names.device : device, setup, shownCopies);
            // Copies that aren't a number reach printerProperties as -1, which it doesn't pass to
            // the driver. Only 1 to 999 is written back, so the field otherwise keeps what was
            // typed.
            if (shownCopies >= 1 && shownCopies <= 999)
                setValue(fields[3], digitsOf(shownCopies));
            continue;
        }
        if (result != IDOK)
            return IDCANCEL;
        answer.clear();
        // The printer is named only when it differs from the current one; without the field
        // jobSetup leaves the kept choice alone.
        if (!device.empty() && device != names.device)
            answer += u"printer=" + device + u";";
        // The tray names on screen belong to the printer the dialog opened with. They are looked
        // up again among the chosen printer's trays, since the same name can have another
        // identifier there.
        const std::vector<Tray> chosenTrays = traysOf(device.empty() ? names.device : device);
        const auto trayId = [&chosenTrays](const std::u16string& name) {
            for (const Tray& tray : chosenTrays)
                if (tray.name == name)
                    return digitsOf(tray.id);
            return std::u16string();
        };
        const std::u16string first = trayId(valueOf(fields[1]));
        const std::u16string other = trayId(valueOf(fields[2]));
        // The trays go into the answer as a pair. If one name is unknown to the chosen printer,
        // both are left out and the kept trays stay in force.
        if (!first.empty() && !other.empty())
            answer.append(u"first=").append(first).append(u";other=").append(other).append(u";");
        std::u16string copiesText = valueOf(fields[3]);
        // A ";" typed into the field would start a new field in the answer, so it is removed here
        // and from the pages below.
        copiesText.erase(std::remove(copiesText.begin(), copiesText.end(), u';'), copiesText.end());
        answer += u"copies=" + copiesText + u";";
        std::u16string pages = valueOf(fields[5]);
        pages.erase(std::remove(pages.begin(), pages.end(), u';'), pages.end());
        // Choosing a range but leaving the pages empty prints all pages.
        if (valueOf(fields[4]) == some && !pages.empty())
            answer += u"pages=" + pages;
        else
            answer += u"all";
        return IDOK;
    }
}

// The job setup dialog: printer, trays, copies and page range from the
// scripted answer, or from the dialog on the screen when a host shows
// boxes; what it showed goes to the log. False on Cancel.
bool jobSetup(
    PrintRequest& request, PrinterChoice& choice, PageSetup& setup, const PrinterNames& names, bool& unresolved)
{
    unresolved = false;
    auto shown
        = [&request](int id) { return request.text ? utf16(request.text(request.control, id)) : std::u16string(); };
    // When neither a script nor a screen gives an answer, the dialog counts as confirmed with an
    // empty answer: printer, trays, copies and range all stay as they were.
    int result = IDOK;
    std::vector<WCHAR> buffer(1024);
    std::u16string answer;
    // A scripted answer goes first, and the dialog is shown only when there is none.
    if (vxScriptTakeAnswer(VX_UI_JOB_SETUP, &result, buffer.data(), static_cast<UINT>(buffer.size())))
        answer = reinterpret_cast<const char16_t*>(buffer.data());
    else if (vxModalShows())
        result = jobSetupOnScreen(request, choice, setup, names, shown, answer);
    std::u16string texts = shown(385) + u"|" + shown(386) + u"|" + shown(387) + u"|" + shown(388) + u"|" + shown(389)
        + u"|" + shown(390) + u"|" + shown(391) + u"|" + shown(392) + u"|" + shown(365) + u"|" + shown(367) + u"|"
        + shown(368) + u"|" + names.device;
    // Logged before the result is looked at, so a cancelled dialog is recorded too. The temporary
    // string from shown(393) lives until the call returns, which keeps its pointer valid.
    vxScriptLogShown(VX_UI_JOB_SETUP, 101, result, reinterpret_cast<LPCWSTR>(shown(393).c_str()),
        reinterpret_cast<LPCWSTR>(texts.c_str()), reinterpret_cast<LPCWSTR>(answer.c_str()));
    // choice and request haven't been changed yet at this point, so a cancelled dialog leaves the
    // next job's defaults as they were.
    if (result == IDCANCEL)
        return false;
    const std::u16string printer = field(answer, u"printer");
    if (!printer.empty()) {
        // A printer whose name cannot be resolved is refused.
        PrinterNames chosen;
        if (!printerNames(printer, chosen)) {
            // Returning true with unresolved set keeps this apart from Cancel: printReport answers
            // kInvalidParameters here and kAborted there. The kept printer isn't replaced.
            unresolved = true;
            return true;
        }
        choice.device = printer;
    }
    const int first = number(field(answer, u"first"));
    const int other = number(field(answer, u"other"));
    // One tray is enough to switch trays on, and a missing one becomes 0: "first=3" alone gives
    // firstTray 3 and otherTray 0.
    if (first >= 0 || other >= 0) {
        choice.traysChosen = true;
        choice.firstTray = std::max(first, 0);
        choice.otherTray = std::max(other, 0);
    }
    int copies = number(field(answer, u"copies"));
    if (field(answer, u"properties") == u"1") {
        // The properties dialog starts with the answer's copies if they are 1 to 999, else the
        // kept ones, else the report's. Its result then goes through the same range check as typed
        // copies.
        int shownCopies = copies >= 1 && copies <= 999 ? copies : (choice.copies > 0 ? choice.copies : setup.copies);
        printerProperties(choice.device.empty() ? names.device : choice.device, setup, shownCopies);
        copies = shownCopies;
    }
    if (copies >= 1 && copies <= 999) {
        // Written to both places: setup serves this job, while choice lasts to the next one and
        // overrides the copies of single page setups in applySetup. Copies outside 1 to 999 change
        // neither.
        setup.copies = static_cast<int16_t>(copies);
        setup.fields |= 64;
        choice.copies = copies;
    }
    // A pages field takes precedence over "all". With neither, the range the request came with
    // stays.
    if (answer.find(u"all") != std::u16string::npos && field(answer, u"pages").empty()) {
        request.range.clear();
    } else {
        const std::u16string pages = field(answer, u"pages");
        // The range is cut to 256 characters; pageRange checks its form later.
        if (!pages.empty())
            request.range = std::u32string(pages.begin(), pages.end()).substr(0, 256);
    }
    return true;
}

// Whether the default printer's context was made since the library
// connected. Only the user-interface thread acts.
bool g_defaultPrinterChecked = false;

// Whether the spooler's error is one of writing the job (a full disk).
bool writeFailure(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_WRITE_FAULT;
}

} // namespace

int readyEngine()
{
    if (g_defaultPrinterChecked)
        return kOk;
    PrinterNames names;
    if (!printerNames(u"", names))
        return kInvalidDestination;
    // The context is not kept: the spooler's context holds a whole sheet's
    // picture, and each job makes its own.
    HDC dc = CreateDCW(reinterpret_cast<LPCWSTR>(names.driver.c_str()), reinterpret_cast<LPCWSTR>(names.device.c_str()),
        reinterpret_cast<LPCWSTR>(names.port.c_str()), nullptr);
    if (!dc)
        return kInvalidDestination;
    DeleteDC(dc);
    g_defaultPrinterChecked = true;
    return kOk;
}

void resetEngine()
{
    g_defaultPrinterChecked = false;
}

int printReport(Report& report, PrintRequest& request, PrinterChoice& choice)
{
    // Works on a copy of the settings, so changes made in the dialog affect this job and not the
    // report. request.range and choice are changed in place. Page setups, printer, range and sheet
    // sizes are all checked before StartDocW, so a refusal there leaves no job in the spooler.
    PageSetup setup = report.settings;
    if (!setupFits(setup))
        return kInvalidPageSetup;
    for (const PageSetup& row : report.setups)
        if (!setupFits(row))
            return kInvalidPageSetup;
    PrinterNames names;
    // If the kept printer can no longer be resolved, the default printer takes its place for this
    // job; choice.device itself isn't changed.
    if (!printerNames(choice.device, names) && !printerNames(u"", names))
        return kInvalidDestination;
    if (request.showJobSetup) {
        bool unresolved = false;
        if (!jobSetup(request, choice, setup, names, unresolved))
            return kAborted;
        if (unresolved)
            return kInvalidParameters;
        // The dialog may have changed the device, so the names are read again. Here there is no
        // fallback to the default printer.
        if (!printerNames(choice.device, names))
            return kAborted;
    }
    std::vector<int> pages;
    // The 1 is the page that "c" stands for when printing. An empty range fills pages with the
    // whole report.
    if (!pageRange(request.range, static_cast<int>(report.pages.size()), 1, pages))
        return kInvalidParameters;

    DEVMODEW mode {};
    mode.dmSize = sizeof(DEVMODEW);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(names.device.data()), &printer, nullptr))
        return kAborted;
    // Fills mode with the printer's own settings. The page setups, copies and trays are then
    // written over this one structure throughout the job.
    DocumentPropertiesW(nullptr, printer, nullptr, &mode, nullptr, DM_OUT_BUFFER);
    ClosePrinter(printer);
    // A negative print quality is one of the driver's named levels and not a resolution, so 600
    // dpi is assumed for the size check.
    const int resolution = mode.dmPrintQuality > 0 ? mode.dmPrintQuality : 600;
    // Puts a page's setup into mode. Row 0 is the report's settings alone; row n lays the marked
    // values of setups[n - 1] over them. If the settings give paper size and orientation and row 2
    // marks only orientation, the page keeps the paper size and takes setups[1]'s orientation.
    auto applySetup = [&](int row) {
        PageSetup applied = setup;
        if (row > 0 && row <= static_cast<int>(report.setups.size())) {
            const PageSetup& given = report.setups[static_cast<size_t>(row) - 1];
            if (given.fields & 1)
                applied.orientation = given.orientation;
            if (given.fields & 2)
                applied.paperSize = given.paperSize;
            if (given.fields & 4)
                applied.paperLength = given.paperLength;
            if (given.fields & 8)
                applied.paperWidth = given.paperWidth;
            if (given.fields & 16)
                applied.scale = given.scale;
            if (given.fields & 64)
                applied.copies = given.copies;
            applied.fields |= given.fields;
        }
        writeSetup(applied, mode);
        // Copies chosen in the dialog win over those of the report and its rows.
        if (choice.copies > 0 && (mode.dmFields & DM_COPIES))
            mode.dmCopies = static_cast<short>(choice.copies);
    };
    // Every sheet the job can make must fit the drawing layer's caps (32767
    // pixels a side, 128 MiB of pixels) at the printer's resolution.
    auto sheetFits = [&](int row) {
        applySetup(row);
        int32_t w = mode.dmPaperWidth * 100;
        int32_t l = mode.dmPaperLength * 100;
        // A driver that gives no sheet measures is covered by the size table. Orientation needs no
        // handling, as both sides are held to the same cap.
        if (w <= 0 || l <= 0)
            paperSize(mode.dmPaperSize, w, l);
        const int64_t pw = toPixels(w, resolution);
        const int64_t pl = toPixels(l, resolution);
        // Each pixel counts four bytes, worked out in 64 bits so that the product can't overflow.
        // A4 at 300 dpi is 2480 by 3508 pixels or 34,799,360 bytes, and fits.
        return pw <= 32767 && pl <= 32767 && pw * pl * 4 <= int64_t { 128 } * 1024 * 1024;
    };
    // Runs up to and including the number of setups, because row 0 stands for the report's
    // settings.
    for (size_t row = 0; row <= report.setups.size(); ++row)
        if (!sheetFits(static_cast<int>(row)))
            return kInvalidPageSetup;
    // A first page below 1 has no record to look up, so row 0 is used and the page loop fails the
    // job. Other row numbers were checked against the setups when the report was read.
    const int firstRow
        = pages.empty() || pages.front() < 1 ? 0 : report.pages[static_cast<size_t>(pages.front()) - 1].setupRow;
    // The size checks left the last row's setup in mode, so the first page's row has to be applied
    // again before the context is made from it.
    applySetup(firstRow);
    HDC dc = CreateDCW(reinterpret_cast<LPCWSTR>(names.driver.c_str()), reinterpret_cast<LPCWSTR>(names.device.c_str()),
        reinterpret_cast<LPCWSTR>(names.port.c_str()), &mode);
    if (!dc)
        return kInvalidDestination;
    const std::u16string title = utf16(request.title);
    DOCINFOW info {};
    info.cbSize = sizeof(info);
    info.lpszDocName = title.empty() ? nullptr : reinterpret_cast<LPCWSTR>(title.c_str());
    if (StartDocW(dc, &info) <= 0) {
        // Read before DeleteDC, which could replace the thread's last error.
        const DWORD error = GetLastError();
        DeleteDC(dc);
        return writeFailure(error) ? kBufferWrite : kInvalidDestination;
    }
    DrawTarget target { dc, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY), true };
    int result = kOk;
    int sheets = 0;
    int previousRow = firstRow;
    bool firstPage = true;
    for (int page : pages) {
        // A page below 1 in the range is not cut to page 1: it fails the
        // job, after the pages before it.
        if (page < 1) {
            result = kBufferRead;
            break;
        }
        const Page& record = report.pages[static_cast<size_t>(page) - 1];
        // The context is reset only when the row changes, and only here between sheets, since
        // ResetDCW isn't allowed between StartPage and EndPage. The first page needs none, as the
        // context was made with its setup.
        if (!firstPage && record.setupRow != previousRow) {
            applySetup(record.setupRow);
            ResetDCW(dc, &mode);
        }
        firstPage = false;
        previousRow = record.setupRow;
        for (int part = 1; part <= partCount(record) && result == kOk; ++part) {
            // sheets counts through the whole job and not per page. Sheet 0 takes the first tray
            // and sheet 1 the other; later sheets need no change because the source stays in mode,
            // even across a reset for a new page setup.
            if (choice.traysChosen && sheets < 2) {
                mode.dmDefaultSource = static_cast<short>(sheets == 0 ? choice.firstTray : choice.otherTray);
                mode.dmFields |= DM_DEFAULTSOURCE;
                ResetDCW(dc, &mode);
            }
            // Read for each sheet, because a reset can change the context's resolution.
            target.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
            target.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
            StartPage(dc);
            vxSpoolSetSheetLabel(dc, page, part);
            result = drawPage(target, report, page, part);
            ++sheets;
            // A sheet the spooler could not write (a full disk) fails the
            // job; the spooler removes the job when it ends.
            if (EndPage(dc) <= 0 && result == kOk)
                result = kBufferWrite;
        }
        // The inner loop ends on a failed sheet; this stops the remaining pages too.
        if (result != kOk)
            break;
    }
    // EndDoc is called after a failure as well, to close the job begun by StartDocW, and its own
    // failure doesn't replace an earlier error.
    if (EndDoc(dc) <= 0 && result == kOk)
        result = kBufferWrite;
    DeleteDC(dc);
    return result;
}

} // namespace plintor
