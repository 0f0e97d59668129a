#include "content_rules.h"

#include "common/utf16.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMEntity.hpp>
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

// The target "xml" in any case is reserved: a parser reads "<?xml" as the
// XML declaration, which may stand only at the very start.
bool reservedTarget(std::u16string_view target)
{
    if (target.size() != 3)
        return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return lower(target[0]) == u'x' && lower(target[1]) == u'm' && lower(target[2]) == u'l';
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
        const std::u16string_view target = view(pi->getTarget());
        const std::u16string_view data = view(pi->getData());
        return xmlCharacters(target) && !reservedTarget(target) && xmlCharacters(data) && !holds(data, u"?>");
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

bool declaredEntity(const DOMNode* reference, const DOMDocumentType* writtenType)
{
    const std::u16string_view name = view(reference->getNodeName());
    for (std::u16string_view predefined : { u"amp", u"lt", u"gt", u"apos", u"quot" })
        if (name == predefined)
            return true;
    const DOMNamedNodeMap* entities = writtenType ? writtenType->getEntities() : nullptr;
    const DOMNode* found = entities ? entities->getNamedItem(reference->getNodeName()) : nullptr;
    if (!found || found->getNodeType() != DOMNode::ENTITY_NODE)
        return false;
    // An unparsed entity (one with a notation) may be named only in an
    // attribute: a reference to it in content does not load.
    return !static_cast<const DOMEntity*>(found)->getNotationName();
}

} // namespace quenrow
