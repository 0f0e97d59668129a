/*
 * Takes over the process-wide table from notationHost() with lambdas that capture nothing, so they
 * find their form through the shared current() pointer. A test fills a FakeForm, calls install(),
 * then runs items against the handles from form() and object(). Calls that look something up
 * answer from the vectors, while calls that do something append a line of text to actions, in call
 * order, for the test to compare. Handles are addresses inside the objects vector, so the vector
 * must be filled before handles are taken and must not grow afterwards. Destroying the form that
 * is still current resets the table.
 */
#pragma once

// A small form for notation tests: one form and a few objects that exist
// only as addresses, answered through the items' table of tulbmain calls,
// which records every action the items ask for.

#include <string>
#include <vector>

#include "notation/notation_form.h"
#include "tulbmain/cset.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"

namespace notationtest {

// An object's position in the vector is its identity here: parent holds such an index. The members
// are filled in this order by brace lists, so a new member belongs at the end.
struct FakeObject {
    std::string name;
    qlong ident = 0;
    qshort fieldNumber = 0;
    int parent = -1; // index of the parent object, -1 for the form
    // Just the address of this byte matters; it serves as the object's handle and its value is not
    // read.
    char storage = 0;
};

struct FakeForm {
    char storage = 0;
    std::vector<FakeObject> objects;
    // Setting this to false makes the host's alive answer false for the form and its objects,
    // though the other lookups still answer.
    bool alive = true;
    // Instance variables: name, number.
    std::vector<std::pair<std::string, qshort>> variables;

    // What the items asked for.
    std::vector<std::string> actions;
    qlong timeout = 60;

    // The handle is an address cast to an opaque type, so it can be compared but not dereferenced.
    tTULBform* form() { return reinterpret_cast<tTULBform*>(&storage); }
    tTULBobj* object(size_t i) { return reinterpret_cast<tTULBobj*>(&objects[i].storage); }

    // Returns a reference, so install() and the destructor can assign through it. The static in an
    // inline function gives one pointer for the whole program.
    static FakeForm*& current()
    {
        static FakeForm* form = nullptr;
        return form;
    }

    // Compares addresses without looking behind the pointer, so a null or foreign handle simply
    // gives -1.
    int indexOf(tTULBobj* object)
    {
        for (size_t i = 0; i < objects.size(); ++i)
            if (reinterpret_cast<tTULBobj*>(&objects[i].storage) == object)
                return static_cast<int>(i);
        return -1;
    }

    static std::string text(const strxxx* value)
    {
        std::string out;
        if (!value)
            return out;
        for (qshort i = 0; i < value->length(); ++i)
            out.push_back(static_cast<char>(value->chars()[i]));
        return out;
    }

    // Null becomes "(null)" here, so a recorded action shows an omitted argument apart from an
    // empty text. The strxxx overload gives an empty string for both.
    static std::string text(const qchar* value)
    {
        if (!value)
            return "(null)";
        std::string out;
        for (; *value; ++value)
            out.push_back(static_cast<char>(*value));
        return out;
    }

    static bool sameIgnoringCase(const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;
        // The casts to unsigned char are needed because tolower is undefined for negative char
        // values.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    // The form installed last answers all calls. Table entries not assigned here keep what they
    // held.
    void install()
    {
        current() = this;
        NotationHost& host = notationHost();
        // A null object asks about the form alone; otherwise the object must also be in the
        // vector.
        host.alive = [](tTULBform* form, tTULBobj* object) {
            FakeForm* f = current();
            if (!f || !f->alive || form != f->form())
                return false;
            return !object || f->indexOf(object) >= 0;
        };
        host.getForm
            = [](tTULBform* form, tTULBobj*) { return current() && form == current()->form() ? form : nullptr; };
        host.getCForm = [](tTULBobj*) { return current() ? current()->form() : nullptr; };
        host.parentObject = [](tTULBobj* object) -> tTULBobj* {
            FakeForm* f = current();
            const int i = f ? f->indexOf(object) : -1;
            if (i < 0 || f->objects[static_cast<size_t>(i)].parent < 0)
                return nullptr;
            return f->object(static_cast<size_t>(f->objects[static_cast<size_t>(i)].parent));
        };
        // Walks the vector in order from the one after the given object, skipping the other kind.
        // Field numbers above 0x3FFF count as client-only: in the small form, clientOnly 0 gives
        // entry, box, inner and then null, and clientOnly 1 gives shadow.
        host.nextObject = [](tTULBform*, qbyte clientOnly, tTULBobj* after) -> tTULBobj* {
            FakeForm* f = current();
            size_t start = 0;
            if (after) {
                const int i = f->indexOf(after);
                if (i < 0)
                    return nullptr;
                start = static_cast<size_t>(i) + 1;
            }
            for (size_t i = start; i < f->objects.size(); ++i)
                if ((f->objects[i].fieldNumber > 0x3FFF) == (clientOnly != 0))
                    return f->object(i);
            return nullptr;
        };
        // A name, when given, decides alone and ident is ignored. The first match in vector order
        // wins.
        host.findObject = [](tTULBform*, qshort, qlong ident, strxxx* name) -> tTULBobj* {
            FakeForm* f = current();
            for (size_t i = 0; i < f->objects.size(); ++i) {
                if (name ? sameIgnoringCase(text(name), f->objects[i].name) : f->objects[i].ident == ident)
                    return f->object(i);
            }
            return nullptr;
        };
        host.objectName = [](tTULBobj* object, strxxx& out) {
            FakeForm* f = current();
            const int i = f->indexOf(object);
            if (i < 0)
                return;
            const std::string& name = f->objects[static_cast<size_t>(i)].name;
            std::vector<qchar> chars(name.begin(), name.end());
            out.set(chars.data(), static_cast<qshort>(chars.size()), kCsetText);
        };
        host.getProperty = nullptr;
        // Method 700 of an object answers 42 and changes its first
        // parameter to 99.
        host.callMethod = [](tTULBform*, tTULBobj* object, qshort number, fldval*, tag_EXTParamInfo* params,
                              fldval* result) -> qbyte {
            FakeForm* f = current();
            const int i = f->indexOf(object);
            if (number != 700 || i < 0 || !params || !params->value)
                return 0;
            // Recorded before the parameter is overwritten, so the action shows the value the
            // caller passed, not 99.
            f->actions.push_back("method " + std::to_string(number) + " of " + f->objects[static_cast<size_t>(i)].name
                + " with " + std::to_string(params->value->getLong()));
            params->value->setLong(99);
            params->owner |= kECOparamChanged;
            result->setLong(42);
            return 1;
        };
        host.setProperty = nullptr;
        // On a miss it returns 0 and leaves number and scope unwritten.
        host.findIvarName = [](tTULBform*, tTULBobj*, strxxx* name, qshort, qshort* number, qshort* scope) -> qbyte {
            for (const auto& [variable, n] : current()->variables)
                if (sameIgnoringCase(variable, text(name))) {
                    *number = n;
                    *scope = 0;
                    return 1;
                }
            return 0;
        };
        host.redraw = [](tTULBform*, tTULBobj* object, qbyte show, qbyte redraw) {
            current()->actions.push_back(
                "redraw " + std::to_string(show) + " " + std::to_string(redraw) + (object ? " object" : " form"));
        };
        host.getCurField = nullptr;
        host.setCurField = [](tTULBform*, tTULBobj* object) -> qbyte {
            current()->actions.push_back(
                "current " + current()->objects[static_cast<size_t>(current()->indexOf(object))].name);
            return 1;
        };
        host.getCommsTimeout = [](tTULBform*) { return current()->timeout; };
        host.setCommsTimeout = [](tTULBform*, qlong seconds) {
            current()->timeout = seconds;
            current()->actions.push_back("timeout " + std::to_string(seconds));
        };
        host.showMessage = [](tTULBform*, strxxx* title, strxxx* text) {
            // The qualified name is needed because the lambda's own parameter text hides the
            // static function.
            current()->actions.push_back("message [" + FakeForm::text(title) + "] " + FakeForm::text(text));
        };
        host.redirect = [](tTULBform*, const qchar* url, const qchar* frame, const qchar* properties) {
            current()->actions.push_back(
                "redirect " + FakeForm::text(url) + " | " + FakeForm::text(frame) + " | " + FakeForm::text(properties));
        };
        host.cachePath = [](strxxx& out) {
            const std::string path = "/cache/forms/";
            std::vector<qchar> chars(path.begin(), path.end());
            out.set(chars.data(), static_cast<qshort>(chars.size()), kCsetText);
        };
        host.claimSection = [](tTULBform*) { current()->actions.push_back("claim"); };
        host.releaseSection = []() { current()->actions.push_back("release"); };
    }

    ~FakeForm()
    {
        // A form that is no longer current leaves the table alone, so its end does not unhook a
        // form installed after it.
        if (current() == this) {
            current() = nullptr;
            resetNotationHost();
        }
    }
};

// A form with a field "entry" (1), a container "box" (2) holding
// "inner" (3), and a client-only object "shadow".
inline void fillSmallForm(FakeForm& form)
{
    // The 1 in the row for inner is the index of box in this list, not its ident, so reordering
    // the rows breaks the parent link.
    form.objects = {
        { "entry", 1, 1, -1, 0 },
        { "box", 2, 2, -1, 0 },
        { "inner", 3, 3, 1, 0 },
        { "shadow", 4, 0x4001, -1, 0 },
    };
    form.variables = { { "Name", 1 }, { "Count", 2 } };
}

} // namespace notationtest
