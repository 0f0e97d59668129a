/*
 * Resolves names and server identifiers to tracking entries, reads and writes the values behind
 * them, and collects what changed for the server. findByName and findByNumber both end in entry(),
 * which keeps one entry per variable or path in a linked list. setAltered raises an entry's state,
 * and storeChanges later turns raised states into change rows and resets them to known. The object
 * owns the values row, the definitions and the entries; list values nested in the row are worked
 * on as copies and put back whole.
 */
#include "forms/instance_variables.h"

#include <new>

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

namespace {

using Element = std::vector<qchar>;

// Only a to z are folded; any other letter has to match exactly, accented ones included.
qchar folded(qchar c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

bool sameName(const Element& element, const strxxx& name)
{
    if (static_cast<qlong>(element.size()) != name.length())
        return false;
    const qchar* chars = name.chars();
    for (size_t i = 0; i < element.size(); ++i) {
        if (folded(element[i]) != folded(chars[i]))
            return false;
    }
    return true;
}

bool sameName(const Element& element, const char* name)
{
    size_t i = 0;
    for (; name[i]; ++i) {
        if (i >= element.size() || folded(element[i]) != folded(static_cast<qchar>(name[i])))
            return false;
    }
    return i == element.size();
}

// The decimal number of the element from position from, -1 for none.
qlong numberOf(const Element& element, size_t from)
{
    // Nine digits at most, so the largest result, 999999999, still fits 32 bits and the loop
    // cannot overflow.
    if (from >= element.size() || element.size() - from > 9)
        return -1;
    qlong value = 0;
    for (size_t i = from; i < element.size(); ++i) {
        if (element[i] < '0' || element[i] > '9')
            return -1;
        value = value * 10 + static_cast<qlong>(element[i] - '0');
    }
    return value;
}

// The result has at least one element, even for an empty name, so callers may read element 0
// unchecked. Two dots in a row give an empty element between them.
std::vector<Element> splitName(const strxxx& name)
{
    std::vector<Element> out(1);
    const qchar* chars = name.chars();
    for (qshort i = 0; i < name.length(); ++i) {
        if (chars[i] == '.')
            out.emplace_back();
        else
            out.back().push_back(chars[i]);
    }
    return out;
}

lsttype* copyOf(lsttype& list)
{
    qshort err = 0;
    auto* copy = new (std::nothrow) lsttype(list, &err);
    if (copy && err != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool isListType(ffttype type)
{
    return type == fftList || type == fftRow;
}

} // namespace

// Path 3.2 gives 2 * 65536 + 3 = 131075, which findByNumber takes apart again. Deeper paths do not
// fit and give 0, which storeChanges skips.
qlong TULBivarRef::identifier() const
{
    if (path.empty())
        return column;
    if (path.size() == 2)
        return static_cast<qlong>(path[1]) * 65536 + path[0];
    return 0;
}

std::string TULBivarRef::pathText() const
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i)
            out += '.';
        out += std::to_string(path[i]);
    }
    return out;
}

InstanceVariables::InstanceVariables(void* form)
    : m_form(form)
{
}

InstanceVariables::~InstanceVariables()
{
    freeEntries();
    delete m_row;
    delete m_definitions;
}

// Pointers handed out earlier by findByName, findByNumber or entries() dangle after this call. The
// list is left empty and can be filled again.
void InstanceVariables::freeEntries()
{
    while (m_entries) {
        TULBivarRef* next = m_entries->next;
        delete m_entries;
        m_entries = next;
    }
}

qshort InstanceVariables::count() const
{
    if (m_definitions)
        return static_cast<qshort>(m_definitions->rowCnt());
    return m_row ? m_row->colCnt() : 0;
}

bool InstanceVariables::setValues(fldval* values, lsttype* definitions)
{
    if (definitions) {
        lsttype* copy = copyOf(*definitions);
        if (copy) {
            delete m_definitions;
            m_definitions = copy;
        }
        // Entries stay in the list, so pointers to them remain valid, but with this state
        // storeChanges passes over them and setAltered ignores them unless forced.
        for (TULBivarRef* e = m_entries; e; e = e->next)
            e->state = kIvarUntracked;
    }
    // Definitions alone are a complete call: the existing row is kept, and no empty one is made.
    if (!values)
        return true;

    lsttype* loaded = nullptr;
    if (values->kind == kStoreList && values->data.list) {
        loaded = copyOf(*values->data.list);
    } else {
        qlong length = 0;
        qbyte* bytes = values->getData(length);
        if (bytes && length > 0) {
            qshort err = 0;
            loaded = new (std::nothrow) lsttype(bytes, length, &err);
            if (loaded && err != 0) {
                delete loaded;
                loaded = nullptr;
            }
        } else if (!m_row) {
            // No values: an empty row of the defined columns.
            loaded = new (std::nothrow) lsttype(listOrdinary);
            if (loaded && m_definitions) {
                // Line n becomes column n, which is what lets findByName use a definition line
                // number as a column number.
                for (qlong line = 1; line <= m_definitions->rowCnt(); ++line) {
                    fldval name;
                    fldval type;
                    fldval subtype;
                    fldval length5;
                    m_definitions->getColVal(line, 1, fftCharacter, 0, name);
                    m_definitions->getColVal(line, 3, fftInteger, 0, type);
                    m_definitions->getColVal(line, 4, fftInteger, 0, subtype);
                    m_definitions->getColVal(line, 5, fftInteger, 0, length5);
                    str255 text;
                    name.getText(text, qfalse);
                    loaded->addCol(static_cast<ffttype>(type.getLong()), static_cast<qshort>(subtype.getLong()),
                        length5.getLong(), &text);
                }
            }
        } else {
            return true;
        }
    }
    // The old row is deleted only after the new one has loaded, so a failure up to here leaves the
    // values in place.
    if (!loaded)
        return false;
    loaded->setIsRow(qtrue);
    delete m_row;
    m_row = loaded;
    return true;
}

// Ownership of both lists passes to this object, which deletes them later, so they must come from
// new. The lists already held must not be passed back in, as they are deleted first. Unlike
// setValues, this leaves the entries' states alone.
void InstanceVariables::adopt(lsttype* row, lsttype* definitions)
{
    delete m_row;
    delete m_definitions;
    m_row = row;
    m_definitions = definitions;
}

// An existing entry is returned before a new one is made, so all users of a variable share one
// state. New entries go to the front, and their addresses stay fixed until freeEntries. Null means
// memory ran out.
TULBivarRef* InstanceVariables::entry(qlong kind, qshort column, const std::vector<qshort>& path)
{
    for (TULBivarRef* e = m_entries; e; e = e->next) {
        if (e->kind == kind && e->column == column && e->path == path)
            return e;
    }
    auto* created = new (std::nothrow) TULBivarRef;
    if (!created)
        return nullptr;
    created->form = m_form;
    created->kind = kind;
    created->column = column;
    created->path = path;
    created->next = m_entries;
    m_entries = created;
    return created;
}

std::unique_ptr<lsttype> InstanceVariables::valueListAt(const std::vector<qshort>& path, size_t depth, bool& hasList)
{
    hasList = false;
    if (!m_row || depth == 0)
        return nullptr;
    std::unique_ptr<lsttype> current;
    lsttype* source = m_row;
    for (size_t i = 0; i < depth; ++i) {
        const qshort column = path[i];
        if (column < 1 || column > source->colCnt())
            return nullptr;
        const crbFieldInfo info = source->getColInfo(column);
        fldval cell;
        source->getColVal(source->isRow() ? 1 : source->curRow(), column, fftList, 0, cell);
        const bool listValue = isListType(info.type) || cell.kind == kStoreList;
        if (!listValue)
            return nullptr;
        if (cell.kind != kStoreList || !cell.data.list) {
            hasList = i + 1 == depth;
            return nullptr;
        }
        // The cell may still refer to data of the list in current, so the copy is made before
        // reset frees that list.
        current.reset(copyOf(*cell.data.list));
        if (!current)
            return nullptr;
        source = current.get();
    }
    hasList = true;
    return current;
}

TULBivarRef* InstanceVariables::findByName(const strxxx& name, qlong lowestScope)
{
    std::vector<Element> elements = splitName(name);
    size_t first = 0;
    if (sameName(elements[0], "$ctask"))
        return nullptr; // the task's variables, not the form's
    if (sameName(elements[0], "$cinst"))
        first = 1;
    if (first >= elements.size() || elements[first].empty())
        return nullptr;

    qshort column = 0;
    const qlong number = numberOf(elements[first], 0);
    // A number is taken as the column directly, without looking at lowestScope. Zero and anything
    // not a number go on to the name search, where the first matching line of sufficient scope
    // wins.
    if (number > 0) {
        if (number > count())
            return nullptr;
        column = static_cast<qshort>(number);
    } else if (m_definitions) {
        for (qlong line = 1; line <= m_definitions->rowCnt() && !column; ++line) {
            fldval scope;
            m_definitions->getColVal(line, 2, fftInteger, 0, scope);
            if (scope.getLong() < lowestScope)
                continue;
            fldval cell;
            m_definitions->getColVal(line, 1, fftCharacter, 0, cell);
            str255 text;
            cell.getText(text, qfalse);
            if (sameName(elements[first], text))
                column = static_cast<qshort>(line);
        }
    }
    if (!column)
        return nullptr;
    if (first + 1 == elements.size())
        return entry(kIvarKindInstance, column, {});

    // Each further element is looked up in the value reached so far. For "$cinst.3.c2" the path
    // starts as 3, and c2 is read as number 2, giving 3.2. Numbers and the c form come before
    // column names, so a column that is itself named c2 is found under that name only if it is
    // column 2.
    std::vector<qshort> path { column };
    for (size_t i = first + 1; i < elements.size(); ++i) {
        bool hasList = false;
        std::unique_ptr<lsttype> inner = valueListAt(path, path.size(), hasList);
        if (!hasList)
            return nullptr;
        const qshort columns = inner && inner->colCnt() > 0 ? inner->colCnt() : kIvarUndefinedColumns;
        const Element& element = elements[i];
        qlong step = numberOf(element, 0);
        if (step < 0 && !element.empty() && (element[0] == 'c' || element[0] == 'C'))
            step = numberOf(element, 1);
        if (step < 0 && inner) {
            for (qshort c = 1; c <= inner->colCnt() && step < 0; ++c) {
                str255 columnName;
                inner->getCol(c, columnName);
                if (sameName(element, columnName))
                    step = c;
            }
        }
        if (step < 1 || step > columns)
            return nullptr;
        path.push_back(static_cast<qshort>(step));
    }
    return entry(kIvarKindInstance, 0, path);
}

// The low 16 bits are the variable and the high 16 bits the column inside its value: 131075 gives
// 3 and 2. Whether variable 3 really holds a list shows only when the value is read.
TULBivarRef* InstanceVariables::findByNumber(qlong identifier)
{
    const qlong column = identifier & 0xFFFF;
    const qlong inner = (identifier >> 16) & 0xFFFF;
    if (column < 1 || column > count())
        return nullptr;
    if (inner == 0)
        return entry(kIvarKindInstance, static_cast<qshort>(column), {});
    if (inner > kListMaxColumns)
        return nullptr;
    return entry(kIvarKindInstance, 0, { static_cast<qshort>(column), static_cast<qshort>(inner) });
}

bool InstanceVariables::getValue(const TULBivarRef& e, fldval& out)
{
    if (!m_row)
        return false;
    if (e.path.empty()) {
        if (e.column < 1 || e.column > m_row->colCnt())
            return false;
        const crbFieldInfo info = m_row->getColInfo(e.column);
        // The cell may point into the row: the caller gets its own copy.
        return m_row->getColVal(1, e.column, info.type, info.subtype, out) == 0 && out.makeOwnCopy();
    }
    if (e.path.size() != 2)
        return false;
    bool hasList = false;
    std::unique_ptr<lsttype> inner = valueListAt(e.path, 1, hasList);
    if (!inner || e.path[1] > inner->colCnt())
        return false;
    const qlong line = inner->isRow() ? 1 : inner->curRow();
    const crbFieldInfo info = inner->getColInfo(e.path[1]);
    // inner is freed on return, so the value needs its own copy here as well.
    return inner->getColVal(line, e.path[1], info.type, info.subtype, out) == 0 && out.makeOwnCopy();
}

fldval* InstanceVariables::cellOf(const TULBivarRef& e, bool forUpdate)
{
    if (!m_row || !e.path.empty() || e.column < 1 || e.column > m_row->colCnt())
        return nullptr;
    fldval* cell = nullptr;
    if (m_row->getColValRef(1, e.column, cell, forUpdate ? qtrue : qfalse) != 0)
        return nullptr;
    return cell;
}

bool InstanceVariables::setValue(const TULBivarRef& e, fldval& value)
{
    if (!m_row)
        return false;
    if (e.path.empty()) {
        if (e.column < 1 || e.column > m_row->colCnt())
            return false;
        return m_row->putColVal(1, e.column, value) == 0;
    }
    if (e.path.size() != 2)
        return false;
    bool hasList = false;
    std::unique_ptr<lsttype> inner = valueListAt(e.path, 1, hasList);
    if (!inner || e.path[1] > inner->colCnt())
        return false;
    const qlong line = inner->isRow() ? 1 : inner->curRow();
    // An empty list has no current line to write to. Since inner is a copy, failing here leaves
    // the variable as it was.
    if (line < 1 || inner->putColVal(line, e.path[1], value) != 0)
        return false;
    // The changed list goes back into the variable.
    fldval cell;
    cell.setList(inner.release(), qtrue, qfalse);
    return m_row->putColVal(1, e.path[0], cell) == 0;
}

bool InstanceVariables::setFromServer(TULBivarRef& e, fldval& value)
{
    if (!setValue(e, value))
        return false;
    // A local change not yet sent is dropped from tracking too, because the server's value has
    // just replaced it.
    if (e.state != kIvarUntracked)
        e.state = kIvarKnown;
    return true;
}

void InstanceVariables::setAltered(TULBivarRef& e, qlong kind, bool force)
{
    // The server can address two levels at most, so a deeper change is passed outward until the
    // path has two elements. A line change at 3.2.5 marks 3.2 as value altered, because from there
    // the content of the list has changed, not its own current line.
    if (e.path.size() >= 3) {
        std::vector<qshort> shorter(e.path.begin(), e.path.end() - 1);
        TULBivarRef* outer = entry(kIvarKindInstance, 0, shorter);
        if (outer)
            setAltered(*outer, kind >= kIvarLineAltered ? kIvarValueAltered : kind, force);
        return;
    }
    if (e.path.size() == 2) {
        // When the whole outer variable is already due to be sent, its value carries this part
        // along. Entries with a path have column 0, so the outer one is recognised by its empty
        // path.
        for (TULBivarRef* p = m_entries; p; p = p->next) {
            if (p->path.empty() && p->column == e.path[0] && p->state == kIvarValueAltered)
                return;
        }
    }
    switch (e.state) {
    case kIvarUntracked:
        if (force)
            e.state = kind;
        break;
    case kIvarKnown:
        e.state = kind;
        break;
    // Of the lesser changes the first one stays, and only a value change overrides it, since
    // sending the whole value covers them all.
    case kIvarLineAltered:
    case kIvarSelectionAltered:
    case kIvarMultiSelectAltered:
        if (kind == kIvarValueAltered)
            e.state = kIvarValueAltered;
        break;
    default:
        break;
    }
    if (e.path.empty()) {
        // The whole column changed: what was known of its parts is sent
        // with it.
        for (TULBivarRef* p = m_entries; p; p = p->next) {
            if (p->path.size() >= 2 && p->path[0] == e.column && p->state != kIvarUntracked)
                p->state = kIvarKnown;
        }
    }
}

bool InstanceVariables::storeChanges(qlong formNumber, IvarChangeSink& sink)
{
    bool any = false;
    // Entries were added at the front, so rows go out newest entry first. One whose value cannot
    // be read keeps its state and is tried again on the next call.
    for (TULBivarRef* e = m_entries; e; e = e->next) {
        if (e->state < kIvarValueAltered || e->kind != kIvarKindInstance)
            continue;
        const qlong identifier = e->identifier();
        if (identifier == 0)
            continue;
        fldval value;
        if (!getValue(*e, value))
            continue;
        qlong code = 18;
        bool written = false;
        // For these lesser changes the current line number is sent in place of the list, with the
        // selection added for code 32. If the variable no longer holds a list, the full value goes
        // out as code 18.
        if (value.kind == kStoreList && value.data.list && e->state >= kIvarLineAltered) {
            lsttype* list = value.data.list;
            fldval line;
            line.setLong(list->curRow());
            if (e->state == kIvarSelectionAltered) {
                fldval selection;
                list->getSelection(selection);
                written = sink.addChange(32, formNumber, identifier, line, &selection);
            } else {
                code = e->state == kIvarLineAltered ? 19 : 33;
                written = sink.addChange(code, formNumber, identifier, line, nullptr);
            }
        } else {
            written = sink.addChange(code, formNumber, identifier, value, nullptr);
        }
        // The state is reset only once the row is written, so a failed write leaves the change
        // pending.
        if (written) {
            e->state = kIvarKnown;
            any = true;
        }
    }
    return any;
}
