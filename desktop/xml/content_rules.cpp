#include "content_rules.h"

#include "common/utf16.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMProcessingInstruction.hpp>

#include <string_view>

namespace quenrow {

using namespace xercesc;

namespace {

std::u16string_view view(const XMLCh* text)
{
    if (!text)
        return {};
    const auto* units = reinterpret_cast<const char16_t*>(text);
    return std::u16string_view(units);
}

// XML 1.0's Char: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD and the
// characters above U+FFFF (a surrogate pair in UTF-16).
bool xmlCharacters(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (vxutf16::isHighSurrogate(c) && i + 1 < text.size() && vxutf16::isLowSurrogate(text[i + 1])) {
            ++i;
            continue;
        }
        const bool allowed
            = c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
        if (!allowed)
            return false;
    }
    return true;
}

bool holds(std::u16string_view text, std::u16string_view part)
{
    return text.find(part) != std::u16string_view::npos;
}

} // namespace

bool readableContent(const DOMNode* node)
{
    if (!node)
        return true;
    switch (node->getNodeType()) {
    case DOMNode::TEXT_NODE:
        return xmlCharacters(view(node->getNodeValue()));
    case DOMNode::CDATA_SECTION_NODE: {
        const std::u16string_view text = view(node->getNodeValue());
        return xmlCharacters(text) && !holds(text, u"]]>");
    }
    case DOMNode::COMMENT_NODE: {
        const std::u16string_view text = view(node->getNodeValue());
        return xmlCharacters(text) && !holds(text, u"--") && !text.ends_with(u'-');
    }
    case DOMNode::PROCESSING_INSTRUCTION_NODE: {
        const auto* pi = static_cast<const DOMProcessingInstruction*>(node);
        const std::u16string_view data = view(pi->getData());
        return xmlCharacters(view(pi->getTarget())) && xmlCharacters(data) && !holds(data, u"?>");
    }
    case DOMNode::ELEMENT_NODE: {
        const DOMNamedNodeMap* attributes = node->getAttributes();
        for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i)
            if (!xmlCharacters(view(attributes->item(i)->getNodeValue())))
                return false;
        return true;
    }
    default:
        return true;
    }
}

} // namespace quenrow
