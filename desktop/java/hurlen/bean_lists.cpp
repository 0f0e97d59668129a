// The jar and bean registry and each bean's property, method and event
// arrays, filled by the Java side and turned into the host's lists.

#include "hurlen.h"

#include <algorithm>
#include <cctype>

namespace hurlen {

// Finds or creates jar and bean records by name, sizes and fills a bean's arrays, and builds the
// lists that answer the host. Ids follow from positions in the vectors, so lookups are a range
// check and an index, and removing or reordering records would make ids point at the wrong one.
// setElementCount has to run before the add functions, which take the first slot whose id is 0 and
// drop the entry when none is left. addMethodEventParam then finds its member by key, and the
// reply functions skip slots that were not filled.
Bean* findOrAdd(const std::string& libraryName, const std::string& beanName, Jar** jarOut)
{
    Environment* environmentState = environment();
    if (!environmentState)
        return nullptr;
    Jar* jar = nullptr;
    for (auto& j : environmentState->jars)
        if (j->libraryName == libraryName)
            jar = j.get();
    if (!jar) {
        auto made = std::make_unique<Jar>();
        // The id is taken before the push, so the first jar gets kFirstJarId itself, the second
        // kFirstJarId + 1. jarById reverses this by subtraction.
        made->id = kFirstJarId + static_cast<qlong>(environmentState->jars.size());
        made->libraryName = libraryName;
        jar = made.get();
        environmentState->jars.push_back(std::move(made));
    }
    if (jarOut)
        *jarOut = jar;
    for (auto& b : jar->beans)
        if (b->name == beanName)
            return b.get();
    auto bean = std::make_unique<Bean>();
    bean->name = beanName;
    // Bean ids start at 1 and are unique only within their jar, which is why beanOf needs both
    // ids.
    bean->id = static_cast<qlong>(jar->beans.size()) + 1;
    jar->beans.push_back(std::move(bean));
    return jar->beans.back().get();
}

Jar* jarById(qlong id)
{
    Environment* e = environment();
    if (!e || id < kFirstJarId || id - kFirstJarId >= static_cast<qlong>(e->jars.size()))
        return nullptr;
    return e->jars[static_cast<size_t>(id - kFirstJarId)].get();
}

Bean* beanOf(qlong jarId, qlong beanId)
{
    Jar* jar = jarById(jarId);
    if (!jar || beanId < 1 || beanId > static_cast<qlong>(jar->beans.size()))
        return nullptr;
    return jar->beans[static_cast<size_t>(beanId - 1)].get();
}

// The reserved words stand in one string with a plus sign on either side of each. Wrapping the
// name the same way stops a part of a longer word from matching: "+LOSE+" is not found in
// "+CLOSE+". The name is put in upper case first, so the stored words must be in upper case.
bool isReserved(const std::string& name)
{
    Environment* e = environment();
    return e && e->reserved.find("+" + upper(name) + "+") != std::string::npos;
}

namespace {

// The entry text: the name, ":" and the help when there is help, then the
// Java class in brackets.
std::string entryText(const std::string& name, const std::string& help, const std::string& javaClass)
{
    std::string text = name;
    if (!help.empty())
        text += ":" + help;
    Environment* e = environment();
    // The setting is read when the entry is added, so changing it later leaves stored texts as
    // they are. Without help the colon is still needed before the bracket: "size" of class int
    // gives "size: (Java Class int)".
    if (e && e->showClass)
        text += (help.empty() ? ":" : "") + std::string(" (Java Class ") + javaClass + ")";
    return text;
}

// Types outside the table give an empty phrase, so the method's help then stands alone.
std::string returnPhrase(qlong type)
{
    static const std::pair<qlong, qlong> kWords[]
        = { { 20, 17005 }, { 21, 17001 }, { 22, 17000 }, { 23, 17004 }, { 25, 17003 }, { 26, 17002 } };
    for (const auto& [t, id] : kWords)
        if (t == type)
            return replaceDollar(resourceText(16999), resourceText(id));
    return std::string();
}

bool isBaseClass(const std::string& javaClass)
{
    // rfind with position 0 can match only at the start, which makes it a prefix test:
    // "java.lang.Object" passes, "my.java.lang.X" does not.
    return javaClass.rfind("java.awt.Component", 0) == 0 || javaClass.rfind("java.lang.", 0) == 0;
}

// Works on a copy of the flags, so the stored entry keeps its own and a change of showAllMethods
// shows in the next reply. With no environment, base class members are hidden. The low byte is
// cleared from the result.
qlong shownFlags(qlong flags)
{
    Environment* e = environment();
    if ((flags & kFlagBaseClass) && !(e && e->showAllMethods))
        flags |= kFlagHidden;
    return flags & ~0xFF;
}

void putCell(EXTqlist& list, qlong row, qshort column, const std::string& text)
{
    EXTfldval cell;
    setText(cell, text);
    list.putColVal(row, column, cell);
}

void putCell(EXTqlist& list, qlong row, qshort column, qlong number)
{
    EXTfldval cell;
    cell.setLong(number);
    list.putColVal(row, column, cell);
}

} // namespace

// Replaces the whole array with blank entries, discarding what was there. A count below 0 or above
// 100000 is treated as 0, after which additions of that kind are dropped.
void setElementCount(Bean& bean, int kind, int n)
{
    if (n < 0 || n > 100000)
        n = 0;
    const auto count = static_cast<size_t>(n);
    if (kind == 0)
        bean.properties.assign(count, PropertyEntry {});
    else if (kind == 1)
        bean.events.assign(count, MemberEntry {});
    else if (kind == 2)
        bean.methods.assign(count, MemberEntry {});
}

void addProperty(
    Bean& bean, const std::string& name, const std::string& help, const std::string& typeClass, qlong type, qlong flags)
{
    auto slot = std::find_if(
        bean.properties.begin(), bean.properties.end(), [](const PropertyEntry& p) { return p.id == 0; });
    if (slot == bean.properties.end())
        return;
    slot->id = static_cast<qlong>(slot - bean.properties.begin()) + 1;
    slot->text = entryText(name, help, typeClass);
    slot->typeClass = typeClass;
    slot->type = type;
    slot->flags = flags;
}

// The top bit of typeAndKind picks the array and the rest is the type: 0x80000015 is an event of
// type 21, 0x15 a method of type 21. Only methods get the return phrase in front of their help.
void addMethodEvent(Bean& bean, qlong key, const std::string& name, const std::string& help,
    const std::string& javaClass, uint32_t typeAndKind, qlong parameterCount)
{
    const bool event = (typeAndKind & 0x80000000u) != 0;
    const qlong type = static_cast<qlong>(typeAndKind & 0x7FFFFFFFu);
    std::vector<MemberEntry>& entries = event ? bean.events : bean.methods;
    auto slot = std::find_if(entries.begin(), entries.end(), [](const MemberEntry& m) { return m.id == 0; });
    if (slot == entries.end())
        return;
    const auto index = static_cast<qlong>(slot - entries.begin());
    slot->id = (event ? kFirstEventId : kFirstMethodId) + index + 1;
    slot->key = key;
    slot->type = type;
    slot->returnType = type;
    // Blank parameters are made here, as addMethodEventParam only fills places that exist.
    slot->parameters.assign(static_cast<size_t>(std::clamp<qlong>(parameterCount, 0, 255)), Parameter {});
    slot->text = entryText(name, event ? help : returnPhrase(type) + help, javaClass);
    slot->javaClass = javaClass;
    slot->flags = isBaseClass(javaClass) ? kFlagBaseClass : 0;
    const std::string shortName = upper(slot->name());
    // Stopping at the first match ties every overload to the same leading entry: with three equal
    // names at 0, 1 and 2, both 1 and 2 get overloadOf 0. Case is ignored.
    for (auto earlier = entries.begin(); earlier != slot; ++earlier) {
        if (upper(earlier->name()) == shortName) {
            earlier->hasOverloads = true;
            slot->overloadOf = static_cast<int>(earlier - entries.begin());
            break;
        }
    }
}

void addMethodEventParam(Bean& bean, qlong key, qlong index, const std::string& name, uint32_t typeAndKind)
{
    const bool event = (typeAndKind & 0x80000000u) != 0;
    std::vector<MemberEntry>& entries = event ? bean.events : bean.methods;
    for (MemberEntry& entry : entries) {
        // The id test keeps an unfilled slot from matching on its default key.
        if (entry.id != 0 && entry.key == key) {
            // Parameter indexes count from 1. One out of range is ignored, and the search still
            // ends at this member.
            if (index >= 1 && index <= static_cast<qlong>(entry.parameters.size())) {
                Parameter& p = entry.parameters[static_cast<size_t>(index - 1)];
                p.name = name.substr(0, 80);
                p.value = static_cast<qlong>(typeAndKind & 0x7FFFFFFFu);
            }
            return;
        }
    }
}

void replyProperties(EXTCompInfo* eci, const Bean& bean)
{
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftInteger, 0, 0, &none);
    auto addRow = [&](qlong id, const std::string& text, qlong type, qlong flags) {
        const qlong row = list.insertRow(list.rowCnt() + 1);
        putCell(list, row, 1, id);
        putCell(list, row, 2, text);
        putCell(list, row, 3, type);
        putCell(list, row, 4, flags);
    };
    for (const PropertyEntry& p : bean.properties) {
        // A property that can be neither read nor assigned is of no use to
        // the host. One marked expert is listed but kept out of sight.
        if (p.id == 0 || !(p.flags & (kFlagReadable | kFlagAssignable)))
            continue;
        qlong flags = p.flags;
        if (flags & kFlagExpert)
            flags |= kFlagHidden;
        addRow(p.id, "$" + p.text, p.type, flags & ~0xFF);
    }
    // This row is added even when the bean has no properties, so the host can still offer the
    // switch.
    addRow(kShowAllMethodsId, resourceText(13000), kFftBoolean, 0x10000000);
    EXTfldval value;
    value.setList(&list, 1);
    addResult(eci, value);
}

void replyMembers(EXTCompInfo* eci, const Bean& bean, bool events)
{
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    for (qshort column = 1; column <= 6; ++column)
        list.addCol(column == 2 || column == 5 ? kFftCharacter
                : column == 6                  ? kFftList
                                               : kFftInteger,
            0, column == 2 || column == 5 ? kColumnLengthMax : 0, &none);
    for (const MemberEntry& m : events ? bean.events : bean.methods) {
        // An overload gets no row of its own; the leading entry of that name stands for the group.
        if (m.id == 0 || m.overloadOf >= 0)
            continue;
        const qlong row = list.insertRow(list.rowCnt() + 1);
        putCell(list, row, 1, m.id);
        std::string text = m.text;
        if (!events)
            text.insert(0, "$");
        else if (isReserved(m.name()))
            text.insert(0, "X");
        putCell(list, row, 2, text);
        putCell(list, row, 3, m.returnType);
        putCell(list, row, 4, shownFlags(m.flags));
        EXTqlist parameters(kListTypeOrdinary);
        parameters.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
        parameters.addCol(kFftInteger, 0, 0, &none);
        parameters.addCol(kFftInteger, 0, 0, &none);
        for (const Parameter& p : m.parameters) {
            const qlong prow = parameters.insertRow(parameters.rowCnt() + 1);
            putCell(parameters, prow, 1, p.name);
            // The value is split into its low byte and the remaining bits: 0x115 becomes 0x15 and
            // 0x100.
            putCell(parameters, prow, 2, p.value & 0xFF);
            putCell(parameters, prow, 3, p.value & ~0xFF);
        }
        EXTfldval cell;
        cell.setList(&parameters, 1);
        list.putColVal(row, 6, cell);
    }
    EXTfldval value;
    value.setList(&list, 1);
    addResult(eci, value);
}

// Unlike replyMembers this also finds overloads by id. An unknown id gives 0.
qlong methodFlags(const Bean& bean, qlong id)
{
    for (const MemberEntry& m : bean.methods)
        if (m.id != 0 && m.id == id)
            return shownFlags(m.flags);
    return 0;
}

// Returns false without adding a result when no event slot has been filled, even if the array has
// a size.
bool replyEventMethodText(EXTCompInfo* eci, const Bean& bean)
{
    bool any = false;
    for (const MemberEntry& m : bean.events)
        any = any || m.id != 0;
    if (!any)
        return false;
    EXTqlist list(kListTypeLongs);
    auto line = [&](const std::string& text) {
        str255 row;
        // A str255 holds at most 255 characters, so longer text is cut.
        const size_t n = std::min<size_t>(text.size(), 255);
        std::copy(text.begin(), text.begin() + static_cast<long>(n), row.chars());
        row.setLength(static_cast<qbyte>(n));
        list.insertRow(0, &row, 0);
    };
    auto capitalised = [](std::string name) {
        if (!name.empty())
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return name;
    };
    qlong count = 0;
    for (const MemberEntry& m : bean.events) {
        if (m.id == 0)
            continue;
        std::string name = m.name();
        // Capitalising turns this x into the X that replyMembers puts before reserved events: a
        // reserved "close" becomes "evXclose", an ordinary one "evClose".
        if (isReserved(name))
            name.insert(0, "x");
        line(replaceDollar(resourceText(19000), "ev" + capitalised(name)));
        ++count;
        if (!m.parameters.empty()) {
            std::string text = resourceText(19001);
            bool lineStart = false;
            for (size_t i = 0; i < m.parameters.size(); ++i) {
                const std::string& full = m.parameters[i].name;
                // Only the part before a colon is used; with no colon, find gives npos and substr
                // keeps the whole name.
                const std::string parameter = "p" + capitalised(full.substr(0, full.find(':')));
                text += (i == 0 || lineStart ? "" : ",") + parameter;
                lineStart = false;
                // A long line is broken only while parameters remain, so no empty continuation is
                // started. lineStart then keeps the next name from getting a leading comma.
                if (text.size() > 75 && i + 1 < m.parameters.size()) {
                    line(text);
                    text = resourceText(19002);
                    lineStart = true;
                }
            }
            line(text);
            ++count;
        }
        // The host takes at most 240 lines of method text.
        const bool full = count >= 235;
        // The blank row is written before the loop can stop, so the last event is closed like the
        // others.
        line(std::string());
        ++count;
        if (full)
            break;
    }
    EXTfldval value;
    value.setList(&list, 1);
    addResult(eci, value);
    return true;
}

} // namespace hurlen
