// Schema check of the xml tests: validates a text against an official XSD with libxml2,
// the way the security layer does. Used by the round-trip tests of every layout.
#pragma once

#include <string>
#include <vector>

namespace orvik::test {

// Every validation error of xml against the compiled official schema arquivoXsd (a
// path), each as "line N: message"; empty when the text validates. Schemas are parsed once.
std::vector<std::string> ErrosContraXsd(const std::string& xml, const std::string& arquivoXsd);

}  // namespace orvik::test
