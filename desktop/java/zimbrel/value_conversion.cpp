// Conversion between host values and Java objects. Host to Java: the rows
// of an argument list (value and type name) become the Class[] and Object[]
// arrays with which the API class finds a constructor or method. Java to
// host: a result object becomes a number, text, boolean, date, binary or a
// list, by the type code that the API class reports.

#include "bridge_state.h"
#include "java_api_table.h"

#include "desktop/extfldval.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace zimbrel {

namespace {

// Two recursive groups of functions do the work here. Towards Java, Filler::fill walks the
// argument rows, row chooses a branch by field type and type name, and list values pass through
// listArgument, which may lead back into fill or on to objectArray. Towards the host,
// convertJavaObject asks the Java API class for a type code and hands over to javaArrayToHostValue
// or javaObjectToHostValue, which call each other for nested content. Both directions use
// state().apiClass, so the machine must have been started successfully. Outcomes travel back as
// result codes, with kOk for success.
constexpr char kDelimiter[] = "<%vxjdelim%>";

// A Java primitive and its wrapper class.
struct Wrapper {
    const char* className;
    const char* constructor; // "(I)V"
    char code; // 'I', 'J', ...
};
constexpr Wrapper kInt { "java/lang/Integer", "(I)V", 'I' };
constexpr Wrapper kLong { "java/lang/Long", "(J)V", 'J' };
constexpr Wrapper kShort { "java/lang/Short", "(S)V", 'S' };
constexpr Wrapper kFloat { "java/lang/Float", "(F)V", 'F' };
constexpr Wrapper kDouble { "java/lang/Double", "(D)V", 'D' };
constexpr Wrapper kBoolean { "java/lang/Boolean", "(Z)V", 'Z' };
constexpr Wrapper kChar { "java/lang/Character", "(C)V", 'C' };
constexpr Wrapper kByte { "java/lang/Byte", "(B)V", 'B' };

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Type names are compared in upper case, so callers may write them in any case. The cast to
// unsigned char is needed because toupper is undefined for negative values, which bytes above 0x7F
// can be in a plain char.
std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Returns the text in the host's native encoding. The buffer is sized from the reported length and
// then cut to the length actually delivered, so no padding zeros remain at the end.
std::string textOf(EXTfldval& value)
{
    const qlong n = value.getCharLen();
    std::string native(static_cast<size_t>(std::max<qlong>(n, 0)), '\0');
    qlong length = 0;
    if (n > 0)
        value.getChar(n, native.data(), length);
    native.resize(static_cast<size_t>(std::clamp<qlong>(length, 0, n)));
    return native;
}

qlong typeOf(EXTfldval& value)
{
    ffttype type = 0;
    value.getType(type);
    return type;
}

// Builds a wrapper object by calling its one-argument constructor with v. On failure the Java
// exception is cleared and null returned, so callers need only test the pointer. A returned local
// reference is the caller's to release.
jobject box(JNIEnv* env, const Wrapper& w, jvalue v)
{
    jclass type = env->FindClass(w.className);
    if (!type) {
        clearException(env);
        return nullptr;
    }
    jmethodID constructor = env->GetMethodID(type, "<init>", w.constructor);
    jobject o = constructor ? env->NewObjectA(type, constructor, &v) : nullptr;
    clearException(env);
    env->DeleteLocalRef(type);
    return o;
}

// Primitive types cannot be found by FindClass, so their Class object is read from the wrapper's
// static TYPE field: Integer.TYPE is int.class. Method lookup needs this distinction, since f(int)
// and f(Integer) are different signatures.
jobject primitiveClass(JNIEnv* env, const Wrapper& w)
{
    jclass type = env->FindClass(w.className);
    if (!type) {
        clearException(env);
        return nullptr;
    }
    jfieldID field = env->GetStaticFieldID(type, "TYPE", "Ljava/lang/Class;");
    jobject c = field ? env->GetStaticObjectField(type, field) : nullptr;
    clearException(env);
    env->DeleteLocalRef(type);
    return c;
}

// One entry of both arrays; the references are the caller's.
struct Entry {
    jobject type = nullptr;
    jobject value = nullptr;
};

// Holds the environment and session for one conversion. The session id is kept by reference, so
// the string must outlive the Filler, and the environment ties the object to the current thread.
class Filler {
public:
    Filler(JNIEnv* env, const std::string& sessionId)
        : m_env(env)
        , m_session(sessionId)
    {
    }

    qlong fill(lsttype* args, jobjectArray classes, jobjectArray objects);

private:
    // Fills one Entry from one argument row, and may call back into fill for list values.
    qlong row(const std::string& name, EXTfldval& value, Entry& out);
    qlong scalar(const Wrapper& w, bool primitive, jvalue v, bool isNull, Entry& out);
    qlong listArgument(const std::string& name, EXTfldval& value, Entry& out);
    qlong objectByHandle(EXTfldval& value, Entry& out);
    qlong objectArray(EXTqlist& list, Entry& out, int depth = 0);
    jobject dateOf(EXTfldval& value, qlong& code);
    jchar firstChar(const std::string& native);

    JNIEnv* m_env;
    const std::string& m_session;
};

// Puts a number, boolean or character into an Entry. The `primitive` flag changes only the
// declared type, because an Object[] can hold just the boxed form: both INTEGER and CINTEGER give
// an Integer object, typed int.class and Integer.class respectively.
qlong Filler::scalar(const Wrapper& w, bool primitive, jvalue v, bool isNull, Entry& out)
{
    if (isNull) {
        // Java has no null for a primitive parameter, so a null host value fails here, while a
        // wrapper type passes on as a typed null.
        if (primitive)
            return kObjCreateFail;
        out.type = m_env->FindClass(w.className);
        clearException(m_env);
        return kOk;
    }
    out.value = box(m_env, w, v);
    if (!out.value)
        return kObjCreateFail;
    if (primitive) {
        out.type = primitiveClass(m_env, w);
    } else {
        out.type = m_env->FindClass(w.className);
        clearException(m_env);
    }
    // The value is already boxed at this point. This code therefore stands for a class object that
    // could not be obtained, whichever wrapper was asked for.
    return out.type ? kOk : kBadFloatConstructor;
}

// Goes through a Java string so that the result is a UTF-16 unit and not the first byte of a
// multi-byte character. Empty text and a failed conversion both give the character 0.
jchar Filler::firstChar(const std::string& native)
{
    if (native.empty())
        return 0;
    const std::string utf8 = nativeToUtf8(native.data(), native.size());
    jstring s = javaString(m_env, utf8.c_str());
    if (!s)
        return 0;
    const jchar c = m_env->GetStringLength(s) > 0 ? [&] {
        jchar first = 0;
        m_env->GetStringRegion(s, 0, 1, &first);
        return first;
    }() : jchar{0};
    m_env->DeleteLocalRef(s);
    return c;
}

// Returns a new java.util.Date, or null with the reason in code. The deprecated Date constructors
// count years from 1900 and months from 0, so 15 March 2024 is passed as 124, 2, 15.
jobject Filler::dateOf(EXTfldval& value, qlong& code)
{
    datestamp d {};
    qbyte ok = 0;
    value.getDate(d, 0, &ok);
    code = kOk;
    // A bare time has no day to place it on, so it is refused. An empty value is let through and
    // handled below.
    if (!value.isEmpty() && !d.hasDate && d.hasTime) {
        code = kUnsupportedType;
        return nullptr;
    }
    jclass type = m_env->FindClass("java/util/Date");
    if (!type) {
        clearException(m_env);
        code = kObjCreateFail;
        return nullptr;
    }
    // An empty date becomes year 0, month 0, day 0. Date reads day 0 as the day before 1 January
    // 1900, which yields 31 December 1899 instead of a Java null.
    const bool empty = value.isEmpty() || !d.hasDate;
    const jint year = empty ? 0 : d.year - 1900;
    const jint month = empty ? 0 : d.month - 1;
    const jint day = empty ? 0 : d.day;
    jobject date;
    // Without a time part the three-argument constructor sets midnight in the machine's local time
    // zone. Hundredths are not passed on in either form.
    if (!d.hasTime) {
        jmethodID constructor = m_env->GetMethodID(type, "<init>", "(III)V");
        date = constructor ? m_env->NewObject(type, constructor, year, month, day) : nullptr;
    } else {
        jmethodID constructor = m_env->GetMethodID(type, "<init>", "(IIIIII)V");
        date = constructor ? m_env->NewObject(
                   type, constructor, year, month, day, jint { d.hour }, jint { d.minute }, jint { d.second })
                           : nullptr;
    }
    clearException(m_env);
    m_env->DeleteLocalRef(type);
    if (!date)
        code = kObjCreateFail;
    return date;
}

// Resolves a host handle to the live Java object by asking the API class for it under this
// session. The declared type becomes the object's runtime class, not a base class or interface it
// may be used as.
qlong Filler::objectByHandle(EXTfldval& value, Entry& out)
{
    if (value.isNull() || value.isEmpty())
        return kInvalidObjectID;
    const qlong handle = value.getLong();
    // Class handles are tried before object handles, so a number known in both tables is taken as
    // a class.
    const std::string* classId = javaIdOf(HandleKind::Class, handle);
    const std::string* objectId = classId ? classId : javaIdOf(HandleKind::Object, handle);
    if (!objectId)
        return kObjectNotFound;
    jstring s = javaString(m_env, m_session.c_str());
    jstring id = javaString(m_env, objectId->c_str());
    const JavaMethodRow& row = classId ? api::getJavaClass : api::getJavaObject;
    jmethodID method = apiMethod(m_env, row.name, row.signature);
    jobject o = nullptr;
    if (method) {
        // An exception thrown on the Java side is treated like a missing object, so callers see
        // kObjectNotFound in both cases.
        o = m_env->CallStaticObjectMethod(state().apiClass, method, s, id);
        if (clearException(m_env))
            o = nullptr;
    }
    m_env->DeleteLocalRef(s);
    m_env->DeleteLocalRef(id);
    if (!o)
        return kObjectNotFound;
    out.value = o;
    out.type = m_env->GetObjectClass(o);
    return kOk;
}

// The objects whose handles column 1 holds, as an array whose element class
// is the class of the first row's object; a row typed "[COBJID" holds a
// list of its own, which becomes a nested array.
qlong Filler::objectArray(EXTqlist& list, Entry& out, int depth)
{
    // Bounds the recursion for nested lists. The outermost list has depth 0, so 17 levels are
    // accepted and the next one is refused.
    if (depth > 16)
        return kJVMinvalidList;
    const qlong rows = list.rowCnt();
    std::vector<jobject> elements;
    qlong code = kOk;
    for (qlong r = 1; r <= rows && code == kOk; ++r) {
        EXTfldval v(nullptr, false);
        EXTfldval nameCell(nullptr, false);
        std::string name;
        if (list.colCnt() >= 2 && list.getColValRef(r, 2, nameCell, 0) && !nameCell.isNull())
            name = upper(textOf(nameCell));
        Entry found;
        if (!list.getColValRef(r, 1, v, 0)) {
            code = kInvalidObjectID;
        } else if (name == "[COBJID") {
            std::unique_ptr<EXTqlist> inner(v.getList(0));
            code = inner ? objectArray(*inner, found, depth + 1) : kNoTypesSpecified;
        } else {
            code = objectByHandle(v, found);
        }
        // The row's own class is not needed: the array takes a single element class from the first
        // object. Releasing it on each pass keeps long lists from piling up local references.
        if (found.type)
            m_env->DeleteLocalRef(found.type);
        // Pushed even when the row failed, so that the cleanup at the end sees every reference
        // obtained so far. The cleanup skips null entries.
        elements.push_back(found.value);
    }
    jclass elementClass = nullptr;
    if (code == kOk) {
        // The first object fixes the element type, so later objects must be assignable to its
        // class. With a Dog first and a Cat second, the array would be Dog[] and could not take
        // the Cat. An empty list gives an Object[] of length 0.
        elementClass = !elements.empty() && elements.front() ? m_env->GetObjectClass(elements.front())
                                                             : m_env->FindClass("java/lang/Object");
        jobjectArray array = elementClass
            ? m_env->NewObjectArray(static_cast<jsize>(elements.size()), elementClass, nullptr)
            : nullptr;
        for (size_t i = 0; array && i < elements.size(); ++i)
            m_env->SetObjectArrayElement(array, static_cast<jsize>(i), elements[i]);
        if (clearException(m_env) || !array) {
            code = kObjCreateFail;
        } else {
            out.value = array;
            out.type = m_env->GetObjectClass(array);
        }
    }
    if (elementClass)
        m_env->DeleteLocalRef(elementClass);
    // The array keeps its own references to the elements, so the local ones can go on success as
    // well as on failure.
    for (jobject e : elements)
        if (e)
            m_env->DeleteLocalRef(e);
    return code;
}

// A Java array of the elements in column 1 of the list.
qlong Filler::listArgument(const std::string& name, EXTfldval& value, Entry& out)
{
    // The list object obtained from the field is owned here and released on every return.
    std::unique_ptr<EXTqlist> list(value.getList(0));
    if (!list)
        return kNoTypesSpecified;
    const qlong rows = list->rowCnt();
    // These two kinds carry mixed content. Each row names its own type in column 2, just as the
    // top-level argument list does, so fill is reused and lists may nest inside lists.
    if (name == "CVECTOR" || name == "[COBJECT") {
        jclass classClass = m_env->FindClass("java/lang/Class");
        jclass objectClass = m_env->FindClass("java/lang/Object");
        if (!classClass || !objectClass) {
            clearException(m_env);
            return kJNIerr;
        }
        // The fill call needs somewhere to put the class of each row. Here only the values are
        // used, since the elements of an Object[] or a Vector carry no declared types.
        jobjectArray types = m_env->NewObjectArray(static_cast<jsize>(rows), classClass, nullptr);
        jobjectArray values = m_env->NewObjectArray(static_cast<jsize>(rows), objectClass, nullptr);
        if (!types || !values) {
            clearException(m_env);
            return kJNIerr;
        }
        const qlong code = fill(list->getLstPtr(), types, values);
        if (code != kOk)
            return code;
        if (name == "[COBJECT") {
            out.value = values;
        } else {
            jclass vectorClass = m_env->FindClass("java/util/Vector");
            jmethodID constructor = vectorClass ? m_env->GetMethodID(vectorClass, "<init>", "(I)V") : nullptr;
            jmethodID add = vectorClass ? m_env->GetMethodID(vectorClass, "add", "(Ljava/lang/Object;)Z") : nullptr;
            if (!constructor || !add) {
                clearException(m_env);
                return kObjCreateFail;
            }
            // The row count is the initial capacity, which avoids regrowth while adding. The
            // vector still starts empty and grows by one element per pass.
            jobject vector = m_env->NewObject(vectorClass, constructor, static_cast<jint>(rows));
            for (jsize i = 0; vector && i < static_cast<jsize>(rows); ++i) {
                jobject element = m_env->GetObjectArrayElement(values, i);
                // Null elements are added too, so positions in the vector match the rows of the
                // list.
                m_env->CallBooleanMethod(vector, add, element);
                if (element)
                    m_env->DeleteLocalRef(element);
            }
            if (clearException(m_env) || !vector)
                return kObjCreateFail;
            out.value = vector;
        }
        out.type = m_env->GetObjectClass(out.value);
        return kOk;
    }
    if (name.empty() || name[0] != '[')
        return kOk; // other names without "[" leave the slot empty

    // What remains after the bracket selects the element type: "[INTEGER" leaves "INTEGER" for an
    // int[], while "[CINTEGER" leaves "CINTEGER" for an Integer[].
    const std::string element = name.substr(1);
    const jsize n = static_cast<jsize>(rows);
    auto cell = [&](qlong row, EXTfldval& into) { return list->getColValRef(row, 1, into, 0); };
    // Java has a separate array class and JNI call for each primitive. There is no case for bytes
    // because row sends type names containing BYTE to its binary branch before a list is
    // considered.
    auto primitiveArray = [&](char code) -> jarray {
        switch (code) {
        case 'I':
            return m_env->NewIntArray(n);
        case 'J':
            return m_env->NewLongArray(n);
        case 'S':
            return m_env->NewShortArray(n);
        case 'F':
            return m_env->NewFloatArray(n);
        case 'D':
            return m_env->NewDoubleArray(n);
        case 'Z':
            return m_env->NewBooleanArray(n);
        case 'C':
            return m_env->NewCharArray(n);
        default:
            return nullptr;
        }
    };
    // One table serves both spellings. The plain name means the primitive, and the same name with
    // a leading "C" means its wrapper class. A new entry also needs a case in primitiveArray and
    // in both switches below.
    static const struct {
        const char* name;
        const Wrapper* wrapper;
    } kArrays[] = { { "INTEGER", &kInt }, { "LONG", &kLong }, { "SHORT", &kShort }, { "FLOAT", &kFloat },
        { "DOUBLE", &kDouble }, { "BOOLEAN", &kBoolean }, { "CHAR", &kChar } };
    for (const auto& a : kArrays) {
        const bool primitive = element == a.name;
        const bool wrapped = element == std::string("C") + a.name;
        if (!primitive && !wrapped)
            continue;
        if (primitive) {
            jarray array = primitiveArray(a.wrapper->code);
            if (!array) {
                clearException(m_env);
                return kObjCreateFail;
            }
            for (jsize i = 0; i < n; ++i) {
                EXTfldval v(nullptr, false);
                // Host rows count from 1 and Java indexes from 0. A cell that cannot be read keeps
                // the element's initial zero or false, since a primitive array cannot hold null.
                if (!cell(i + 1, v))
                    continue;
                switch (a.wrapper->code) {
                case 'I': {
                    jint x = v.getLong();
                    m_env->SetIntArrayRegion(static_cast<jintArray>(array), i, 1, &x);
                    break;
                }
                case 'J': {
                    jlong x = v.getLong();
                    m_env->SetLongArrayRegion(static_cast<jlongArray>(array), i, 1, &x);
                    break;
                }
                case 'S': {
                    // The cast keeps the low 16 bits, so 70000 is stored as 4464 (70000 - 65536)
                    // without an error.
                    jshort x = static_cast<jshort>(v.getLong());
                    m_env->SetShortArrayRegion(static_cast<jshortArray>(array), i, 1, &x);
                    break;
                }
                case 'F': {
                    double d = 0;
                    qshort p = 0;
                    v.getNum(d, p);
                    jfloat x = static_cast<jfloat>(d);
                    m_env->SetFloatArrayRegion(static_cast<jfloatArray>(array), i, 1, &x);
                    break;
                }
                case 'D': {
                    double d = 0;
                    qshort p = 0;
                    v.getNum(d, p);
                    jdouble x = d;
                    m_env->SetDoubleArrayRegion(static_cast<jdoubleArray>(array), i, 1, &x);
                    break;
                }
                case 'Z': {
                    // The host's boolean is three-valued: 2 is true and 1 is false, as written by
                    // the opposite conversion. Anything up to 1 becomes Java false.
                    jboolean x = v.getBool() > 1 ? JNI_TRUE : JNI_FALSE;
                    m_env->SetBooleanArrayRegion(static_cast<jbooleanArray>(array), i, 1, &x);
                    break;
                }
                case 'C': {
                    jchar x = firstChar(textOf(v));
                    m_env->SetCharArrayRegion(static_cast<jcharArray>(array), i, 1, &x);
                    break;
                }
                default:
                    break;
                }
            }
            out.value = array;
        } else {
            jclass wrapperClass = m_env->FindClass(a.wrapper->className);
            jobjectArray array = wrapperClass ? m_env->NewObjectArray(n, wrapperClass, nullptr) : nullptr;
            if (!array) {
                clearException(m_env);
                return kObjCreateFail;
            }
            for (jsize i = 0; i < n; ++i) {
                EXTfldval v(nullptr, false);
                // In contrast to the primitive arrays, a null or unreadable cell stays a Java null
                // in a wrapper array.
                if (!cell(i + 1, v) || v.isNull())
                    continue;
                jvalue x {};
                double d = 0;
                qshort p = 0;
                switch (a.wrapper->code) {
                case 'I':
                    x.i = v.getLong();
                    break;
                case 'J':
                    x.j = v.getLong();
                    break;
                case 'S':
                    x.s = static_cast<jshort>(v.getLong());
                    break;
                case 'F':
                    v.getNum(d, p);
                    x.f = static_cast<jfloat>(d);
                    break;
                case 'D':
                    v.getNum(d, p);
                    x.d = d;
                    break;
                case 'Z':
                    x.z = v.getBool() > 1 ? JNI_TRUE : JNI_FALSE;
                    break;
                case 'C':
                    x.c = firstChar(textOf(v));
                    break;
                default:
                    break;
                }
                // The switch has filled the jvalue member that matches the wrapper's constructor,
                // and box reads that same member.
                jobject boxed = box(m_env, *a.wrapper, x);
                m_env->SetObjectArrayElement(array, i, boxed);
                if (boxed)
                    m_env->DeleteLocalRef(boxed);
            }
            out.value = array;
        }
        // The declared type is taken from the array itself, so an int[] argument matches a
        // parameter of type int[] and not one of Integer[].
        out.type = m_env->GetObjectClass(out.value);
        return kOk;
    }
    // The list's second column is read again by objectArray, where it marks rows that hold nested
    // lists.
    if (element == "COBJID")
        return objectArray(*list, out);
    if (element == "CSTRING" || element == "CDATE") {
        const char* elementClass = element == "CSTRING" ? "java/lang/String" : "java/util/Date";
        jclass type = m_env->FindClass(elementClass);
        jobjectArray array = type ? m_env->NewObjectArray(n, type, nullptr) : nullptr;
        if (!array) {
            clearException(m_env);
            return kObjCreateFail;
        }
        for (jsize i = 0; i < n; ++i) {
            EXTfldval v(nullptr, false);
            // Null cells are skipped and leave a null element. An empty date that is not null
            // still goes to dateOf and becomes 31 December 1899.
            if (!cell(i + 1, v) || v.isNull())
                continue;
            jobject javaElement = nullptr;
            if (element == "CSTRING") {
                const std::string native = textOf(v);
                javaElement = javaString(m_env, nativeToUtf8(native.data(), native.size()).c_str());
            } else if (element == "CDATE") {
                qlong code = kOk;
                javaElement = dateOf(v, code);
                // One date that cannot be converted, such as a bare time, fails the whole argument
                // and its code is returned unchanged.
                if (code != kOk)
                    return code;
            }
            m_env->SetObjectArrayElement(array, i, javaElement);
            if (clearException(m_env))
                return kObjCreateFail;
            if (javaElement)
                m_env->DeleteLocalRef(javaElement);
        }
        out.value = array;
        out.type = m_env->GetObjectClass(array);
        return kOk;
    }
    return kUnknownJType;
}

// Converts one argument in two steps: settle which host type applies, then let the type name
// choose the exact Java type within that branch. The name is expected in upper case, as fill
// supplies it.
qlong Filler::row(const std::string& name, EXTfldval& value, Entry& out)
{
    qlong h = typeOf(value);
    // An untyped field says nothing about its content, so the requested Java type decides how it
    // is read. The order of the tests matters: "[CHAR" is caught as text before the bracket test,
    // while "[INTEGER" is caught as a list before the INTEGER test.
    if (h == kFftAny) {
        if (contains(name, "CHAR") || contains(name, "STRING"))
            h = kFftCharacter;
        else if (contains(name, "BYTE"))
            h = kFftBinary;
        else if (contains(name, "["))
            h = kFftList;
        else if (contains(name, "INTEGER") || contains(name, "SHORT") || contains(name, "LONG"))
            h = kFftInteger;
        else if (contains(name, "BOOLEAN"))
            h = kFftBoolean;
        else if (contains(name, "FLOAT") || contains(name, "DOUBLE"))
            h = kFftNumber;
        else if (contains(name, "DATE"))
            h = kFftDate;
    }
    // A name with BYTE in it overrides the field's real type, even for text or list fields, so
    // bytes always take the binary branch.
    if (contains(name, "BYTE"))
        h = kFftBinary;
    const bool isNull = value.isNull();
    jvalue v {};
    switch (h) {
    case kFftInteger: {
        // For this type name the integer is a handle and not a number, so it is looked up instead
        // of being boxed.
        if (name == "OBJECT")
            return objectByHandle(value, out);
        const qlong n = value.getLong();
        if (name == "INTEGER" || name == "CINTEGER") {
            v.i = n;
            return scalar(kInt, name == "INTEGER", v, isNull, out);
        }
        if (name == "LONG" || name == "CLONG") {
            v.j = n;
            return scalar(kLong, name == "LONG", v, isNull, out);
        }
        if (name == "SHORT" || name == "CSHORT") {
            v.s = static_cast<jshort>(n);
            return scalar(kShort, name == "SHORT", v, isNull, out);
        }
        // An integer field whose requested type is not an integer one is read again as a number. A
        // field holding 5 with type DOUBLE is therefore passed as 5.0.
        [[fallthrough]];
    }
    case kFftNumber: {
        double d = 0;
        qshort places = 0;
        value.getNum(d, places);
        if (name == "FLOAT" || name == "CFLOAT") {
            v.f = static_cast<jfloat>(d);
            return scalar(kFloat, name == "FLOAT", v, isNull, out);
        }
        v.d = d;
        // DOUBLE is the default for numbers: any name other than FLOAT, CFLOAT and CDOUBLE ends up
        // as a primitive double, and a null value then fails in scalar.
        return scalar(kDouble, name != "CDOUBLE", v, isNull, out);
    }
    // An untyped field whose name gave no hint above is treated as text.
    case kFftAny:
    case kFftCharacter: {
        const std::string native = textOf(value);
        if (name == "CSTRING") {
            // The class is still supplied for a null string, so that a method taking a String can
            // be found.
            if (isNull) {
                out.type = m_env->FindClass("java/lang/String");
                clearException(m_env);
                return kOk;
            }
            out.value = javaString(m_env, nativeToUtf8(native.data(), native.size()).c_str());
            if (!out.value)
                return kCouldNotCreateJString;
            out.type = m_env->GetObjectClass(out.value);
            return kOk;
        }
        // Text may be passed directly as a character array, without a host list. Its length is
        // counted in UTF-16 units after the conversion, which can differ from the byte count of
        // the native text.
        if (name == "[CHAR" || name == "[CCHAR") {
            const std::string utf8 = nativeToUtf8(native.data(), native.size());
            jstring s = javaString(m_env, utf8.c_str());
            if (!s)
                return kCouldNotCreateJString;
            const jsize n = m_env->GetStringLength(s);
            std::vector<jchar> chars(static_cast<size_t>(n));
            m_env->GetStringRegion(s, 0, n, chars.data());
            m_env->DeleteLocalRef(s);
            if (name == "[CHAR") {
                jcharArray array = m_env->NewCharArray(n);
                if (!array)
                    return kObjCreateFail;
                m_env->SetCharArrayRegion(array, 0, n, chars.data());
                out.value = array;
            } else {
                jclass type = m_env->FindClass(kChar.className);
                jobjectArray array = type ? m_env->NewObjectArray(n, type, nullptr) : nullptr;
                if (!array)
                    return kObjCreateFail;
                for (jsize i = 0; i < n; ++i) {
                    jvalue c {};
                    c.c = chars[static_cast<size_t>(i)];
                    jobject boxed = box(m_env, kChar, c);
                    m_env->SetObjectArrayElement(array, i, boxed);
                    if (boxed)
                        m_env->DeleteLocalRef(boxed);
                }
                out.value = array;
            }
            out.type = m_env->GetObjectClass(out.value);
            return kOk;
        }
        v.c = firstChar(native);
        // Any other type name takes just the first character of the text, and the wrapper class is
        // used only for CCHAR. The rest of the text is ignored.
        return scalar(kChar, name != "CCHAR", v, isNull, out);
    }
    case kFftBoolean:
        v.z = value.getBool() > 1 ? JNI_TRUE : JNI_FALSE;
        // The default here is the reverse of the number and character branches: only the exact
        // name BOOLEAN gives the primitive, and every other name gives the wrapper, which also
        // accepts null.
        return scalar(kBoolean, name == "BOOLEAN", v, isNull, out);
    case kFftDate: {
        qlong code = kOk;
        // When dateOf reports kOk the date is not null, which the GetObjectClass call below
        // depends on.
        out.value = dateOf(value, code);
        if (code != kOk)
            return code;
        out.type = m_env->GetObjectClass(out.value);
        return kOk;
    }
    case kFftBinary: {
        const qlong n = value.getBinLen();
        std::string bytes(static_cast<size_t>(std::max<qlong>(n, 0)), '\0');
        qlong length = 0;
        if (n > 0)
            value.getBinary(n, reinterpret_cast<qbyte*>(bytes.data()), length);
        // The delivered length may be smaller than the announced one, so the array is sized by
        // what was really read.
        const jsize count = static_cast<jsize>(std::clamp<qlong>(length, 0, n));
        // BYTE on its own means a byte[]. Other names that reach this branch produce a Byte[] with
        // one boxed object per byte.
        if (name == "BYTE") {
            jbyteArray array = m_env->NewByteArray(count);
            if (!array)
                return kObjCreateFail;
            m_env->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte*>(bytes.data()));
            out.value = array;
        } else {
            jclass type = m_env->FindClass(kByte.className);
            jobjectArray array = type ? m_env->NewObjectArray(count, type, nullptr) : nullptr;
            if (!array)
                return kObjCreateFail;
            for (jsize i = 0; i < count; ++i) {
                jvalue b {};
                // Java bytes are signed, so 0xFF arrives as -1. The bit pattern stays the same.
                b.b = static_cast<jbyte>(bytes[static_cast<size_t>(i)]);
                jobject boxed = box(m_env, kByte, b);
                m_env->SetObjectArrayElement(array, i, boxed);
                if (boxed)
                    m_env->DeleteLocalRef(boxed);
            }
            out.value = array;
        }
        out.type = m_env->GetObjectClass(out.value);
        return kOk;
    }
    case kFftList:
    // A single host row takes the same path as a list, so its column 1 supplies the elements.
    case kFftRow:
        return listArgument(name, value, out);
    default:
        return kUnknownJType;
    }
}

// Writes host row r to slot r - 1 of both arrays, so the caller must create them with at least as
// many slots as the list has rows. The first failing row ends the run, and slots filled before it
// keep their contents. This is also the re-entry point for nested CVECTOR and [COBJECT lists.
qlong Filler::fill(lsttype* args, jobjectArray classes, jobjectArray objects)
{
    if (!args)
        return kNoTypesSpecified;
    EXTqlist list(args);
    const qlong rows = list.rowCnt();
    for (qlong r = 1; r <= rows; ++r) {
        EXTfldval value(nullptr, false);
        if (!list.getColValRef(r, 1, value, 0))
            return kNoTypesSpecified;
        std::string name;
        EXTfldval nameCell(nullptr, false);
        // The type name is optional. With no second column, or a null cell in it, the name stays
        // empty and row falls back on the defaults of the field's own type.
        if (list.colCnt() >= 2 && list.getColValRef(r, 2, nameCell, 0) && !nameCell.isNull())
            name = upper(textOf(nameCell));
        Entry entry;
        const qlong code = row(name, value, entry);
        if (code != kOk)
            return code;
        m_env->SetObjectArrayElement(classes, static_cast<jsize>(r - 1), entry.type);
        m_env->SetObjectArrayElement(objects, static_cast<jsize>(r - 1), entry.value);
        // The arrays now hold the objects, so the local references are released in every pass.
        // Otherwise a long argument list could exhaust the local reference table.
        if (entry.type)
            m_env->DeleteLocalRef(entry.type);
        if (entry.value)
            m_env->DeleteLocalRef(entry.value);
        if (clearException(m_env))
            return kObjCreateFail;
    }
    return kOk;
}

// ---- Java to host

bool describe(JNIEnv* env, jobject object, int& code, bool& primitive, bool& array)
{
    jmethodID method = apiMethod(env, api::getObjectType.name, api::getObjectType.signature);
    if (!method)
        return false;
    auto answer = static_cast<jintArray>(env->CallStaticObjectMethod(state().apiClass, method, object));
    if (clearException(env) || !answer)
        return false;
    // These defaults describe a plain object of code 7 that is neither primitive nor an array.
    // They stay in force if the answer has fewer than three elements.
    jint d[3] = { 7, 0, 0 };
    if (env->GetArrayLength(answer) >= 3)
        env->GetIntArrayRegion(answer, 0, 3, d);
    env->DeleteLocalRef(answer);
    code = d[0];
    primitive = d[1] != 0;
    array = d[2] != 0;
    return true;
}

// Declared ahead because objects and arrays convert each other: an array element may be a
// collection, and a collection is converted by way of an array.
qlong javaArrayToHostValue(JNIEnv* env, jobject array, int code, fldval* value);

// The value method of the object's own class.
bool callValueMethod(JNIEnv* env, jobject object, const char* name, const char* signature, jvalue& out)
{
    jclass type = env->GetObjectClass(object);
    jmethodID method = type ? env->GetMethodID(type, name, signature) : nullptr;
    if (type)
        env->DeleteLocalRef(type);
    if (!method) {
        clearException(env);
        return false;
    }
    // The signatures passed in take no arguments, so the character at index 2 is the return type:
    // "()I" has 'I' there. A signature with parameters would be misread by this test.
    switch (signature[2]) {
    case 'C':
        out.c = env->CallCharMethod(object, method);
        break;
    case 'Z':
        out.z = env->CallBooleanMethod(object, method);
        break;
    case 'I':
        out.i = env->CallIntMethod(object, method);
        break;
    case 'D':
        out.d = env->CallDoubleMethod(object, method);
        break;
    case 'F':
        out.f = env->CallFloatMethod(object, method);
        break;
    case 'J':
        out.j = env->CallLongMethod(object, method);
        break;
    case 'B':
        out.b = env->CallByteMethod(object, method);
        break;
    case 'S':
        out.s = env->CallShortMethod(object, method);
        break;
    default:
        return false;
    }
    // The result in out counts only when the call raised no exception. A pending one is cleared
    // here and reported as false.
    return !clearException(env);
}

void setDateValue(fldval* value, const datestamp& d)
{
    EXTfldval v(value, false);
    v.setDate(d, 0);
}

// Reads fixed positions and ignores the separators. "2024-03-15 09:30:05.25" gives year 2024 from
// 0, month 3 from 5, day 15 from 8, the time from 11, 14 and 17, and hundredths 25 from 20.
bool parseDate(const std::string& text, datestamp& d)
{
    if (text.size() < 19)
        return false;
    auto number = [&](size_t at, size_t n) { return std::atoi(text.substr(at, n).c_str()); };
    d = datestamp {};
    d.year = static_cast<qshort>(number(0, 4));
    d.month = static_cast<qbyte>(number(5, 2));
    d.day = static_cast<qbyte>(number(8, 2));
    d.hour = static_cast<qbyte>(number(11, 2));
    d.minute = static_cast<qbyte>(number(14, 2));
    d.second = static_cast<qbyte>(number(17, 2));
    // Both digits must be there: with 19 to 21 characters the hundredths are 0. Digits beyond the
    // second are ignored.
    d.hundredths = static_cast<qbyte>(text.size() >= 22 ? number(20, 2) : 0);
    d.hasDate = d.hasTime = d.hasSeconds = d.hasHundredths = 1;
    return true;
}

// One item of delimited array text into a cell.
void itemToCell(const std::string& utf8, int code, EXTfldval& cell)
{
    switch (code) {
    case 2:
        // Only the exact lower-case word counts as true. Other text, including an empty item, is
        // stored as false.
        cell.setBool(utf8 == "true" ? 2 : 1);
        break;
    case 3:
    case 8:
    case 10:
        // Base 0 lets the prefix decide: "0x10" is read as 16 and "010" as 8. Text that does not
        // start with a number gives 0.
        cell.setLong(static_cast<qlong>(std::strtol(utf8.c_str(), nullptr, 0)));
        break;
    case 4:
    case 5:
        cell.setNum(std::strtod(utf8.c_str(), nullptr), 255);
        break;
    case 13: {
        datestamp d {};
        // Text too short for a date leaves the cell unset, and the row still exists in the list.
        if (parseDate(utf8, d))
            cell.setDate(d, 0);
        break;
    }
    default:
        if (!utf8.empty()) {
            const std::string native = utf8ToNative(utf8.data(), utf8.size());
            cell.setChar(native.data(), static_cast<qlong>(native.size()));
        }
        break;
    }
}

// The API class joins an array's elements into one string, so a large array costs a single call
// into Java instead of one per element.
qlong delimitedToList(JNIEnv* env, jobject array, int code, EXTqlist& list)
{
    jmethodID method = apiMethod(env, api::arrayContents.name, api::arrayContents.signature);
    if (!method)
        return kJNIerr;
    auto text = static_cast<jstring>(env->CallStaticObjectMethod(state().apiClass, method, array));
    if (clearException(env) || !text)
        return kJVMinvalidList;
    const std::string all = stringOf(env, text);
    env->DeleteLocalRef(text);
    const std::string delimiter = kDelimiter;
    // Every item is ended by the 12-character delimiter, the last one included, and text after the
    // final delimiter is not taken. For "1<%vxjdelim%>2<%vxjdelim%>" the first item ends at 1, the
    // next starts at 13 and ends at 14, and the search from 26 finds nothing. Two delimiters in a
    // row still add a row.
    size_t start = 0;
    for (size_t end = all.find(delimiter); end != std::string::npos; end = all.find(delimiter, start)) {
        const qlong row = list.insertRow(0);
        EXTfldval cell;
        itemToCell(all.substr(start, end - start), code, cell);
        list.putColVal(row, 1, cell);
        start = end + delimiter.size();
    }
    return kOk;
}

} // namespace

qlong hostValueToJavaObject(
    JNIEnv* env, const std::string& sessionId, lsttype* args, jobjectArray classes, jobjectArray objects)
{
    Filler filler(env, sessionId);
    return filler.fill(args, classes, objects);
}

// Entry point for a result whose kind is not yet known. The array flag is tested first, because
// for an array the code describes its contents and not a single object.
qlong convertJavaObject(JNIEnv* env, jobject object, fldval* value)
{
    int code = 7;
    bool primitive = false;
    bool array = false;
    if (!describe(env, object, code, primitive, array))
        return kJNIerr;
    if (array)
        return javaArrayToHostValue(env, object, code, value);
    return javaObjectToHostValue(env, object, code, value, primitive);
}

namespace {

qlong javaArrayToHostValue(JNIEnv* env, jobject array, int code, fldval* value)
{
    EXTfldval target(value, false);
    // A Java byte array becomes one binary value, not a list of numbers. The signed Java bytes are
    // copied bit for bit.
    if (code == 11) {
        auto bytes = static_cast<jbyteArray>(array);
        const jsize n = env->GetArrayLength(bytes);
        std::string data(static_cast<size_t>(n), '\0');
        env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(data.data()));
        target.setBinary(kFftBinary, reinterpret_cast<const qbyte*>(data.data()), n, 0);
        return kOk;
    }
    // A character array comes back as a single text, which mirrors the way row turns text into a
    // [CHAR argument.
    if (code == 14) {
        jmethodID method = apiMethod(env, api::charToString.name, api::charToString.signature);
        if (!method)
            return kJNIerr;
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(state().apiClass, method, array));
        if (clearException(env) || !text)
            return kJNIerr;
        setHostText(value, stringOf(env, text));
        env->DeleteLocalRef(text);
        return kOk;
    }
    EXTqlist list(kListTypeOrdinary);
    str15 name;
    list.addCol(kFftAny, 0, kColumnLengthMax, &name);
    qlong result = kOk;
    // Elements may be of different kinds, so each is described and converted by itself into an
    // untyped column. An element that is itself an array becomes a list inside its cell.
    if (code == 7 || code == 12) {
        auto elements = static_cast<jobjectArray>(array);
        const jsize n = env->GetArrayLength(elements);
        for (jsize i = 0; i < n && result == kOk; ++i) {
            const qlong row = list.insertRow(0);
            EXTfldval cell;
            jobject element = env->GetObjectArrayElement(elements, i);
            int elementCode = 7;
            bool elementPrimitive = false;
            bool elementArray = false;
            // A null element, or one the API class cannot describe, turns into a null character
            // cell. The row is kept, so later elements do not shift.
            if (!element || !describe(env, element, elementCode, elementPrimitive, elementArray)) {
                cell.setNull(kFftCharacter, 0);
            } else if (elementArray) {
                result = javaArrayToHostValue(env, element, elementCode, cell.getFldVal());
            } else {
                result = javaObjectToHostValue(env, element, elementCode, cell.getFldVal(), elementPrimitive);
            }
            // Released on every pass, because a large array would otherwise hold one local
            // reference per element until the native call ends.
            if (element)
                env->DeleteLocalRef(element);
            list.putColVal(row, 1, cell);
        }
    } else {
        // Arrays with the remaining codes take the delimited route, where one code applies to all
        // items.
        result = delimitedToList(env, array, code, list);
    }
    // The target is set only when every element was converted, so a failure leaves no partial list
    // in the result.
    if (result != kOk)
        return result;
    target.setList(&list, 1);
    return kOk;
}

} // namespace

// Converts a single object by its type code. Codes 7, 12 and 15 do not describe a final value and
// lead to another conversion, while the rest end here.
qlong javaObjectToHostValue(JNIEnv* env, jobject object, int typeCode, fldval* value, bool primitive)
{
    EXTfldval target(value, false);
    jvalue v {};
    switch (typeCode) {
    case 7: {
        // Code 7 says too little to convert, so the API class is asked once more for a finer code.
        // If the answer is again 7 the conversion stops, which also keeps this recursion from
        // running forever.
        jmethodID method = apiMethod(env, api::getObjectTypeAgain.name, api::getObjectTypeAgain.signature);
        if (!method)
            return kJNIerr;
        const jint again = env->CallStaticIntMethod(state().apiClass, method, object);
        if (clearException(env) || again == 7)
            return kUnknownJType;
        return javaObjectToHostValue(env, object, again, value, primitive);
    }
    case 15: {
        jmethodID method = apiMethod(env, api::holderValue.name, api::holderValue.signature);
        if (!method)
            return kJNIerr;
        jobject held = env->CallStaticObjectMethod(state().apiClass, method, object);
        // A holder with nothing inside, or one whose access throws, counts as success and leaves
        // the host value as it was.
        if (clearException(env) || !held)
            return kOk;
        // The held object is described afresh, so a holder may contain an array, a collection or
        // another holder.
        const qlong code = convertJavaObject(env, held, value);
        env->DeleteLocalRef(held);
        return code;
    }
    case 12: {
        jclass type = env->GetObjectClass(object);
        // A collection is handled through its own toArray method and then converted as an object
        // array, with each element described individually.
        jmethodID toArray = type ? env->GetMethodID(type, "toArray", "()[Ljava/lang/Object;") : nullptr;
        if (type)
            env->DeleteLocalRef(type);
        if (!toArray) {
            clearException(env);
            return kDoubleConversionFailure;
        }
        jobject elements = env->CallObjectMethod(object, toArray);
        if (clearException(env) || !elements)
            return kJNIerr;
        const qlong code = javaArrayToHostValue(env, elements, 7, value);
        env->DeleteLocalRef(elements);
        return code;
    }
    case 13: {
        static const char* const kGetters[]
            = { "getDate", "getMonth", "getYear", "getHours", "getMinutes", "getSeconds" };
        jint parts[6] = {};
        for (int i = 0; i < 6; ++i) {
            // The getters are called in the order of the table, so parts holds day, month, year,
            // hour, minute and second. One failing getter abandons the whole date.
            if (!callValueMethod(env, object, kGetters[i], "()I", v))
                return kJNIerr;
            parts[i] = v.i;
        }
        datestamp d {};
        d.day = static_cast<qbyte>(parts[0]);
        // Undoes the offsets of java.util.Date: month 2 and year 124 become March 2024. These are
        // the same offsets that dateOf subtracts in the other direction.
        d.month = static_cast<qbyte>(parts[1] + 1);
        d.year = static_cast<qshort>(parts[2] + 1900);
        d.hour = static_cast<qbyte>(parts[3]);
        d.minute = static_cast<qbyte>(parts[4]);
        d.second = static_cast<qbyte>(parts[5]);
        // None of the getters used supplies fractions of a second, so hundredths are stored as a
        // known zero.
        d.hundredths = 0;
        d.hasDate = d.hasTime = d.hasSeconds = d.hasHundredths = 1;
        setDateValue(value, d);
        return kOk;
    }
    case 6:
        setHostText(value, stringOf(env, static_cast<jstring>(object)));
        return kOk;
    case 1: {
        jclass type = env->GetObjectClass(object);
        // Values of this code are passed as the text of their toString method, which avoids
        // rounding them into a host number.
        jmethodID toString = type ? env->GetMethodID(type, "toString", "()Ljava/lang/String;") : nullptr;
        if (type)
            env->DeleteLocalRef(type);
        if (!toString) {
            clearException(env);
            return kDoubleConversionFailure;
        }
        auto text = static_cast<jstring>(env->CallObjectMethod(object, toString));
        if (clearException(env) || !text)
            return kJNIerr;
        setHostText(value, stringOf(env, text));
        env->DeleteLocalRef(text);
        return kOk;
    }
    case 2:
        if (!callValueMethod(env, object, "booleanValue", "()Z", v))
            return kDoubleConversionFailure;
        // The host stores true as 2 and false as 1, which leaves the lower value free for an empty
        // boolean.
        target.setBool(v.z ? 2 : 1);
        return kOk;
    case 3:
        if (!callValueMethod(env, object, "intValue", "()I", v))
            return kDoubleConversionFailure;
        target.setLong(v.i);
        return kOk;
    case 4:
        if (!callValueMethod(env, object, "doubleValue", "()D", v))
            return kDoubleConversionFailure;
        target.setNum(v.d, 255);
        return kOk;
    case 5:
        if (!callValueMethod(env, object, "floatValue", "()F", v))
            return kDoubleConversionFailure;
        // Widening to double is exact, but it shows the float's own rounding: a Java 0.1f arrives
        // as about 0.100000001.
        target.setNum(static_cast<double>(v.f), 255);
        return kOk;
    // Values outside the 32-bit range wrap without an error: 4294967301, which is 2^32 + 5,
    // arrives as 5.
    case 8:
        if (!callValueMethod(env, object, "longValue", "()J", v))
            return kDoubleConversionFailure;
        // The low 32 bits, as Long.intValue gives them.
        target.setLong(static_cast<qlong>(static_cast<int32_t>(static_cast<uint64_t>(v.j) & 0xFFFFFFFFu)));
        return kOk;
    case 9: {
        if (!callValueMethod(env, object, "byteValue", "()B", v))
            return kDoubleConversionFailure;
        // A single byte becomes binary data of length 1, in line with byte arrays, and not a host
        // integer.
        const qbyte b = static_cast<qbyte>(v.b);
        target.setBinary(kFftBinary, &b, 1, 0);
        return kOk;
    }
    case 10:
        if (!callValueMethod(env, object, "shortValue", "()S", v))
            return kDoubleConversionFailure;
        target.setLong(v.s);
        return kOk;
    default:
        return kUnknownJType;
    }
}

} // namespace zimbrel
