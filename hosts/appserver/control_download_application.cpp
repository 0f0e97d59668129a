/*
 * Offers modules to a client and delivers them on request. Announcing a module compresses it once
 * and keeps the packed bytes; connect, reconnect and open-form requests are answered with the
 * form's rows plus a list of versions and sizes, and a control download request is then served by
 * file id from the stored bytes. One lock guards both lists, so a module appears only in answers
 * built after it was announced.
 */
#include "appserver/control_download_application.h"

#include <algorithm>
#include <zlib.h>

#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"

namespace appserver {

namespace {

// The content's first 8 bytes are not read by the client.
constexpr size_t kHeaderBytes = 12;

std::vector<uint8_t> content(const ServedModule& module)
{
    std::vector<uint8_t> bytes(kHeaderBytes + module.file.size(), 0);
    const uint32_t length = module.lengthField.value_or(static_cast<uint32_t>(module.file.size()));
    // Little-endian: a length of 300 (0x012C) puts 0x2C in byte 8 and 0x01 in byte 9.
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    std::copy(module.file.begin(), module.file.end(), bytes.begin() + kHeaderBytes);
    return bytes;
}

} // namespace

ControlDownloadApplication::ControlDownloadApplication(FormLayout form)
    : m_form(std::move(form))
{
}

void ControlDownloadApplication::announce(ServedModule module)
{
    // Compression runs before the lock is taken, so it doesn't hold up respond().
    std::vector<uint8_t> packed = module.file.empty() ? std::vector<uint8_t>() : packedFile(module);
    std::lock_guard guard(m_lock);
    // Both vectors grow under the same lock, since respond() pairs them by index.
    m_modules.push_back(std::move(module));
    m_packed.push_back(std::move(packed));
}

std::vector<uint8_t> ControlDownloadApplication::packedFile(const ServedModule& module)
{
    const std::vector<uint8_t> plain = content(module);
    // Worst-case size for the buffer; compress() overwrites it with the length actually used, to
    // which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size())) != Z_OK)
        return {};
    packed.resize(size);
    return packed;
}

ScriptedResponse ControlDownloadApplication::respond(const LoggedRequest& request)
{
    const uint16_t type = request.frame.messageType;
    std::lock_guard guard(m_lock);
    if (type == cTULBmessControlDownload && request.list) {
        for (const ListRow& row : request.list->rows) {
            if (row.size() < 2 || row[0].integer != cTULBrowControlDownload)
                continue;
            for (size_t i = 0; i < m_modules.size(); ++i) {
                // The first match ends the search, so one answer carries at most one module; one
                // with an empty file is listed but not delivered here.
                if (m_modules[i].fileId == row[1].integer && !m_modules[i].file.empty())
                    return ScriptedResponse::rows(cTULBmessControlDownloadResult,
                        { { ListCell::of(kResultDownloadFile), ListCell::ofBinary(m_packed[i]) } });
            }
        }
        return ScriptedResponse::rows(cTULBmessControlDownloadResult, {});
    }
    if (type != cTULBmessConnect && type != cTULBmessReconnect && type != cTULBmessOpenForm)
        return ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    std::vector<ListRow> versions;
    for (size_t i = 0; i < m_modules.size(); ++i) {
        const ServedModule& module = m_modules[i];
        // Unless overridden, the size counts the header: a 300-byte file is announced as 312.
        const int32_t unpacked = module.announcedSize.value_or(static_cast<int32_t>(kHeaderBytes + module.file.size()));
        const int32_t download = static_cast<int32_t>(m_packed[i].size());
        versions.push_back({ ListCell::of(module.name),
            ListCell::ofList({ { ListCell::of(unpacked), ListCell::of(download), ListCell::of(module.version),
                ListCell::of(module.fileId) } }) });
    }
    std::vector<ListRow> rows = openFormRows(m_form, 8, 9, { "Liberation Sans" });
    const std::optional<std::vector<uint8_t>> flat = buildList(versions);
    // Goes in second place, so openFormRows must have returned at least one row.
    rows.insert(rows.begin() + 1,
        { ListCell::of(kResultControlVersions), ListCell::ofBinary(flat.value_or(std::vector<uint8_t> {})) });
    return ScriptedResponse::rows(static_cast<uint16_t>(type + 1), rows);
}

} // namespace appserver
