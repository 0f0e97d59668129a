// The received-message reader over GMime.

#include "message_reader.h"

#include <gmime/gmime.h>

#include <cstdio>
#include <mutex>

namespace mailread {
namespace {

// Every parse goes through here first, since GMime must be initialised before use; the once flag
// makes that happen a single time even when several threads arrive together.
void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A null pointer becomes an empty string, so GMime getters that return null for a missing value
// can be passed straight in. The limit counts bytes, not characters.
std::string capped(const char* text, size_t limit)
{
    if (text == nullptr)
        return {};
    std::string value(text);
    if (value.size() > limit)
        value.resize(limit);
    return value;
}

// Appends to out, and the kMaxRecipients check is on the size of out, so successive calls with the
// same vector share one cap. A group adds no entry of its own; its members are added in its place,
// under the same class.
void readAddresses(InternetAddressList* list, uint32_t recipientClass, std::vector<Recipient>& out)
{
    if (list == nullptr)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count && out.size() < kMaxRecipients; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (address == nullptr)
            continue;
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            readAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), recipientClass, out);
            continue;
        }
        Recipient recipient;
        recipient.recipientClass = recipientClass;
        recipient.who.name = capped(internet_address_get_name(address), kMaxHeaderText);
        // The cast is valid only for a mailbox; another kind of address keeps its name and leaves
        // the address empty.
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            recipient.who.address
                = capped(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)), kMaxHeaderText);
        out.push_back(std::move(recipient));
    }
}

// State carried between visit calls during one traversal. message is borrowed, and haveBody makes
// the first plain text part win.
struct Walk {
    Message* message;
    bool withBytes;
    bool haveBody = false;
};

std::string partBytes(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr)
        return {};
    // Writing the wrapper to a memory stream undoes the transfer encoding, so base64 content comes
    // out as raw bytes. The array belongs to the stream and must be copied before the unref.
    GMimeStream* stream = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, stream);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    std::string bytes;
    if (array != nullptr)
        bytes.assign(reinterpret_cast<const char*>(array->data), std::min<size_t>(array->len, kMaxMessageBytes));
    g_object_unref(stream);
    return bytes;
}

void visit(GMimeObject*, GMimeObject* object, gpointer data)
{
    auto* walk = static_cast<Walk*>(data);
    if (!GMIME_IS_PART(object))
        return;
    GMimePart* part = GMIME_PART(object);
    // A file name alone is enough, so a named inline image is listed as an enclosure and a named
    // text file is not taken as the body.
    const bool attachment = g_mime_part_is_attachment(part) || g_mime_part_get_filename(part) != nullptr;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!attachment && !walk->haveBody && GMIME_IS_TEXT_PART(object) && type != nullptr
        && g_mime_content_type_is_type(type, "text", "plain")) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
        walk->message->body = capped(text, kMaxBodyText);
        g_free(text);
        walk->haveBody = true;
        return;
    }
    // Unnamed parts that are neither the body nor marked as attachments, such as an HTML
    // alternative, are dropped here.
    if (!attachment || walk->message->enclosures.size() >= kMaxEnclosures)
        return;
    Enclosure enclosure;
    enclosure.fileName = capped(g_mime_part_get_filename(part), 255);
    if (walk->withBytes)
        enclosure.bytes = partBytes(part);
    walk->message->enclosures.push_back(std::move(enclosure));
}

// The caller owns the returned message and must unref it; it can be null. With headersOnly at most
// 262144 bytes are parsed, so a header beyond that point is not seen.
GMimeMessage* parse(const std::string& bytes, bool headersOnly)
{
    initialise();
    const size_t size = std::min(bytes.size(), kMaxMessageBytes);
    std::string data
        = headersOnly ? bytes.substr(0, std::min<size_t>(size, size_t { 256 } * 1024)) : bytes.substr(0, size);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data.data(), data.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

std::string typeHeader(GMimeMessage* message)
{
    const std::string type = capped(g_mime_object_get_header(GMIME_OBJECT(message), "X-Message-Type"), 255);
    return type.empty() ? std::string("IPM") : type;
}

} // namespace

// An unparsable message gives the same "IPM" as one with a missing or empty type header, so
// callers cannot tell them apart.
std::string messageTypeOf(const std::string& bytes)
{
    GMimeMessage* message = parse(bytes, true);
    if (message == nullptr)
        return "IPM";
    std::string type = typeHeader(message);
    g_object_unref(message);
    return type;
}

bool readMessage(const std::string& bytes, bool withEnclosureBytes, Message& out)
{
    // Resetting first means a failed parse leaves an empty Message rather than values from an
    // earlier read.
    out = Message {};
    GMimeMessage* message = parse(bytes, false);
    if (message == nullptr)
        return false;
    out.messageType = typeHeader(message);
    out.subject = capped(g_mime_message_get_subject(message), kMaxHeaderText);
    if (GDateTime* date = g_mime_message_get_date(message)) {
        char text[32];
        // The modulo holds the year to four digits, so the text is 16 characters, as in
        // "2024/03/05 09:07".
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", g_date_time_get_year(date) % 10000,
            g_date_time_get_month(date), g_date_time_get_day_of_month(date), g_date_time_get_hour(date),
            g_date_time_get_minute(date));
        out.date = text;
    }
    // A separate vector keeps senders out of the recipients and their cap; only the first sender
    // is kept.
    std::vector<Recipient> from;
    readAddresses(g_mime_message_get_from(message), 0, from);
    if (!from.empty()) {
        out.hasFrom = true;
        out.from = from[0].who;
    }
    // To is read before Cc, so if To reaches kMaxRecipients, no Cc entry is added.
    readAddresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO), 1, out.recipients);
    readAddresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC), 2, out.recipients);
    out.receiptRequested = g_mime_object_get_header(GMIME_OBJECT(message), "Disposition-Notification-To") != nullptr;
    Walk walk { &out, withEnclosureBytes };
    g_mime_message_foreach(message, visit, &walk);
    // A message that is a single text part is its own body.
    if (!walk.haveBody) {
        // visit has already taken an unnamed text/plain part, so this mainly serves a lone
        // text/html part, whose markup becomes the body. A multipart top is not a text part and
        // leaves the body empty.
        GMimeObject* top = g_mime_message_get_mime_part(message);
        if (top != nullptr && GMIME_IS_TEXT_PART(top) && !g_mime_part_is_attachment(GMIME_PART(top))) {
            char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(top));
            out.body = capped(text, kMaxBodyText);
            g_free(text);
        }
    }
    // By now out holds its own copies, so the message and the strings borrowed from it can go.
    g_object_unref(message);
    return true;
}

} // namespace mailread
