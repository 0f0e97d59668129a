// The vocabulary, the object holders and the node objects, through the
// runtime stand-in.

#include "quenrow_host.h"
#include "quenrow_ids.h"

#include <memory>

namespace quenrow_test {
namespace {

using quenrow::kDocument;
using quenrow::kElement;

class QuenrowEntry : public QuenrowHost { };

TEST_F(QuenrowEntry, AnnouncesItsVocabulary)
{
    EXPECT_EQ(connectAnswer, 525);
    EXPECT_EQ(host.send(ECM_GETVERSION).answer, 0x10002);
    EXPECT_EQ(host.send(ECM_CONSTPREFIX).result.text, "kXML");
    EXPECT_EQ(host.send(ECM_GETCOMPLIBINFO).result.text, "quenrow");

    const Reply objects = host.send(ECM_GETOBJECT);
    // The classes run from 3000 to 3016, which makes 17 ids. 3014 and 3016 are kept out of this
    // list, leaving 15, yet both answer for their methods below.
    ASSERT_EQ(objects.result.rows.size(), 15u);
    EXPECT_NE(objects.result.rows[0][1].find("XML Content Model"), std::string::npos);
    EXPECT_NE(objects.result.rows[1][1].find("DOM Document"), std::string::npos);
    for (const auto& row : objects.result.rows) {
        EXPECT_NE(row[0], "3014");
        EXPECT_NE(row[0], "3016");
    }

    // The counts take in the shared node methods: 3000 has 30 of its own, 8 that read and 7 that
    // change children, 45 in all. A method added to a shared group therefore changes several
    // counts here, and the id lists of the next test with them.
    const std::map<qlong, size_t> methods = { { 3000, 45 }, { 3004, 35 }, { 3008, 9 }, { 3007, 8 }, { 3009, 8 },
        { 3002, 10 }, { 3013, 7 }, { 3014, 8 }, { 3016, 6 } };
    for (const auto& [classId, count] : methods)
        EXPECT_EQ(host.send(ECM_GETMETHODNAME, 0, 0, 0, {}, classId).result.rows.size(), count) << classId;
    EXPECT_EQ(host.send(ECM_GETPROPNAME, 0, 0, 0, {}, 3000).result.rows.size(), 10u);
    EXPECT_EQ(host.send(ECM_GETCONSTNAME).result.rows.size(), 20u);
}

// The ids each class announces, in the order it announces them: the node
// methods shared by several classes are announced after a class's own,
// except by text nodes, whose $splittext follows them.
TEST_F(QuenrowEntry, EachClassAnnouncesItsMethodsAndPropertiesInOrder)
{
    // The node classes, 3000 to 3011, announce either both groups or the reading one alone; the
    // classes from 3012 on announce neither. For text nodes, 3008, the expected ids end in "3914
    // 5700", their own method coming last.
    const std::string reading = "3904 3905 3908 3909 3910 3911 3913 3914";
    const std::string changing = "3900 3901 3902 3903 3906 3907 3912";
    const std::string node = "3800 3801 3802 3803 3804";
    struct Case {
        qlong classId;
        std::string methods;
        std::string properties;
    };
    // An id can belong to several classes: 4112 is announced by 3000, 3004, 3014 and 3016. The gap
    // after 4910 in 3004 is expected too: elements answer 4911 and 4912 without announcing them,
    // as CdataSectionsSplitAroundTheEndMarker shows.
    const Case cases[] = {
        { 3000,
            "4100 4101 4102 4103 4104 4105 4106 4107 4109 4110 4111 4112 4113 4114 4115 4116 4117 4118 4119 4120 "
            "4121 4122 4123 4124 4125 4128 4129 4130 4131 4132 "
                + reading + " " + changing,
            "4000 4001 4002 4003 4004 " + node },
        { 3001, reading + " " + changing, node },
        { 3002, "4500 4501 " + reading, "4400 4401 4402 4403 " + node },
        { 3003, reading + " " + changing, node },
        { 3004,
            "4900 4901 4902 4903 4904 4905 4906 4907 4908 4909 4910 4112 4913 4914 4915 4916 4917 4918 4919 4920 "
                + reading + " " + changing,
            "4800 4001 " + node },
        { 3005, reading + " " + changing, "5000 5001 5002 5003 " + node },
        { 3006, reading, "5200 5201 " + node },
        { 3007, reading, "5600 " + node },
        { 3008, reading + " 5700", "5600 " + node },
        { 3009, reading, "5600 " + node },
        { 3010, reading + " " + changing, "6000 6001 6002 " + node },
        { 3011, reading, "6200 6201 " + node },
        { 3012, "6500", "6400" },
        { 3013, "6700 6701 6702 6703 6704 6705 6706", "6600" },
        { 3014, "6800 6801 6802 6803 6804 6805 4110 4112", "" },
        { 3015, "3700 3701 3702 3703 3704 3705 3706 3707", "3600" },
        { 3016, "6800 6803 6804 4110 4112 6806", "" },
    };
    // The ids are joined in the order of the answer, so a method that moves fails the comparison
    // just as a missing one does.
    auto ids = [&](qulong message, qlong classId) {
        std::string text;
        for (const auto& row : host.send(message, 0, 0, 0, {}, classId).result.rows)
            text += (text.empty() ? "" : " ") + row[0];
        return text;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(ECM_GETMETHODNAME, c.classId), c.methods) << c.classId;
        EXPECT_EQ(ids(ECM_GETPROPNAME, c.classId), c.properties) << c.classId;
    }
    EXPECT_EQ(ids(ECM_GETSTATICOBJECT, 0), "3500 3501 3502 3503 3504");
}

// Methods and properties a class answers without announcing them.
TEST_F(QuenrowEntry, UnannouncedRowsStillAnswer)
{
    // A processing instruction takes a child change it does not announce:
    // the library refuses it with a hierarchy error, in parameter 2.
    const qlong doc = make(kDocument);
    const qlong pi
        = call(doc, 4105, { Argument::ofText("t"), Argument::ofText("d"), Argument::ofText("") }).result.number;
    const qlong text = call(doc, 4102, { Argument::ofText("x"), Argument::ofText("") }).result.number;
    // Both objects must exist, or the refusal below could come from a missing object rather than
    // from the library.
    ASSERT_NE(pi, 0);
    ASSERT_NE(text, 0);
    const Reply appended = call(pi, 3903, { Argument::ofObject(text), Argument::ofText("") });
    EXPECT_EQ(appended.result.number, 0);
    EXPECT_FALSE(appended.changed.at(2).text.empty());
    // A comment answers $splittext with its error.
    const qlong comment = call(doc, 4103, { Argument::ofText("c"), Argument::ofText("") }).result.number;
    const Reply split = call(comment, 5700, { Argument::ofInteger(0), Argument::ofText("") });
    EXPECT_FALSE(split.changed.at(2).text.empty());
    // $outputencoding is answered by every node, announced or not.
    EXPECT_EQ(host.setProperty(text, 4001, Argument::ofInteger(3)).answer, 1);
    EXPECT_EQ(host.getProperty(text, 4001).result.number, 3);
    EXPECT_EQ(host.setProperty(text, 4001, Argument::ofInteger(5)).answer, 0);
    // The validating document answers 6808 as it does 6806.
    const qlong validating = make(3016);
    const Reply announced = call(validating, 6806, { Argument::ofList({}, {}) });
    const Reply hidden = call(validating, 6808, { Argument::ofList({}, {}) });
    EXPECT_EQ(hidden.result.number, 1);
    ASSERT_EQ(announced.changed.count(1), 1u);
    ASSERT_EQ(hidden.changed.count(1), 1u);
    EXPECT_EQ(hidden.changed.at(1).text, announced.changed.at(1).text);
    // A document answers the query result methods.
    EXPECT_EQ(call(doc, 4127).result.number, 0);
}

TEST_F(QuenrowEntry, CopiedInstanceKeepsTheObjectUntilTheLastHolderGoes)
{
    const qlong a = make(kDocument);
    ASSERT_NE(a, 0);
    // Parent 0 puts the element directly into the document, which numbers it 1. The child added
    // under 1 through the copied object then gets 2, which shows that the copy works on the same
    // tree.
    call(a, 4118, { Argument::ofInteger(0), Argument::ofText("root"), Argument::ofText("") });
    const qlong b = host.newObjectKey();
    // lParam points to the source and destination keys, on the heap above
    // 4 GiB.
    const auto keys = std::make_unique<qlong[]>(2);
    keys[0] = a;
    keys[1] = b;
    // An address that fits in 32 bits would not show whether lParam passes through at full width,
    // so the test stops if the heap gives one.
    ASSERT_GT(reinterpret_cast<uintptr_t>(keys.get()), uintptr_t { 0xFFFFFFFF });
    host.send(ECM_COPYINSTANCE, 0, reinterpret_cast<intptr_t>(keys.get()), 0, {}, kDocument);
    host.send(ECM_OBJDESTRUCT, 1, a, 0, {}, kDocument);
    // B still holds the document that A built.
    EXPECT_EQ(
        call(b, 4118, { Argument::ofInteger(1), Argument::ofText("child"), Argument::ofText("") }).result.text, "2");
    // Destructing with wParam other than 1 keeps the holder.
    EXPECT_EQ(host.send(ECM_OBJDESTRUCT, 0, b, 0, {}, kDocument).answer, 1);
    EXPECT_EQ(call(b, 4122, { Argument::ofInteger(2) }).hasResult, true);
    host.send(ECM_OBJDESTRUCT, 1, b, 0, {}, kDocument);
    // Gone: the method finds no holder and is taken as a static call.
    EXPECT_EQ(call(b, 4116).answer, 0);
}

// Every parameter name the method tables give is a plain name: none keeps
// a bracket or other mark of the syntax it was written in.
TEST_F(QuenrowEntry, ParameterNamesArePlainNames)
{
    std::vector<RawReply> tables;
    for (qlong classId = kDocument; classId <= quenrow::kValidatingDocument; ++classId) {
        const qlong key = make(classId);
        ASSERT_NE(key, 0) << classId;
        tables.push_back(raw(key, 0, {}, ECM_GETMETHODNAME));
    }
    tables.push_back(raw(0, 0, {}, ECM_GETSTATICOBJECT));
    // Counted so that the last check fails when the tables come back empty; the loops alone would
    // pass without having seen a single name.
    size_t names = 0;
    for (const RawReply& table : tables) {
        for (const auto& [where, parameters] : table.cells) {
            const qlong row = std::get<1>(where);
            for (const auto& parameter : parameters) {
                ASSERT_FALSE(parameter.empty());
                // What follows a colon is left off: "abc:def" is checked as "abc". With no colon,
                // find gives npos and substr takes the whole text.
                const std::string name = parameter[0].substr(0, parameter[0].find(':'));
                EXPECT_FALSE(name.empty()) << parameter[0];
                EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                    std::string::npos)
                    << "method row " << row << ": " << parameter[0];
                ++names;
            }
        }
    }
    // Every class's tables and the static functions were read.
    EXPECT_GT(names, 100u);
}

// These tests use raw a good deal, where a parameter is a Val: ref() is one to be filled, which is
// how error texts come back, and obj() passes an object by its key. Keys name objects, not nodes,
// so two keys can stand for one node.
class QuenrowNodes : public QuenrowHost {
protected:
    // A document with root <a> holding text "abc"; answers the document key.
    qlong documentWithText(const std::string& text = "abc")
    {
        // The document numbers its nodes as they are made: the element is 1, which the next call
        // names as the parent, and the text is 2. Tests can fetch either through 4122 by that id.
        const qlong doc = make(kDocument);
        call(doc, 4118, { Argument::ofInteger(0), Argument::ofText("a"), Argument::ofText("") });
        call(doc, 4119, { Argument::ofInteger(1), Argument::ofText(text), Argument::ofText("") });
        return doc;
    }
    qlong child(qlong doc, qlong id) { return call(doc, 4122, { Argument::ofInteger(id) }).result.number; }
    std::string textOf(qlong key) { return host.getProperty(key, 5600).result.text; }
};

TEST_F(QuenrowNodes, NodeOutlivesItsDocumentObjectAndItemsAreDistinctObjects)
{
    const qlong doc = documentWithText();
    const qlong root = raw(doc, 4114, {}).result.number;
    ASSERT_NE(root, 0);
    // The root object is used after its document object is gone, so it must keep the underlying
    // document alive by itself.
    destroy(doc);
    EXPECT_EQ(host.getProperty(root, 4800).result.text, "a");
    EXPECT_EQ(host.getProperty(root, 3800).result.text, "3004");
    const qlong list = raw(root, 3912, { Val::ref() }).result.number;
    ASSERT_NE(list, 0);
    EXPECT_EQ(host.getProperty(list, 6400).result.text, "1");
    // The same item asked for twice gives two objects with keys of their own. A text set through
    // one is read through the other, so both hold the same node and neither is a copy.
    const qlong first = raw(list, 6500, { Val::num(0) }).result.number;
    const qlong second = raw(list, 6500, { Val::num(0) }).result.number;
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(host.setProperty(first, 5600, Argument::ofText("changed")).answer);
    EXPECT_EQ(textOf(second), "changed");
    EXPECT_EQ(host.getProperty(first, 3800).result.text, "3008");
    // The list has one item, so 1 is just past the end and -1 just before the start; both give a
    // null object.
    EXPECT_FALSE(raw(list, 6500, { Val::num(1) }).result.number);
    EXPECT_FALSE(raw(list, 6500, { Val::num(-1) }).result.number);
    // A node list answers no $nodetype.
    EXPECT_EQ(host.getProperty(list, 3800).answer, 0);
}

// A list of children stays live: items asked for in any order, and again
// after children were removed, put back and inserted, are the children
// then at those places.
TEST_F(QuenrowNodes, ChildNodesItemsFollowChangesOfTheChildren)
{
    const qlong doc = make(kDocument);
    // A document object starts with validation on, and this XML names no document type. The
    // property has to be set before the load, since it governs the parse.
    host.setProperty(doc, 4000, Argument::ofInteger(0));
    raw(doc, 4110, { Val::bin("<r><a/><b/><c/><d/></r>"), Val::ref() });
    const qlong root = raw(doc, 4114, {}).result.number;
    ASSERT_NE(root, 0);
    // Two lists over the same children. This one is read before and after each change, so a place
    // it remembered would go stale; the other is read for the first time after b was removed.
    const qlong list = raw(root, 3912, { Val::ref() }).result.number;
    const qlong other = raw(root, 3912, { Val::ref() }).result.number;
    // A missing item shows as "-", so a string of names also tells where the list ends.
    auto item = [&](qlong from, qlong index) {
        const qlong key = raw(from, 6500, { Val::num(index) }).result.number;
        return key ? host.getProperty(key, 4800).result.text : std::string("-");
    };
    auto items = [&](qlong from, const std::vector<qlong>& indexes) {
        std::string names;
        for (const qlong index : indexes)
            names += item(from, index);
        return names;
    };
    // The indexes run forward past the end and then jump back: 0 to 4 give a, b, c, d and nothing,
    // then 2, 3, 0, 1 give c, d, a, b.
    EXPECT_EQ(items(list, { 0, 1, 2, 3, 4, 2, 3, 0, 1 }), "abcd-cdab");
    const qlong b = raw(list, 6500, { Val::num(1) }).result.number;
    const qlong c = raw(list, 6500, { Val::num(2) }).result.number;
    EXPECT_EQ(items(list, { 2 }), "c");
    ASSERT_TRUE(raw(root, 3902, { Val::obj(b), Val::ref() }).answer);
    EXPECT_EQ(items(list, { 2, 3, 1, 0 }), "d-ca");
    EXPECT_EQ(items(other, { 2, 1 }), "dc");
    ASSERT_TRUE(raw(root, 3903, { Val::obj(b), Val::ref() }).answer);
    // b was put back at the end, so the children are a, c, d, b: index 3 is b and 2 is d.
    EXPECT_EQ(items(list, { 3, 2, 3 }), "bdb");
    // b is still in the tree when it is inserted before c. It has to move, not appear twice: the
    // children are a, b, c, d again and the length stays 4.
    ASSERT_TRUE(raw(root, 3900, { Val::obj(b), Val::obj(c), Val::ref() }).answer);
    EXPECT_EQ(items(list, { 1, 2, 3, 4 }), "bcd-");
    EXPECT_EQ(host.getProperty(list, 6400).result.text, "4");
}

// Can-assign answers by property and by the object's state: $prefix only
// when the object holds a node; the other assignable properties whatever
// the object holds; read-only ones and ids the class lacks never.
TEST_F(QuenrowNodes, CanAssignFollowsThePropertyAndTheObjectsNode)
{
    const qlong doc = documentWithText();
    const qlong root = raw(doc, 4114, {}).result.number;
    ASSERT_NE(root, 0);
    const qlong text = child(doc, 1);
    ASSERT_NE(text, 0);
    // Objects made by class id instead of by a document hold no node. They give the cases in which
    // $prefix is refused while other properties stay assignable.
    const qlong bareElement = make(kElement);
    const qlong bareText = make(quenrow::kText);
    const qlong bareAttribute = make(quenrow::kAttribute);
    const qlong list = make(quenrow::kNodeList);
    const qlong typeDocument = make(quenrow::kDocTypeDocument);
    struct Case {
        const char* what;
        qlong key;
        qlong property;
        qlong answer;
    };
    // The last value is the answer expected, 1 for assignable. The two lines for bareElement show
    // the difference: $prefix is refused for want of a node, while $outputencoding is accepted.
    // For a node list and a document-type document, $outputencoding is refused because those
    // classes have no such property.
    const Case cases[] = {
        { "$prefix of an element", root, 3803, 1 },
        { "$prefix of a text node", text, 3803, 1 },
        { "$prefix of a document", doc, 3803, 1 },
        { "$prefix without a node", bareElement, 3803, 0 },
        { "$prefix of a text object without a node", bareText, 3803, 0 },
        { "$prefix of a node list", list, 3803, 0 },
        { "$nodetype", root, 3800, 0 },
        { "$nodename", root, 3801, 0 },
        { "$localname", root, 3804, 0 },
        { "$tagname", root, 4800, 0 },
        { "$outputencoding", root, 4001, 1 },
        { "$outputencoding without a node", bareElement, 4001, 1 },
        { "$textdata without a node", bareText, 5600, 1 },
        { "$attvalue without a node", bareAttribute, 5002, 1 },
        { "$attname", bareAttribute, 5000, 0 },
        { "$parservalidates", doc, 4000, 1 },
        { "$length of a node list", list, 6400, 0 },
        { "$outputencoding of a node list", list, 4001, 0 },
        { "$outputencoding of a document-type document", typeDocument, 4001, 0 },
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.key, 0) << c.what;
        EXPECT_EQ(raw(c.key, c.property, {}, ECM_CANASSIGNPROPERTY).answer, c.answer) << c.what;
    }
    // What can-assign refuses, set refuses too.
    EXPECT_EQ(host.setProperty(bareElement, 3803, Argument::ofText("p")).answer, 0);
}

TEST_F(QuenrowNodes, OutputEncodingRefusesValuesOutsideItsRange)
{
    const qlong doc = make(kDocument);
    EXPECT_EQ(host.setProperty(doc, 4001, Argument::ofInteger(4)).answer, 1);
    EXPECT_EQ(host.setProperty(doc, 4001, Argument::ofInteger(5)).answer, 0);
    EXPECT_EQ(host.getProperty(doc, 4001).result.text, "4");
    EXPECT_EQ(host.getProperty(doc, 4000).result.text, "1");
    EXPECT_EQ(host.getProperty(doc, 4002).result.text, "1");
    EXPECT_EQ(host.getProperty(doc, 4003).result.text, "0");
    EXPECT_EQ(host.getProperty(doc, 4004).result.text, "0");
}

TEST_F(QuenrowNodes, StructuralMethodsReportMissingObjectsAndLibraryErrors)
{
    const qlong doc = documentWithText();
    const qlong root = raw(doc, 4114, {}).result.number;
    const qlong made = raw(doc, 4100, { Val::str("b"), Val::ref() }).result.number;
    RawReply r = raw(root, 3900, { Val::obj(made), Val::ref(), Val::ref() });
    // Parameter 2 is present but holds no object.
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(3).text, "Must specify an object in parameter 2");

    const qlong other = make(kDocument);
    // This element belongs to a second document. It would have to be imported with 4128 before it
    // could go under root, as ObjectsWithoutANodeAndImportedCopies does.
    const qlong foreign = raw(other, 4100, { Val::str("x"), Val::ref() }).result.number;
    r = raw(root, 3903, { Val::obj(foreign), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed[2].text, "WRONG_DOCUMENT_ERR exception: cannot use nodes from two different documents");

    // The element that could not be inserted above is appended now, so the failed calls left both
    // it and root usable. On success the error text is empty.
    r = raw(root, 3903, { Val::obj(made), Val::ref() });
    EXPECT_EQ(r.result.number, 1);
    EXPECT_EQ(r.changed[2].text, "");
    EXPECT_EQ(raw(made, 3905, {}).result.number != 0, true);
    const qlong parentOfDoc = raw(doc, 3905, {}).result.number;
    EXPECT_EQ(parentOfDoc, 0);
}

// A node put under itself (appended, inserted or swapped in) is refused
// with the hierarchy error and nothing moves; a fragment appended to itself
// is refused at once.
TEST_F(QuenrowNodes, ANodeIsNeverPutUnderItself)
{
    const std::string hierarchy
        = "HIERARCHY_REQUEST_ERR exception: the request would result in an invalid node hierarchy";
    struct Case {
        const char* what;
        qlong method;
        bool onRoot; // on the document's root, else on an element outside any tree
    };
    const Case cases[] = {
        { "append the root to itself", 3903, true },
        { "insert the root before its child", 3900, true },
        { "replace the root's child by the root", 3901, true },
        { "append a loose element to itself", 3903, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qlong doc = documentWithText();
        const qlong root = raw(doc, 4114, {}).result.number;
        const qlong node = c.onRoot ? root : raw(doc, 4100, { Val::str("b"), Val::ref() }).result.number;
        // The text k makes sure that the loose element has a child as well. The root then has two
        // children, abc and k, and the loose element one; the lengths checked at the end of the
        // loop rest on that.
        const qlong kid = raw(doc, 4102, { Val::str("k"), Val::ref() }).result.number;
        ASSERT_EQ(raw(node, 3903, { Val::obj(kid), Val::ref() }).result.number, 1);
        const qlong textChild = raw(node, 3906, {}).result.number;
        // Append takes the node and the error text; insert and replace also take the child they
        // refer to, here the node's first. That is why the error is read from parameter 2 or from
        // parameter 3.
        const std::vector<Val> arguments = c.method == 3903
            ? std::vector<Val> { Val::obj(node), Val::ref() }
            : std::vector<Val> { Val::obj(node), Val::obj(textChild), Val::ref() };
        const RawReply r = raw(node, c.method, arguments);
        EXPECT_EQ(r.result.type, kFftInteger);
        EXPECT_EQ(r.result.number, 0);
        EXPECT_EQ(r.changed.at(c.method == 3903 ? 2 : 3).text, hierarchy);
        // Nothing moved: the node keeps its parent and its one child.
        const qlong parent = raw(node, 3905, {}).result.number;
        if (c.onRoot) {
            ASSERT_NE(parent, 0);
            EXPECT_EQ(host.getProperty(parent, 3800).result.text, "3000");
            EXPECT_NE(raw(doc, 3906, {}).result.number, 0);
        } else {
            EXPECT_EQ(parent, 0);
        }
        const qlong list = raw(node, 3912, { Val::ref() }).result.number;
        EXPECT_EQ(host.getProperty(list, 6400).result.text, c.onRoot ? "2" : "1");
    }

    // A fragment with a child, appended to itself, and one appended into
    // its own child.
    const qlong doc = make(kDocument);
    const qlong fragment = raw(doc, 4101, { Val::ref() }).result.number;
    ASSERT_NE(fragment, 0);
    const qlong x = raw(doc, 4100, { Val::str("x"), Val::ref() }).result.number;
    ASSERT_EQ(raw(fragment, 3903, { Val::obj(x), Val::ref() }).result.number, 1);
    RawReply r = raw(fragment, 3903, { Val::obj(fragment), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, hierarchy);
    // What DOM inserts for a fragment is its children, so this call would put x under x. It must
    // fail before x has left the fragment, as the length of 1 below shows.
    r = raw(x, 3903, { Val::obj(fragment), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, hierarchy);
    EXPECT_EQ(host.getProperty(raw(fragment, 3912, { Val::ref() }).result.number, 6400).result.text, "1");
}

// An element object that holds no element answers each method with the
// error text and its own kind of result: an integer 0, a null object, or
// nothing for the attribute values.
TEST_F(QuenrowNodes, MethodsOfAnElementObjectWithoutAnElementKeepTheirResultType)
{
    const qlong bare = make(kElement);
    // errorParameter counts from 1 and is the last parameter of each call. In cases such as 4904,
    // parameter 1 holds no object either, yet the missing element is what must be reported, so
    // that check has to come before those of the arguments.
    struct Case {
        qlong method;
        std::vector<Val> arguments;
        int errorParameter;
        qlong resultType; // 0: no result
    };
    const Case cases[] = {
        { 4900, { Val::str("k"), Val::ref() }, 2, 0 },
        { 4901, { Val::str("k"), Val::str("v"), Val::ref() }, 3, kFftInteger },
        { 4902, { Val::str("k"), Val::ref() }, 2, kFftInteger },
        { 4903, { Val::str("k"), Val::ref() }, 2, kFftObjectReference },
        { 4904, { Val::ref(), Val::ref() }, 2, kFftObjectReference },
        { 4905, { Val::ref(), Val::ref() }, 2, kFftInteger },
        { 4906, { Val::ref() }, 1, kFftInteger },
        { 4907, { Val::ref() }, 1, kFftObjectReference },
        { 4908, { Val::str("k"), Val::ref() }, 2, kFftObjectReference },
        { 4909, { Val::ref(), Val::ref() }, 2, kFftInteger },
        { 4910, { Val::str("t"), Val::ref() }, 2, kFftInteger },
        { 4911, { Val::ref(), Val::ref() }, 2, kFftInteger },
        { 4912, { Val::str("t"), Val::ref() }, 2, kFftInteger },
        { 4913, { Val::str(""), Val::str("k"), Val::ref() }, 3, 0 },
        { 4914, { Val::str(""), Val::str("k"), Val::str("v"), Val::ref() }, 4, kFftInteger },
        { 4915, { Val::str(""), Val::str("k"), Val::ref() }, 3, kFftInteger },
        { 4916, { Val::str(""), Val::str("k"), Val::ref() }, 3, kFftObjectReference },
        { 4917, { Val::ref(), Val::ref() }, 2, kFftObjectReference },
        { 4918, { Val::str(""), Val::str("k"), Val::ref() }, 3, kFftObjectReference },
        { 4919, { Val::str("k"), Val::ref() }, 2, kFftInteger },
        { 4920, { Val::str(""), Val::str("k"), Val::ref() }, 3, kFftInteger },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const RawReply r = raw(bare, c.method, c.arguments);
        EXPECT_EQ(r.changed.at(c.errorParameter).text, "No XML element");
        EXPECT_EQ(r.hasResult, c.resultType != 0);
        if (c.resultType != 0) {
            EXPECT_EQ(r.result.type, c.resultType);
            EXPECT_EQ(r.result.number, 0);
        }
    }
}

TEST_F(QuenrowNodes, SplitTextAtTheEdgesAndBeyond)
{
    struct Case {
        qlong offset;
        std::string left, right;
        bool ok;
    };
    // The valid offsets include the length itself. For abc, 0 leaves the node empty and gives abc,
    // 3 leaves abc and gives an empty text, and 4 fails with abc untouched.
    for (const Case& c : { Case { 0, "", "abc", true }, Case { 3, "abc", "", true }, Case { 4, "abc", "", false } }) {
        const qlong doc = documentWithText();
        const qlong text = raw(doc, 4122, { Val::num(2) }).result.number;
        // The split node keeps the part before the offset, and the result is a new node with the
        // rest. Splitting changes the tree, which is why each case builds its own document.
        RawReply r = raw(text, 5700, { Val::num(c.offset), Val::ref() });
        EXPECT_EQ(textOf(text), c.left) << c.offset;
        if (c.ok) {
            ASSERT_NE(r.result.number, 0) << c.offset;
            EXPECT_EQ(textOf(r.result.number), c.right);
        } else {
            EXPECT_EQ(r.result.number, 0);
            EXPECT_EQ(r.changed[2].text, "INDEX_SIZE_ERR exception: the specified offset is outside the valid range");
        }
    }
    const qlong doc = make(kDocument);
    const qlong comment = raw(doc, 4103, { Val::str("c"), Val::ref() }).result.number;
    EXPECT_EQ(
        raw(comment, 5700, { Val::num(0), Val::ref() }).changed[2].text, "$splittext only applies to text objects");
}

TEST_F(QuenrowNodes, CdataSectionsSplitAroundTheEndMarker)
{
    const qlong doc = documentWithText();
    const qlong root = raw(doc, 4114, {}).result.number;
    // A CDATA section ends at the first ]]>, so the marker cannot stand inside one. The text
    // becomes a section with a, plain text with the marker, saved with its > escaped, and a
    // section with b. They take the place of the abc that the element held before.
    EXPECT_EQ(raw(root, 4910, { Val::str("a]]>b"), Val::ref() }).result.number, 1);
    host.setProperty(doc, 4001, Argument::ofInteger(0));
    const RawReply saved = raw(root, 4112, { Val::ref(), Val::ref() });
    EXPECT_EQ(saved.changed.at(1).text, "<a><![CDATA[a]]>]]&gt;<![CDATA[b]]></a>");

    // Read back through 4911, the marker and the ampersand are whole again, and CR LF has become
    // LF.
    EXPECT_EQ(raw(root, 4912, { Val::str("a&b]]>\r\n"), Val::ref() }).result.number, 1);
    const RawReply read = raw(root, 4911, { Val::ref(), Val::ref() });
    EXPECT_EQ(read.result.number, 1);
    EXPECT_EQ(read.changed.at(1).text, "a&b]]>\n");

    // Written with 4910 and read through 4909 with 1 as parameter 3, a lone LF comes back as CR
    // while CR LF comes back as it was. The text holds one of each, so a change to either rule
    // shows.
    raw(root, 4910, { Val::str("x\ny\r\nz"), Val::ref() });
    EXPECT_EQ(raw(root, 4909, { Val::ref(), Val::ref(), Val::num(1) }).changed.at(1).text, "x\ry\r\nz");
}

TEST_F(QuenrowNodes, ElementAttributes)
{
    const qlong doc = documentWithText();
    const qlong root = raw(doc, 4114, {}).result.number;
    EXPECT_EQ(raw(root, 4901, { Val::str("k"), Val::str("v"), Val::ref() }).result.number, 1);
    EXPECT_EQ(raw(root, 4900, { Val::str("k"), Val::ref() }).result.text, "v");
    // A missing attribute reads as an empty text, just as one with an empty value would; 4919
    // tells whether it is there, and 4903 reports a missing one with an error text.
    EXPECT_EQ(raw(root, 4900, { Val::str("missing"), Val::ref() }).result.text, "");
    EXPECT_EQ(raw(root, 4919, { Val::str("k"), Val::ref() }).result.number, 1);
    EXPECT_EQ(raw(root, 4903, { Val::str("none"), Val::ref() }).changed[2].text, "Attribute not present");
    EXPECT_EQ(
        raw(root, 4904, { Val::obj(root), Val::ref() }).changed[2].text, "Parameter 1 must be an attribute object");
    const qlong attr = raw(root, 4903, { Val::str("k"), Val::ref() }).result.number;
    EXPECT_EQ(host.getProperty(attr, 5002).result.text, "v");
    EXPECT_EQ(host.getProperty(raw(attr, 0, {}).result.number ? attr : attr, 5000).result.text, "k");
    // The map counts the one attribute set above. Asking it for a name it lacks gives a null
    // object; that call passes no parameter for an error text, unlike 4903.
    const qlong map = raw(root, 4907, { Val::ref() }).result.number;
    EXPECT_EQ(host.getProperty(map, 6600).result.text, "1");
    EXPECT_EQ(raw(map, 6702, { Val::str("nothere") }).result.number, 0);
    // The map is passed as the node to add, but it is a collection of attributes and holds no node
    // itself.
    EXPECT_EQ(raw(map, 6701, { Val::obj(map), Val::ref() }).changed[2].text, "No XML node");
}

TEST_F(QuenrowNodes, ObjectsWithoutANodeAndImportedCopies)
{
    // An element object the host made directly holds no node.
    const qlong bare = make(kElement);
    RawReply r = raw(bare, 3912, { Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(1).text, "No XML node");
    r = raw(bare, 4112, { Val::ref(), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, "No XML document or element");
    EXPECT_EQ(raw(bare, 3905, {}).result.number, 0);
    // A node list the host made directly has an empty length.
    const qlong list = make(3012);
    // The property is answered, but with an empty text and not "0", so a list object with nothing
    // behind it differs from a list of no items.
    EXPECT_EQ(host.getProperty(list, 6400).answer, 1);
    EXPECT_EQ(host.getProperty(list, 6400).result.text, "");

    const qlong source = documentWithText("t");
    const qlong target = make(kDocument);
    // The 1 in parameter 2 makes the copy deep, so the text t comes along. The copy belongs to
    // target but has no parent until it is appended; without the import the append would be
    // refused, as a node of another document is.
    const qlong copy
        = raw(target, 4128, { Val::obj(raw(source, 4114, {}).result.number), Val::num(1), Val::ref() }).result.number;
    ASSERT_NE(copy, 0);
    EXPECT_EQ(raw(copy, 3905, {}).result.number, 0);
    EXPECT_EQ(raw(target, 3903, { Val::obj(copy), Val::ref() }).result.number, 1);
    EXPECT_EQ(raw(target, 4112, { Val::ref(), Val::ref() }).changed.at(1).text,
        "<?xml version='1.0' encoding='UTF-8' ?>\r\n<a>t</a>");
    r = raw(target, 4128, { Val {}, Val::num(1), Val::ref() });
    // Without an object in parameter 1 the method gives no result at all, not a null object, and
    // the error text is in parameter 3.
    EXPECT_FALSE(r.hasResult);
    EXPECT_EQ(r.changed.at(3).text, "Must specify an object in parameter 1");
}

} // namespace
} // namespace quenrow_test
