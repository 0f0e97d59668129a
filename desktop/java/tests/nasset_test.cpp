// nasset through the desktop runtime stand-in: the class cache on disk,
// objects of Java classes and their methods, the static methods.

#include "java_test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace javatest;
using vxdesktop::Argument;
using vxdesktop::Reply;

namespace {

bool fileExists(const std::string& path)
{
    struct stat info { };
    return stat(path.c_str(), &info) == 0;
}

class Nasset : public JavaHost {
protected:
    void SetUp() override
    {
        JavaHost::SetUp();
        if (HasFatalFailure())
            return;
        loadNasset();
    }

    void loadNasset()
    {
        std::string error;
        ASSERT_TRUE(host->load(binDir() + "/nasset.so", &error)) << error;
        ASSERT_EQ(host->send(ECM_CONNECT).answer, 3597);
    }

    // The class id of a simple class name in the object list.
    qlong classId(const Reply& objects, const std::string& name)
    {
        for (const auto& row : objects.result.rows)
            if (row.size() > 1 && row[1] == name)
                return std::atol(row[0].c_str());
        return 0;
    }

    qlong methodId(qlong cls, const std::string& name)
    {
        const Reply methods = host->send(ECM_GETMETHODNAME, 0, 0, 0, {}, cls);
        for (const auto& row : methods.result.rows)
            if (row.size() > 1 && (row[1] == name || row[1] == name + "{1}"))
                return std::atol(row[0].c_str());
        return 0;
    }

    Reply addClass(const std::vector<Argument>& arguments) { return host->send(ECM_METHODCALL, 0, 0, 2000, arguments); }

    std::string cacheFile() const { return folder + "java/jcache1.dat"; }
};

TEST_F(Nasset, AnnouncesItsVocabulary)
{
    EXPECT_EQ(host->send(ECM_CONSTPREFIX).result.text, "kNasset");
    EXPECT_EQ(host->send(ECM_GETVERSION).answer, 65541);
    EXPECT_EQ(host->send(ECM_GETCONSTNAME).result.rows.size(), 17u);
    EXPECT_EQ(host->send(ECM_GETPROPNAME).result.rows.size(), 2u);
    EXPECT_EQ(host->send(ECM_GETSTATICOBJECT).result.rows.size(), 2u);
}

// The offered object 2000 has an icon (a bitmap handed over as a number);
// any other object has none.
TEST_F(Nasset, TheOfferedObjectHasAnIcon)
{
    const Reply icon = host->send(ECM_GETCOMPICON, 0, 0, 0, {}, 2000);
    EXPECT_EQ(icon.answer, 1);
    ASSERT_TRUE(icon.hasResult);
    EXPECT_NE(icon.result.number, 0);
    EXPECT_EQ(host->send(ECM_GETCOMPICON, 0, 0, 0, {}, 2001).answer, 0);
    const qlong arrayList = classId(host->send(ECM_GETOBJECT), "ArrayList");
    ASSERT_NE(arrayList, 0);
    const Reply classIcon = host->send(ECM_GETCOMPICON, 0, 0, 0, {}, arrayList);
    EXPECT_EQ(classIcon.answer, 0);
    EXPECT_FALSE(classIcon.hasResult);
}

// The host registers an instance under a second key: both keys reach the
// one Java object, either may go first, and with wParam 1 the second
// registration goes again.
TEST_F(Nasset, AnInstanceRegisteredUnderASecondKeyOutlivesTheFirst)
{
    const qlong arrayList = classId(host->send(ECM_GETOBJECT), "ArrayList");
    ASSERT_NE(arrayList, 0);
    const qlong list = host->createObject(arrayList);
    ASSERT_NE(list, 0);
    ASSERT_EQ(host->callMethod(list, methodId(arrayList, "$createobject{1}"), {}).answer, 1);
    host->callMethod(list, methodId(arrayList, "$add{1}"), { Argument::ofText("x") });
    const qlong size = methodId(arrayList, "$size");
    ASSERT_NE(size, 0);

    const qlong second = 5000;
    qlong keys[2] = { second, list };
    host->send(ECM_INSTANCEMAP, 0, reinterpret_cast<intptr_t>(keys), 0, {}, arrayList);
    EXPECT_EQ(host->setProperty(second, 1, Argument::ofInteger(1)).answer, 1);
    EXPECT_EQ(host->getProperty(list, 1).result.text, "1");
    host->destroyObject(list);
    EXPECT_EQ(host->callMethod(second, size, {}).result.text, "1");

    // A key that holds an instance keeps it.
    const qlong other = host->createObject(arrayList);
    ASSERT_NE(other, 0);
    qlong onto[2] = { other, second };
    host->send(ECM_INSTANCEMAP, 0, reinterpret_cast<intptr_t>(onto), 0, {}, arrayList);
    EXPECT_EQ(host->getProperty(other, 1).result.text, "0");

    host->send(ECM_INSTANCEMAP, 1, reinterpret_cast<intptr_t>(keys), 0, {}, arrayList);
    EXPECT_FALSE(host->getProperty(second, 1).hasResult);
}

// The offered object is described for index 1 only; every instance has
// $threaded (1) and $javareturnsnative (2), and an id of neither reads as
// $javareturnsnative and takes any value.
TEST_F(Nasset, InstancesKeepTheirTwoProperties)
{
    const Reply offered = host->send(ECM_GETCOMPID, 1);
    EXPECT_EQ(offered.answer, 1);
    EXPECT_EQ(offered.compId, 2000);
    EXPECT_EQ(host->send(ECM_GETCOMPID, 2).answer, 0);

    const qlong arrayList = classId(host->send(ECM_GETOBJECT), "ArrayList");
    ASSERT_NE(arrayList, 0);
    const qlong list = host->createObject(arrayList);
    ASSERT_NE(list, 0);
    EXPECT_EQ(host->getProperty(list, 1).result.text, "0");
    EXPECT_EQ(host->getProperty(list, 2).result.text, "2");
    EXPECT_EQ(host->setProperty(list, 1, Argument::ofInteger(5)).answer, 1);
    EXPECT_EQ(host->setProperty(list, 2, Argument::ofInteger(1)).answer, 1);
    EXPECT_EQ(host->getProperty(list, 1).result.text, "1");
    EXPECT_EQ(host->getProperty(list, 2).result.text, "1");
    EXPECT_EQ(host->setProperty(list, 77, Argument::ofInteger(3)).answer, 1);
    EXPECT_EQ(host->getProperty(list, 77).result.text, "1");
    EXPECT_EQ(host->send(ECM_CANASSIGNPROPERTY, 0, list, 77).answer, 1);
    // A set without a value reads the missing value as 0.
    EXPECT_EQ(host->send(ECM_SETPROPERTY, 0, list, 1).answer, 1);
    EXPECT_EQ(host->getProperty(list, 1).result.text, "0");
}

TEST_F(Nasset, TheClassCacheIsWrittenAndThenReadWithoutJava)
{
    const Reply first = host->send(ECM_GETOBJECT);
    const qlong arrayList = classId(first, "ArrayList");
    EXPECT_GE(arrayList, 4096);
    host->unload();
    EXPECT_TRUE(fileExists(cacheFile()));

    // Without the bridge's call slot, only the file can give the list.
    EXThostSlot call = host->javaTable()[extSlotIndex(48)];
    host->javaTable()[extSlotIndex(48)] = nullptr;
    loadNasset();
    const Reply second = host->send(ECM_GETOBJECT);
    host->javaTable()[extSlotIndex(48)] = call;
    EXPECT_EQ(second.result.rows, first.result.rows);
}

// The cache is written under a fresh name beside it and renamed over it: a
// link planted at a name beside the cache (the fixed "jcache1.dat.new" it
// once wrote through) is never followed, and the file it names keeps its
// bytes.
TEST_F(Nasset, TheClassCacheIsNeverWrittenThroughALinkBesideIt)
{
    const std::string outside = folder + "outside.txt";
    std::ofstream(outside) << "kept";
    mkdir((folder + "java").c_str(), 0700);
    ASSERT_EQ(symlink(outside.c_str(), (cacheFile() + ".new").c_str()), 0);
    EXPECT_GE(classId(host->send(ECM_GETOBJECT), "ArrayList"), 4096);
    host->unload();
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    struct stat info { };
    ASSERT_EQ(lstat(cacheFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(Nasset, AnArrayListTakesAnElement)
{
    const qlong arrayList = classId(host->send(ECM_GETOBJECT), "ArrayList");
    ASSERT_NE(arrayList, 0);
    const qlong list = host->createObject(arrayList);
    ASSERT_NE(list, 0);
    const qlong construct = methodId(arrayList, "$createobject{1}");
    ASSERT_NE(construct, 0);
    EXPECT_EQ(host->callMethod(list, construct, {}).answer, 1);
    const qlong add = methodId(arrayList, "$add{1}");
    ASSERT_NE(add, 0);
    host->callMethod(list, add, { Argument::ofText("x") });
    EXPECT_EQ(host->callMethod(list, methodId(arrayList, "$size"), {}).result.text, "1");

    // A parameter no Java type takes: -4, and no call is made.
    EXPECT_EQ(host->callMethod(list, add, { Argument {} }).result.text, "-4");
    EXPECT_EQ(host->callMethod(list, methodId(arrayList, "$size"), {}).result.text, "1");
}

TEST_F(Nasset, OverloadsAreChosenByTheParameterTypes)
{
    const Reply objects = host->send(ECM_GETOBJECT);
    const qlong builder = classId(objects, "StringBuilder");
    ASSERT_NE(builder, 0);
    const qlong text = host->createObject(builder);
    EXPECT_EQ(host->callMethod(text, methodId(builder, "$createobject{1}"), {}).answer, 1);
    const qlong append = methodId(builder, "$append{1}");
    ASSERT_NE(append, 0);
    host->callMethod(text, append, { Argument::ofText("xy") });
    host->callMethod(text, append, { Argument::ofInteger(5) });
    EXPECT_EQ(host->callMethod(text, methodId(builder, "$toString"), {}).result.text, "xy5");
    // A date names no Java type to choose an overload by: -4, and no call
    // is made.
    Argument date;
    date.kind = Argument::Kind::Date;
    date.text = "2024-03-05";
    host->clearEvents();
    EXPECT_EQ(host->callMethod(text, append, { date }).result.text, "-4");
    EXPECT_EQ(host->callMethod(text, methodId(builder, "$toString"), {}).result.text, "xy5");
    // A method of one form takes a date as its declared type says.
    const qlong dateClass = classId(objects, "Date");
    ASSERT_NE(dateClass, 0);
    const qlong day = host->createObject(dateClass);
    ASSERT_EQ(host->callMethod(day, methodId(dateClass, "$createfromvimoxdate"), { date }).answer, 1);
    date.text = "2024-03-06";
    EXPECT_EQ(host->callMethod(day, methodId(dateClass, "$before"), { date }).result.type, 22);
    // The display text of an overload: no "$", no suffix, its parameter types.
    const Reply shownName
        = host->send(0x250000, static_cast<uintptr_t>(methodId(builder, "$indexOf{2}")), 0, 0, {}, builder);
    ASSERT_EQ(shownName.result.rows.size(), 1u);
    EXPECT_EQ(shownName.result.rows[0][0], "indexOf(cString,Integer)");
}

TEST_F(Nasset, ReturnedArraysBecomeListsOfInstances)
{
    mkdir((folder + "java").c_str(), 0700);
    std::ofstream(folder + "java/jfilter.txt") << "java.lang.String\n";
    const qlong string = classId(host->send(ECM_GETOBJECT), "String");
    ASSERT_NE(string, 0);
    const qlong text = host->createObject(string);
    host->callMethod(text, methodId(string, "$createobject{1}"), { Argument::ofText("a,bc") });
    host->setProperty(text, 2, Argument::ofInteger(0)); // objects, not values
    const Reply parts = host->callMethod(text, methodId(string, "$split{1}"), { Argument::ofText(",") });
    ASSERT_EQ(parts.result.rows.size(), 2u);

    // The elements are the two newest objects of the host.
    const qlong second = host->newObjectKey() - 1;
    ASSERT_NE(host->object(second), nullptr);
    EXPECT_EQ(host->callMethod(second, methodId(string, "$length"), {}).result.text, "2");
}

TEST_F(Nasset, ThreadedMethodsShowTheWorkingMessage)
{
    const qlong builder = classId(host->send(ECM_GETOBJECT), "StringBuilder");
    const qlong text = host->createObject(builder);
    host->callMethod(text, methodId(builder, "$createobject{1}"), {});
    host->setProperty(text, 1, Argument::ofInteger(1));
    EXPECT_EQ(host->getProperty(text, 1).result.text, "1");
    host->clearEvents();
    EXPECT_EQ(host->callMethod(text, methodId(builder, "$length"), {}).result.text, "0");
    EXPECT_EQ(host->eventsOfKind("working-end").size(), 1u);
}

TEST_F(Nasset, ObjectValueNeedsAnObject)
{
    const qlong arrayList = classId(host->send(ECM_GETOBJECT), "ArrayList");
    const qlong list = host->createObject(arrayList);
    const Reply reply = host->callMethod(list, methodId(arrayList, "$getobjectvalue"), { Argument::ofText("") });
    EXPECT_EQ(reply.result.text, "-50");
    EXPECT_EQ(host->eventsOfKind("error").back().number, -50);
}

TEST_F(Nasset, AReturnedObjectOfAHostClassBecomesAnInstance)
{
    const std::string javacode = folder + "java/javacode";
    ASSERT_EQ(
        std::system(("mkdir -p " + javacode + " && cd " + javacode + " && " VX_JAR_TOOL " xf " VX_UTIL_JAR).c_str()),
        0);
    const Reply objects = host->send(ECM_GETOBJECT);
    const qlong util = classId(objects, "Util");
    ASSERT_NE(util, 0);
    // "class org.example.Util" is found under org\example::Util.
    const qlong holder = host->createObject(util);
    const Reply made = host->callMethod(holder, methodId(util, "$make"), {});
    ASSERT_TRUE(made.hasResult);
    EXPECT_EQ(made.result.type, 38);
    const qlong returned = made.result.number;
    ASSERT_NE(host->object(returned), nullptr);
    EXPECT_EQ(host->object(returned)->compId, util);
    EXPECT_EQ(host->callMethod(returned, methodId(util, "$hello"), {}).result.text, "hello");
}

// The class files of the Util test class go into the host's javacode
// folder, so that the class cache offers them beside the default classes.
void unpackUtil(const std::string& folder)
{
    const std::string javacode = folder + "java/javacode";
    ASSERT_EQ(
        std::system(("mkdir -p " + javacode + " && cd " + javacode + " && " VX_JAR_TOOL " xf " VX_UTIL_JAR).c_str()),
        0);
}

// $javareturnsnative: 1 gives values, 0 objects, 2 what the library's
// preference says, which the host gives at each call (component slots 40
// and 160).
TEST_F(Nasset, ReturnsNativeFollowsTheModeAndTheLibraryPreference)
{
    unpackUtil(folder);
    const Reply objects = host->send(ECM_GETOBJECT);
    const qlong util = classId(objects, "Util");
    const qlong date = classId(objects, "Date");
    ASSERT_NE(util, 0);
    ASSERT_NE(date, 0);
    const qlong holder = host->createObject(util);
    const struct {
        qlong mode;
        bool preference;
        bool object;
    } cases[] = {
        { 2, true, false },
        { 2, false, true },
        { 1, false, false },
        { 0, true, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.mode) + (test.preference ? " true" : " false"));
        host->setJavaReturnsNative(test.preference);
        host->setProperty(holder, 2, Argument::ofInteger(test.mode));
        host->clearEvents();
        const Reply made = host->callMethod(holder, methodId(util, "$when"), {});
        ASSERT_TRUE(made.hasResult);
        bool asked = false;
        for (const auto& event : host->eventsOfKind("call"))
            asked = asked || event.text == "setHostObjectField";
        EXPECT_TRUE(asked);
        if (!test.object) {
            EXPECT_EQ(made.result.type, 23);
            EXPECT_EQ(made.result.text, "Jan 2 00");
            continue;
        }
        ASSERT_EQ(made.result.type, 38);
        const qlong returned = made.result.number;
        ASSERT_NE(host->object(returned), nullptr);
        EXPECT_EQ(host->object(returned)->compId, date);
        // The new instance follows the preference too: an int as a value.
        host->setJavaReturnsNative(true);
        EXPECT_EQ(host->callMethod(returned, methodId(date, "$getYear"), {}).result.text, "100");
    }
    host->setJavaReturnsNative(true);
}

// A method returning a primitive, or an array of them, gives a value in
// every mode; other results follow the mode.
TEST_F(Nasset, PrimitiveResultsAreValuesInEveryMode)
{
    unpackUtil(folder);
    const Reply objects = host->send(ECM_GETOBJECT);
    const qlong util = classId(objects, "Util");
    ASSERT_NE(util, 0);
    const qlong holder = host->createObject(util);
    const struct {
        qlong mode;
        const char* method;
        qlong type; // of the result: 38 an object reference
        const char* text;
    } cases[] = {
        { 0, "$seven", 26, "7" },
        { 1, "$seven", 26, "7" },
        { 0, "$when", 38, nullptr },
        { 1, "$name", 21, "util" },
        { 0, "$numbers", 29, nullptr },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.mode) + " " + test.method);
        host->setProperty(holder, 2, Argument::ofInteger(test.mode));
        const Reply made = host->callMethod(holder, methodId(util, test.method), {});
        ASSERT_TRUE(made.hasResult);
        EXPECT_EQ(made.result.type, test.type) << made.result.text;
        if (test.text) {
            EXPECT_EQ(made.result.text, test.text);
        }
        if (test.type == 29) {
            ASSERT_EQ(made.result.rows.size(), 2u);
            EXPECT_EQ(made.result.rows[0][0], "4");
            EXPECT_EQ(made.result.rows[1][0], "5");
        }
    }
}

// Arrays of strings, wrapped numbers and dates come back as lists of
// values when values are asked for, and as lists of instances otherwise.
TEST_F(Nasset, ArraysOfObjectsWithValuesAreListsOfValues)
{
    unpackUtil(folder);
    const Reply objects = host->send(ECM_GETOBJECT);
    const qlong util = classId(objects, "Util");
    const qlong dateClass = classId(objects, "Date");
    ASSERT_NE(util, 0);
    ASSERT_NE(dateClass, 0);
    const qlong holder = host->createObject(util);
    const struct {
        qlong mode;
        const char* method;
        std::vector<std::string> values; // empty: instances
    } cases[] = {
        { 1, "$words", { "one", "two" } },
        { 2, "$words", { "one", "two" } },
        { 1, "$counts", { "8", "9" } },
        { 1, "$days", { "Jan 2 00", "Jan 3 04" } },
        { 0, "$days", {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.mode) + " " + test.method);
        host->setProperty(holder, 2, Argument::ofInteger(test.mode));
        host->clearEvents();
        const Reply made = host->callMethod(holder, methodId(util, test.method), {});
        ASSERT_TRUE(made.hasResult);
        ASSERT_EQ(made.result.type, 29) << made.result.text;
        ASSERT_EQ(made.result.rows.size(), 2u);
        EXPECT_TRUE(host->eventsOfKind("error").empty());
        if (!test.values.empty()) {
            for (size_t i = 0; i < test.values.size(); ++i)
                EXPECT_EQ(made.result.rows[i][0].substr(0, test.values[i].size()), test.values[i]);
            continue;
        }
        // The elements are the two newest objects of the host, Dates.
        const qlong second = host->newObjectKey() - 1;
        ASSERT_NE(host->object(second), nullptr);
        EXPECT_EQ(host->object(second)->compId, dateClass);
    }
}

// An object reference chooses the overload declared for its object's own
// class, and a list the one declared for its elements' type. (This host's
// lists keep no object references, so a list of Dates is not given here.)
TEST_F(Nasset, OverloadsAreChosenByTheClassOfAnObjectAndTheElementsOfAList)
{
    unpackUtil(folder);
    const Reply objects = host->send(ECM_GETOBJECT);
    const qlong util = classId(objects, "Util");
    const qlong dateClass = classId(objects, "Date");
    ASSERT_NE(util, 0);
    ASSERT_NE(dateClass, 0);
    std::vector<qlong> days;
    for (const char* text : { "2024-03-05", "2024-03-06" }) {
        Argument date;
        date.kind = Argument::Kind::Date;
        date.text = text;
        days.push_back(host->createObject(dateClass));
        ASSERT_EQ(host->callMethod(days.back(), methodId(dateClass, "$createfromvimoxdate"), { date }).answer, 1);
    }
    const qlong holder = host->createObject(util);
    const qlong take = methodId(util, "$take");
    const qlong takeAll = methodId(util, "$takeAll");
    ASSERT_NE(take, 0);
    ASSERT_NE(takeAll, 0);
    const struct {
        const char* name;
        qlong method;
        Argument argument;
        const char* answer;
    } cases[] = {
        { "a reference to a Date", take, Argument::ofObject(days[0]), "date" },
        { "a text", take, Argument::ofText("ab"), "text" },
        { "a list of texts", takeAll, Argument::ofList({ { "word", 21 } }, { { "a" }, { "b" }, { "c" } }), "3 texts" },
        { "a list of integers", takeAll, Argument::ofList({ { "n", 26 } }, { { "1" } }), "1 numbers" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        host->clearEvents();
        const Reply reply = host->callMethod(holder, test.method, { test.argument });
        EXPECT_EQ(reply.result.text, test.answer);
        EXPECT_TRUE(host->eventsOfKind("error").empty()) << host->eventsOfKind("error").front().text;
    }
}

// A constructor that throws reports the VM's own text of the exception.
TEST_F(Nasset, AConstructorThatThrowsReportsTheVMsText)
{
    unpackUtil(folder);
    const qlong util = classId(host->send(ECM_GETOBJECT), "Util");
    ASSERT_NE(util, 0);
    const qlong key = host->createObject(util);
    host->clearEvents();
    EXPECT_EQ(
        host->callMethod(key, methodId(util, "$createobject{2}"), { Argument::ofText("no util") }).result.text, "-111");
    const auto errors = host->eventsOfKind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, -111);
    EXPECT_EQ(errors[0].text, "java.lang.IllegalStateException: no util");
}

// $createfromvimoxdate makes the Date of a host date, with its time when
// the date has one.
TEST_F(Nasset, CreateFromVimoxDate)
{
    const qlong date = classId(host->send(ECM_GETOBJECT), "Date");
    ASSERT_NE(date, 0);
    const qlong fromDate = methodId(date, "$createfromvimoxdate");
    ASSERT_NE(fromDate, 0);
    const struct {
        const char* value;
        const char* getter;
        const char* expected;
    } cases[] = {
        { "2024-03-05", "$getYear", "124" },
        { "2024-03-05", "$getMonth", "2" },
        { "2024-03-05", "$getDate", "5" },
        { "2024-03-05", "$getHours", "0" },
        { "2024-03-05 14:30:15", "$getHours", "14" },
        { "2024-03-05 14:30:15", "$getMinutes", "30" },
        { "2024-03-05 14:30:15", "$getSeconds", "15" },
    };
    for (const auto& test : cases) {
        const qlong key = host->createObject(date);
        Argument value;
        value.kind = Argument::Kind::Date;
        value.text = test.value;
        EXPECT_EQ(host->callMethod(key, fromDate, { value }).answer, 1) << test.value;
        EXPECT_EQ(host->callMethod(key, methodId(date, test.getter), {}).result.text, test.expected)
            << test.value << " " << test.getter;
    }
}

TEST_F(Nasset, AddClassAnswersItsCodes)
{
    host->send(ECM_GETOBJECT);
    EXPECT_EQ(addClass({ Argument::ofText("2"), Argument::ofText("A.class") }).result.text, "-59");
    EXPECT_EQ(addClass({ Argument::ofInteger(2), Argument::ofText("A.class"), Argument::ofText(folder + "none") })
                  .result.text,
        "-57");
    EXPECT_EQ(
        addClass({ Argument::ofInteger(2), Argument::ofText("A.class"), Argument::ofText(folder) }).result.text, "-58");
}

TEST_F(Nasset, ResetClassCacheLeavesNoFile)
{
    host->send(ECM_GETOBJECT);
    host->unload();
    ASSERT_TRUE(fileExists(cacheFile()));
    loadNasset();
    host->send(ECM_GETOBJECT);
    EXPECT_EQ(host->send(ECM_METHODCALL, 0, 0, 2001).result.text, "1");
    EXPECT_FALSE(fileExists(cacheFile()));
    host->unload();
    EXPECT_FALSE(fileExists(cacheFile()));
}

} // namespace
