/*
 * Plays an application with one form whose answers depend on whether the client already holds the
 * cached result. respond builds the complete set of rows, then shortens it when the request names
 * the cache token, and counts both sorts. A lock guards the counters and the two test settings,
 * because AppServer calls a default responder outside its own lock.
 */
#include "appserver/cached_form_application.h"

#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"

namespace appserver {

namespace {

// The request's row 2 names the result the client holds for the class.
bool clientHoldsClass(const LoggedRequest& request)
{
    // A request whose payload did not decode has no list and counts as holding nothing, so it gets
    // the full answer.
    if (!request.list)
        return false;
    for (const ListRow& row : request.list->rows) {
        if (row.size() >= 4 && row[0].kind == ListCell::Kind::Integer && row[0].integer == cTULBrowCachedResult
            && row[3].kind == ListCell::Kind::Character && row[3].text == CachedFormApplication::kCacheToken)
            return true;
    }
    return false;
}

} // namespace

CachedFormApplication::CachedFormApplication() = default;

FormLayout CachedFormApplication::form()
{
    FormLayout form;
    form.formNumber = 3;
    form.width = 300;
    form.height = 120;
    form.startField = 1;
    form.fields = {
        { 21, "city", "wobrel", "Single Line Edit", "City", 10, 10, 200, 24, {}, {} },
    };
    form.variables = { { "City", 21 /* character */, ListCell::of("Bonn") } };
    return form;
}

std::vector<uint8_t> CachedFormApplication::coreData()
{
    // A fixed pattern that a test can compare. Values wrap at 256: byte 36 is 253 and byte 37 is
    // 260 - 256 = 4.
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

ScriptedResponse CachedFormApplication::respond(const LoggedRequest& request)
{
    const uint16_t type = request.frame.messageType;
    // Other message types get an empty list and touch neither the counters nor a pending garble.
    if (type != cTULBmessConnect && type != cTULBmessOpenForm && type != cTULBmessReconnect
        && type != cTULBmessOpenSubform)
        return ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    std::lock_guard guard(m_lock);
    const FormLayout formDefinition = form();
    std::vector<ListRow> rows = openFormRows(formDefinition, 8, 9, { "Liberation Sans" });
    // openFormRows gives 1, 7, 8, 4; the styles row goes before the form.
    rows.insert(
        rows.begin() + 3, ListRow { ListCell::of(kResultStyles), ListCell::ofList({ { ListCell::of("plain") } }) });
    const ListRow tokenRow { ListCell::of(kResultCachedResult), ListCell::empty(), ListCell::empty(),
        ListCell::of(kCacheToken) };
    // Inserted after the styles row, because doing it first would shift the index 3 used above.
    // The order is now code 1, token, 7, 8, styles, form.
    rows.insert(rows.begin() + 1, tokenRow);
    if (clientHoldsClass(request)) {
        ++m_short;
        for (ListRow& row : rows) {
            // Copied out because the row may be overwritten below. A row the client already holds
            // shrinks to one cell with the negated code.
            const int32_t code = row[0].integer;
            if (code == kResultIconPages || code == kResultFonts || code == kResultStyles) {
                row = { ListCell::of(-code) };
            } else if (code == kResultForm) {
                // The values (c4) stay: they are the form's current data.
                row[0] = ListCell::of(kResultFormCached);
                row[2] = ListCell::empty();
                if (row.size() > 4)
                    row[4] = ListCell::empty();
            }
        }
    } else {
        ++m_full;
    }
    // Works on a copy, so Automatic stays set and is resolved anew for each request. A mode that
    // is neither Empty nor Full by then adds no row.
    CoreDataRow coreDataRow = m_coreData;
    if (coreDataRow == CoreDataRow::Automatic)
        coreDataRow = clientHoldsClass(request) ? CoreDataRow::Empty : CoreDataRow::Full;
    if (coreDataRow == CoreDataRow::Empty)
        rows.push_back({ ListCell::of(kResultCoreData), ListCell::empty(), ListCell::empty(), ListCell::empty(),
            ListCell::of("") });
    else if (coreDataRow == CoreDataRow::Full)
        rows.push_back({ ListCell::of(kResultCoreData), ListCell::of(kCoreDataId), ListCell::empty(), ListCell::empty(),
            ListCell::ofBinary(coreData()) });
    ScriptedResponse response = ScriptedResponse::rows(static_cast<uint16_t>(type + 1), rows);
    // Works once and then resets itself. Only the list is cut in half; the frame is built later
    // around the shortened payload, and the answer has already been counted.
    if (m_garble) {
        m_garble = false;
        response.payload.resize(response.payload.size() / 2);
    }
    return response;
}

void CachedFormApplication::setCoreDataRow(CoreDataRow mode)
{
    std::lock_guard guard(m_lock);
    m_coreData = mode;
}

void CachedFormApplication::garbleNextAnswer()
{
    std::lock_guard guard(m_lock);
    m_garble = true;
}

int CachedFormApplication::fullAnswers() const
{
    std::lock_guard guard(m_lock);
    return m_full;
}

int CachedFormApplication::shortAnswers() const
{
    std::lock_guard guard(m_lock);
    return m_short;
}

} // namespace appserver
