# One library per source folder. A library sees only its own folder's headers and those of
# the libraries it links, so an include of a folder above it (or beside it, unlinked) does not
# compile: each library gets an include root of its own holding links to its folder's headers.
#
# saverloom_library(NAME <target> FOLDER <dir under src/> [OBJECT] [RECURSE]
#                   [DEPENDS <libraries>...] [PRIVATE_DEPENDS <libraries>...] [EXCLUDE <files>...])
# OBJECT makes an object library (the core folders: the one-line class registrations must
# survive linking); RECURSE takes the sources and headers of the folder's subfolders too.
function(saverloom_library)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "OBJECT;RECURSE" "NAME;FOLDER" "DEPENDS;PRIVATE_DEPENDS;EXCLUDE")
  set(dir ${CMAKE_SOURCE_DIR}/src/${ARG_FOLDER})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  if(ARG_OBJECT)
    add_library(${ARG_NAME} OBJECT ${sources})
    set_property(GLOBAL APPEND PROPERTY SAVERLOOM_CORE_LIBRARIES ${ARG_NAME})
  else()
    add_library(${ARG_NAME} STATIC ${sources})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include_roots/${ARG_NAME})
  file(REMOVE_RECURSE ${root})
  foreach(header ${headers})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${header})
    get_filename_component(parent ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${header} ${root}/${relative} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${root})
  target_include_directories(${ARG_NAME} PUBLIC ${root})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()
