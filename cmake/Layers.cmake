# One library per source folder. A library sees only its own folder's headers and those of
# the libraries it links, so an include of a folder above it (or beside it, unlinked) does not
# compile: each library gets an include root of its own holding links to its folder's headers.
#
# saverloom_library(NAME <target> FOLDER <dir under src/> [OBJECT] [RECURSE]
#                   [DEPENDS <libraries>...] [PRIVATE_DEPENDS <libraries>...] [EXCLUDE <files>...]
#                   [POSIX_ONLY <files>...])
# OBJECT makes an object library (the core folders: the one-line class registrations must
# survive linking); RECURSE takes the sources and headers of the folder's subfolders too.
# A folder's win32/ subfolder holds its Windows back-ends: built for Windows only, where the
# POSIX_ONLY files (paths relative to the folder) are left out instead.
function(saverloom_library)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "OBJECT;RECURSE" "NAME;FOLDER" "DEPENDS;PRIVATE_DEPENDS;EXCLUDE;POSIX_ONLY")
  set(dir ${CMAKE_SOURCE_DIR}/src/${ARG_FOLDER})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  endif()
  list(FILTER sources EXCLUDE REGEX "^${dir}/win32/")
  list(FILTER headers EXCLUDE REGEX "^${dir}/win32/")
  if(WIN32)
    file(GLOB win32_sources CONFIGURE_DEPENDS ${dir}/win32/*.cpp)
    file(GLOB win32_headers CONFIGURE_DEPENDS ${dir}/win32/*.h)
    list(APPEND sources ${win32_sources})
    list(APPEND headers ${win32_headers})
    set(ARG_EXCLUDE ${ARG_EXCLUDE} ${ARG_POSIX_ONLY})
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
    list(REMOVE_ITEM headers ${dir}/${excluded})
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
    if(header MATCHES "^${dir}/win32/")
      # A Windows back-end's header stands in for the POSIX one of the same name.
      string(REPLACE "/win32/" "/" relative ${relative})
    endif()
    get_filename_component(parent ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${header} ${root}/${relative} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${root})
  target_include_directories(${ARG_NAME} PUBLIC ${root})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  if(WIN32 AND win32_sources AND NOT ARG_NAME STREQUAL saverloom_win32)
    target_link_libraries(${ARG_NAME} PRIVATE saverloom_win32)
  endif()
endfunction()
