// nasset: Java classes as object classes of the host. Each class of the
// class cache is offered with its id (4096 or more); an instance holds one
// Java object through the bridge's table, and its Java methods are the
// instance's methods.

#include "class_cache.h"
#include "nasset_java.h"

#include "desktop/sdk.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nasset {

namespace {

constexpr qlong kObjectNotConstructed = -50;
constexpr qlong kNoReturnParameter = -51;
constexpr qlong kCouldNotCreateObject = -52;
constexpr qlong kCouldNotConvertArray = -53;
constexpr qlong kNoJVM = -54;
constexpr qlong kCouldNotCreateSession = -55;
constexpr qlong kCouldNotFindClassPath = -56;
constexpr qlong kInvalidParameterType = -59;
constexpr qlong kInvalidParms = -4;
constexpr qlong kNoMethod = -113;
constexpr qlong kFirstMethodId = 4096;
constexpr qlong kAddClassId = 2000;
// The object the runtime's object list offers, and its icon (bitmap
// resource of the same number).
constexpr qlong kOfferedObject = 2000;
constexpr qlong kResetClassCacheId = 2001;

const ECOmethodParam kAddClassParameters[] = {
    { 8000, 26, 0, 0 }, { 8001, 21, 0, 0 }, { 8002, 21, 16384, 0 }, // optional
};

struct MethodRecord {
    qlong id = 0;
    std::string name; // "$add{2}"
    int returnCode = 0; // type code of the result, 0 for none
    // A primitive (or an array of them) is returned as a host value
    // whatever the instance's mode.
    bool returnsNative = false;
    std::vector<std::string> declared; // declared type names of the parameters
    std::vector<qlong> fieldTypes;
    enum class Builtin { None, GetObjectValue, GetLastError, CreateFromDate } builtin = Builtin::None;
    std::string text; // the helper's line, for the overload resolver
    std::string base() const { return name.substr(0, name.find('{')); }
};

struct LibraryState {
    int connections = 0;
    ClassCache cache;
    std::map<qlong, std::vector<MethodRecord>> methods;
};

std::unique_ptr<LibraryState>& library()
{
    static std::unique_ptr<LibraryState> state;
    return state;
}

struct JavaObjInstance {
    int references = 1;
    qlong classId = 0;
    qlong lastError = 1;
    qlong session = 0;
    qlong object = 0;
    qlong classHandle = 0;
    bool threaded = false;
    qlong returnsNative = 2;
    // The library's preference for mode 2, which the host fills at each
    // method call; native values until the host says otherwise.
    qlong libraryPreference = 1;

    ~JavaObjInstance()
    {
        if (object)
            JdisposeJavaObject(session, &object);
        if (classHandle)
            JdisposeJavaClass(session, &classHandle);
    }
};

std::string resource(qlong id)
{
    char buffer[256] = {};
    const qlong n = RESloadString(ECOglobals().moduleInstance, id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void reportError(qlong code, const std::string& text)
{
    str255 line = asString(text);
    ECOsetError(code, &line);
}

void returnLong(EXTCompInfo* eci, qlong n)
{
    EXTfldval value;
    value.setLong(n);
    ECOaddParam(eci, &value);
}

qlong methodIdOf(EXTCompInfo* eci)
{
    return eci && eci->mParamFirst ? eci->mParamFirst->mId : 0;
}

// The session and class handle of an instance, made on first need.
qlong ensureClass(JavaObjInstance& instance)
{
    if (!instance.session) {
        instance.session = JgetHostSession();
        if (instance.session <= 0) {
            instance.session = 0;
            const bool running = JisJVMrunning();
            reportError(running ? kCouldNotCreateSession : kNoJVM, resource(running ? 9008 : 9007));
            return running ? kCouldNotCreateSession : kNoJVM;
        }
    }
    if (!instance.classHandle) {
        ClassCache& cache = library()->cache;
        const ClassRow* row = cache.byId(instance.classId);
        if (!row) {
            reportError(kCouldNotFindClassPath, resource(9009));
            return kCouldNotFindClassPath;
        }
        str255 name = asString(cache.javaName(*row));
        const std::string path = cache.classPath(row->id);
        str255 classPath = asString(path);
        instance.classHandle = path.empty() ? JcreateJavaClass(instance.session, name)
                                            : JcreateJavaClass(instance.session, name, classPath);
        if (instance.classHandle <= 0) {
            instance.classHandle = 0;
            reportError(kCouldNotFindClassPath, resource(9009) + path);
            return kCouldNotFindClassPath;
        }
    }
    return 1;
}

// The methods of a class, asked of Java once.
std::vector<MethodRecord>* methodsOf(qlong classId)
{
    LibraryState& state = *library();
    auto found = state.methods.find(classId);
    if (found != state.methods.end())
        return &found->second;
    if (!state.cache.buildOrLoad())
        return nullptr;
    JavaObjInstance probe;
    probe.classId = classId;
    if (ensureClass(probe) != 1)
        return nullptr;
    JavaHelper helper;
    std::vector<std::string> texts;
    if (!helper.create("Zimbrel.listmethods", hostPath() + "java/JavaCode")
        || !helper.callList("listAllMethods1", {}, texts, probe.classHandle))
        return nullptr;
    std::vector<MethodRecord> records;
    qlong id = kFirstMethodId;
    for (const std::string& text : texts) {
        MethodRecord record;
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab = text.find('\t');; tab = text.find('\t', start)) {
            fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.size() < 2)
            continue;
        record.id = id++;
        record.text = text;
        record.name = fields[0];
        record.returnCode = std::atoi(fields[1].c_str());
        record.returnsNative = !fields[1].empty() && fields[1].back() == 'N';
        for (size_t i = 2; i < fields.size(); ++i) {
            const size_t colon = fields[i].rfind(':');
            record.declared.push_back(fields[i].substr(0, colon));
            record.fieldTypes.push_back(colon == std::string::npos ? 20 : std::atol(fields[i].c_str() + colon + 1));
        }
        records.push_back(record);
    }
    if (const ClassRow* row = state.cache.byId(classId); row && state.cache.javaName(*row) == resource(3500)) {
        MethodRecord fromDate;
        fromDate.id = id++;
        fromDate.name = resource(3501);
        fromDate.builtin = MethodRecord::Builtin::CreateFromDate;
        fromDate.declared = { "vimoxdate" };
        fromDate.fieldTypes = { 23 };
        records.push_back(fromDate);
    }
    MethodRecord value;
    value.id = id++;
    value.name = resource(3502);
    value.builtin = MethodRecord::Builtin::GetObjectValue;
    records.push_back(value);
    MethodRecord lastError;
    lastError.id = id++;
    lastError.name = resource(3504);
    lastError.builtin = MethodRecord::Builtin::GetLastError;
    records.push_back(lastError);
    return &(state.methods[classId] = std::move(records));
}

void replyMethods(EXTCompInfo* eci, const std::vector<MethodRecord>& records)
{
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftInteger, 0, 0, &none);
    for (const MethodRecord& m : records) {
        const qlong row = list.insertRow(0);
        EXTfldval cell;
        cell.setLong(m.id);
        list.putColVal(row, 1, cell);
        cell.setChar(m.name.data(), static_cast<qlong>(m.name.size()));
        list.putColVal(row, 2, cell);
        cell.setLong(m.returnCode == 0 ? 0 : 20);
        list.putColVal(row, 3, cell);
        cell.setLong(static_cast<qlong>(m.declared.size()));
        list.putColVal(row, 4, cell);
    }
    EXTfldval value;
    value.setList(&list, 1);
    ECOaddParam(eci, &value);
}

void replyObjects(EXTCompInfo* eci)
{
    ClassCache& cache = library()->cache;
    if (!cache.buildOrLoad()) {
        reportError(0, resource(9010));
        return;
    }
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, ClassCache::kTextMax, &none);
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, ClassCache::kTextMax, &none);
    if (cache.classesChanged()) {
        for (const ClassRow& row : cache.allClasses()) {
            const qlong r = list.insertRow(0);
            EXTfldval cell;
            cell.setLong(row.id);
            list.putColVal(r, 1, cell);
            cell.setChar(row.name.data(), static_cast<qlong>(row.name.size()));
            list.putColVal(r, 2, cell);
            cell.setLong(row.flags);
            list.putColVal(r, 3, cell);
            cell.setChar(row.path.data(), static_cast<qlong>(row.path.size()));
            list.putColVal(r, 4, cell);
        }
        cache.clearClassesChanged();
    }
    EXTfldval value;
    value.setList(&list, 1);
    ECOaddParam(eci, &value);
}

JavaObjInstance* instanceOfKey(EXTCompInfo* eci, qlong key)
{
    return static_cast<JavaObjInstance*>(ECOfindObject(eci->mInstanceKey, key));
}

// Each registration of an instance holds one reference; the last one gone
// disposes its Java object.
void releaseInstance(JavaObjInstance* instance)
{
    if (instance && --instance->references == 0)
        delete instance;
}

// The host moves an instance's registration: lParam points to {new key, old
// key}. With wParam the registration under the new key goes; without, the
// instance under the old key is registered under the new key too, with a
// reference of its own, so that either key may be destroyed first.
void rekeyInstance(uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    const auto* keys = reinterpret_cast<const qlong*>(lParam);
    if (!keys)
        return;
    const qlong newKey = keys[0];
    const qlong oldKey = keys[1];
    if (wParam != 0) {
        releaseInstance(static_cast<JavaObjInstance*>(ECOremoveObject(eci->mInstanceKey, newKey)));
        return;
    }
    // A key that already holds an instance keeps it.
    if (newKey == oldKey || instanceOfKey(eci, newKey))
        return;
    JavaObjInstance* instance = instanceOfKey(eci, oldKey);
    if (instance && ECOinsertObject(eci->mInstanceKey, newKey, instance))
        ++instance->references;
}

// The Java class of the object that an object reference's instance holds,
// as the bridge names a class ("class java.util.Date"); empty when the
// reference holds no Java object of this library.
std::string heldClassName(EXTCompInfo* eci, EXTfldval& value)
{
    const qlong key = value.getObjInst(0);
    JavaObjInstance* held = key ? instanceOfKey(eci, key) : nullptr;
    if (!held || !held->object || !held->session)
        return std::string();
    EXTfldval name;
    if (JgetClassName(held->session, held->object, name) != 1)
        return std::string();
    return textOf(name);
}

// What an object whose class cannot be told is called in a signature.
const char* const kAnyObjectType = "class java.lang.Object";

// The type of one element of a list argument: a number or text as the
// Java type it becomes, an object reference as its object's class; empty
// for anything else.
std::string elementType(EXTCompInfo* eci, EXTfldval& element)
{
    ffttype type = 20;
    qshort subtype = 0;
    element.getType(type, &subtype);
    switch (type) {
    case 21:
        return "class java.lang.String";
    case 22:
        return "bool";
    case 25:
        return "float";
    case 26:
        return subtype == 32 ? "short" : "int";
    case 38:
        return heldClassName(eci, element);
    default:
        return std::string();
    }
}

// A list argument's type: the type its elements share with "[]", and for
// elements of different kinds (or none) an array of objects.
std::string listType(EXTCompInfo* eci, EXTfldval& value)
{
    std::unique_ptr<EXTqlist> list(value.getList(0));
    std::string common;
    for (qlong r = 1; list && r <= list->rowCnt(); ++r) {
        EXTfldval element(nullptr, false);
        const std::string type = list->getColValRef(r, 1, element, 0) ? elementType(eci, element) : std::string();
        if (type.empty() || (r > 1 && type != common)) {
            common.clear();
            break;
        }
        common = type;
    }
    return (common.empty() ? std::string(kAnyObjectType) : common) + "[]";
}

// The Java type a host parameter gives the overload choice; empty for a
// value of a type that names none (a date among them), which no overload
// can be chosen by. An object reference names the class of the object it
// holds, so that take(Date) and take(String) are told apart by it.
std::string signatureType(EXTCompInfo* eci, EXTfldval& value)
{
    ffttype type = 20;
    qshort subtype = 0;
    value.getType(type, &subtype);
    switch (type) {
    case 21:
        return value.getCharLen() > 1 ? "char[]" : "char";
    case 22:
        return "boolean";
    case 25:
        return "float";
    case 26:
        return subtype == 32 ? "short" : "int";
    case 28:
        return value.getBinLen() > 1 ? "byte[]" : "byte";
    case 29:
        return listType(eci, value);
    case 38: {
        const std::string held = heldClassName(eci, value);
        return held.empty() ? std::string(kAnyObjectType) : held;
    }
    default:
        return std::string();
    }
}

bool isDate(EXTfldval& value)
{
    ffttype type = 20;
    value.getType(type);
    return type == 23;
}

// A list of object references as the bridge takes an object array: rows of
// (object handle, "OBJECT"); a list inside the list is a nested array, a
// row of (its own rows, "[cObjID"). A reference to an instance without an
// object leaves its handle empty, which the bridge refuses.
bool objectRows(EXTCompInfo* eci, EXTfldval& value, EXTqlist& out, int depth)
{
    std::unique_ptr<EXTqlist> list(value.getList(0));
    if (!list || depth > 16)
        return false;
    str15 none;
    out.addCol(kFftAny, 0, kColumnLengthMax, &none);
    out.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
    for (qlong r = 1; r <= list->rowCnt(); ++r) {
        EXTfldval element(nullptr, false);
        if (!list->getColValRef(r, 1, element, 0))
            return false;
        const qlong row = out.insertRow(0);
        EXTfldval cell;
        std::string typeName = "OBJECT";
        if (element.isList()) {
            EXTqlist inner(kListTypeOrdinary);
            if (!objectRows(eci, element, inner, depth + 1))
                return false;
            cell.setList(&inner, 1);
            typeName = "[cObjID";
        } else {
            const qlong key = element.getObjInst(0);
            JavaObjInstance* other = key ? instanceOfKey(eci, key) : nullptr;
            if (other && other->object)
                cell.setLong(other->object);
        }
        out.putColVal(row, 1, cell);
        cell.setChar(typeName.data(), static_cast<qlong>(typeName.size()));
        out.putColVal(row, 2, cell);
    }
    return true;
}

// The argument list of a call: the declared type names and the values.
std::unique_ptr<EXTqlist> argumentsOf(EXTCompInfo* eci, const MethodRecord& method, qshort count)
{
    if (method.declared.size() != static_cast<size_t>(count) || count == 0)
        return nullptr;
    auto list = std::make_unique<EXTqlist>(kListTypeOrdinary);
    str15 none;
    list->addCol(kFftAny, 0, kColumnLengthMax, &none);
    list->addCol(kFftCharacter, 0, kColumnLengthMax, &none);
    for (qshort n = 1; n <= count; ++n) {
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, n);
        EXTfldval value(parameter ? static_cast<fldval*>(parameter->mValue) : nullptr, false);
        const qlong row = list->insertRow(0);
        std::string declared = method.declared[static_cast<size_t>(n - 1)];
        // An object reference given for a parameter of a class the host
        // has values of (a Date, a String) is its object, as the overload
        // was chosen by that object's class.
        ffttype valueType = 20;
        value.getType(valueType);
        if (valueType == 38 && !declared.empty() && declared[0] == 'c')
            declared = "Object";
        if (declared == "Object") {
            const qlong key = value.getObjInst(0);
            JavaObjInstance* other = key ? instanceOfKey(eci, key) : nullptr;
            if (other && other->object) {
                EXTfldval handle;
                handle.setLong(other->object);
                list->putColVal(row, 1, handle);
            }
        } else if (declared == "[cObjID" && value.isList()) {
            EXTqlist rows(kListTypeOrdinary);
            if (objectRows(eci, value, rows, 0)) {
                EXTfldval cell;
                cell.setList(&rows, 1);
                list->putColVal(row, 1, cell);
            }
        } else {
            list->putColVal(row, 1, value);
        }
        EXTfldval type;
        type.setChar(declared.data(), static_cast<qlong>(declared.size()));
        list->putColVal(row, 2, type);
    }
    return list;
}

// A returned Java object as a host value: a new instance of its class (an
// object reference), or for an array a list of such references (nested
// arrays nested lists). The handle is the new instance's, or disposed.
qlong hostObjectOf(void* window, EXTCompInfo* eci, qlong session, qlong handle, EXTfldval& out, int depth = 0)
{
    if (JisArray(session, handle)) {
        EXTqlist elements(kListTypeOrdinary);
        if (depth > 16 || JcreateObjectsFromArray(session, handle, elements) != 1) {
            reportError(kCouldNotCreateObject, resource(9004));
            return kCouldNotCreateObject;
        }
        EXTqlist list(kListTypeOrdinary);
        str15 none;
        list.addCol(kFftAny, 0, 0, &none);
        for (qlong r = 1; r <= elements.rowCnt(); ++r) {
            EXTfldval cell(nullptr, false);
            qlong element = elements.getColValRef(r, 1, cell, 0) ? cell.getLong() : 0;
            EXTfldval value;
            if (element && hostObjectOf(window, eci, session, element, value, depth + 1) != 1) {
                reportError(kCouldNotCreateObject, resource(9002));
                return kCouldNotCreateObject;
            }
            const qlong row = list.insertRow(0);
            list.putColVal(row, 1, value);
        }
        out.setList(&list, 1);
        return 1;
    }
    EXTfldval className;
    const qlong classId
        = JgetClassName(session, handle, className) == 1 ? library()->cache.idOfJavaName(textOf(className)) : 0;
    if (!classId) {
        JdisposeJavaObject(session, &handle);
        reportError(kCouldNotCreateObject, resource(9000));
        return kCouldNotCreateObject;
    }
    const qlong previousComp = eci->mCompId;
    eci->mCompId = classId;
    const qlong key = ECOgetInstance(window, eci, 0);
    eci->mCompId = previousComp;
    JavaObjInstance* made = key ? instanceOfKey(eci, key) : nullptr;
    if (!made) {
        JdisposeJavaObject(session, &handle);
        reportError(kCouldNotCreateObject, resource(9003));
        return kCouldNotCreateObject;
    }
    made->session = session;
    made->object = handle;
    out.setObjInst(key, 0);
    return 1;
}

// A failed construction is reported with the bridge's text of the failure,
// or, when Java code it ran threw, with the VM's text of what was thrown.
void reportJavaError(qlong session, qlong code)
{
    constexpr qlong kConstructorThrew = -111;
    constexpr qlong kMethodThrew = -114;
    EXTfldval text;
    if (code == kConstructorThrew || code == kMethodThrew)
        JgetLastJVMErrorText(session, text);
    if (textOf(text).empty())
        JgetLastJavaErrorText(session, text);
    reportError(code, textOf(text));
}

qlong callJavaMethod(
    void* window, EXTCompInfo* eci, JavaObjInstance& instance, const MethodRecord& method, qshort count)
{
    if (qlong code = ensureClass(instance); code != 1)
        return code;
    auto args = argumentsOf(eci, method, count);
    const bool construct = method.base() == resource(3503);
    if (construct) {
        if (instance.object)
            JdisposeJavaObject(instance.session, &instance.object);
        const qlong code = args
            ? JconstructJavaObject2(instance.session, instance.classHandle, args.get(), &instance.object)
            : JconstructJavaObject1(instance.session, instance.classHandle, &instance.object);
        if (code != 1)
            reportJavaError(instance.session, code);
        return code;
    }
    str255 javaName = asString(method.base().substr(1));
    qlong returned = 0;
    EXTfldval unused;
    const qbyte threaded = instance.threaded ? 1 : 0;
    const qlong code = instance.object
        ? JcallJavaMethod4(instance.session, instance.object, javaName, args.get(), nullptr, &returned, threaded)
        : JcallStaticJavaMethod(
            instance.session, instance.classHandle, javaName, args.get(), nullptr, &returned, threaded);
    if (code != 1) {
        EXTfldval text;
        JgetLastJavaErrorText(instance.session, text);
        reportError(code, textOf(text));
        return code;
    }
    if (!returned)
        return 1;
    // Mode 2 follows the library's preference, which the host gave at the
    // start of the call.
    const bool wantsNative
        = instance.returnsNative == 2 ? instance.libraryPreference != 0 : instance.returnsNative != 0;
    const bool native = method.returnsNative || (method.returnCode != 7 && wantsNative);
    if (native) {
        const bool array = JisArray(instance.session, returned);
        EXTfldval result;
        const qlong got = JgetObjectValue(instance.session, returned, result, 1);
        if (got != 1) {
            reportError(kCouldNotCreateObject, resource(9000));
            return kCouldNotCreateObject;
        }
        // An array's value is a text, a binary value or a list.
        ffttype type {};
        result.getType(type);
        const auto kind = static_cast<qlong>(type);
        if (array && kind != kFftCharacter && kind != kFftBinary && kind != kFftList) {
            reportError(kCouldNotConvertArray, resource(9001));
            return kCouldNotConvertArray;
        }
        ECOaddParam(eci, &result);
        return 1;
    }
    EXTfldval result;
    const qlong made = hostObjectOf(window, eci, instance.session, returned, result);
    if (made != 1)
        return made;
    ECOaddParam(eci, &result);
    return 1;
}

// $createfromvimoxdate: a Date made from the host date's parts.
qlong constructFromDate(EXTCompInfo* eci, JavaObjInstance& instance)
{
    tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
    if (!parameter)
        return kInvalidParms;
    if (qlong code = ensureClass(instance); code != 1)
        return code;
    EXTfldval value(static_cast<fldval*>(parameter->mValue), false);
    datestamp d {};
    value.getDate(d, 0);
    std::vector<qlong> parts = { d.year - 1900, d.month - 1, d.day };
    if (d.hasTime)
        parts.insert(parts.end(), { d.hour, d.minute, d.second });
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, 100, &none);
    for (qlong part : parts) {
        const qlong row = list.insertRow(0);
        EXTfldval cell;
        cell.setLong(part);
        list.putColVal(row, 1, cell);
        cell.setChar("Integer", 7);
        list.putColVal(row, 2, cell);
    }
    if (instance.object)
        JdisposeJavaObject(instance.session, &instance.object);
    const qlong code = JconstructJavaObject2(instance.session, instance.classHandle, &list, &instance.object);
    if (code != 1)
        reportJavaError(instance.session, code);
    return code;
}

qlong runMethod(void* window, EXTCompInfo* eci, JavaObjInstance& instance, qlong methodId)
{
    std::vector<MethodRecord>* records = methodsOf(instance.classId);
    if (!records)
        return kCouldNotFindClassPath;
    const MethodRecord* method = nullptr;
    for (const MethodRecord& m : *records)
        if (m.id == methodId)
            method = &m;
    if (!method)
        return kNoMethod;
    const qshort count = ECOgetParamCount(eci);
    if (method->builtin == MethodRecord::Builtin::GetLastError) {
        returnLong(eci, instance.lastError);
        return 1;
    }
    if (method->builtin == MethodRecord::Builtin::GetObjectValue) {
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
        if (!parameter)
            return kNoReturnParameter;
        if (!instance.object) {
            reportError(kObjectNotConstructed, resource(9006));
            return kObjectNotConstructed;
        }
        EXTfldval into(static_cast<fldval*>(parameter->mValue), false);
        const qlong code = JgetObjectValue(instance.session, instance.object, into, 0);
        ECOsetParameterChanged(eci, 1);
        return code;
    }
    if (method->builtin == MethodRecord::Builtin::CreateFromDate)
        return constructFromDate(eci, instance);
    // Every parameter must be of a type some Java parameter takes; the
    // types make the call's signature, by which an overloaded method (or
    // one without parameters called with some) is chosen. A date names no
    // type there: it goes only to a method of one form, whose declared
    // type takes it.
    const bool overloaded = method->name.find('{') != std::string::npos;
    const bool resolve = overloaded || (method->declared.empty() && count > 0);
    std::string signature;
    for (qshort n = 1; n <= count; ++n) {
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, n);
        EXTfldval value(parameter ? static_cast<fldval*>(parameter->mValue) : nullptr, false);
        const std::string type = parameter ? signatureType(eci, value) : std::string();
        if (type.empty() && (resolve || !parameter || !isDate(value)))
            return kInvalidParms;
        signature += (n > 1 ? "," : "") + type;
    }
    // Overloads: the one of the same name with the call's parameter count,
    // else the one the resolver chooses by the signature.
    const MethodRecord* chosen = nullptr;
    std::vector<const MethodRecord*> candidates;
    for (const MethodRecord& m : *records) {
        if (m.builtin == MethodRecord::Builtin::None && m.base() == method->base()
            && m.declared.size() == static_cast<size_t>(count))
            candidates.push_back(&m);
    }
    if (candidates.size() == 1) {
        chosen = candidates.front();
    } else if (candidates.size() > 1) {
        std::string lines;
        for (const MethodRecord* m : candidates)
            lines += m->text + "\n";
        JavaHelper resolver;
        std::string name;
        if (resolver.create("Zimbrel.resolvemethods", hostPath() + "java/JavaCode")
            && resolver.callText("resolve", { lines, signature }, name)) {
            for (const MethodRecord* m : candidates)
                if (m->name == name)
                    chosen = m;
        }
    }
    if (!chosen) {
        reportError(kNoMethod, resource(9005));
        return kNoMethod;
    }
    return callJavaMethod(window, eci, instance, *chosen, count);
}

// $resetclasscache: empties the class cache.
qlong resetClassCache(ClassCache& cache, EXTCompInfo* eci)
{
    cache.reset();
    returnLong(eci, 1);
    return 1;
}

// $addclass(group, class file [, class path]): adds a class to the cache
// and answers its id (or an error code).
qlong addClass(ClassCache& cache, EXTCompInfo* eci)
{
    const qshort count = ECOgetParamCount(eci);
    auto typeOf = [&](qshort n) {
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, n);
        EXTfldval value(parameter ? static_cast<fldval*>(parameter->mValue) : nullptr, false);
        ffttype type = 0;
        if (parameter)
            value.getType(type);
        return type;
    };
    qlong result;
    if (count < 2 || typeOf(1) != 26 || typeOf(2) != 21 || (count >= 3 && typeOf(3) != 21)) {
        result = kInvalidParameterType;
    } else {
        EXTfldval group(static_cast<fldval*>(ECOfindParamNum(eci, 1)->mValue), false);
        EXTfldval file(static_cast<fldval*>(ECOfindParamNum(eci, 2)->mValue), false);
        std::string path;
        if (count >= 3) {
            EXTfldval given(static_cast<fldval*>(ECOfindParamNum(eci, 3)->mValue), false);
            path = textOf(given);
        }
        cache.buildOrLoad();
        result = cache.addClass(group.getLong(), textOf(file), path, count >= 3);
    }
    returnLong(eci, result);
    return 1;
}

// The library's static methods.
constexpr desktop::MethodRow<ClassCache> kStaticMethodRows[] = {
    { .row = { kAddClassId, 7000, 26, 3, kAddClassParameters, 0, 0 }, .call = &addClass },
    { .row = { kResetClassCacheId, 7001, 26, 0, nullptr, 0, 0 }, .call = &resetClassCache },
};
constexpr auto kStaticMethods = VX_REPORTED_TABLE(kStaticMethodRows);

qlong staticMethod(EXTCompInfo* eci, qlong methodId)
{
    return desktop::answerMethod(
        std::span<const desktop::MethodRow<ClassCache>>(kStaticMethodRows), library()->cache, methodId, eci)
        .value_or(0);
}

// An instance's properties; ids of no row read as $javareturnsnative and
// take any value.
constexpr desktop::PropertyRow<JavaObjInstance> kPropertyRows[] = {
    { .row = { 1, 4000, 22, 0, 0, 0, 0 }, // $threaded
        .read = [](JavaObjInstance& instance, EXTfldval& value) -> qlong {
            return desktop::integerValue(value, instance.threaded ? 1 : 0);
        },
        .write = [](JavaObjInstance& instance, EXTfldval& value) -> qlong {
            instance.threaded = value.getLong() != 0;
            return 1;
        } },
    { .row = { 2, 4001, 26, 0, 0, 0, 0 }, // $javareturnsnative
        .read = [](JavaObjInstance& instance, EXTfldval& value) -> qlong {
            return desktop::integerValue(value, instance.returnsNative);
        },
        .write = [](JavaObjInstance& instance, EXTfldval& value) -> qlong {
            instance.returnsNative = value.getLong();
            return 1;
        } },
};
constexpr auto kProperties = VX_REPORTED_TABLE(kPropertyRows);

qlong propertyMessage(JavaObjInstance& instance, qulong message, EXTCompInfo* eci)
{
    const desktop::ObjectRows<JavaObjInstance> rows {
        .properties = kPropertyRows,
        .answers = { .writeWithoutParameter = true },
    };
    if (const auto answer = desktop::answerObjectMessage(rows, instance, message, eci))
        return *answer;
    if (message == ECM_GETPROPERTY)
        returnLong(eci, instance.returnsNative);
    return 1;
}

// Every object has the instance's properties; the methods and the object
// list come from the class cache.
const desktop::ObjectTables kObjectTables[] = { { .objectId = 0, .properties = kProperties } };

const desktop::LibraryDescription kLibrary {
    .nameText = 1000,
    .infoAnswer = 1,
    .offeredObjectId = kOfferedObject,
    .offeredKind = 1,
    .objects = kObjectTables,
    .staticMethods = kStaticMethods,
    .constantPrefix = "kNasset",
    .firstConstantText = 20000,
    .lastConstantText = 20016,
    .iconId = static_cast<qshort>(kOfferedObject),
    .iconObjectId = kOfferedObject,
    .version = 65541,
};

} // namespace

} // namespace nasset

namespace {

qlong nassetEntry(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    using namespace nasset;
    if (!eci)
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    RegistryLockGuard lock;
    if (const auto answer = desktop::answerStandardQuery(kLibrary, message, wParam, eci))
        return *answer;
    switch (message) {
    case ECM_STOREDSTATE:
        return 1;
    case ECM_CONNECT:
        if (!library())
            library() = std::make_unique<LibraryState>();
        ++library()->connections;
        return 3597;
    case ECM_DISCONNECT:
        if (library() && --library()->connections <= 0) {
            library()->cache.save();
            library().reset();
        }
        return 1;
    case ECM_GETOBJECT:
        if (library())
            replyObjects(eci);
        return 1;
    case ECM_GETMETHODNAME: {
        if (!eci || eci->mCompId < ClassCache::kFirstId || !library())
            return 0;
        std::vector<MethodRecord>* records = methodsOf(eci->mCompId);
        if (!records)
            return 0;
        replyMethods(eci, *records);
        return 1;
    }
    case ECM_OBJCONSTRUCT: {
        auto* instance = new JavaObjInstance;
        instance->classId = eci->mCompId;
        if (!ECOinsertObject(eci->mInstanceKey, lParam, instance)) {
            delete instance;
            return 0;
        }
        return 1;
    }
    case ECM_OBJDESTRUCT:
        if (wParam == 1)
            releaseInstance(static_cast<JavaObjInstance*>(ECOremoveObject(eci->mInstanceKey, lParam)));
        return 1;
    case ECM_NEWDESIGNOBJECT: {
        // The display text of a method (id in wParam): its name without
        // the "$" and any "{" suffix, then its parameter types.
        if (!eci || !library())
            return 0;
        std::vector<MethodRecord>* records = methodsOf(eci->mCompId);
        const MethodRecord* method = nullptr;
        for (size_t i = 0; records && i < records->size(); ++i)
            if ((*records)[i].id == static_cast<qlong>(wParam))
                method = &(*records)[i];
        if (!method)
            return 0;
        std::string text = method->base().substr(1) + "(";
        for (size_t i = 0; i < method->declared.size(); ++i)
            text += (i ? "," : "") + method->declared[i];
        text += ")";
        EXTqlist list(kListTypeOrdinary);
        str15 none;
        list.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
        const qlong row = list.insertRow(0);
        EXTfldval cell;
        cell.setChar(text.data(), static_cast<qlong>(text.size()));
        list.putColVal(row, 1, cell);
        EXTfldval value;
        value.setList(&list, 1);
        ECOaddParam(eci, &value);
        return 1;
    }
    case 0x380000:
        if (library())
            library()->cache.withdraw(static_cast<qlong>(wParam));
        return 1;
    case ECM_COPYINSTANCE: {
        const auto* keys = reinterpret_cast<const qlong*>(lParam);
        auto* source = keys ? static_cast<JavaObjInstance*>(ECOfindObject(eci->mInstanceKey, keys[0])) : nullptr;
        if (source && ECOinsertObject(eci->mInstanceKey, keys[1], source))
            ++source->references;
        return 1;
    }
    case ECM_INSTANCEMAP:
        rekeyInstance(wParam, lParam, eci);
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    case ECM_METHODCALL:
    case ECM_SETPROPERTY:
    case ECM_GETPROPERTY:
    case ECM_CANASSIGNPROPERTY: {
        if (!library())
            return 0;
        JavaObjInstance* instance = instanceOfKey(eci, lParam);
        const qlong id = methodIdOf(eci);
        if (!instance)
            return message == ECM_METHODCALL ? staticMethod(eci, id) : 0;
        if (message != ECM_METHODCALL)
            return propertyMessage(*instance, message, eci);
        // The library preference, asked of the host on every call.
        if (void* hostObject = ECOgetHostObject(eci->mCalcContext))
            ECOsetHostObjectField(hostObject, &instance->libraryPreference);
        const qlong code = runMethod(window, eci, *instance, id);
        instance->lastError = code;
        if (code != 1 && code != 0) {
            bool hasResult = false;
            for (tag_EXTParamInfo* p = eci->mParamFirst; p; p = p->mNext)
                hasResult = hasResult || (p->mNumber == 0 && (p->mOwnerFlags & kParamAddedByExternal));
            if (!hasResult)
                returnLong(eci, code);
        }
        return 1;
    }
    default:
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    }
}

} // namespace

VX_DESKTOP_ENTRY(nassetProc, nassetEntry)
