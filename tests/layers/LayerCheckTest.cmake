# Runs cmake/LayerCheck.cmake on a source tree; sets <result> and <output>.
function(run_check root result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DORVEL_LAYER_ROOT=${root} -P ${ORVEL_SOURCE_DIR}/cmake/LayerCheck.cmake
                  RESULT_VARIABLE code ERROR_VARIABLE text OUTPUT_QUIET)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

run_check(${ORVEL_SOURCE_DIR} code text)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the source tree breaks the layer direction:\n${text}")
endif()

# A probe tree: downward includes, the shared context header, and one
# geometry file that includes the product layer above it.
file(REMOVE_RECURSE ${PROBE_DIR})
file(WRITE ${PROBE_DIR}/product/Down.cpp
  "#include \"geometry/Geometry.h\"\n#include \"construction/Construction.h\"\n#include \"support/TString.h\"\n")
file(WRITE ${PROBE_DIR}/materials/Context.cpp "#include \"boundary/TranslationContext.h\"\n#include <tiny_gltf.h>\n")
file(WRITE ${PROBE_DIR}/geometry/Up.cpp "#include \"geometry/Geometry.h\"\n  #  include \"product/Product.h\"\n")
run_check(${PROBE_DIR} code text)
if(code EQUAL 0)
  message(FATAL_ERROR "an upward include passed the layer check")
endif()
if(NOT text MATCHES "geometry/Up.cpp includes product/Product.h" OR text MATCHES "Down.cpp|Context.cpp")
  message(FATAL_ERROR "the layer check named the wrong files:\n${text}")
endif()
