/*
 * Walks the answer once from left to right with a stack of open elements, the path of their local
 * names and the text read since the last tag. An end tag must match the top of the stack, and
 * gives a leaf when its element held no child. Start and end tags both clear the text, so text
 * mixed with child elements is dropped. Leaves are added on the way, so after a false return the
 * vector may hold some of them.
 */
#include "http/xml_leaves.h"

#include <cstdlib>
#include <cstring>

namespace
{
// A multistatus or a ListBucketResult is a few levels deep.
constexpr size_t kDeepestNesting = 32;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string localName(const std::string& name)
{
    // "D:href" gives "href". The prefix is dropped without looking up its namespace.
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

void appendUtf8(std::string& out, unsigned long code)
{
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29. The caller has already refused
    // surrogates and codes above 0x10FFFF.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Text between tags with its references decoded; false for an unknown or broken one.
bool decodeText(const std::string& raw, std::string& out)
{
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const size_t end = raw.find(';', i);
        // At most 11 characters may stand between '&' and ';', enough for "#x10FFFF".
        if (end == std::string::npos || end - i > 12)
            return false;
        const std::string name = raw.substr(i + 1, end - i - 1);
        static const struct {
            const char* name;
            char c;
        } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto& n : kNamed)
            if (name == n.name) {
                out += n.c;
                known = true;
            }
        if (!known) {
            const bool hex = name.size() > 2 && name[0] == '#' && name[1] == 'x';
            const std::string digits = name.substr(hex ? 2 : 1);
            if (name.size() < 2 || name[0] != '#' || digits.empty() ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                    std::string::npos)
                return false;
            const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            // Neither zero nor half of a surrogate pair is a character XML allows. A number too
            // big for strtoul comes back as its maximum and is refused here too.
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            appendUtf8(out, code);
        }
        // The loop's own step then passes the ';'.
        i = end;
    }
    return true;
}
} // namespace

bool ReadXmlLeaves(const std::string& xml, std::vector<XmlLeaf>& leaves)
{
    leaves.clear();
    struct Open {
        std::string name; // as written, prefix and all
        bool hasChild = false;
    };
    std::vector<Open> stack;
    std::string path, text;
    bool rootSeen = false;
    size_t at = 0;
    while (at < xml.size()) {
        if (xml[at] != '<') {
            const size_t next = xml.find('<', at);
            // With no further '<' the count is huge, and substr stops at the end of the input.
            const std::string raw = xml.substr(at, next - at);
            if (stack.empty()) {
                // Only blanks outside the root element.
                for (char c : raw)
                    if (!isSpace(c))
                        return false;
            } else if (!decodeText(raw, text)) {
                return false;
            }
            if (next == std::string::npos)
                break;
            at = next;
            continue;
        }
        if (xml.compare(at, 2, "<?") == 0) {
            const size_t end = xml.find("?>", at);
            if (end == std::string::npos)
                return false;
            at = end + 2;
        } else if (xml.compare(at, 4, "<!--") == 0) {
            const size_t end = xml.find("-->", at);
            if (end == std::string::npos)
                return false;
            at = end + 3;
        } else if (xml.compare(at, 9, "<![CDATA[") == 0) {
            // Comments and CDATA are tested before the bare "<!", which refuses whatever else
            // begins that way.
            const size_t end = xml.find("]]>", at);
            if (end == std::string::npos || stack.empty())
                return false;
            // Added undecoded, as '&' has no meaning in CDATA. Adding to `text` joins a value that
            // is part plain text, part CDATA.
            text += xml.substr(at + 9, end - at - 9);
            at = end + 3;
        } else if (xml.compare(at, 2, "<!") == 0) {
            return false; // a DOCTYPE, and the entities it could declare
        } else if (xml.compare(at, 2, "</") == 0) {
            const size_t end = xml.find('>', at);
            if (end == std::string::npos || stack.empty())
                return false;
            std::string name = xml.substr(at + 2, end - at - 2);
            while (!name.empty() && isSpace(name.back()))
                name.pop_back();
            // Compared with the prefix: "</E:a>" does not close "<D:a>", though both have the
            // local name "a".
            if (name != stack.back().name)
                return false;
            if (!stack.back().hasChild)
                leaves.push_back({path, text});
            stack.pop_back();
            // Closing "href" turns "multistatus/response/href" into "multistatus/response";
            // closing the root empties the path.
            path = path.substr(0, stack.empty() ? 0 : path.rfind('/'));
            text.clear();
            at = end + 1;
        } else {
            // A start tag: its name, then attributes up to the end, quotes respected.
            size_t i = at + 1;
            while (i < xml.size() && !isSpace(xml[i]) && xml[i] != '>' && xml[i] != '/')
                ++i;
            const std::string name = xml.substr(at + 1, i - at - 1);
            char quote = 0;
            // A '>' inside quotes does not end the tag, so an attribute value may hold one.
            for (; i < xml.size() && (quote || xml[i] != '>'); ++i) {
                if (quote && xml[i] == quote)
                    quote = 0;
                else if (!quote && (xml[i] == '"' || xml[i] == '\''))
                    quote = xml[i];
                else if (!quote && xml[i] == '<')
                    return false;
            }
            // Refuses a tag without a name or an end, a second root element, and an element nested
            // too deep.
            if (name.empty() || i >= xml.size() || (stack.empty() && rootSeen) ||
                stack.size() >= kDeepestNesting)
                return false;
            const bool empty = xml[i - 1] == '/';
            if (!stack.empty())
                stack.back().hasChild = true;
            rootSeen = true;
            const std::string full = path.empty() && stack.empty() ? localName(name)
                                                                    : path + "/" + localName(name);
            // An element like "<a/>" is a leaf at once and is not pushed, so `path` stays its
            // parent's.
            if (empty) {
                leaves.push_back({full, ""});
            } else {
                stack.push_back({name, false});
                path = full;
            }
            text.clear();
            at = i + 1;
        }
    }
    // Empty input and elements left open are refused here.
    return rootSeen && stack.empty();
}
