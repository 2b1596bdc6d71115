# Which headers a folder offers the folders above it. Every library sees its own folder whole
# and, from the folders below it, only the headers they name as their face: a header left out
# of a face cannot be included from above, so the build itself keeps the layering.
#
# Both work with links in the build folder: faces/<target>/<folder>/<header> for a face, and
# internals/<folder>/<folder> for a whole folder, so that every #include keeps its full path
# ("decoder/decoder.h") wherever it is written.

# mirelbok_face_headers(<target> <folder> <header>...): the headers of <folder> that targets
# linking <target> may include. Headers a face header includes from its own folder must be
# listed too.
function(mirelbok_face_headers target folder)
  set(faces ${PROJECT_BINARY_DIR}/faces/${target})
  file(MAKE_DIRECTORY ${faces}/${folder})
  foreach(header ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/${header})
      message(FATAL_ERROR "${target}: the face header ${folder}/${header} does not exist")
    endif()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${faces}/${folder}/${header}
         SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${faces})
  else()
    target_include_directories(${target} PUBLIC ${faces})
  endif()
endfunction()

# mirelbok_folder_headers(<target> <folder>...): every header of each folder, for the target's
# own sources only: a library's own folder, or the folder a test program tests.
function(mirelbok_folder_headers target)
  foreach(folder ${ARGN})
    set(internals ${PROJECT_BINARY_DIR}/internals/${folder})
    get_filename_component(parent ${internals}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${internals}/${folder} SYMBOLIC)
    target_include_directories(${target} PRIVATE ${internals})
  endforeach()
endfunction()
