# The dependencies of the Windows build, compiled from the same Debian
# sources the Linux build uses: tinygltf from tiny_gltf.h (2.7.0, as
# libtinygltf.so), stb_image and stb_image_write from libstb-dev's headers,
# nlohmann-json's headers, GoogleTest from /usr/src/googletest. The headers
# are reached through links in the build folder, never through /usr/include
# itself, whose C library headers are not the mingw ones.
set(ORVEL_DEPENDENCY_HEADERS ${PROJECT_BINARY_DIR}/dependency-headers)
file(MAKE_DIRECTORY ${ORVEL_DEPENDENCY_HEADERS})
foreach(entry IN ITEMS tiny_gltf.h nlohmann rapidjson stb)
  file(CREATE_LINK /usr/include/${entry} ${ORVEL_DEPENDENCY_HEADERS}/${entry} SYMBOLIC)
endforeach()

add_library(orvel_dependency_headers INTERFACE)
target_include_directories(orvel_dependency_headers SYSTEM INTERFACE
  ${ORVEL_DEPENDENCY_HEADERS} ${ORVEL_DEPENDENCY_HEADERS}/stb)

# stb's image decoder and PNG writer, as libstb provides them on Linux.
add_library(stb STATIC ${PROJECT_SOURCE_DIR}/cmake/StbImplementation.c)
target_link_libraries(stb PUBLIC orvel_dependency_headers)

# tinygltf's implementation over that stb.
add_library(orvel_tinygltf STATIC ${PROJECT_SOURCE_DIR}/fuzz/TinyGltfImplementation.cpp)
target_link_libraries(orvel_tinygltf PUBLIC orvel_dependency_headers stb)
add_library(TinyGLTF::TinyGLTF ALIAS orvel_tinygltf)

add_library(nlohmann_json::nlohmann_json ALIAS orvel_dependency_headers)

# The geometry and image decoders, cross-built as static libraries from
# Debian's own source packages by scripts/windows-deps.sh (build-windows.sh
# runs it first).
set(ORVEL_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built decoders (scripts/windows-deps.sh)")
find_package(draco CONFIG REQUIRED PATHS ${ORVEL_WINDOWS_DEPS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# The same name as Debian's static target on Linux.
add_library(draco::draco_static ALIAS draco::draco)
find_package(meshoptimizer CONFIG REQUIRED PATHS ${ORVEL_WINDOWS_DEPS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_package(WebP CONFIG REQUIRED PATHS ${ORVEL_WINDOWS_DEPS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# libavif's static build installs no CMake package: its library over
# libaom's, under the name of Debian's target on Linux.
add_library(orvel_aom STATIC IMPORTED)
set_target_properties(orvel_aom PROPERTIES IMPORTED_LOCATION ${ORVEL_WINDOWS_DEPS}/lib/libaom.a
  INTERFACE_INCLUDE_DIRECTORIES ${ORVEL_WINDOWS_DEPS}/include)
add_library(avif STATIC IMPORTED)
set_target_properties(avif PROPERTIES IMPORTED_LOCATION ${ORVEL_WINDOWS_DEPS}/lib/libavif.a
  INTERFACE_INCLUDE_DIRECTORIES ${ORVEL_WINDOWS_DEPS}/include INTERFACE_LINK_LIBRARIES orvel_aom)
set(ORVEL_IMAGE_DECODER_LIBRARIES WebP::webp avif)
