# Every file of resources/ becomes a byte array in a generated source, reachable
# through zr::platform::resourceData("<file name>") (src/platform/resources.h).
#
# Included from a CMakeLists.txt it defines zr_embed_resources(); run with
# `cmake -P` it writes the generated source (the build does that whenever a
# resource file changes).

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: -DOUT=<generated .cpp> -DRESOURCES=<dir>
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${RESOURCES} ${RESOURCES}/*)
  list(SORT files)
  set(arrays "")
  set(table "")
  set(index 0)
  # CMake's regular expressions have no {n}: spell out sixteen bytes.
  string(REPEAT "0x..," 16 sixteen)
  foreach(name ${files})
    file(READ ${RESOURCES}/${name} hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    # Sixteen bytes to a line keeps the generated file readable.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
    if(size EQUAL 0)
      set(bytes "0x00,")
    endif()
    string(APPEND arrays "alignas(16) const unsigned char kData${index}[] = {\n    ${bytes}\n};\n")
    string(APPEND table "    {\"${name}\", kData${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(content "// Generated from resources/ by cmake/EmbedResources.cmake. Do not edit.
#include \"platform/resources.h\"

#include <cstddef>

namespace zr::platform {
namespace {

${arrays}
struct Entry {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

const Entry kEntries[] = {
${table}    {nullptr, nullptr, 0},
};

}  // namespace

std::string_view resourceData(std::string_view name) {
    for (const Entry* entry = kEntries; entry->name != nullptr; ++entry) {
        if (name == entry->name) {
            return {reinterpret_cast<const char*>(entry->data), entry->size};
        }
    }
    return {};
}

std::vector<std::string_view> resourceNames() {
    std::vector<std::string_view> names;
    for (const Entry* entry = kEntries; entry->name != nullptr; ++entry) {
        names.emplace_back(entry->name);
    }
    return names;
}

}  // namespace zr::platform
")
  # Rewrite only on change so that a touched but unchanged resource rebuilds nothing.
  if(EXISTS ${OUT})
    file(READ ${OUT} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${OUT} "${content}")
  endif()
  return()
endif()

# Adds the generated source of every file in `dir` to `target`.
function(zr_embed_resources target dir)
  file(GLOB files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${dir}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DRESOURCES=${dir} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
