#include "forms/form_chain.h"

#include <algorithm>

#include "forms/event_queue.h"
#include "forms/form_definition.h"
#include "forms/form_host.h"
#include "forms/remote_form.h"
#include "forms/subform.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/lsttype.h"

tTULBform* FormChain::validForm(tTULBform* form)
{
    return tTULBobj::isValid(form) ? form : nullptr;
}

tTULBform* FormChain::nextOf(tTULBform* form)
{
    return form->m_nextForm;
}

qlong FormChain::frontFormNumber() const
{
    tTULBform* form = validForm(m_front);
    return form ? form->formNumber() : 0;
}

tTULBform* FormChain::findForm(qlong formNumber) const
{
    for (tTULBform* form = validForm(m_front); form; form = validForm(form->m_nextForm)) {
        if (tTULBform* found = findFormInTree(form, formNumber))
            return found;
    }
    return nullptr;
}

void FormChain::showThroughHost(FormHost& host, tTULBform* form) const
{
    host.hostRequest(cTULBhostShowWindow, form->window(), 0, 0);
    if (m_chainState.hostHasFocus())
        SendMessageW(form->window(), kMsgFocus, 1, 0);
}

void FormChain::putInFront(FormHost& host, tTULBform* form)
{
    if (tTULBform* previous = validForm(m_front))
        ShowWindow(previous->window(), SW_HIDE);
    form->m_nextForm = m_front;
    m_front = form;

    tTULBobj* start = form->findByFieldNumber(form->m_startField);
    if (!start && !form->children().empty())
        start = form->children().front();
    m_current = start;
    if (start && start->window())
        SetFocus(start->window());

    // The host sizes its window to the form's client area: four 32-bit
    // edges, low byte first, right and bottom inclusive as in every
    // rectangle the runtime hands over.
    RECT client {};
    GetClientRect(form->window(), &client);
    qbyte size[16];
    const qlong edges[4] = { client.left, client.top, client.right - 1, client.bottom - 1 };
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b)
            size[i * 4 + b] = static_cast<qbyte>(static_cast<qulong>(edges[i]) >> (8 * b));
    }
    host.hostRequest(cTULBhostSizeToForm, size, 16, 0);
    showThroughHost(host, form);
}

void FormChain::unlink(tTULBform* form)
{
    for (tTULBform** link = &m_front; *link; link = &(*link)->m_nextForm) {
        if (*link == form) {
            *link = form->m_nextForm;
            break;
        }
    }
    if (m_formToHide == form)
        m_formToHide = nullptr;
}

void FormChain::closeForm(tTULBform* form)
{
    unlink(form);
    if (!tTULBobj::retire(form))
        return;
    // Kept for the instance's end, which cannot wait for the calls.
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                        [](tTULBform* retired) { return !tTULBobj::isValid(retired); }),
        m_retired.end());
    try {
        m_retired.push_back(form);
    } catch (...) {
        // Out of memory: the form is still deleted when the calls return;
        // only an instance ending first would leave it.
    }
}

void FormChain::closeTopForms()
{
    m_current = nullptr;
    while (m_front) {
        tTULBform* form = m_front;
        // A form that is no longer valid is only unlinked.
        if (!tTULBobj::isValid(form)) {
            m_front = nullptr;
            break;
        }
        closeForm(form);
    }
    m_formToHide = nullptr;
    m_chainState.dropAllEvents();
}

void FormChain::deleteTopForms()
{
    closeTopForms();
    // A form closed under its field's code is deleted once that code
    // returns; an instance ended under such code is deleted after it
    // (TULB_Delete), so only a form that could not be put off is left here.
    for (tTULBform* form : m_retired)
        if (tTULBobj::isValid(form))
            delete form;
    m_retired.clear();
}

void FormChain::detachWaitingForms()
{
    for (tTULBform* form : m_retired)
        if (tTULBobj::isValid(form) && form->window())
            SetParent(form->window(), nullptr);
}

bool FormChain::flagTopFormForClosing(qlong formNumber)
{
    for (tTULBform* form = validForm(m_front); form; form = validForm(form->m_nextForm)) {
        if (form->formNumber() == formNumber) {
            form->m_closing = true;
            m_formsFlagged = true;
            return true;
        }
    }
    return false;
}

void FormChain::markComplete(tTULBform* form)
{
    if (validForm(form))
        form->m_complete = true;
}

bool FormChain::finishFormRows(tTULBform* opened, qlong bringToFront)
{
    markComplete(opened);
    if (tTULBform* hide = validForm(m_formToHide))
        ShowWindow(hide->window(), SW_HIDE);
    m_formToHide = nullptr;

    tTULBform* front = m_front;
    // The chain is searched for flagged forms only when a form was flagged
    // since the last search: a page of many forms is not walked at every
    // result.
    while (m_formsFlagged) {
        tTULBform* closing = nullptr;
        for (tTULBform* form = validForm(m_front); form && !closing; form = validForm(form->m_nextForm)) {
            if (form->m_closing)
                closing = form;
        }
        if (!closing) {
            m_formsFlagged = false;
            break;
        }
        if (closing == m_front)
            m_current = nullptr;
        closeForm(closing);
    }
    if (bringToFront) {
        for (tTULBform** link = &m_front; *link; link = &(*link)->m_nextForm) {
            tTULBform* form = *link;
            if (form->formNumber() != bringToFront)
                continue;
            if (form != m_front) {
                *link = form->m_nextForm;
                m_formToHide = m_front;
                if (tTULBform* previous = validForm(m_front))
                    previous->m_rememberedCurrent = m_current;
                form->m_nextForm = m_front;
                m_front = form;
                m_current = form->m_rememberedCurrent;
            }
            break;
        }
    }
    return m_front != front;
}

void FormChain::showNewFrontForm(FormHost& host)
{
    tTULBform* form = validForm(m_front);
    if (!form)
        return;
    if (form->hasEvent(kEventToFront)) {
        // The form that handles coming to the front is shown and told; the
        // form behind stays until the server hides it.
        ShowWindow(form->window(), SW_SHOW);
        showThroughHost(host, form);
        ECOsendEvent(form->window(), kEventToFront, nullptr, 0, 0);
        return;
    }
    ShowWindow(form->window(), SW_SHOW);
    if (tTULBform* hide = validForm(m_formToHide))
        ShowWindow(hide->window(), SW_HIDE);
    m_formToHide = nullptr;
    showThroughHost(host, form);
}

void FormChain::makeCurrentOnFront(tTULBobj* object)
{
    m_current = object;
    if (m_front)
        m_front->m_rememberedCurrent = object;
}
