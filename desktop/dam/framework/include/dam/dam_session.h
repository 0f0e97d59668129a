#pragma once

// The session base class of every data access module: log-on and log-off,
// transactions, the session's properties and its error record. Everything
// that reaches the server is a virtual operation of the module's session.

#include "dam/dam_error_info.h"
#include "dam/dam_property_rows.h"

#include "desktop/sdk.h"

#include <string>
#include <vector>

class DamStatement;

// One direction of a session's character map: codes from `first` up are
// replaced through the table; a new map is the identity.
struct DamCharMap {
    DamCharMap();
    qbyte first = 0;
    qbyte table[256];
    bool loaded = false;
    std::string fileName;
};

// How one value sits in an element of a buffer. A module may use kinds of
// its own beyond these (ovrel: a server type's number); the framework gives
// their elements room for any structure of a server interface and reads
// them as bytes.
enum class DamBufferKind : qlong {
    Characters = 0,
    Short = 1, // 16-bit signed
    UnsignedShort = 2, // 16-bit unsigned
    Long = 3, // 32-bit signed
    Integer = 4, // 32-bit signed
    Float = 5, // 32-bit float
    Double = 6, // 64-bit float
    Tiny = 7, // 8-bit signed
    UnsignedTiny = 8, // 8-bit unsigned
    Bytes = 9,
    Date = 10, // the host's date-time record
    Time = 11,
    DateTime = 12,
    Number = 13, // 8 bytes
    Boolean = 14, // one byte
};
// Whether a kind is one of the framework's.
constexpr bool damKnownBufferKind(DamBufferKind kind)
{
    return kind >= DamBufferKind::Characters && kind <= DamBufferKind::Boolean;
}
// The host's date-time record: date, time and date-time kinds.
constexpr bool damDateBufferKind(DamBufferKind kind)
{
    return kind >= DamBufferKind::Date && kind <= DamBufferKind::DateTime;
}

// How a module buffers and binds each host type: 18 rows, chosen by type
// and subtype (rowOf). A module changes rows after construction; the SQL
// type text of a date-time row is the format in which dates are bound as
// text (empty: the value's own text).
struct DamTypeMapRow {
    qlong bindKind;
    DamBufferKind bufferKind;
    qlong elementSize;
    qshort precision;
    std::string sqlTypeText;
};
struct DamTypeMap {
    DamTypeMap();
    static constexpr size_t kRows = 18;
    static size_t rowOf(qlong type, qshort subtype);
    DamTypeMapRow rows[kRows];
};

// Which way a bind variable's or a procedure parameter's value goes, by the
// numbers the host's bind records and $rpcdefine's lists carry. Only a
// procedure parameter can be the return value; it is no parameter of the
// call and goes to $rpcreturnvalue.
enum class DamPassType : qlong {
    Input = 1,
    Output = 2,
    InputOutput = 3,
    ReturnValue = 4,
};

// A remote procedure defined with $rpcdefine: its name and its parameters
// (host type, subtype, length, pass type). A pass type read from the list
// is kept as it stands, named or not.
struct DamRpcParameter {
    qlong type = 0;
    qshort subtype = 0;
    qlong length = 0;
    DamPassType passType = DamPassType::Input;
};
struct DamRpcDefinition {
    std::string name;
    std::vector<DamRpcParameter> parameters;
    qlong returnValueIndex = -1; // the return value's parameter, -1 none
};

class DamSession : public DamNativeErrorSource {
public:
    explicit DamSession(EXTCompInfo* eci);
    ~DamSession() override;
    DamSession(const DamSession&) = delete;
    DamSession& operator=(const DamSession&) = delete;

    // Sessions are reference counted from 1; release deletes at 0.
    void addReference() { ++m_references; }
    void release();

    // ECM_METHODCALL: the answer of the message.
    qlong methodCall(EXTCompInfo* eci);
    // ECM_SETPROPERTY, ECM_CANASSIGNPROPERTY, ECM_GETPROPERTY: the
    // framework's rows, then the module's (answerModuleProperty). Set clears
    // the error record first; a missing value fails with -11, an id no row
    // has with -19.
    qlong propertyMessage(qulong message, qulong wParam, qlong lParam, EXTCompInfo* eci);
    // The framework's property rows, in the order of the class table.
    static std::span<const DamPropertyRow<DamSession>> propertyRows();
    template <typename Object> friend qlong damPropertyMessage(Object&, qulong, qlong, EXTCompInfo*);

    // $maptable: reads <name>.out and <name>.in (or the extensions in
    // capitals); -10, -18, -21, -22 on failure, the old maps kept.
    bool setMapTable(const std::string& name);
    // Text to and from the server by $charmap; false in mode 2 without the
    // map it needs.
    bool mapOutgoing(std::string& text) const;
    bool mapIncoming(std::string& text) const;
    // Whether mapIncoming can change a text ($charmap mode 2).
    bool mapsIncoming() const { return m_charMapMode == 2; }

    // The procedure defined under exactly this name, or null.
    const DamRpcDefinition* rpcDefinition(const std::string& name) const;

    // A statement leaves the session's chain (it is being deleted).
    void forgetStatement(DamStatement* statement);

    // A module found its connection dead: the session logs off (every
    // statement cleared and dropped, the module's logoff, the session name
    // given back, state 0) once the current message has been handled, so
    // that the statement or method that found it keeps its state until it
    // returns. A failing logoff is not reported: the connection is gone.
    void logoffLostConnection() { m_lostConnection = true; }
    // Called by the object procedure after each property and method message.
    void completeLostConnectionLogoff();

    // Reports a failure on the session's error record.
    void reportError(qlong code) { damReportError(m_error, code, *this); }

    // The key of the host object the session belongs to (for host method
    // calls on it).
    qlong objectKey() const { return m_objectKey; }
    void setObjectKey(qlong key) { m_objectKey = key; }
    qlong state() const { return m_state; }
    qlong encoding() const { return m_encoding; }
    qlong lobThreshold() const { return m_lobThreshold; }
    qlong lobChunkSize() const { return m_lobChunkSize; }
    qlong blobSize() const { return m_blobSize; }
    bool emptyDateIsNull() const { return m_emptyDateIsNull; }
    qlong transactionMode() const { return m_transactionMode; }
    qlong allowsTransactions() const { return m_allowsTransactions; }
    const std::string& bindPlaceholder() const { return m_bindPlaceholder; }

    // The module's type map (the framework's defaults unless the module
    // changes them through editTypeMap or gives a map of its own).
    virtual const DamTypeMap& typeMap() { return m_typeMap; }
    // Completes a date-time from $defaultdate: the parts the value lacks.
    void completeDate(datestamp& date) const;
    // The text of a number with decimal places for the server: each
    // character, from the last to the first, is looked at once; the host's
    // decimal separator becomes $sqldecimalseparator and the host's
    // thousand separator $sqlthousandseparator (so the two can swap).
    void exchangeSeparators(std::string& text) const;

    // Bytes needed for n characters.
    virtual qlong byteLength(qlong n) const { return m_widthMode == 1 ? 2 * n : n; }
    virtual qlong statementObjectId() const = 0;
    virtual bool loadBindPlaceholder() = 0;
    // 0 failure, 1 success. The password buffer is the caller's; it is wiped
    // by the caller after the call.
    virtual qlong logon(const std::string& host, const std::string& user, const std::string& password) = 0;
    virtual bool logoff() = 0;
    // A new module statement, or null.
    virtual DamStatement* newStatement(const std::string& name, bool stripSpaces) = 0;
    virtual bool typeText(qlong type, qshort subtype, qlong length, std::string& text) = 0;
    virtual bool setTransactionMode(qlong mode) = 0;
    virtual qlong commitMode() = 0;
    virtual qlong rollbackMode() = 0;
    virtual bool autoBegins() = 0;
    virtual bool commit() = 0;
    virtual bool rollback() = 0;
    virtual bool begin() = 0;
    virtual void resetErrors() = 0;
    virtual bool executesDirectly() = 0;
    // The module's own methods: false when the id is not one of them.
    virtual bool moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult) = 0;
    // Answers a property request from the module's own rows
    // (request.answer(rows, *this)); false when none has the id.
    virtual bool answerModuleProperty(DamPropertyRequest& /*request*/) { return false; }
    virtual bool serverVersion(std::string& text) = 0;
    virtual void apiVersion(std::string& text) = 0;

    // The host version text (what "sys(1)" gives) as a number, with the
    // session's SQL separators; exposed for tests of the squeeze rule.
    double hostVersionNumber(const std::string& text) const;

protected:
    void setEncoding(qlong encoding) { m_encoding = encoding; }
    void setWidthMode(qlong mode) { m_widthMode = mode; }
    void setAllowsTransactions(qlong allows) { m_allowsTransactions = allows; }
    void setTransactionModeField(qlong mode) { m_transactionMode = mode; }
    void setBindPlaceholder(std::string text) { m_bindPlaceholder = std::move(text); }
    DamTypeMap& editTypeMap() { return m_typeMap; }
    // Loads a string of the module's table.
    static std::string moduleString(qlong id);

private:
    void clearErrors();
    bool methodLogon(EXTCompInfo* eci);
    bool methodLogoff() { return logoffNow(true); }
    bool logoffNow(bool reportFailure);
    bool methodNewStatement(EXTCompInfo* eci, EXTfldval& result, bool reference);
    bool methodColText(EXTCompInfo* eci, std::string& text);
    bool methodSelectNames(EXTCompInfo* eci, std::string& text);
    bool methodCreateNames(EXTCompInfo* eci, std::string& text);
    // $insertnames, $updatenames, $wherenames.
    bool methodRowNames(qlong id, EXTCompInfo* eci, std::string& text);
    bool methodRpcDefine(EXTCompInfo* eci);
    bool methodTransaction(qlong id);
    // Hands out the next native error; false when there was none.
    bool methodNextNativeError();
    bool applyTransactionMode(qlong mode);
    bool readHostVersion(double& version);
    // The host's number separators, from "$root.$prefs.$separators()"
    // (decimal separator first, thousand separator second): read at
    // construction and at $clear. Without an answer the old ones stay.
    void readHostSeparators();
    void answerProperty(DamPropertyRequest& request);
    // $sqldecimalseparator and $sqlthousandseparator: one character (-66).
    bool assignSeparator(EXTfldval& value, std::string& separator);

    std::string m_hostName;
    std::string m_userName;
    std::string m_sessionName;
    qlong m_state = 0;
    bool m_lostConnection = false;
    qlong m_charMapMode = 1;
    qlong m_widthMode = 2;
    qlong m_encoding = 2;
    std::string m_mapTableName;
    qlong m_blobSize = 100000000;
    datestamp m_defaultDate {};
    bool m_emptyDateIsNull = false;
    bool m_stripSpaces = false;
    qlong m_references = 1;
    qlong m_objectKey = 0;
    qlong m_lobThreshold = 32768;
    qlong m_lobChunkSize = 32768;
    DamErrorInfo m_error;
    EXTCompInfo* m_eci;
    std::string m_sqlDecimalSeparator = ".";
    std::string m_sqlThousandSeparator = ",";
    // The host's separators (0: none).
    char m_hostDecimalSeparator = '.';
    char m_hostThousandSeparator = ',';
    qlong m_statementCounter = 1;
    qlong m_transactionMode = 0;
    qlong m_allowsTransactions = -1;
    std::string m_bindPlaceholder;
    std::vector<DamStatement*> m_statements;
    std::vector<DamRpcDefinition> m_rpcDefinitions;
    DamCharMap m_outgoingMap;
    DamCharMap m_incomingMap;
    DamTypeMap m_typeMap;
};
