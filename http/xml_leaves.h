// A small strict reader of the XML answers WebDAV and S3 give to a listing (a multistatus, a
// ListBucketResult): the text of every element that holds no element, with the path of local
// names that leads to it ("multistatus/response/href"). It knows no DTD and no entity but XML's
// five and character references, so nothing in an answer can make it read a file, reach the
// network or grow without bound; what it does not take is refused whole.
#pragma once

#include <string>
#include <vector>

struct XmlLeaf {
    std::string path; // local names from the root, '/' between
    std::string text; // references decoded
};

// The leaves of `xml` in document order; false for anything not well-formed as far as this
// reader checks, a DOCTYPE, an unknown entity, or nesting deeper than a listing has.
bool ReadXmlLeaves(const std::string& xml, std::vector<XmlLeaf>& leaves);
