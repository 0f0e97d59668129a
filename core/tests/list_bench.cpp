// Lists side by side with msgpack-c, the library a program would otherwise
// pick to carry rows of mixed values, in one run on the same data: 100,000
// rows of seven columns (integer, number with 2 places, text, date,
// boolean, 8 bytes of binary, floating number).
//
// Each "_vs_" case times our work and the peer's one after the other in
// alternating order; the counters give the medians in milliseconds and
// "ratio", our median divided by the peer's (below 1.0 is faster than the
// peer), and "best_ratio" from the fastest run of each side. "cpu_ratio" is
// the ratio of the medians of the thread's processor time, which a machine
// busy with other work disturbs far less than the clock on the wall
// ("ours_cpu_ms" and "peer_cpu_ms" are those medians). Run with
// --benchmark_filter=_vs_ for these cases alone.
//
//   build_setFinalRow_vs_append   setFinalRow(N) then every cell of rows
//                                 1..N, against adding each row before
//                                 filling it (the peer here is our own
//                                 appending), 1,000,000 rows
//   flatten_vs_msgpack_pack       flattening against packing
//   read_vs_msgpack_unpack/keep   reading the flattened list back (and
//                                 freeing it) against unpacking into a zone
//                                 (and freeing it); the allocator keeps what
//                                 the previous run freed
//   read_vs_msgpack_unpack/fresh  the same, with the allocator's free memory
//                                 and the kept mappings of freed large
//                                 blocks given back to the system before
//                                 each run
//   flatten_read_vs_memcpy        flattening into a buffer and reading the
//                                 bytes back into a list (and freeing it),
//                                 against one memcpy of the flattened bytes
//   cells_vs_msgpack_walk         every cell through a list cursor's typed
//                                 reads (list_cursor.h) against walking
//                                 the unpacked objects;
//                                 "ns_per_cell" is ours (median run, and
//                                 "best_ns_per_cell" of the fastest run)
//   read_cells_vs_msgpack_unpack_walk
//                                 reading the flattened list and every cell
//                                 as a value through the exported interface
//                                 (EXTqlist, EXTfldval), against unpacking
//                                 into a zone and walking the objects (and
//                                 freeing both)
//   cell_values_vs_msgpack_walk   every cell as a value, through getColVal
//                                 (/0) and getColValRef (/1), against the
//                                 walk of the unpacked objects
//   flatten_read_memory           peak resident memory of flattening a list
//                                 and reading it back, over the flattened
//                                 size ("x_flat")

#include "handles/handle.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/list_cursor.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "vx/win_memory.h"

#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr qlong kRows = 100000;
constexpr qlong kBuildRows = 1000000;
constexpr qshort kColumns = 7;

using Clock = std::chrono::steady_clock;

// One row of the sample data, as both sides store it.
struct SampleRow {
    qlong integer;
    double number;
    qlong textLength;
    datestamptype date;
    qshort boolean;
    qbyte bytes[8];
    double floating;
};

const qchar kLetters[] = { 'r', 'o', 'w', ' ', 'n', 'a', 'm', 'e', ' ', '#' };

SampleRow sampleRow(qlong row)
{
    SampleRow sample {};
    sample.integer = row * 37 - 50000;
    sample.number = static_cast<double>(std::lround(row / 7.0 * 100)) / 100;
    sample.textLength = 4 + row % 7;
    sample.date.year = static_cast<qshort>(1990 + row % 30);
    sample.date.month = static_cast<qbyte>(1 + row % 12);
    sample.date.day = static_cast<qbyte>(1 + row % 28);
    sample.date.hasDate = 1;
    sample.boolean = row % 2 ? 2 : 1;
    const qbyte bytes[8] = { 1, 2, 3, 4, 5, 6, 7, static_cast<qbyte>(row) };
    std::memcpy(sample.bytes, bytes, sizeof bytes);
    sample.floating = row * 1.000001;
    return sample;
}

std::unique_ptr<lsttype> emptyMixedList()
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(listOrdinary, &err);
    list->addCol(fftInteger, 0, 0, nullptr);
    list->addCol(fftNumber, 2, 0, nullptr);
    list->addCol(fftCharacter, 0, 40, nullptr);
    list->addCol(fftDate, 0, 0, nullptr);
    list->addCol(fftBoolean, 0, 0, nullptr);
    list->addCol(fftBinary, 0, 0, nullptr);
    list->addCol(fftNumber, 24, 0, nullptr);
    return list;
}

void fillRow(lsttype& list, qlong row)
{
    const SampleRow sample = sampleRow(row);
    fldval value;
    value.setLong(sample.integer);
    list.putColVal(row, 1, value);
    value.setNum(sample.number, 2);
    list.putColVal(row, 2, value);
    value.setChars(kCsetText, kLetters, sample.textLength, 0);
    list.putColVal(row, 3, value);
    value.setDate(sample.date, 0);
    list.putColVal(row, 4, value);
    value.setBool(sample.boolean, 0);
    list.putColVal(row, 5, value);
    value.setData(fftBinary, sample.bytes, 8, 0);
    list.putColVal(row, 6, value);
    value.setNum(sample.floating, 24);
    list.putColVal(row, 7, value);
}

// Rows 1..count filled after setFinalRow(count).
std::unique_ptr<lsttype> listFilledAfterFinalRow(qlong count)
{
    auto list = emptyMixedList();
    list->setFinalRow(count);
    for (qlong row = 1; row <= count; ++row)
        fillRow(*list, row);
    list->loadRow(-1, qfalse);
    return list;
}

// Each row added before it is filled.
std::unique_ptr<lsttype> listFilledByAppending(qlong count)
{
    auto list = emptyMixedList();
    for (qlong row = 1; row <= count; ++row) {
        list->addRow();
        fillRow(*list, row);
    }
    list->loadRow(-1, qfalse);
    return list;
}

lsttype& sharedList()
{
    static std::unique_ptr<lsttype> list = listFilledByAppending(kRows);
    return *list;
}

std::vector<qbyte> flatOf(lsttype& list)
{
    std::vector<qbyte> bytes(static_cast<size_t>(list.getFlatSize()));
    list.flatten(bytes.data());
    return bytes;
}

const std::vector<qbyte>& sharedFlat()
{
    static std::vector<qbyte> bytes = flatOf(sharedList());
    return bytes;
}

// The peer's form of the same rows: an array of rows, each an array of the
// seven values; the date as a 32-bit yyyymmdd.
void packSample(msgpack_packer& packer, const std::vector<SampleRow>& rows)
{
    static const char kText[] = "row name #";
    msgpack_pack_array(&packer, rows.size());
    for (const SampleRow& row : rows) {
        msgpack_pack_array(&packer, kColumns);
        msgpack_pack_int32(&packer, row.integer);
        msgpack_pack_double(&packer, row.number);
        msgpack_pack_str(&packer, static_cast<size_t>(row.textLength));
        msgpack_pack_str_body(&packer, kText, static_cast<size_t>(row.textLength));
        msgpack_pack_uint32(
            &packer, static_cast<uint32_t>(row.date.year * 10000 + row.date.month * 100 + row.date.day));
        if (row.boolean == 2)
            msgpack_pack_true(&packer);
        else
            msgpack_pack_false(&packer);
        msgpack_pack_bin(&packer, sizeof row.bytes);
        msgpack_pack_bin_body(&packer, row.bytes, sizeof row.bytes);
        msgpack_pack_double(&packer, row.floating);
    }
}

const std::vector<SampleRow>& sampleRows()
{
    static std::vector<SampleRow> rows = [] {
        std::vector<SampleRow> made;
        made.reserve(kRows);
        for (qlong row = 1; row <= kRows; ++row)
            made.push_back(sampleRow(row));
        return made;
    }();
    return rows;
}

const std::vector<char>& peerPacked()
{
    static std::vector<char> bytes = [] {
        msgpack_sbuffer buffer;
        msgpack_sbuffer_init(&buffer);
        msgpack_packer packer;
        msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
        packSample(packer, sampleRows());
        std::vector<char> made(buffer.data, buffer.data + buffer.size);
        msgpack_sbuffer_destroy(&buffer);
        return made;
    }();
    return bytes;
}

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Times ours and the peer's work once per iteration, in alternating order;
// with freshAllocator each run starts with the heap's free memory and the
// kept mappings of freed large blocks given back to the system, so that
// both sides fault in the pages they write.
template <typename Ours, typename Peer>
void sideBySide(benchmark::State& state, Ours&& ours, Peer&& peer, bool freshAllocator = false)
{
    std::vector<double> oursSeconds;
    std::vector<double> peerSeconds;
    std::vector<double> oursProcessor;
    std::vector<double> peerProcessor;
    auto timed = [freshAllocator](auto& work, std::vector<double>& wall, std::vector<double>& processor) {
        if (freshAllocator) {
            malloc_trim(0);
            vxGlobalReleaseFreedMappings();
        }
        const double processorStart = threadSeconds();
        const auto start = Clock::now();
        work();
        benchmark::ClobberMemory();
        wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        processor.push_back(threadSeconds() - processorStart);
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            timed(ours, oursSeconds, oursProcessor);
            timed(peer, peerSeconds, peerProcessor);
        } else {
            timed(peer, peerSeconds, peerProcessor);
            timed(ours, oursSeconds, oursProcessor);
        }
        oursFirst = !oursFirst;
    }
    const double peerProcessorMedian = median(peerProcessor);
    const double oursProcessorMedian = median(oursProcessor);
    state.counters["cpu_ratio"] = peerProcessorMedian > 0 ? oursProcessorMedian / peerProcessorMedian : 0;
    state.counters["ours_cpu_ms"] = oursProcessorMedian * 1e3;
    state.counters["peer_cpu_ms"] = peerProcessorMedian * 1e3;
    const double a = median(oursSeconds);
    const double b = median(peerSeconds);
    state.counters["ours_ms"] = a * 1e3;
    state.counters["peer_ms"] = b * 1e3;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    const double bestOurs = oursSeconds.empty() ? 0 : *std::min_element(oursSeconds.begin(), oursSeconds.end());
    const double bestPeer = peerSeconds.empty() ? 0 : *std::min_element(peerSeconds.begin(), peerSeconds.end());
    state.counters["best_ratio"] = bestPeer > 0 ? bestOurs / bestPeer : 0;
    state.counters["ours_best_ms"] = bestOurs * 1e3;
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void build_setFinalRow_vs_append(benchmark::State& state)
{
    const qlong count = state.range(0);
    sideBySide(
        state,
        [count] {
            auto list = listFilledAfterFinalRow(count);
            if (list->rowCnt() != count)
                std::abort();
        },
        [count] {
            auto list = listFilledByAppending(count);
            if (list->rowCnt() != count)
                std::abort();
        });
    state.counters["rows"] = static_cast<double>(count);
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void flatten_vs_msgpack_pack(benchmark::State& state)
{
    lsttype& list = sharedList();
    const std::vector<SampleRow>& rows = sampleRows();
    std::vector<qbyte> out(sharedFlat().size());
    sideBySide(
        state,
        [&] {
            // The caller asks for the size, then for the bytes.
            const qlong size = list.getFlatSize();
            if (size != static_cast<qlong>(out.size()) || list.flatten(out.data()) != size)
                std::abort();
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            msgpack_sbuffer buffer;
            msgpack_sbuffer_init(&buffer);
            msgpack_packer packer;
            msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
            packSample(packer, rows);
            benchmark::DoNotOptimize(buffer.data);
            msgpack_sbuffer_destroy(&buffer);
        });
    state.counters["flat_bytes"] = static_cast<double>(out.size());
    state.counters["peer_bytes"] = static_cast<double>(peerPacked().size());
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void read_vs_msgpack_unpack(benchmark::State& state)
{
    const std::vector<qbyte>& flat = sharedFlat();
    const std::vector<char>& packed = peerPacked();
    const bool fresh = state.range(0) != 0;
    // In the keeping case the heap keeps what the peer's zone freed, as our
    // side keeps the pages of the rows it freed; otherwise the peer pays for
    // faulting its zone in again on every run.
    if (!fresh) {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
    sideBySide(
        state,
        [&] {
            qshort err = 0;
            auto back = std::make_unique<lsttype>(flat.data(), static_cast<qlong>(flat.size()), &err);
            if (err != kListOk || back->rowCnt() != kRows)
                std::abort();
        },
        [&] {
            msgpack_zone zone;
            msgpack_zone_init(&zone, MSGPACK_ZONE_CHUNK_SIZE);
            msgpack_object object;
            size_t offset = 0;
            if (msgpack_unpack(packed.data(), packed.size(), &offset, &zone, &object) != MSGPACK_UNPACK_SUCCESS
                || object.via.array.size != static_cast<uint32_t>(kRows))
                std::abort();
            msgpack_zone_destroy(&zone);
        },
        fresh);
    if (!fresh) {
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    }
    state.SetLabel(fresh ? "fresh allocator" : "allocator keeps freed memory");
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void flatten_read_vs_memcpy(benchmark::State& state)
{
    lsttype& list = sharedList();
    const std::vector<qbyte>& flat = sharedFlat();
    std::vector<qbyte> out(flat.size());
    std::vector<qbyte> copy(flat.size());
    sideBySide(
        state,
        [&] {
            const qlong size = list.getFlatSize();
            if (size != static_cast<qlong>(out.size()) || list.flatten(out.data()) != size)
                std::abort();
            qshort err = 0;
            auto back = std::make_unique<lsttype>(out.data(), size, &err);
            if (err != kListOk || back->rowCnt() != kRows)
                std::abort();
        },
        [&] {
            std::memcpy(copy.data(), flat.data(), flat.size());
            benchmark::DoNotOptimize(copy.data());
        });
    state.counters["flat_bytes"] = static_cast<double>(flat.size());
}

// The peer's sample unpacked once into objects, for the walks.
struct UnpackedPeer {
    msgpack_zone zone {};
    msgpack_object root {};
    UnpackedPeer()
    {
        const std::vector<char>& packed = peerPacked();
        msgpack_zone_init(&zone, MSGPACK_ZONE_CHUNK_SIZE);
        size_t offset = 0;
        if (msgpack_unpack(packed.data(), packed.size(), &offset, &zone, &root) != MSGPACK_UNPACK_SUCCESS)
            std::abort();
    }
    ~UnpackedPeer() { msgpack_zone_destroy(&zone); }
    UnpackedPeer(const UnpackedPeer&) = delete;
    UnpackedPeer& operator=(const UnpackedPeer&) = delete;
};

// The peer's side of the cell walks: every cell of the unpacked objects.
void walkEveryCell(const msgpack_object& root)
{
    qlong seen = 0;
    for (uint32_t row = 0; row < root.via.array.size; ++row) {
        const msgpack_object& cells = root.via.array.ptr[row];
        for (uint32_t column = 0; column < cells.via.array.size; ++column) {
            const msgpack_object& cell = cells.via.array.ptr[column];
            benchmark::DoNotOptimize(cell.via.u64);
            seen += cell.type != MSGPACK_OBJECT_NIL;
        }
    }
    if (seen != kRows * kColumns)
        std::abort();
}

// Every cell through the cursor's typed reads, as a reader that only reads
// goes through a list.
void visitEveryCell(lsttype& list)
{
    ListCursor cursor(list);
    qlong seen = 0;
    for (qlong row = 1; row <= kRows; ++row) {
        if (!cursor.seek(row))
            std::abort();
        for (qshort column = 1; column <= kColumns; ++column) {
            qlong length = 0;
            switch (cursor.read(column)) {
            case CellRead::Integer:
            case CellRead::Boolean:
                benchmark::DoNotOptimize(cursor.integer(column));
                break;
            case CellRead::Number:
                benchmark::DoNotOptimize(cursor.number(column));
                break;
            case CellRead::Date:
                benchmark::DoNotOptimize(cursor.date(column));
                break;
            case CellRead::Text:
            case CellRead::Binary:
                benchmark::DoNotOptimize(cursor.bytes(column, length));
                break;
            case CellRead::Empty:
            case CellRead::Null:
                break;
            case CellRead::Other:
                benchmark::DoNotOptimize(cursor.cell(column));
                break;
            }
            ++seen;
        }
    }
    if (seen != kRows * kColumns)
        std::abort();
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void cells_vs_msgpack_walk(benchmark::State& state)
{
    const std::vector<qbyte>& flat = sharedFlat();
    std::vector<qbyte> copy(flat);
    qshort err = 0;
    EXTqlist list(copy.data(), static_cast<qlong>(copy.size()), &err);
    const UnpackedPeer peer;
    sideBySide(
        state, [&] { visitEveryCell(*static_cast<lsttype*>(list.getLstPtr())); }, [&] { walkEveryCell(peer.root); });
    state.counters["ns_per_cell"] = state.counters["ours_ms"] * 1e6 / static_cast<double>(kRows * kColumns);
    state.counters["best_ns_per_cell"] = state.counters["ours_best_ms"] * 1e6 / static_cast<double>(kRows * kColumns);
    // The wrapper does not free its list.
    EXTqlist(list.getLstPtr()) = qnil;
}

// The whole of a component's work on a list that arrives as bytes, through
// the value library's exported interface: the list read from its flattened
// bytes (EXTqlist) and every cell visited as a value (getColVal into an
// EXTfldval, which borrows the list's cell), against unpacking the peer's
// bytes into a zone and walking every object; both free what they made.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void read_cells_vs_msgpack_unpack_walk(benchmark::State& state)
{
    const std::vector<qbyte>& flat = sharedFlat();
    std::vector<qbyte> copy(flat);
    const std::vector<char>& packed = peerPacked();
    // Both sides take their blocks from a heap that keeps what was freed:
    // otherwise whichever side frees first hands its pages back, and the
    // other pays for faulting them in again (this case runs last, so the
    // settings, put back after it, touch no other case).
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    sideBySide(
        state,
        [&] {
            qshort err = 0;
            EXTqlist list(copy.data(), static_cast<qlong>(copy.size()), &err);
            if (err != kListOk)
                std::abort();
            EXTfldval value;
            qlong seen = 0;
            for (qlong row = 1; row <= kRows; ++row) {
                for (qshort column = 1; column <= kColumns; ++column) {
                    if (!list.getColVal(row, column, value))
                        std::abort();
                    const fldval* cell = value.getFldVal();
                    benchmark::DoNotOptimize(cell->data);
                    seen += cell->kind != kStoreNull;
                }
            }
            if (seen != kRows * kColumns)
                std::abort();
            // The value borrowed the last cell; the wrapper does not free
            // its list by itself.
            value.setFldVal(nullptr);
            list = qnil;
        },
        [&] {
            msgpack_zone zone;
            msgpack_zone_init(&zone, MSGPACK_ZONE_CHUNK_SIZE);
            msgpack_object object;
            size_t offset = 0;
            if (msgpack_unpack(packed.data(), packed.size(), &offset, &zone, &object) != MSGPACK_UNPACK_SUCCESS)
                std::abort();
            walkEveryCell(object);
            msgpack_zone_destroy(&zone);
        });
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

// Every cell read as a value, the way the executive, the data grid and the
// data access modules read list cells: getColVal(row, column, as stored)
// into one value that lives across the reads (/0), or through the list's
// own cell (getColValRef, /1), against the same walk of the unpacked
// objects.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void cell_values_vs_msgpack_walk(benchmark::State& state)
{
    const std::vector<qbyte>& flat = sharedFlat();
    qshort err = 0;
    lsttype list(flat.data(), static_cast<qlong>(flat.size()), &err);
    if (err != kListOk)
        std::abort();
    const UnpackedPeer peer;
    const bool throughRef = state.range(0) != 0;
    sideBySide(
        state,
        [&] {
            qlong seen = 0;
            fldval value;
            for (qlong row = 1; row <= kRows; ++row) {
                for (qshort column = 1; column <= kColumns; ++column) {
                    if (throughRef) {
                        fldval* cell = nullptr;
                        if (list.getColValRef(row, column, cell, qfalse) != kListOk)
                            std::abort();
                        benchmark::DoNotOptimize(cell->data);
                        seen += cell->kind != kStoreNull;
                    } else {
                        if (list.getColVal(row, column, fftCharacterArgument, kSubtypeDefault, value) != kListOk)
                            std::abort();
                        benchmark::DoNotOptimize(value.data);
                        seen += value.kind != kStoreNull;
                    }
                }
            }
            if (seen != kRows * kColumns)
                std::abort();
        },
        [&] { walkEveryCell(peer.root); });
    state.counters["ns_per_cell"] = state.counters["ours_ms"] * 1e6 / static_cast<double>(kRows * kColumns);
    state.SetLabel(throughRef ? "getColValRef" : "getColVal");
}

// Resident set figures of this process, in bytes.
long statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}

// Peak resident memory while a 100,000-row list is flattened into a buffer
// of its size, read back and every cell of the copy read: "x_flat" above the
// idle process before the list was built, "x_flat_over_list" above the
// process holding the list. The peak is reset through /proc/self/clear_refs
// once the list is built.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void flatten_read_memory(benchmark::State& state)
{
    double flatBytes = 0;
    double peakAbove = 0;
    double peakAboveList = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const long idle = statusBytes("VmRSS:");
        {
            auto list = listFilledByAppending(kRows);
            malloc_trim(0);
            const long withList = statusBytes("VmRSS:");
            {
                std::ofstream reset("/proc/self/clear_refs");
                reset << "5";
            }
            // The flattened bytes arrive in a block of their own (as a list
            // value does from the wire or from another value library), and
            // the list read back keeps that block for its rows.
            handle bytes;
            if (!bytes.setSize(list->getFlatSize()))
                std::abort();
            bytes.setLen(list->flatten(bytes.data()));
            flatBytes = static_cast<double>(bytes.len());
            qshort err = 0;
            lsttype back(bytes, &err);
            if (err != 0)
                std::abort();
            fldval value;
            for (qlong row = 1; row <= kRows; ++row) {
                for (qshort column = 1; column <= kColumns; ++column)
                    back.getColVal(row, column, fftCharacterArgument, 0, value);
            }
            bytes.setSize(0);
            const long peak = statusBytes("VmHWM:");
            peakAboveList = static_cast<double>(peak - withList);
            peakAbove = static_cast<double>(peak - idle);
        }
    }
    state.counters["flat_bytes"] = flatBytes;
    state.counters["x_flat"] = flatBytes > 0 ? peakAbove / flatBytes : 0;
    state.counters["x_flat_over_list"] = flatBytes > 0 ? peakAboveList / flatBytes : 0;
}

} // namespace

BENCHMARK(build_setFinalRow_vs_append)->Arg(kBuildRows)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(flatten_vs_msgpack_pack)->Unit(benchmark::kMillisecond);
BENCHMARK(read_vs_msgpack_unpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(flatten_read_vs_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(cells_vs_msgpack_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(cell_values_vs_msgpack_walk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(flatten_read_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(read_cells_vs_msgpack_unpack_walk)->Iterations(30)->Unit(benchmark::kMillisecond);
