# The tree's own CMake helpers.
include(${CMAKE_CURRENT_LIST_DIR}/Subfolders.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ScriptImage.cmake)

# Every third-party library, found once for the whole tree.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system thread filesystem)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
# Deflate for the compressed .x forms (Debian zlib1g-dev).
find_package(ZLIB REQUIRED)

if(NOT QQO_FUZZ)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()

# Graphics kit dependencies: optional for the protocol-only targets.
pkg_check_modules(SDL2 IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_IMAGE IMPORTED_TARGET SDL2_image)
pkg_check_modules(EPOXY IMPORTED_TARGET epoxy)
pkg_check_modules(FREETYPE IMPORTED_TARGET freetype2)
find_package(glm QUIET)

# V8 from Debian's libnode108, unpacked by tools/install-deps.sh.
set(QQO_V8_ROOT ${QQO_DEPS_DIR}/v8/usr)
if(EXISTS ${QQO_V8_ROOT}/lib/x86_64-linux-gnu/libnode.so.108)
  add_library(qqo_v8 INTERFACE)
  target_include_directories(qqo_v8 SYSTEM INTERFACE ${QQO_V8_ROOT}/include/node)
  target_link_libraries(qqo_v8 INTERFACE ${QQO_V8_ROOT}/lib/x86_64-linux-gnu/libnode.so.108)
  target_link_options(qqo_v8 INTERFACE -Wl,-rpath,${QQO_V8_ROOT}/lib/x86_64-linux-gnu)
endif()
