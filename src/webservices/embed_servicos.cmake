# Writes a C++ source holding the bytes of the default endpoint table.
# Run as: cmake -DINPUT=<ini> -DOUTPUT=<cpp> -P embed_servicos.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(item "'\\\\x[0-9a-f][0-9a-f]',")
string(REPEAT "${item}" 16 linha)
string(REGEX REPLACE "(${linha})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from OrvikNFeServicos.ini: the built-in endpoint table.\n"
"#include <cstddef>\n#include <string_view>\n\nnamespace orvik {\nnamespace {\n"
"const char kDados[] = {\n${bytes}'\\0'};\n}  // namespace\n\n"
"std::string_view TabelaServicosPadraoDados() { return {kDados, ${size}}; }\n\n}  // namespace orvik\n")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")
