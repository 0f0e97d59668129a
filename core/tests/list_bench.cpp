// Flattening a 100,000-row list of mixed column types and reading it back:
// bytes per second, and the time against a plain memcpy of the same bytes.

#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr qlong kRows = 100000;

std::unique_ptr<lsttype> mixedList()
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
    list->setFinalRow(kRows);
    const qchar letters[] = {'r', 'o', 'w', ' ', 'n', 'a', 'm', 'e', ' ', '#'};
    for (qlong row = 1; row <= kRows; ++row) {
        fldval value;
        value.setLong(row * 37 - 50000);
        list->putColVal(row, 1, value);
        value.setNum(row / 7.0, 2);
        list->putColVal(row, 2, value);
        value.setChars(kCsetText, letters, 4 + row % 7, 0);
        list->putColVal(row, 3, value);
        datestamptype date {};
        date.year = static_cast<qshort>(1990 + row % 30);
        date.month = static_cast<qbyte>(1 + row % 12);
        date.day = static_cast<qbyte>(1 + row % 28);
        date.hasDate = 1;
        value.setDate(date, 0);
        list->putColVal(row, 4, value);
        value.setBool(row % 2 ? 2 : 1, 0);
        list->putColVal(row, 5, value);
        const qbyte bytes[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<qbyte>(row)};
        value.setData(fftBinary, bytes, 8, 0);
        list->putColVal(row, 6, value);
        value.setNum(row * 1.000001, 24);
        list->putColVal(row, 7, value);
    }
    list->loadRow(-1, qfalse);
    return list;
}

lsttype& sharedList()
{
    static std::unique_ptr<lsttype> list = mixedList();
    return *list;
}

// Seconds for one memcpy of n bytes, averaged over enough copies.
double memcpySeconds(const std::vector<qbyte>& source)
{
    std::vector<qbyte> target(source.size());
    const int repeats = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / repeats;
}

void flattenAndReadBack(benchmark::State& state)
{
    lsttype& list = sharedList();
    std::vector<qbyte> bytes(static_cast<size_t>(list.getFlatSize()));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list.flatten(bytes.data());
        qshort err = 0;
        lsttype back(bytes.data(), static_cast<qlong>(bytes.size()), &err);
        benchmark::DoNotOptimize(back.rowCnt());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        seconds += elapsed.count();
        if (err != kListOk || back.rowCnt() != kRows)
            state.SkipWithError("the flattened list did not read back");
    }
    const double perIteration = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["flat_bytes"] = static_cast<double>(bytes.size());
    state.counters["x_memcpy"] = perIteration / memcpySeconds(bytes);
}

void readCellsBack(benchmark::State& state)
{
    lsttype& list = sharedList();
    std::vector<qbyte> bytes(static_cast<size_t>(list.getFlatSize()));
    list.flatten(bytes.data());
    qshort err = 0;
    lsttype back(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    for (auto _ : state) {
        qlong sum = 0;
        for (qlong row = 1; row <= kRows; ++row) {
            fldval value;
            back.getColVal(row, 1, fftCharacterArgument, 0, value);
            sum += value.getLong();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

} // namespace

BENCHMARK(flattenAndReadBack)->Unit(benchmark::kMillisecond);
BENCHMARK(readCellsBack)->Unit(benchmark::kMillisecond);
