#pragma once

// What the statement's sources share: the module's error, property and
// message numbers, and how result columns of each CT-Library type are
// read into host values.

#include "syb_values.h"

#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "desktop/desktop_records.h"

#include <ctpublic.h>

constexpr qlong kErrorInformation = -91;

constexpr CS_INT kHasCommandText = 9152;
constexpr CS_INT kHasCursor = 9154;
constexpr CS_INT kCursorOpenOption = 8;
constexpr CS_INT kColumnData = 193;

constexpr qlong kMessageNullValue = 20050;
constexpr qlong kMessageTableName = 20051;
constexpr qlong kMessageColumnName = 20052;
constexpr qlong kMessageWhereClause = 20053;
constexpr qlong kMessageNotLob = 20054;
constexpr qlong kMessageLobMemory = 20055;

inline qshort hostBoolean(bool on)
{
    return on ? 2 : 1;
}

// Host type and subtype, buffer kind and element length of a result column
// of a CT-Library type; false for types the module cannot read.
struct ColumnMapping {
    qlong type;
    qshort subtype;
    qlong bufferKind;
    qlong length;
};
inline bool mapResultType(CS_INT sybaseType, CS_INT maxLength, CS_INT scale, qlong moneyDps, ColumnMapping& m)
{
    switch (sybaseType) {
    case kSybChar:
    case kSybLongChar:
    case kSybText:
        m = { kFftCharacter, 0, 0, maxLength };
        return true;
    case kSybBinary:
    case kSybImage:
        m = { kFftBinary, 0, 9, maxLength };
        return true;
    case kSybTinyInt:
        m = { kFftInteger, 32, 1, 2 };
        return true;
    case kSybSmallInt:
        m = { kFftInteger, 0, 1, 2 };
        return true;
    case kSybInt:
        m = { kFftInteger, 0, 4, 4 };
        return true;
    case kSybReal:
        m = { kFftNumber, 24, 5, 4 };
        return true;
    case kSybFloat:
        m = { kFftNumber, 24, 6, 8 };
        return true;
    case kSybBit:
        m = { kFftBoolean, 0, 14, 1 };
        return true;
    case kSybDateTime:
    case kSybDateTime4:
        m = { kFftDate, 4, 12, 12 };
        return true;
    case kSybMoney:
    case kSybMoney4:
        m = { kFftNumber, static_cast<qshort>(moneyDps), 6, 8 };
        return true;
    case kSybNumeric:
    case kSybDecimal:
        m = { kFftNumber, static_cast<qshort>(scale), 6, 8 };
        return true;
    default:
        return false;
    }
}

// The CT-Library type a buffer kind is bound as.
inline CS_INT boundType(qlong bufferKind)
{
    switch (bufferKind) {
    case 9:
        return kSybBinary;
    case 1:
        return kSybSmallInt;
    case 4:
        return kSybInt;
    case 5:
        return kSybReal;
    case 6:
        return kSybFloat;
    case 14:
        return kSybBit;
    case 12:
        return kSybDateTime;
    default:
        return kSybChar;
    }
}
