// The class tables of a module, built once from the framework's rows and
// the module's own.

#include "dam/dam_object_proc.h"

namespace {

// The framework's rows come first and the module's own follow, so an empty span leaves just the
// first count rows. The copy is shallow: a method row still points at its parameter array, which
// must outlive the joined table.
template <typename Row> std::vector<Row> joined(const Row* framework, qshort count, std::span<const Row> own)
{
    std::vector<Row> rows(framework, framework + count);
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

// Property rows of the framework are tied to their Object class, so damPropertyTable turns them
// into plain ECOproperty rows before the module's own are added behind them.
template <typename Object>
std::vector<ECOproperty> joinedProperties(
    std::span<const DamPropertyRow<Object>> framework, std::span<const ECOproperty> own)
{
    std::vector<ECOproperty> rows = damPropertyTable(framework);
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

constexpr qshort kLibraryName = 1000;
constexpr qlong kVersionText = 31020;

// The version comes from the module's string resources and is packed by damVersionNumber, major
// part in the upper 16 bits.
qlong versionOfModule()
{
    str255 text;
    RESloadString(ECOglobals().moduleInstance, kVersionText, text);
    return damVersionNumber(text.cstring());
}

} // namespace

// The joined vectors must be filled before the object tables, m_library and m_module, which keep
// spans and data pointers into them. C++ initialises members in the order the class declares them,
// whatever the order here, and growing a vector later would leave those pointers dangling.
DamModuleTables::DamModuleTables(qlong sessionId, qlong statementId, const Own& own,
    DamSession* (*createSession)(EXTCompInfo*), bool ownsCriticalSection)
    : m_objects { sessionId, 2000, 0, 0, statementId, 2001, 0, 0 }
    , m_sessionProperties(joinedProperties(DamSession::propertyRows(), own.sessionProperties))
    , m_sessionMethods(joined(kDamSessionMethods, kDamSessionMethodCount, own.sessionMethods))
    , m_statementProperties(joinedProperties(DamStatement::propertyRows(), own.statementProperties))
    , m_statementMethods(joined(kDamStatementMethods, kDamStatementMethodCount, own.statementMethods))
    , m_objectTables {
        { .objectId = sessionId, .properties = m_sessionProperties, .methods = m_sessionMethods },
        { .objectId = statementId, .properties = m_statementProperties, .methods = m_statementMethods },
    }
    , m_library {
        .nameText = kLibraryName,
        .infoAnswer = 0,
        .objects = m_objectTables,
        .objectRows = std::span<const qlong>(m_objects),
        .displayNameText = kLibraryName,
        .version = versionOfModule(),
    }
    , m_module { sessionId, statementId, m_objects, m_sessionProperties.data(),
        static_cast<qshort>(m_sessionProperties.size()), m_sessionMethods.data(),
        static_cast<qshort>(m_sessionMethods.size()), m_statementProperties.data(),
        static_cast<qshort>(m_statementProperties.size()), m_statementMethods.data(),
        static_cast<qshort>(m_statementMethods.size()), createSession, ownsCriticalSection, &m_library }
{
}
