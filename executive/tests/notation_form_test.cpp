// Form and object items on real remote forms: an instance of tulbmain
// connected to a fake host opens a form with two fields, and notation
// paths reach the form, its objects and the host through tulbmain's
// exports.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/remote_form_fixture.h"
#include "notation_form.h"
#include "notation_item.h"
#include "tulbmain/fldval.h"

namespace formstest {
namespace {

std::string textOf(fldval& value)
{
    std::string out;
    for (qchar c : textOfValue(value))
        out.push_back(static_cast<char>(c));
    return out;
}

class NotationFormTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        openForm();
        m_form = m_inst->m_firstForm;
        ASSERT_NE(m_form, nullptr);
        m_location.form = m_form;
        m_host.calls.clear();
    }

    tNotationItem* path(std::initializer_list<qshort> ids)
    {
        tNotationItem* item = makeFormObjectItem(m_form, nullptr, 0, nullptr, kAttrThisForm);
        for (qshort id : ids)
            item = item->child(m_location, id);
        return item;
    }

    void get(tNotationItem* leaf, fldval& result, std::vector<fldval*> parameters = {}, qlong count = 0)
    {
        if (!parameters.empty())
            count = -static_cast<qlong>(parameters.size());
        notationGet(leaf, m_location, 127, 255, parameters.empty() ? nullptr : parameters.data(), count, result, 0);
    }

    bool hostAsked(eTULBmess type) const
    {
        for (const HostCall& call : m_host.calls)
            if (call.type == type)
                return true;
        return false;
    }

    tTULBform* m_form = nullptr;
    MethodLocation m_location;
};

TEST_F(NotationFormTest, TimeoutMessageAndRedirectReachTheHost)
{
    tNotationItem* timeout = path({ 946 });
    fldval seconds;
    seconds.setLong(30);
    notationAssign(timeout, m_location, seconds, 1);
    EXPECT_TRUE(hostAsked(cTULBhostSetTimeout));
    fldval current;
    get(timeout, current);
    EXPECT_TRUE(hostAsked(cTULBhostGetTimeout));
    EXPECT_EQ(current.getLong(), 60); // the host wrote nothing back

    tNotationItem* message = path({ 960 });
    fldval text;
    setAsciiValue(text, "Saved");
    fldval result;
    get(message, result, { &text });
    ASSERT_EQ(m_host.shown.size(), 1u);
    EXPECT_EQ(m_host.shown[0].title, "<null>");
    EXPECT_EQ(m_host.shown[0].text, "Saved");

    tNotationItem* redirect = path({ 964 });
    fldval url;
    setAsciiValue(url, "http://h/\"x\"");
    get(redirect, result, { &url });
    bool redirected = false;
    for (const HostCall& call : m_host.calls)
        if (call.type == cTULBhostRedirect) {
            redirected = true;
            ASSERT_EQ(call.texts.size(), 3u);
            EXPECT_EQ(call.texts[0], "http://h/%22x%22");
        }
    EXPECT_TRUE(redirected);
    for (tNotationItem* item : { timeout, message, redirect })
        destroyItem(item);
}

TEST_F(NotationFormTest, ObjectsOfTheFormByNameAndTheirNames)
{
    ASSERT_EQ(m_form->children().size(), 2u);
    tNotationItem* find = path({ kAttrObjects, kAttrFindByName });
    fldval name;
    setAsciiValue(name, "GADGET");
    fldval found;
    get(find, found, { &name });
    tNotationItem* item = itemOfValue(found);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(static_cast<tFormObjectItem*>(item)->object, m_form->children()[1]);
    // Its name (attribute 1) is the object's name.
    tNotationItem* nameStep = deepClone(item)->child(m_location, kAttrName);
    fldval itemName;
    get(nameStep, itemName);
    EXPECT_EQ(textOf(itemName), "gadget");
    destroyItem(nameStep);

    fldval missing;
    setAsciiValue(missing, "nothing");
    fldval none;
    get(find, none, { &missing });
    EXPECT_EQ(itemOfValue(none), nullptr);
    destroyItem(find);
}

TEST_F(NotationFormTest, AnItemOfADeletedFormAnswersNeutrally)
{
    tNotationItem* timeout = path({ 946 });
    TULB_Delete(m_inst);
    m_inst = TULB_Create(nullptr, m_hostWindow, nullptr);
    m_host.calls.clear();
    fldval seconds;
    seconds.setLong(90);
    notationAssign(timeout, m_location, seconds, 1);
    fldval result;
    get(timeout, result);
    EXPECT_EQ(result.type, fftCharacter);
    EXPECT_TRUE(m_host.calls.empty());
    destroyItem(timeout);
}

} // namespace
} // namespace formstest
