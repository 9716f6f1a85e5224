# cmake -DIN=FILE -DOUT=FILE.cc -DNAME=kName -P embed_file.cmake
# Writes FILE's bytes as a C++ array in namespace toshokan, with its size.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps the generated file readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUT}.new"
  "// Generated from ${IN} at build time; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace toshokan {\n\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const std::size_t ${NAME}Size;\n"
  "const unsigned char ${NAME}[] = {\n  ${bytes}0x00};\n"
  "const std::size_t ${NAME}Size = ${size};\n\n"
  "}  // namespace toshokan\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
