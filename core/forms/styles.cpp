/*
 * Looks up named rows in the instance's styles list and turns them into text notices, property
 * changes and border settings on an object. useTextStyle turns a row number into a name kept on
 * the object; sendFontNotice later hands that name to applyStyle, or falls back to the look
 * objectTextSpec gathers from the object's properties. applyStyle starts from that same look, so
 * text attributes a style does not carry keep the object's own values. One static flag lets a
 * single application run at a time, whichever object it is for.
 */
#include "forms/styles.h"

#include <memory>
#include <new>

#include "forms/form_host.h"
#include "forms/object_border.h"
#include "forms/remote_form.h"
#include "tulbgui/fonts.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

namespace {

// Style row and value row columns.
constexpr qshort kStyleName = 2;
constexpr qshort kStyleMask = 4;
constexpr qshort kStyleValues = 5;
constexpr qshort kStylePairs = 9;
constexpr qshort kValueUsable = 1;
constexpr qshort kValueFont = 2;
constexpr qshort kValueSize = 3;
constexpr qshort kValueStyle = 4;
constexpr qshort kValueJustification = 5;
constexpr qshort kValueTextColour = 7;
constexpr qshort kValueForeColour = 8;
constexpr qshort kValueBackColour = 9;
constexpr qshort kValuePattern = 10;
constexpr qshort kValueUserValue = 11;
constexpr qshort kValueBorderColour = 12;
constexpr qshort kValueBorderType = 13;
constexpr qshort kValueStored = 14;

// A stored property pair of this kind takes a number made from the style
// row and the pair's place instead of a value.
constexpr qlong kKindStyleNumber = 11;

// A missing column, a row out of range and a failed read all give 0, so callers cannot tell an
// absent number from a stored zero.
qlong cellLong(lsttype& list, qlong row, qshort column)
{
    if (column > list.colCnt() || row < 1 || row > list.rowCnt())
        return 0;
    fldval cell;
    if (list.getColVal(row, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

void cellText(lsttype& list, qlong row, qshort column, strxxx& out)
{
    // Cleared before the checks, so a failed read leaves an empty text and not the caller's old
    // one.
    out.set();
    if (column > list.colCnt() || row < 1 || row > list.rowCnt())
        return;
    fldval cell;
    if (list.getColVal(row, column, fftCharacter, 0, cell) == 0)
        cell.getText(out, qfalse);
}

// The caller owns the copy. Null stands for a cell that is missing or holds no list as well as for
// a copy that failed, so callers must test it.
std::unique_ptr<lsttype> cellList(lsttype& list, qlong row, qshort column)
{
    if (column > list.colCnt() || row < 1 || row > list.rowCnt())
        return nullptr;
    fldval cell;
    if (list.getColVal(row, column, fftList, 0, cell) != 0 || cell.kind != kStoreList || !cell.data.list)
        return nullptr;
    qshort err = 0;
    std::unique_ptr<lsttype> copy(new (std::nothrow) lsttype(*cell.data.list, &err));
    if (copy && err != 0)
        copy.reset();
    return copy;
}

// Compares character by character from index 1, so case counts: "Title" and "title" are two
// styles.
bool sameName(const strxxx& a, const strxxx& b)
{
    if (a.length() != b.length())
        return false;
    for (qshort i = 1; i <= a.length(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

void sendNotice(tTULBobj& object, qulong message, LPARAM lParam)
{
    if (!object.window())
        return;
    // Objects numbered from kClientOnlyFieldBase up get 0x8000 as wParam, the others 0.
    const bool clientOnly = object.fieldNumber() >= kClientOnlyFieldBase;
    object.proc(object.window(), message, clientOnly ? 0x8000 : 0, lParam, nullptr);
}

// The stored property pairs: 16-bit big-endian id and kind, four bytes a
// pair; a value row column for each. Only whole pairs that have a value
// column are applied.
void applyStoredValues(tTULBobj& object, lsttype& styles, qlong styleRow, lsttype& valueRow)
{
    fldval pairsCell;
    if (kStylePairs > styles.colCnt() || styles.getColVal(styleRow, kStylePairs, fftBinary, 0, pairsCell) != 0)
        return;
    qlong length = 0;
    const qbyte* bytes = pairsCell.getData(length);
    // Fewer than four bytes hold no whole pair; a longer tail is cut by the division below, so 10
    // bytes give 2 pairs.
    if (!bytes || length < 4)
        return;
    std::unique_ptr<lsttype> values = cellList(valueRow, 1, kValueStored);
    const qlong pairs = length / 4;
    for (qlong i = 1; i <= pairs; ++i) {
        const qbyte* pair = bytes + static_cast<ptrdiff_t>(i - 1) * 4;
        // Bytes 01 D1 00 0B give id 465 and kind 11, which sets property -465 to a style number.
        const qshort id = static_cast<qshort>((pair[0] << 8) | pair[1]);
        const qshort kind = static_cast<qshort>((pair[2] << 8) | pair[3]);
        // A skipped pair still uses up its place: pair i reads value column i whatever came before
        // it.
        if (id == 0)
            continue;
        fldval value;
        if (kind == kKindStyleNumber) {
            // Negative, with the pair's place above the row: row 3 and pair 2 give -(3 + 1024) =
            // -1027. The two parts stay separable only while the row is below 512.
            value.setLong(-(styleRow + 512 * i));
        } else {
            if (!values || i > values->colCnt())
                continue;
            // The value is read in the column's own type, so the property receives it unconverted.
            const crbFieldInfo info = values->getColInfo(static_cast<qshort>(i));
            if (values->getColVal(1, static_cast<qshort>(i), info.type, info.subtype, value) != 0)
                continue;
        }
        // Ids are stored positive while the object's properties are numbered negative, hence the
        // sign change.
        object.setProperty(static_cast<qshort>(-id), value);
    }
}

} // namespace

void fontNameOf(FormHost* inst, qlong number, strxxx& name)
{
    name.set();
    lsttype* fonts = inst ? inst->forms().chainState().fonts() : nullptr;
    if (!fonts || number < 1 || number > fonts->rowCnt())
        return;
    // The number is the row itself, so the order of the fonts list matters to every object that
    // stores a font number.
    cellText(*fonts, number, 1, name);
}

GDItextSpecStruct objectTextSpec(tTULBobj& object)
{
    GDItextSpecStruct textLook {};
    // A property the object does not supply counts as 0; for the font number that means no name,
    // and the font name then stays as initialised.
    auto number = [&](qshort id) {
        fldval value;
        return object.getProperty(id, value) ? value.getLong() : 0;
    };
    str255 font;
    fontNameOf(object.host(), number(-465), font);
    // The characters of a str255 start at index 1, and an empty name has none to point at.
    if (font.length())
        GDIsetFontName(&textLook.fnt, &font[1], font.length());
    GDIfontSetSize(&textLook.fnt, static_cast<qshort>(number(-466)));
    textLook.style = static_cast<qbyte>(number(-467));
    textLook.jst = static_cast<qjst>(number(-468));
    textLook.textColor = static_cast<qcol>(number(-721));
    return textLook;
}

// Compares names only: a row found here may still be passed over by applyStyle when its values are
// missing or marked unusable.
bool styleExists(FormHost* inst, const strxxx& name)
{
    if (!inst || !inst->forms().chainState().styles())
        return false;
    lsttype& styles = *inst->forms().chainState().styles();
    for (qlong row = 1; row <= styles.rowCnt(); ++row) {
        str255 rowName;
        cellText(styles, row, kStyleName, rowName);
        if (sameName(rowName, name))
            return true;
    }
    return false;
}

bool applyStyle(tTULBobj& object, const strxxx& name, qulong mask)
{
    FormHost* inst = object.host();
    if (!inst || !inst->forms().chainState().styles() || !name.length())
        return false;
    // Stored values may set fonts, whose notice re-applies the style: that
    // inner round sends the plain font notice instead.
    static bool applying = false;
    if (applying)
        return false;
    // Clears the flag on every way out, including the early returns in the loop; a flag left set
    // would block all later styles.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f)
            : flag(f)
        {
            flag = true;
        }
        ~Guard() { flag = false; }
    } guard(applying);
    lsttype& styles = *inst->forms().chainState().styles();
    for (qlong row = 1; row <= styles.rowCnt(); ++row) {
        str255 rowName;
        cellText(styles, row, kStyleName, rowName);
        if (!sameName(rowName, name))
            continue;
        // A row mask of 0x8000003 under kStyleBeforeConstruct leaves 0x3: font name and size now,
        // stored values in a later call. When nothing is left the search ends, even if another row
        // has the same name.
        const qulong attributes = static_cast<qulong>(cellLong(styles, row, kStyleMask)) & mask;
        if (!attributes)
            return false;
        std::unique_ptr<lsttype> values = cellList(styles, row, kStyleValues);
        // An unusable row does not end the search, so a later row of the same name can still
        // apply.
        if (!values || cellLong(*values, 1, kValueUsable) == 0)
            continue;

        // 0x1F covers the five text attributes, bits 0 to 4. They are gathered into one look and
        // sent as one notice.
        if (attributes & 0x1F) {
            GDItextSpecStruct textLook = objectTextSpec(object);
            if (attributes & kStyleFontName) {
                str255 font;
                cellText(*values, 1, kValueFont, font);
                // Resetting the font to drop the old name also drops its size, so the size is
                // saved here and put back. The size attribute, when present, must come after this
                // to win.
                const qshort size = static_cast<qshort>(textLook.fnt.size);
                textLook.fnt = qfnt {};
                if (font.length())
                    GDIsetFontName(&textLook.fnt, &font[1], font.length());
                GDIfontSetSize(&textLook.fnt, size);
            }
            if (attributes & kStyleFontSize)
                GDIfontSetSize(&textLook.fnt, static_cast<qshort>(cellLong(*values, 1, kValueSize)));
            if (attributes & kStyleFontStyle)
                textLook.style = static_cast<qbyte>(cellLong(*values, 1, kValueStyle));
            if (attributes & kStyleJustification)
                textLook.jst = static_cast<qjst>(cellLong(*values, 1, kValueJustification));
            if (attributes & kStyleTextColour)
                textLook.textColor = static_cast<qcol>(cellLong(*values, 1, kValueTextColour));
            // The notice carries the address of a local, valid only during the call, so a receiver
            // that needs the look later must copy it.
            if (object.isSetup())
                sendNotice(object, kMsgTextSpec, reinterpret_cast<LPARAM>(&textLook));
        }
        // Colours, pattern and the window's user value (the background
        // theme) go through the object's properties, each with its colour
        // notice.
        fldval colour;
        // Each entry ties an attribute bit to its value column and the property it sets; a further
        // attribute of this simple kind needs only a new entry.
        const struct {
            qulong bit;
            qshort column;
            qshort id;
        } colours[] = {
            { kStyleForeColour, kValueForeColour, kPropForeColor },
            { kStyleBackColour, kValueBackColour, kPropBackColor },
            { kStylePattern, kValuePattern, kPropBackPattern },
            { kStyleUserValue, kValueUserValue, kPropBackgroundTheme },
        };
        for (const auto& entry : colours) {
            if (!(attributes & entry.bit))
                continue;
            colour.setLong(cellLong(*values, 1, entry.column));
            object.setProperty(entry.id, colour);
        }
        // The border calls work on the window itself, so windowless objects are left out.
        if ((attributes & kStyleBorderColour) && object.objectType() != kObjWindowless)
            setBorderColour(object.window(), static_cast<qulong>(cellLong(*values, 1, kValueBorderColour)));
        if ((attributes & kStyleBorderType) && object.objectType() != kObjWindowless)
            setBorderType(object.window(), static_cast<qshort>(cellLong(*values, 1, kValueBorderType)));
        // Last, so a stored value overrides what the attributes above set for the same property.
        if (attributes & kStyleStoredValues)
            applyStoredValues(object, styles, row, *values);
        return true;
    }
    return false;
}

void sendFontNotice(tTULBobj& object)
{
    // During a running application applyStyle returns false at once, so a notice raised by a
    // stored value falls through to the plain look below instead of recursing.
    if (object.m_extras.hasStyle && applyStyle(object, object.m_extras.styleName, kStyleEverything))
        return;
    GDItextSpecStruct textLook = objectTextSpec(object);
    sendNotice(object, kMsgTextSpec, reinterpret_cast<LPARAM>(&textLook));
}

// Only records the name; nothing changes on the object until a style is applied. On false the
// object keeps the style it had.
bool useTextStyle(tTULBobj& object, qlong number)
{
    FormHost* inst = object.host();
    lsttype* styles = inst ? inst->forms().chainState().styles() : nullptr;
    if (number <= 0 || !styles || number > styles->rowCnt())
        return false;
    str255 name;
    cellText(*styles, number, kStyleName, name);
    if (!name.length())
        return false;
    // Kept by name, not number, so the style is looked up afresh each time and survives a styles
    // list whose rows have moved.
    object.m_extras.styleName.set(name);
    object.m_extras.hasStyle = true;
    return true;
}
