// A value converted to another type in place (conv) and its characters
// moved to another character set (convcset).

#include "tulbmain/fldval.h"

#include "fldval_subtype.h"
#include "tulbmain/cset.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/value_object_hooks.h"

// Changes a value's type in place, or relabels the character set of its text. A null value only
// takes the new type and subtype. Otherwise conv switches on the target type: a value already of a
// matching type mostly just has its labels updated, and others are read through a getter and
// written back through the matching setter. The result is false only when a getter clears its ok
// flag, and by then the value has already been overwritten with what the getter returned.
qbool fldval::conv(ffttype newType, qshort newSubtype)
{
    const qbyte stored = storedSubtype(newSubtype);
    if (kind == kStoreNull) {
        type = newType;
        subtype = newType == fftDate && newSubtype == kSubtypeDefault ? kDateSubtypeDefault : stored;
        return qtrue;
    }
    switch (newType) {
    // These targets accept a value of any type as it is, so even its type stays unchanged.
    case fftNone:
    case fftBinary:
        return qtrue;

    case fftCharacter:
        if (type == fftCharacter) {
            // The default subtype keeps the current one here, whereas the boolean case below
            // overwrites it with 0.
            if (newSubtype != kSubtypeDefault)
                subtype = stored;
            return qtrue;
        }
        convToChar(qfalse);
        if (type == fftCharacter && newSubtype != kSubtypeDefault)
            subtype = stored;
        return qtrue;

    case fftBoolean: {
        if (type == fftNone) {
            setEmpty(fftBoolean, stored);
            return qtrue;
        }
        if (type == fftBoolean) {
            subtype = stored;
            return qtrue;
        }
        qbool ok = qtrue;
        const qshort value = getBool(&ok);
        setBool(value, 0);
        return ok;
    }

    case fftDate: {
        const qbyte dateSubtype = newSubtype == kSubtypeDefault ? kDateSubtypeDefault : stored;
        if (type == fftDate) {
            subtype = dateSubtype;
            return qtrue;
        }
        // Empty values of any type become an empty date without going through getDate, so they
        // cannot report a failure.
        if (type == fftNone || isEmpty()) {
            setEmpty(fftDate, dateSubtype);
            return qtrue;
        }
        datestamptype date {};
        qbool ok = qtrue;
        getDate(date, dateSubtype, &ok);
        setDate(date, dateSubtype);
        return ok;
    }

    case fftLongInteger:
    case fftInteger: {
        if (type == fftNone) {
            setEmpty(newType, stored);
            return qtrue;
        }
        if (type == fftInteger || type == fftLongInteger) {
            type = newType;
            if (newSubtype != kSubtypeDefault)
                subtype = stored;
            return qtrue;
        }
        qbool ok = qtrue;
        const qlong value = getLong(&ok);
        setLong(value);
        // setLong is not told which of the two integer types was asked for, so type and subtype
        // are written after it.
        type = newType;
        subtype = stored;
        return ok;
    }

    case fftNumber: {
        if (type == fftNone) {
            // A number target may end as fftInteger: here, and below when text holds a whole
            // number.
            setEmpty(fftInteger, stored);
            return qtrue;
        }
        if (type == fftNumber || type == fftInteger) {
            if (newSubtype != kSubtypeDefault)
                subtype = stored;
            return qtrue;
        }
        if (type == fftBoolean || type == fftLongInteger) {
            setLong(getLong());
            subtype = stored;
            return qtrue;
        }
        // Subtype 0 counts as no places given. Text "12" then becomes the integer 12, but with
        // subtype 2 it skips the integer path and is stored by setNum with 2 places.
        const bool placesGiven = newSubtype != 0 && newSubtype != kSubtypeDefault;
        if (type == fftCharacter && !placesGiven) {
            // A whole number stays an integer.
            str255 text;
            getText(text, qfalse);
            qlong value = 0;
            if (text.length() == 1 && text[1] >= '0' && text[1] <= '9') {
                setLong(static_cast<qlong>(text[1] - '0'));
                return qtrue;
            }
            if (vali(text, value)) {
                setLong(value);
                return qtrue;
            }
        }
        double x = 0;
        qshort places = 0;
        qbool ok = qtrue;
        getNum(x, places, &ok);
        // Without requested places, the count that getNum reported is used.
        setNum(x, placesGiven ? newSubtype : places);
        return ok;
    }

    case fftPicture:
    case fftObject:
        if (type == newType || type == fftBinary)
            return qtrue;
        break;

    case fftList: {
        const bool singleRow = newSubtype == kSubtypeSingleRow;
        const FldvalListOperations& listOps = fldvalListOperations();
        if (kind == kStoreList) {
            if (listOps.setSingleRow)
                listOps.setSingleRow(data.list, singleRow);
            type = fftList;
            subtype = singleRow ? kSubtypeSingleRow : 0;
            return qtrue;
        }
        if (type == fftBinary || type == fftList) {
            qlong length = 0;
            const qbyte* bytes = getData(length);
            if (!bytes || length <= 0)
                return qtrue; // stays as it is
            lsttype* list = nullptr;
            if (kind == kStoreBlock && owned && block && !executive && listOps.unflattenListTaking) {
                // The cell's own block becomes the list's row store.
                handle flat;
                // flat holds the block only for this call; detach then puts whatever it still
                // holds back in the cell before setList runs.
                flat.adopt(block);
                list = listOps.unflattenListTaking(flat);
                block = flat.detach();
            } else if (listOps.unflattenList) {
                list = listOps.unflattenList(bytes, length);
            }
            if (list) {
                setList(list, qtrue, singleRow);
                if (listOps.setSingleRow)
                    listOps.setSingleRow(list, singleRow);
            }
            return qtrue;
        }
        break;
    }

    default:
        break;
    }
    // Reached by pairs with no conversion, such as character to picture: the old content is
    // released and an empty value of the new type remains, still returning true.
    if (type == newType)
        return qtrue;
    release();
    setEmpty(newType, stored);
    return qtrue;
}

void fldval::convcset(qbyte newCset)
{
    convToChar(qfalse);
    // Borrowed text is copied first, so the new label is not written into a string that belongs to
    // someone else.
    if (kind == kStoreRowColumn || ((kind == kStoreBlock || kind == kStoreString) && !owned))
        makeOwnCopy();
    cset = newCset;
    // kind is tested again because the copy may have changed the storage; a string object carries
    // its own set, which must match the cell's.
    if (kind == kStoreString)
        data.string->setcset(newCset);
}
