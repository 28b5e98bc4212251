# The include direction of the plug-in's layers, checked on the sources:
# a file of a layer may include its own layer and the layers below it, and
# boundary/TranslationContext.h (the state of one read, handed down to every
# translator). Run at configure time, so that an upward include fails the
# build, and as a script (cmake -DORVEL_LAYER_ROOT=DIR -P LayerCheck.cmake)
# by the test that shows it.

# Highest first; each may include the ones after it.
set(ORVEL_LAYERS boundary product geometry materials attributes construction host support platform)

function(orvel_check_layers root)
  get_filename_component(root "${root}" ABSOLUTE)
  set(violations "")
  list(LENGTH ORVEL_LAYERS layerCount)
  foreach(position RANGE 0 ${layerCount})
    if(position EQUAL layerCount)
      break()
    endif()
    list(GET ORVEL_LAYERS ${position} layer)
    list(SUBLIST ORVEL_LAYERS ${position} -1 allowed)
    file(GLOB_RECURSE sources RELATIVE ${root} ${root}/${layer}/*.cpp ${root}/${layer}/*.h)
    foreach(source ${sources})
      file(STRINGS ${root}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"(([a-z_]+)/[^\"]*)\".*" "\\1;\\2" parts "${line}")
        list(GET parts 0 header)
        list(GET parts 1 folder)
        list(FIND ORVEL_LAYERS ${folder} isLayer)
        if(isLayer EQUAL -1 OR header STREQUAL "boundary/TranslationContext.h")
          continue()
        endif()
        list(FIND allowed ${folder} below)
        if(below EQUAL -1)
          string(REPLACE ";" ", " names "${allowed}")
          string(APPEND violations "\n  ${source} includes ${header}: ${layer}/ may include ${names}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "A layer includes a layer above it:${violations}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ORVEL_LAYER_ROOT)
  orvel_check_layers(${ORVEL_LAYER_ROOT})
endif()
