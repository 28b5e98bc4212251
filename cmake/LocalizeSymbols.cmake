# Makes the functions and data that an object file defines in namespace
# tinygltf local to it, so that a second copy of tinygltf's implementation
# (boundary/RapidJsonLoader.cpp) links beside the first without a clash and
# without taking its place. Only strong definitions are localized: the
# inline members of tinygltf's declarations stay shared (weak or COMDAT),
# since both copies compile them from the same header.
#   cmake -DNM=nm -DOBJCOPY=objcopy -DINPUT=in.o -DOUTPUT=out.o -P LocalizeSymbols.cmake
execute_process(COMMAND ${NM} --defined-only --extern-only ${INPUT}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${INPUT}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [TDBRS] (_ZN(K)?8tinygltf[^ ]*)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "no tinygltf definition found in ${INPUT}")
endif()
string(REPLACE ";" "\n" text "${names}")
file(WRITE ${OUTPUT}.symbols "${text}\n")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OUTPUT}.symbols ${INPUT} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} failed on ${INPUT}")
endif()
