#pragma once

// The radio group: buttons laid out in columns or rows, labelled from the
// commas of $text; the primary data is the index of the selected button.

#include <span>
#include <vector>

#include "check_box.h"
#include "property_rows.h"

namespace fields {

class RadioGroup : public CheckBox {
public:
    explicit RadioGroup(HWND window);

    void init() override;
    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    // The group's own properties, declared once: the answers to can-assign,
    // get and set.
    static const components::PropertyRow<RadioGroup> kPropertyRows[];
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    qlong checkImageId() override;

    // Buttons drawn: maxValue - minValue + 1, at most 256, none when the
    // range is reversed.
    qlong buttonCount() const;
    // The cell under the point, -1 for none.
    qlong hitTest(const qpoint& point);

private:
    template <auto Member> static constexpr components::PropertyRow<RadioGroup> numberRow(ECOproperty row);
    void measureRadioItems();
    // Label i: the text between commas; empty beyond the labels.
    std::vector<std::pair<qshort, qshort>> labels() const;
    qlong imageWidth(HDC dc);
    qpoint cellOrigin(qlong index, qlong imageWidth) const;

    qshort m_hotIndex = -1;
    qshort m_columnGap = 10;
    qshort m_rowGap = 5;
    qshort m_maxItemWidth = 0;
    qlong m_minValue = 0;
    qlong m_maxValue = 2;
    qlong m_value = 0;
    qshort m_columnCount = 1;
    qbyte m_horizontal = 0;
    qshort m_itemHeight = 0;
    qlong m_pressedIndex = -1;
};

// The radio group's property table, made from its rows.
std::span<ECOproperty> radioGroupProperties();

} // namespace fields
