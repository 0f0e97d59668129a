#include "field_catalogue.h"

#include <iterator>

namespace fields {

namespace {

// Data type codes of the table rows. The web client reads only the ids and
// names; the types and flags are carried for the desktop host.
constexpr qlong kTypeBuiltIn = 0;
constexpr qlong kTypeCharacter = 21;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeNumber = 25;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypePicture = 27;
constexpr qlong kTypeFieldReference = 33;

constexpr qlong kFlagDataName = 0x1000;
constexpr qlong kFlagHidden = 0x2000;
constexpr qlong kFlagHostConstants = 0x80000;
constexpr qlong kFlagOwnConstants = 0x10040000;

// Row: id, text, type, flags, second flags, first and last constant.
constexpr ECOproperty row(qlong id, qlong text, qlong type = kTypeBuiltIn, qlong flags = 0, qlong flags2 = 0,
    qlong first = 0, qlong last = 0)
{
    return ECOproperty {id, text, {type, flags, flags2, first, last}};
}

ECOproperty g_commonProperties[] = {
    row(-465, 4000), // $font
    row(-466, 4001), // $fontsize
    row(-467, 4002), // $fontstyle
    row(-887, 4003), // $fieldstyle
    row(-721, 4004), // $textcolor
    row(-880, 4005), // $cursor
    row(-1019, 4006), // $backgroundtheme
    row(-508, 4007), // $dragmode
    row(-549, 4008), // $dragiconid
    row(-509, 4009), // $dropobjects
    row(-881, 4010), // $nodropcursor
    row(-882, 4011), // $candropcursor
    row(-262, 4012), // $tooltip
    row(5031, 0, kTypeInteger, kFlagHidden), // colours kept by the web client
};

ECOproperty g_pushButton[] = {
    row(-444, 4017, kTypeCharacter, 0x400000),
    row(-538, 5001, kTypeInteger, kFlagHostConstants, 0, 730, 738),
    row(-416, 4013),
    row(-250, 5002),
    row(-468, 4014),
    row(5032, 0, kTypeBoolean, kFlagHidden),
    row(-461, 4018),
};

ECOproperty g_singleLineEdit[] = {
    row(2002, 5000, kTypeCharacter, 0x401000),
    row(-416, 4013),
    row(-727, 5003, kTypeCharacter, 0x400000),
    row(-409, 4015, kTypeBoolean),
    row(-468, 4014),
    row(-519, 5004, kTypeInteger),
    row(5015, 5015, kTypeInteger, kFlagOwnConstants, 0, kFirstConstantText, kLastConstantText),
    row(-453, 5005, kTypeBoolean),
    row(-501, 5006, kTypeInteger),
    row(-502, 5011, kTypeInteger),
    row(-454, 5012, kTypeBoolean),
    row(-1016, 5013, kTypeBoolean),
};

ECOproperty g_checkBox[] = {
    row(-444, 4017, kTypeCharacter, 0x400000),
    row(2002, 5000, kTypeBoolean, kFlagDataName),
    row(-416, 4013),
    row(-461, 4018),
};

ECOproperty g_radioGroup[] = {
    row(2002, 5000, kTypeInteger, kFlagDataName),
    row(-444, 4017, kTypeCharacter, 0x400000),
    row(5007, 5007, kTypeBoolean),
    row(5008, 5008, kTypeInteger),
    row(5009, 5009, kTypeInteger),
    row(5010, 5010, kTypeInteger),
    row(-416, 4013),
    row(-461, 4018),
};

ECOproperty g_list[] = {
    row(-416, 4013),
    row(2002, 5000, kTypeBoolean, kFlagDataName),
    row(-409, 4015, kTypeBoolean),
    row(-410, 4016, kTypeBoolean),
    row(1, 5014, kTypeBoolean),
    row(2036, 5016, kTypeNumber),
    row(-1177, 5017, kTypeBoolean),
};

ECOproperty g_dropList[] = {
    row(2002, 5000, kTypeBoolean, kFlagDataName),
    row(-416, 4013),
    row(5030, 5030, kTypeInteger),
    row(-511, 5018),
};

ECOproperty g_comboBox[] = {
    row(2002, 5000, kTypeBoolean, kFlagDataName),
    row(-416, 4013),
    row(1, 5019, kTypeCharacter, 0, 2),
    row(5030, 5030, kTypeInteger),
    row(-511, 5018),
    row(-453, 5005, kTypeBoolean),
    row(-501, 5006, kTypeInteger),
    row(-502, 5011, kTypeInteger),
};

ECOproperty g_multiLineEdit[] = {
    row(2002, 5000, kTypeCharacter, 0x401000),
    row(-416, 4013),
    row(-409, 4015, kTypeBoolean),
    row(-410, 4016, kTypeBoolean),
    row(-468, 4014),
    row(-453, 5005, kTypeBoolean),
    row(-501, 5006, kTypeInteger),
    row(-502, 5011, kTypeInteger),
    row(-454, 5012, kTypeBoolean),
    row(-1016, 5013, kTypeBoolean),
};

ECOproperty g_headingList[] = {
    row(-416, 4013),
    row(2002, 5000, kTypeBoolean, kFlagDataName),
    row(1, 5020, kTypeInteger),
    row(2, 5021, kTypeCharacter, 0xA400400),
    row(3, 5022, kTypeCharacter, 0xA000400),
    row(-409, 4015),
    row(-410, 4016),
    row(4, 5023, kTypeCharacter, 0x400000),
    row(5, 5025, kTypeCharacter, 0x400000),
    row(6, 5026, kTypeBoolean),
    row(7, 5027, kTypeBoolean),
    row(8, 5028, kTypeBoolean),
    row(9, 5015, kTypeInteger, kFlagOwnConstants, 0, kFirstConstantText, kLastConstantText),
    row(10, 5029, kTypeBoolean),
    row(11, 5014, kTypeBoolean),
    row(-1177, 5017, kTypeBoolean),
};

ECOproperty g_picture[] = {
    row(2002, 5000, kTypePicture, kFlagDataName),
    row(-410, 4016),
    row(-409, 4015),
    row(-930, 5033),
    row(-462, 5034),
    row(-416, 4013),
    row(5024, 5024, kTypeBoolean, 0x40000000),
    row(-987, 5035, kTypeBoolean),
    row(-986, 5036, kTypeInteger, kFlagHostConstants, 0, 1088, 1096),
};

// The button area lists only these, without the common rows.
ECOproperty g_buttonArea[] = {
    row(-459, 5037, kTypeCharacter, 0x400000),
    row(-494, 0, kTypeBuiltIn, 0x800000),
    row(-880, 4005),
};

// Event parameters: text, type, two flag words.
ECOmethodParam g_dropParams[] = {{11000, kTypeInteger, 0, 0}, {11001, kTypeInteger, 0, 0}, {11002, kTypeFieldReference, 0, 0}};
ECOmethodParam g_dragParams[] = {{11000, kTypeInteger, 0, 0}, {11001, kTypeInteger, 0, 0}};
ECOmethodParam g_willDropParams[] = {{11000, kTypeInteger, 0, 0}, {11001, kTypeInteger, 0, 0}, {11003, kTypeFieldReference, 0, 0}};
ECOmethodParam g_lineParams[] = {{10000, kTypeInteger, 0, 0}};
ECOmethodParam g_headingParams[] = {{10001, kTypeInteger, 0, 0}};
ECOmethodParam g_mouseParams[] = {{10002, kTypeInteger, 0, 0}, {10003, kTypeInteger, 0, 0}};

// Every id is an event built into the web client, which supplies the names;
// an object answers the first rows of this table.
ECOmethodEvent g_events[] = {
    {-18, 0, 0, 3, g_dropParams, 0, 0},     // a drop arrives
    {-13, 0, 0, 2, g_dragParams, 0, 0},     // a drag starts
    {-51, 0, 0, 3, g_dropParams, 0, 0},     // may the data be dropped here
    {-50, 0, 0, 3, g_willDropParams, 0, 0}, // this object's data is about to be dropped
    {-83, 0, 0, 0, nullptr, 0, 0},          // the drag has ended
    {-5, 0, 0, 1, g_lineParams, 0, 0},      // click
    {-6, 0, 0, 1, g_lineParams, 0, 0},      // double click
    {-68, 0, 0, 1, g_headingParams, 0, 0},  // heading click
};

ECOmethodEvent g_pictureEvents[] = {
    g_events[0], g_events[1], g_events[2], g_events[3], g_events[4],
    {-5, 0, 0, 2, g_mouseParams, 0, 0},
    {-6, 0, 0, 2, g_mouseParams, 0, 0},
};

ECOmethodEvent g_entryMethods[] = {
    {1, 6000, kTypeBoolean, 0, nullptr, 0, 0}, // $isshift
};

struct CatalogueEntry {
    ECOproperty* properties;
    qshort propertyCount;
    qshort eventCount;
    qshort icon;
};

template <size_t N>
constexpr CatalogueEntry entry(ECOproperty (&table)[N], qshort events, qshort icon)
{
    return CatalogueEntry {table, static_cast<qshort>(N), events, icon};
}

const CatalogueEntry g_catalogue[kFieldCount] = {
    entry(g_pushButton, 6, 1),
    entry(g_singleLineEdit, 5, 3),
    entry(g_checkBox, 6, 2),
    entry(g_radioGroup, 6, 4),
    entry(g_list, 7, 5),
    entry(g_dropList, 6, 6),
    entry(g_comboBox, 6, 7),
    entry(g_multiLineEdit, 5, 8),
    entry(g_headingList, 8, 9),
    entry(g_picture, 7, 10),
    entry(g_buttonArea, 7, 11),
};

const CatalogueEntry* entryOf(const EXTCompInfo* info)
{
    if (!info || !isFieldId(info->compId))
        return nullptr;
    return &g_catalogue[info->compId - kFirstFieldId];
}

} // namespace

bool returnProperties(HINSTANCE module, EXTCompInfo* info, qlong& answer)
{
    const CatalogueEntry* object = entryOf(info);
    if (!object)
        return false;
    if (info->compId != kButtonArea)
        ECOreturnProperties(module, info, g_commonProperties, static_cast<qshort>(std::size(g_commonProperties)));
    ECOreturnProperties(module, info, object->properties, object->propertyCount);
    answer = 1;
    return true;
}

bool returnEvents(HINSTANCE module, EXTCompInfo* info, qlong& answer)
{
    const CatalogueEntry* object = entryOf(info);
    if (!object)
        return false;
    ECOmethodEvent* table = info->compId == kPicture ? g_pictureEvents : g_events;
    answer = ECOreturnMethodEvents(module, info, table, object->eventCount);
    return true;
}

bool returnMethods(HINSTANCE module, EXTCompInfo* info, qlong& answer)
{
    if (!entryOf(info))
        return false;
    answer = 1;
    if (info->compId == kSingleLineEdit || info->compId == kMultiLineEdit)
        answer = ECOreturnMethodEvents(module, info, g_entryMethods, 1);
    return true;
}

qshort iconNumber(qlong componentId)
{
    return isFieldId(componentId) ? g_catalogue[componentId - kFirstFieldId].icon : 0;
}

} // namespace fields
