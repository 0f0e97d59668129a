/*
 * Forwards calls to the Java bridge through a table of host function slots. A call looks up its
 * slot, turns its strings into UTF-8, unwraps value and list wrappers to the host's own pointers
 * and hands back what the slot answers. Without a slot nothing is converted or unwrapped: the
 * caller gets ZimbrelNotLoaded, 0 or false, and outputs stay untouched.
 */
#include "desktop/zimbrel_table.h"

#include "desktop/chrconv.h"

namespace {

// The bridge's function in a slot, null while the bridge (or its table) is
// not there.
template <class Slot> typename Slot::Function javaSlot()
{
    // Read afresh on each call and not cached, so a table that is set or cleared later counts from
    // the next call on.
    EXThostTable table = ECOglobals().tables.java;
    return table ? EXTslotIn<Slot>(table) : nullptr;
}

// A string argument as the bridge takes it: the native text, terminating
// zero included, through the Vimox set to UTF-8.
class Utf8Argument {
public:
    // The extra 1 takes in the zero after the text: "abc" goes through the conversion as 4 bytes.
    explicit Utf8Argument(strxxx& text)
        : m_terminated(text.cstring())
        , m_conversion(1, reinterpret_cast<const qbyte*>(m_terminated), text.length() + 1, 2)
    {
    }
    // The pointer comes from m_conversion, so use it only while this object lives.
    const char* get() { return reinterpret_cast<const char*>(m_conversion.dataPtr()); }

private:
    // Must stay declared before m_conversion: members are initialised in this order, and the
    // conversion reads this pointer.
    const char* m_terminated;
    CHRconvToEncodedCharacters m_conversion;
};

// A null wrapper reaches the bridge as a null pointer and is not dereferenced here; listOf does
// the same for lists.
fldval* valueOf(EXTfldval* v)
{
    return v ? v->getFldVal() : nullptr;
}

lsttype* listOf(EXTqlist* l)
{
    return l ? l->getLstPtr() : nullptr;
}

} // namespace

// Without a bridge this answers 0, not ZimbrelNotLoaded, and so do the three creating functions
// below.
qlong JgetHostSession()
{
    auto slot = javaSlot<extslot::java::GetHostSession>();
    return slot ? slot() : 0;
}

qlong JcreateJavaObject(qlong session, strxxx& className, strxxx& classPath)
{
    auto slot = javaSlot<extslot::java::CreateJavaObject>();
    if (!slot)
        return 0;
    // Named locals keep both converted texts alive until the slot has returned.
    Utf8Argument name(className);
    Utf8Argument path(classPath);
    return slot(session, name.get(), path.get());
}

qlong JcreateJavaClass(qlong session, strxxx& className)
{
    auto slot = javaSlot<extslot::java::CreateJavaClass>();
    if (!slot)
        return 0;
    Utf8Argument name(className);
    // This form passes a null class path, not an empty string.
    return slot(session, name.get(), nullptr);
}

qlong JcreateJavaClass(qlong session, strxxx& className, strxxx& classPath)
{
    auto slot = javaSlot<extslot::java::CreateJavaClass>();
    if (!slot)
        return 0;
    Utf8Argument name(className);
    Utf8Argument path(classPath);
    return slot(session, name.get(), path.get());
}

// Without a bridge the error variable is not written, so test the returned value before reading
// it.
qlong JconstructJavaObject1(qlong session, qlong object, qlong* error)
{
    auto slot = javaSlot<extslot::java::ConstructJavaObject1>();
    return slot ? slot(session, object, error) : ZimbrelNotLoaded;
}

qlong JconstructJavaObject2(qlong session, qlong object, EXTqlist* arguments, qlong* error)
{
    auto slot = javaSlot<extslot::java::ConstructJavaObject2>();
    return slot ? slot(session, object, listOf(arguments), error) : ZimbrelNotLoaded;
}

qlong JcallJavaMethod1(qlong session, qlong object, strxxx& method, qbyte flag)
{
    auto slot = javaSlot<extslot::java::CallJavaMethod1>();
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slot(session, object, name.get(), flag);
}

qlong JcallJavaMethod2(qlong session, qlong object, strxxx& method, EXTfldval* result, qlong* error, qbyte flag)
{
    auto slot = javaSlot<extslot::java::CallJavaMethod2>();
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slot(session, object, name.get(), valueOf(result), error, flag);
}

qlong JcallJavaMethod4(
    qlong session, qlong object, strxxx& method, EXTqlist* arguments, EXTfldval* result, qlong* error, qbyte flag)
{
    auto slot = javaSlot<extslot::java::CallJavaMethod4>();
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slot(session, object, name.get(), listOf(arguments), valueOf(result), error, flag);
}

qlong JgetObjectValue(qlong session, qlong object, EXTfldval& out, qbyte flag)
{
    auto slot = javaSlot<extslot::java::GetObjectValue>();
    return slot ? slot(session, object, out.getFldVal(), flag) : ZimbrelNotLoaded;
}

// The handle goes by address, so the bridge can change the caller's variable; without a bridge it
// keeps its value.
void JdisposeJavaObject(qlong session, qlong* object)
{
    if (auto slot = javaSlot<extslot::java::DisposeJavaObject>())
        slot(session, object);
}

void JdisposeJavaClass(qlong session, qlong* javaClass)
{
    if (auto slot = javaSlot<extslot::java::DisposeJavaClass>())
        slot(session, javaClass);
}

// Without a bridge the value keeps its earlier content, and nothing reports this to the caller.
void JgetLastJavaErrorText(qlong session, EXTfldval& out)
{
    if (auto slot = javaSlot<extslot::java::GetLastJavaErrorText>())
        slot(session, out.getFldVal());
}

void JgetLastJVMErrorText(qlong session, EXTfldval& out)
{
    if (auto slot = javaSlot<extslot::java::GetLastJVMErrorText>())
        slot(session, out.getFldVal());
}

// False means either that the JVM is not running or that there is no bridge to ask.
bool JisJVMrunning()
{
    auto slot = javaSlot<extslot::java::IsJVMRunning>();
    return slot ? (slot() != 0) : false;
}

// Neither pointer is written without a bridge, so callers should set both to null beforehand.
void JgetJavaEnvironment(void** vm, void** env)
{
    if (auto slot = javaSlot<extslot::java::GetJavaEnvironment>())
        slot(vm, env);
}

qlong JcreateObjectsFromArray(qlong session, qlong array, EXTqlist& out)
{
    auto slot = javaSlot<extslot::java::CreateObjectsFromArray>();
    return slot ? slot(session, array, out.getLstPtr()) : ZimbrelNotLoaded;
}

bool JisArray(qlong session, qlong object)
{
    auto slot = javaSlot<extslot::java::IsArray>();
    return slot ? (slot(session, object) != 0) : false;
}

qlong JgetClassName(qlong session, qlong object, EXTfldval& out)
{
    auto slot = javaSlot<extslot::java::GetClassName>();
    return slot ? slot(session, object, out.getFldVal()) : ZimbrelNotLoaded;
}

// Works like JcallJavaMethod4, with a class handle in the place of the object.
qlong JcallStaticJavaMethod(
    qlong session, qlong javaClass, strxxx& method, EXTqlist* arguments, EXTfldval* result, qlong* error, qbyte flag)
{
    auto slot = javaSlot<extslot::java::CallStaticJavaMethod>();
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slot(session, javaClass, name.get(), listOf(arguments), valueOf(result), error, flag);
}
