// The component host interface seen from a component: a stand-in object
// driven through the test component library (what the library is sent and
// what it gets back through the ECO entries), the parameter and table
// entries, fonts and date formats, and the placeholder of a missing library.

#include "component_test_support.h"

#include <cstdlib>
#include <cstring>

#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/window.h"
#include "tulbmain/datestamp.h"
#include "vx/data_folder.h"
#include "vx/win_gdi.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using namespace componenttest;

namespace {

const VxComponentHost& host()
{
    return *vxComponentHost();
}

void setValue(EXTfldval& value, const std::string& text)
{
    str255 s;
    setText(s, text);
    value.setChar(s, 0);
}

// Writes the most significant byte first, whatever the machine's own order: the shifts are 24, 16,
// 8 and 0, so 3001 (0x0BB9) becomes the bytes 00 00 0B B9.
void putU32BE(qulong value, qbyte* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<qbyte>(value >> (24 - 8 * i));
}

// An attribute row whose column 101 lists the stored property ids, with
// their values in columns 102 on. The list stays alive while the row is used.
class AttributeRow {
public:
    AttributeRow(const std::vector<std::pair<qlong, std::string>>& stored)
    {
        // Columns can only be reached by number, so the unused ones before 101 are added too. Two
        // stored properties make 103 columns: 101 for the ids, 102 and 103 for the values.
        for (qshort column = 1; column <= 101 + static_cast<qshort>(stored.size()); ++column)
            m_list.addCol(column == 101 ? fftBinary : fftCharacter, 0, 0, nullptr);
        m_list.insertRow(1, nullptr, 0);
        // The binary starts with the count, followed by one four-byte id for each property: two
        // properties take 12 bytes, with the ids at offsets 4 and 8.
        std::vector<qbyte> ids(4 + 4 * stored.size());
        putU32BE(static_cast<qulong>(stored.size()), ids.data());
        for (size_t i = 0; i < stored.size(); ++i)
            putU32BE(static_cast<qulong>(stored[i].first), ids.data() + 4 + 4 * i);
        EXTfldval binary;
        binary.setBinary(fftBinary, ids.data(), static_cast<qlong>(ids.size()), 0);
        m_list.putColVal(1, 101, binary);
        // Ids and values are matched by position alone: the id at index i of the binary belongs to
        // column 102 + i, so both loops must walk the list in the same order.
        for (size_t i = 0; i < stored.size(); ++i) {
            EXTfldval value;
            setValue(value, stored[i].second);
            m_list.putColVal(1, static_cast<qshort>(102 + i), value);
        }
    }
    ~AttributeRow() { m_list = qnil; }

    crbtype* row() { return m_list.getRowCrb(1, 0); }

private:
    EXTqlist m_list { listOrdinary };
};

} // namespace

// ---------------------------------------------------------------------------
// The library's message log for a stand-in object.

TEST_F(ComponentTest, ConstructionSendsTheStoredPropertiesBetweenTwoPropertyLoads)
{
    LibraryLog log("vxcomptest");
    // No such window exists. The handle is just a number that the registry looks up and the log
    // prints in decimal: 0x4242 is 16962.
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x4242));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    // Drops whatever loading the library and attaching the object logged, so that the text
    // compared below starts with the construct message.
    log.clear();
    AttributeRow attributes({ { 3001, "hello" }, { 3002, "red" } });
    host().construct(object.link(), window, attributes.row());
    // The two property loads differ in wParam alone: 0 opens the run of stored properties, 1
    // closes it. The setprop lines between them follow the order of the ids in column 101.
    EXPECT_EQ(log.text(),
        "construct win=16962 wp=0 lp=0\n"
        "propload win=16962 wp=0 lp=0\n"
        "setprop win=16962 wp=0 lp=0 id=3001 value=hello\n"
        "setprop win=16962 wp=0 lp=0 id=3002 value=red\n"
        "propload win=16962 wp=1 lp=0\n");

    // The component kept them through ECOinsertObject and finds them again.
    EXTfldval out;
    EXPECT_TRUE(host().getPropertyById(object.link(), window, 3002, out));
    EXPECT_EQ(textOf(out), "red");
    // A property the component does not answer leaves an empty character value.
    EXPECT_FALSE(host().getPropertyById(object.link(), window, 3003, out));
    EXPECT_EQ(out.getFldVal()->type, fftCharacter);
    EXPECT_EQ(textOf(out), "");

    log.clear();
    host().destruct(object.link(), window);
    EXPECT_EQ(log.text(), "destruct win=16962 wp=0 lp=0\n");
}

// An object without a window is addressed by its field number, here 7, in place of a handle. The
// null window passed to each host call must therefore come out as win=7 in the log.
TEST_F(ComponentTest, WindowlessObjectSeesItsFieldNumberAndTheWindowlessFlag)
{
    LibraryLog log("vxcomptest");
    StandInObject object(m_inst, nullptr, kObjectTypeWindowless, 7);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    log.clear();
    AttributeRow attributes({ { 3001, "hello" } });
    host().construct(object.link(), nullptr, attributes.row());
    EXTfldval number;
    number.setLong(21);
    // The entry is built by hand around a value that number still owns, so the call may read it
    // but must neither free nor replace it. The checks at the end of the test rely on this.
    tag_EXTParamInfo argument {};
    argument.number = 1;
    argument.value = number.getFldVal();
    EXTfldval result;
    // A negative id names one of the component's own methods: -5002 reaches the library as id
    // 5002, with 21 as its argument, and the component answers 42.
    ASSERT_TRUE(host().callMethod(object.link(), nullptr, -5002, nullptr, &argument, result));
    EXPECT_EQ(result.getLong(), 42);
    EXTfldval out;
    EXPECT_TRUE(host().getPropertyById(object.link(), nullptr, 3001, out));
    EXPECT_EQ(textOf(out), "hello");
    host().destruct(object.link(), nullptr);
    // The closing property load has wParam exactly 1; every object call
    // carries 0x8000 (32768) and the field number as window.
    EXPECT_EQ(log.text(),
        "construct win=7 wp=32768 lp=0\n"
        "propload win=7 wp=32768 lp=0\n"
        "setprop win=7 wp=32768 lp=0 id=3001 value=hello\n"
        "propload win=7 wp=1 lp=0\n"
        "method win=7 wp=32768 lp=0 id=5002 arg=21\n"
        "getprop win=7 wp=32768 lp=0 id=3001\n"
        "destruct win=7 wp=32768 lp=0\n");
    // The caller's parameter entry is still the caller's.
    EXPECT_EQ(argument.value, number.getFldVal());
    // The entry went in with no successor and must come back that way, with nothing of the host's
    // left chained behind it.
    EXPECT_EQ(argument.next, nullptr);
}

// Covers two ways into the component that need no method id from the caller: a method looked up by
// its name (id 0 with the name in a value), and the exchange of the object's primary data.
TEST_F(ComponentTest, MethodsByNameAndPrimaryData)
{
    LibraryLog log("vxcomptest");
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x77));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    host().construct(object.link(), window, nullptr);

    EXTfldval name;
    str255 text;
    setText(text, "$::double");
    name.setChar(text, 0);
    EXTfldval result;
    // Without parameters the method still gets its id in a first entry.
    EXPECT_FALSE(host().callMethod(object.link(), window, 0, &name, nullptr, result));
    setText(text, "$nosuch");
    name.setChar(text, 0);
    // Cleared so that the empty log below proves something: an unknown name is turned down before
    // any method message is logged by the library.
    log.clear();
    EXPECT_FALSE(host().callMethod(object.link(), window, 0, &name, nullptr, result));
    EXPECT_EQ(log.text(), "");

    EXTfldval value;
    setText(text, "abc");
    value.setChar(text, 0);
    crbFieldInfo info { fftCharacter, 0, 100 };
    host().setPrimaryData(object.link(), value, info);
    EXTfldval changed;
    // The component's changed text comes out through this call alone. The value handed to
    // setPrimaryData still reads "abc" afterwards, so the component never worked on the caller's
    // own copy.
    EXPECT_EQ(host().fetchDataChange(object.link(), changed), 2);
    EXPECT_EQ(textOf(changed), "abc!");
    EXPECT_EQ(textOf(value), "abc");
    // The expected lParam has 21 in its high word and 0 in its low word: 21 << 16 is 1376256.
    const std::string expectedLparam = "lp=" + std::to_string(21 << 16);
    EXPECT_NE(log.text().find("setprimary win=119 wp=0 " + expectedLparam + " value=abc"), std::string::npos)
        << log.text();
    // Searched for as one string, so getprimary must follow datachange directly. The host first
    // asks whether the data changed and then fetches it, with no other logged message between.
    EXPECT_NE(log.text().find("datachange win=119 wp=0 lp=0\ngetprimary win=119 wp=0 lp=0\n"), std::string::npos);
    host().destruct(object.link(), window);
}

// Method 5001 of the test component raises event 4001 with the argument it was given. The call is
// made twice, first without and then with a method for that event on the object, and the component
// returns what ECOsendEvent told it.
TEST_F(ComponentTest, EventRaisedByTheComponentReachesTheEventPath)
{
    LibraryLog log("vxcomptest");
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x55));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    host().construct(object.link(), window, nullptr);

    EXTfldval argument;
    str255 text;
    setText(text, "payload");
    argument.setChar(text, 0);
    tag_EXTParamInfo entry {};
    entry.number = 1;
    entry.value = argument.getFldVal();
    EXTfldval result;
    // No method for the event: ECOsendEvent answers false and raises nothing.
    ASSERT_TRUE(host().callMethod(object.link(), window, -5001, nullptr, &entry, result));
    EXPECT_EQ(result.getLong(), 0);
    EXPECT_TRUE(object.raised.empty());

    // From here the object has a method for the event. callMethod succeeds both times; what
    // changes is the component's own result, from 0 to 1, and the event now being recorded in
    // raised.
    object.m_events[4001] = true;
    ASSERT_TRUE(host().callMethod(object.link(), window, -5001, nullptr, &entry, result));
    EXPECT_EQ(result.getLong(), 1);
    ASSERT_EQ(object.raised.size(), 1u);
    EXPECT_EQ(object.raised[0].id, 4001);
    // The test passes nothing but the text "payload". The event's name and the parameter's name
    // below are supplied on the way from the component to the object.
    EXPECT_EQ(object.raised[0].name, "evClick");
    EXPECT_TRUE(object.raised[0].executeNow);
    ASSERT_EQ(object.raised[0].parameters.size(), 1u);
    EXPECT_EQ(object.raised[0].parameters[0].first, "pValue");
    EXPECT_EQ(object.raised[0].parameters[0].second, "payload");
    host().destruct(object.link(), window);
}

// Memory running out inside a component's method throws out of its
// procedure: the call answers false, and the caller's parameter entries
// stay the caller's (they were freed as the runtime's own once).
TEST_F(ComponentTest, AMethodThatRunsOutOfMemoryLeavesTheCallersParametersToTheCaller)
{
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x56));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    host().construct(object.link(), window, nullptr);
    EXTfldval argument;
    argument.setLong(7);
    tag_EXTParamInfo entry {};
    entry.number = 1;
    entry.value = argument.getFldVal();
    EXTfldval result;
    // Method 5004 is the one that runs out of memory. The exception must end inside callMethod and
    // turn into a false answer; if it came through, the test would stop here.
    EXPECT_FALSE(host().callMethod(object.link(), window, -5004, nullptr, &entry, result));
    EXPECT_EQ(entry.value, argument.getFldVal());
    EXPECT_EQ(argument.getLong(), 7);
    host().destruct(object.link(), window);
}

// An event method that destroys the field whose component raised the
// event, as a host does (destruct, then detach): the component's object is
// destructed, and the link let go, only once the component's call has
// returned; the component's own look-up of its data then still finds it.
TEST_F(ComponentTest, AFieldDestroyedFromItsOwnEventIsDestructedWhenItsCallReturns)
{
    LibraryLog log("vxcomptest");
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x57));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    host().construct(object.link(), window, nullptr);
    object.m_events[4001] = true;
    // Kept aside because the event handler detaches the object from its link while callMethod is
    // still running on that same link.
    tTULBcomp* link = object.link();
    object.onEvent = [&] {
        host().destruct(link, window);
        object.detach();
        host().unregisterObject(&object);
    };
    log.clear();
    tag_EXTParamInfo entry {};
    // The entry is given no value on purpose, which the log shows as arg=(none). The event is
    // raised all the same.
    entry.number = 1;
    EXTfldval result;
    ASSERT_TRUE(host().callMethod(link, window, -5001, nullptr, &entry, result));
    EXPECT_EQ(object.raised.size(), 1u);
    // The method ran to its end, then the object was destructed (its data
    // found and freed: the leak checker would see it otherwise), then the
    // library, whose last object it was, let go.
    EXPECT_EQ(log.text(),
        "method win=87 wp=0 lp=0 id=5001 arg=(none)\n"
        "destruct win=87 wp=0 lp=0\n"
        "disconnect win=0 wp=0 lp=0\n");
}

// A library-wide message names no window and carries no object: a library
// loaded while another library's object is in a call does not find that
// object as the object of the window it is not given.
TEST_F(ComponentTest, ALibraryWideMessageDuringAnObjectsCallCarriesNoObject)
{
    LibraryLog refusing("vxcomprefuse");
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x58));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    host().construct(object.link(), window, nullptr);
    object.m_events[4001] = true;
    StandInObject other(m_inst, nullptr, 2, 4);
    // Attaching inside the event loads the second library while the first object's call is still
    // on the stack, which is the moment when a wrongly remembered object could be handed on. The
    // result is not checked: the library is disconnected again straight after the isunicode
    // question.
    object.onEvent = [&] { other.attach("vxcomprefuse", "Thing"); };
    refusing.clear();
    tag_EXTParamInfo entry {};
    entry.number = 1;
    EXTfldval result;
    ASSERT_TRUE(host().callMethod(object.link(), window, -5001, nullptr, &entry, result));
    EXPECT_EQ(refusing.text(),
        "connect win=0 wp=0 lp=0\n"
        "isunicode win=0 wp=0 lp=0\n"
        "disconnect win=0 wp=0 lp=0\n");
    // The log's text shows just the zero window. This count also covers the object pointer, which
    // none of the three messages may have carried.
    EXPECT_EQ(refusing.objectsSeen(), 0);
    host().destruct(object.link(), window);
}

// Events -5, -6 and -68 are refused while the object's form is not in front, whereas an event such
// as 12 gets through regardless. The same object is tried in both states.
TEST_F(ComponentTest, ClicksCountOnlyOnTheFormInFront)
{
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x56));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    // The object gets a method for all four events, so a false answer below can only come from the
    // rule about the front form and not from a missing method.
    for (const qlong id : { -5L, -6L, -68L, 12L })
        object.m_events[static_cast<qlong>(id)] = true;
    object.m_onFrontForm = false;
    for (const qlong id : { -5, -6, -68 })
        EXPECT_FALSE(ECOsendEvent(window, id, nullptr, 0, 0)) << id;
    EXPECT_TRUE(ECOsendEvent(window, 12, nullptr, 0, 0));
    object.m_onFrontForm = true;
    EXPECT_TRUE(ECOsendEvent(window, -5, nullptr, 0, 0));
    // The three refused events left no trace. The two recorded are 12, raised while the form was
    // behind, and then -5, so index 1 is the -5. Its last argument was 0, which arrives as
    // executeNow being false.
    ASSERT_EQ(object.raised.size(), 2u);
    EXPECT_FALSE(object.raised[1].executeNow);
    // No object for the window: false.
    EXPECT_FALSE(ECOsendEvent(reinterpret_cast<HWND>(static_cast<intptr_t>(0x57)), 12, nullptr, 0, 1));
}

// Each entry is asked about a window that has an object and, where it matters, about one that has
// none. Without an object the answer must be false or null, since components may ask about a
// window at moments when nothing is registered for it.
TEST_F(ComponentTest, ObjectLookupsAnswerEmptyWithoutAnObject)
{
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x58));
    HWND nobody = reinterpret_cast<HWND>(static_cast<intptr_t>(0x59));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    object.m_focus = true;
    object.m_properties[-1] = "name";
    EXPECT_TRUE(ECOisSetup(window));
    EXPECT_TRUE(ECOhasFocus(window));
    EXPECT_FALSE(ECOisSetup(nobody));
    EXPECT_FALSE(ECOhasFocus(nobody));
    EXPECT_EQ(ECOgetApp(reinterpret_cast<locptype*>(&object)), m_inst);
    // The address of a local variable plays a pointer that is no object. Null is the right answer,
    // which means the pointer has to be looked up among the registered objects before anything is
    // read through it.
    EXPECT_EQ(ECOgetApp(reinterpret_cast<locptype*>(&window)), nullptr);
    EXPECT_EQ(ECOfindObject(nullptr, nobody, 0), nullptr);
    ECOinsertObject(nullptr, nobody, &object, 0); // nothing to insert into
    EXPECT_EQ(ECOremoveObject(nullptr, nobody, 0), nullptr);
    EXTfldval value;
    EXPECT_TRUE(ECOgetProperty(window, -1, value));
    EXPECT_FALSE(ECOgetProperty(nobody, -1, value));
    EXPECT_TRUE(ECOisVIMOXinTrueRuntime(nullptr));
    ECOdestructObject(window);
    EXPECT_TRUE(object.destroyed);
    // A second object may not take the same window.
    StandInObject twin(m_inst, window, 2, 4);
    // ECOdestructObject told the object to go but did not take it out of the registry, so its
    // window still counts as taken.
    EXPECT_FALSE(host().registerObject(&twin));
}

// An object is found by the window it has now: once its window is gone it
// is no longer found by it, another object may take the handle, and the
// first leaving the registry does not take the second's place with it.
TEST_F(ComponentTest, ObjectsAreFoundByTheWindowTheyHaveNow)
{
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x61));
    StandInObject first(m_inst, window, 2, 5);
    ASSERT_TRUE(host().registerObject(&first));
    // Registering the same object again is refused and leaves the first registration as it was, as
    // the look-up by window further down shows.
    EXPECT_FALSE(host().registerObject(&first));
    StandInObject windowless(m_inst, nullptr, kObjectTypeWindowless, 5);
    ASSERT_TRUE(host().registerObject(&windowless));
    // Windowless objects are told apart by instance and field number, so a second one with number
    // 5 is refused. The object with a window also has number 5 and does not clash, because it is
    // found by its window.
    StandInObject sameNumber(m_inst, nullptr, kObjectTypeWindowless, 5);
    EXPECT_FALSE(host().registerObject(&sameNumber));
    EXPECT_EQ(host().objectOfWindow(window), &first);
    EXPECT_EQ(ECOgetApp(reinterpret_cast<locptype*>(&windowless)), m_inst);

    first.loseWindow();
    EXPECT_EQ(host().objectOfWindow(window), nullptr);
    EXPECT_FALSE(ECOisSetup(window));
    StandInObject second(m_inst, window, 2, 6);
    ASSERT_TRUE(host().registerObject(&second));
    EXPECT_EQ(host().objectOfWindow(window), &second);
    // The order matters here: the first object leaves after the second has taken over its old
    // handle. Removing by the handle, without checking whose it is now, would lose the second
    // object.
    host().unregisterObject(&first);
    EXPECT_EQ(host().objectOfWindow(window), &second);
    // The object itself is still alive at this point, so null shows that registration decides, not
    // whether the memory can be read.
    EXPECT_EQ(ECOgetApp(reinterpret_cast<locptype*>(&first)), nullptr);
    host().unregisterObject(&windowless);
    EXPECT_EQ(ECOgetApp(reinterpret_cast<locptype*>(&windowless)), nullptr);
    // The number 5 became free when the other windowless object left, so the registration refused
    // above now succeeds.
    EXPECT_TRUE(host().registerObject(&sameNumber));
}

// ---------------------------------------------------------------------------
// Parameters and tables.

TEST_F(ComponentTest, ParameterEntries)
{
    EXTCompInfo info {};
    // The numbers leave a gap at 3, and 0 is added last. The loop gives number n the id 100 + n
    // and the value 10 * n, so entry 4 must later show id 104 and value 40.
    for (const qbyte number : { qbyte(1), qbyte(2), qbyte(4), qbyte(0) }) {
        EXTfldval value;
        value.setLong(number * 10);
        ASSERT_NE(ECOaddParam(&info, &value, 100 + number, fftInteger, 0x100, number, 5), nullptr);
        // The entry took the value over: the wrapper no longer frees it.
        EXPECT_FALSE(value.isDedivOvoa());
    }
    // Two and not four: 1 and 2 form an unbroken run, 4 lies behind the missing 3, and 0 is not
    // counted as a parameter. The tables below find their answer under number 0.
    EXPECT_EQ(ECOgetParamCount(&info), 2);
    // Parameter numbers are 8-bit: 256 is not 0.
    EXPECT_EQ(ECOfindParamNum(&info, 256), nullptr);
    tag_EXTParamInfo* four = ECOfindParamNum(&info, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->id, 104);
    // ECOaddParam takes the type and the flags as separate arguments and keeps them combined in a
    // single field.
    EXPECT_EQ(four->type, fftInteger | 0x100);
    EXPECT_EQ(four->extra, 5);
    EXPECT_EQ(four->owner, kECOparamAdded);
    EXPECT_EQ(EXTfldval(four->value).getLong(), 40);
    ECOsetParameterChanged(&info, 4);
    // Marking a change adds a bit and keeps the one that says the entry was added.
    // ECOmemoryDeletion goes by that one, so losing it would leave the entry behind.
    EXPECT_EQ(four->owner, kECOparamAdded | kECOparamChanged);

    // A borrowed value is copied: freeing the entry leaves it alone.
    EXTfldval mineOwner;
    mineOwner.setLong(77);
    fldval* mine = mineOwner.getFldVal();
    // Wraps a value that mineOwner already owns. Had the entry taken this pointer over, deleting
    // the entry would free the value under mineOwner.
    EXTfldval borrowed(mine);
    tag_EXTParamInfo* copy = ECOaddParam(&info, &borrowed, 9, fftInteger, 0, 9, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->value, mine);

    // A caller's entry in front stays; the added ones go.
    EXTfldval callers;
    tag_EXTParamInfo own {};
    own.number = 1;
    own.value = callers.getFldVal();
    // Put in front of the added entries by hand. Its owner field is zero from the initialiser, so
    // it lacks the added mark and stands for an entry of the caller's.
    own.next = info.params;
    info.params = &own;
    // Takes out every added entry and keeps the unmarked one. The chain has to be mended as well:
    // own.next pointed at an entry that is now freed and must end up null.
    ECOmemoryDeletion(&info);
    EXPECT_EQ(info.params, &own);
    EXPECT_EQ(own.next, nullptr);
    EXPECT_EQ(mineOwner.getLong(), 77);
}

// The component's tables name their texts by string resource id, so each case needs the test
// library's module to look them up in. The answer goes into parameter entry 0, as a list or, for a
// component id, as the name.
TEST_F(ComponentTest, TableAnswers)
{
    LibraryLog library("vxcomptest");
    HINSTANCE resources = library.module();
    ASSERT_NE(resources, nullptr);

    // A caller's list of three rows and a table of two: five rows, nothing added.
    {
        EXTqlist list(listOrdinary);
        list.addCol(fftInteger, 0, 0, nullptr);
        list.addCol(fftCharacter, 0, 0, nullptr);
        for (qlong row = 1; row <= 3; ++row)
            list.insertRow(row, nullptr, 0);
        // The value takes the list over and frees it.
        EXTfldval cell;
        cell.setList(&list, 1);
        tag_EXTParamInfo result {};
        result.value = cell.getFldVal();
        EXTCompInfo info {};
        // This entry has number 0, so it is the place where ECOreturnProperties looks for a list
        // to extend. With the list already there, the two properties are appended as rows 4 and 5.
        info.params = &result;
        // Each row gives the property's id and then the id of its name's string. The second row
        // points at 9999, which has no string: it still gets a row, with an empty name.
        ECOproperty table[] = { { 3001, 3001, {} }, { 3002, 9999, {} } };
        EXPECT_TRUE(ECOreturnProperties(resources, &info, table, 2));
        EXPECT_EQ(list.rowCnt(), 5);
        EXPECT_EQ(result.next, nullptr);
        EXTfldval id;
        EXTfldval name;
        list.getColVal(4, 1, id);
        list.getColVal(4, 2, name);
        EXPECT_EQ(id.getLong(), 3001);
        EXPECT_EQ(textOf(*name.getFldVal()), "$text");
        list.getColVal(5, 2, name);
        EXPECT_EQ(textOf(*name.getFldVal()), ""); // no such string
    }

    // Host event -5 with one parameter "value:...": no name, parameter pValue.
    {
        // The chain starts empty this time, so the function has to add entry 0 itself. That makes
        // it an added entry, which ECOmemoryDeletion removes at the end of the block, leaving the
        // chain null.
        EXTCompInfo info {};
        ECOmethodParam params[] = { { 4101, 0, 0, 0 } };
        // The two events test different reasons for an empty name: a negative id belongs to the
        // host and never gets one, while 4001 should have one but its string 9999 does not exist.
        // Their parameters differ too: the first keeps its list, the second loses it.
        ECOmethodEvent events[] = { { -5, 4002, 0, 1, params, 0, 0 }, { 4001, 9999, 0, 1, params, 0, 0 } };
        EXPECT_TRUE(ECOreturnMethodEvents(resources, &info, events, 2));
        tag_EXTParamInfo* result = ECOfindParamNum(&info, 0);
        ASSERT_NE(result, nullptr);
        EXTfldval wrapper(result->value);
        EXTqlist list;
        wrapper.getList(&list, 0);
        ASSERT_EQ(list.rowCnt(), 2);
        EXTfldval cell;
        list.getColVal(1, 1, cell);
        EXPECT_EQ(cell.getLong(), -5);
        list.getColVal(1, 2, cell);
        EXPECT_EQ(textOf(*cell.getFldVal()), "");
        EXTfldval parameters;
        list.getColVal(1, 3, parameters);
        EXTqlist parameterList;
        parameters.getList(&parameterList, 0);
        ASSERT_EQ(parameterList.rowCnt(), 1);
        EXTfldval parameterName;
        parameterList.getColVal(1, 1, parameterName);
        EXPECT_EQ(textOf(*parameterName.getFldVal()), "pValue");
        // A named entry whose text is missing: no name and no parameters.
        list.getColVal(2, 2, cell);
        EXPECT_EQ(textOf(*cell.getFldVal()), "");
        list.getColVal(2, 3, parameters);
        EXTqlist none;
        parameters.getList(&none, 0);
        EXPECT_EQ(none.rowCnt(), 0);
        ECOmemoryDeletion(&info);
        EXPECT_EQ(info.params, nullptr);
    }

    // Constants: the ids whose strings exist, texts unparsed; component id.
    {
        EXTCompInfo info {};
        EXPECT_TRUE(ECOreturnConstants(resources, &info, 6001, 6003));
        EXTfldval wrapper(ECOfindParamNum(&info, 0)->value);
        EXTqlist list;
        wrapper.getList(&list, 0);
        // Three ids are asked for and two rows come back: an id without a string is skipped and
        // leaves no empty row. Row 2 is already 6003, so the gap lies before it.
        ASSERT_EQ(list.rowCnt(), 2);
        EXTfldval cell;
        list.getColVal(2, 1, cell);
        EXPECT_EQ(cell.getLong(), 6003);
        list.getColVal(2, 2, cell);
        // The string is passed on whole. Splitting it at the tilde and the colons is left to
        // whoever reads the list.
        EXPECT_EQ(textOf(*cell.getFldVal()), "Sizes~kThingLarge:3:kThingLarge:Large");
        ECOmemoryDeletion(&info);

        // Returns its last argument unchanged, so that a component can answer with it directly.
        // The id goes into info and the name into parameter entry 0.
        EXPECT_EQ(ECOreturnCompID(resources, &info, 2001, 7), 7);
        EXPECT_EQ(info.compId, 2001);
        EXPECT_EQ(textOf(*ECOfindParamNum(&info, 0)->value), "Gadget");
        ECOmemoryDeletion(&info);
    }
}

// A font is known to components by its row in the instance's font list, counted from 1. The test
// goes from names to numbers, then from a number back to a real font, and ends with the date
// format exchange.
TEST_F(ComponentTest, FontIndexAndDateFormats)
{
    EXTqlist fonts(listOrdinary);
    fonts.addCol(fftCharacter, 0, 0, nullptr);
    for (const char* font : { "Times New Roman", "Arial", "Courier New" }) {
        const qlong row = fonts.insertRow(fonts.rowCnt() + 1, nullptr, 0);
        EXTfldval name;
        setValue(name, font);
        fonts.putColVal(row, 1, name);
    }
    // Planted as the component host gives them: the instance keeps a copy.
    host().setFontsAndStyles(m_inst, &fonts, nullptr);
    // The test lets its own list go before the first look-up, so the answers below can come from
    // nothing but the instance's copy.
    fonts = qnil;
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x60));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));

    // The whole name has to match, without regard to case: "arial" finds row 2, while "Arial
    // Black" finds nothing although it begins with a listed name. 0 means not found, which is why
    // rows count from 1.
    struct Case {
        const char* text;
        qshort index;
    } cases[] = { { "arial", 2 }, { "COURIER NEW", 3 }, { "Arial Black", 0 }, { "", 0 } };
    for (const Case& c : cases) {
        EXTfldval value;
        setValue(value, c.text);
        EXPECT_EQ(ECOgetFontIndex(window, value), c.index) << c.text;
    }
    EXTfldval number;
    number.setLong(17);
    // A numeric value is taken as an index already and handed back as it is. It is not checked
    // against the list, which has three rows here.
    EXPECT_EQ(ECOgetFontIndex(window, number), 17);

    qfnt font {};
    // Index 2 leads back to the second row, Arial. The size comes from the last argument, since
    // the font list holds names alone.
    ECOgetFont(window, &font, 2, 12);
    qchar name[64] = {};
    const qshort length = GDIgetFontName(&font, name, 63);
    EXPECT_EQ(std::string(name, name + length), "Arial");
    EXPECT_EQ(GDIfontGetSize(&font), 12);

    // Exchanging a format twice gives the first text back.
    str80 format;
    setText(format, "D m Y");
    // Each call stores the given format and hands back the one it replaced. After the first call
    // the variable holds the earlier format; the second call stores that one again and returns "D
    // m Y".
    ECOsetDTformat(format, 0);
    const std::string previous = narrow(format);
    ECOsetDTformat(format, 0);
    EXPECT_EQ(narrow(format), "D m Y");
    // Leaves the format as the test found it, so that later tests do not depend on this one having
    // run.
    setText(format, previous);
    ECOsetDTformat(format, 0);
}

// ---------------------------------------------------------------------------
// The placeholder of an object whose library is missing.

namespace {

// The link the window procedure forwards to. It is null except while a placeholder is being shown,
// so messages sent during the creation and destruction of a window never reach a link that is not
// there.
tTULBcomp* g_paintedLink = nullptr;

// Stands in for the window of a form's field: painting and erasing go through the component host,
// which draws the placeholder, and the host's result becomes the result of the message. Everything
// else gets the default treatment.
LRESULT CALLBACK placeholderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_paintedLink && (message == WM_PAINT || message == WM_ERASEBKGND))
        return vxComponentHost()->send(g_paintedLink, window, static_cast<qlong>(message), wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The text as the placeholder should draw it, on the placeholder's
// background, in a memory context of the same size.
HBITMAP expectedText(int width, int height, const std::string& text, HDC& dc)
{
    dc = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    // Made compatible with the screen and not with the new memory context, which starts with a
    // one-pixel monochrome bitmap and would give a monochrome result.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    SelectObject(dc, bitmap);
    RECT all { 0, 0, width, height };
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    GDIsetTextColor(dc, 0x80000005);
    // A qrect includes its right and bottom edges, unlike the RECT above: 0 to 159 already covers
    // a width of 160 pixels.
    qrect rect { 0, 0, width - 1, height - 1 };
    GDIfillRect(dc, &rect, GDIgetStockBrush(4));
    GDIsetTextColor(dc, 0x80000008);
    std::vector<qchar> chars(text.begin(), text.end());
    GDIdrawText(dc, 2, 2, chars.data(), static_cast<qshort>(chars.size()), 0);
    return bitmap;
}

// Pixels of the text area (inside the frame) that differ.
int differingPixels(HDC snapshot, HDC expected, int width, int height)
{
    int differ = 0;
    for (int y = 2; y < height - 2; ++y)
        for (int x = 2; x < width - 2; ++x)
            differ += GetPixel(snapshot, x, y) != GetPixel(expected, x, y);
    return differ;
}

} // namespace

// Draws the placeholder in a real window, takes a snapshot and compares it pixel by pixel with the
// expected text, so a change in the text, its position or its colours makes the test fail.
TEST_F(ComponentTest, MissingLibraryShowsItsNamesInThePlaceholder)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = placeholderWindowProc;
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"vxPlaceholderTest");
    RegisterClassW(&windowClass);
    constexpr int kWidth = 160;
    constexpr int kHeight = 24;

    // Each case carries a second, slightly wrong text. It must not match the snapshot; otherwise
    // the comparison could pass with no text drawn in either picture. The second case has no
    // component name, for which the placeholder shows three question marks.
    struct Case {
        const char* component;
        const char* shown;
        const char* other;
    } cases[] = {
        { "Thing", "vxmissing::Thing", "vxmissing::Thinx" },
        { "", "vxmissing::???", "vxmissing::??" },
    };
    for (const Case& c : cases) {
        HWND window = CreateWindowExW(0, windowClass.lpszClassName, nullptr, WS_POPUP | WS_VISIBLE, 10, 10, kWidth,
            kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        StandInObject object(m_inst, window, 2, 3);
        ASSERT_TRUE(host().registerObject(&object));
        ASSERT_TRUE(object.attach("vxmissing", c.component));
        g_paintedLink = object.link();
        // The link is set after the window was created visible, so anything painted until then did
        // not come from the placeholder. This asks for a fresh paint, with erasing, and the pump
        // below delivers it.
        InvalidateRect(window, nullptr, TRUE);
        vxPumpUntilIdle();

        const std::string path = std::string(vxDataFolder()) + "/placeholder.png";
        const std::u16string widePath(path.begin(), path.end());
        // The snapshot travels through a PNG file, so the comparison sees what the window really
        // shows. Both cases write to the same path, which is fine because each loads its picture
        // before the next one starts.
        ASSERT_TRUE(vxWindowSnapshotPNG(window, reinterpret_cast<LPCWSTR>(widePath.c_str())));
        HBITMAP shot = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(widePath.c_str()));
        ASSERT_NE(shot, nullptr);
        HDC shotDc = CreateCompatibleDC(nullptr);
        SelectObject(shotDc, shot);

        HDC expectedDc = nullptr;
        HBITMAP expected = expectedText(kWidth, kHeight, c.shown, expectedDc);
        EXPECT_EQ(differingPixels(shotDc, expectedDc, kWidth, kHeight), 0) << c.shown;
        // Deleted here because the next call puts a new context into the same variable.
        DeleteDC(expectedDc);
        DeleteObject(expected);
        HBITMAP other = expectedText(kWidth, kHeight, c.other, expectedDc);
        EXPECT_GT(differingPixels(shotDc, expectedDc, kWidth, kHeight), 0) << c.other;
        // The frame is drawn around the client area.
        EXPECT_NE(GetPixel(shotDc, 0, 0), GetPixel(shotDc, 1, 1));
        DeleteDC(expectedDc);
        DeleteObject(other);
        // Contexts go before their bitmaps: a bitmap that is still selected into a context cannot
        // be deleted.
        DeleteDC(shotDc);
        DeleteObject(shot);

        // Cleared before the object is detached. DestroyWindow and any late paint still run the
        // window procedure, which must no longer send through a link that has been let go.
        g_paintedLink = nullptr;
        object.detach();
        DestroyWindow(window);
    }
}

// ---------------------------------------------------------------------------
// Child objects.

TEST_F(ComponentTest, ConstructObjectBuildsTheAttributeRowFromTheDescription)
{
    HWND parent = reinterpret_cast<HWND>(static_cast<intptr_t>(0x70));
    HWND ownerWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x71));
    StandInObject form(m_inst, parent, 2, 1);
    StandInObject owner(m_inst, ownerWindow, 2, 2);
    ASSERT_TRUE(host().registerObject(&form));
    ASSERT_TRUE(host().registerObject(&owner));

    ECOobjProp description {};
    // Writes four bytes at a given offset of the packed description. Offsets such as 5, 9 and 13
    // are not aligned for a 32-bit value, which memcpy can handle and a plain assignment through a
    // cast pointer cannot.
    auto put32 = [&](size_t at, qlong value) { std::memcpy(reinterpret_cast<qbyte*>(&description) + at, &value, 4); };
    auto bytes = reinterpret_cast<qbyte*>(&description);
    const qushort a = 3;
    const qushort b = 2;
    std::memcpy(bytes + 0, &a, 2);
    std::memcpy(bytes + 2, &b, 2);
    bytes[4] = 9;
    // Most of the values equal the number of the column they must land in (18, 47, 14, 15, 32,
    // 42), so a swapped offset shows at once. The -20 goes to column 20 and shows that the sign is
    // kept.
    put32(5, 18);
    put32(9, 47);
    put32(13, 14);
    put32(17, 15);
    const qshort twenty = -20;
    std::memcpy(bytes + 21, &twenty, 2);
    put32(23, 32);
    const std::u32string name = U"child";
    // Copies 20 bytes, five characters of four bytes each, without a terminator. The zeros from
    // the initialiser that follow them end the text.
    std::memcpy(bytes + 27, name.data(), name.size() * 4);
    bytes[267] = 0; // disabled
    bytes[268] = 1; // visible
    bytes[269] = 0; // inactive
    put32(270, 42);
    // The edges are inclusive, so the size in columns 6 and 7 is one more than their difference:
    // 109 - 10 + 1 is 100 and 49 - 20 + 1 is 30.
    qrect position { 10, 20, 109, 49 };

    // Without a parent window there is no object that could make the child, and the answer is
    // null.
    EXPECT_EQ(ECOconstructObject(nullptr, nullptr, position, &description), nullptr);
    HWND child = ECOconstructObject(parent, nullptr, position, &description);
    EXPECT_EQ(child, reinterpret_cast<HWND>(static_cast<intptr_t>(0x999)));
    // With no owner window given, the parent's own object becomes the owner. The second call
    // further down names one, and the object found for that window takes its place, while the form
    // still makes the child.
    EXPECT_EQ(form.childOwner, &form);
    // The map is compared as a whole, so an unexpected column fails the test just as a missing one
    // does. Column 16 packs two numbers: the 2 in the high word and 3 - 1 in the low word, which
    // makes 131074.
    const std::map<qshort, std::string> expected {
        { 4, "10" },
        { 5, "20" },
        { 6, "100" },
        { 7, "30" },
        { 12, "2" },
        { 13, "512" },
        { 14, "14" },
        { 15, "15" },
        { 16, std::to_string((2 << 16) + 3 - 1) },
        { 17, "9" },
        { 18, "18" },
        { 20, "-20" },
        { 32, "32" },
        { 42, "42" },
        { 47, "47" },
        { 45, "child" },
        { 46, "" },
    };
    EXPECT_EQ(form.childColumns, expected);
    ECOconstructObject(parent, ownerWindow, position, &description);
    EXPECT_EQ(form.childOwner, &owner);
}

// A style is a row with its name in column 2, a mask in column 4 and a nested one-row list of the
// look in column 5. ECOgetStyle must write just the parts the mask selects and leave the caller's
// other fields alone.
TEST_F(ComponentTest, StylesFillWhatTheirMaskSelects)
{
    EXTqlist styles(listOrdinary);
    for (int column = 1; column <= 5; ++column)
        styles.addCol(column == 2 ? fftCharacter : column == 5 ? fftList : fftInteger, 0, 0, nullptr);
    // Mask 0x06 has bits 1 and 2 set, for size and style. Mask 0x1F has all five low bits set, so
    // "Body" also brings its font, its alignment and its colour.
    struct Row {
        const char* name;
        qlong mask;
        qlong flag;
    } rows[] = { { "Heading", 0x1F, 0 }, { "Heading", 0x06, 1 }, { "Body", 0x1F, 1 } };
    for (const Row& r : rows) {
        const qlong row = styles.insertRow(styles.rowCnt() + 1, nullptr, 0);
        EXTfldval cell;
        setValue(cell, r.name);
        styles.putColVal(row, 2, cell);
        cell.setLong(r.mask);
        styles.putColVal(row, 4, cell);
        EXTqlist values(listOrdinary);
        for (int column = 1; column <= 7; ++column)
            values.addCol(column == 2 ? fftCharacter : fftInteger, 0, 0, nullptr);
        values.insertRow(1, nullptr, 0);
        EXTfldval value;
        value.setLong(r.flag);
        values.putColVal(1, 1, value);
        setValue(value, "Courier New");
        values.putColVal(1, 2, value);
        // Columns 3, 4, 5 and 7 of the look hold the size, the style, the alignment and the text
        // colour. Column 6 is left empty.
        for (const auto& [column, number] : { std::pair<qshort, qlong> { 3, 14 }, { 4, 3 }, { 5, 2 }, { 7, 0xFF } }) {
            value.setLong(number);
            values.putColVal(1, column, value);
        }
        EXTfldval list;
        list.setList(&values, 1);
        styles.putColVal(row, 5, list);
    }
    host().setFontsAndStyles(m_inst, nullptr, &styles);
    styles = qnil;

    // The first "Heading" row has a zero flag: the second one counts, and
    // its mask selects only size and style.
    GDItextSpecStruct textLook {};
    // A marker that no row contains (their alignment is 2). Finding 9 again after the first call
    // proves that the field was left alone and not merely set to some default.
    textLook.jst = 9;
    const std::u32string heading = U"Heading";
    ASSERT_TRUE(ECOgetStyle(m_inst, const_cast<qchar*>(qp(heading)), 7, &textLook));
    EXPECT_EQ(GDIfontGetSize(&textLook.fnt), 14);
    EXPECT_EQ(textLook.style, 3);
    EXPECT_EQ(textLook.jst, 9);
    EXPECT_EQ(textLook.textColor, 0u);

    const std::u32string body = U"Body";
    // The same structure is used again, so the alignment going from 9 to 2 and the colour from 0
    // to 0xFF show that this style's wider mask really writes them. The length, 4 here and 7
    // above, counts characters.
    ASSERT_TRUE(ECOgetStyle(m_inst, const_cast<qchar*>(qp(body)), 4, &textLook));
    EXPECT_EQ(textLook.jst, 2);
    EXPECT_EQ(textLook.textColor, 0xFFu);
    qchar font[64] = {};
    const qshort length = GDIgetFontName(&textLook.fnt, font, 63);
    EXPECT_EQ(std::string(font, font + length), "Courier New");

    const std::u32string none = U"Caption";
    EXPECT_FALSE(ECOgetStyle(m_inst, const_cast<qchar*>(qp(none)), 7, &textLook));
    EXPECT_FALSE(ECOgetStyle(nullptr, const_cast<qchar*>(qp(body)), 4, &textLook));
}

// An object without a window has no client area of its own, so the context and the area to paint
// come in a record passed as lParam. The text must look exactly as it does in a window.
TEST_F(ComponentTest, WindowlessPlaceholderPaintsIntoThePaintRecord)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 24;
    StandInObject object(m_inst, nullptr, kObjectTypeWindowless, 5);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxmissing", "Thing"));

    HDC expectedDc = nullptr;
    HBITMAP expected = expectedText(kWidth, kHeight, "vxmissing::Thing", expectedDc);
    HDC dc = nullptr;
    // Drawn with an empty text, this gives the placeholder a bitmap of the right size that holds
    // nothing but background. Any text found in it afterwards was painted by the placeholder.
    HBITMAP painted = expectedText(kWidth, kHeight, "", dc);
    WNDpaintStruct record {};
    record.dc = dc;
    record.paint = { 0, 0, kWidth, kHeight };
    EXPECT_EQ(host().send(object.link(), nullptr, WM_PAINT, 0, reinterpret_cast<LPARAM>(&record)), 0);
    EXPECT_EQ(differingPixels(dc, expectedDc, kWidth, kHeight), 0);
    // The comparison above skips the border, so the frame is checked separately: the corner pixel
    // must differ from the one just inside it.
    EXPECT_NE(GetPixel(dc, 0, 0), GetPixel(dc, 1, 1));
    // Without a record nothing is painted and nothing fails.
    EXPECT_EQ(host().send(object.link(), nullptr, WM_PAINT, 0, 0), 0);
    DeleteDC(dc);
    DeleteObject(painted);
    DeleteDC(expectedDc);
    DeleteObject(expected);
}

// The count in column 101 comes with the stored data and may promise more than there is. What is
// sent must be limited by the ids and values that are present.
TEST_F(ComponentTest, StoredPropertiesBeyondTheirDataAreNotSent)
{
    LibraryLog log("vxcomptest");
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x4343));
    StandInObject object(m_inst, window, 2, 3);
    ASSERT_TRUE(host().registerObject(&object));
    ASSERT_TRUE(object.attach("vxcomptest", "Thing"));
    // Column 101 claims five ids but holds one.
    EXTqlist list(listOrdinary);
    for (qshort column = 1; column <= 102; ++column)
        list.addCol(column == 101 ? fftBinary : fftCharacter, 0, 0, nullptr);
    list.insertRow(1, nullptr, 0);
    // Big-endian as in AttributeRow: the count 5, then the single id 0x0BB9, which is 3001. After
    // the count, four of the eight bytes remain, enough for one id; reading five would run 16
    // bytes past the end.
    const qbyte ids[] = { 0, 0, 0, 5, 0, 0, 0x0B, 0xB9 };
    EXTfldval binary;
    binary.setBinary(fftBinary, ids, sizeof ids, 0);
    list.putColVal(1, 101, binary);
    EXTfldval value;
    setValue(value, "only");
    list.putColVal(1, 102, value);
    log.clear();
    host().construct(object.link(), window, list.getRowCrb(1, 0));
    // One setprop, and still the closing property load with wParam 1: the bad count shortens the
    // run of properties but does not break off the construction.
    EXPECT_EQ(log.text(),
        "construct win=17219 wp=0 lp=0\n"
        "propload win=17219 wp=0 lp=0\n"
        "setprop win=17219 wp=0 lp=0 id=3001 value=only\n"
        "propload win=17219 wp=1 lp=0\n");
    host().destruct(object.link(), window);
    list = qnil;
}
