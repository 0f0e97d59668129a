#include "desktop/zimbrel_table.h"

#include "desktop/chrconv.h"

namespace {

void* slotOf(int byteOffset)
{
    EXThostTable table = ECOglobals().tables.java;
    return table ? table[extSlotIndex(byteOffset)] : nullptr;
}

template <class F> F slotAs(void* slot)
{
    return reinterpret_cast<F>(slot);
}

// A string argument as the bridge takes it: the native text, terminating
// zero included, through the Vimox set to UTF-8.
class Utf8Argument {
public:
    explicit Utf8Argument(strxxx& text)
        : m_terminated(text.cstring())
        , m_conversion(1, reinterpret_cast<const qbyte*>(m_terminated), text.length() + 1, 2)
    {
    }
    const char* get() { return reinterpret_cast<const char*>(m_conversion.dataPtr()); }

private:
    const char* m_terminated;
    CHRconvToEncodedCharacters m_conversion;
};

fldval* valueOf(EXTfldval* v)
{
    return v ? v->getFldVal() : nullptr;
}

lsttype* listOf(EXTqlist* l)
{
    return l ? l->getLstPtr() : nullptr;
}

} // namespace

qlong JgetHostSession()
{
    void* slot = slotOf(0);
    return slot ? slotAs<qlong (*)()>(slot)() : 0;
}

qlong JcreateJavaObject(qlong session, strxxx& className, strxxx& classPath)
{
    void* slot = slotOf(20);
    if (!slot)
        return 0;
    Utf8Argument name(className);
    Utf8Argument path(classPath);
    return slotAs<qlong (*)(qlong, const char*, const char*)>(slot)(session, name.get(), path.get());
}

qlong JcreateJavaClass(qlong session, strxxx& className)
{
    void* slot = slotOf(24);
    if (!slot)
        return 0;
    Utf8Argument name(className);
    return slotAs<qlong (*)(qlong, const char*, const char*)>(slot)(session, name.get(), nullptr);
}

qlong JcreateJavaClass(qlong session, strxxx& className, strxxx& classPath)
{
    void* slot = slotOf(24);
    if (!slot)
        return 0;
    Utf8Argument name(className);
    Utf8Argument path(classPath);
    return slotAs<qlong (*)(qlong, const char*, const char*)>(slot)(session, name.get(), path.get());
}

qlong JconstructJavaObject1(qlong session, qlong object, qlong* error)
{
    void* slot = slotOf(28);
    return slot ? slotAs<qlong (*)(qlong, qlong, qlong*)>(slot)(session, object, error) : ZimbrelNotLoaded;
}

qlong JconstructJavaObject2(qlong session, qlong object, EXTqlist* arguments, qlong* error)
{
    void* slot = slotOf(32);
    return slot ? slotAs<qlong (*)(qlong, qlong, lsttype*, qlong*)>(slot)(session, object, listOf(arguments), error)
                : ZimbrelNotLoaded;
}

qlong JcallJavaMethod1(qlong session, qlong object, strxxx& method, qbyte flag)
{
    void* slot = slotOf(36);
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slotAs<qlong (*)(qlong, qlong, const char*, qbyte)>(slot)(session, object, name.get(), flag);
}

qlong JcallJavaMethod2(qlong session, qlong object, strxxx& method, EXTfldval* result, qlong* error, qbyte flag)
{
    void* slot = slotOf(40);
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slotAs<qlong (*)(qlong, qlong, const char*, fldval*, qlong*, qbyte)>(slot)(
        session, object, name.get(), valueOf(result), error, flag);
}

qlong JcallJavaMethod4(
    qlong session, qlong object, strxxx& method, EXTqlist* arguments, EXTfldval* result, qlong* error, qbyte flag)
{
    void* slot = slotOf(48);
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slotAs<qlong (*)(qlong, qlong, const char*, lsttype*, fldval*, qlong*, qbyte)>(slot)(
        session, object, name.get(), listOf(arguments), valueOf(result), error, flag);
}

qlong JgetObjectValue(qlong session, qlong object, EXTfldval& out, qbyte flag)
{
    void* slot = slotOf(52);
    return slot ? slotAs<qlong (*)(qlong, qlong, fldval*, qbyte)>(slot)(session, object, out.getFldVal(), flag)
                : ZimbrelNotLoaded;
}

void JdisposeJavaObject(qlong session, qlong* object)
{
    if (void* slot = slotOf(56))
        slotAs<void (*)(qlong, qlong*)>(slot)(session, object);
}

void JdisposeJavaClass(qlong session, qlong* javaClass)
{
    if (void* slot = slotOf(60))
        slotAs<void (*)(qlong, qlong*)>(slot)(session, javaClass);
}

void JgetLastJavaErrorText(qlong session, EXTfldval& out)
{
    if (void* slot = slotOf(72))
        slotAs<void (*)(qlong, fldval*)>(slot)(session, out.getFldVal());
}

void JgetLastJVMErrorText(qlong session, EXTfldval& out)
{
    if (void* slot = slotOf(76))
        slotAs<void (*)(qlong, fldval*)>(slot)(session, out.getFldVal());
}

bool JisJVMrunning()
{
    void* slot = slotOf(80);
    return slot ? (slotAs<qbyte (*)()>(slot)() != 0) : false;
}

void JgetJavaEnvironment(void** vm, void** env)
{
    if (void* slot = slotOf(100))
        slotAs<void (*)(void**, void**)>(slot)(vm, env);
}

qlong JcreateObjectsFromArray(qlong session, qlong array, EXTqlist& out)
{
    void* slot = slotOf(104);
    return slot ? slotAs<qlong (*)(qlong, qlong, lsttype*)>(slot)(session, array, out.getLstPtr()) : ZimbrelNotLoaded;
}

bool JisArray(qlong session, qlong object)
{
    void* slot = slotOf(112);
    return slot ? (slotAs<qbyte (*)(qlong, qlong)>(slot)(session, object) != 0) : false;
}

qlong JgetClassName(qlong session, qlong object, EXTfldval& out)
{
    void* slot = slotOf(116);
    return slot ? slotAs<qlong (*)(qlong, qlong, fldval*)>(slot)(session, object, out.getFldVal()) : ZimbrelNotLoaded;
}

qlong JcallStaticJavaMethod(
    qlong session, qlong javaClass, strxxx& method, EXTqlist* arguments, EXTfldval* result, qlong* error, qbyte flag)
{
    void* slot = slotOf(120);
    if (!slot)
        return ZimbrelNotLoaded;
    Utf8Argument name(method);
    return slotAs<qlong (*)(qlong, qlong, const char*, lsttype*, fldval*, qlong*, qbyte)>(slot)(
        session, javaClass, name.get(), listOf(arguments), valueOf(result), error, flag);
}
