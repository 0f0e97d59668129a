#pragma once

// PrintControl: the printing control, plintor's one object. A field that
// holds a server report ($reportdata) and prints, previews or shows it when
// $action is assigned, reporting through PrintComplete (2001) and
// PrintError (2002); its texts (buttons, status bar, dialogs) can be
// replaced one by one through properties.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "page_view.h"
#include "print_job.h"
#include "property_rows.h"
#include "report_data.h"
#include "tulbgui/colors.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"

namespace plintor {

// The control's events.
constexpr qlong kPrintComplete = 2001;
constexpr qlong kPrintError = 2002;

// The control's properties; 3365-3393 are its replaceable texts (the
// library's texts 365-393).
enum Property : qlong {
    kAction = 3001,
    kReportData = 3002,
    kShowToolbar = 3003,
    kShowStatusbar = 3004,
    kShowHScroll = 3005,
    kShowVScroll = 3006,
    kReportTitle = 3007,
    kZoomOn = 3008,
    kNoJobSetup = 3009,
    kReportDataLen = 3010,
    kFirstText = 3360,
    kLastText = 3393,
};

// The library's text of the id.
std::u32string loadText(qlong id);
// Makes value the text as character data.
void setText(EXTfldval& value, const std::u32string& text);

class PrintControl : public ViewOwner {
public:
    explicit PrintControl(HWND window);
    ~PrintControl() override { m_view.reset(); }

    // The host's fore and back colours and back pattern.
    void readHostColours();

    void propertyLoad(bool started) { m_loading = started; }

    // ViewOwner
    bool showToolbar() const override { return m_showToolbar; }
    bool showStatusbar() const override { return m_showStatusbar; }
    bool showVScroll() const override { return m_showVScroll; }
    bool showHScroll() const override { return m_showHScroll; }
    void printFromView(const std::u32string& range) override { report(print(range)); }
    void switchView(int type, int startPage) override;

    // Messages for an attached view; false when there is none or it does
    // not use the message.
    bool viewMessage(qlong message, WPARAM wParam, LPARAM lParam, qlong& answer);

    // The control's own text, or the library's default.
    std::u32string text(int id) const override;

    // Get, set and may-assign of a property.
    qlong propertyMessage(qlong message, EXTCompInfo* info);

    // Fills the client area with the host's pattern and colours.
    void erase(HDC dc);

    // The control's properties, declared once: the table plintor reports
    // (propertyTable) and the answers to can-assign, get and set.
    static const components::PropertyRow<PrintControl> kPropertyRows[];
    static std::span<ECOproperty> propertyTable();

private:
    template <bool PrintControl::*Flag> static constexpr components::PropertyRow<PrintControl> flagRow(qlong id);
    template <auto Colour> static constexpr components::PropertyRow<PrintControl> colourRow(qlong id);
    template <qlong Id>
    static constexpr components::PropertyRow<PrintControl> textRow(components::Listed listed = components::Listed::Yes);
    qlong setReportData(EXTfldval& given);

    static std::u32string textFor(void* control, int id) { return static_cast<PrintControl*>(control)->text(id); }

    // Reads the report when the data changed or no report is kept.
    int readIfNeeded();

    // Prints the range (all pages when empty); an error code or kOk.
    int print(const std::u32string& range);
    // Replaces the view by a preview (2) or screen (3) view at the page.
    int openView(int type, int startPage);
    // Raises PrintComplete for kOk, else PrintError with the code's text.
    void report(int code);
    // $action: 1 prints, 2 previews, 3 shows on screen.
    void action(qlong kind);

    HWND m_window;
    std::vector<uint8_t> m_data;
    qlong m_dataLength = 0;
    std::u32string m_title;
    std::u32string m_texts[34];
    qcol m_foreColour = kColorButtonFace;
    qcol m_backColour = kColorButtonFace;
    qushort m_backPattern = 0;
    bool m_showToolbar = true;
    bool m_showStatusbar = true;
    bool m_showHScroll = true;
    bool m_showVScroll = true;
    bool m_zoom = false;
    bool m_noJobSetup = false;
    bool m_loading = false;
    bool m_newData = false;
    std::shared_ptr<Report> m_kept;
    PrinterChoice m_choice;
    std::unique_ptr<PageView> m_view;
    int m_switchType = 0;
    int m_switchPage = 1;
};

} // namespace plintor
