# cmake -DOUTPUT=FILE.cpp -DFILES="a;b" -P embed_files.cmake: writes a C++
# source defining embeddedFile(name), which gives each file's bytes by its
# name (without folder), so that the agent serves them without a file system.
set(arrays "")
set(lookups "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name ${path} NAME)
  file(READ ${path} content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}0x00};\n")
  string(APPEND lookups "    if (name == \"${name}\") return {reinterpret_cast<const char*>(kFile${index}), sizeof kFile${index} - 1};\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by embed_files.cmake from the files of the JavaScript client.
#include \"client_files.h\"

namespace norvik::agent {

namespace {
${arrays}}  // namespace

std::string_view embeddedFile(std::string_view name) {
${lookups}    return {};
}

}  // namespace norvik::agent
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
