# Makes the functions and data that an object file defines in namespace
# tinygltf local to it, so that a second copy of tinygltf's implementation
# (boundary/RapidJsonLoader.cpp) links beside the first without a clash and
# without taking its place. Only strong definitions are localized: the
# inline members of tinygltf's declarations stay shared (weak or COMDAT),
# since both copies compile them from the same header.
#   cmake -DNM=nm -DOBJDUMP=objdump -DOBJCOPY=objcopy -DINPUT=in.o -DOUTPUT=out.o -P LocalizeSymbols.cmake
execute_process(COMMAND ${NM} --defined-only --extern-only ${INPUT}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${INPUT}")
endif()
# COFF has no weak definitions: an inline function is a strong symbol in a
# COMDAT section of its own, which the section headers name. ELF marks them
# weak, and nm says so.
execute_process(COMMAND ${OBJDUMP} -h ${INPUT} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${INPUT}")
endif()
string(REGEX MATCHALL "COMDAT [^ )]+" comdats "${sections}")
list(TRANSFORM comdats REPLACE "^COMDAT " "")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [TDBRS] (_ZN(K)?8tinygltf[^ ]*)$")
    list(FIND comdats ${CMAKE_MATCH_1} shared)
    if(shared EQUAL -1)
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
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
