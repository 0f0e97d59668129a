#pragma once

// The page parameters of an embedded plug-in: the attributes of an embed
// element of a page, in document order, or name=value pairs given on the
// command line. They reach NPP_New as its argn / argv arrays.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

struct PageParameter {
    std::string name;
    std::string value;
};

struct EmbedElement {
    std::vector<PageParameter> attributes;

    // The value of the first attribute of that name (ignoring case).
    std::optional<std::string> attribute(std::string_view name) const;
};

// Every <embed ...> element of the page, in order. Comments are skipped,
// names keep their case, values are unquoted and their character
// references decoded; an attribute without a value has an empty one.
std::vector<EmbedElement> parseEmbedElements(std::string_view html);
// The same for the elements of another tag ("applet").
std::vector<EmbedElement> parseElements(std::string_view html, std::string_view tag);

// The text of the page's <title> element, its character references
// decoded and its runs of white space made single blanks; empty without
// one.
std::string parsePageTitle(std::string_view html);

// "name=value" split at the first '='; null without a '=' or with an empty
// name.
std::optional<PageParameter> parseParameterArgument(std::string_view argument);

// File names and other UTF-8 text for the platform's UTF-16 interface.
std::u16string utf8ToUtf16(std::string_view text);
// And back, for texts the platform hands out (a message box's text); an
// unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

bool equalsIgnoringCase(std::string_view left, std::string_view right);

} // namespace vx::browser
