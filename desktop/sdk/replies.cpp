/*
 * Builds the replies an external gives to the host's queries. Single values, such as a name or an
 * icon handle, are added directly as the result parameter, while tables are written row by row
 * into a list. The table builders share ReplyList, whose constructor chooses the list and whose
 * destructor delivers a new one, so the early returns need no delivery code of their own. Names
 * come from the module's string resources, and cells are written in place through references into
 * the list.
 */
#include "desktop/params.h"
#include "desktop/resources.h"

namespace {

// Text of a resource as the reply builders read it (255-byte buffer).
void loadResourceText(void* hinstance, qlong id, str255& text)
{
    // Emptied first, so that id 0, which stands for no text, yields an empty string.
    text.setLength(0);
    if (id != 0)
        RESloadString(hinstance, id, text);
}

// The list the rows go into: parameter 0's list when it holds one,
// otherwise a new list of list type 1. The builders answer false when the
// host could not add a row, so that a short reply is not taken as whole.
struct ReplyList {
    explicit ReplyList(EXTCompInfo* eci)
        : m_eci(eci)
    {
        if (tag_EXTParamInfo* result = ECOfindParamNum(eci, 0)) {
            // The wrapper does not own the value, which still belongs to the record of parameter
            // 0.
            EXTfldval value(static_cast<fldval*>(result->mValue), false);
            ffttype type = 20;
            value.getType(type, nullptr);
            if (type == kFftList) {
                // m_isNew stays false on this path, so the destructor adds no second result.
                m_list = value.getList(0);
                return;
            }
        }
        m_list = new EXTqlist(kListTypeOrdinary);
        m_isNew = true;
    }
    ~ReplyList()
    {
        // Runs after the builder's return value is fixed: a builder that answers false still
        // delivers the rows written so far. Called without a number, ECOaddParam makes the record
        // parameter 0.
        if (m_isNew && m_list) {
            EXTfldval value;
            value.setList(m_list, 1);
            ECOaddParam(m_eci, &value);
        }
        delete m_list;
    }
    ReplyList(const ReplyList&) = delete;
    ReplyList& operator=(const ReplyList&) = delete;

    EXTqlist* list() { return m_list; }

private:
    EXTCompInfo* m_eci;
    EXTqlist* m_list = nullptr;
    bool m_isNew = false;
};

void putLong(EXTqlist& list, qlong row, qshort column, qlong number)
{
    // Starts without a value and without ownership; getColValRef then points it at the list's own
    // cell, so setLong writes straight into the row. If no reference is given, the cell is left as
    // it was.
    EXTfldval cell(nullptr, false);
    if (list.getColValRef(row, column, cell, 1))
        cell.setLong(number);
}

void putText(EXTqlist& list, qlong row, qshort column, const strxxx& text)
{
    EXTfldval cell(nullptr, false);
    if (list.getColValRef(row, column, cell, 1))
        cell.setChar(text, 255);
}

} // namespace

qlong ECOreturnCompInfo(void* hinstance, EXTCompInfo* eci, qshort nameResource, qshort answer)
{
    str255 text;
    loadResourceText(hinstance, nameResource, text);
    EXTfldval value;
    value.setChar(text, 255);
    ECOaddParam(eci, &value);
    return answer;
}

qlong ECOreturnCompID(void* hinstance, EXTCompInfo* eci, qshort nameResource, qshort answer)
{
    // The resource id is the object id as well: the name is loaded from that string and mCompId is
    // set to the same number. With id 0 or no eci nothing is added, but the answer is returned all
    // the same.
    if (nameResource != 0 && eci) {
        ECOreturnCompInfo(hinstance, eci, nameResource, answer);
        eci->mCompId = nameResource;
    }
    return answer;
}

bool ECOreturnIcon(void* hinstance, EXTCompInfo* eci, qshort bitmapId)
{
    // Id 0 is refused before anything is loaded, and no parameter is added.
    if (bitmapId == 0)
        return false;
    void* bitmap = RESloadBitMap(hinstance, bitmapId);
    EXTfldval value;
    // The host takes bitmap handles as long values; handles of the
    // platform layer are 32-bit ids.
    value.setLong(static_cast<qlong>(reinterpret_cast<intptr_t>(bitmap)));
    ECOaddParam(eci, &value);
    return true;
}

bool ECOreturnConstants(void* hinstance, EXTCompInfo* eci, qlong first, qlong last)
{
    ReplyList reply(eci);
    if (!reply.list())
        return true;
    EXTqlist& list = *reply.list();
    // Both ends belong to the range. With ids 100 to 103 and no text for 102, the reply gets rows
    // for 100, 101 and 103.
    for (qlong id = first; id <= last; ++id) {
        str255 text;
        loadResourceText(hinstance, id, text);
        if (text.length() == 0)
            continue;
        // insertRow answers the new row's number, which the cell writes need; a number below 1
        // means that no row was added.
        const qlong row = list.insertRow(0);
        if (row < 1)
            return false;
        putLong(list, row, 1, id);
        putText(list, row, 2, text);
    }
    return true;
}

bool ECOreturnObjects(void* hinstance, EXTCompInfo* eci, const qlong* table, qshort count)
{
    ReplyList reply(eci);
    if (!reply.list() || !table)
        return true;
    EXTqlist& list = *reply.list();
    // Entries of a group should stand together: groups 7, 7, 9, 7 put a text on the first, third
    // and fourth entry, so a group that returns later is named again.
    qlong previousGroup = 0;
    for (qshort i = 0; i < count; ++i) {
        // Entry i starts at long i * 4, so entry 2 covers longs 8 to 11.
        const qlong* entry = table + static_cast<ptrdiff_t>(i) * 4;
        const qlong row = list.insertRow(0);
        if (row < 1)
            return false;
        str255 name;
        loadResourceText(hinstance, entry[1], name);
        putLong(list, row, 1, entry[0]);
        putText(list, row, 2, name);
        putLong(list, row, 3, entry[2]);
        // The group text goes on the first of consecutive entries of a group.
        if (i == 0 || entry[3] != previousGroup) {
            str255 group;
            loadResourceText(hinstance, entry[3], group);
            putText(list, row, 4, group);
        }
        previousGroup = entry[3];
    }
    return true;
}

bool ECOreturnProperties(void* hinstance, EXTCompInfo* eci, const ECOproperty* table, qshort count)
{
    ReplyList reply(eci);
    if (!reply.list() || !table)
        return true;
    EXTqlist& list = *reply.list();
    for (qshort i = 0; i < count; ++i) {
        const ECOproperty& p = table[i];
        const qlong row = list.insertRow(0);
        if (row < 1)
            return false;
        str255 name;
        loadResourceText(hinstance, p.nameResource, name);
        // Cells are addressed by column number, so the numbers, not the order of these calls, fix
        // the layout of the reply.
        putLong(list, row, 1, p.propertyId);
        putText(list, row, 2, name);
        putLong(list, row, 3, p.dataType);
        putLong(list, row, 4, p.flags);
        putLong(list, row, 5, p.flags2);
        putLong(list, row, 6, p.firstConstant);
        putLong(list, row, 7, p.lastConstant);
    }
    return true;
}

bool ECOreturnMethodEvents(void* hinstance, EXTCompInfo* eci, const ECOmethodEvent* table, qshort count)
{
    ReplyList reply(eci);
    if (!reply.list() || !table)
        return true;
    EXTqlist& list = *reply.list();
    for (qshort i = 0; i < count; ++i) {
        const ECOmethodEvent& m = table[i];
        const qlong row = list.insertRow(0);
        if (row < 1)
            return false;
        str255 name;
        loadResourceText(hinstance, m.nameResource, name);
        putLong(list, row, 1, m.id);
        putText(list, row, 2, name);
        putLong(list, row, 3, m.returnType);
        putLong(list, row, 4, m.flags);
        putLong(list, row, 5, m.flags2);
        // Each row gets a fresh list, so parameters of one method cannot run into the next.
        EXTqlist parameters(kListTypeOrdinary);
        // A null parameter table ends the loop before it is read, whatever parameterCount says;
        // column 6 then receives an empty list.
        for (qlong k = 0; m.parameters && k < m.parameterCount; ++k) {
            const ECOmethodParam& p = m.parameters[k];
            const qlong subRow = parameters.insertRow(0);
            if (subRow < 1)
                return false;
            str255 parameterName;
            loadResourceText(hinstance, p.nameResource, parameterName);
            putText(parameters, subRow, 1, parameterName);
            putLong(parameters, subRow, 2, p.dataType);
            putLong(parameters, subRow, 3, p.flags);
            putLong(parameters, subRow, 4, p.flags2);
        }
        EXTfldval cell(nullptr, false);
        // Stored only once the parameter rows are complete. If adding one of them fails, the
        // method's row is delivered with columns 1 to 5 written and this one not.
        if (list.getColValRef(row, 6, cell, 1))
            cell.setList(&parameters, 1);
    }
    return true;
}
