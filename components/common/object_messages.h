#pragma once

// The one routing of a component object's messages: a library's entry
// procedure hands every message to routeObjectMessage with its description
// and its routes, and writes only what its object does differently.
//
// In this order: the queries every library answers alike
// (answerStandardMessage); making and taking back the window's object; the
// property messages, which the object answers from its rows through its
// propertyMessage(message, info), 0 without an object; the method call and
// the primary data messages, when the library routes them; then the
// library's own messages; what is left goes to WNDdefWindowProc.

#include <optional>

#include "component_entry.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"

namespace components {

template <class Object> struct ObjectRoutes {
    // Makes the window's object (ECM_OBJCONSTRUCT) and gives construct's
    // answer (constructWithWindow, or the library's own).
    qlong (*construct)(HWND window, WPARAM wParam, EXTCompInfo* info) = nullptr;
    // Runs a method (ECM_METHODCALL) and gives the answer; without an
    // object the answer is 1. Null: the call is the library's own message.
    qlong (*methodCall)(Object&, EXTCompInfo*) = nullptr;
    // The primary data: set, get, compare (parameter 1 against the data)
    // and its length (into the long at lParam). Null: the message is the
    // library's own.
    qlong (*setPrimaryData)(Object&, EXTCompInfo*) = nullptr;
    qlong (*getPrimaryData)(Object&, EXTCompInfo*) = nullptr;
    qlong (*comparePrimaryData)(Object&, EXTCompInfo*) = nullptr;
    qlong (*primaryDataLength)(Object&, LPARAM) = nullptr;
    // The answer to a primary data message without an object; nothing: the
    // default procedure answers.
    std::optional<qlong> primaryDataWithoutObject = 0;
    // Compare's answer without an object, where it is not the one above.
    std::optional<qlong> compareWithoutObject = std::nullopt;
    // The library's own messages, with the window's object or null;
    // nothing: the default procedure answers.
    std::optional<qlong> (*own)(Object*, HWND, qlong message, WPARAM, LPARAM, EXTCompInfo*) = nullptr;
};

// Makes the window's object from the window alone.
template <class Object> qlong constructWithWindow(HWND window, WPARAM, EXTCompInfo* info)
{
    return constructObject<Object>(window, info, window);
}

// Routes to the object's members named as the messages are, each answering
// as its message does.
template <class Object> qlong memberMethodCall(Object& object, EXTCompInfo* info)
{
    return object.methodCall(info);
}
template <class Object> qlong memberSetPrimaryData(Object& object, EXTCompInfo* info)
{
    return object.setPrimaryData(info);
}
template <class Object> qlong memberGetPrimaryData(Object& object, EXTCompInfo* info)
{
    return object.getPrimaryData(info);
}
template <class Object> qlong memberComparePrimaryData(Object& object, EXTCompInfo* info)
{
    return object.comparePrimaryData(info);
}
template <class Object> qlong memberPrimaryDataLength(Object& object, LPARAM lParam)
{
    return object.primaryDataLength(lParam);
}

namespace detail {

// Whether the library routes this primary data message.
template <class Object> bool routesPrimaryData(const ObjectRoutes<Object>& routes, qlong message)
{
    switch (message) {
    case ECM_SETPRIMARYDATA:
        return routes.setPrimaryData != nullptr;
    case ECM_GETPRIMARYDATA:
        return routes.getPrimaryData != nullptr;
    case ECM_CMPPRIMARYDATA:
        return routes.comparePrimaryData != nullptr;
    default: // ECM_PRIMARYDATALEN
        return routes.primaryDataLength != nullptr;
    }
}

// The answer to a routed primary data message; nothing: the default
// procedure answers.
template <class Object>
std::optional<qlong> primaryDataAnswer(
    const ObjectRoutes<Object>& routes, Object* object, qlong message, LPARAM lParam, EXTCompInfo* info)
{
    if (!object)
        return message == ECM_CMPPRIMARYDATA && routes.compareWithoutObject ? routes.compareWithoutObject
                                                                            : routes.primaryDataWithoutObject;
    switch (message) {
    case ECM_SETPRIMARYDATA:
        return routes.setPrimaryData(*object, info);
    case ECM_GETPRIMARYDATA:
        return routes.getPrimaryData(*object, info);
    case ECM_CMPPRIMARYDATA:
        return routes.comparePrimaryData(*object, info);
    default: // ECM_PRIMARYDATALEN
        return routes.primaryDataLength(*object, lParam);
    }
}

} // namespace detail

template <class Object>
qlong routeObjectMessage(const LibraryDescription& library, const ObjectRoutes<Object>& routes, HWND window,
    qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = answerStandardMessage(library, message, wParam, info))
        return *answer;
    Object* object = objectOf<Object>(window, info);
    switch (message) {
    case ECM_OBJCONSTRUCT:
        return routes.construct(window, wParam, info);
    case ECM_OBJDESTRUCT:
        return destructObject<Object>(window, info);
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return object ? object->propertyMessage(message, info) : 0;
    case ECM_METHODCALL:
        if (!routes.methodCall)
            break;
        return object ? routes.methodCall(*object, info) : 1;
    case ECM_SETPRIMARYDATA:
    case ECM_GETPRIMARYDATA:
    case ECM_CMPPRIMARYDATA:
    case ECM_PRIMARYDATALEN:
        if (!detail::routesPrimaryData(routes, message))
            break;
        if (const std::optional<qlong> answer = detail::primaryDataAnswer(routes, object, message, lParam, info))
            return *answer;
        return WNDdefWindowProc(window, message, wParam, lParam, info);
    default:
        break;
    }
    if (routes.own)
        if (const std::optional<qlong> answer = routes.own(object, window, message, wParam, lParam, info))
            return *answer;
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace components
